// The card file functions on the card images: create, open, read and write through block
// chains, seek, close, search with wildcards, erase, raw frames and format; the image in
// memory and the file on disk are compared with cards built from the layout rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/mcd.h"
#include "runtime/platform/files.h"
#include "tests/core/card_test.h"
#include "tests/support/card_files.h"
#include "tests/support/fixtures/card_image.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace {

constexpr uint32_t BUF = 0x80100000u, REC = 0x80180000u;

std::vector<uint8_t> pattern(uint32_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; i++) v[i] = (uint8_t)(seed * 31 + i * 13 + (i >> 9));
    return v;
}

struct Card : card_test {
    std::string log;
    // Starts with this card image on disk (or none).
    void boot(const card_image* c = nullptr) {
        if (c) {
            ASSERT_TRUE(write_file(path, c->str()));
        }
        ::testing::internal::CaptureStderr();
        mcd_init();
        log = ::testing::internal::GetCapturedStderr();
    }
    std::string memory(uint32_t port = 0) const {
        return std::string(reinterpret_cast<const char*>(mcd_state.card[port]), MCD_SIZE);
    }
    // The card in memory and, once the card has been quiet and its changes are written, on disk both equal
    // the model.
    void expect_card(const card_image& want, const char* what) {
        EXPECT_TRUE(memory() == want.str()) << what << ": the card in memory";
        card_files_written_after_quiet();
        EXPECT_TRUE(read_file(path) == want.str()) << what << ": the card file";
    }
    int32_t rw(int32_t fd, const std::vector<uint8_t>& data) {
        guest_write(BUF, data.data(), (uint32_t)data.size());
        return mcd_rw((uint32_t)fd, BUF, (int32_t)data.size(), 1);
    }
    std::vector<uint8_t> rd(int32_t fd, int32_t n, int32_t* got) {
        guest_write(BUF, std::vector<uint8_t>((size_t)n, 0xEE).data(), (uint32_t)n);
        *got = mcd_rw((uint32_t)fd, BUF, n, 0);
        return guest_read(BUF, *got > 0 ? (uint32_t)*got : 0);
    }
    std::vector<std::string> search(const std::string& pattern) {
        std::vector<std::string> names;
        guest_write(REC, std::vector<uint8_t>(40, 0xEE).data(), 40);
        uint32_t r = mcd_firstfile(pattern.c_str(), REC);
        while (r == REC && names.size() < 20) {
            names.push_back(guest_read_string(REC, 20));
            r = mcd_nextfile(REC);
        }
        EXPECT_TRUE(r == 0);
        return names;
    }
};

} // namespace

// A new card file gets the empty card of the layout rules, written to disk.
TEST_F(Card, MissingCardFileBecomesAnEmptyCard) {
    boot();
    card_image empty;
    expect_card(empty, "fresh card");
    EXPECT_EQ(mcd_present(0), 1);
    EXPECT_EQ(mcd_present(1), 0) << "no SK_MEMCARD2";
    EXPECT_EQ(mcd_present(2), 0);
    EXPECT_EQ(log, "");
    // Frame bytes worked by hand: header XOR 'M' ^ 'C' = 0x4D ^ 0x43 = 0x0E; a free frame
    // 0xA0 ^ 0xFF ^ 0xFF = 0xA0; a broken-frame entry 4 x 0xFF ^ 2 x 0xFF = 0x00.
    EXPECT_EQ(mcd_state.card[0][127], 0x0E);
    EXPECT_EQ(mcd_state.card[0][128 + 127], 0xA0);
    EXPECT_EQ(mcd_state.card[0][16 * 128 + 127], 0x00);
}

// BESAVE on an empty card (bu00:BESAVE, mode 0x200) takes frame 1 and block 1 and is
// descriptor 2.
TEST_F(Card, CreateTakesTheFirstFreeFrame) {
    boot();
    EXPECT_EQ(mcd_open("bu00:BESAVE", 0x200), 2);
    card_image want;
    want.add_file("BESAVE", {1});
    expect_card(want, "BESAVE");
    EXPECT_EQ(mcd_state.card[0][128 + 127], want.frame(1)[127]);
    EXPECT_EQ(mcd_isfd(2), 1);
    EXPECT_EQ(mcd_isfd(3), 0);
}

// A 3-block file (3 << 16 | 0x200) on a card whose frames 1 and 3 are used takes frames 2,
// 4 and 5: frame 2 (0x51, size 24,576, next 3), frame 4 (0x52, next 4), frame 5 (0x53, end).
TEST_F(Card, CreateChainsTheFreeFramesInOrder) {
    card_image c;
    c.add_file("ONE", {1}, pattern(100, 1));
    c.add_file("THREE", {3}, pattern(100, 3));
    boot(&c);
    EXPECT_EQ(mcd_open("bu00:BIG", (3u << 16) | 0x200u), 2);
    card_image want = c;
    want.add_file("BIG", {2, 4, 5});
    expect_card(want, "3-block file");
    const uint8_t* f2 = mcd_state.card[0] + 2 * 128;
    EXPECT_EQ(f2[0], 0x51);
    EXPECT_EQ(f2[4] | f2[5] << 8, 24576);
    EXPECT_EQ(f2[8] | f2[9] << 8, 3);
    EXPECT_EQ(mcd_state.card[0][4 * 128], 0x52);
    EXPECT_EQ(mcd_state.card[0][4 * 128 + 8], 4);
    EXPECT_EQ(mcd_state.card[0][5 * 128], 0x53);
    EXPECT_EQ(mcd_state.card[0][5 * 128 + 8], 0xFF);
}

// A file written across its blocks reads back whole; the size bounds both.
TEST_F(Card, MultiBlockWriteAndReadBack) {
    card_image c;
    c.add_file("A", {1});
    c.add_file("B", {2});
    boot(&c);
    int32_t fd = mcd_open("bu00:SAVE3", (3u << 16) | 0x200u); // frames 3, 4, 5
    ASSERT_EQ(fd, 2);
    std::vector<uint8_t> data = pattern(20000, 7);
    EXPECT_EQ(rw(fd, data), 20000);
    card_image want = c;
    want.add_file("SAVE3", {3, 4, 5}, data);
    expect_card(want, "after the write");
    EXPECT_EQ(mcd_close((uint32_t)fd), fd);

    fd = mcd_open("bu00:SAVE3", 0);
    ASSERT_EQ(fd, 2);
    int32_t got;
    EXPECT_EQ(rd(fd, 20000, &got), data);
    EXPECT_EQ(got, 20000);
    // The rest of the 24,576 bytes, then nothing.
    std::vector<uint8_t> tail = rd(fd, 8000, &got);
    EXPECT_EQ(got, 24576 - 20000);
    EXPECT_EQ(tail, std::vector<uint8_t>(24576 - 20000, 0));
    rd(fd, 10, &got);
    EXPECT_EQ(got, 0);
}

// 100 bytes at position 8,150: 42 at the end of the first block and 58 at the start of the
// second in a 2-block file; only 42 (and a count of 42) in a 1-block file.
TEST_F(Card, WritesCrossBlocksAndStopAtTheSize) {
    boot();
    int32_t two = mcd_open("bu00:TWO", (2u << 16) | 0x200u);
    int32_t one = mcd_open("bu00:ONE", 0x200);
    ASSERT_EQ(two, 2);
    ASSERT_EQ(one, 3);
    std::vector<uint8_t> data = pattern(100, 9);
    EXPECT_EQ(mcd_lseek((uint32_t)two, 8150, 0), 8150);
    EXPECT_EQ(rw(two, data), 100);
    EXPECT_EQ(mcd_lseek((uint32_t)one, 8150, 0), 8150);
    EXPECT_EQ(rw(one, data), 42);
    card_image want;
    std::vector<uint8_t> two_bytes(16384, 0), one_bytes(8192, 0);
    for (int i = 0; i < 100; i++) two_bytes[8150 + i] = data[i];
    for (int i = 0; i < 42; i++) one_bytes[8150 + i] = data[i];
    want.add_file("TWO", {1, 2}, two_bytes);
    want.add_file("ONE", {3}, one_bytes);
    expect_card(want, "writes at 8150");
    EXPECT_EQ(rw(one, data), 0) << "at the end of the file";
}

// lseek: origin 2 with -10 on an 8,192-byte file gives 8,182; origin 0 with -5 gives 0;
// origin 1 moves from the position; any other origin counts from the size.
TEST_F(Card, SeekOrigins) {
    boot();
    int32_t fd = mcd_open("bu00:F", 0x200);
    struct row {
        int32_t offset, origin, result;
    } rows[] = {{-10, 2, 8182}, {-5, 0, 0},   {100, 0, 100}, {20, 1, 120},
                {-500, 1, 0},   {4, 7, 8196}, {-8192, 5, 0}, {0x7FFFFFFF, 1, 0x7FFFFFFF}};
    for (const row& r : rows)
        EXPECT_EQ(mcd_lseek((uint32_t)fd, r.offset, r.origin), r.result) << r.offset;
    int32_t got;
    rd(fd, 10, &got);
    EXPECT_EQ(got, 0) << "past the size nothing moves";
    EXPECT_EQ(mcd_lseek(9, 0, 0), -1);
    EXPECT_EQ(mcd_lseek(1, 0, 0), -1);
}

// Descriptors 2..9: a ninth open fails (the file it created stays), close frees one, a
// closed or foreign descriptor gives -1.
TEST_F(Card, EightDescriptors) {
    boot();
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(mcd_open(("bu00:F" + std::to_string(i)).c_str(), 0x200), 2 + i);
    EXPECT_EQ(mcd_open("bu00:F8", 0x200), -1);
    EXPECT_EQ(search("bu00:F8"), std::vector<std::string>{"F8"});
    EXPECT_EQ(mcd_close(5), 5);
    EXPECT_EQ(mcd_close(5), -1);
    EXPECT_EQ(mcd_rw(5, BUF, 4, 0), -1);
    EXPECT_EQ(mcd_isfd(5), 0);
    EXPECT_EQ(mcd_open("bu00:F8", 0), 5);
    for (uint32_t bad : {0u, 1u, 10u, 0xFFFFFFFFu}) {
        EXPECT_EQ(mcd_close(bad), -1);
        EXPECT_EQ(mcd_rw(bad, BUF, 4, 1), -1);
    }
    EXPECT_EQ(mcd_rw(2, BUF, 0, 1), 0);
    EXPECT_EQ(mcd_rw(2, BUF, -4, 0), 0);
}

// Names: "bu", the port digit, one more non-zero character, a colon; the card must be in.
TEST_F(Card, CardNamesAndTheirPorts) {
    boot();
    ASSERT_EQ(mcd_open("bu00:OK", 0x200), 2);
    struct row {
        const char* name;
        int32_t open;
    } rows[] = {
        {"bu00:OK", 3},  {"bu0x:OK", 4},  {"bu10:OK", -1}, // port 1 has no card
        {"bu20:OK", -1}, {"BU00:OK", -1}, {"ba00:OK", -1}, {"bu0:OK", -1},
        {"bu00OK", -1},  {"bu00:", -1},   {"", -1},        {"bu00:NOPE", -1},
    };
    for (const row& r : rows) EXPECT_EQ(mcd_open(r.name, 0), r.open) << r.name;
    EXPECT_EQ(mcd_open(nullptr, 0), -1);
    EXPECT_EQ(mcd_erase("bu10:OK"), 0);
    EXPECT_EQ(mcd_firstfile("bu10:", REC), 0u);
    // A name is compared over 20 characters: a longer one finds the 20-character file.
    ASSERT_GE(mcd_open("bu00:ABCDEFGHIJKLMNOPQRST", 0x200), 0);
    EXPECT_GE(mcd_open("bu00:ABCDEFGHIJKLMNOPQRSTUVW", 0), 0);
    EXPECT_EQ(search("bu00:A*"), std::vector<std::string>{"ABCDEFGHIJKLMNOPQRST"});
}

// Replacing a file marks the old chain deleted and reuses its frames.
TEST_F(Card, CreateOverAnExistingFileReplacesIt) {
    card_image c;
    c.add_file("KEEP", {1}, pattern(10, 1));
    c.add_file("SAVE", {2, 3}, pattern(16384, 2));
    c.add_file("KEEP2", {4}, pattern(10, 3));
    boot(&c);
    EXPECT_EQ(mcd_open("bu00:SAVE", (3u << 16) | 0x200u), 2);
    card_image want = c;
    want.add_file("SAVE", {2, 3, 5});
    expect_card(want, "replaced");
}

// With too few blocks even counting the old file's own, the create fails and the old file
// stays exactly as it was, in memory and on disk.
TEST_F(Card, ReplaceWithoutRoomKeepsTheOldFile) {
    card_image c;
    for (uint32_t k = 1; k <= 13; k++) c.add_file("X" + std::to_string(k), {k}, pattern(64, k));
    c.add_file("SAVE", {14, 15}, pattern(16384, 99));
    boot(&c);
    EXPECT_EQ(mcd_open("bu00:SAVE", (3u << 16) | 0x200u), -1);
    expect_card(c, "refused replace");
    EXPECT_EQ(mcd_open("bu00:NEW", 0x200), -1);
    expect_card(c, "no free frame");
    EXPECT_EQ(mcd_open("bu00:SAVE", (2u << 16) | 0x200u), 2) << "its own two blocks are enough";
    card_image want = c;
    want.add_file("SAVE", {14, 15});
    expect_card(want, "replaced in place");
}

// A damaged card whose file links into a block that is already marked free: that block is
// one block, not two, so a create that needs more is refused with nothing changed (counted
// twice, the create ran out of free frames half-way and wrote through frame numbers it never
// found), and one that fits reuses exactly those blocks.
TEST_F(Card, CreateOverAChainThroughAFreeBlockCountsThatBlockOnce) {
    card_image c;
    for (uint32_t k = 1; k <= 12; k++) c.add_file("X" + std::to_string(k), {k}, pattern(64, k));
    c.add_file("SAVE", {13}, pattern(8192, 7));
    c.set_next(13, 13); // on to frame 14, which is free
    c.add_file("LAST", {15}, pattern(64, 15));
    boot(&c);
    EXPECT_EQ(mcd_open("bu00:SAVE", (3u << 16) | 0x200u), -1);
    expect_card(c, "refused create");
    EXPECT_EQ(mcd_open("bu00:SAVE", (2u << 16) | 0x200u), 2);
    card_image want = c;
    want.add_file("SAVE", {13, 14});
    expect_card(want, "replaced in the two blocks");
}

// Erase turns 0x51/0x52/0x53 into 0xA1/0xA2/0xA3 and keeps names, sizes and links; the
// file is no longer found, and its frames can be created into.
TEST_F(Card, EraseMarksTheChainDeleted) {
    card_image c;
    c.add_file("GONE", {2, 3, 4}, pattern(24576, 5));
    boot(&c);
    EXPECT_EQ(mcd_erase("bu00:GONE"), 1);
    card_image want = c;
    for (uint32_t k : {2u, 3u, 4u}) {
        want.frame(k)[0] = (uint8_t)(0xA0 | (want.frame(k)[0] & 0x0F));
        want.seal(k);
    }
    expect_card(want, "erased");
    EXPECT_EQ(mcd_state.card[0][2 * 128], 0xA1);
    EXPECT_EQ(mcd_state.card[0][3 * 128], 0xA2);
    EXPECT_EQ(mcd_state.card[0][4 * 128], 0xA3);
    EXPECT_EQ(search("bu00:"), std::vector<std::string>{});
    EXPECT_EQ(mcd_open("bu00:GONE", 0), -1);
    EXPECT_EQ(mcd_erase("bu00:GONE"), 0);
    EXPECT_EQ(mcd_open("bu00:NEW", (4u << 16) | 0x200u), 2);
    want.add_file("NEW", {1, 2, 3, 4});
    expect_card(want, "frames reused");
}

// Search: an empty pattern lists every file in frame order; BE* the names starting with BE;
// B? two-character names starting with B only. The record holds the frame's name bytes,
// attributes 0, the size, link 0, the first frame and 4 zero bytes.
TEST_F(Card, SearchWithWildcards) {
    card_image c;
    c.add_file("BESAVE", {5});
    c.add_file("B1", {2});
    c.add_file("BEST", {3, 4});
    c.add_file("B", {7});
    c.add_file("BXY", {8});
    c.add_file("OTHER", {9});
    boot(&c);
    struct row {
        const char* pattern;
        std::vector<std::string> names;
    } rows[] = {
        {"bu00:", {"B1", "BEST", "BESAVE", "B", "BXY", "OTHER"}},
        {"bu00:*", {"B1", "BEST", "BESAVE", "B", "BXY", "OTHER"}},
        {"bu00:BE*", {"BEST", "BESAVE"}},
        {"bu00:B?", {"B1"}},
        {"bu00:B??", {"BXY"}},
        {"bu00:B*T", {"B1", "BEST", "BESAVE", "B", "BXY"}}, // '*' takes the rest
        {"bu00:?EST", {"BEST"}},
        {"bu00:BEST", {"BEST"}},
        {"bu00:BES", {}},
        {"bu00:BESTS", {}},
    };
    for (const row& r : rows) EXPECT_EQ(search(r.pattern), r.names) << r.pattern;

    ASSERT_EQ(mcd_firstfile("bu00:BEST", REC), REC);
    std::vector<uint8_t> want(40, 0);
    for (int i = 0; i < 4; i++) want[i] = (uint8_t) "BEST"[i];
    want[24 + 1] = 0x40; // 16,384 bytes
    want[32] = 3;
    EXPECT_EQ(guest_read(REC, 40), want);

    // A failed start (bad name) leaves the running search alone.
    ASSERT_EQ(mcd_firstfile("bu00:B*", REC), REC); // B1
    EXPECT_EQ(mcd_firstfile("xx00:*", REC), 0u);
    EXPECT_EQ(mcd_nextfile(REC), REC);
    EXPECT_EQ(guest_read_string(REC, 20), "BEST");
}

// Raw frames: read into guest memory, write from it (saved), and the limits.
TEST_F(Card, RawFrames) {
    card_image c;
    c.add_file("F", {1}, pattern(300, 4));
    boot(&c);
    EXPECT_EQ(mcd_sector(0, 64, BUF, 0), 1);
    EXPECT_EQ(guest_read(BUF, 128), std::vector<uint8_t>(c.block(1), c.block(1) + 128));
    // A raw write stores the game's 128 bytes as they are: its byte 127 is kept even when it
    // is not the XOR of the others.
    std::vector<uint8_t> frame = pattern(128, 8);
    uint8_t x = 0;
    for (int i = 0; i < 127; i++) x ^= frame[i];
    frame[127] = (uint8_t)(x ^ 0xA5);
    guest_write(BUF, frame.data(), 128);
    EXPECT_EQ(mcd_sector(0, 1023, BUF, 1), 1);
    card_image want = c;
    std::copy(frame.begin(), frame.end(), want.frame(1023));
    expect_card(want, "raw frame 1023");
    EXPECT_EQ(mcd_sector(0, 1024, BUF, 0), 0);
    EXPECT_EQ(mcd_sector(1, 0, BUF, 0), 0) << "no card in port 1";
    EXPECT_EQ(mcd_sector(2, 0, BUF, 0), 0);
    EXPECT_EQ(mcd_sector(0, 0, 0x80000000u, 0), 1);
    EXPECT_EQ(guest_read(0x80000000u, 2), (std::vector<uint8_t>{'M', 'C'}));
}

TEST_F(Card, FormatEmptiesThePortsCard) {
    card_image c;
    c.add_file("F", {1}, pattern(300, 4));
    boot(&c);
    EXPECT_EQ(mcd_format("bu10:"), 0) << "no card in port 1";
    EXPECT_EQ(mcd_format("xx00:"), 0);
    expect_card(c, "untouched");
    EXPECT_EQ(mcd_format("bu00:"), 1);
    expect_card(card_image(), "formatted");
}

// The second card comes from SK_MEMCARD2 and is independent of the first.
TEST_F(Card, SecondPortFromItsOwnFile) {
    std::string second = dir.file("two.mcd");
    setenv("SK_MEMCARD2", second.c_str(), 1);
    card_image c;
    c.add_file("P1", {1});
    ASSERT_TRUE(write_file(second, c.str()));
    boot();
    unsetenv("SK_MEMCARD2");
    EXPECT_EQ(mcd_present(1), 1);
    EXPECT_EQ(search("bu10:"), std::vector<std::string>{"P1"});
    EXPECT_EQ(search("bu00:"), std::vector<std::string>{});
    EXPECT_EQ(mcd_open("bu10:P2", 0x200), 2);
    card_image want = c;
    want.add_file("P2", {2});
    card_files_written_after_quiet();
    EXPECT_EQ(read_file(second), want.str());
    EXPECT_EQ(read_file(path), card_image().str());
}

// Block chains read from a card are bounded: a link outside 0..14, a loop, and a size that
// claims more than the chain holds end the walk; nothing hangs or leaves the image.
TEST_F(Card, BrokenChainsEndTheWalk) {
    card_image c;
    c.add_file("OUT", {1, 2}, pattern(16384, 1));
    c.set_next(2, 40); // second block points outside the directory
    c.add_file("LOOP", {3, 4, 5}, pattern(24576, 2));
    c.set_next(5, 2); // back to frame 3
    c.add_file("SELF", {6}, pattern(8192, 3));
    c.set_next(6, 5); // itself
    // Claimed sizes larger than the chain.
    for (uint32_t k : {1u, 3u, 6u}) {
        c.frame(k)[4] = 0x00;
        c.frame(k)[5] = 0x00;
        c.frame(k)[6] = 0x10; // 1 MiB
        c.seal(k);
    }
    boot(&c);
    struct row {
        const char* name;
        int32_t readable; // bytes before the chain ends
        uint32_t first;
    } rows[] = {{"bu00:OUT", 16384, 1}, {"bu00:LOOP", 24576, 3}, {"bu00:SELF", 8192, 6}};
    for (const row& r : rows) {
        int32_t fd = mcd_open(r.name, 0);
        ASSERT_GE(fd, 0) << r.name;
        int32_t got;
        std::vector<uint8_t> bytes = rd(fd, 40000, &got);
        EXPECT_EQ(got, r.readable) << r.name;
        EXPECT_EQ(bytes, c.file_bytes(r.first, (uint32_t)r.readable)) << r.name;
        EXPECT_EQ(mcd_lseek((uint32_t)fd, 0x100000 - 1, 0), 0x100000 - 1);
        EXPECT_EQ(rw(fd, {1, 2, 3}), 0) << r.name;
        mcd_close((uint32_t)fd);
    }
    // Erase deletes what can be walked.
    EXPECT_EQ(mcd_erase("bu00:LOOP"), 1);
    for (uint32_t k : {3u, 4u, 5u}) EXPECT_EQ(mcd_state.card[0][k * 128] & 0xF0, 0xA0) << k;
    // Replacing a broken file counts the blocks that can be walked.
    EXPECT_EQ(mcd_open("bu00:OUT", (3u << 16) | 0x200u), 2);
    EXPECT_EQ(search("bu00:"), (std::vector<std::string>{"OUT", "SELF"}));
}

// In volatile mode port 0 holds a fresh card in memory, port 1 none, and nothing reaches
// the disk, whatever the game does.
TEST_F(Card, VolatileModeNeverTouchesTheDisk) {
    card_image c;
    c.add_file("MINE", {1}, pattern(100, 1));
    ASSERT_TRUE(write_file(path, c.str()));
    mcd_set_volatile_mode(1);
    boot();
    EXPECT_EQ(log, "mcd: online session uses a new card in RAM; profile files untouched\n");
    EXPECT_EQ(memory(), card_image().str());
    EXPECT_EQ(mcd_present(0), 1);
    EXPECT_EQ(mcd_present(1), 0);
    int32_t fd = mcd_open("bu00:NET", (2u << 16) | 0x200u);
    EXPECT_EQ(rw(fd, pattern(9000, 3)), 9000);
    EXPECT_EQ(mcd_sector(0, 700, BUF, 1), 1);
    EXPECT_EQ(mcd_erase("bu00:NET"), 1);
    EXPECT_EQ(mcd_format("bu00:"), 1);
    EXPECT_EQ(read_file(path), c.str()) << "the player's card file is untouched";
    EXPECT_EQ(dir.names(), std::vector<std::string>{"memcard1.mcd"});

    // Back to normal mode: the player's card again.
    mcd_set_volatile_mode(0);
    boot();
    EXPECT_EQ(memory(), c.str());
}

// A console reset closes the descriptors and ends a running search: nothing of the game
// before the reset stays behind.
TEST_F(Card, ResetClosesDescriptorsAndTheSearch) {
    card_image c;
    c.add_file("A", {1});
    c.add_file("B", {2});
    boot(&c);
    for (int i = 0; i < 8; i++) ASSERT_EQ(mcd_open("bu00:A", 0), 2 + i);
    ASSERT_EQ(mcd_firstfile("bu00:", REC), REC);
    boot();
    EXPECT_EQ(mcd_nextfile(REC), 0u);
    EXPECT_EQ(mcd_isfd(2), 0);
    EXPECT_EQ(mcd_open("bu00:B", 0), 2);
}
