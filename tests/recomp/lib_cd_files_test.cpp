// The CD library's own routines above its replaced entry points: the five setters, the
// conversions between sector numbers and positions, the whole-file read by name over a
// test-made data file behind the real disc entries, and the table-of-contents reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/cd.h"
#include "runtime/core/psx_cd.h"
#include "runtime/guest/hooks.h"
#include "tests/support/cd_library.h"
#include "tests/support/fixtures/data_file.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace {

constexpr uint32_t SET_READ_END = 0x800A4CE0u, SET_TRANSFER_MODE = 0x800A4CF4u, SET_LEVEL = 0x800A5840u;
constexpr uint32_t SET_COMPLETION = 0x800A5874u, SET_DATA_READY = 0x800A5888u;
constexpr uint32_t TO_POSITION = 0x800A5CFCu, TO_SECTOR = 0x800A5E00u, READ_FILE = 0x800A5F00u, TOC = 0x800A614Cu;
constexpr uint32_t CD_SEARCH = 0x800A4E18u, CD_CONTROL = 0x800A589Cu, CD_CONTROL_B = 0x800A5B0Cu, CD_READ = 0x800A4B18u;

// The record is 24 bytes: the position of the next sector in bytes 0 to 2, the bytes still to read
// as a word at +4, and the name from +8. The null-name read takes both its start and its limit
// from here, so a test that checks continued reads must look at the position and the count
// together.
constexpr uint32_t FILE_RECORD = 0x80142328u;
constexpr uint32_t COMPLETION_CALLBACK = 0x800C871Cu, LEVEL = 0x800C8728u;
// DEST is the highest of the four scratch areas. Whole-file reads store rounded-up sectors upward
// from it, so they do not run over the position, the name or the track table.
constexpr uint32_t POS = 0x80100200u, NAME = 0x80100300u, DEST = 0x80120000u, TABLE = 0x80110000u;

std::string as_string(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

class CdFiles : public ::testing::Test {
protected:
    temp_dir dir;
    // The null-name test takes three sectors and then the rest, so the image must be longer than 3
    // x 2048 = 6144 bytes. SetUp also requires a size that is no multiple of 2048, since the
    // rounding cases need a partly filled last sector.
    data_file df = data_file_build({
        {"SCREENSBIG", {{"TITLETIM", data_file_pattern(5000, 1)}}},
        {"TRACKSBIG", {{"T1GEO", data_file_pattern(3001, 4)}}, 17},
    });
    std::vector<std::string> looked_up; // the names the look-up entry was given
    // A fatal assertion here keeps the framework from running the test body, but TearDown still
    // runs. When a test calls SetUp() itself, as the track table tests do, such a failure only
    // returns from this function and the test goes on.
    void SetUp() override {
        guest_runtime_reset();
        kernel_recorder_start(true);
        plant_console_output();
        plant_cd_library();
        cd_set_defaults();
        cd_forget_environment();
        std::string path = dir.file("ZNQPSX.BIG");
        ASSERT_TRUE(write_file(path, as_string(df.image)));
        ASSERT_EQ(cd_init(path.c_str()), 0);
        ASSERT_NE(df.image.size() % 2048, 0u) << "the file ends inside a sector";
        // The fake sits between the routine and the look-up, so looked_up holds names as the
        // routine prepared them, upper case and with the suffix, and not as the test wrote them.
        // The two arguments are put back in a0 and a1 before the real look-up runs on them.
        sandbox_fake(CD_SEARCH, [this](const sandbox_args& a) {
            looked_up.push_back(guest_read_string(a.a[1]));
            R[4] = a.a[0];
            R[5] = a.a[1];
            hle_CdSearchFile(); // the real look-up
        });
    }
    void TearDown() override {
        psx_disc_close();
        cd_set_defaults();
    }
    uint32_t call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
        return cd_test_call(addr, a0, a1, a2);
    }
    // A count of 0 asks for everything the record still has. The answer is the number of bytes
    // counted as read, which can be less than the whole sectors stored at dest, and 0 when the
    // name is not found or a command fails.
    uint32_t read_file(const std::string& name, uint32_t dest, uint32_t bytes) {
        guest_write_string(NAME, name);
        return call(READ_FILE, NAME, dest, bytes);
    }
    // The vector starts as zeros and only bytes inside the image are copied, so a range that runs
    // past the end compares equal to a last sector padded with zeros.
    std::vector<uint8_t> image(uint32_t offset, uint32_t n) const {
        std::vector<uint8_t> v(n, 0);
        for (uint32_t i = 0; i < n && offset + i < df.image.size(); i++) v[i] = df.image[offset + i];
        return v;
    }
    uint32_t size() const { return (uint32_t)df.image.size(); }
};

// ---------------------------------------------------------------------------
// Setters

TEST_F(CdFiles, SettersReturnTheWordsPreviousValueAndStoreTheNewOne) {
    struct setter {
        uint32_t routine, word;
    } setters[] = {{SET_READ_END, 0x800C856Cu},
                   {SET_TRANSFER_MODE, 0x800C85A0u},
                   {SET_LEVEL, LEVEL},
                   {SET_COMPLETION, COMPLETION_CALLBACK},
                   {SET_DATA_READY, 0x800C8720u}};
    for (const auto& s : setters) {
        // The tested word gets a value that the other four do not have. A routine that returned a
        // neighbour's word would answer 0 here, and one that stored into a neighbour would be
        // caught by the loop at the end.
        SW(s.word, 0x11111111u);
        for (const auto& other : setters)
            if (other.word != s.word) SW(other.word, 0);
        EXPECT_EQ(call(s.routine, 0x807F1234u), 0x11111111u) << std::hex << s.routine;
        EXPECT_EQ(LW(s.word), 0x807F1234u);
        // Storing 0 must work like storing an address, because 0 is how a callback is taken out.
        // This call also shows that the answer is the value just stored and not the first one
        // again.
        EXPECT_EQ(call(s.routine, 0), 0x807F1234u);
        EXPECT_EQ(LW(s.word), 0u);
        for (const auto& other : setters)
            if (other.word != s.word) {
                EXPECT_EQ(LW(other.word), 0u) << "only its own word";
            }
    }
}

// ---------------------------------------------------------------------------
// Positions

TEST_F(CdFiles, PositionsOfSectorNumbers) {
    // A position is the sector number plus 150, split into minutes, seconds and 75ths, each in
    // BCD. 1000 gives 1150 = 15 x 75 + 25, so 00:15:25. The last row gives 719,999, which is
    // minute 159; its tens digit 15 still fits the high half of the byte, hence 0xF9.
    struct row {
        int32_t sector;
        uint8_t m, s, f;
    } rows[] = {{0, 0x00, 0x02, 0x00},      {1000, 0x00, 0x15, 0x25}, {4349, 0x00, 0x59, 0x74},
                {4350, 0x01, 0x00, 0x00},   {-150, 0x00, 0x00, 0x00}, {-149, 0x00, 0x00, 0x01},
                {449849, 0x99, 0x59, 0x74}, {719849, 0xF9, 0x59, 0x74}};
    for (const auto& r : rows) {
        guest_write_words(POS, {0xEEEEEEEEu});
        // The conversion answers with the address it was given, so a caller can pass the result
        // straight on as a position argument.
        EXPECT_EQ(call(TO_POSITION, (uint32_t)r.sector, POS), POS);
        EXPECT_EQ(guest_read(POS, 4), (std::vector<uint8_t>{r.m, r.s, r.f, 0xEE})) << r.sector << ": byte 3 left";
        EXPECT_EQ((int32_t)call(TO_SECTOR, POS), r.sector);
    }
    // Digits above 9 are taken as they are: 00:0A:00 is (10 x 75) - 150.
    guest_write(POS, std::vector<uint8_t>{0x00, 0x0A, 0x00, 0x00}.data(), 4);
    EXPECT_EQ((int32_t)call(TO_SECTOR, POS), 600);
}

// Every sector number from -150 to 719,849 goes to its position and back.
TEST_F(CdFiles, ConversionsRoundTripOverTheirRange) {
    int32_t failures = 0;
    // The range is 720,000 numbers, 160 minutes of 60 x 75 sectors. 160 is the limit because the
    // tens digit of the minutes has four bits and stops at 15.
    for (int32_t n = -150; n <= 719849; n++) {
        R[4] = (uint32_t)n;
        R[5] = POS;
        psx_call(TO_POSITION);
        R[4] = POS;
        psx_call(TO_SECTOR);
        // The counter goes up only on a mismatch, since the right side of && is skipped otherwise.
        // The first five are printed and the rest only counted, so one broken conversion does not
        // flood the log. The comparison is signed because the range starts below zero.
        if ((int32_t)R[2] != n && failures++ < 5) ADD_FAILURE() << n << " came back as " << (int32_t)R[2];
    }
    EXPECT_EQ(failures, 0);
    // And every valid position to its sector and back.
    for (int m = 0; m < 160; m += 7)
        for (int s = 0; s < 60; s++)
            for (int f = 0; f < 75; f += 5) {
                // The tens digit may exceed 9 for the minutes: m = 154 becomes 15 x 16 + 4 = 0xF4.
                uint8_t p[4] = {(uint8_t)((m / 10) * 16 + m % 10), (uint8_t)((s / 10) * 16 + s % 10),
                                (uint8_t)((f / 10) * 16 + f % 10), 0};
                guest_write(POS, p, 4);
                uint32_t n = call(TO_SECTOR, POS);
                EXPECT_EQ((int32_t)n, (m * 60 + s) * 75 + f - 150);
                // The result goes 8 bytes further on, so it cannot match merely because the input
                // was still lying there.
                call(TO_POSITION, n, POS + 8);
                ASSERT_EQ(guest_read(POS + 8, 3), std::vector<uint8_t>(p, p + 3)) << m << ":" << s << ":" << f;
            }
}

// ---------------------------------------------------------------------------
// The whole-file read

TEST_F(CdFiles, ReadsTheDataFileByNameInUpperCaseWithTheSuffix) {
    // Two sectors are filled although one is read; the second shows whether the routine stored
    // more than it was asked for.
    guest_write(DEST, std::vector<uint8_t>(4096, 0xAA).data(), 4096);
    EXPECT_EQ(read_file("\\znqpsx.big", DEST, 2048), 2048u);
    EXPECT_EQ(looked_up, (std::vector<std::string>{"\\ZNQPSX.BIG;1"}));
    EXPECT_EQ(guest_read(DEST, 2048), image(0, 2048)) << "the package table";
    EXPECT_EQ(guest_read(DEST + 2048, 2048), std::vector<uint8_t>(2048, 0xAA)) << "one sector only";
    // The file starts at sector 1000, which is 00:15:25. After one sector the record stands at
    // 1001, 00:15:26, and that is where a null-name read would begin.
    EXPECT_EQ(guest_read(FILE_RECORD, 3), (std::vector<uint8_t>{0x00, 0x15, 0x26})) << "the record moved on";
    EXPECT_EQ(LW(FILE_RECORD + 4), size() - 2048);
    EXPECT_EQ(guest_read_string(FILE_RECORD + 8), "ZNQPSX.BIG;1");
}

TEST_F(CdFiles, ReadCountsAndWholeSectors) {
    // The answer is the count asked for, cut to the file's size, while the disc is read in whole
    // sectors. 2049 bytes need (2049 + 2047) / 2048 = 2 sectors yet are answered as 2049; 0 and a
    // count past the end both mean the whole file.
    struct count_case {
        uint32_t asked, result, sectors;
    } cases[] = {
        {0, size(), (size() + 2047) / 2048}, {size() + 5000, size(), (size() + 2047) / 2048},
        {2048, 2048, 1},                     {2049, 2049, 2},
        {1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        // One sector more than the read needs, as a guard that must keep its 0xAA bytes.
        uint32_t room = 2048 * (c.sectors + 1);
        guest_write(DEST, std::vector<uint8_t>(room, 0xAA).data(), room);
        // The counter keeps running through the loop, so each case compares the difference and not
        // the total.
        uint64_t sectors_before = cd_sec_acc;
        EXPECT_EQ(read_file("\\ZNQPSX.BIG;1", DEST, c.asked), c.result);
        EXPECT_EQ(cd_sec_acc - sectors_before, c.sectors);
        EXPECT_EQ(guest_read(DEST, 2048 * c.sectors), image(0, 2048 * c.sectors))
            << "whole sectors, zeros past the data file's end";
        EXPECT_EQ(guest_read(DEST + 2048 * c.sectors, 2048), std::vector<uint8_t>(2048, 0xAA));
        // Each case passes the name again, so the look-up sets the record back to sector 1000 and
        // the cases do not depend on their order.
        EXPECT_EQ(cd_location(), 1000 + (int32_t)c.sectors);
        uint32_t moved = c.sectors * 2048;
        // The record loses whole sectors, not the count asked for. The last sector is only partly
        // used, so the subtraction would go below zero at the end of the file and wrap; the count
        // stops at 0 instead.
        EXPECT_EQ(LW(FILE_RECORD + 4), size() > moved ? size() - moved : 0u);
    }
}

// A name that already ends in a version is only turned upper case; the suffix appended is
// the executable's.
TEST_F(CdFiles, TheSuffixIsAppendedOnlyWhenTheNameHasNone) {
    read_file("\\znqpsx.big;1", DEST, 16);
    // Planted after the first call, whose name brings its own version and so does not need the
    // suffix. The results of the three reads are not checked, only the names that reached the
    // look-up.
    guest_data_plant_string("cd_version_suffix", ";7");
    read_file("\\Znqpsx.Big", DEST, 16);
    read_file("z", DEST, 16); // too short for the version check: it gets the suffix
    EXPECT_EQ(looked_up, (std::vector<std::string>{"\\ZNQPSX.BIG;1", "\\ZNQPSX.BIG;7", "Z;7"}));
}

TEST_F(CdFiles, AnUnknownNameReadsNothing) {
    // Both areas are filled beforehand to show the order of work: the name is looked up first, and
    // a miss returns before the record is written or a read is issued.
    guest_write(FILE_RECORD, std::vector<uint8_t>(24, 0xCC).data(), 24);
    guest_write(DEST, std::vector<uint8_t>(16, 0xAA).data(), 16);
    uint64_t reads = cd_read_n;
    EXPECT_EQ(read_file("\\ZNQPSX.EXE;1", DEST, 0), 0u);
    EXPECT_EQ(cd_read_n, reads);
    EXPECT_EQ(guest_read(FILE_RECORD, 24), std::vector<uint8_t>(24, 0xCC));
    EXPECT_EQ(guest_read(DEST, 16), std::vector<uint8_t>(16, 0xAA));
}

// A null name goes on with the record as the previous call left it, up to the file's end.
TEST_F(CdFiles, ANullNameGoesOnWhereThePreviousReadEnded) {
    ASSERT_EQ(read_file("\\ZNQPSX.BIG", DEST, 2048), 2048u);
    // The first read left the record at the second sector, so these 4096 bytes are sectors two and
    // three of the file. With no name there is nothing to look up, and looked_up stays at one
    // entry.
    EXPECT_EQ(call(READ_FILE, 0, DEST, 4096), 4096u);
    EXPECT_EQ(guest_read(DEST, 4096), image(2048, 4096));
    EXPECT_TRUE(looked_up.size() == 1) << "no second look-up";
    uint32_t left = size() - 3 * 2048;
    EXPECT_EQ(LW(FILE_RECORD + 4), left);
    guest_write(DEST, std::vector<uint8_t>(8192, 0xAA).data(), 8192);
    EXPECT_EQ(call(READ_FILE, 0, DEST, 0), left) << "the rest of the file";
    EXPECT_EQ(guest_read(DEST, left), image(3 * 2048, left));
    EXPECT_EQ(LW(FILE_RECORD + 4), 0u);
    EXPECT_EQ(call(READ_FILE, 0, DEST, 0), 0u) << "nothing left: a read of 0 sectors fails";
}

// The console routine copies the name and its suffix into its 80-byte buffer without a
// bound; here a name that does not fit with its suffix and terminating zero is not found,
// and nothing beyond the buffer is written. Names up to the limit are found as before.
TEST_F(CdFiles, NamesThatDoNotFitTheBufferAreNotFound) {
    const std::string head = "\\ZNQPSX.BIG"; // found wherever it stands in the first 63 characters
    struct name_case {
        std::string name;
        bool found;
    } cases[] = {
        {head + std::string(77 - head.size(), 'x'), true},             // 77 + ";1" + zero = 80
        {head + std::string(78 - head.size(), 'x'), false},            // 81
        {head + std::string(77 - head.size(), 'x') + ";1", true},       // 79 + zero, no suffix
        {head + std::string(78 - head.size(), 'x') + ";1", false},      // 80 + zero
        {head + std::string(300 - head.size(), 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.size());
        looked_up.clear();
        // The caller's stack above the routine's frame.
        guest_write(SANDBOX_SP, std::vector<uint8_t>(64, 0x5C).data(), 64);
        EXPECT_EQ(read_file(c.name, DEST, 16), c.found ? 16u : 0u);
        // A name that does not fit is refused before the look-up, so the fake is not even reached;
        // a look-up that ran and missed would leave one entry here.
        EXPECT_EQ(looked_up.size(), c.found ? 1u : 0u);
        if (c.found) {
            // The head has 11 characters, so the first 20 show it followed by nine of the padding
            // letters, turned upper case like the rest.
            EXPECT_EQ(looked_up[0].substr(0, 20), "\\ZNQPSX.BIGXXXXXXXXX");
        }
        EXPECT_EQ(guest_read(SANDBOX_SP, 64), std::vector<uint8_t>(64, 0x5C));
    }
}

// The frame as stated: 120 bytes, the name buffer from sp+16, the saved s0 to s3 and ra at
// sp+96 to sp+112.
TEST_F(CdFiles, WholeFileReadKeepsItsNameAndRegistersInTheStatedFrame) {
    // The fake runs while the routine's frame is still live, so the frame has to be copied out
    // there. Answering 0 ends the read right after the look-up. The buffer's 80 bytes from sp+16
    // stop at sp+96, where the saved registers begin.
    uint32_t sp = 0;
    std::string in_buffer;
    std::vector<uint32_t> saved;
    sandbox_fake(CD_SEARCH, [&](const sandbox_args& a) {
        sp = a.sp;
        in_buffer = guest_read_string(a.sp + 16, 80);
        for (uint32_t off = 96; off <= 112; off += 4) saved.push_back(LW(a.sp + off));
        EXPECT_EQ(a.a[1], a.sp + 16);
        R[2] = 0;
    });
    EXPECT_EQ(read_file("\\abc", DEST, 0), 0u);
    EXPECT_EQ(sp, SANDBOX_SP - 120);
    EXPECT_EQ(in_buffer, "\\ABC;1");
    EXPECT_EQ(saved, (std::vector<uint32_t>{0xC0DE1110u, 0xC0DE1221u, 0xC0DE1332u, 0xC0DE1443u, 0u}))
        << "s0 to s3 (the sandbox's canaries) and ra";
}

TEST_F(CdFiles, FailedCommandsEndTheReadAndKeepTheRecord) {
    // A successful read by name gives the record a known state for the two null-name calls that
    // follow.
    ASSERT_EQ(read_file("\\ZNQPSX.BIG", DEST, 2048), 2048u);
    std::vector<uint8_t> record = guest_read(FILE_RECORD, 24);
    sandbox_fake(CD_CONTROL, [](const sandbox_args&) { R[2] = 0; });
    EXPECT_EQ(call(READ_FILE, 0, DEST, 2048), 0u) << "set location answered 0";
    EXPECT_EQ(guest_read(FILE_RECORD, 24), record);
    // Set location has to answer again here, or it would end the second call before the read
    // command is reached. In both cases the record is unchanged, so another null-name call would
    // try the same sectors.
    functable_restore();
    sandbox_fake(CD_READ, [](const sandbox_args&) { R[2] = 0; });
    EXPECT_EQ(call(READ_FILE, 0, DEST, 2048), 0u) << "the read answered 0";
    EXPECT_EQ(guest_read(FILE_RECORD, 24), record);
}

// ---------------------------------------------------------------------------
// The track table

class CdToc : public CdFiles {
protected:
    std::vector<std::vector<uint8_t>> answers; // result bytes per track-start command, by parameter
    uint32_t fail_on = 0xFFFFFFFFu;            // a command (19) or a track (20's parameter) that fails
    // Both are in BCD, as command 19 reports them: 0x11 is track 11.
    uint8_t first = 0x01, last = 0x03;
    std::vector<uint32_t> callback_seen;
    void SetUp() override {
        CdFiles::SetUp();
        // This plays the drive for the two commands the reader uses: 19 gives the first and last
        // track, 20 gives the start of the track in its parameter byte, with 0 for the end of the
        // disc. It also notes the completion callback at the time of each command.
        sandbox_fake(CD_CONTROL_B, [this](const sandbox_args& a) {
            callback_seen.push_back(LW(COMPLETION_CALLBACK));
            uint32_t cmd = a.a[0];
            uint32_t param = a.a[1] ? LBU(a.a[1]) : 0xFFu;
            EXPECT_EQ(a.a[2], a.sp + 24) << "the result buffer on its frame";
            if (a.a[1]) {
                EXPECT_EQ(a.a[1], a.sp + 16);
            }
            // The default of fail_on matches neither 19 nor a one-byte parameter, so no command
            // fails unless a test asks for it.
            if ((cmd == 19 && fail_on == 19) || (cmd == 20 && param == fail_on)) {
                R[2] = 0;
                return;
            }
            std::vector<uint8_t> r = {0x02, 0, 0, 0, 0, 0, 0, 0};
            if (cmd == 19) {
                r[1] = first;
                r[2] = last;
            } else {
                // The answer carries the parameter in it, so an entry shows which track was asked:
                // 0x13, 0x23 can only come from parameter 3.
                r[1] = (uint8_t)(0x10 + param); // the minute and second of the start
                r[2] = (uint8_t)(0x20 + param);
            }
            guest_write(a.a[2], r.data(), 8);
            R[2] = 1;
        });
        SW(COMPLETION_CALLBACK, 0x807F0140u);
        guest_write(TABLE, std::vector<uint8_t>(64, 0xEE).data(), 64);
    }
    std::vector<uint8_t> entry(uint32_t i) { return guest_read(TABLE + 4 * i, 4); }
};

TEST_F(CdToc, TableHoldsTheDiscEndThenEachTracksStart) {
    EXPECT_EQ(call(TOC, TABLE), 3u);
    EXPECT_EQ(entry(0), (std::vector<uint8_t>{0x10, 0x20, 0x00, 0xEE})) << "the end of the disc, byte 3 left";
    EXPECT_EQ(entry(1), (std::vector<uint8_t>{0x11, 0x21, 0x00, 0xEE}));
    EXPECT_EQ(entry(3), (std::vector<uint8_t>{0x13, 0x23, 0x00, 0xEE}));
    EXPECT_EQ(entry(4), std::vector<uint8_t>(4, 0xEE));
    // Five commands: 19 once, then 20 for the disc end and for tracks 1, 2 and 3.
    EXPECT_EQ(callback_seen, std::vector<uint32_t>(5, 0)) << "no completion callback during the commands";
    EXPECT_EQ(LW(COMPLETION_CALLBACK), 0x807F0140u) << "put back";
    EXPECT_EQ(kernel_console(), "");
}

TEST_F(CdToc, TrackNumbersGoOutInBcdAndAreReportedAtLevelTwo) {
    first = 0x09;
    last = 0x11; // tracks 9 to 11
    SW(LEVEL, 2);
    EXPECT_EQ(call(TOC, TABLE), 3u);
    // Entries count from the first track, so entry 2 is track 10. Its BCD parameter 0x10 gives
    // 0x10 + 0x10 = 0x20 and 0x20 + 0x10 = 0x30; a plain binary 10 would have given 0x1A and 0x2A.
    EXPECT_EQ(entry(2), (std::vector<uint8_t>{0x20, 0x30, 0x00, 0xEE})) << "track 10 asked as 0x10";
    EXPECT_EQ(kernel_console(), "TOC 9..11\n10:20\n19:29\n20:30\n21:31\n");
}

TEST_F(CdToc, AFailedCommandEndsWithZeroAndKeepsTheEntriesWritten) {
    for (int32_t level : {0, 1}) {
        // A new set-up gives each level a freshly filled table and callback word, so entries left
        // by the previous pass cannot pass for new ones.
        SetUp();
        SW(LEVEL, (uint32_t)level);
        fail_on = 0x02; // track 2
        EXPECT_EQ(call(TOC, TABLE), 0u);
        EXPECT_EQ(entry(1), (std::vector<uint8_t>{0x11, 0x21, 0x00, 0xEE}));
        EXPECT_EQ(entry(2), std::vector<uint8_t>(4, 0xEE));
        EXPECT_EQ(kernel_console(), level ? "CdGetToc: error\n" : "");
        EXPECT_EQ(LW(COMPLETION_CALLBACK), 0x807F0140u);
        TearDown();
    }
    SetUp();
    // Command 19 comes before anything is stored, so when it fails even the disc-end entry keeps
    // its filler.
    fail_on = 19;
    EXPECT_EQ(call(TOC, TABLE), 0u);
    EXPECT_EQ(entry(0), std::vector<uint8_t>(4, 0xEE));
}

TEST_F(CdToc, NoTracksWhenTheLastIsBelowTheFirst) {
    first = 0x05;
    last = 0x04;
    // The disc end is still asked for and stored, then the track loop has nothing to do. The
    // answer 0 is the same as after a failed command, so a caller cannot tell the two apart by it.
    EXPECT_EQ(call(TOC, TABLE), 0u);
    EXPECT_EQ(entry(0), (std::vector<uint8_t>{0x10, 0x20, 0x00, 0xEE}));
    EXPECT_EQ(entry(1), std::vector<uint8_t>(4, 0xEE));
    EXPECT_EQ(kernel_console(), "") << "not a failure";
}

} // namespace
