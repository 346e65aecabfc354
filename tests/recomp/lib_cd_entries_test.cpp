// The CD library's entry points through the translated functions: file lookup, set
// location and reads (zero fill, clipping, clock), the track table and CD-audio commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/cd.h"
#include "runtime/core/psx_cd.h"
#include "runtime/guest/hooks.h"
#include "tests/support/fixtures/data_file.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace {

constexpr uint32_t F_CD_READ = 0x800A4B18u, F_CD_READ_SYNC = 0x800A4C18u, F_CD_INIT = 0x800A4D18u;
constexpr uint32_t F_CD_SEARCH = 0x800A4E18u, F_CD_CONTROL = 0x800A589Cu,
                   F_CD_CONTROL_B = 0x800A5B0Cu;
constexpr uint32_t F_CD_MIX = 0x800A5C58u, F_CD_GET_TOC = 0x800A6128u;

constexpr uint32_t RECORD = 0x80100000u, NAME = 0x80100100u, POS = 0x80100200u,
                   RESULT = 0x80100210u;
constexpr uint32_t BUFFER = 0x80120000u, TOC = 0x80140000u;

// Music seam fakes: what the CD commands asked of the replacement music.
std::vector<int32_t> played;
int stops;
std::vector<uint32_t> mixes;
int32_t tracks;
void fake_play(int32_t t) { played.push_back(t); }
void fake_stop(void) { stops++; }
void fake_mix(uint32_t a) { mixes.push_back(a); }
int32_t fake_tracks(void) { return tracks; }
uint64_t frame_77(void) { return 77; }

std::string as_string(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Hand-made BCD position of a sector: s + 150 = (m * 60 + s) * 75 + f.
std::vector<uint8_t> position(int32_t sector) {
    int32_t t = sector + 150;
    auto b = [](int v) { return (uint8_t)((v / 10) * 16 + v % 10); };
    return {b(t / 4500), b((t / 75) % 60), b(t % 75), 0};
}

struct CdEntries : ::testing::Test {
    temp_dir dir;
    std::string path;
    data_file df = data_file_build({
        {"SCREENSBIG", {{"TITLETIM", data_file_pattern(5000, 1)}}},
        {"CARSBIG", {{"BASE3CAR", data_file_pattern(9000, 3)}}, 100},
        {"TRACKSBIG",
         {{"T1GEO", data_file_pattern(3000, 4)}, {"T1TIM", data_file_pattern(2100, 5)}},
         17},
    });
    void SetUp() override {
        sandbox_reset();
        cd_set_defaults();
        cd_forget_environment();
        cd_hooks.spu_cd_play = fake_play;
        cd_hooks.spu_cd_stop = fake_stop;
        cd_hooks.spu_cd_mix = fake_mix;
        cd_hooks.spu_music_tracks = fake_tracks;
        played.clear();
        stops = 0;
        mixes.clear();
        tracks = 0;
        path = dir.file("ZNQPSX.BIG");
        ASSERT_TRUE(write_file(path, as_string(df.image)));
        ASSERT_EQ(cd_init(path.c_str()), 0);
    }
    void TearDown() override {
        psx_disc_close();
        cd_set_defaults();
    }
    uint32_t control(uint32_t entry, uint32_t command, uint32_t param, uint32_t result) {
        R[4] = command;
        R[5] = param;
        R[6] = result;
        return sandbox_call(entry);
    }
    void seek(int32_t sector) {
        std::vector<uint8_t> p = position(sector);
        guest_write(POS, p.data(), 4);
        EXPECT_EQ(control(F_CD_CONTROL, CD_CMD_SETLOC, POS, 0), 1u);
        EXPECT_EQ(cd_location(), sector);
    }
    uint32_t read(int32_t count, uint32_t dest) {
        R[4] = (uint32_t)count;
        R[5] = dest;
        R[6] = 0x80;
        return sandbox_call(F_CD_READ);
    }
    uint32_t word(uint32_t at) const {
        return (uint32_t)df.image[at] | (uint32_t)df.image[at + 1] << 8 |
               (uint32_t)df.image[at + 2] << 16 | (uint32_t)df.image[at + 3] << 24;
    }
    std::vector<uint8_t> image(uint32_t offset, uint32_t n) const {
        return std::vector<uint8_t>(df.image.begin() + offset, df.image.begin() + offset + n);
    }
};

} // namespace

// The console path of the data file, in any case, finds it: position of sector 1000
// (1150 = 0 * 4500 + 15 * 75 + 25, so 00:15:25), its size and the name "ZNQPSX.BIG;1".
TEST_F(CdEntries, SearchFindsOnlyTheDataFile) {
    guest_write(RECORD, std::vector<uint8_t>(24, 0xCC).data(), 24);
    guest_write_string(NAME, "\\znqpsx.big;1");
    R[4] = RECORD;
    R[5] = NAME;
    EXPECT_EQ(sandbox_call(F_CD_SEARCH), RECORD);
    std::vector<uint8_t> rec = guest_read(RECORD, 24);
    EXPECT_EQ(std::vector<uint8_t>(rec.begin(), rec.begin() + 4),
              (std::vector<uint8_t>{0x00, 0x15, 0x25, 0x00}));
    EXPECT_EQ(LW(RECORD + 4), (uint32_t)df.image.size());
    EXPECT_EQ(guest_read_string(RECORD + 8), "ZNQPSX.BIG;1");
    EXPECT_EQ(std::vector<uint8_t>(rec.begin() + 20, rec.end()), std::vector<uint8_t>(4, 0));

    guest_write(RECORD, std::vector<uint8_t>(24, 0xCC).data(), 24);
    for (const char* other : {"\\ZNQPSX.EXE;1", "", "ZNQPSX.BI"}) {
        guest_write_string(NAME, other);
        R[4] = RECORD;
        R[5] = NAME;
        EXPECT_EQ(sandbox_call(F_CD_SEARCH), 0u) << other;
    }
    R[4] = RECORD;
    R[5] = 0x1F801000u; // the register bus: an empty name
    EXPECT_EQ(sandbox_call(F_CD_SEARCH), 0u);
    EXPECT_EQ(guest_read(RECORD, 24), std::vector<uint8_t>(24, 0xCC))
        << "a failed lookup writes nothing";

    psx_disc_close();
    guest_write_string(NAME, "\\ZNQPSX.BIG;1");
    R[4] = RECORD;
    R[5] = NAME;
    EXPECT_EQ(sandbox_call(F_CD_SEARCH), 0u) << "no disc";
}

// Setting the location to the record's position and reading one sector gives the image's
// first 2048 bytes; each package's files read back from their sectors.
TEST_F(CdEntries, SeekAndReadReturnThePackagesBytes) {
    guest_write_string(NAME, "\\ZNQPSX.BIG;1");
    R[4] = RECORD;
    R[5] = NAME;
    ASSERT_EQ(sandbox_call(F_CD_SEARCH), RECORD);
    guest_write_words(RESULT, {0});
    EXPECT_EQ(control(F_CD_CONTROL, CD_CMD_SETLOC, RECORD, RESULT), 1u);
    EXPECT_EQ(LBU(RESULT), 2u) << "status byte";
    EXPECT_EQ(cd_location(), 1000);
    EXPECT_EQ(read(1, BUFFER), 1u);
    EXPECT_EQ(guest_read(BUFFER, 2048), image(0, 2048));
    EXPECT_EQ(cd_location(), 1001);

    // Every file of every package: seek to the sector that holds its first byte and read
    // the sectors that cover it.
    for (size_t p = 0; p < df.packages.size(); p++) {
        for (size_t f = 0; f < df.packages[p].file_offset.size(); f++) {
            uint32_t at = df.file_at(p, f);
            uint32_t size =
                word(df.packages[p].offset + 4 + 24 * (uint32_t)f + 16); // from its entry
            int32_t first = 1000 + (int32_t)(at / 2048);
            uint32_t skip = at % 2048;
            int32_t count = (int32_t)((skip + size + 2047) / 2048);
            seek(first);
            ASSERT_EQ(read(count, BUFFER), 1u);
            uint32_t avail = (uint32_t)df.image.size() - at;
            uint32_t n = size < avail ? size : avail;
            EXPECT_EQ(guest_read(BUFFER + skip, n), image(at, n))
                << df.packages[p].name << " file " << f;
            EXPECT_EQ(cd_location(), first + count);
        }
    }
}

// A read of 3 sectors that starts 1 sector before the end copies the last sector and
// leaves 4096 zero bytes; the location still moves by 3 and the clock by 3 x 1000.
TEST_F(CdEntries, ReadPastTheEndFillsZerosAndStillCosts) {
    EXPECT_EQ(CD_SECTOR_CYCLES, 1000u);
    uint32_t size = (uint32_t)df.image.size();
    int32_t last = 1000 + (int32_t)((size - 1) / 2048);
    uint32_t last_off = (uint32_t)(last - 1000) * 2048;
    guest_write(BUFFER, std::vector<uint8_t>(3 * 2048 + 16, 0x77).data(), 3 * 2048 + 16);
    seek(last);
    uint64_t t0 = psx_cycles;
    EXPECT_EQ(read(3, BUFFER), 1u);
    EXPECT_EQ(psx_cycles - t0, 3000u);
    EXPECT_EQ(cd_location(), last + 3);
    std::vector<uint8_t> want(3 * 2048, 0);
    for (uint32_t i = last_off; i < size; i++) want[i - last_off] = df.image[i];
    EXPECT_EQ(guest_read(BUFFER, 3 * 2048), want);
    EXPECT_EQ(guest_read(BUFFER + 3 * 2048, 16), std::vector<uint8_t>(16, 0x77))
        << "nothing past the sectors";

    // A read that starts before the first sector copies nothing: all zeros.
    seek(998);
    EXPECT_EQ(read(3, BUFFER), 1u);
    EXPECT_EQ(guest_read(BUFFER, 3 * 2048), std::vector<uint8_t>(3 * 2048, 0));

    // Far past the end: all zeros.
    seek(last + 50);
    EXPECT_EQ(read(1, BUFFER), 1u);
    EXPECT_EQ(guest_read(BUFFER, 2048), std::vector<uint8_t>(2048, 0));
}

// A count of 0 or below reads nothing, moves neither the location nor the clock; without a
// disc no read happens either.
TEST_F(CdEntries, EmptyOrNegativeReadsChangeNothing) {
    guest_write(BUFFER, std::vector<uint8_t>(64, 0x77).data(), 64);
    seek(1000);
    for (int32_t count : {0, -1, -2048, INT32_MIN}) {
        uint64_t t0 = psx_cycles;
        EXPECT_EQ(read(count, BUFFER), 0u) << count;
        // Only the entry's own bookkeeping may pass; no sector time.
        EXPECT_LT(psx_cycles - t0, CD_SECTOR_CYCLES) << count;
        EXPECT_EQ(cd_location(), 1000);
    }
    EXPECT_EQ(guest_read(BUFFER, 64), std::vector<uint8_t>(64, 0x77));
    psx_disc_close();
    uint64_t t0 = psx_cycles;
    EXPECT_EQ(read(2, BUFFER), 0u);
    EXPECT_LT(psx_cycles - t0, CD_SECTOR_CYCLES);
    EXPECT_EQ(guest_read(BUFFER, 64), std::vector<uint8_t>(64, 0x77));
}

// A read is one block into the store that holds the destination, clipped at its end: the
// last 2 KiB of RAM, the 1 KiB scratchpad, and the register bus (nothing copied).
TEST_F(CdEntries, ReadsAreClippedToTheDestinationsStore) {
    seek(1000);
    EXPECT_EQ(read(4, 0x801FF800u), 1u);
    EXPECT_EQ(guest_read(0x801FF800u, 2048), image(0, 2048));
    EXPECT_EQ(cd_location(), 1004);

    seek(1001);
    EXPECT_EQ(read(1, 0x1F800000u), 1u);
    EXPECT_EQ(guest_read(0x1F800000u, 1024), image(2048, 1024));

    seek(1000);
    uint64_t t0 = psx_cycles;
    EXPECT_EQ(read(2, 0x1F801000u), 1u);
    EXPECT_GE(psx_cycles - t0, 2000u);
    EXPECT_EQ(cd_location(), 1002);
}

TEST_F(CdEntries, ReadCountersAndTheReadLog) {
    psx_hooks.host_frame_count = frame_77;
    setenv("SK_CDLOG", "1", 1);
    cd_forget_environment();
    uint64_t calls = cd_read_n, sectors = cd_sec_acc;
    seek(1000);
    ::testing::internal::CaptureStderr();
    read(2, BUFFER);
    read(0, BUFFER);
    read(-3, BUFFER);
    std::string log = ::testing::internal::GetCapturedStderr();
    unsetenv("SK_CDLOG");
    EXPECT_EQ(log, "cdread 77: 2 sectores\ncdread 77: 0 sectores\ncdread 77: -3 sectores\n");
    EXPECT_EQ(cd_read_n - calls, 3u);
    EXPECT_EQ(cd_sec_acc - sectors, 2u);

    cd_forget_environment();
    ::testing::internal::CaptureStderr();
    read(1, BUFFER);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "quiet without SK_CDLOG";
}

// With 5 music tracks the table holds 8 entries; entry i = i / 60, BCD(i % 60), 0, 0.
// With 120 tracks it stops at entry 99 (1, BCD(39) = 0x39). With none it writes nothing.
TEST_F(CdEntries, TrackTableOfTheMusicTracks) {
    struct row {
        int32_t tracks;
        uint32_t entries;
    } rows[] = {{5, 8}, {1, 4}, {120, 100}, {97, 100}, {0, 0}, {-1, 0}};
    for (const row& r : rows) {
        guest_write(TOC, std::vector<uint8_t>(4 * 104, 0xEE).data(), 4 * 104);
        tracks = r.tracks;
        R[4] = TOC;
        EXPECT_EQ(sandbox_call(F_CD_GET_TOC), (uint32_t)r.tracks);
        std::vector<uint8_t> want(4 * 104, 0xEE);
        for (uint32_t i = 0; i < r.entries; i++) {
            want[4 * i] = (uint8_t)(i / 60);
            want[4 * i + 1] = (uint8_t)((i % 60 / 10) * 16 + i % 10);
            want[4 * i + 2] = want[4 * i + 3] = 0;
        }
        EXPECT_EQ(guest_read(TOC, 4 * 104), want) << r.tracks << " tracks";
    }
    tracks = 5;
    R[4] = TOC;
    sandbox_call(F_CD_GET_TOC);
    EXPECT_EQ(guest_read(TOC + 28, 4), (std::vector<uint8_t>{0x00, 0x07, 0x00, 0x00}));
}

// Play with a position starts track minute x 60 + second (0x01 0x05 is 65); play without
// one resumes (-1); pause and stop stop. CdControlB does the same. Other commands only
// write the status byte.
TEST_F(CdEntries, CdAudioCommandsReachTheMusic) {
    for (uint32_t entry : {F_CD_CONTROL, F_CD_CONTROL_B}) {
        played.clear();
        stops = 0;
        guest_write(POS, std::vector<uint8_t>{0x01, 0x05, 0x00, 0x00}.data(), 4);
        EXPECT_EQ(control(entry, CD_CMD_PLAY, POS, 0), 1u);
        EXPECT_EQ(control(entry, 0x103, 0, 0), 1u) << "the command is the low byte";
        EXPECT_EQ(played, (std::vector<int32_t>{65, -1}));
        EXPECT_EQ(control(entry, CD_CMD_PAUSE, 0, 0), 1u);
        EXPECT_EQ(control(entry, CD_CMD_STOP, 0, 0), 1u);
        EXPECT_EQ(stops, 2);
        int32_t loc = cd_location();
        for (uint32_t other : {1u, 6u, 14u, 19u, 20u}) {
            guest_write_words(RESULT, {0});
            EXPECT_EQ(control(entry, other, POS, RESULT), 1u);
            EXPECT_EQ(LBU(RESULT), 2u);
        }
        EXPECT_EQ(played.size(), 2u);
        EXPECT_EQ(stops, 2);
        EXPECT_EQ(cd_location(), loc);
        // Set location through this entry as well: 00:15:30 is sector 1005.
        guest_write(POS, std::vector<uint8_t>{0x00, 0x15, 0x30, 0x00}.data(), 4);
        EXPECT_EQ(control(entry, CD_CMD_SETLOC, POS, 0), 1u);
        EXPECT_EQ(cd_location(), 1005);
        // Set location without a parameter keeps the location.
        EXPECT_EQ(control(entry, CD_CMD_SETLOC, 0, 0), 1u);
        EXPECT_EQ(cd_location(), 1005);
    }
    // A parameter outside the map: the command does nothing but its status byte.
    played.clear();
    guest_write_words(RESULT, {0});
    EXPECT_EQ(control(F_CD_CONTROL, CD_CMD_PLAY, 0x1F801000u, RESULT), 1u);
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(LBU(RESULT), 2u);
}

TEST_F(CdEntries, InitSyncAndMix) {
    EXPECT_EQ(sandbox_call(F_CD_INIT), 1u);
    guest_write_words(RESULT, {0});
    R[4] = 0;
    R[5] = RESULT;
    EXPECT_EQ(sandbox_call(F_CD_READ_SYNC), 0u);
    EXPECT_EQ(LBU(RESULT), 2u);
    R[4] = 1;
    R[5] = 0;
    EXPECT_EQ(sandbox_call(F_CD_READ_SYNC), 0u);

    R[4] = 0x800D2480u;
    EXPECT_EQ(sandbox_call(F_CD_MIX), 1u);
    R[4] = 0;
    EXPECT_EQ(sandbox_call(F_CD_MIX), 1u);
    EXPECT_EQ(mixes, (std::vector<uint32_t>{0x800D2480u}));
}

// Without music the commands and the table are harmless: no tracks, nothing written.
TEST_F(CdEntries, AbsentMusicHasNoTracks) {
    cd_set_defaults();
    guest_write(TOC, std::vector<uint8_t>(16, 0xEE).data(), 16);
    R[4] = TOC;
    EXPECT_EQ(sandbox_call(F_CD_GET_TOC), 0u);
    EXPECT_EQ(guest_read(TOC, 16), std::vector<uint8_t>(16, 0xEE));
    guest_write(POS, std::vector<uint8_t>{0x00, 0x02, 0x00, 0x00}.data(), 4);
    EXPECT_EQ(control(F_CD_CONTROL, CD_CMD_PLAY, POS, 0), 1u);
    EXPECT_EQ(control(F_CD_CONTROL, CD_CMD_STOP, 0, 0), 1u);
    R[4] = 0x800D2480u;
    EXPECT_EQ(sandbox_call(F_CD_MIX), 1u);
}

TEST_F(CdEntries, TraceLinesOfLookupAndTable) {
    setenv("SK_TRACE", "1", 1);
    psx_calls_forget_environment();
    tracks = 3;
    guest_write_string(NAME, "\\znqpsx.big;1");
    ::testing::internal::CaptureStderr();
    R[4] = RECORD;
    R[5] = NAME;
    sandbox_call(F_CD_SEARCH);
    R[4] = TOC;
    sandbox_call(F_CD_GET_TOC);
    std::string log = ::testing::internal::GetCapturedStderr();
    unsetenv("SK_TRACE");
    psx_calls_forget_environment();
    EXPECT_NE(log.find("CdSearchFile(\\ZNQPSX.BIG;1)=80100000\n"), std::string::npos) << log;
    EXPECT_NE(log.find("CdGetToc -> 3\n"), std::string::npos) << log;
}

// Sector numbers and positions convert as on a CD: s + 150 = (m * 60 + s) * 75 + f, each
// byte BCD. 1000 + 150 = 1150 = 15 * 75 + 25 (00:15:25); 0 is 00:02:00; 4350 + 150 = 4500
// is 01:00:00; 449849 + 150 = 449999 = 99 * 4500 + 59 * 75 + 74 (99:59:74).
TEST(CdPositions, SectorsAndPositionsConvertBothWays) {
    sandbox_reset();
    struct row {
        int32_t sector;
        uint8_t m, s, f;
    } rows[] = {{1000, 0x00, 0x15, 0x25},
                {0, 0x00, 0x02, 0x00},
                {4350, 0x01, 0x00, 0x00},
                {449849, 0x99, 0x59, 0x74},
                {-150, 0x00, 0x00, 0x00}};
    for (const row& r : rows) {
        guest_write_words(POS, {0xFFFFFFFFu});
        R[4] = (uint32_t)r.sector;
        R[5] = POS;
        hle_CdIntToPos();
        EXPECT_EQ(R[2], POS);
        EXPECT_EQ(guest_read(POS, 4), (std::vector<uint8_t>{r.m, r.s, r.f, 0})) << r.sector;
        R[4] = POS;
        hle_CdPosToInt();
        EXPECT_EQ((int32_t)R[2], r.sector);
    }
}

// The replacements no guest entry is wired to yet.
TEST(CdPositions, UnwiredReplacementsAnswerAsTheLibraryWould) {
    sandbox_reset();
    cd_set_defaults();
    hle_CdReset();
    EXPECT_EQ(R[2], 1u);
    hle_CdReady();
    EXPECT_EQ(R[2], 2u);
    hle_CdCallback();
    EXPECT_EQ(R[2], 0u);
    guest_write_words(RESULT, {0});
    R[4] = 0;
    R[5] = RESULT;
    hle_CdSync();
    EXPECT_EQ(R[2], 2u);
    EXPECT_EQ(LBU(RESULT), 2u);
    // CdControlF: set location without a status byte (00:15:26 is sector 1001).
    guest_write_words(RESULT, {0});
    guest_write(POS, std::vector<uint8_t>{0x00, 0x15, 0x26, 0x00}.data(), 4);
    R[4] = CD_CMD_SETLOC;
    R[5] = POS;
    R[6] = RESULT;
    hle_CdControlF();
    EXPECT_EQ(R[2], 1u);
    EXPECT_EQ(cd_location(), 1001);
    EXPECT_EQ(LBU(RESULT), 0u);
}
