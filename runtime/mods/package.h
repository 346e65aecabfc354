// The data package format and the in-memory package tree through which the mod patcher
// reads the data file, changes it and lays it out again.
//
// A package is a u32 count (1..5000), then count 24-byte directory entries (12-byte name,
// u32 offset from the package's first byte, u32 size, u32 additive checksum), then the
// entries' data. The data file is the root package; its entries are the game's packages,
// and any entry whose bytes pass the package test is a nested package in its own right.
// The tree code is the only writer of the format.
#pragma once
#include <cstdint>

#include "runtime/core/file_directory.h"

// ---------------------------------------------------------------------------
// Figures
constexpr uint32_t PACKAGE_COUNT_MAX = FILEDIR_ENTRIES_MAX; // 5000 entries at most
// Nested packages are parsed this many levels below the node handed to package_parse (the
// patcher reaches no deeper); packages further down stay plain files and are copied as read.
constexpr int PACKAGE_DEPTH_MAX = 16;
// Nodes one parse may make. Entries may share their data, so a small crafted file could
// otherwise describe an enormous tree; once the budget is spent, further nested packages
// stay plain files (and are copied as read).
constexpr uint32_t PACKAGE_NODES_MAX = 1u << 20;

// One entry of the tree; the root node stands for the whole data file.
struct package_node {
    char name[13];             // the entry's 12 name bytes as read, then a NUL (root: empty)
    const uint8_t* data;       // the bytes as read, inside the parent's image (borrowed)
    uint32_t size;             // length of the bytes as read
    uint32_t child_count;      // 0 for a plain file
    package_node* children;    // owned; present for a nested package
    uint8_t* replacement;      // owned new content for this entry (std::malloc), or null
    uint32_t replacement_size; // its length
    int modified;              // a nested package with a change inside: laid out again
};

// The additive checksum: the sum (mod 2^32) of the data's whole little-endian words plus
// each trailing byte as an unsigned value. Empty data gives 0.
uint32_t package_checksum(const uint8_t* data, uint32_t size);

// Why a block is not a package: the first rule of the package test that it breaks.
enum package_fault_kind {
    PACKAGE_SOUND = 0,        // it is a package
    PACKAGE_TOO_SHORT,        // fewer than 4 bytes (`have`)
    PACKAGE_BAD_COUNT,        // a count (`count`) outside 1..5000
    PACKAGE_DIRECTORY_CUT,    // `count` entries need `need` bytes, the block has `have`
    PACKAGE_BAD_NAME,         // entry number `entry` (from 1) has no valid name
    PACKAGE_INSIDE_DIRECTORY, // entry `name` starts inside the directory
    PACKAGE_PAST_END,         // entry `name` ends at byte `need`, the block has `have`
};
struct package_fault {
    int kind;
    uint32_t count, entry;
    uint64_t need, have;
    char name[13]; // the entry's name (printable, NUL-terminated) where the fault names one
};

// The package test, with its reason: 1 when the block is a package (long enough for its count
// and directory, a count of 1..5000, every name 1..12 bytes of 0x21..0x7E padded with NULs,
// every entry's data after the directory and inside the block; checksums are not looked at),
// else 0 with the fault (when fault is not null). `head` holds the block's first `available`
// bytes, at least its whole directory wherever the block is long enough to hold it (so a
// reader of a large block needs only its first PACKAGE_DIRECTORY_MAX bytes); `size` is the
// whole block's length.
constexpr uint64_t PACKAGE_DIRECTORY_MAX = 4 + 24ull * PACKAGE_COUNT_MAX;
int package_read_directory(const uint8_t* head, uint64_t available, uint64_t size, package_fault* fault);
// The fault in words, the block called `whole` ("file", "package"): "its directory cannot be
// read (entry 3 has no valid name)", "it is shorter than its directory says (entry MENUTIM
// ends at byte 4096, the package has 3000)". Cut to the room given, always terminated.
void package_fault_text(const package_fault* fault, const char* whole, char* out, int room);

// 1 when the block is a package (package_read_directory of the whole block).
int package_test(const uint8_t* data, uint64_t size);

// 1 when the text is a valid entry name: 1..12 characters of 0x21..0x7E.
int package_name_valid(const char* name);

// Builds the node's children from its data and size. 1 when the bytes form a package;
// 0 (the node stays a plain file without children) otherwise.
int package_parse(package_node* node);

// Appends a child with the given name (package_name_valid) and new content. The node takes
// ownership of data (std::malloc'd, may be null for size 0) on success. The caller sets the
// modified flags. 1, or 0 when the name is invalid, the directory is full or memory is short
// (data stays the caller's then).
int package_add_child(package_node* node, const char* name, uint8_t* data, uint32_t size);

// Gives the node new content (owned, std::malloc'd), freeing a previous replacement.
void package_set_replacement(package_node* node, uint8_t* data, uint32_t size);

// Lays the node out as a package image: each child's content is its replacement, else the
// rebuilt image of a modified nested package, else its bytes as read; data packed from the
// end of the directory at 4-byte alignment, gaps zero, checksums computed. Returns a new
// std::malloc'd buffer (the caller frees it) and its length, or null (logged) when the node
// has no children, the image would not fit in 32 bits, or memory is short. A modified nested
// package that cannot be laid out is logged with its name and copied as read.
uint8_t* package_rebuild(package_node* node, uint32_t* out_size);

// The length package_rebuild would give (64 bits; no allocation, nothing logged). 0 for a
// node without children.
uint64_t package_rebuilt_size(const package_node* node);

// Frees everything the node owns below it (children, their arrays and replacements, its own
// replacement); data as read is never freed. The node is left a plain file without content.
void package_tree_free(package_node* node);
