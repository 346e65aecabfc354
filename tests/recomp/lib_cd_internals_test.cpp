// The CD library's internals: the command issue with retries, the sector reader, the
// volume, path-table and directory readers over a small test-made ISO 9660 volume, the
// look-up and compare, the read machinery (start, data-ready handler, DMA-end handler),
// the library reset, the event deliverers, the accessors and the forwarders. Callees of other
// layers are fakes where a test looks at one routine; the read runs whole against the
// scripted controller model, the real interrupt manager and the real bus.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/bios.h"
#include "runtime/core/io.h"
#include "tests/support/cd_controller.h"
#include "tests/support/cd_library.h"
#include "tests/support/fixtures/cd_volume.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

namespace {

// Routines of the library
constexpr uint32_t DATA_READY_HANDLER = 0x800A45FCu, DMA_END_HANDLER = 0x800A485Cu, READ_START = 0x800A4928u;
constexpr uint32_t EVENT_A = 0x800A4D9Cu, EVENT_B = 0x800A4DC4u, EVENT_C = 0x800A4DECu;
constexpr uint32_t NAME_COMPARE = 0x800A50F0u, VOLUME_READER = 0x800A5110u, PATH_LOOKUP = 0x800A53D4u;
constexpr uint32_t DIRECTORY_READER = 0x800A5478u, SECTOR_READER = 0x800A5714u;
constexpr uint32_t DRIVE_STATUS_Q = 0x800A5788u, LAST_MODE_Q = 0x800A5798u, LAST_POSITION_Q = 0x800A57A8u;
constexpr uint32_t LIBRARY_RESET = 0x800A57B4u, FWD_RESET = 0x800A5820u, FWD_READY_WAIT = 0x800A5854u;
constexpr uint32_t COMMAND_RETRY = 0x800A59D8u, FWD_TRANSFER_WAIT = 0x800A5C78u, FWD_TRANSFER_START = 0x800A5C98u;
constexpr uint32_t FWD_DMA_HANDLER = 0x800A5CB8u, FWD_DMA_WAIT = 0x800A5CDCu;
// Entry points and other layers
constexpr uint32_t CD_READ = 0x800A4B18u, CD_READ_SYNC = 0x800A4C18u, CD_CONTROL = 0x800A589Cu;
constexpr uint32_t ISSUE = 0x800AB7FCu, READY_WAIT = 0x800AB534u, RESET = 0x800ABC90u, CD_AUDIO = 0x800ABD64u;
constexpr uint32_t LIGHT_RESET = 0x800ABE54u, FULL_INIT = 0x800ABEA0u, DMA_WAIT = 0x800AC080u;
constexpr uint32_t TRANSFER_WAIT = 0x800AC1E8u, TRANSFER_START = 0x800AC2E8u, DMA_FRONT = 0x8009FD88u;
constexpr uint32_t BLANK_QUERY = 0x800A38CCu, PRINT = 0x800A2D28u;

// Library data
constexpr uint32_t READ_END_CALLBACK = 0x800C856Cu, STATE = 0x800C8570u;
// The words from STATE on are shared by the read start, which sets the count, the destination and
// the expected sector, and by the data-ready and DMA-end handlers, which move them on. S_LEFT is
// the sectors still to come: 0 after a complete read, 0xFFFFFFFF after a failure or while a
// restart is due.
constexpr uint32_t S_SECTORS = STATE + 0x00, S_FIRST_DEST = STATE + 0x04, S_NEXT_DEST = STATE + 0x08;
constexpr uint32_t S_MODE = STATE + 0x0C, S_WORDS = STATE + 0x10, S_LEFT = STATE + 0x14, S_LAST_BLANK = STATE + 0x18;
constexpr uint32_t S_TIMEOUT_FROM = STATE + 0x1C, S_NEXT_SECTOR = STATE + 0x20, S_KEPT_COMPLETION = STATE + 0x24;
constexpr uint32_t S_KEPT_DATA_READY = STATE + 0x28, S_KEPT_DMA = STATE + 0x2C, S_TRANSFER_MODE = STATE + 0x30;
constexpr uint32_t S_RESULT = STATE + 0x34;
constexpr uint32_t DIRECTORY_NUMBER = 0x800C85ACu;
constexpr uint32_t COMPLETION_CALLBACK = 0x800C871Cu, DATA_READY_CALLBACK = 0x800C8720u, LEVEL = 0x800C8728u;
constexpr uint32_t DRIVE_STATUS = 0x800C872Cu, LAST_POSITION = 0x800C8738u, LAST_MODE = 0x800C873Cu;
constexpr uint32_t DATA_READY_RESULT = 0x801426D0u;
// The areas lie end to end: 64 directory entries of 24 bytes reach exactly to the path cache, 128
// path entries of 44 bytes reach exactly to the sector buffer, and its 2048 bytes reach to the
// file record. One entry too many therefore damages the next area, which the tests of full caches
// look for.
constexpr uint32_t DIRECTORY_CACHE = 0x8013FF28u, PATH_CACHE = 0x80140528u, SECTOR_BUFFER = 0x80141B28u;
constexpr uint32_t FILE_RECORD = 0x80142328u;
constexpr uint32_t DMA_TABLE = 0x800C86C8u, HANDLERS = 0x800C66D8u, BLANK_COUNTER = 0x800C86B4u;

constexpr uint32_t OP_TABLE = 0x80108000u;
constexpr uint32_t DEST = 0x80120000u, PARAM = 0x80110000u, NAME = 0x80110100u;
constexpr uint32_t T_IDLE = 0x807F0000u, T_READ_END = 0x807F0100u, T_COMPLETION_CB = 0x807F0140u;

// One byte for values up to 159, where the high half is 15; 25 becomes 2 x 16 + 5 = 0x25.
uint8_t bcd(int v) { return (uint8_t)((v / 10) * 16 + v % 10); }
// The test's own conversion, kept apart from the library's so that expected positions do not come
// from the code under test. Sector 22 gives t = 172 = 2 x 75 + 22, so 00:02:22.
std::vector<uint8_t> position(int32_t sector) {
    int32_t t = sector + 150;
    return {bcd(t / 4500), bcd((t / 75) % 60), bcd(t % 75)};
}
// The way back, from three BCD bytes in guest memory: 00:15:25 is 15 x 75 + 25 - 150 = 1000. The
// fakes use it to note which sector a command named.
int32_t sector_of(uint32_t pos) {
    auto d = [](uint32_t b) { return (int32_t)((b >> 4) * 10 + (b & 15)); };
    return (d(LBU(pos)) * 60 + d(LBU(pos + 1))) * 75 + d(LBU(pos + 2)) - 150;
}

struct read_end_call {
    uint32_t a0, a1;
};
// The callbacks are plain functions without a fixture to write to, so what they record lives at
// file level. It outlives a test, which is why SetUp clears it. In a0 a read-end call carries 2
// for a complete read and 5 for one that timed out.
std::vector<read_end_call> read_ends;
void T_read_end(void) { T_ENTRY(807f0100); read_ends.push_back({R[4], R[5]}); }
int completion_calls;
void T_completion_cb(void) { T_ENTRY(807f0140); completion_calls++; }

class CdLibrary : public ::testing::Test {
public:
    // The two callbacks are entered in the function table under their guest addresses, so the
    // library can call them through the words in its data as it would call guest code.
    void SetUp() override {
        guest_runtime_reset();
        kernel_recorder_start(true);
        plant_console_output();
        plant_cd_library();
        read_ends.clear();
        completion_calls = 0;
        functable_add(T_READ_END, T_read_end);
        functable_add(T_COMPLETION_CB, T_completion_cb);
    }
    uint32_t call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        return cd_test_call(addr, a0, a1, a2, a3);
    }

    // A disc of test-made sectors behind the library's three entry points that the sector
    // reader uses: set location, read (absent sectors read as zeros) and the read poll.
    std::map<uint32_t, std::vector<uint8_t>> disc;
    std::vector<uint32_t> sectors_read;
    int32_t disc_at = 0;
    uint32_t unreadable = 0xFFFFFFFFu; // a sector whose read the poll reports unfinished
    bool failed_read = false;
    // The three fakes share disc_at and failed_read: set location moves disc_at, the read copies
    // from there and notes a failure, and the poll afterwards reports it. The read itself always
    // answers 1, so a bad sector shows only in the poll.
    void fake_disc() {
        sandbox_fake(CD_CONTROL, [this](const sandbox_args& a) {
            // Only the low byte of the command is looked at. Commands other than set location are
            // accepted and change nothing.
            if ((a.a[0] & 0xFF) == 2) disc_at = sector_of(a.a[1]);
            R[2] = 1;
        });
        sandbox_fake(CD_READ, [this](const sandbox_args& a) {
            failed_read = false;
            for (uint32_t i = 0; i < a.a[0]; i++) {
                uint32_t s = (uint32_t)disc_at + i;
                sectors_read.push_back(s);
                // An unreadable sector is still logged and its bytes are still stored, so a
                // routine that ignored the poll would find plausible data and carry on.
                if (s == unreadable) failed_read = true;
                // count() comes first because indexing the map for an absent sector would add an
                // empty vector to it, and the copy below needs 2048 bytes.
                std::vector<uint8_t> bytes = disc.count(s) ? disc[s] : std::vector<uint8_t>(2048, 0);
                guest_write(a.a[1] + 2048 * i, bytes.data(), 2048);
            }
            disc_at += (int32_t)a.a[0];
            R[2] = 1;
        });
        sandbox_fake(CD_READ_SYNC, [this](const sandbox_args&) { R[2] = failed_read ? 1 : 0; });
    }
    // A cache entry takes 44 bytes: number, parent and sector as words, then 32 bytes of name.
    // Numbers and parents count from 1, which leaves parent 0 free to mark the end of the list.
    struct path_entry {
        uint32_t number, parent, sector;
        std::string name;
    };
    static path_entry path_cache(uint32_t i) {
        uint32_t e = PATH_CACHE + 44 * i;
        return {LW(e), LW(e + 4), LW(e + 8), guest_read_string(e + 12, 32)};
    }
};

// ---------------------------------------------------------------------------
// Command issue with retries

struct issue_seen {
    // The first four are a0 to a3 of one call to the driver's issue; callback is the completion
    // callback word as it stood during that call.
    uint32_t c, p, r, no_wait, callback;
};

// The commands sent ahead, status or set location, go out with no_wait 0 and the callback word at
// 0, so they are waited for and the caller's callback does not hear of them. The command itself
// goes with no_wait 1 and the callback back in place. There are four tries at most, and a failed
// set location uses one up without the command being sent.
TEST_F(CdLibrary, CommandIssueRetriesSendsPreliminariesAndKeepsTheCallback) {
    struct retry_case {
        const char* what;
        uint32_t command, param, drive;
        // The issue answers 0 for success and anything else for failure; both 1 and 0xFFFFFFFF
        // appear as failures. The routine under test answers the other way round, 1 for done and 0
        // for given up.
        std::vector<uint32_t> answers; // of the driver's issue, in order (then 0)
        uint32_t result;
        std::vector<issue_seen> calls;
    };
    const uint32_t kept = T_COMPLETION_CB;
    const retry_case cases[] = {
        {"plain", CD_TEST_PAUSE, 0, 0, {}, 1, {{9, 0, 0, 1, kept}}},
        {"the low byte", 0x100 | CD_TEST_PAUSE, 0, 0, {}, 1, {{9, 0, 0, 1, kept}}},
        {"lid open: status first", CD_TEST_PAUSE, 0, 0x10, {}, 1, {{1, 0, 0, 0, 0}, {9, 0, 0, 1, kept}}},
        {"lid open, the status itself", CD_TEST_STATUS, 0, 0x10, {}, 1, {{1, 0, 0, 1, kept}}},
        {"a position parameter: set location first", CD_TEST_READ, PARAM, 0, {}, 1,
         {{2, PARAM, 0, 0, 0}, {6, PARAM, 0, 1, kept}}},
        {"a position command without its parameter", CD_TEST_READ, 0, 0, {}, 1, {{6, 0, 0, 1, kept}}},
        {"a parameter that is no position", CD_TEST_SET_MODE, PARAM, 0, {}, 1, {{14, PARAM, 0, 1, kept}}},
        {"fails twice, then done", CD_TEST_PAUSE, 0, 0, {0xFFFFFFFFu, 0xFFFFFFFFu}, 1,
         {{9, 0, 0, 1, kept}, {9, 0, 0, 1, kept}, {9, 0, 0, 1, kept}}},
        {"fails four times", CD_TEST_PAUSE, 0, 0, {1, 1, 1, 1, 0}, 0,
         {{9, 0, 0, 1, kept}, {9, 0, 0, 1, kept}, {9, 0, 0, 1, kept}, {9, 0, 0, 1, kept}}},
        {"set location fails four times", CD_TEST_READ, PARAM, 0, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 0,
         {{2, PARAM, 0, 0, 0}, {2, PARAM, 0, 0, 0}, {2, PARAM, 0, 0, 0}, {2, PARAM, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<issue_seen> seen;
        size_t at = 0;
        sandbox_fake(ISSUE, [&](const sandbox_args& a) {
            seen.push_back({a.a[0], a.a[1], a.a[2], a.a[3], LW(COMPLETION_CALLBACK)});
            R[2] = at < c.answers.size() ? c.answers[at++] : 0;
        });
        SW(COMPLETION_CALLBACK, kept);
        // 0x10 in the status is the open lid. It makes the routine send a status command first,
        // except when the command is the status itself.
        SW(DRIVE_STATUS, c.drive);
        EXPECT_EQ(call(COMMAND_RETRY, c.command, c.param), c.result);
        // Fatal, because the loop below indexes both lists by the same number.
        ASSERT_EQ(seen.size(), c.calls.size());
        for (size_t i = 0; i < seen.size(); i++) {
            EXPECT_EQ(seen[i].c, c.calls[i].c) << i;
            EXPECT_EQ(seen[i].p, c.calls[i].p) << i;
            EXPECT_EQ(seen[i].r, c.calls[i].r) << i;
            EXPECT_EQ(seen[i].no_wait, c.calls[i].no_wait) << i;
            EXPECT_EQ(seen[i].callback, c.calls[i].callback) << i;
        }
        EXPECT_EQ(LW(COMPLETION_CALLBACK), kept) << "as it was";
    }
}

// ---------------------------------------------------------------------------
// Sector reader

TEST_F(CdLibrary, SectorReaderSetsTheLocationReadsAndPolls) {
    // The reader takes a count, a sector number and a destination. Both commands answer 0 here and
    // the first call still succeeds, so the result rests on the poll alone: 0 left gives 1,
    // anything left gives 0.
    std::vector<uint8_t> pos_seen;
    uint32_t pos_at = 0, sp_seen = 0;
    sandbox_fake(CD_CONTROL, [&](const sandbox_args& a) {
        pos_seen = guest_read(a.a[1], 3);
        pos_at = a.a[1];
        sp_seen = a.sp;
        EXPECT_EQ(a.a[0], 2u);
        EXPECT_EQ(a.a[2], 0u);
        R[2] = 0; // ignored
    });
    sandbox_fake(CD_READ, [&](const sandbox_args& a) {
        EXPECT_EQ(a.a[0], 3u);
        EXPECT_EQ(a.a[1], DEST);
        EXPECT_EQ(a.a[2], 0x80u);
        R[2] = 0; // ignored
    });
    uint32_t sync_answer = 0;
    sandbox_fake(CD_READ_SYNC, [&](const sandbox_args& a) {
        EXPECT_EQ(a.a[0], 0u);
        EXPECT_EQ(a.a[1], 0u);
        R[2] = sync_answer;
    });
    EXPECT_EQ(call(SECTOR_READER, 3, 1000, DEST), 1u);
    EXPECT_EQ(pos_seen, (std::vector<uint8_t>{0x00, 0x15, 0x25}));
    EXPECT_EQ(pos_at, sp_seen + 16) << "the position is built on its frame";
    sync_answer = 1;
    EXPECT_EQ(call(SECTOR_READER, 3, 1000, DEST), 0u) << "something still to read";
}

// ---------------------------------------------------------------------------
// Volume and path table

class CdVolume : public CdLibrary {
public:
    // A small volume: the descriptor in sector 16, where ISO 9660 starts its descriptors, points
    // to the path table in 18, whose records point to the directories in 22 to 25. DATA is there
    // twice, under directory 1 and under directory 2, so a look-up that ignored the parent would
    // find the wrong one.
    void SetUp() override {
        CdLibrary::SetUp();
        fake_disc();
        disc[16] = cd_volume_descriptor(18);
        disc[18] = cd_path_table({{std::string(1, '\0'), 22, 1}, {"DATA", 23, 1}, {"A", 24, 1}, {"DATA", 25, 2}});
        disc[22] = cd_directory(22, 22, {{"ZNQPSX.BIG;1", 1000, 9000000}, {"ZNQPSX.EXE;1", 30, 600000}});
        disc[23] = cd_directory(23, 22, {{"LONGNAMEDFILE.DAT;1", 40, 100}});
        // 7 stands for a directory already held in the cache. A test can then tell a cache that
        // was emptied, 0, from one that was left alone.
        SW(DIRECTORY_NUMBER, 7);
    }
};

TEST_F(CdVolume, VolumeReaderFillsThePathTableCache) {
    EXPECT_EQ(call(VOLUME_READER), 1u);
    // The descriptor has to come first, since the path table's sector number is read from it.
    EXPECT_EQ(sectors_read, (std::vector<uint32_t>{16, 18}));
    struct want {
        uint32_t number, parent, sector;
        std::string name;
    } wants[] = {{1, 1, 22, ""}, {2, 1, 23, "DATA"}, {3, 1, 24, "A"}, {4, 2, 25, "DATA"}};
    for (uint32_t i = 0; i < 4; i++) {
        path_entry e = path_cache(i);
        EXPECT_EQ(e.number, wants[i].number) << i;
        EXPECT_EQ(e.parent, wants[i].parent) << i;
        EXPECT_EQ(e.sector, wants[i].sector) << i;
        EXPECT_EQ(e.name, wants[i].name) << i;
    }
    EXPECT_EQ(path_cache(4).parent, 0u) << "the end of the list";
    // Directories are cached by number, and a newly read volume uses the same numbers again.
    // Without this 0 the directory reader would take the previous volume's directory for the one
    // asked.
    EXPECT_EQ(LW(DIRECTORY_NUMBER), 0u) << "the directory cache is emptied";
    EXPECT_EQ(kernel_console(), "") << "level 0";
}

TEST_F(CdVolume, VolumeReaderReportsItsProgressAtLevelTwo) {
    SW(LEVEL, 2);
    EXPECT_EQ(call(VOLUME_READER), 1u);
    // The listing gives the sector in hexadecimal, then the number, the parent and the name:
    // 00000016 is sector 22. The root's name is a single zero byte and prints as nothing.
    EXPECT_EQ(kernel_console(), "CD_newmedia: searching dir..\n"
                                "00000016 1 1 \n"
                                "00000017 2 1 DATA\n"
                                "00000018 3 1 A\n"
                                "00000019 4 2 DATA\n"
                                "CD_newmedia: 4 dir entries found\n");
}

TEST_F(CdVolume, VolumeReaderFailuresAreReportedAboveLevelZero) {
    struct fail_case {
        const char* what;
        std::function<void(CdVolume*)> spoil;
        std::string message;
    } cases[] = {
        {"another identifier", [](CdVolume* t) { t->disc[16] = cd_volume_descriptor(18, "CDXYZ"); },
         "CD_newmedia: Disc format error\n"},
        {"the descriptor unreadable", [](CdVolume* t) { t->unreadable = 16; }, "CD_newmedia: Read error\n"},
        {"the path table unreadable", [](CdVolume* t) { t->unreadable = 18; }, "CD_newmedia: Read error 18\n"},
    };
    for (const auto& c : cases) {
        for (int32_t level : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + " at level " + std::to_string(level));
            // SetUp puts the descriptor and path table back but does not touch unreadable. Its
            // value stays from one case to the next, so the identifier case has to come before the
            // others, and a case added at the end would start with sector 18 unreadable.
            SetUp();
            c.spoil(this);
            SW(LEVEL, (uint32_t)level);
            // The first entry is filled to show that a failure is found before the path cache is
            // written. The directory number must stay as well, or a directory still held would be
            // forgotten.
            guest_write(PATH_CACHE, std::vector<uint8_t>(44, 0xAB).data(), 44);
            EXPECT_EQ(call(VOLUME_READER), 0u);
            EXPECT_EQ(kernel_console(), level ? c.message : "");
            EXPECT_EQ(guest_read(PATH_CACHE, 44), std::vector<uint8_t>(44, 0xAB)) << "the cache as it was";
            EXPECT_EQ(LW(DIRECTORY_NUMBER), 7u);
        }
    }
}

// The identifier compared is the executable's: another one planted is followed.
TEST_F(CdVolume, VolumeReaderComparesThePlantedIdentifier) {
    guest_data_plant_string("cd_volume_id", "XY123");
    // The disc still carries its usual identifier here, so the planted one refuses it; the second
    // call differs only in the disc.
    EXPECT_EQ(call(VOLUME_READER), 0u);
    disc[16] = cd_volume_descriptor(18, "XY123");
    EXPECT_EQ(call(VOLUME_READER), 1u);
}

TEST_F(CdVolume, PathTableOfExactly128RecordsGetsNoEndEntry) {
    for (uint32_t n : {127u, 128u, 150u}) {
        SCOPED_TRACE(n);
        SetUp();
        std::vector<cd_path_record> records;
        for (uint32_t i = 0; i < n; i++) records.push_back({"D" + std::to_string(i % 10), 100 + i, 1});
        disc[18] = cd_path_table(records);
        EXPECT_EQ(call(VOLUME_READER), 1u);
        // 127 records leave room for an end entry, 128 fill the cache, and of 150 only the first
        // 128 are kept. All 150 fit in one sector, as each takes 8 + 2 = 10 bytes, so here it is
        // the cache that limits the walk and not the sector.
        uint32_t made = n < 128 ? n : 128;
        EXPECT_EQ(path_cache(made - 1).sector, 100 + made - 1);
        if (n < 128) {
            EXPECT_EQ(path_cache(n).parent, 0u);
        }
        // The sector buffer starts right behind entry 127, so an end entry written for a full
        // cache would change its first bytes.
        EXPECT_EQ(guest_read(SECTOR_BUFFER, 2048), disc[18]) << "nothing written past the cache";
    }
}

// A record that would start at or past the sector's end ends the walk: only the first
// sector of the path table is read.
TEST_F(CdVolume, PathTableWalkEndsAtTheSectorsEnd) {
    std::vector<cd_path_record> records;
    for (uint32_t i = 0; i < 120; i++) records.push_back({std::string(9, (char)('A' + i % 26)), 200 + i, 1});
    // Each record is 8 bytes, 9 of name and 1 of padding. 113 x 18 = 2034 leaves 14 bytes, too few
    // for another one.
    disc[18] = cd_path_table(records); // 18-byte records: 113 fit in 2048 bytes
    EXPECT_EQ(call(VOLUME_READER), 1u);
    // The 113th and last entry, made from i = 112: sector 200 + 112.
    EXPECT_EQ(path_cache(112).sector, 312u);
    EXPECT_EQ(path_cache(113).parent, 0u);
}

// A path-table name longer than its 32-byte field is cut there: the next entry is intact,
// and a name of 31 characters comes out whole.
TEST_F(CdVolume, LongPathTableNamesAreCutAtTheirField) {
    std::vector<uint8_t> s(2048, 0);
    // Writes one record by hand: the name length at +0, the sector at +2, the parent at +6 and the
    // name from +8, padded to an even length. Only the low byte of each number is set, the rest
    // being zero already. It returns where the next record starts: 200 letters from offset 0 give
    // 208.
    auto record = [&](size_t at, const std::string& name, uint32_t sector, uint8_t parent) {
        s[at] = (uint8_t)name.size();
        s[at + 2] = (uint8_t)sector;
        s[at + 6] = parent;
        for (size_t i = 0; i < name.size(); i++) s[at + 8 + i] = (uint8_t)name[i];
        return at + 8 + name.size() + (name.size() & 1);
    };
    size_t at = record(0, std::string(200, 'L'), 30, 1);
    at = record(at, std::string(31, 'M'), 31, 1);
    record(at, "NEXT", 32, 2);
    disc[18] = s;
    EXPECT_EQ(call(VOLUME_READER), 1u);
    // The copy stops at 31 characters and a zero, but the step to the next record must still use
    // the full length of 200. If it used the shortened one, the walk would land inside the name
    // and read letters as a record.
    EXPECT_EQ(path_cache(0).name, std::string(31, 'L'));
    EXPECT_EQ(path_cache(1).number, 2u);
    EXPECT_EQ(path_cache(1).sector, 31u);
    EXPECT_EQ(path_cache(1).name, std::string(31, 'M'));
    EXPECT_EQ(path_cache(2).name, "NEXT");
    EXPECT_EQ(path_cache(2).parent, 2u);
}

TEST_F(CdVolume, PathLookupFindsANameUnderItsParent) {
    ASSERT_EQ(call(VOLUME_READER), 1u);
    guest_write_string(NAME, "DATA");
    // The answer is the directory's number, counted from 1, and not its index in the cache: DATA
    // under the root is entry 1 and number 2.
    EXPECT_EQ(call(PATH_LOOKUP, 1, NAME), 2u);
    EXPECT_EQ(call(PATH_LOOKUP, 2, NAME), 4u);
    EXPECT_EQ(call(PATH_LOOKUP, 3, NAME), 0xFFFFFFFFu) << "ends at the entry whose parent is 0";
    guest_write_string(NAME, "DAT");
    EXPECT_EQ(call(PATH_LOOKUP, 1, NAME), 0xFFFFFFFFu) << "the whole name is compared";
    // A full cache without a match: -1 after 128 entries.
    for (uint32_t i = 0; i < 128; i++) {
        SW(PATH_CACHE + 44 * i + 4, 1);
        guest_write_string(PATH_CACHE + 44 * i + 12, "X");
    }
    EXPECT_EQ(call(PATH_LOOKUP, 1, NAME), 0xFFFFFFFFu);
}

TEST_F(CdLibrary, NameCompareLooksAtTwelveCharacters) {
    // ZNQPSX.BIG;1 is exactly 12 characters long, so what follows it is not compared, while
    // shorter names are compared up to their end. The answer is 1 for equal names, the opposite of
    // strcmp.
    struct row {
        const char *a, *b;
        uint32_t same;
    } rows[] = {{"ZNQPSX.BIG;1", "ZNQPSX.BIG;1", 1}, {"ZNQPSX.BIG;1X", "ZNQPSX.BIG;1Y", 1},
                {"ZNQPSX.BIG;1", "ZNQPSX.BIG;2", 0}, {"ABC", "ABC", 1}, {"ABC", "ABD", 0}, {"AB", "ABC", 0}};
    for (const auto& r : rows) {
        guest_write_string(NAME, r.a);
        guest_write_string(NAME + 64, r.b);
        EXPECT_EQ(call(NAME_COMPARE, NAME, NAME + 64), r.same) << r.a << " " << r.b;
    }
}

// ---------------------------------------------------------------------------
// Directories

struct dir_entry {
    std::vector<uint8_t> pos;
    uint32_t size;
    std::string name;
};
dir_entry directory_cache(uint32_t i) {
    uint32_t e = DIRECTORY_CACHE + 24 * i;
    return {guest_read(e, 3), LW(e + 4), guest_read_string(e + 8, 16)};
}

TEST_F(CdVolume, DirectoryReaderFillsTheCacheOnce) {
    ASSERT_EQ(call(VOLUME_READER), 1u);
    // The volume reader has already logged sectors 16 and 18; after clearing, the list shows only
    // what the directory reader reads.
    sectors_read.clear();
    EXPECT_EQ(call(DIRECTORY_READER, 1), 1u);
    EXPECT_EQ(sectors_read, (std::vector<uint32_t>{22}));
    // On the disc the first two records, for the directory itself and its parent, have a single
    // byte as name. The reader stores them under names of its own, so the files start at entry 2.
    dir_entry e0 = directory_cache(0), e1 = directory_cache(1), e2 = directory_cache(2), e3 = directory_cache(3);
    EXPECT_EQ(e0.name, ".");
    EXPECT_EQ(e1.name, "..");
    EXPECT_EQ(e0.pos, position(22));
    EXPECT_EQ(e2.name, "ZNQPSX.BIG;1");
    EXPECT_EQ(e2.pos, (std::vector<uint8_t>{0x00, 0x15, 0x25}));
    EXPECT_EQ(e2.size, 9000000u);
    EXPECT_EQ(e3.name, "ZNQPSX.EXE;1");
    EXPECT_EQ(e3.pos, position(30));
    // An empty name ends the list, where the path cache uses a parent of 0.
    EXPECT_EQ(directory_cache(4).name, "") << "the end of the list";
    EXPECT_EQ(LW(DIRECTORY_NUMBER), 1u);

    // The same number again is answered from the cache; a different one replaces it. The cache
    // holds one directory at a time, so going back and forth between two reads the disc each time.
    EXPECT_EQ(call(DIRECTORY_READER, 1), 1u);
    EXPECT_EQ(sectors_read.size(), 1u) << "held already: nothing read";
    EXPECT_EQ(call(DIRECTORY_READER, 2), 1u);
    EXPECT_EQ(directory_cache(2).name, "LONGNAMEDFILE.D") << "cut at its 16-byte field";
    EXPECT_EQ(directory_cache(3).name, "");
}

TEST_F(CdVolume, DirectoryReaderNamesItsFirstRecordsAsPlantedAndReports) {
    ASSERT_EQ(call(VOLUME_READER), 1u);
    // The names for the first two records are strings in the guest's data, so other ones planted
    // there must appear both in the cache and in the report.
    guest_data_plant_string("cd_directory_self_name", "S");
    guest_data_plant_string("cd_directory_parent_name", "PP");
    SW(LEVEL, 2);
    kernel_console().clear();
    EXPECT_EQ(call(DIRECTORY_READER, 1), 1u);
    EXPECT_EQ(directory_cache(0).name, "S");
    EXPECT_EQ(directory_cache(1).name, "PP");
    EXPECT_EQ(kernel_console(), "CD_cachefile: searching...\n"
                                "00:02:22 2048 S\n"
                                "00:02:22 2048 PP\n"
                                "00:15:25 9000000 ZNQPSX.BIG;1\n"
                                "00:02:30 600000 ZNQPSX.EXE;1\n"
                                "CD_cachefile: 4 files found\n");
}

TEST_F(CdVolume, DirectoryReaderFailureLeavesTheCacheAlone) {
    ASSERT_EQ(call(VOLUME_READER), 1u);
    unreadable = 22;
    SW(LEVEL, 1);
    EXPECT_EQ(call(DIRECTORY_READER, 1), 0xFFFFFFFFu);
    EXPECT_EQ(kernel_console(), "CD_cachefile: dir not found\n");
    // The number stays 0, so a later call for directory 1 reads the sector again instead of
    // answering from a cache that was not filled.
    EXPECT_EQ(LW(DIRECTORY_NUMBER), 0u);
}

// Records of a hostile directory sector: 70 short records make 64 entries and no end entry,
// which would lie on the path-table cache behind the directory cache; a name of 15
// characters comes out whole, a longer one is cut at its field.
TEST_F(CdVolume, DirectoryOf64RecordsGetsNoEndEntryAndLongNamesAreCut) {
    ASSERT_EQ(call(VOLUME_READER), 1u);
    std::vector<uint8_t> s(2048, 0);
    // The records have to be this short to get past 64: a proper one takes at least 34 bytes, and
    // 2048 / 34 allows only 60. 70 x 29 = 2030 still fits the sector. The low bytes of the sector
    // number, at +2, and of the size, at +10, tell the entries apart.
    for (uint32_t i = 0; i < 70; i++) {
        uint32_t at = 29 * i;
        s[at] = 29;
        s[at + 2] = (uint8_t)(50 + i);
        s[at + 10] = (uint8_t)i;
    }
    disc[22] = s;
    // These bytes lie where entry 64 of the directory cache would start.
    std::vector<uint8_t> path_before = guest_read(PATH_CACHE, 64);
    EXPECT_EQ(call(DIRECTORY_READER, 1), 1u);
    EXPECT_EQ(directory_cache(63).pos, position(50 + 63));
    EXPECT_EQ(directory_cache(63).size, 63u);
    EXPECT_EQ(guest_read(PATH_CACHE, 64), path_before);

    // The record after the 200-letter name is there to show that the walk steps by the record's
    // own length and not by the shortened name.
    disc[23] = cd_directory(23, 22, {{std::string(15, 'F'), 60, 1}, {std::string(200, 'G'), 61, 2}, {"H", 62, 3}});
    EXPECT_EQ(call(DIRECTORY_READER, 2), 1u);
    EXPECT_EQ(directory_cache(2).name, std::string(15, 'F'));
    EXPECT_EQ(directory_cache(3).name, std::string(15, 'G'));
    EXPECT_EQ(directory_cache(3).size, 2u);
    // Entries 0 and 1 are the directory and its parent, so the third file is entry 4.
    EXPECT_EQ(directory_cache(4).name, "H");
    EXPECT_EQ(directory_cache(4).pos, position(62));
}

// ---------------------------------------------------------------------------
// The read machinery, routine by routine with fakes of its callees

class CdReadParts : public CdLibrary {
protected:
    std::vector<std::string> calls; // what the routine called, in order
    // The vertical blank count the routine is given. With S_TIMEOUT_FROM at 4000 the read has been
    // running for 1000 blanks, which is below the limit of 1200.
    uint32_t blank = 5000;
    uint32_t transfer_answer = 0;
    // The 12 bytes in front of a sector's data. The first three are its position, 00:15:25 for
    // sector 1000, which the handler compares with the sector it expects.
    std::vector<uint8_t> header = {0x00, 0x15, 0x25, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
    void SetUp() override {
        CdLibrary::SetUp();
        sandbox_fake(BLANK_QUERY, [this](const sandbox_args&) { R[2] = blank; });
        // A count of 3 words is the 12-byte header, and only then are bytes stored; other counts
        // are the sector's data and are logged with their destination. The answer is the same for
        // both, so a test that sets it makes the header's transfer fail too.
        sandbox_fake(FWD_TRANSFER_WAIT, [this](const sandbox_args& a) {
            calls.push_back("wait " + std::to_string(a.a[1]) + (a.a[1] == 3 ? "" : " to " + std::to_string(a.a[0])));
            if (a.a[1] == 3) guest_write(a.a[0], header.data(), 12);
            R[2] = transfer_answer;
        });
        sandbox_fake(FWD_TRANSFER_START, [this](const sandbox_args& a) {
            calls.push_back("start " + std::to_string(a.a[1]));
            if (a.a[1] == 3) guest_write(a.a[0], header.data(), 12);
            R[2] = transfer_answer;
        });
        sandbox_fake(FWD_DMA_WAIT, [this](const sandbox_args& a) {
            calls.push_back("dma wait " + std::to_string(a.a[0]));
            R[2] = 0;
        });
        sandbox_fake(FWD_DMA_HANDLER, [this](const sandbox_args& a) {
            calls.push_back(a.a[0] == DMA_END_HANDLER ? "dma handler" : "dma handler " + std::to_string(a.a[0]));
            R[2] = 0;
        });
        // The real start would issue commands and change the state words. Noting the call keeps
        // those words as the handler left them.
        sandbox_fake(READ_START, [this](const sandbox_args& a) {
            calls.push_back("restart " + std::to_string(a.a[0]));
            R[2] = 0;
        });
        sandbox_fake(COMMAND_RETRY, [this](const sandbox_args& a) {
            calls.push_back("command " + std::to_string(a.a[0]));
            R[2] = 1;
        });
        // A read of 3 sectors to DEST from sector 1000, two still to come.
        SW(S_SECTORS, 3);
        SW(S_FIRST_DEST, DEST);
        // One of the three sectors is already stored, so the next goes 2048 bytes further on. The
        // kept callbacks further down are the ones that must be back in place when the read ends.
        SW(S_NEXT_DEST, DEST + 2048);
        SW(S_WORDS, 512);
        SW(S_LEFT, 2);
        SW(S_TIMEOUT_FROM, 4000);
        SW(S_NEXT_SECTOR, 1000);
        SW(S_KEPT_COMPLETION, T_COMPLETION_CB);
        SW(S_KEPT_DATA_READY, 0x807F0180u);
        SW(S_KEPT_DMA, 0x807F01C0u);
        SW(READ_END_CALLBACK, T_READ_END);
        SW(DATA_READY_CALLBACK, DATA_READY_HANDLER);
    }
    uint32_t data_ready(uint32_t state) { return call(DATA_READY_HANDLER, state, DATA_READY_RESULT); }
};

TEST_F(CdReadParts, DataReadyMovesTheExpectedSectorAndCountsIt) {
    data_ready(0x101); // the low byte: data ready
    // The header must be taken first, since it stands in front of the data in the same stream. The
    // 512 words that follow are one sector, which is why the destination moves on by 2048.
    EXPECT_EQ(calls, (std::vector<std::string>{"wait 3", "wait 512 to " + std::to_string(DEST + 2048)}));
    EXPECT_EQ(LW(S_LEFT), 1u);
    EXPECT_EQ(LW(S_NEXT_DEST), DEST + 4096);
    EXPECT_EQ(LW(S_NEXT_SECTOR), 1001u);
    EXPECT_EQ(LW(S_LAST_BLANK), 5000u);
    EXPECT_EQ(LW(S_RESULT), DATA_READY_RESULT);
    EXPECT_TRUE(read_ends.empty());
    EXPECT_EQ(kernel_console(), "");
}

TEST_F(CdReadParts, TheLastSectorEndsTheRead) {
    SW(S_LEFT, 1);
    data_ready(1);
    // Command 9 is the pause. Without it the drive would go on delivering sectors that nobody
    // asked for. The read-end callback gets 2 and the result pointer that the handler was given.
    EXPECT_EQ(calls, (std::vector<std::string>{"wait 3", "wait 512 to " + std::to_string(DEST + 2048), "command 9"}));
    EXPECT_EQ(LW(S_LEFT), 0u);
    EXPECT_EQ(LW(COMPLETION_CALLBACK), T_COMPLETION_CB) << "the callbacks it found";
    EXPECT_EQ(LW(DATA_READY_CALLBACK), 0x807F0180u);
    ASSERT_EQ(read_ends.size(), 1u);
    EXPECT_EQ(read_ends[0].a0, 2u);
    EXPECT_EQ(read_ends[0].a1, DATA_READY_RESULT);
}

TEST_F(CdReadParts, AWrongSectorIsReportedAndRestartsTheRead) {
    // The handler expected sector 1000. The data is moved before the error is dealt with, so a
    // wrong sector does reach the destination; the restart reads everything again from the first
    // sector and stores over it.
    header[2] = 0x26; // sector 1001
    data_ready(1);
    EXPECT_EQ(kernel_console(), "CdRead: sector error\n");
    EXPECT_EQ(calls, (std::vector<std::string>{"wait 3", "wait 512 to " + std::to_string(DEST + 2048), "restart 1"}));
    EXPECT_TRUE(read_ends.empty());
}

TEST_F(CdReadParts, OtherStatesRestartTheRead) {
    for (uint32_t state : {4u, 5u, 0u}) {
        calls.clear();
        // Set again for each state, because the handler leaves 0xFFFFFFFF. Any state other than 1
        // skips the transfer altogether and goes straight to the restart.
        SW(S_LEFT, 2);
        data_ready(state);
        EXPECT_EQ(LW(S_LEFT), 0xFFFFFFFFu);
        EXPECT_EQ(calls, (std::vector<std::string>{"restart 1"})) << state;
    }
}

// A sector without a header (another transfer size) is moved straight.
TEST_F(CdReadParts, OtherSectorSizesHaveNoHeader) {
    SW(S_WORDS, 585);
    data_ready(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"wait 585 to " + std::to_string(DEST + 2048)}));
    // 585 words are 2340 bytes, and the destination moves by the size in use rather than by a
    // fixed 2048.
    EXPECT_EQ(LW(S_NEXT_DEST), DEST + 2048 + 4 * 585);
}

TEST_F(CdReadParts, ReadEndsFailedAfter1200Blanks) {
    for (uint32_t since : {1200u, 1201u}) {
        SCOPED_TRACE(since);
        calls.clear();
        read_ends.clear();
        SW(S_LEFT, 2);
        // The limit is exclusive: 5000 - 3800 = 1200 still takes the sector, 5000 - 3799 = 1201
        // ends the read. The end is final, with a pause and state 5 for the callback, and no
        // restart is tried.
        SW(S_TIMEOUT_FROM, blank - since);
        data_ready(1);
        if (since == 1200) {
            EXPECT_TRUE(read_ends.empty());
            EXPECT_EQ(LW(S_LEFT), 1u);
        } else {
            ASSERT_EQ(read_ends.size(), 1u);
            EXPECT_EQ(read_ends[0].a0, 5u);
            EXPECT_EQ(LW(S_LEFT), 0xFFFFFFFFu);
            EXPECT_EQ(calls.back(), "command 9");
        }
    }
}

// A transfer that ended by its time-out moved nothing: the read is restarted rather than
// counting the sector.
TEST_F(CdReadParts, ATimedOutTransferRestartsTheRead) {
    transfer_answer = 0xFFFFFFFFu;
    data_ready(1);
    EXPECT_EQ(calls.back(), "restart 1");
    EXPECT_EQ(LW(S_LEFT), 0xFFFFFFFFu);
}

TEST_F(CdReadParts, BackgroundModeOnlyStartsTheSectorsTransfer) {
    SW(S_TRANSFER_MODE, 1);
    data_ready(1);
    // The DMA-end handler is taken out while the header moves, since the end of that short
    // transfer would otherwise be counted as a sector. It goes back in only after the header's
    // transfer has been waited for, just before the data starts.
    EXPECT_EQ(calls, (std::vector<std::string>{"dma handler 0", "start 3", "dma wait 0", "dma handler", "start 512"}));
    EXPECT_EQ(LW(S_LEFT), 2u) << "counted by the DMA-end handler";
    EXPECT_EQ(LW(S_NEXT_DEST), DEST + 2048);

    calls.clear();
    call(DMA_END_HANDLER);
    EXPECT_EQ(LW(S_LEFT), 1u);
    EXPECT_EQ(LW(S_NEXT_DEST), DEST + 4096);
    EXPECT_EQ(LW(S_NEXT_SECTOR), 1001u);
    EXPECT_TRUE(calls.empty());
    // The second completion takes S_LEFT from 1 to 0 and ends the read from within the DMA-end
    // handler. The DMA handler found before the read goes back in before the pause is sent.
    call(DMA_END_HANDLER);
    EXPECT_EQ(calls, (std::vector<std::string>{"dma handler " + std::to_string(0x807F01C0u), "command 9"}));
    ASSERT_EQ(read_ends.size(), 1u);
    EXPECT_EQ(read_ends[0].a0, 2u);
    // This handler is called without a result pointer, so it must use the one that the data-ready
    // handler stored in S_RESULT.
    EXPECT_EQ(read_ends[0].a1, DATA_READY_RESULT) << "the last data-ready result pointer";
}

// The read start, routine by routine.
class CdReadStart : public CdLibrary {
protected:
    std::vector<std::string> calls;
    uint32_t blank = 640;
    uint32_t control_answer = 1;
    void SetUp() override {
        CdLibrary::SetUp();
        sandbox_fake(BLANK_QUERY, [this](const sandbox_args&) { R[2] = blank; });
        sandbox_fake(CD_CONTROL, [this](const sandbox_args& a) {
            std::string p;
            // The parameter of command 14 is a mode byte, that of the others here a position, so
            // each is logged in its own form: "control 14 128" or "control 2 1000".
            if (a.a[1]) p = " " + std::to_string(a.a[0] == 14 ? LBU(a.a[1]) : (uint32_t)sector_of(a.a[1]));
            calls.push_back("control " + std::to_string(a.a[0]) + p);
            // The pause is accepted even when control_answer is 0, so a failing start gets as far
            // as its seek or its mode.
            R[2] = a.a[0] == 9 ? 1 : control_answer;
        });
        sandbox_fake(COMMAND_RETRY, [this](const sandbox_args& a) {
            calls.push_back("command " + std::to_string(a.a[0]) + " " + std::to_string(a.a[1]));
            R[2] = 1;
        });
        sandbox_fake(FWD_RESET, [this](const sandbox_args&) { calls.push_back("reset"); });
        sandbox_fake(FWD_DMA_HANDLER, [this](const sandbox_args& a) {
            calls.push_back("dma handler " + std::to_string(a.a[0]));
            R[2] = 0;
        });
        SW(S_SECTORS, 3);
        SW(S_FIRST_DEST, DEST);
        SW(S_NEXT_DEST, 0);
        // The drive's last mode below is 0x80 as well. Comparing whole words would find a
        // difference and send a needless set mode.
        SW(S_MODE, 0xFFFFFF80u); // the low byte is the mode
        SW(S_LEFT, 0x77);
        SW(COMPLETION_CALLBACK, T_COMPLETION_CB);
        SW(DATA_READY_CALLBACK, 0x807F0180u);
        guest_write(LAST_POSITION, position(1000).data(), 3);
        SB(LAST_MODE, 0x80);
    }
};

TEST_F(CdReadStart, NewReadGoesOnFromTheLastLocation) {
    EXPECT_EQ(call(READ_START, 0), 3u);
    // A new read sends no set location: it relies on the one its caller issued and takes the first
    // expected sector from the last position. The answer is the number of sectors to come.
    EXPECT_EQ(calls, (std::vector<std::string>{"reset", "command 6 0"})) << "the mode unchanged: no set mode";
    EXPECT_EQ(LW(S_LEFT), 3u);
    EXPECT_EQ(LW(S_NEXT_DEST), DEST);
    EXPECT_EQ(LW(S_NEXT_SECTOR), 1000u);
    EXPECT_EQ(LW(S_LAST_BLANK), 640u);
    EXPECT_EQ(LW(COMPLETION_CALLBACK), 0u);
    EXPECT_EQ(LW(DATA_READY_CALLBACK), DATA_READY_HANDLER);

    calls.clear();
    SB(LAST_MODE, 0xA0);
    EXPECT_EQ(call(READ_START, 0), 3u);
    EXPECT_EQ(calls, (std::vector<std::string>{"reset", "control 14 128", "command 6 0"}));
}

TEST_F(CdReadStart, RestartPausesSeeksAndSetsTheModeAgain) {
    EXPECT_EQ(call(READ_START, 1), 3u);
    EXPECT_EQ(kernel_console(), "CdRead: retry...\n");
    // After an error the drive has moved on, so the restart goes back to the last set position. It
    // also sends the mode although it matches the last one, since the drive's own state is no
    // longer taken for granted.
    EXPECT_EQ(calls, (std::vector<std::string>{"control 9", "control 2 1000", "reset", "control 14 128", "command 6 0"}));
}

TEST_F(CdReadStart, BackgroundModeSwapsTheDmaHandler) {
    SW(S_TRANSFER_MODE, 1);
    EXPECT_EQ(call(READ_START, 0), 3u);
    // The handler must be in place before command 6, as the first sector can arrive at any time
    // after it. It is out during the reset, so that a transfer ending there is not counted.
    EXPECT_EQ(calls, (std::vector<std::string>{"dma handler 0", "reset", "dma handler " + std::to_string(DMA_END_HANDLER),
                                               "command 6 0"}));
}

TEST_F(CdReadStart, FailedCommandsFailTheStart) {
    control_answer = 0;
    EXPECT_EQ(call(READ_START, 1), 0xFFFFFFFFu) << "the seek";
    EXPECT_EQ(LW(S_LEFT), 0xFFFFFFFFu);
    calls.clear();
    // A last mode other than 0x80 makes a new read send set mode, the only step of it that
    // control_answer can fail. Command 6 must then not go out.
    SB(LAST_MODE, 0);
    EXPECT_EQ(call(READ_START, 0), 0xFFFFFFFFu) << "the mode";
    EXPECT_EQ(calls, (std::vector<std::string>{"reset", "control 14 128"}));
}

// With the lid open the start only asks for the status, moves the time-out reference and
// fails; the message comes every 64 blanks.
TEST_F(CdReadStart, OpenLidAsksForTheStatusAndFails) {
    SW(DRIVE_STATUS, 0x12);
    for (uint32_t b : {640u, 641u}) {
        SCOPED_TRACE(b);
        blank = b;
        calls.clear();
        kernel_console().clear();
        EXPECT_EQ(call(READ_START, 0), 0xFFFFFFFFu);
        EXPECT_EQ(calls, (std::vector<std::string>{"command 1 0"}));
        // Each failed start with the lid open moves the reference to the present blank, so the
        // time the lid stays open does not use up the 1200 blanks allowed for the read.
        EXPECT_EQ(LW(S_TIMEOUT_FROM), b);
        EXPECT_EQ(LW(S_LEFT), 0xFFFFFFFFu);
        EXPECT_EQ(kernel_console(), b % 64 ? "" : "CdRead: Shell open...\n");
    }
}

// ---------------------------------------------------------------------------
// A whole read against the controller model, with the real interrupt manager, DMA table and
// bus: the data-ready handler runs from interrupt line 2, the background transfers end at
// channel 3's completion on line 3.

class CdReadWhole : public CdLibrary {
protected:
    static constexpr uint32_t FIRST = 1000;
    std::vector<std::vector<uint8_t>> data;
    // These tests enter at the read start, so the words it expects to find ready are planted here:
    // the count, the destination, the mode, the transfer size and the kept completion callback.
    // The last mode equals the wanted one, which keeps set mode out of the command lists.
    void SetUp() override {
        CdLibrary::SetUp();
        bus_recorder_start(true);
        psx_hooks.io_read = psx_io_read;
        cd_controller_install();
        plant_irq_manager(OP_TABLE, 0x800A00ECu, 0x8009FE44u, 0x80108100u);
        plant_vblank_wait();
        SW(0x1F801114u, 0x100);
        guest_idle_install(T_IDLE);
        call(LIGHT_RESET);
        SB(0x800C89FCu, 2); // nothing pending
        for (uint32_t i = 0; i < 3; i++) {
            std::vector<uint8_t> d(2048);
            // The start value depends on the sector, so sectors stored in the wrong order or twice
            // would not compare equal.
            for (uint32_t k = 0; k < 2048; k++) d[k] = (uint8_t)(i * 31 + k * 7);
            data.push_back(d);
        }
        SW(S_SECTORS, 3);
        SW(S_FIRST_DEST, DEST);
        SW(S_MODE, 0x80);
        SW(S_WORDS, 512);
        SW(S_KEPT_COMPLETION, T_COMPLETION_CB);
        SW(READ_END_CALLBACK, T_READ_END);
        guest_write(LAST_POSITION, position(FIRST).data(), 3);
        SB(LAST_MODE, 0x80);
    }
    void TearDown() override { cd_controller_remove(); }
    // A sector as the controller delivers it: the 12-byte header with its position, then data.
    std::vector<uint8_t> sector(uint32_t n, const std::vector<uint8_t>& d) {
        std::vector<uint8_t> s = position((int32_t)n);
        s.resize(12, 0);
        s.insert(s.end(), d.begin(), d.end());
        return s;
    }
    // One acknowledge, interrupt 3, then a data-ready, interrupt 1, per sector. The data follows
    // the place in the list and not the sector number: a lone wrong sector carries the first
    // sector's bytes, and only its header gives it away.
    std::vector<cd_interrupt> read_answers(const std::vector<uint32_t>& sectors) {
        std::vector<cd_interrupt> a = {{3, {0x22}, {}, 2000}};
        for (size_t i = 0; i < sectors.size(); i++)
            a.push_back({1, {0x22}, sector(sectors[i], data[i % 3]), 30000});
        return a;
    }
    // The pause is answered twice, by the acknowledge and later by interrupt 2 for its completion.
    void pause_answers() { cd_controller_answer(CD_TEST_PAUSE, {{3, {0x02}, {}, 500}, {2, {0x02}, {}, 5000}}); }
    std::vector<uint8_t> all_data() {
        std::vector<uint8_t> v;
        for (const auto& d : data) v.insert(v.end(), d.begin(), d.end());
        return v;
    }
};

TEST_F(CdReadWhole, ThreeSectorsArriveByInterruptsAndTheReadEnds) {
    cd_controller_answer(CD_TEST_READ, read_answers({FIRST, FIRST + 1, FIRST + 2}));
    pause_answers();
    EXPECT_EQ(call(READ_START, 0), 3u);
    EXPECT_TRUE(read_ends.empty()) << "the sectors come later";
    // The start only sends the command. The sectors, the pause and the read-end callback come from
    // interrupts, which are taken while the guest idles.
    guest_idle_until(psx_cycles + 400000);
    ASSERT_EQ(read_ends.size(), 1u);
    EXPECT_EQ(read_ends[0].a0, 2u);
    EXPECT_EQ(read_ends[0].a1, DATA_READY_RESULT);
    EXPECT_EQ(guest_read(DEST, 3 * 2048), all_data());
    EXPECT_EQ(LW(S_LEFT), 0u);
    EXPECT_EQ(LW(S_NEXT_SECTOR), FIRST + 3);
    std::vector<uint8_t> sent;
    for (const auto& c : cd_controller.commands) sent.push_back(c.code);
    EXPECT_EQ(sent, (std::vector<uint8_t>{6, 9})) << "read, then pause";
    // The callbacks go back in before the pause is sent. In the other order its completion would
    // find the word still at 0 and the caller would not hear of it.
    EXPECT_EQ(completion_calls, 1) << "the restored completion callback hears the pause complete";
    EXPECT_EQ(kernel_console(), "");
}

TEST_F(CdReadWhole, AWrongSectorRestartsTheReadFromItsFirstSector) {
    // The two answers are used in turn: the first read command gets the wrong sector, the one sent
    // by the restart gets the three right ones.
    cd_controller_answer(CD_TEST_READ, read_answers({FIRST + 5}));
    cd_controller_answer(CD_TEST_READ, read_answers({FIRST, FIRST + 1, FIRST + 2}));
    pause_answers();
    EXPECT_EQ(call(READ_START, 0), 3u);
    guest_idle_until(psx_cycles + 600000);
    EXPECT_EQ(kernel_console(), "CdRead: sector error\nCdRead: retry...\n");
    ASSERT_EQ(read_ends.size(), 1u);
    EXPECT_EQ(read_ends[0].a0, 2u);
    EXPECT_EQ(guest_read(DEST, 3 * 2048), all_data());
    std::vector<uint8_t> sent;
    for (const auto& c : cd_controller.commands) sent.push_back(c.code);
    // The restart's own pause and set location go through the CD_CONTROL entry and do not show in
    // the model's list; the two reads and the final pause do.
    EXPECT_EQ(sent, (std::vector<uint8_t>{6, 6, 9}));
}

TEST_F(CdReadWhole, BackgroundTransfersEndAtTheChannelThreeCompletion) {
    SW(S_TRANSFER_MODE, 1);
    // No DMA handler was present before this read, so 0 is what must be back in the table at the
    // end.
    SW(S_KEPT_DMA, 0);
    cd_controller_answer(CD_TEST_READ, read_answers({FIRST, FIRST + 1, FIRST + 2}));
    pause_answers();
    EXPECT_EQ(call(READ_START, 0), 3u);
    // The table has one word per DMA channel, and channel 3 is the one that serves the CD.
    EXPECT_EQ(LW(DMA_TABLE + 4 * 3), DMA_END_HANDLER);
    guest_idle_until(psx_cycles + 400000);
    ASSERT_EQ(read_ends.size(), 1u);
    EXPECT_EQ(read_ends[0].a0, 2u);
    EXPECT_EQ(guest_read(DEST, 3 * 2048), all_data());
    EXPECT_EQ(LW(DMA_TABLE + 4 * 3), 0u) << "the handler it found";
    EXPECT_EQ(bus_writes_to(0x1F8010B8u).back(), (bus_access{0x1F8010B8u, 0x11400100u, 4}));
}

// ---------------------------------------------------------------------------
// Reset, events, accessors and forwarders

TEST_F(CdLibrary, LibraryResetChoosesTheDriversResets) {
    // Mode 2 does the light reset alone and succeeds whatever that leaves in v0. The other modes
    // do the full one, and mode 1 goes on to the audio set-up, but only if the full reset answered
    // 0. Any answer other than 0 from either of these makes the result 0.
    struct reset_case {
        uint32_t mode, full_answer, audio_answer, result;
        std::vector<uint32_t> called;
    } cases[] = {
        {2, 0, 0, 1, {LIGHT_RESET}},
        {0, 0, 0, 1, {FULL_INIT}},
        {1, 0, 0, 1, {FULL_INIT, CD_AUDIO}},
        {1, 0xFFFFFFFFu, 0, 0, {FULL_INIT}},
        {1, 0, 5, 0, {FULL_INIT, CD_AUDIO}},
        {3, 0, 0, 1, {FULL_INIT}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> called;
        sandbox_fake(LIGHT_RESET, [&](const sandbox_args&) { called.push_back(LIGHT_RESET); });
        sandbox_fake(FULL_INIT, [&](const sandbox_args&) {
            called.push_back(FULL_INIT);
            R[2] = c.full_answer;
        });
        sandbox_fake(CD_AUDIO, [&](const sandbox_args&) {
            called.push_back(CD_AUDIO);
            R[2] = c.audio_answer;
        });
        EXPECT_EQ(call(LIBRARY_RESET, c.mode), c.result) << c.mode;
        EXPECT_EQ(called, c.called) << c.mode;
    }
}

TEST_F(CdLibrary, EventDeliverersDeliverTheLibrarysEvents) {
    // The arguments 1 and 2 must not turn up in the kernel calls: each deliverer passes constants
    // of its own. The first sends event 0x20, the other two both send 0x40.
    for (uint32_t e : {EVENT_A, EVENT_B, EVENT_C}) call(e, 1, 2);
    EXPECT_EQ(kernel_calls(), (std::vector<kernel_call>{kernel_call_of(0xB0, 0x07, 0xF0000003u, 0x20),
                                                        kernel_call_of(0xB0, 0x07, 0xF0000003u, 0x40),
                                                        kernel_call_of(0xB0, 0x07, 0xF0000003u, 0x40)}));
}

TEST_F(CdLibrary, AccessorsAnswerTheDriversWords) {
    SW(DRIVE_STATUS, 0x12);
    SB(LAST_MODE, 0xA0);
    EXPECT_EQ(call(DRIVE_STATUS_Q), 0x12u);
    EXPECT_EQ(call(LAST_MODE_Q), 0xA0u);
    // This one answers with the address of the position and not its bytes, so a caller reads what
    // the drive's last set location holds at that moment.
    EXPECT_EQ(call(LAST_POSITION_Q), LAST_POSITION);
}

TEST_F(CdLibrary, ForwardersPassTheirArgumentsAndTheAnswer) {
    struct forward_case {
        uint32_t routine, target;
        std::vector<uint32_t> args; // what the target sees in a0, a1
    } cases[] = {
        {FWD_RESET, RESET, {11, 22}},
        {FWD_READY_WAIT, READY_WAIT, {11, 22}},
        {FWD_TRANSFER_WAIT, TRANSFER_WAIT, {11, 22}},
        {FWD_TRANSFER_START, TRANSFER_START, {11, 22}},
        {FWD_DMA_WAIT, DMA_WAIT, {11, 22}},
        {FWD_DMA_HANDLER, DMA_FRONT, {3, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routine);
        sandbox_fake(c.target, [](const sandbox_args&) { R[2] = 0x5A5A; });
        EXPECT_EQ(call(c.routine, 11, 22), 0x5A5Au);
        ASSERT_EQ(sandbox_fake_calls(c.target).size(), 1u);
        EXPECT_EQ(sandbox_fake_calls(c.target)[0].a[0], c.args[0]);
        EXPECT_EQ(sandbox_fake_calls(c.target)[0].a[1], c.args[1]);
    }
}

} // namespace
