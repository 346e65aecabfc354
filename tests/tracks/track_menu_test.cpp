// The track selector hooks on planted guest memory, called as the game's next-track,
// previous-track and text-step routines call them: the cycle over the available game tracks
// and the custom tracks both ways, a track byte not in the list, the second player's
// profile, the guards; and the caption with its cut and underscores.
#include <filesystem>

#include "generated/recomp/game/system/game_system.h"
#include "runtime/core/cpu.h"
#include "runtime/guest/hooks.h"
#include "runtime/tracks/track_menu.h"
#include "runtime/tracks/track_mods.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"
#include "tests/tracks/made_tracks.h"

namespace {

constexpr uint32_t MENU_STATE = 0x800E0000u; // a state descriptor of the menu screen
constexpr uint32_t OTHER_STATE = 0x800E0100u;
constexpr uint32_t PROFILE1 = 0x80110000u, PROFILE2 = 0x80110800u;
constexpr uint32_t GAME_NAME = 0x80120000u;

struct Selector : ::testing::Test {
    temp_dir dir;
    working_folder in;
    void SetUp() override {
        sandbox_reset();
        ASSERT_TRUE(in.enter(dir.path));
        std::filesystem::create_directories("mods/tracks");
        // The menu screen with the TRACK row is the machine's current state.
        SW(TRACK_MENU_STATES[0], OTHER_STATE);
        SW(TRACK_MENU_STATES[1], MENU_STATE);
        SW(GAME_STATE_MACHINE + 8, MENU_STATE);
        SB(TRACK_MENU_CURSOR, TRACK_MENU_ROW);
        SW(TRACK_MENU_PROFILES[0], PROFILE1);
        SW(TRACK_MENU_PROFILES[1], 0);
        // Game tracks 0, 3 and 5 are unlocked and exist; track 7 is unlocked but absent, 9
        // exists but is locked.
        SW(PROFILE1 + TRACK_MENU_PROFILE_UNLOCKS, 1u << 0 | 1u << 3 | 1u << 5 | 1u << 7);
        for (uint32_t k : {0u, 3u, 5u, 9u}) SW(TRACK_MENU_PRESENCE + 4 * k, 0x80130000u + k);
        track_byte(PROFILE1, 5);
    }
    static void track(const std::string& name) { ASSERT_TRUE(write_file("mods/tracks/" + name, "glTF")); }
    static void track_byte(uint32_t profile, uint32_t k) { SB(profile + TRACK_MENU_PROFILE_TRACK, k); }
    static uint32_t track_byte(uint32_t profile) { return LBU(profile + TRACK_MENU_PROFILE_TRACK); }
    // The choice after a step: "g<k>" for game track k, else the custom track's name.
    static std::string step(int direction) {
        EXPECT_EQ(track_selector_cycle(direction), 1);
        const int custom = track_mods_selected();
        return custom >= 0 ? std::string(track_mods_name(custom)) : "g" + std::to_string(track_byte(PROFILE1));
    }
    static std::string caption(void) {
        const uint32_t at = track_selector_caption(GAME_NAME);
        std::string s;
        for (uint32_t a = at; LBU(a) && s.size() < 80; a++) s += (char)LBU(a);
        return (at == GAME_NAME ? "game:" : "") + s;
    }
};

} // namespace

// Forward from game track 5: a.glb, b.glb, then game track 0 with the custom choice cleared;
// backward from game track 0: the last custom track.
TEST_F(Selector, CyclesOverGameAndCustomTracksBothWays) {
    track("a.glb");
    track("b.glb");
    EXPECT_EQ(step(+1), "a.glb");
    EXPECT_EQ(step(+1), "b.glb");
    EXPECT_EQ(step(+1), "g0");
    EXPECT_EQ(track_mods_selected(), -1);
    EXPECT_EQ(read_file(TRACK_MODS_SELECTION), "\n");
    EXPECT_EQ(step(+1), "g3");
    EXPECT_EQ(step(-1), "g0");
    EXPECT_EQ(step(-1), "b.glb");
    EXPECT_EQ(read_file(TRACK_MODS_SELECTION), "b.glb\n");
    EXPECT_EQ(step(-1), "a.glb");
    EXPECT_EQ(step(-1), "g5");
    // Anything but -1 steps forwards.
    EXPECT_EQ(step(0), "a.glb");
    EXPECT_EQ(step(7), "b.glb");
}

// A track byte that is no available game track counts as position 0.
TEST_F(Selector, TrackByteNotInTheList) {
    track("a.glb");
    track("b.glb");
    for (uint32_t byte : {7u, 9u, 200u}) {
        track_mods_select(-1);
        track_byte(PROFILE1, byte);
        EXPECT_EQ(step(+1), "g3") << byte;
        track_byte(PROFILE1, byte);
        EXPECT_EQ(step(-1), "b.glb") << byte;
    }
}

// A usable second profile adds its unlocks and gets the same game track.
TEST_F(Selector, SecondPlayer) {
    track("a.glb");
    SW(TRACK_MENU_PROFILES[1], PROFILE2);
    SW(PROFILE2 + TRACK_MENU_PROFILE_UNLOCKS, 1u << 9);
    track_byte(PROFILE2, 99);
    EXPECT_EQ(step(+1), "g9");
    EXPECT_EQ(track_byte(PROFILE2), 9u);
    EXPECT_EQ(step(+1), "a.glb");
    EXPECT_EQ(track_byte(PROFILE2), 9u); // a custom choice leaves the bytes alone
    // A second pointer outside RAM does not count.
    SW(TRACK_MENU_PROFILES[1], 0x00200000u);
    track_mods_select(-1);
    track_byte(PROFILE1, 5);
    EXPECT_EQ(step(+1), "a.glb");
}

// The guards: the game's own routines run (0) outside the TRACK row, in another state,
// without custom tracks, without a usable first profile or without an available game track.
TEST_F(Selector, GuardsLeaveTheGameToItsOwnRoutine) {
    track("a.glb");
    struct {
        const char* what;
        void (*plant)(void);
    } cases[] = {
        {"the CAR row", [] { SB(TRACK_MENU_CURSOR, 1); }},
        {"another state", [] { SW(GAME_STATE_MACHINE + 8, 0x800E0200u); }},
        {"no state", [] {
             SW(GAME_STATE_MACHINE + 8, 0);
             SW(TRACK_MENU_STATES[0], 0);
         }},
        {"no first profile", [] { SW(TRACK_MENU_PROFILES[0], 0x80000000u); }},
        {"a first profile past RAM", [] { SW(TRACK_MENU_PROFILES[0], 0x801FFFE0u); }},
        {"no game track unlocked", [] { SW(PROFILE1 + TRACK_MENU_PROFILE_UNLOCKS, 1u << 7 | 1u << 11); }},
        {"no custom track", [] { std::filesystem::remove("mods/tracks/a.glb"); }},
    };
    for (const auto& c : cases) {
        SetUp();
        track("a.glb");
        c.plant();
        EXPECT_EQ(track_selector_cycle(+1), 0) << c.what;
        EXPECT_EQ(track_selector_cycle(-1), 0) << c.what;
        EXPECT_EQ(track_byte(PROFILE1), 5u) << c.what;
        EXPECT_EQ(track_mods_selected(), -1) << c.what;
        EXPECT_EQ(read_file_or_missing(TRACK_MODS_SELECTION), "<missing>") << c.what;
    }
    // The other menu screen with the TRACK row counts too.
    SetUp();
    track("a.glb");
    SW(GAME_STATE_MACHINE + 8, OTHER_STATE);
    EXPECT_EQ(track_selector_cycle(+1), 1);
}

// The caption: the game's name unless a custom track is chosen; else the file name without
// its extension, '_' shown as a blank, at most 63 characters (59 when the 60th is a '.').
TEST_F(Selector, Caption) {
    EXPECT_EQ(caption(), "game:");
    const std::string seventy = std::string(30, 'a') + "_" + std::string(35, 'b') + ".glb";
    const std::string dotted = std::string(59, 'c') + ".x.glb";
    const std::string sixty_three = std::string(59, 'd') + ".glb";
    struct {
        std::string file, shown;
    } cases[] = {
        {"my_track.glb", "my track"},
        {"A_B_C.GLB", "A B C"},
        {"x.glb", "x"},
        {seventy, std::string(30, 'a') + " " + std::string(32, 'b')},
        {dotted, std::string(59, 'c')},
        {sixty_three, std::string(59, 'd')},
    };
    for (const auto& c : cases) track(c.file);
    track_mods_scan();
    for (const auto& c : cases) {
        for (int i = 0; i < track_mods_count(); i++)
            if (c.file == track_mods_name(i)) track_mods_select(i);
        EXPECT_EQ(caption(), c.shown) << c.file;
        EXPECT_EQ(track_selector_caption(GAME_NAME), TRACK_MENU_CAPTION);
    }
    EXPECT_EQ(psx_hoststr[TRACK_MENU_CAPTION - PSX_HOSTSTR_BASE + 59], 0); // the NUL after 59
    track_mods_select(-1);
    EXPECT_EQ(caption(), "game:");
}
