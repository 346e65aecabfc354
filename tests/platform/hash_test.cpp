// The program's one 64-bit hash: FNV-1a's published values, bytes taken unsigned, and a hash
// made in pieces the same as in one go.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/platform/hash.h"

TEST(PlatformHash, IsFnv1a64) {
    struct row {
        const char* bytes;
        size_t length;
        uint64_t hash;
    } rows[] = {
        {"", 0, 0xCBF29CE484222325ull},
        {"a", 1, 0xAF63DC4C8601EC8Cull},
        {"foobar", 6, 0x85944171F73967E8ull},
        // Bytes over 0x7F are taken as they are, never sign-extended.
        {"\xff", 1, 0xAF64724C8602EB6Eull},
        {"\x80" "abc\xfe", 5, 0x76D2720409893AFDull},
        // A zero byte is hashed like any other.
        {"a\0", 2, 0x089BE207B544F1E4ull},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.length);
        EXPECT_EQ(platform_hash(PLATFORM_HASH_BASIS, r.bytes, r.length), r.hash);
    }
}

TEST(PlatformHash, PiecesContinueTheHash) {
    const char* text = "foobar";
    for (size_t cut = 0; cut <= 6; cut++) {
        const uint64_t first = platform_hash(PLATFORM_HASH_BASIS, text, cut);
        EXPECT_EQ(platform_hash(first, text + cut, 6 - cut), 0x85944171F73967E8ull) << cut;
    }
}
