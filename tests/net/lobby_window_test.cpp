// The lobby as a player meets it in a window: scripted pad input (SK_PADSCRIPT, taken with
// the local devices by the shell's local input each vblank and handed to the lobby's tick
// as the frame loop does)
// walks the main page, the open-match page and the room while a peer process joins over
// loopback; both start handshakes (host first, joiner first) reach the race start with the
// agreed set-up and race options and then say "MATCH ENDED". Under Xvfb the renderer lays
// the lobby's canvas over the frame; the window is read back on the room page.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/gfx/gpu.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/gfx/skr/post.h"
#include "runtime/gfx/skr/present.h"
#include "runtime/guest/guest.h"
#include "runtime/net/netplay.h"
#include "runtime/platform/clock.h"
#include "runtime/shell/local_input.h"
#include "runtime/shell/multiplayer_bridge.h"
#include "runtime/shell/multiplayer_lobby.h"
#include "runtime/shell/multiplayer_session.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/pc_options.h"
#include "runtime/shell/settings.h"
#include "runtime/shell/shell.h"
#include "tests/net/lobby_support.h"
#include "tests/net/net_support.h"
#include "tests/net/session_support.h"
#include "tests/support/child_process.h"
#include "tests/support/gl.h"
#include "tests/support/held_port.h"
#include "tests/support/mosquitto.h"
#include "tests/support/tempdir.h"

namespace lobby_window {
multiplayer_menu_t& lobby = multiplayer_menu;
constexpr int WIN_W = 480, WIN_H = 270;
constexpr gpu_display DISPLAY = {0, 0, 320, 240, 0, 1};

// The window's back buffer just before each swap, rows top to bottom, as 0xRRGGBB.
std::vector<uint32_t> window_px;
void capture_swap(SDL_Window* window) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    const std::vector<uint8_t> rgba = test_gl_read_rgba(0, 0, w, h, h);
    window_px.assign((size_t)w * h, 0);
    for (size_t i = 0; i < window_px.size(); i++)
        window_px[i] = (uint32_t)rgba[i * 4] << 16 | (uint32_t)rgba[i * 4 + 1] << 8 | rgba[i * 4 + 2];
}
const uint32_t* lobby_frame(void) { return shell_online.menu_frame(); }
uint32_t lobby_version(void) { return shell_online.menu_version(); }
// The lobby's clock runs on the test's vblanks, as in a frame loop paced at 60 Hz: a scripted
// press is held for its 6 vblanks (100 ms), never long enough to repeat, however slowly a
// loaded machine draws them. (The race start's closing exchanges, within one vblank, then
// run to their count rather than their 350 ms: about a second.)
uint64_t vblank_clock(void) { return 1000u + (uint64_t)frames * 1000u / 60u; }

struct LobbyWindow : ::testing::TestWithParam<bool> {
    mosquitto_server broker;
    held_port room; // the host's port
    uint32_t port = 0;
    std::unique_ptr<broker_settings> settings;
    std::unique_ptr<stun_settings> no_stun;
    std::unique_ptr<glue_side> glue;
    child_process joiner;
    test_gl gl;
    temp_dir dir;
    working_folder cwd;
    std::vector<uint32_t> pages; // the pages the lobby showed, in order, without repeats
    std::string saved_script;
    bool had_script = false;
    int was_headless = 0;

    void SetUp() override {
        const char* s = std::getenv("SK_PADSCRIPT");
        had_script = s != nullptr;
        was_headless = headless;
        if (s) saved_script = s;
        ASSERT_GT(broker.start(), 0) << broker.why;
        settings = std::make_unique<broker_settings>(broker.port, "", "", "");
        no_stun = std::make_unique<stun_settings>();
        ASSERT_GT(room.port, 0) << room.why;
        port = (uint32_t)room.port;
    }
    void TearDown() override {
        multiplayer_lobby_hooks_set_defaults();
        skr_capture_reset();
        skr_present_forget();
        skr_post_forget();
        skr_present_hooks_set_defaults();
        skr_active = 0;
        if (had_script)
            setenv("SK_PADSCRIPT", saved_script.c_str(), 1);
        else
            unsetenv("SK_PADSCRIPT");
        local_input_reset();
        glue.reset();
        headless = was_headless;
    }

    // The joiner in a child process (its lobby run by its own tick, it is not the subject
    // here): waits for the host's word, joins with car 12 and readies once the host's first
    // record is in; presses START RACE itself when asked.
    void start_joiner(bool press_start) {
        const uint32_t p = port;
        ASSERT_TRUE(joiner.start([=](line_channel& ch) {
            glue_side side(1);
            lobby_plant_tracks(-1);
            std::string go;
            if (!ch.receive(&go, NET_WAIT_MS)) return ch.send("joiner: no word from the host"), 1;
            const netplay_options o = session_options(NETPLAY_MODE_JOIN, p);
            side_result r = lobby_connect(o);
            if (!r.ok) return ch.send("joiner: " + r.error), 1;
            multiplayer_native_reset();
            multiplayer_menu_init();
            lobby.active = lobby.connected = 1;
            lobby.page = MP_PAGE_ROOM;
            lobby.car = 12;
            lobby.track = 3;
            lobby.session_options = o;
            lobby.session_options.mode = NETPLAY_MODE_JOIN;
            multiplayer_native.native_ready = 1;
            restart_request = SHELL_RESTART_NONE;
            lobby_tick_until([] { return lobby.remote.options_revision != 0 || !lobby.connected; });
            lobby.cursor = MP_ROW_READY;
            multiplayer_navigate(MP_MOVE_CONFIRM);
            if (press_start) {
                lobby_tick_until([] {
                    return (lobby.remote.ready && lobby.remote.options_revision == lobby.options_revision) ||
                           !lobby.connected;
                });
                lobby.cursor = MP_ROW_START;
                multiplayer_navigate(MP_MOVE_CONFIRM);
            }
            lobby_tick_until([] { return restart_request != 0 || !lobby.connected; });
            ch.send(lobby_outcome());
            return 0;
        }));
    }

    // This side: the online layer, the renderer in its window with the lobby layer, the
    // lobby open on its main page with car 4 and track 3 in the player's records.
    bool open_host(void) {
        glue = std::make_unique<glue_side>(1);
        lobby_plant_tracks(-1);
        settings_reset();
        skr_capture_reset();
        skr_draw_hooks_set_defaults();
        skr_draw_forget();
        skr_present_hooks_set_defaults();
        skr_present_forget();
        if (!cwd.enter(dir.path)) return false;
        if (!gl.start(WIN_W, WIN_H)) return false;
        testing::internal::CaptureStderr();
        const int rc = skr_init();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, 0);
        skr_present_hooks.swap = capture_swap;
        skr_present_hooks.multiplayer_frame = lobby_frame;
        skr_present_hooks.multiplayer_version = lobby_version;
        multiplayer_native_reset();
        multiplayer_menu_init();
        lobby.active = 1;
        lobby.page = MP_PAGE_MAIN;
        lobby.cursor = 0;
        lobby.car = 4;
        lobby.track = 3;
        lobby.port = port;
        multiplayer_native.native_ready = 1;
        restart_request = SHELL_RESTART_NONE;
        frames = 0;
        multiplayer_lobby_hooks.clock = vblank_clock;
        headless = 0; // the windowed road: the local devices with the script on top
        return rc == 0;
    }

    // A script of presses, each given vblanks from now, through SK_PADSCRIPT.
    void script(const std::vector<std::pair<int, const char*>>& presses) {
        std::string text;
        for (const auto& p : presses) {
            if (!text.empty()) text += ',';
            text += std::to_string(frames + p.first) + ":" + p.second;
        }
        setenv("SK_PADSCRIPT", text.c_str(), 1);
        local_input_reset(); // the script is read again at its next use
    }

    // One vblank as the frame loop runs it for the lobby: the pad's word into the tick,
    // every fourth one presented in the window. Runs until done holds or time runs out.
    bool vblanks_until(const std::function<bool()>& done, int timeout_ms = NET_WAIT_MS) {
        const uint64_t until = platform_monotonic_ms() + (uint64_t)timeout_ms;
        while (platform_monotonic_ms() < until) {
            if (done()) return true;
            frames++;
            if (shell_online.menu_active()) shell_online.menu_tick(local_input_menu_sample());
            if (pages.empty() || pages.back() != lobby.page) pages.push_back(lobby.page);
            if (frames % 4 == 0 && skr_present(gl.window(), &DISPLAY, nullptr) != 0) return false;
            platform_sleep_ms(2);
        }
        return done();
    }
    bool vblanks(int n) {
        const int until = frames + n;
        return vblanks_until([&] { return frames >= until; });
    }
    std::string joiner_line(void) {
        std::string line;
        EXPECT_TRUE(joiner.channel.receive(&line, NET_WAIT_MS));
        EXPECT_EQ(joiner.wait(NET_WAIT_MS), 0);
        return line;
    }
};

// The share of window pixels in the lobby's plain background and the ones brighter than it
// (the rows' letters).
struct shown {
    double plain = 0;
    int bright = 0;
};
shown look(const std::vector<uint32_t>& px) {
    const uint32_t plain = PC_PLAIN_BACKGROUND & 0xFFFFFFu;
    shown s;
    int n = 0;
    for (uint32_t p : px) {
        n += p == plain;
        const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        s.bright += r > 160 && g > 160 && b > 160;
    }
    s.plain = px.empty() ? 0 : (double)n / (double)px.size();
    return s;
}

// Host first (the host presses START RACE once both are ready) and joiner first (the
// joiner's press starts it; the host presses nothing more).
TEST_P(LobbyWindow, PadScriptWalksThePagesIntoTheRaceInBothHandshakeOrders) {
    const bool host_first = GetParam();
    start_joiner(!host_first);
    if (!open_host()) GTEST_SKIP() << gl.why();

    // Without the lobby the window shows the game's frame only.
    lobby.active = 0;
    ASSERT_EQ(skr_present(gl.window(), &DISPLAY, nullptr), 0);
    EXPECT_EQ(look(window_px).plain, 0.0);
    lobby.active = 1;

    // Page 0: down twice to CREATE MATCH and confirm; page 1 (the match open, waiting):
    // down twice to LAPS and right twice, 3 to 5.
    script({{10, "down"}, {30, "down"}, {50, "x"}, {70, "down"}, {90, "down"}, {110, "right"}, {130, "right"}});
    ASSERT_TRUE(vblanks(150));
    ASSERT_EQ(lobby.page, MP_PAGE_OPEN) << lobby.status;
    EXPECT_EQ(lobby.laps, 5u);
    EXPECT_EQ(multiplayer_connection_running(), 1);
    joiner.channel.send("go");
    ASSERT_TRUE(vblanks_until([] { return lobby.page == MP_PAGE_ROOM; })) << lobby.status;

    // Page 4: the joiner's first record is in, then down twice to READY and confirm.
    ASSERT_TRUE(vblanks_until([] { return lobby.remote.car != 0; })) << lobby.status;
    // (The joiner, ready before, may start the race a few ticks after this press, so the
    // room is looked at on the vblank the press lands.)
    script({{10, "down"}, {30, "down"}, {50, "x"}});
    ASSERT_TRUE(vblanks_until([] { return lobby.ready != 0; }, 5000)) << lobby.status;
    EXPECT_EQ(lobby.cursor, MP_ROW_READY);
    EXPECT_EQ(lobby.page, MP_PAGE_ROOM);

    // The room as the window shows it: the lobby's canvas over the frame.
    window_px.clear();
    ASSERT_EQ(skr_present(gl.window(), &DISPLAY, nullptr), 0);
    const shown room = look(window_px);
    EXPECT_GT(room.plain, 0.3) << "the canvas' plain background fills the lobby's box";
    EXPECT_GT(room.bright, 200) << "the rows' letters are drawn";

    if (host_first) {
        ASSERT_TRUE(vblanks_until([] {
            return lobby.remote.ready && lobby.remote.options_revision == lobby.options_revision;
        })) << lobby.status;
        script({{10, "down"}, {30, "x"}});
        ASSERT_TRUE(vblanks_until([] { return lobby.start_state != 0 || restart_request != 0; }))
            << lobby.status;
        EXPECT_TRUE(lobby.start_state == 1u || restart_request != 0);
    }
    // The joiner's outcome is read either way: when the race does not start, it says where
    // the joiner stopped.
    const bool started = vblanks_until([] { return restart_request != 0; });
    const std::string joined = joiner_line();
    ASSERT_TRUE(started) << lobby.status << "; the joiner: " << joined;
    EXPECT_EQ(lobby_outcome(), LOBBY_HOST_RACE);
    EXPECT_EQ(joined, LOBBY_JOINER_RACE);
    const std::vector<uint32_t> walked = {MP_PAGE_MAIN, MP_PAGE_OPEN, MP_PAGE_ROOM, MP_PAGE_MAIN};
    EXPECT_EQ(pages, walked);
}

INSTANTIATE_TEST_SUITE_P(Orders, LobbyWindow, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? std::string("HostFirst") : std::string("JoinerFirst");
                         });
} // namespace lobby_window
