// The cameras at race start and the requests of other subsystems: the view set-up for two
// humans, one and none (and a third human, online), the intro flags, the snap, shake and
// view-button requests offline and online, the trivial routines, the two read-outs and the
// replay snapshots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/hooks.h"
#include "runtime/guest/hooks.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/net/netplay_state.h"
#include "tests/recomp/game_cameras_support.h"

using namespace camera_test;

namespace {

// Fixture whose planted values differ from one another, so that a result read back from guest
// memory tells which style table, style count or range entry the set-up chose.
class CameraSetUp : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        // Each table's first entry has its own mode, so the table chosen shows.
        put_style(STYLES_ONE, 0, {1, 0, 0, 0, 0, 0});
        // Modes 1, 2 and 3 mark the tables for one view, two views and no human; the mode that
        // lands in a camera's record therefore names the table it came from.
        put_style(STYLES_TWO, 0, {2, 0, 0, 0, 0, 0});
        put_style(STYLES_NO_HUMAN, 0, {3, 0, 0, 0, 0, 0});
        // The two counts differ as well. The tests expect 4 from the planted 5 when a human races,
        // but the full 7 when none does, so the human count loses one and the other does not.
        SB(STYLE_COUNT_HUMAN, 5);
        SB(STYLE_COUNT_NO_HUMAN, 7);
        std::vector<uint32_t> ranges;
        // Twelve distinct values, four tracks by three variants. Since entry n holds 100 + 11n, a
        // wrong index shows as a wrong value: 188 can come from entry 8 alone.
        for (uint32_t n = 0; n < 12; n++) ranges.push_back(100 + 11 * n);
        guest_data_plant_values("camera_range_table", ranges);
    }
    // A roster of the given kinds (1 = human) on track 2, variant 3.
    static void roster(const std::vector<uint8_t>& kinds, uint8_t track = 2, uint8_t variant = 3) {
        // The set-up record keeps track, variant and racer count in bytes 22 to 24.
        SB(SETUP_RECORD + 22, track);
        SB(SETUP_RECORD + 23, variant);
        SB(SETUP_RECORD + 24, (uint32_t)kinds.size());
        // Racer records are 13 bytes long from byte 36, with the kind at byte 9 of each; racer 2's
        // kind is thus at 36 + 26 + 9 = 71.
        for (size_t i = 0; i < kinds.size(); i++) SB(SETUP_RECORD + 36 + 13 * (uint32_t)i + 9, kinds[i]);
    }
};

// Runs the set-up on four rosters and compares both 100-byte camera records whole, so a stray
// write anywhere in them fails as surely as a missing one.
TEST_F(CameraSetUp, ViewsStylesAndBothRecordsForTwoHumansOneAndNone) {
    struct setup_case {
        const char* name;
        std::vector<uint8_t> kinds;
        uint32_t views, table, style_count, no_human, mode;
    };
    // Kind 2 does not count as human: the demo race has one such racer and still takes the
    // no-human table. Humans need not come first in the roster either, and three of them are
    // clamped to two views.
    const setup_case cases[] = {
        {"two humans", {1, 0, 1, 0, 0, 0}, 2, STYLES_TWO, 4, 0, 2},
        {"one human", {0, 0, 1, 2, 0, 0}, 1, STYLES_ONE, 4, 0, 1},
        {"demo race", {0, 2, 0, 0, 0, 0}, 1, STYLES_NO_HUMAN, 7, 1, 3},
        {"three humans", {1, 1, 1, 0}, 2, STYLES_TWO, 4, 0, 2},
    };
    for (const setup_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Non-zero patterns go in first; otherwise a record that the set-up failed to clear could
        // pass for a cleared one.
        fill_camera(0, 0x10);
        fill_camera(1, 0x40);
        // Marks the first actor bytes, which are compared at the end of the case to catch a write
        // meant for a third camera, as the three-human roster might provoke.
        for (uint32_t k = 0; k < 16; k++) SB(ACTORS + k, 0xA5);
        roster(c.kinds);
        EXPECT_EQ(call(SETUP, SETUP_RECORD), 1u);
        EXPECT_EQ(LBU(VIEWS), c.views);
        EXPECT_EQ(LW(STYLE_TABLE), c.table);
        EXPECT_EQ(LBU(STYLE_COUNT), c.style_count);
        EXPECT_EQ(LBU(NO_HUMAN), c.no_human);
        EXPECT_EQ(LHU(RANGE), 100u + 11u * 8u) << "entry 3 x 2 + 3 - 1 of the range table";
        for (uint32_t i = 0; i < 2; i++) {
            SCOPED_TRACE(i);
            // The expected record starts as all zeros and gains values just for a camera in use.
            // With one view, camera 1 must therefore be entirely zero, its snap request included.
            std::vector<uint8_t> want(100, 0);
            if (i < c.views) {
                want[C_NUMBER] = (uint8_t)i;
                want[C_TARGET] = c.no_human ? 0 : (uint8_t)i;
                want[C_SNAP] = 1;
                want[C_MODE] = (uint8_t)c.mode;
                // The projection is compared byte by byte, low byte first, as the guest stores it.
                want[C_PROJECTION] = QUARTER_TURN & 0xFF;
                want[C_PROJECTION + 1] = QUARTER_TURN >> 8;
            }
            EXPECT_EQ(guest_read(camera(i), 100), want) << "cleared whatever the view count, then started";
        }
        EXPECT_EQ(guest_read(ACTORS, 16), std::vector<uint8_t>(16, 0xA5)) << "no camera past the two records";
    }
}

// The entry is 3 x track + variant - 1, with tracks counted from 0 and variants from 1. Track 1,
// variant 1 gives 3, and track 3, variant 3 gives 11, the last planted entry, which holds 221.
TEST_F(CameraSetUp, CameraRangeFollowsTrackAndVariant) {
    struct range_case {
        uint8_t track, variant;
        uint32_t entry;
    };
    for (const range_case c : {range_case{0, 1, 0}, {0, 3, 2}, {1, 1, 3}, {3, 3, 11}}) {
        SCOPED_TRACE(c.entry);
        roster({1}, c.track, c.variant);
        call(SETUP, SETUP_RECORD);
        EXPECT_EQ(LHU(RANGE), 100u + 11u * c.entry);
    }
}

// Fixes the order around an online set-up: the roster hook runs before the guest routine touches
// anything, and the viewports hook runs once the views, table, range and camera 0 are ready. Each
// hook checks the state it finds at that moment.
TEST_F(CameraSetUp, OnlineRosterHookFirstViewportsHookLastOneView) {
    // Static storage lets the hook lambdas use the log without a capture. It also outlives the
    // test body, hence the clear before use.
    static std::vector<std::string> log;
    log.clear();
    multiplayer_race_mode = 1;
    roster({1, 0}, 1, 1);
    // A value the set-up would not produce, so the roster hook can tell that the view count has
    // not been written yet.
    SB(VIEWS, 0x77);
    car_hooks.multiplayer_setup_4car_roster = [] {
        log.push_back("roster");
        EXPECT_EQ(LBU(VIEWS), 0x77u) << "before any guest work";
        // The session's six racers, all human.
        SB(SETUP_RECORD + 24, 6);
        // The hook turns a two-racer roster into six humans. These bytes stay in the set-up
        // record, and the offline call at the end of the test relies on them.
        for (uint32_t i = 0; i < 6; i++) SB(SETUP_RECORD + 36 + 13 * i + 9, 1);
    };
    frame_hooks.multiplayer_setup_viewports = [] {
        log.push_back("viewports");
        // Six humans would give two views offline; online the count is already one when this hook
        // runs, and the one-player style table goes with it.
        EXPECT_EQ(LBU(VIEWS), 1u) << "one view for six humans";
        EXPECT_EQ(LW(STYLE_TABLE), STYLES_ONE);
        EXPECT_EQ(LBU(camera(0) + C_SNAP), 1u) << "after the set-up's own work";
        EXPECT_EQ(LHU(RANGE), 100u + 11u * 3u);
    };
    EXPECT_EQ(call(SETUP, SETUP_RECORD), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"roster", "viewports"}));
    EXPECT_EQ(guest_read(camera(1), 100), std::vector<uint8_t>(100, 0));

    // The second call reuses the record as the roster hook left it, so the online flag is the sole
    // input that changes.
    log.clear();
    multiplayer_race_mode = 0;
    call(SETUP, SETUP_RECORD);
    EXPECT_TRUE(log.empty()) << "offline neither hook is called";
    EXPECT_EQ(LBU(VIEWS), 2u) << "the six humans now count, clamped to the two cameras";
}

// ---------------------------------------------------------------------------
// Intro flags

TEST_F(CameraSetUp, IntroFlagsStartForEveryViewAndEndOnce) {
    SB(VIEWS, 1);
    call(INTRO_START);
    EXPECT_EQ(LBU(camera(0) + C_INTRO), 1u);
    EXPECT_EQ(LBU(camera(1) + C_INTRO), 0u) << "camera 1 is not in use";
    SB(VIEWS, 2);
    call(INTRO_START);
    EXPECT_EQ(LBU(camera(1) + C_INTRO), 1u);

    // Camera 1 is in use but has its flag down, and 77 stands for a blend already running there;
    // the end request must skip it.
    SB(camera(1) + C_INTRO, 0);
    SW(camera(1) + C_BLEND, 77);
    call(INTRO_END);
    EXPECT_EQ(LBU(camera(0) + C_INTRO), 0u);
    EXPECT_EQ(LW(camera(0) + C_BLEND), 5000u);
    EXPECT_EQ(LW(camera(1) + C_BLEND), 77u) << "a camera without the flag is left alone";
    // 5000 less 25, a blend that has begun to count down. Ending again must not set it back to
    // 5000.
    SW(camera(0) + C_BLEND, 4975);
    call(INTRO_END);
    EXPECT_EQ(LW(camera(0) + C_BLEND), 4975u) << "a second call does nothing";
}

// ---------------------------------------------------------------------------
// Requests of one camera, offline and online.

TEST_F(CameraSetUp, SnapShakeAndViewButtonReachTheirCamera) {
    struct request_case {
        const char* name;
        int online;    // 0 offline, 1 hosting, 2 joining
        uint32_t a0;
        int camera;    // the camera written, -1 none
    };
    // The indices 0x101 and 0x100 have bits above the low byte, which must be ignored: they act as
    // 1 and 0.
    const request_case cases[] = {
        {"offline player 0", 0, 0, 0},
        {"offline player 1", 0, 1, 1},
        {"offline low byte", 0, 0x101, 1},
        {"offline third player", 0, 2, -1},
        {"host, own index", 1, 0, 0},
        {"host, other index", 1, 1, -1},
        {"host, low byte", 1, 0x100, 0},
        {"joiner, own index on camera 0", 2, 1, 0},
        {"joiner, other index", 2, 0, -1},
    };
    struct routine {
        uint32_t addr, offset, width, value;
    };
    // Where each request lands, how many bytes it writes and the value expected. The button value
    // 9 is the low byte of the 0x309 passed as second argument; snap and shake store fixed values
    // whatever that argument is.
    const routine routines[] = {{SNAP, C_SNAP, 1, 1}, {SHAKE, C_IMPACT, 4, 250}, {VIEW_BUTTON, C_BUTTON, 1, 9}};
    for (const request_case& c : cases) {
        for (const routine& r : routines) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(r.addr));
            fill_camera(0, 0x10);
            fill_camera(1, 0x40);
            std::vector<uint8_t> actor0 = guest_read(ACTORS, 100);
            multiplayer_race_mode = c.online != 0;
            net.options.mode = c.online == 2 ? NETPLAY_MODE_JOIN : c.online == 1 ? NETPLAY_MODE_HOST : NETPLAY_MODE_NONE;
            net.local_player = c.online == 2 ? 1 : 0;
            std::vector<uint8_t> want0 = guest_read(camera(0), 100), want1 = guest_read(camera(1), 100);
            // When no camera should be written this still refers to camera 1's copy, but the check
            // on the next line leaves it unchanged, so both records are expected as they were.
            std::vector<uint8_t>& want = c.camera == 0 ? want0 : want1;
            // Spreads the value over its bytes from the low end: the shake's 250 becomes 0xFA
            // followed by three zeros, so the upper bytes of the word are checked too.
            if (c.camera >= 0)
                for (uint32_t k = 0; k < r.width; k++) want[r.offset + k] = (uint8_t)(r.value >> (8 * k));
            call(r.addr, c.a0, 0x309);
            EXPECT_EQ(guest_read(camera(0), 100), want0);
            EXPECT_EQ(guest_read(camera(1), 100), want1);
            EXPECT_EQ(guest_read(ACTORS, 100), actor0) << "an index of 2 writes nothing over the actors";
        }
    }
}

TEST_F(CameraSetUp, TrivialRoutines) {
    EXPECT_EQ(call(RETURNS_ONE), 1u);
    uint32_t before[32];
    // Gives each register its own value, so that a changed or swapped one shows. Register 0 is
    // left out because it is fixed at zero on MIPS.
    for (int r = 1; r < 32; r++) R[r] = 0x1000u * (uint32_t)r + 7;
    // The stack and global pointers need their sandbox values back, as the loop above has just
    // overwritten them.
    R[29] = SANDBOX_SP;
    R[28] = SANDBOX_GP;
    for (int r = 0; r < 32; r++) before[r] = R[r];
    // Called directly, since the call helper would first overwrite registers 4 to 7 with its
    // arguments.
    sandbox_call(NOTHING);
    // The comparison covers the registers apart from s0 to s7 (16 to 23), the frame pointer (30)
    // and the return address (31).
    for (int r = 1; r < 32; r++)
        if (r != 31 && !(r >= 16 && r <= 23) && r != 30) {
            EXPECT_EQ(R[r], before[r]) << "register " << r;
        }
}

// ---------------------------------------------------------------------------
// Read-outs

class CameraReadOut : public CameraTest {};

TEST_F(CameraReadOut, ReadOutCopiesCameraIForDrawing) {
    constexpr uint32_t OUT = 0x80160000u, SP_ARGS = SANDBOX_SP;
    // Three rows of three cells, while the axes are columns. The side axis takes cells 0, 3 and 6,
    // and 0x8000, 1 and 0xFFFF widen to -32768, 1 and -1.
    const uint16_t cells[9] = {0x8000, 0x7FFF, 0xF000, 1, 2, 3, 0xFFFF, 5, 6};
    struct mode_case {
        uint8_t mode, flag;
    };
    // The flag byte is 1 for mode 0 and 0 for the other modes tried.
    for (const mode_case m : {mode_case{0, 1}, {1, 0}, {4, 0}, {255, 0}}) {
        SCOPED_TRACE(m.mode);
        // A background pattern in the output area, so that a word written past the end of an axis
        // can be seen.
        for (uint32_t k = 0; k < 0x80; k++) SB(OUT + k, 0xEE);
        fill_camera(0, 0);
        for (uint32_t k = 0; k < 4; k++) SW(camera(1) + C_POS + 4 * k, 0x1111u * (k + 1));
        for (uint32_t k = 0; k < 9; k++) SH(camera(1) + C_MATRIX + 2 * k, cells[k]);
        SW(camera(1) + C_PROJECTION, 0x12345);
        SB(camera(1) + C_MODE, m.mode);
        SB(camera(1) + C_TARGET, 4);
        // Arguments five to eight go on the stack from sp + 16; the 16 bytes below belong to the
        // four register arguments in the MIPS calling convention.
        SW(SP_ARGS + 16, OUT + 0x30);
        SW(SP_ARGS + 20, OUT + 0x40);
        SW(SP_ARGS + 24, OUT + 0x44);
        SW(SP_ARGS + 28, OUT + 0x45);
        // Index 0x101 must select camera 1 by its low byte. Camera 0 holds another pattern, so
        // reading the wrong record fails.
        call(READ_CAMERA, 0x101, OUT, OUT + 0x10, OUT + 0x20);
        for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(LW(OUT + 4 * k), 0x1111u * (k + 1));
        EXPECT_EQ(read_vec(OUT + 0x10), (vec3{-32768, 1, -1})) << "the side axis, sign-extended";
        EXPECT_EQ(read_vec(OUT + 0x20), (vec3{32767, 2, 5}));
        EXPECT_EQ(read_vec(OUT + 0x30), (vec3{-4096, 3, 6}));
        EXPECT_EQ(LW(OUT + 0x1C), 0xEEEEEEEEu) << "the word after an axis is not written";
        EXPECT_EQ(LW(OUT + 0x40), 0x12345u);
        EXPECT_EQ(LBU(OUT + 0x44), m.flag);
        EXPECT_EQ(LBU(OUT + 0x45), 4u);
    }
}

TEST_F(CameraReadOut, ListenerIsCameraZeroInSplitScreen) {
    constexpr uint32_t OUT = 0x80160000u;
    SB(VIEWS, 2);
    // Eight words in a row, 100 to 107: the first four must reach the first output and the next
    // four the second.
    for (uint32_t k = 0; k < 8; k++) SW(camera(0) + C_POS + 4 * k, 100 + k);
    for (uint32_t k = 0; k < 9; k++) SH(camera(0) + C_MATRIX + 2 * k, (uint16_t)(k == 4 ? 0xF000 : k));
    // Camera 1 is in use too; its different contents would show up if the listener were taken from
    // it.
    fill_camera(1, 0x55);
    call(LISTENER, OUT, OUT + 0x10, OUT + 0x20, OUT + 0x30);
    for (uint32_t k = 0; k < 4; k++) {
        EXPECT_EQ(LW(OUT + 4 * k), 100 + k);
        EXPECT_EQ(LW(OUT + 0x10 + 4 * k), 104 + k);
    }
    EXPECT_EQ(read_vec(OUT + 0x20), (vec3{1, -4096, 7})) << "the forward axis";
    EXPECT_EQ(read_vec(OUT + 0x30), (vec3{2, 5, 8})) << "the up axis";
}

// ---------------------------------------------------------------------------
// Replay snapshots

constexpr uint32_t PART = 0x80135A40u;

class CameraSnapshots : public CameraTest {};

TEST_F(CameraSnapshots, SnapshotQuantisesMatrixCellsAndRestoresThem) {
    struct cell_case {
        int16_t cell;
        int8_t byte;
        int16_t restored;
    };
    // The expected bytes match cell x 127 / 4096 rounded down, after clamping to ±4096: 2048 gives
    // 63.5, so 63, and -2048 gives -64. Going back is byte x 4096 / 127 with the fraction dropped,
    // so 63 returns as 2031. Only some values survive the trip unchanged.
    const cell_case cases[] = {{4096, 127, 4096},   {-4096, -127, -4096}, {0, 0, 0},
                               {-1, -1, -32},       {2048, 63, 2031},     {-2048, -64, -2064},
                               {4095, 126, 4063},   {5000, 127, 4096},    {-5000, -127, -4096},
                               {32767, 127, 4096},  {-32768, -127, -4096}};
    SB(VIEWS, 1);
    for (const cell_case& c : cases) {
        SCOPED_TRACE(c.cell);
        for (uint32_t k = 0; k < 6; k++) SH(camera(0) + C_MATRIX + 2 * k, (uint16_t)c.cell);
        // One view takes 16 bytes, however much room is offered.
        EXPECT_EQ(call(SNAPSHOT_WRITE, PART, 4096), 16u);
        for (uint32_t k = 0; k < 6; k++) EXPECT_EQ((int8_t)LBU(PART + 4 + k), c.byte);
        call(SNAPSHOT_READ, PART, 16);
        for (uint32_t k = 0; k < 6; k++) EXPECT_EQ((int16_t)LHU(camera(0) + C_MATRIX + 2 * k), c.restored);
    }
}

TEST_F(CameraSnapshots, SnapshotPositionsInWholeUnitsModeAndTarget) {
    struct position_case {
        int32_t word;
        int16_t stored;
        int32_t restored;
    };
    // The stored value is the word shifted right by 12, which drops the fraction downwards: -1
    // becomes -1 and returns as -4096. The last case exceeds 16 bits, so 32768 wraps and comes
    // back negative.
    const position_case cases[] = {{18 * 4096 + 4095, 18, 18 * 4096},
                                   {-1, -1, -4096},
                                   {(int32_t)(32768u * 4096u), -32768, -32768 * 4096}};
    SB(VIEWS, 1);
    for (const position_case& c : cases) {
        SCOPED_TRACE(c.word);
        for (uint32_t k = 0; k < 3; k++) SW(camera(0) + C_POS + 4 * k, (uint32_t)c.word);
        SB(camera(0) + C_MODE, 4);
        SB(camera(0) + C_TARGET, 5);
        call(SNAPSHOT_WRITE, PART, 16);
        // The part opens with mode and target as two 16-bit values, low byte first. Six matrix
        // bytes follow from byte 4 and three 16-bit positions from byte 10, which makes 16.
        EXPECT_EQ(guest_read(PART, 4), (std::vector<uint8_t>{4, 0, 5, 0}));
        for (uint32_t k = 0; k < 3; k++) EXPECT_EQ((int16_t)LHU(PART + 10 + 2 * k), c.stored);
        SB(PART + 1, 0xFF); // the high bytes are not read back
        SB(PART + 3, 0xFF);
        SB(camera(0) + C_MODE, 0);
        SB(camera(0) + C_TARGET, 0);
        call(SNAPSHOT_READ, PART, 16);
        EXPECT_EQ(camera_position(0), (vec3{c.restored, c.restored, c.restored}));
        EXPECT_EQ(LBU(camera(0) + C_MODE), 4u);
        EXPECT_EQ(LBU(camera(0) + C_TARGET), 5u);
    }
}

TEST_F(CameraSnapshots, SnapshotNeedsRoomForEveryViewCamera) {
    struct room_case {
        uint32_t views, room, written;
    };
    // Each view needs 16 bytes and the write is all or nothing: 31 bytes for two views store
    // neither camera, although one would fit. With no views, nothing is written even into ample
    // room.
    for (const room_case c : {room_case{2, 31, 0}, {2, 32, 32}, {1, 15, 0}, {1, 16, 16}, {0, 4096, 0}}) {
        SCOPED_TRACE(c.room);
        SB(VIEWS, c.views);
        for (uint32_t k = 0; k < 40; k++) SB(PART + k, 0xCC);
        SB(camera(0) + C_MODE, 1);
        SB(camera(1) + C_MODE, 2);
        EXPECT_EQ(call(SNAPSHOT_WRITE, PART, c.room), c.written);
        for (uint32_t k = c.written; k < 40; k++) EXPECT_EQ(LBU(PART + k), 0xCCu) << "byte " << k;
        if (c.written == 32) {
            EXPECT_EQ(LBU(PART + 16), 2u) << "camera 1 at byte 16";
        }
    }
}

TEST_F(CameraSnapshots, SnapshotRestoreRebuildsRowTwoEndsTheShakeAndKeepsTheRest) {
    SB(VIEWS, 2);
    // The snapshot holds rows 0 and 1 alone, so row 2 must come back as their cross product. Both
    // pairs give (0, 0, 4096). Cells of 0 and ±4096 survive the byte form exactly, which allows an
    // exact comparison.
    const int16_t rows[2][6] = {{4096, 0, 0, 0, 4096, 0}, {0, 4096, 0, -4096, 0, 0}};
    const vec3 row2[2] = {{0, 0, 4096}, {0, 0, 4096}};
    for (uint32_t i = 0; i < 2; i++)
        for (uint32_t k = 0; k < 6; k++) SH(camera(i) + C_MATRIX + 2 * k, (uint16_t)rows[i][k]);
    call(SNAPSHOT_WRITE, PART, 64);
    // The records are overwritten after the snapshot is taken, so a matching matrix can only come
    // from the restore. The pending shake of 250 is there to be ended.
    for (uint32_t i = 0; i < 2; i++) {
        fill_camera(i, (uint8_t)(0x20 * i + 3));
        SW(camera(i) + C_IMPACT, 250);
    }
    std::vector<uint8_t> before0 = guest_read(camera(0), 100), before1 = guest_read(camera(1), 100);
    call(SNAPSHOT_READ, PART, 32);
    std::vector<uint8_t> once0 = guest_read(camera(0), 100), once1 = guest_read(camera(1), 100);
    for (uint32_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t>& before = i ? before1 : before0;
        const std::vector<uint8_t>& after = i ? once1 : once0;
        vec3 got{(int16_t)LHU(camera(i) + 48), (int16_t)LHU(camera(i) + 50), (int16_t)LHU(camera(i) + 52)};
        EXPECT_EQ(got, row2[i]);
        EXPECT_EQ(LW(camera(i) + C_IMPACT), 0u);
        for (uint32_t k = 0; k < 100; k++) {
            // The bytes a restore may change: three position words, the nine matrix cells, mode,
            // target and the shake word. The fourth position word is outside this set and must be
            // kept.
            bool restored = (k >= C_POS && k < C_POS + 12) || (k >= C_MATRIX && k < C_MATRIX + 18) || k == C_MODE ||
                            k == C_TARGET || (k >= C_IMPACT && k < C_IMPACT + 4);
            if (!restored) {
                EXPECT_EQ(after[k], before[k]) << "byte " << k << " is kept";
            }
        }
    }
    call(SNAPSHOT_READ, PART, 32);
    EXPECT_EQ(guest_read(camera(0), 100), once0) << "a second restore changes nothing";
    EXPECT_EQ(guest_read(camera(1), 100), once1);

    // The snapshot bytes are still in place and valid; the view count alone must stop the restore.
    SB(VIEWS, 0);
    fill_camera(0, 9);
    std::vector<uint8_t> untouched = guest_read(camera(0), 100);
    call(SNAPSHOT_READ, PART, 32);
    EXPECT_EQ(guest_read(camera(0), 100), untouched) << "no view camera, nothing restored";
}

} // namespace
