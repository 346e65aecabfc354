// libFuzzer target of the package tree: any bytes as a data file. The tree is parsed, one
// entry chosen from the input is replaced and the packages above it marked, and the image is
// laid out again; the new image must parse, carry the replacement at the same place and come
// back unchanged from a second rebuild.
//
// Random bytes are almost never a package, so the mutator now and then starts from a fresh,
// mostly well-formed nested package (random names, sizes, gaps, shared data, nested levels,
// a broken field here and there) that the byte mutations then work on. No corpus is needed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_rng.h"
#include "runtime/mods/package.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

// Rebuilds are skipped above this size (shared data can make them huge).
constexpr uint64_t REBUILD_MAX = 8u << 20;

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + i] = (uint8_t)(x >> (8 * i));
}

std::vector<uint8_t> fresh_package(fuzz_rng& r, int depth) {
    uint32_t n = 1 + r.below(6);
    std::vector<std::vector<uint8_t>> contents(n);
    for (auto& c : contents) {
        if (depth < 3 && r.below(3) == 0) {
            c = fresh_package(r, depth + 1);
        } else {
            c.resize(r.below(40));
            for (uint8_t& b : c) b = (uint8_t)r.next();
        }
    }
    uint32_t head = 4 + 24 * n;
    std::vector<uint8_t> v(head, 0);
    put32(v, 0, n);
    for (uint32_t i = 0; i < n; i++) {
        v.resize(v.size() + r.below(4) * (r.below(4) == 0), 0); // an odd gap now and then
        uint32_t at = (uint32_t)v.size();
        if (i && r.below(6) == 0) at = head; // shared data
        else v.insert(v.end(), contents[i].begin(), contents[i].end());
        uint32_t len = at == head && i ? (uint32_t)contents[0].size() : (uint32_t)contents[i].size();
        uint32_t name_len = 1 + r.below(12);
        for (uint32_t k = 0; k < name_len; k++) v[4 + 24 * i + k] = (uint8_t)(0x21 + r.below(94));
        put32(v, 4 + 24 * i + 12, at);
        put32(v, 4 + 24 * i + 16, len);
        put32(v, 4 + 24 * i + 20, r.next());
    }
    if (r.below(8) == 0) v[r.below((uint32_t)v.size())] ^= (uint8_t)(1u << r.below(8));
    return v;
}

// The node reached by following the indices; the packages on the way are marked modified.
package_node* walk(package_node* n, const std::vector<uint32_t>& path, bool mark) {
    for (uint32_t i : path) {
        if (mark) n->modified = 1;
        n = &n->children[i];
    }
    return n;
}

void check_rebuild_is_stable(const uint8_t* image, uint32_t size) {
    package_node again;
    std::memset(&again, 0, sizeof again);
    again.data = image;
    again.size = size;
    if (!package_parse(&again)) std::abort(); // a rebuilt image is always a package
    uint32_t size2 = 0;
    uint8_t* image2 = package_rebuild(&again, &size2);
    if (!image2 || size2 != size || std::memcmp(image, image2, size) != 0) std::abort();
    std::free(image2);
    package_tree_free(&again);
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
    fuzz_rng r{seed | 1u};
    if (size < 4 || r.below(8) == 0) {
        std::vector<uint8_t> f = fresh_package(r, 0);
        if (f.size() <= max_size) {
            std::memcpy(data, f.data(), f.size());
            return f.size();
        }
    }
    return LLVMFuzzerMutate(data, size, max_size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    package_node root;
    std::memset(&root, 0, sizeof root);
    root.data = data;
    root.size = (uint32_t)size;
    if (!package_parse(&root)) {
        if (root.child_count || root.children) std::abort();
        return 0;
    }
    // Choose an entry from the input's own bytes and give it new content.
    fuzz_rng r{(uint32_t)size * 2654435761u + data[size - 1] + 1u};
    std::vector<uint32_t> path;
    for (package_node* n = &root; n->child_count && (path.empty() || r.below(2));) {
        uint32_t i = r.below(n->child_count);
        path.push_back(i);
        n = &n->children[i];
    }
    package_node* target = walk(&root, path, true);
    uint32_t len = r.below(64);
    uint8_t* content = static_cast<uint8_t*>(std::malloc(len + 1));
    for (uint32_t k = 0; k < len; k++) content[k] = (uint8_t)r.next();
    package_set_replacement(target, content, len);
    std::vector<uint8_t> want(content, content + len);
    if (r.below(4) == 0 && package_add_child(&root, "ADDED", nullptr, 0) != 1 &&
        root.child_count < PACKAGE_COUNT_MAX)
        std::abort();

    if (package_rebuilt_size(&root) <= REBUILD_MAX) {
        uint32_t out_size = 0;
        uint8_t* out = package_rebuild(&root, &out_size);
        if (!out || out_size != package_rebuilt_size(&root)) std::abort();
        check_rebuild_is_stable(out, out_size);
        // The replacement sits where it was put.
        package_node fresh;
        std::memset(&fresh, 0, sizeof fresh);
        fresh.data = out;
        fresh.size = out_size;
        package_parse(&fresh);
        package_node* n = &fresh;
        // A package on the way whose new image would not fit in 32 bits is copied as read.
        bool reached = true;
        package_node* on_way = &root;
        for (size_t k = 0; k + 1 < path.size(); k++) {
            on_way = &on_way->children[path[k]];
            if (package_rebuilt_size(on_way) > UINT32_MAX) reached = false;
        }
        for (uint32_t i : path) {
            if (!reached || i >= n->child_count) {
                reached = false; // a level beyond the parse limits of the new tree
                break;
            }
            n = &n->children[i];
        }
        if (reached && (n->size != want.size() || (len && std::memcmp(n->data, want.data(), len) != 0)))
            std::abort();
        package_tree_free(&fresh);
        std::free(out);
    }
    package_tree_free(&root);
    return 0;
}
