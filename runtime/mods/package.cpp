// The package tree: the package test, parsing nested packages, adding and replacing
// entries, laying a package out again with fresh offsets and checksums, and freeing.
#include "runtime/mods/package.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/byte_order.h"

namespace {

// Reads a package image into a tree of nodes and writes a changed tree back as one contiguous
// image: a little-endian count, the directory entries, then the contents on 4-byte boundaries.
// Parsing accepts a package only after package_read_directory has checked its directory. Parsed
// nodes point into the caller's bytes, which must outlive the tree, while child arrays and
// replacements are heap blocks that the tree frees. A rebuild measures first and writes second,
// and both passes must choose the same content and padding for each child, or the writer would
// leave its buffer.
constexpr uint64_t ENTRY = DIRENT_ENTRY_SIZE;

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
uint64_t align4(uint64_t v) { return (v + 3) & ~(uint64_t)3; }

bool name_byte(uint8_t c) { return c >= 0x21 && c <= 0x7E; }

// The name field of a directory entry: the bytes up to the last non-NUL one (at least one),
// each printable and not a space.
bool name_field_valid(const uint8_t* field) {
    int last = -1;
    for (int i = 0; i < (int)DIRENT_NAME_SIZE; i++)
        if (field[i]) last = i;
    if (last < 0) return false;
    // A NUL between name bytes is refused here: in "AB", NUL, "C" the last used byte is C, so the
    // NUL counts as part of the name.
    for (int i = 0; i <= last; i++)
        if (!name_byte(field[i])) return false;
    return true;
}

int parse_at(package_node* node, int depth, uint32_t* nodes_left) {
    node->child_count = 0;
    node->children = nullptr;
    if (!package_test(node->data, node->size)) return 0;
    uint32_t count = sk_le32(node->data);
    // The budget is shared by the whole tree and checked before allocating. A nested package with
    // too many entries for what is left stays a plain leaf, and a smaller one after it can still
    // be opened.
    if (count > *nodes_left) return 0;
    package_node* kids = static_cast<package_node*>(std::calloc(count, sizeof(package_node)));
    if (!kids) return 0;
    *nodes_left -= count;
    node->children = kids;
    node->child_count = count;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* e = node->data + 4 + ENTRY * i;
        package_node* c = &kids[i];
        std::memcpy(c->name, e + DIRENT_NAME, DIRENT_NAME_SIZE);
        // A name that fills the whole field has no NUL of its own.
        c->name[DIRENT_NAME_SIZE] = 0;
        // No copy is made. The directory check has already shown that offset plus size stays
        // inside this node's data.
        c->data = node->data + sk_le32(e + DIRENT_OFFSET);
        c->size = sk_le32(e + DIRENT_SIZE);
        // The result is ignored on purpose: a child that is not a package simply stays a leaf with
        // no children.
        if (depth < PACKAGE_DEPTH_MAX) parse_at(c, depth + 1, nodes_left);
    }
    return 1;
}

// The child's content in a rebuild: its replacement, the new image of a modified nested
// package (when that fits in 32 bits), else its bytes as read.
uint64_t layout_size(const package_node* n);
bool rebuilds(const package_node* c) {
    return !c->replacement && c->modified && c->child_count && layout_size(c) <= UINT32_MAX;
}
uint64_t content_size(const package_node* c) {
    if (c->replacement) return c->replacement_size;
    // A change deep in the tree reaches the output only if each nested package above it is marked
    // modified. An unmarked one is copied with its old bytes and its children are not looked at.
    // The root needs no mark.
    if (c->modified && c->child_count) {
        uint64_t n = layout_size(c);
        if (n <= UINT32_MAX) return n;
    }
    return c->size;
}
uint64_t layout_size(const package_node* n) {
    uint64_t pos = 4 + ENTRY * n->child_count;
    // Contents of 5 and 3 bytes behind a directory ending at an aligned position D start at D and
    // D + 8, and the image ends at D + 12.
    for (uint32_t i = 0; i < n->child_count; i++) pos = align4(pos) + content_size(&n->children[i]);
    return align4(pos);
}

// Writes the node's image into dst (zero-filled, layout_size(n) bytes long).
void write_image(const package_node* n, uint8_t* dst) {
    sk_put_le32(dst, n->child_count);
    uint64_t pos = 4 + ENTRY * n->child_count;
    for (uint32_t i = 0; i < n->child_count; i++) {
        const package_node* c = &n->children[i];
        pos = align4(pos);
        uint8_t* at = dst + pos;
        uint32_t len;
        // These branches must follow the order of content_size, which reserved the room for each
        // child.
        if (c->replacement) {
            len = c->replacement_size;
            std::memcpy(at, c->replacement, len);
        } else if (rebuilds(c)) {
            len = (uint32_t)layout_size(c);
            write_image(c, at);
        } else {
            if (c->modified && c->child_count)
                std::fprintf(stderr, "mods: %s: the package does not fit in 32 bits, left as it was\n",
                             c->name);
            len = c->size;
            // A child added without data has a null data pointer and size 0, and memcpy must not
            // be given a null pointer even for zero bytes.
            if (len) std::memcpy(at, c->data, len);
        }
        uint8_t* e = dst + 4 + ENTRY * i;
        std::memcpy(e + DIRENT_NAME, c->name, DIRENT_NAME_SIZE);
        // Offsets count from the start of this package, not of the outermost one, so a nested
        // image is valid wherever it is placed.
        sk_put_le32(e + DIRENT_OFFSET, (uint32_t)pos);
        sk_put_le32(e + DIRENT_SIZE, len);
        // Taken after the content is in place. For a rebuilt nested package it therefore covers
        // the new directory with its checksums.
        sk_put_le32(e + DIRENT_CHECKSUM, package_checksum(at, len));
        pos += len;
    }
}

// Frees depth first, because the children live in the array released afterwards. The node itself
// and the bytes it was parsed from stay with the caller, and the cleared fields make a second call
// harmless.
void free_below(package_node* n) {
    for (uint32_t i = 0; i < n->child_count; i++) free_below(&n->children[i]);
    std::free(n->children);
    std::free(n->replacement);
    n->children = nullptr;
    n->child_count = 0;
    n->replacement = nullptr;
    n->replacement_size = 0;
}

} // namespace

// Adds little-endian 32-bit words, wrapping on overflow, then the 1 to 3 leftover bytes one by
// one: 01 00 00 00 02 03 gives 1 + 2 + 3 = 6.
uint32_t package_checksum(const uint8_t* data, uint32_t size) {
    uint32_t sum = 0, words = size / 4;
    for (uint32_t i = 0; i < words; i++) sum += sk_le32(data + 4 * i);
    for (uint32_t i = words * 4; i < size; i++) sum += data[i];
    return sum;
}

// head needs to hold only the directory: available is how many bytes are present there, size the
// length of the whole package. The contents are judged by their offsets alone and are not read.
int package_read_directory(const uint8_t* head, uint64_t available, uint64_t size, package_fault* fault) {
    package_fault f;
    std::memset(&f, 0, sizeof f);
    f.have = size;
    auto refuse = [&](int kind) {
        f.kind = kind;
        if (fault) *fault = f;
        return 0;
    };
    if (!head || size < 4 || available < 4) return refuse(PACKAGE_TOO_SHORT);
    f.count = sk_le32(head);
    if (f.count < 1 || f.count > PACKAGE_COUNT_MAX) return refuse(PACKAGE_BAD_COUNT);
    const uint64_t directory = 4 + ENTRY * f.count;
    f.need = directory;
    if (size < directory || available < directory) return refuse(PACKAGE_DIRECTORY_CUT);
    for (uint32_t i = 0; i < f.count; i++) {
        const uint8_t* e = head + 4 + ENTRY * i;
        f.entry = i + 1;
        if (!name_field_valid(e + DIRENT_NAME)) return refuse(PACKAGE_BAD_NAME);
        // Copied only once it is known to be printable. For PACKAGE_BAD_NAME the field does not
        // hold the offending name, so the entry number identifies it.
        std::memcpy(f.name, e + DIRENT_NAME, DIRENT_NAME_SIZE);
        f.name[DIRENT_NAME_SIZE] = 0;
        // Widened to 64 bits so that the sum of two 32-bit values cannot wrap and slip under size.
        const uint64_t offset = sk_le32(e + DIRENT_OFFSET), length = sk_le32(e + DIRENT_SIZE);
        if (offset < directory) return refuse(PACKAGE_INSIDE_DIRECTORY);
        f.need = offset + length;
        if (f.need > size) return refuse(PACKAGE_PAST_END);
    }
    // Clears what the loop left from the last entry, so a sound result names none.
    f.need = 0;
    f.entry = 0;
    f.name[0] = 0;
    f.kind = PACKAGE_SOUND;
    if (fault) *fault = f;
    return 1;
}

void package_fault_text(const package_fault* f, const char* whole, char* out, int room) {
    if (!out || room <= 0) return;
    const size_t n = (size_t)room;
    const unsigned long long need = f->need, have = f->have;
    switch (f->kind) {
    case PACKAGE_SOUND:
        std::snprintf(out, n, "it can be read");
        break;
    case PACKAGE_TOO_SHORT:
        std::snprintf(out, n, "its directory cannot be read (the %s has only %llu bytes)", whole, have);
        break;
    case PACKAGE_BAD_COUNT:
        std::snprintf(out, n, "its directory cannot be read (it claims %u entries; 1 to %u are possible)", f->count,
                      PACKAGE_COUNT_MAX);
        break;
    case PACKAGE_DIRECTORY_CUT:
        std::snprintf(out, n, "its directory cannot be read (%u entries need %llu bytes, the %s has %llu)", f->count,
                      need, whole, have);
        break;
    case PACKAGE_BAD_NAME:
        std::snprintf(out, n, "its directory cannot be read (entry %u has no valid name)", f->entry);
        break;
    case PACKAGE_INSIDE_DIRECTORY:
        std::snprintf(out, n, "its directory cannot be read (entry %s starts inside the directory)", f->name);
        break;
    default:
        std::snprintf(out, n, "it is shorter than its directory says (entry %s ends at byte %llu, the %s has %llu)",
                      f->name, need, whole, have);
        break;
    }
}

int package_test(const uint8_t* data, uint64_t size) { return package_read_directory(data, size, size, nullptr); }

int package_name_valid(const char* name) {
    if (!name) return 0;
    size_t n = std::strlen(name);
    // A name may use the full field width, as the directory needs no terminator.
    if (n < 1 || n > DIRENT_NAME_SIZE) return 0;
    for (size_t i = 0; i < n; i++)
        if (!name_byte((uint8_t)name[i])) return 0;
    return 1;
}

// The node needs its data and size set and no child array yet, since the children pointer is
// overwritten without being freed.
int package_parse(package_node* node) {
    uint32_t budget = PACKAGE_NODES_MAX;
    return parse_at(node, 0, &budget);
}

// On success the tree owns data, which must come from malloc; on failure it stays with the caller.
// Growing the array may move it, so pointers to this node's children are stale afterwards.
int package_add_child(package_node* node, const char* name, uint8_t* data, uint32_t size) {
    if (!package_name_valid(name) || node->child_count >= PACKAGE_COUNT_MAX) return 0;
    package_node* kids = static_cast<package_node*>(
        std::realloc(node->children, (node->child_count + 1) * sizeof(package_node)));
    if (!kids) return 0;
    node->children = kids;
    package_node* c = &kids[node->child_count++];
    std::memset(c, 0, sizeof *c);
    std::memcpy(c->name, name, std::strlen(name));
    c->replacement = data;
    c->replacement_size = data ? size : 0;
    return 1;
}

// The old block is freed first, so data must not be the replacement already set. Null data brings
// the node's original content back.
void package_set_replacement(package_node* node, uint8_t* data, uint32_t size) {
    std::free(node->replacement);
    node->replacement = data;
    node->replacement_size = data ? size : 0;
}

uint64_t package_rebuilt_size(const package_node* node) {
    return node->child_count ? layout_size(node) : 0;
}

uint8_t* package_rebuild(package_node* node, uint32_t* out_size) {
    *out_size = 0;
    if (!node->child_count) return nullptr;
    uint64_t n = layout_size(node);
    // A nested package that grows too large falls back to its old bytes, but the outermost one has
    // no such way out and the rebuild fails.
    if (n > UINT32_MAX) {
        std::fprintf(stderr, "mods: %s: the new package does not fit in 32 bits (%llu bytes)\n",
                     node->name[0] ? node->name : "BIG", (unsigned long long)n);
        return nullptr;
    }
    // Zeroed memory matters: write_image skips the padding between contents, and those bytes must
    // be 0.
    uint8_t* image = static_cast<uint8_t*>(std::calloc((size_t)n, 1));
    if (!image) {
        std::fprintf(stderr, "mods: %s: out of memory for the new package (%llu bytes)\n",
                     node->name[0] ? node->name : "BIG", (unsigned long long)n);
        return nullptr;
    }
    write_image(node, image);
    *out_size = (uint32_t)n;
    return image;
}

void package_tree_free(package_node* node) { free_below(node); }
