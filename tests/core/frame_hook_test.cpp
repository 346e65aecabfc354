// The frame hook (update counting, the profile name in the save data, the car catalog,
// viewports and the render hold in online races, the animation trace) and the function
// profiler's report over the dispatch table's counters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/core/hooks.h"
#include "runtime/guest/hooks.h"
#include "tests/support/sandbox.h"

namespace {

// Runs the per-frame hook and the function profiler inside the sandbox guest, then checks what
// they leave in guest memory, in the counters and on stderr. fresh() builds the guest: it swaps in
// hooks that read this file's variables and adds a guest function at 0x807F0F00 that calls the
// hook. frame() calls that function once for each game update. The profiler tests add guest
// functions that raise their own counter in the dispatch table, and prof_tick() closes each frame.
// A test sets its SK_ variable after fresh(), which unsets both.
constexpr uint32_t PROFILE = 0x80150000u;

// The lambdas in fresh() read these at each call, so assigning one in mid-test takes effect at the
// next frame.
const char* profile_name;
int catalog_ticks, viewport_calls, race, overlay;

void T_frame_update(void) { T_ENTRY(807f0f00); hook_FrameUpdate(); }

// A guest whose gp points at player 1's profile record at PROFILE.
void fresh(const char* name) {
    sandbox_reset();
    // The defaults go in before the fakes, so a hook that an earlier test replaced and this one
    // does not is back at its default.
    frame_hooks_set_defaults();
    frame_hooks_forget();
    unsetenv("SK_ANIMTRACE");
    unsetenv("SK_FUNCPROFILE");
    profile_name = name;
    catalog_ticks = viewport_calls = race = overlay = 0;
    frame_hooks.profile_current = [] { return profile_name; };
    frame_hooks.car_catalog_tick = [] { catalog_ticks++; };
    frame_hooks.multiplayer_setup_viewports = [] { viewport_calls++; };
    frame_hooks.multiplayer_race_mode = [] { return race; };
    frame_hooks.main_menu_overlay_active = [] { return overlay; };
    functable_add(0x807F0F00u, T_frame_update);
    // The hook finds the record through this word at a fixed offset from gp, so a test can move
    // the record by rewriting the word alone.
    SW(SANDBOX_GP + FRAME_PROFILE_POINTER, PROFILE);
    // The filler shows which bytes the hook wrote and which it left.
    for (uint32_t i = 0; i < 24; i++) SB(PROFILE + i, 0x77);
}

void frame(uint32_t ms) {
    R[4] = ms;
    sandbox_call(0x807F0F00u);
}

// Reads one byte more than the 11 characters and terminator of the longest name, so the last byte
// shows whether a write ran past them. Building the string from a byte range keeps embedded zeros.
std::string name_field(uint32_t record = PROFILE) {
    std::vector<uint8_t> b = guest_read(record + FRAME_PROFILE_NAME, 13);
    return std::string(b.begin(), b.end());
}

TEST(FrameHook, ProfileNameReachesTheSaveDataInTheGamesFont) {
    fresh("Zo\xC3\xAB_Racer 2000");
    frame(16);
    // The two bytes of the e with diaeresis become one character, so the cut after 11 characters
    // falls behind the first digit of 2000. The explicit length 13 keeps the terminator and the
    // filler byte in the expected string.
    EXPECT_EQ(name_field(), std::string("ZO\xCB_RACER 2\0\x77", 13));
    fresh("Al");
    frame(16);
    // Stored up to its terminator; the rest of the field is left as it was.
    EXPECT_EQ(name_field(), std::string("AL\0\x77\x77\x77\x77\x77\x77\x77\x77\x77\x77", 13));
    // No fresh() in between: the second name goes over the first in the same record. Index 3 held
    // filler after "AL" and must now hold the terminator of "BEA".
    profile_name = "Bea";
    frame(16); // a new profile name reaches the next race frame
    EXPECT_EQ(name_field().substr(0, 4), std::string("BEA\0", 4));
}

// Each of the first six rows breaks one condition for the write and keeps the others valid. The
// last row is the nearest record address that still fits.
TEST(FrameHook, ProfileNameIsLeftAloneWithoutRoomOrProfile) {
    struct guard_case {
        const char* what;
        const char* name;
        uint32_t gp;
        uint32_t record;
        bool written;
    };
    // Main RAM ends at 0x80200000. A record at 0x801FFFEC has 20 bytes left, just enough to reach
    // the end of the name field; at 0x801FFFED it has 19, and the name must not be written.
    const guard_case CASES[] = {
        {"no profile", nullptr, SANDBOX_GP, PROFILE, false},
        {"an empty name", "", SANDBOX_GP, PROFILE, false},
        {"gp outside main RAM", "Al", 0x1F800000u, PROFILE, false},
        {"gp too near the end of RAM", "Al", 0x801FE000u, PROFILE, false},
        {"a record pointer outside RAM", "Al", SANDBOX_GP, 0x1F800000u, false},
        {"a name field past the end of RAM", "Al", SANDBOX_GP, 0x801FFFEDu, false},
        {"a name field that ends with RAM", "Al", SANDBOX_GP, 0x801FFFECu, true},
    };
    for (const guard_case& c : CASES) {
        fresh(c.name);
        // The pointer is stored at the sandbox's own gp even in the rows with a bad gp, so there
        // only the value in R[28] can stop the write.
        SW(SANDBOX_GP + FRAME_PROFILE_POINTER, c.record);
        // A record at 0x1F800000 is outside main RAM, so no filler is planted or read back there;
        // the check of PROFILE below covers that row.
        if (c.record >= 0x80000000u) SB(c.record + FRAME_PROFILE_NAME, 0x77);
        R[28] = c.gp;
        R[4] = 16;
        hook_FrameUpdate(); // directly: gp is what the game has
        // A row's bad gp lasts for the one call it is meant for.
        R[28] = SANDBOX_GP;
        if (c.record >= 0x80000000u) {
            EXPECT_EQ(LBU(c.record + FRAME_PROFILE_NAME), c.written ? (uint32_t)'A' : 0x77u) << c.what;
        }
        // In the rows that move the record, this shows that the hook did not write at the old
        // address.
        EXPECT_EQ(LBU(PROFILE + FRAME_PROFILE_NAME), 0x77u) << c.what;
    }
}

TEST(FrameHook, CountsUpdatesAndTheirTimeAndTicksTheCatalog) {
    fresh(nullptr);
    frame(16);
    frame(17);
    // 16 + 17 + 0xFFFFFFFF is 0x100000020, so the total needs 64 bits; a 32-bit sum would wrap to
    // 32.
    frame(0xFFFFFFFFu);
    EXPECT_EQ(sk_game_updates, 3u);
    EXPECT_EQ(sk_game_update_ms, 33u + 0xFFFFFFFFull);
    EXPECT_EQ(catalog_ticks, 3);
    EXPECT_EQ(viewport_calls, 0);
}

TEST(FrameHook, OnlineRacesSetTheViewportsAndHoldTheNextVblankDuringARace) {
    struct hold_case {
        uint32_t race_flag;
        int overlay;
        bool held;
    };
    // The hold needs the race flag set and no menu overlay. The viewports are set in all three
    // rows, so neither of the two affects them.
    const hold_case CASES[] = {{1, 0, true}, {0, 0, false}, {1, 1, false}};
    for (const hold_case& c : CASES) {
        fresh(nullptr);
        race = 1;
        overlay = c.overlay;
        SW(FRAME_RACE_FLAG, c.race_flag);
        frame(16);
        EXPECT_EQ(viewport_calls, 1);
        EXPECT_EQ(render_hold != 0, c.held) << c.race_flag << " " << c.overlay;
        // Ends the hold inside the row, so the first row's hold cannot be what the next row sees.
        psx_render_hold_end();
    }
    fresh(nullptr);
    // The same flag and overlay as the first row above, but fresh() left the race mode at 0.
    SW(FRAME_RACE_FLAG, 1);
    frame(16); // offline: neither
    EXPECT_EQ(viewport_calls, 0);
    EXPECT_EQ(render_hold, 0);
}

TEST(FrameHook, AnimationTraceLogsModePointersAndTheUpdateRhythm) {
    fresh(nullptr);
    setenv("SK_ANIMTRACE", "1", 1);
    // The first and last of the eight words are non-zero, so the logged line shows both ends of
    // the range.
    guest_write_words(FRAME_MODE_POINTERS, {0x80010000u, 0, 0, 0, 0, 0, 0, 0x8001001Cu});
    testing::internal::CaptureStderr();
    frame(12);
    frame(16); // unchanged pointers: no second line
    SW(FRAME_MODE_POINTERS + 4, 0x80020000u);
    // 240 updates in all, at the edges of the buckets: 12, 13, 16, 17, 20, 21, 28, 29, 38, 39, 60, 61.
    const uint32_t dts[] = {13, 17, 20, 21, 28, 29, 38, 39, 60, 61};
    for (uint32_t dt : dts) frame(dt);
    // Two frames and the ten of dts make 12, and 228 more reach the 240 that trigger the summary.
    // The bucket 13-20 gets 13, 16, 17 and 20 once each plus these 228, which makes 232.
    for (int i = 0; i < 240 - 12; i++) frame(16);
    std::string log = testing::internal::GetCapturedStderr();
    unsetenv("SK_ANIMTRACE");
    EXPECT_NE(log.find("animtrace: punteros de modo (0x8012fd40..5c): 80010000 00000000 00000000 00000000 "
                       "00000000 00000000 00000000 8001001c\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("animtrace: punteros de modo (0x8012fd40..5c): 80010000 80020000"), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("animtrace: 240 actualizaciones en [0-9.]+ s reales "
                                                      "\\([0-9.]+ por segundo\\), 0 vblanks, dt medio ([0-9.]+) ms "
                                                      "\\(min 12, max 61\\) \\| <=12ms:1 13-20:232 21-28:2 "
                                                      "29-38:2 39-60:2 >60:1\n")))
        << log;
    // The sum is 354 + 3648 = 4002, and 4002 / 240 = 16.675 ms. The tolerance leaves room for a
    // mean printed with one decimal.
    double mean = (12.0 + 16 + 13 + 17 + 20 + 21 + 28 + 29 + 38 + 39 + 60 + 61 + 16.0 * 228) / 240;
    EXPECT_NEAR(std::stod(m[1]), mean, 0.05);
    // Searching on from the second pointer line finds no third, so the updates with unchanged
    // pointers logged none.
    EXPECT_EQ(log.find("punteros de modo", log.find("80020000") + 1), std::string::npos);
}

// Test functions that count their calls in the profiler counter, as translated code does.
void count_call(uint32_t addr) { ++*psx_functable[psx_find(addr)].prof; }
void T_every_frame(void) { T_ENTRY(807f0000); count_call(0x807F0000u); }
void T_every_second(void) { T_ENTRY(807f0040); count_call(0x807F0040u); }
void T_every_third(void) { T_ENTRY(807f0080); count_call(0x807F0080u); }
void T_every_fourth(void) { T_ENTRY(807f00c0); count_call(0x807F00C0u); }
void T_twice(void) { T_ENTRY(807f0100); count_call(0x807F0100u); }
void T_rarely(void) { T_ENTRY(807f0140); count_call(0x807F0140u); }

TEST(FunctionProfiler, ReportsFunctionsByHowOftenTheGameCallsThem) {
    fresh(nullptr);
    functable_add(0x807F0000u, T_every_frame);
    functable_add(0x807F0040u, T_every_second);
    functable_add(0x807F0080u, T_every_third);
    functable_add(0x807F00C0u, T_every_fourth);
    functable_add(0x807F0100u, T_twice);
    functable_add(0x807F0140u, T_rarely);
    setenv("SK_FUNCPROFILE", "1", 1);
    testing::internal::CaptureStderr();
    for (int window = 0; window < 2; window++) {
        // Over 300 frames the modulo tests give 300, 150, 100 and 75 calls, the double call gives
        // 600, and f % 50 gives 6.
        for (int f = 0; f < FUNCPROFILE_WINDOW; f++) {
            psx_call(0x807F0000u);
            if (f % 2 == 0) psx_call(0x807F0040u);
            if (f % 3 == 0) psx_call(0x807F0080u);
            if (f % 4 == 0) psx_call(0x807F00C0u);
            psx_call(0x807F0100u);
            psx_call(0x807F0100u);
            if (f % 50 == 0) psx_call(0x807F0140u);
            prof_tick();
        }
    }
    std::string log = testing::internal::GetCapturedStderr();
    unsetenv("SK_FUNCPROFILE");
    EXPECT_EQ(vbl, 600u);
    EXPECT_EQ(log.find("funcprofile: activo, un informe cada 300 cuadros de juego\n"), 0u) << log;
    // The first window has no earlier report to measure from, so its time and rate print as zero.
    EXPECT_NE(log.find("funcprofile: ventana de 300 cuadros (0.00 s reales = 0.0 cuadros/s), 6 funciones llamadas\n"),
              std::string::npos)
        << log;
    for (const char* line : {"funcprofile: cada cuadro (60 Hz): 807f0000(300) [1 funciones]\n",
                             "funcprofile: cada 2 cuadros (30 Hz): 807f0040(150) [1 funciones]\n",
                             "funcprofile: cada 3 cuadros (20 Hz): 807f0080(100) [1 funciones]\n",
                             "funcprofile: cada 4 cuadros (15 Hz): 807f00c0(75) [1 funciones]\n",
                             "funcprofile: 2 veces por cuadro: 807f0100(600) [1 funciones]\n"}) {
        size_t first = log.find(line);
        EXPECT_NE(first, std::string::npos) << line << log;
        EXPECT_NE(log.find(line, first + 1), std::string::npos) << "second window: " << line;
    }
    // Six calls in 300 frames fit no class: the function counts among the six called but is not
    // listed.
    EXPECT_EQ(log.find("807f0140("), std::string::npos);
    // The second report measures the time since the first.
    EXPECT_TRUE(std::regex_search(log, std::regex("ventana de 300 cuadros \\([0-9.]+ s reales = [0-9.]+ cuadros/s\\), 6 funciones")));
}

// Six percent of the nominal count is 18 of 300 and 9 of 150, so the 60 Hz class starts at 282 and
// the 30 Hz class spans 141 to 159. 140 falls one short of that and is far above the 106 that ends
// the 20 Hz class.
TEST(FunctionProfiler, ClassesAcceptSixPercentEitherSide) {
    fresh(nullptr);
    functable_add(0x807F0000u, T_every_frame);
    functable_add(0x807F0040u, T_every_second);
    functable_add(0x807F0080u, T_every_third);
    setenv("SK_FUNCPROFILE", "1", 1);
    testing::internal::CaptureStderr();
    // The calls are bunched at the start of the window, since a class depends on the total and not
    // on the spacing.
    for (int f = 0; f < FUNCPROFILE_WINDOW; f++) {
        if (f < 282) psx_call(0x807F0000u);  // 282: the lowest count of the 60 Hz class
        if (f < 159) psx_call(0x807F0040u);  // 159: the highest of the 30 Hz class
        if (f < 140) psx_call(0x807F0080u);  // 140: in no class
        prof_tick();
    }
    std::string log = testing::internal::GetCapturedStderr();
    unsetenv("SK_FUNCPROFILE");
    EXPECT_NE(log.find("(60 Hz): 807f0000(282) [1 funciones]"), std::string::npos) << log;
    EXPECT_NE(log.find("(30 Hz): 807f0040(159) [1 funciones]"), std::string::npos) << log;
    EXPECT_EQ(log.find("807f0080("), std::string::npos) << log;
}

TEST(FunctionProfiler, OffCountsVblanksOnly) {
    fresh(nullptr);
    testing::internal::CaptureStderr();
    // Two full windows, so a profiler that was on would have reported twice.
    for (int i = 0; i < 2 * FUNCPROFILE_WINDOW; i++) prof_tick();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(vbl, 600u);
}

} // namespace
