// The race's load steps with doubles for the graphics core, the cars, the world and the race
// modules: the race and level load sequence (its loading picture and the digit that cycles,
// the loading screen's environments and tiles, the level package's name, the human racers
// counted), load begin and finish, the unload, the sequence back to the menus (and its stop
// on a missing menu picture), and the race state accessors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/guest/hooks.h"
#include "tests/recomp/game_system_support.h"
#include "tests/support/fixtures/tim.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"

namespace {

using namespace game_system;

// Runs the load routines with their neighbours replaced by doubles that append to one ordered
// call_log, so a test checks the sequence of calls as well as the bytes left in guest memory. The
// Loads fixture installs the doubles shared by the tests, and put_setup builds the set-up record
// that the race loads take by address. Doubles either capture arguments in pictures, envs and
// tiles or write back a value that must turn up in a later call. A test may replace a double after
// SetUp, and clears call_log before comparing the log of a further step.
constexpr uint32_t SETUP = 0x80170000u;
// The level header double returns this address, and the menu picture is then expected to be read
// to it and uploaded from it.
constexpr uint32_t LEVEL_BLOCK = 0x80180000u;

// Neighbours.
constexpr uint32_t TEXTURE_READY = 0x80011304u, FRAME_FLAG = 0x800115B0u, FRAME_2D = 0x800122CCu;
constexpr uint32_t VIEWPORTS = 0x8001549Cu, QUEUE_EMPTY = 0x800117E0u, LOAD_IMAGE = 0x800128DCu;
constexpr uint32_t UPLOAD_IMAGE = 0x80012A10u, UI_RESET = 0x8001DAB0u, DRAW_LISTS = 0x80021328u;
constexpr uint32_t BACKDROP = 0x80024200u, PARTICIPANTS = 0x80021708u, PICKUPS = 0x80031334u;
constexpr uint32_t CAR_EFFECTS = 0x80028B34u, PARTICLES = 0x8002BDB4u, CLEAR_COLOUR_BY_NAME = 0x80011310u;
constexpr uint32_t DISPLAY_RESET = 0x80011724u, FREE_HEAP_PRINT = 0x800332A4u, CLEAR_COLOUR = 0x80010E34u;
constexpr uint32_t LEVEL_HEADER = 0x8001E72Cu, TEXTURE_SET = 0x80015648u, SOUND_BANKS = 0x800180ACu;
constexpr uint32_t CAR_BYTES = 0x800217F4u, SHOWCASE = 0x80028184u;
constexpr uint32_t DEF_DISP_ENV = 0x800A3890u, DEF_DRAW_ENV = 0x800A37DCu, PUT_DISP_ENV = 0x800A0A4Cu;
constexpr uint32_t PUT_DRAW_ENV = 0x800A098Cu, DRAW_PRIM = 0x800A08C0u, DRAW_SYNC = 0x800A05A0u;

// Builds the race set-up record: the level name in the 18 bytes from 4 to 21, two bytes at 22 and
// 23, the racer count at 24, the option word at 28, and the roster from 36 in entries of 13 bytes
// whose kind is at offset 9. The kind of entry 0 is therefore at 45 and that of entry 1 at 58.
void put_setup(const std::string& level, uint8_t b22, uint8_t b23, const std::vector<uint8_t>& kinds, uint32_t options) {
    // Some tests build several records at the same address, so a longer name or roster from the
    // previous one must not show through.
    for (uint32_t i = 0; i < 200; i++) SB(SETUP + i, 0);
    guest_write_string(SETUP + 4, level);
    SB(SETUP + 22, b22);
    SB(SETUP + 23, b23);
    SB(SETUP + 24, (uint32_t)kinds.size());
    SW(SETUP + 28, options);
    for (size_t i = 0; i < kinds.size(); i++) SB(SETUP + 36 + 13 * (uint32_t)i + 9, kinds[i]);
}

// Gives the tests the same set of doubles; the vectors belong to the fixture object, so they start
// empty for every test, while call_log is shared and has to be cleared.
class Loads : public ::testing::Test {
protected:
    std::vector<std::string> pictures; // names the image loader was given
    // A row of envs is the filler's address followed by its four numbers, x, y, width and height;
    // a row of tiles is the nine words after the primitive's first word, so index n is byte 4 + 4n
    // of the primitive.
    std::vector<std::vector<uint32_t>> envs, tiles;

    void SetUp() override {
        guest_runtime_reset();
        kernel_recorder_start(true);
        plant_console_output();
        plant_buffer_format();
        plant_system_texts();
        // This is a C++ variable outside guest memory, set by the accessor test; TearDown puts it
        // back to 0 as well, even when an assertion ends a test early.
        multiplayer_race_mode = 0;
        call_log.clear();
        fake_logged_a0(TEXTURE_READY, "texture ready");
        fake_logged(FRAME_FLAG, "frame flag");
        fake_logged(FRAME_2D, "2d frame");
        fake_logged_a0(VIEWPORTS, "viewports");
        fake_logged(HEAP_RESET, "heap reset");
        fake_logged(QUEUE_EMPTY, "queue empty");
        // Stands for the picture loader: logs the name and the placement arguments as two entries,
        // then fills in the image record at a1 that the tiles are built from.
        sandbox_fake(LOAD_IMAGE, [this](const sandbox_args& a) {
            pictures.push_back(guest_read_string(a.a[0]));
            log_call("load " + pictures.back());
            char args[64];
            std::snprintf(args, sizeof args, "image args %u %u %u %u %u", a.a[2], a.a[3], a.stack(0), a.stack(1), a.stack(2));
            log_call(args);
            // Arbitrary marks that the tile checks look for: 0x7FC0 must come back in the upper
            // half of word 2, and 0x0086 plus the tile's index in the upper half of word 4.
            SH(a.a[1] + 28, 0x7FC0);
            SH(a.a[1] + 30, 0x0086);
        });
        // One double serves both fillers. The address is captured by value because the loop
        // variable is gone by the time the double runs.
        for (uint32_t filler : {DEF_DISP_ENV, DEF_DRAW_ENV})
            sandbox_fake(filler, [this, filler](const sandbox_args& a) {
                envs.push_back({filler, a.a[1], a.a[2], a.a[3], a.stack(0)});
                // Set here so that clearing it is visible: the log says "no dither" just when the
                // load has zeroed this byte before putting the drawing environment.
                SB(a.a[0] + 22, 1); // the filler's dither flag
            });
        // An argument other than 0 logs a different text and so fails the comparison of the log.
        sandbox_fake(VBLANK_WAIT, [](const sandbox_args& a) { log_call(a.a[0] == 0 ? "vblank" : "vblank?"); });
        sandbox_fake(PUT_DRAW_ENV, [](const sandbox_args& a) {
            log_call(LBU(a.a[0] + 22) == 0 ? "draw env (no dither)" : "draw env (dither)");
        });
        fake_logged(PUT_DISP_ENV, "display env");
        sandbox_fake(DRAW_PRIM, [this](const sandbox_args& a) {
            std::vector<uint32_t> w;
            for (uint32_t i = 0; i < 9; i++) w.push_back(LW(a.a[0] + 4 + 4 * i));
            tiles.push_back(w);
            log_call("tile");
        });
        // Returns 1 and logs nothing, so the tests do not fix how often the drawing is waited for.
        sandbox_fake(DRAW_SYNC, [](const sandbox_args&) { R[2] = 1; });
        sandbox_fake(OPEN_PACKAGE, [](const sandbox_args& a) { log_call("open " + guest_read_string(a.a[0])); });
        fake_logged_a0(UI_RESET, "ui reset");
        fake_logged(DRAW_LISTS, "draw lists");
        fake_logged_a0(BACKDROP, "backdrop");
        fake_logged_a0(PARTICIPANTS, "participants");
        // The last argument is the value the double returns.
        fake_logged(PICKUPS, "pick-ups", 1);
    }
    void TearDown() override { multiplayer_race_mode = 0; }
};

// Must show: race loads cycle the loading picture's digit.
TEST_F(Loads, RaceLoadsCycleTheLoadingPictureDigit) {
    put_setup("LEVEL", 0, 3, {}, 0);
    SB(PICTURE_COUNTER, 0);
    // The counter is stepped before it is used: from 0 the first load shows 1, the ninth 9, the
    // tenth wraps to 0 and the eleventh shows 1 again. The byte therefore holds the digit last
    // shown.
    for (int i = 0; i < 11; i++) EXPECT_EQ(call(RACE_LEVEL_LOAD, SETUP), 1u);
    std::vector<std::string> want;
    for (char d : std::string("12345678901")) want.push_back(std::string("LOADPIC") + d + ".TIM");
    EXPECT_EQ(pictures, want);
    EXPECT_EQ(LBU(PICTURE_COUNTER), 1u);
}

TEST_F(Loads, RaceLevelLoadShowsTheLoadingScreenThenPreparesTheRace) {
    // Byte 22 is 7 and byte 23 is 2, so the expected package TRACK_2 shows that the suffix comes
    // from byte 23.
    put_setup("TRACK", 7, 2, {1, 0, 0, 1, 0, 0}, 0);
    SB(PICTURE_COUNTER, 4);
    // A stale count: the load must replace it with 2, not add to it.
    SB(HUMAN_PLAYERS, 9);
    EXPECT_EQ(call(RACE_LEVEL_LOAD, SETUP), 1u);
    char setup_text[16], two[16];
    std::snprintf(setup_text, sizeof setup_text, "(%x)", SETUP);
    std::snprintf(two, sizeof two, "(%x)", 2);
    EXPECT_EQ(call_log,
              (std::vector<std::string>{"texture ready(0)", "frame flag", "2d frame", "frame flag", "2d frame",
                                        "viewports(0)", "frame flag", "2d frame", "heap reset", "queue empty",
                                        "load LOADPIC5.TIM", "image args 1 384 256 384 0", "vblank",
                                        "draw env (no dither)", "display env", "tile", "tile", "tile", "vblank",
                                        "display env", "open TRACK_2", "ui reset(1)", "draw lists",
                                        std::string("backdrop") + setup_text, std::string("participants") + two,
                                        "pick-ups"}));
    EXPECT_EQ(envs, (std::vector<std::vector<uint32_t>>{{DEF_DISP_ENV, 0, 240, 384, 240},
                                                       {DEF_DRAW_ENV, 0, 0, 384, 240},
                                                       {DEF_DISP_ENV, 0, 0, 384, 240}}));
    // An assertion that stops the test, because the loop below indexes three tiles.
    ASSERT_EQ(tiles.size(), 3u);
    // Three strips of 128 by 240 side by side cover the 384 by 240 screen: tile 1 runs from x =
    // 128 to x = 256. Word 1 is the first corner and word 7 the opposite one.
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(tiles[i][0], 0x2C808080u);
        EXPECT_EQ(tiles[i][1], 128 * i);
        EXPECT_EQ(tiles[i][4], (0x86u + i) << 16 | 128u) << "the record's texture page plus i";
        EXPECT_EQ(tiles[i][2] >> 16, 0x7FC0u);
        EXPECT_EQ(tiles[i][7], 240u << 16 | 128 * (i + 1));
    }
    EXPECT_EQ(LBU(HUMAN_PLAYERS), 2u) << "entries 0 and 3 are human";
}

TEST_F(Loads, HumanRacersAreCountedByTheRosterKindBytes) {
    struct row {
        std::vector<uint8_t> kinds;
        uint32_t humans;
    } rows[] = {{{}, 0}, {{1}, 1}, {{1, 1, 1, 1, 1, 1}, 6}, {{2, 0, 1, 255, 1}, 2}};
    // Kind 1 alone counts as human: in the last row, entries 2 and 4 do, while 2, 0 and 255 do
    // not.
    for (const row& r : rows) {
        put_setup("L", 0, 0, r.kinds, 0);
        call(RACE_LEVEL_LOAD, SETUP);
        EXPECT_EQ(LBU(HUMAN_PLAYERS), r.humans) << r.kinds.size();
        // The recorded calls pile up over the rows, so the last one belongs to this load.
        const auto& c = sandbox_fake_calls(PARTICIPANTS);
        EXPECT_EQ(c.back().a[0], r.humans);
    }
}

TEST_F(Loads, LongLevelNamesAreCutWhereTheGameHadNoRoom) {
    // A name that fills its field: the package name would run past the 16-byte buffer.
    put_setup("ABCDEFGHIJKLMNOPQ", 0, 12, {}, 0);
    ::testing::internal::CaptureStderr();
    call(RACE_LEVEL_LOAD, SETUP);
    std::string log = ::testing::internal::GetCapturedStderr();
    // Entry 20 of the log is the package opening, after the twenty entries of the loading screen.
    // The full name would be 20 characters; 15 and the terminator fill the 16 bytes.
    EXPECT_EQ(call_log[20], "open ABCDEFGHIJKLMNO");
    EXPECT_NE(log.find("system: level package name \"ABCDEFGHIJKLMNOPQ_12\" cut to 15 characters"), std::string::npos)
        << log;
    // A name not terminated within its field is taken within it.
    for (uint32_t i = 0; i < 18; i++) SB(SETUP + 4 + i, 'Z');
    // Index 20 counts from the start of the log, so the log must be empty before the next load.
    call_log.clear();
    ::testing::internal::CaptureStderr();
    call(RACE_LEVEL_LOAD, SETUP);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("system: level name of the race set-up is not terminated within its 18 bytes"), std::string::npos)
        << log;
    EXPECT_EQ(call_log[20], "open ZZZZZZZZZZZZZZZ");
    // A short name passes untouched and logs nothing.
    put_setup("T1", 0, 5, {}, 0);
    call_log.clear();
    ::testing::internal::CaptureStderr();
    call(RACE_LEVEL_LOAD, SETUP);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(call_log[20], "open T1_5");
}

// The steps share one test because each starts from the state the previous one left: the loaded
// flag and the option word set by the begin step are what the unload clears.
TEST_F(Loads, LoadBeginFinishAndUnload) {
    put_setup("LEVEL", 0, 0, {1}, 0x12345678u);
    // Doubling the level load keeps its long log out of this test and leaves the human count to be
    // planted below.
    fake_logged_a0(RACE_LEVEL_LOAD, "race level load");
    sandbox_fake(CLEAR_COLOUR, [](const sandbox_args& a) {
        char t[32];
        std::snprintf(t, sizeof t, "clear colour %u %u %u", a.a[0], a.a[1], a.a[2]);
        log_call(t);
    });
    EXPECT_EQ(call(RACE_LOAD_BEGIN, SETUP), 1u);
    EXPECT_EQ(LBU(RACE_LOADED), 1u);
    EXPECT_EQ(LW(OPTION_WORD), 0x12345678u);
    char setup_text[32];
    std::snprintf(setup_text, sizeof setup_text, "race level load(%x)", SETUP);
    EXPECT_EQ(call_log, (std::vector<std::string>{"clear colour 0 0 0", setup_text}));

    call_log.clear();
    // The set-up lists one human racer, so the 2 passed to the car effects can only come from this
    // byte.
    SB(HUMAN_PLAYERS, 2);
    // Not zero beforehand, so the 0 checked below must have been written by the finish step.
    SW(FRAME_COUNTER, 999);
    fake_logged_a0(CAR_EFFECTS, "car effects");
    fake_logged(PARTICLES, "particles");
    sandbox_fake(CLEAR_COLOUR_BY_NAME, [](const sandbox_args& a) { log_call("clear colour of " + guest_read_string(a.a[0])); });
    fake_logged(DISPLAY_RESET, "display reset");
    sandbox_fake(FREE_HEAP_PRINT, [](const sandbox_args& a) { log_call("free heap " + guest_read_string(a.a[0])); });
    EXPECT_EQ(call(RACE_LOAD_FINISH, SETUP), 1u);
    EXPECT_EQ(call_log, (std::vector<std::string>{"car effects(2)", "particles", "clear colour of LEVEL", "display reset",
                                                  "free heap after the load"}));
    EXPECT_EQ(LW(FRAME_COUNTER), 0u);

    call_log.clear();
    kernel_console().clear();
    EXPECT_EQ(call(RACE_UNLOAD), 1u);
    EXPECT_EQ(kernel_console(), "unloading\nunloaded\n");
    EXPECT_EQ(call_log, (std::vector<std::string>{"queue empty"}));
    EXPECT_EQ(LBU(RACE_LOADED), 0u);
    EXPECT_EQ(LW(OPTION_WORD), 0u);
    // Unloading with no race loaded leaves the same.
    EXPECT_EQ(call(RACE_UNLOAD), 1u);
    EXPECT_EQ(LBU(RACE_LOADED), 0u);
    EXPECT_EQ(call(AFTER_UNLOAD), 1u);
}

// The doubles of the load back to the menus, with a menu picture of `lines` lines.
uint16_t menu_lines;
// The expected log entry for the sound banks call; back_to_menus_doubles fills it, so that must
// run before a test puts it in its list.
char banks[32];
void back_to_menus_doubles(uint16_t lines) {
    // The read double runs after this function has returned, so it takes the line count from the
    // global.
    menu_lines = lines;
    fake_logged(LEVEL_HEADER, "level header", LEVEL_BLOCK);
    sandbox_fake(OPEN_BY_NAME, [](const sandbox_args& a) {
        log_call("open file " + guest_read_string(a.a[0]));
        // The size, read and close entries must all carry this handle.
        R[2] = 7;
    });
    fake_logged_a0(SIZE_BY_HANDLE, "size", 4321);
    sandbox_fake(READ_FILE, [](const sandbox_args& a) {
        char t[48];
        std::snprintf(t, sizeof t, "read %u %x %u", a.a[0], a.a[1], a.a[2]);
        log_call(t);
        // The menu picture: an 8-bit TIM of 64 units by menu_lines lines in the file's 4321
        // bytes (29 fit, 40 claim more than the file holds).
        tim_spec spec;
        spec.units = 64;
        spec.lines = menu_lines;
        std::vector<uint8_t> tim = tim_file(spec);
        // Cut or padded to the length asked for. The pixels alone take 64 units of two bytes a
        // line: 29 lines are 3712 bytes, 40 lines are 5120 and get cut at 4321.
        tim.resize(a.a[2], 0);
        guest_write(a.a[1], tim.data(), (uint32_t)tim.size());
    });
    fake_logged_a0(CLOSE, "close");
    sandbox_fake(UPLOAD_IMAGE, [](const sandbox_args& a) {
        char t[96];
        std::snprintf(t, sizeof t, "upload %x %u %u %u %u %u %u", a.a[0], a.a[1], a.a[3], a.stack(0), a.stack(1), a.stack(2),
                      a.stack(3));
        log_call(t + std::string(a.stack(4) == 1 ? " unchanged" : ""));
        // Written to the caller's image record; the fade double logs the same halfword, so "fade
        // 88" shows that the uploaded picture's record is the one faded in.
        SH(a.a[2] + 30, 0x88);
    });
    fake_logged(CLEAR_COLOUR, "clear colour");
    fake_logged_a0(TEXTURE_SET, "texture set");
    fake_logged(SCREEN_CLEAR, "screen clear");
    sandbox_fake(FADE, [](const sandbox_args& a) {
        char t[48];
        std::snprintf(t, sizeof t, "fade %x hold %u", LHU(a.a[0] + 30), a.a[1]);
        log_call(t);
    });
    fake_logged_a0(SOUND_BANKS, "sound banks");
    fake_logged(CAR_BYTES, "car bytes");
    fake_logged(SHOWCASE, "showcase");
    SW(SEED, 77);
    // One step of the generator, then bits 16 to 30 modulo 6. From 77 the new seed is 3366307586,
    // the draw 18597 and the remainder 3, so banks reads "sound banks(3)".
    uint32_t seed = 77u * 1103515245u + 12345u;
    std::snprintf(banks, sizeof banks, "sound banks(%x)", ((seed >> 16) & 0x7FFF) % 6);
}

TEST_F(Loads, BackToTheMenusReadsTheMenuPictureAndFadesItIn) {
    back_to_menus_doubles(29);
    EXPECT_EQ(call(BACK_TO_MENUS), 1u);
    // The file is closed before its bytes are uploaded, and the heap is reset after the fade.
    EXPECT_EQ(call_log, (std::vector<std::string>{"open SCREENS", "level header", "open file MENU.TIM", "size(7)",
                                                  "read 7 80180000 4321", "close(7)",
                                                  "upload 80180000 4321 1 640 256 640 0 unchanged", "clear colour",
                                                  "texture set(0)", "viewports(1)", "screen clear", "fade 88 hold 0",
                                                  "heap reset", banks, "car bytes", "showcase", "ui reset(0)"}));
}

// A menu picture whose header claims more than the file holds is neither uploaded nor faded in;
// the rest of the load goes on.
TEST_F(Loads, AMenuPictureThatDoesNotHoldItsImageIsLeftOut) {
    back_to_menus_doubles(40);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call(BACK_TO_MENUS), 1u);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("load: MENU.TIM (4321 bytes) holds no whole image: not shown"), std::string::npos) << err;
    // Compared with the whole picture's log, the upload and the fade are the two entries that drop
    // out.
    EXPECT_EQ(call_log, (std::vector<std::string>{"open SCREENS", "level header", "open file MENU.TIM", "size(7)",
                                                  "read 7 80180000 4321", "close(7)", "clear colour", "texture set(0)",
                                                  "viewports(1)", "screen clear", "heap reset", banks, "car bytes",
                                                  "showcase", "ui reset(0)"}));
}

TEST_F(Loads, MissingMenuPictureStopsTheGameWithTheMissingFileWording) {
    fake_logged(LEVEL_HEADER, "level header", LEVEL_BLOCK);
    fake_logged(OPEN_BY_NAME, "open file", 0xFFFFFFFFu);
    fake_logged(READ_FILE, "read");
    std::vector<std::string> stops;
    // This double returns, so the routine runs on past the stop; that is why the absence of a read
    // is checked too.
    sandbox_fake(FATAL, [&stops](const sandbox_args& a) { stops.push_back(guest_read_string(a.a[0])); });
    call(BACK_TO_MENUS);
    EXPECT_EQ(stops, (std::vector<std::string>{"cannot open MENU.TIM\n"}));
    EXPECT_TRUE(sandbox_fake_calls(READ_FILE).empty()) << "nothing read with the handle -1";
}

TEST_F(Loads, RaceStateAccessors) {
    // The low byte 0x36 has the bits 2, 4, 16 and 32. The mask of all ones must give 0x36, which
    // shows that the upper three bytes are left out.
    SW(OPTION_WORD, 0x12345636u);
    struct row {
        uint32_t mask, result;
    } masks[] = {{2, 2}, {4, 4}, {8, 0}, {16, 16}, {32, 32}, {0x100, 0}, {0xFFFFFFFFu, 0x36}};
    for (const row& m : masks) EXPECT_EQ(call(OPTION_TEST, m.mask), m.result) << m.mask;
    call(SETTING_STORE, 0x1234);
    EXPECT_EQ(LBU(SETTING_BYTE), 0x34u);
    EXPECT_EQ(call(SETTING_READ), 0x34u);
    SB(SETTING_BYTE, 0xF0);
    EXPECT_EQ(call(SETTING_READ), 0xF0u) << "zero-extended";
    SB(HUMAN_PLAYERS, 3);
    EXPECT_EQ(call(PLAYER_COUNT), 3u);
    multiplayer_race_mode = 1;
    // The online race overwrites the planted 3, so the count still reads 1 after the mode is
    // switched off again.
    EXPECT_EQ(call(PLAYER_COUNT), 1u);
    EXPECT_EQ(LBU(HUMAN_PLAYERS), 1u) << "an online race stores 1";
    multiplayer_race_mode = 0;
    EXPECT_EQ(call(PLAYER_COUNT), 1u);
}

} // namespace
