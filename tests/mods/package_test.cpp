// The package tree over test-made packages: the checksum, the package test, nested parsing
// with its limits, and rebuilding with packed 4-byte layout, replaced and added entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/mods/package.h"
#include "tests/support/fixtures/data_file.h"

namespace {

using bytes = std::vector<uint8_t>;

uint32_t get32(const bytes& v, size_t at) {
    return (uint32_t)v[at] | (uint32_t)v[at + 1] << 8 | (uint32_t)v[at + 2] << 16 |
           (uint32_t)v[at + 3] << 24;
}
void put32(bytes& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + i] = (uint8_t)(x >> (8 * i));
}
bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// A package laid out by hand: a directory of the given entries and a data area of its own.
struct raw_entry {
    bytes name; // 12 bytes are written (shorter ones NUL-padded)
    uint32_t offset, size;
};
bytes raw_package(const std::vector<raw_entry>& entries, uint32_t total, uint32_t count = 0) {
    bytes v(std::max<size_t>(total, 4 + 24 * entries.size()), 0xAB);
    put32(v, 0, count ? count : (uint32_t)entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        size_t e = 4 + 24 * i;
        for (size_t k = 0; k < 12; k++) v[e + k] = k < entries[i].name.size() ? entries[i].name[k] : 0;
        put32(v, e + 12, entries[i].offset);
        put32(v, e + 16, entries[i].size);
        put32(v, e + 20, 0);
    }
    v.resize(total);
    return v;
}

package_node root_of(const bytes& image) {
    package_node n;
    std::memset(&n, 0, sizeof n);
    n.data = image.data();
    n.size = (uint32_t)image.size();
    return n;
}

bytes rebuilt(package_node* n) {
    uint32_t size = 0;
    uint8_t* img = package_rebuild(n, &size);
    if (!img) return {};
    bytes out(img, img + size);
    std::free(img);
    return out;
}

uint8_t* owned(const bytes& b) {
    uint8_t* p = static_cast<uint8_t*>(std::malloc(b.size() ? b.size() : 1));
    if (!b.empty()) std::memcpy(p, b.data(), b.size());
    return p;
}

// Walks an image as the game's reader would and checks, at every level, that the entries are
// packed from the directory's end at 4-byte alignment with zero gaps and true checksums.
// Returns the number of entries seen.
int check_layout(const uint8_t* data, uint32_t size, const std::string& where) {
    if (!package_test(data, size)) return 0;
    uint32_t n = (uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 | (uint32_t)data[3] << 24;
    bytes v(data, data + size);
    uint64_t pos = 4 + 24ull * n;
    int seen = 0;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t off = get32(v, 4 + 24 * i + 12), len = get32(v, 4 + 24 * i + 16);
        std::string name(reinterpret_cast<const char*>(data + 4 + 24 * i), 12);
        name = name.c_str();
        EXPECT_EQ(off, pos) << where << "/" << name;
        for (uint64_t k = (pos + 0); k < off; k++) EXPECT_EQ(data[k], 0) << where;
        EXPECT_EQ(get32(v, 4 + 24 * i + 20), package_checksum(data + off, len)) << where << "/" << name;
        uint64_t end = (uint64_t)off + len;
        for (uint64_t k = end; k < ((end + 3) & ~3ull) && k < size; k++) EXPECT_EQ(data[k], 0) << where << "/" << name << " gap";
        pos = (end + 3) & ~3ull;
        seen += 1 + check_layout(data + off, len, where + "/" + name);
    }
    EXPECT_EQ(size, pos) << where << ": the image ends at the last entry, aligned";
    return seen;
}

// The bytes of entry `name` of a package image (or empty when it is not there).
bytes entry_of(const bytes& pkg, const std::string& name) {
    uint32_t n = get32(pkg, 0);
    for (uint32_t i = 0; i < n; i++) {
        std::string s(reinterpret_cast<const char*>(pkg.data() + 4 + 24 * i), 12);
        if (std::string(s.c_str()) != name) continue;
        uint32_t off = get32(pkg, 4 + 24 * i + 12), len = get32(pkg, 4 + 24 * i + 16);
        return bytes(pkg.begin() + off, pkg.begin() + off + len);
    }
    return {};
}

package_node* child(package_node* n, const std::string& name) {
    for (uint32_t i = 0; i < n->child_count; i++)
        if (name == n->children[i].name) return &n->children[i];
    return nullptr;
}

// The test-made data file: the root's entries are packages; CARS holds a file that is itself
// a package (a nested bank), which holds one more level.
bytes sample_image() {
    bytes inner = data_file_pack({{"DEEPA", data_file_pattern(9, 1)}, {"DEEPB", data_file_pattern(4, 2)}});
    bytes bank = data_file_pack({{"ENGINEVB", data_file_pattern(31, 3)}, {"INNERBIG", inner}, {"E", {}}});
    bytes screens = data_file_pack({{"MENUTIM", data_file_pattern(301, 4)}, {"MEM1TIM", data_file_pattern(192, 5)}});
    bytes cars = data_file_pack({{"CAR1CAR", data_file_pattern(77, 6)}, {"BANKVB", bank}, {"CAR1TIM", data_file_pattern(2, 7)}});
    return data_file_pack({{"SCREENSBIG", screens}, {"CARSBIG", cars}, {"ODD", text("odd")}});
}

} // namespace

TEST(PackageChecksum, AddsWholeWordsAndTrailingBytes) {
    struct row {
        bytes data;
        uint32_t sum;
    } rows[] = {
        {{}, 0},
        {{0x01, 0x00, 0x00, 0x00, 0xFF}, 0x00000100u}, // word 1 plus the tail byte 255
        {{0x78, 0x56, 0x34, 0x12}, 0x12345678u},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x01}, 0},          // modulo 2^32
        {{0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80}, 0},
        {{0x01, 0x02, 0x03}, 6},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu + 3u * 255u},
    };
    for (const row& r : rows) {
        EXPECT_EQ(package_checksum(r.data.data(), (uint32_t)r.data.size()), r.sum);
        EXPECT_EQ(data_file_checksum(r.data), r.sum) << "the test fixtures sum the same way";
    }
}

TEST(PackageTest, AcceptsOnlyWellFormedDirectories) {
    auto one = [](bytes name, uint32_t off, uint32_t size, uint32_t total) {
        return raw_package({{name, off, size}}, total);
    };
    bytes five_hundred_one(4 + 24 * 5001, 0);
    put32(five_hundred_one, 0, 5001);
    bytes big_ok = raw_package({}, 4 + 24 * 5000, 5000);
    for (uint32_t i = 0; i < 5000; i++) {
        std::memset(big_ok.data() + 4 + 24 * i, 0, 12);
        big_ok[4 + 24 * i] = 'A';
        put32(big_ok, 4 + 24 * i + 12, 4 + 24 * 5000);
        put32(big_ok, 4 + 24 * i + 16, 0);
    }
    bytes bad_late = data_file_pack({{"A", {1}}, {"B", {2}}, {"C", {3}}});
    bad_late[4 + 24 * 2 + 1] = ' '; // "C " ... one bad name fails the directory
    struct row {
        const char* what;
        bytes block;
        int ok;
    } rows[] = {
        {"three bytes", {1, 0, 0}, 0},
        {"a count of 0", raw_package({}, 64, 0), 0},
        {"a count of 5001", five_hundred_one, 0},
        {"5000 entries", big_ok, 1},
        {"a directory cut short", one(text("A"), 28, 0, 27), 0},
        {"a plain entry", one(text("MEM1TIM"), 28, 4, 32), 1},
        {"a twelve-character name", one(text("ABCDEFGHIJKL"), 28, 4, 32), 1},
        {"a NUL inside the name", one({'A', 'B', 0, 'C'}, 28, 4, 32), 0},
        {"a space inside the name", one(text("AB C"), 28, 4, 32), 0},
        {"a trailing space", one(text("AB "), 28, 4, 32), 0},
        {"an empty name", one({}, 28, 4, 32), 0},
        {"a DEL byte", one({'A', 0x7F}, 28, 4, 32), 0},
        {"a byte above ASCII", one({'A', 0xC9}, 28, 4, 32), 0},
        {"data inside the directory", one(text("A"), 27, 1, 32), 0},
        {"data past the end", one(text("A"), 28, 5, 32), 0},
        {"an empty entry at the very end", one(text("A"), 32, 0, 32), 1},
        {"an offset past the end", one(text("A"), 33, 0, 32), 0},
        {"offset + size wrapping in 32 bits", one(text("A"), 0xFFFFFFF0u, 0x20, 32), 0},
        {"one bad name among good ones", bad_late, 0},
    };
    for (const row& r : rows) EXPECT_EQ(package_test(r.block.data(), r.block.size()), r.ok) << r.what;
    EXPECT_EQ(package_test(nullptr, 100), 0);
}

// The test's reason: the first rule a block breaks, with the entry and the figures it names,
// in words; a reader that holds only the directory's room at a large block's start gets the
// same verdict as one that holds the whole block.
TEST(PackageTest, ARefusalSaysWhichRuleTheBlockBreaks) {
    auto one = [](bytes name, uint32_t off, uint32_t size, uint32_t total) {
        return raw_package({{name, off, size}}, total);
    };
    bytes second_nul = data_file_pack({{"A", {1}}, {"B", {2}}});
    std::memset(second_nul.data() + 4 + 24, 0, 12);
    struct row {
        const char* what;
        bytes block;
        int kind;
        std::string text;
    } rows[] = {
        {"three bytes", {1, 0, 0}, PACKAGE_TOO_SHORT, "its directory cannot be read (the package has only 3 bytes)"},
        {"a count of 0", raw_package({}, 64, 0), PACKAGE_BAD_COUNT,
         "its directory cannot be read (it claims 0 entries; 1 to 5000 are possible)"},
        {"a directory cut short", one(text("A"), 28, 0, 27), PACKAGE_DIRECTORY_CUT,
         "its directory cannot be read (1 entries need 28 bytes, the package has 27)"},
        {"a name of NULs only", second_nul, PACKAGE_BAD_NAME, "its directory cannot be read (entry 2 has no valid name)"},
        {"a NUL inside the name", one({'A', 0, 'C'}, 28, 4, 32), PACKAGE_BAD_NAME,
         "its directory cannot be read (entry 1 has no valid name)"},
        {"data inside the directory", one(text("MEM1TIM"), 27, 1, 32), PACKAGE_INSIDE_DIRECTORY,
         "its directory cannot be read (entry MEM1TIM starts inside the directory)"},
        {"data past the end", one(text("ABCDEFGHIJKL"), 28, 5, 32), PACKAGE_PAST_END,
         "it is shorter than its directory says (entry ABCDEFGHIJKL ends at byte 33, the package has 32)"},
        {"offset + size past 32 bits", one(text("A"), 0xFFFFFFF0u, 0x20, 32), PACKAGE_PAST_END,
         "it is shorter than its directory says (entry A ends at byte 4294967312, the package has 32)"},
        {"a package", one(text("A"), 28, 4, 32), PACKAGE_SOUND, "it can be read"},
    };
    for (const row& r : rows) {
        package_fault f;
        const int ok = package_read_directory(r.block.data(), r.block.size(), r.block.size(), &f);
        EXPECT_EQ(ok, r.kind == PACKAGE_SOUND) << r.what;
        EXPECT_EQ(f.kind, r.kind) << r.what;
        char out[200];
        package_fault_text(&f, "package", out, sizeof out);
        EXPECT_EQ(std::string(out), r.text) << r.what;
        char small[24];
        package_fault_text(&f, "package", small, sizeof small);
        EXPECT_EQ(std::strlen(small), std::min(r.text.size(), sizeof small - 1)) << r.what << ": cut, terminated";
    }
    // A large block: its directory's room at the start is all a reader needs.
    bytes large = data_file_pack({{"A", bytes(PACKAGE_DIRECTORY_MAX, 7)}, {"B", text("end")}});
    package_fault whole, head;
    EXPECT_EQ(package_read_directory(large.data(), large.size(), large.size(), &whole), 1);
    EXPECT_EQ(package_read_directory(large.data(), PACKAGE_DIRECTORY_MAX, large.size(), &head), 1);
    put32(large, 4 + 24 + 16, 100); // B now ends past the block
    EXPECT_EQ(package_read_directory(large.data(), PACKAGE_DIRECTORY_MAX, large.size(), &head), 0);
    EXPECT_EQ(head.kind, PACKAGE_PAST_END);
}

// Every entry that passes the test is a package at any depth; a file that does not stays a
// plain file; each node points into its parent's bytes.
TEST(PackageParse, BuildsTheNestedTree) {
    bytes image = sample_image();
    package_node root = root_of(image);
    ASSERT_EQ(package_parse(&root), 1);
    ASSERT_EQ(root.child_count, 3u);
    package_node* cars = child(&root, "CARSBIG");
    ASSERT_TRUE(cars);
    EXPECT_EQ(cars->child_count, 3u);
    package_node* bank = child(cars, "BANKVB");
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->child_count, 3u) << "a file whose bytes are a package is a package";
    package_node* inner = child(bank, "INNERBIG");
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->child_count, 2u);
    EXPECT_EQ(bytes(inner->children[0].data, inner->children[0].data + inner->children[0].size), data_file_pattern(9, 1));
    EXPECT_EQ(child(bank, "E")->size, 0u);
    EXPECT_EQ(child(&root, "ODD")->child_count, 0u);
    EXPECT_EQ(child(cars, "CAR1CAR")->child_count, 0u);
    EXPECT_EQ(cars->data, image.data() + get32(image, 4 + 24 + 12));
    package_tree_free(&root);
    EXPECT_EQ(root.child_count, 0u);
    EXPECT_EQ(root.children, nullptr);

    // A block that is no package leaves a plain file.
    bytes plain = text("not a package");
    package_node p = root_of(plain);
    EXPECT_EQ(package_parse(&p), 0);
    EXPECT_EQ(p.child_count, 0u);
    EXPECT_EQ(p.children, nullptr);
}

// Each level is checked against the bytes that hold it: an inner directory whose entry
// reaches past the inner block (though not past the outer one) leaves the inner block a
// plain file.
TEST(PackageParse, ChecksEachLevelAgainstItsOwnBytes) {
    bytes inner = data_file_pack({{"A", data_file_pattern(8, 1)}});
    put32(inner, 16 + 4, 8 + 4); // size 12: past the inner block's 36 bytes
    bytes outer = data_file_pack({{"INNER", inner}, {"AFTER", data_file_pattern(64, 2)}});
    package_node root = root_of(outer);
    ASSERT_EQ(package_parse(&root), 1);
    EXPECT_EQ(root.children[0].child_count, 0u);
    EXPECT_EQ(rebuilt(&root), outer);
    package_tree_free(&root);
}

// Nothing changed: every entry keeps its content and checksum; a packed image comes back
// byte for byte, an image with gaps and odd alignment is packed anew.
TEST(PackageRebuild, AnUnchangedTreeKeepsEveryEntry) {
    bytes image = sample_image();
    package_node root = root_of(image);
    ASSERT_EQ(package_parse(&root), 1);
    EXPECT_EQ(rebuilt(&root), image);
    EXPECT_EQ(package_rebuilt_size(&root), image.size());
    package_tree_free(&root);

    // Entries in another order than their data, with gaps and at odd offsets.
    bytes loose = raw_package({{text("B"), 101, 5}, {text("A"), 81, 3}, {text("C"), 200, 0}}, 211);
    for (int k = 0; k < 5; k++) loose[101 + k] = (uint8_t)(k + 1);
    for (int k = 0; k < 3; k++) loose[81 + k] = (uint8_t)(0xF0 + k);
    package_node l = root_of(loose);
    ASSERT_EQ(package_parse(&l), 1);
    bytes out = rebuilt(&l);
    ASSERT_EQ(out.size(), 4u + 72 + 8 + 4 + 0);
    EXPECT_EQ(check_layout(out.data(), (uint32_t)out.size(), "loose"), 3);
    EXPECT_EQ(entry_of(out, "B"), (bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(entry_of(out, "A"), (bytes{0xF0, 0xF1, 0xF2}));
    EXPECT_EQ(get32(out, 4 + 12), 76u);
    EXPECT_EQ(get32(out, 4 + 24 + 12), 84u) << "after 5 bytes, aligned to 4";
    EXPECT_EQ(get32(out, 4 + 48 + 12), 88u);
    package_tree_free(&l);
}

// A file two levels down is replaced: the packages on its way are laid out again with their
// new sizes and checksums, everything else is copied unchanged.
TEST(PackageRebuild, AReplacedNestedFileRebuildsEveryLevelAbove) {
    bytes image = sample_image();
    struct row {
        const char* what;
        bytes content;
    } rows[] = {{"longer", data_file_pattern(1001, 9)}, {"shorter", {7}}, {"empty", {}}};
    for (const row& r : rows) {
        package_node root = root_of(image);
        ASSERT_EQ(package_parse(&root), 1);
        package_node* cars = child(&root, "CARSBIG");
        package_node* bank = child(cars, "BANKVB");
        package_set_replacement(child(bank, "ENGINEVB"), owned(r.content), (uint32_t)r.content.size());
        bank->modified = cars->modified = root.modified = 1;
        bytes out = rebuilt(&root);
        ASSERT_FALSE(out.empty()) << r.what;
        EXPECT_EQ(check_layout(out.data(), (uint32_t)out.size(), "root"), 3 + 2 + 3 + 3 + 2) << r.what;
        bytes new_bank = entry_of(entry_of(out, "CARSBIG"), "BANKVB");
        EXPECT_EQ(entry_of(new_bank, "ENGINEVB"), r.content) << r.what;
        EXPECT_EQ(entry_of(new_bank, "INNERBIG"), entry_of(entry_of(entry_of(image, "CARSBIG"), "BANKVB"), "INNERBIG"));
        EXPECT_EQ(entry_of(out, "SCREENSBIG"), entry_of(image, "SCREENSBIG"));
        EXPECT_EQ(entry_of(out, "ODD"), text("odd"));
        uint64_t grow = ((31 + 3) & ~3u);
        EXPECT_EQ(out.size(), image.size() - grow + ((r.content.size() + 3) & ~(size_t)3)) << r.what;
        package_tree_free(&root);
    }

    // Without the modified flags the packages above are copied as read.
    package_node root = root_of(image);
    ASSERT_EQ(package_parse(&root), 1);
    package_node* bank = child(child(&root, "CARSBIG"), "BANKVB");
    package_set_replacement(child(bank, "ENGINEVB"), owned({1, 2, 3}), 3);
    EXPECT_EQ(rebuilt(&root), image);
    package_tree_free(&root);
}

// A nested package replaced whole is written as the replacement; nothing of its old tree is
// used. Entries appended after parsing follow the ones read.
TEST(PackageRebuild, AReplacementWinsAndAddedEntriesFollow) {
    bytes image = sample_image();
    package_node root = root_of(image);
    ASSERT_EQ(package_parse(&root), 1);
    package_node* cars = child(&root, "CARSBIG");
    package_node* bank = child(cars, "BANKVB");
    package_set_replacement(child(bank, "ENGINEVB"), owned({9, 9}), 2); // inside the old tree
    bank->modified = 1;
    bytes blob = text("a whole new bank");
    package_set_replacement(bank, owned(blob), (uint32_t)blob.size());
    ASSERT_EQ(package_add_child(cars, "NEWCARTIM", owned({5, 6, 7}), 3), 1);
    ASSERT_EQ(package_add_child(cars, "EMPTY", nullptr, 0), 1);
    cars->modified = root.modified = 1;
    for (const char* bad : {"", "ABCDEFGHIJKLM", "HAS SPACE", "\xC9T\xC9"}) {
        uint8_t* data = owned({1});
        EXPECT_EQ(package_add_child(cars, bad, data, 1), 0) << bad;
        std::free(data);
    }
    bytes out = rebuilt(&root);
    ASSERT_FALSE(out.empty());
    check_layout(out.data(), (uint32_t)out.size(), "root");
    bytes new_cars = entry_of(out, "CARSBIG");
    ASSERT_EQ(get32(new_cars, 0), 5u);
    EXPECT_EQ(entry_of(new_cars, "BANKVB"), blob);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(new_cars.data() + 4 + 24 * 3)), "NEWCARTIM");
    EXPECT_EQ(entry_of(new_cars, "NEWCARTIM"), (bytes{5, 6, 7}));
    EXPECT_EQ(get32(new_cars, 4 + 24 * 4 + 16), 0u);
    EXPECT_EQ(entry_of(new_cars, "CAR1CAR"), data_file_pattern(77, 6));
    package_tree_free(&root);
}

// Parsing stops 16 levels below the root; deeper packages are plain files and are copied as
// read, so the image still comes back whole.
TEST(PackageParse, StopsSixteenLevelsDown) {
    bytes level = data_file_pack({{"LEAF", data_file_pattern(5, 1)}});
    for (int i = 0; i < 20; i++) level = data_file_pack({{"L" + std::to_string(i), level}});
    package_node root = root_of(level);
    ASSERT_EQ(package_parse(&root), 1);
    int depth = 0;
    for (package_node* n = &root; n->child_count; n = &n->children[0]) depth++;
    EXPECT_EQ(depth, PACKAGE_DEPTH_MAX + 1);
    EXPECT_EQ(rebuilt(&root), level);
    package_tree_free(&root);
}

// Entries may share their data. 400 entries that all point at one package of 400 entries
// that all point at one more such package would make 64 million nodes: the parse stops at
// its node budget and the rest stays plain files.
TEST(PackageParse, SharedDataCannotBlowTheTreeUp) {
    auto fan = [](const bytes& content) {
        uint32_t n = 400, head = 4 + 24 * n;
        bytes v(head + content.size(), 0);
        put32(v, 0, n);
        for (uint32_t i = 0; i < n; i++) {
            std::string name = "F" + std::to_string(i);
            std::memcpy(v.data() + 4 + 24 * i, name.data(), name.size());
            put32(v, 4 + 24 * i + 12, head);
            put32(v, 4 + 24 * i + 16, (uint32_t)content.size());
        }
        std::memcpy(v.data() + head, content.data(), content.size());
        return v;
    };
    bytes image = fan(fan(fan(data_file_pattern(3, 1))));
    package_node root = root_of(image);
    ASSERT_EQ(package_parse(&root), 1);
    uint64_t nodes = 0;
    std::vector<package_node*> todo = {&root};
    while (!todo.empty()) {
        package_node* n = todo.back();
        todo.pop_back();
        nodes += n->child_count;
        for (uint32_t i = 0; i < n->child_count; i++) todo.push_back(&n->children[i]);
    }
    EXPECT_LE(nodes, PACKAGE_NODES_MAX);
    EXPECT_GT(nodes, 400u * 400u);
    EXPECT_EQ(package_rebuilt_size(&root), 4 + 24 * 400 + 400ull * ((image.size() - 9604 + 3) & ~3ull));
    package_tree_free(&root);
}

// A modified package whose new image cannot be described by a 32-bit size is logged by name
// and copied as read; a root that cannot is refused whole. Neither touches the oversized
// contents.
TEST(PackageRebuild, ImagesBeyondThirtyTwoBitsAreLeftOut) {
    bytes inner = data_file_pack({{"A", {1}}, {"B", {2}}});
    bytes image = data_file_pack({{"HUGEBIG", inner}, {"KEEP", {3, 4}}});
    package_node root = root_of(image);
    ASSERT_EQ(package_parse(&root), 1);
    package_node* huge = &root.children[0];
    uint8_t* a = owned({1});
    uint8_t* b = owned({2});
    package_set_replacement(&huge->children[0], a, 0x90000000u); // sizes only: never read
    package_set_replacement(&huge->children[1], b, 0x90000000u);
    huge->modified = root.modified = 1;
    ::testing::internal::CaptureStderr();
    bytes out = rebuilt(&root);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, image);
    EXPECT_EQ(log, "mods: HUGEBIG: the package does not fit in 32 bits, left as it was\n");

    package_node top;
    std::memset(&top, 0, sizeof top);
    ASSERT_EQ(package_add_child(&top, "X", nullptr, 0), 1);
    ASSERT_EQ(package_add_child(&top, "Y", nullptr, 0), 1);
    uint8_t* c = owned({1});
    uint8_t* d = owned({2});
    package_set_replacement(&top.children[0], c, 0x90000000u);
    package_set_replacement(&top.children[1], d, 0x90000000u);
    EXPECT_GT(package_rebuilt_size(&top), (uint64_t)UINT32_MAX);
    uint32_t size = 7;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(package_rebuild(&top, &size), nullptr);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(size, 0u);
    EXPECT_NE(log.find("mods: BIG: the new package does not fit in 32 bits"), std::string::npos) << log;
    package_tree_free(&top);
    package_tree_free(&root);

    // A node without children has nothing to lay out.
    package_node plain = root_of(inner);
    EXPECT_EQ(package_rebuild(&plain, &size), nullptr);
}
