// The restart loop in process: an online session whose connection fails inside
// host_present returns to the restart point, and the offline session that follows starts
// from a fully reset console.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/guest/guest.h"
#include "runtime/shell/local_input.h"
#include "runtime/shell/multiplayer_bridge.h"
#include "runtime/shell/online_glue.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/shell.h"
#include "tests/support/fixtures/boot_exe.h"
#include "tests/support/fixtures/psx_exe.h"
#include "tests/support/tempdir.h"

namespace {
// A fake online layer: "--online-host" sets host mode; the connection fails at vblank
// fail_at of the first session.
int fail_at;
int connected;
int sessions_connected;

int fake_parse(int* argc, char** argv, netplay_options* o, char*, int) {
    *o = netplay_options{};
    o->port = 27888;
    o->input_delay = 2;
    for (int i = 1; i < *argc; i++) {
        if (std::strcmp(argv[i], "--online-host") != 0) continue;
        o->mode = 1;
        for (int k = i; k < *argc; k++) argv[k] = argv[k + 1];
        (*argc)--;
        break;
    }
    return 1;
}
int fingerprint_ok = 1;
int fake_fingerprint(const char*, const char*, const char*, const char*, uint64_t* out, char* error,
                     int size, int (*)(void*, const char*), void*) {
    if (!fingerprint_ok) {
        std::snprintf(error, (size_t)size, "ZNQPSX.EXE differs from the host's");
        return 0;
    }
    *out = 0x1234;
    return 1;
}
int fake_open(const netplay_options*, uint64_t, int (*)(void*, const char*), void*) {
    connected = 1;
    sessions_connected++;
    return 1;
}
void fake_close(void) { connected = 0; }
int fake_active(void) { return connected; }
// At vblank over_at the race ends by its own rules: the race state byte says leave, with the
// finishing order in its slots.
int over_at = -1;
const char* fake_error(void) { return "peer lost"; }
int fake_poll(void) {
    if (host_frame_count() == over_at) {
        SB(0x800D261Cu, 2);
        const uint8_t order[6] = {1, 0, 4, 2, 5, 3};
        for (uint32_t k = 0; k < 6; k++) SB(0x800D2688u + k, order[k]);
    }
    if (host_frame_count() != fail_at) return 1;
    // As the session does: its failure is logged once, when it is recorded.
    std::fprintf(stderr, "fake: the session fails\nrollback: %s\n", fake_error());
    return 0;
}
uint32_t fake_current_tick(void) { return 77; }
void fake_finish(uint32_t last) { std::printf("restart: finish at tick %u\n", last); }
uint32_t fake_boot_buttons(int, int frames) {
    if (frames == 1)
        std::printf("restart: session 2 mode=%d port=%u delay=%u race=%d vanilla=%d\n",
                    online_options.mode, online_options.port, online_options.input_delay,
                    multiplayer_race_mode, multiplayer_vanilla);
    return 0;
}

struct files {
    temp_dir dir;
    std::string exe = dir.file("test.exe"), big = dir.file("test.big"), out = dir.file("out.txt");
    files() {
        psx_exe_write(exe, boot_exe_build(0x000000FFu));
        write_file(big, boot_data_file(2048));
    }
};

[[noreturn]] void run_child(const files& f, int fail_vblank, const char* hash_at, int frames_limit) {
    std::freopen(f.out.c_str(), "w", stdout);
    setenv("SK_NOLOG", "1", 1); // the log stays on standard error for the death test
    unsetenv("SK_SESSION_LOG");
    setenv("SK_MEMCARD", f.dir.file("memcard1.mcd").c_str(), 1);
    setenv("SK_HEADLESS", "1", 1);
    setenv("SK_FRAMES", std::to_string(frames_limit).c_str(), 1);
    setenv("BOOT_HASH_AT", hash_at, 1);
    shell_set_defaults();
    shell_online.parse = fake_parse;
    shell_online.content_fingerprint = fake_fingerprint;
    shell_online.open = fake_open;
    shell_online.close = fake_close;
    shell_online.active = fake_active;
    shell_online.poll = fake_poll;
    shell_online.error = fake_error;
    shell_online.boot_buttons = fake_boot_buttons;
    shell_online.current_tick = fake_current_tick;
    shell_online.finish = fake_finish;
    fail_at = fail_vblank;
    boot_exe_register();
    std::string exe = f.exe, big = f.big;
    char a0[] = "skarnel", a1[] = "--online-host";
    char* argv[] = {a0, a1, exe.data(), big.data(), nullptr};
    std::exit(SDL_main(4, argv) + 100); // SDL_main never returns here: the frame limit exits
}
} // namespace

TEST(StartupRestart, ConnectionLossInsidePresentRestartsWithAFreshConsole) {
    files f;
    // Session 1 (online race) fails at vblank 55 after hashing vblank 50; session 2
    // (offline, request 2) hashes vblank 50 again and ends at its own frame limit of 60:
    // frames restart from 0 at the reset, or the limit would have ended session 1.
    EXPECT_EXIT(run_child(f, 55, "50", 60), testing::ExitedWithCode(0),
                "fake: the session fails\nrollback: peer lost\nmcd: (.|\n)*online45: same process, same SDL window; race=0 "
                "restoring=1\n(.|\n)*SK_FRAMES alcanzado \\(60\\)");
    std::string out = read_file(f.out);
    std::string key = "boot: vblank 50 ram ";
    size_t first = out.find(key);
    ASSERT_NE(first, std::string::npos) << out;
    size_t second = out.find(key, first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_EQ(out.substr(first + key.size(), 16), out.substr(second + key.size(), 16)) << out;
    EXPECT_EQ(out.find(key, second + 1), std::string::npos);
    // Request 2 clears every online option and every multiplayer flag.
    EXPECT_NE(out.find("restart: session 2 mode=0 port=0 delay=0 race=0 vanilla=0\n"),
              std::string::npos)
        << out;
}

// The race's own end (its state byte says leave, from vblank 181 on): its finishing order is
// logged, the peer is told the last tick run, and the offline game follows.
TEST(StartupRestart, TheRacesOwnEndLogsTheOrderAndTellsThePeerTheLastTick) {
    files f;
    over_at = 200;
    EXPECT_EXIT(run_child(f, -1, "", 240), testing::ExitedWithCode(0),
                "rollback: race over at tick 77; finishing order:   1   0   4   2   5   3\n(.|\n)*online45: same "
                "process, same SDL window; race=0 restoring=1\n(.|\n)*SK_FRAMES alcanzado \\(240\\)");
    over_at = -1;
    const std::string out = read_file(f.out);
    EXPECT_NE(out.find("restart: finish at tick 76\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("restart: finish at tick 76\n") , out.rfind("restart: finish at tick")) << "once" << out;
}

TEST(StartupRestart, FingerprintFailureReturnsToTheOfflineGame) {
    files f;
    fingerprint_ok = 0;
    EXPECT_EXIT(run_child(f, -1, "", 10), testing::ExitedWithCode(0),
                "online45: same process, same SDL window; race=1 restoring=0\nonline45: ZNQPSX.EXE "
                "differs from the host's\n(.|\n)*online45: same process, same SDL window; race=0 "
                "restoring=1\n(.|\n)*SK_FRAMES alcanzado \\(10\\)");
    fingerprint_ok = 1;
}

TEST(StartupRestart, OnlineSessionStartsInRaceModeWithItsLogLines) {
    files f;
    EXPECT_EXIT(run_child(f, -1, "", 10), testing::ExitedWithCode(0),
                "multiplayer: R41; vanilla session; frontend=0; race=1\n(.|\n)*online45: same "
                "process, same SDL window; race=1 restoring=0\nrollback: race connect mode=1 "
                "addr=\\(any\\) port=27888\nrollback: lockstep\\+rollback "
                "enabled \\(max_rb=16 ticks\\); two digital pads; volatile memory card; PC settings "
                "locked\n(.|\n)*SK_FRAMES alcanzado \\(10\\)");
}

namespace {
int parse_fails(int*, char**, netplay_options*, char* error, int size) {
    std::snprintf(error, (size_t)size, "Invalid online options. Use --online-host or --online-join "
                                       "IPv4; port 1..65535; delay 0..12.");
    return 0;
}

// SDL_main in a child with the given arguments and a fake online parser; the game files
// are missing, so a start-up that gets past the roles stops there with code 1.
[[noreturn]] void run_roles(std::vector<std::string> args, int (*parse)(int*, char**, netplay_options*, char*, int),
                            void (*menu_init)(void) = nullptr) {
    setenv("SK_NOLOG", "1", 1);
    unsetenv("SK_SESSION_LOG");
    setenv("SK_HEADLESS", "1", 1);
    shell_set_defaults();
    shell_online.parse = parse;
    if (menu_init) shell_online.menu_init = menu_init;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::exit(SDL_main((int)args.size(), argv.data()));
}
} // namespace

TEST(StartupRoles, OnlineParserFailureIsLoggedWithExitTwo) {
    EXPECT_EXIT(run_roles({"skarnel", "--online-port", "0"}, parse_fails), testing::ExitedWithCode(2),
                "Invalid online options. Use --online-host or --online-join IPv4; port 1..65535; "
                "delay 0..12.\n");
}

TEST(StartupRoles, RolesCombineByTheirRules) {
    struct row {
        std::vector<std::string> args;
        int code;
        const char* line;
    } rows[] = {
        {{"skarnel", "--mp-frontend", "--online-host", "/none/a.exe"}, 2,
         "multiplayer: frontend and race roles cannot be combined\n"},
        {{"skarnel", "--mp-race", "1", "2", "3", "4", "--online-host", "/none/a.exe"}, 1,
         "multiplayer: R41; vanilla session; frontend=0; race=1\n"},
        {{"skarnel", "--mp-frontend", "/none/a.exe"}, 1,
         "multiplayer: R41; vanilla session; frontend=1; race=0\n"},
        {{"skarnel", "--online-host", "/none/a.exe"}, 1,
         "multiplayer: R41; vanilla session; frontend=0; race=1\n"},
    };
    for (const row& r : rows)
        EXPECT_EXIT(run_roles(r.args, fake_parse), testing::ExitedWithCode(r.code), r.line)
            << r.args[1];
}

namespace {
// The lobby's start-up, which comes after the binding: says whether the online layer holds
// the shell's five mod callbacks.
void report_bridge(void) {
    const multiplayer_mod_bridge_t& b = mp_bridge;
    const multiplayer_mod_bridge_t& h = host_mp_mod_bridge;
    bool bound = b.car_catalog_tick == h.car_catalog_tick && b.car_catalog_template == h.car_catalog_template &&
                 b.ensure_car_loaded == h.ensure_car_loaded && b.describe_car == bridge_describe_car &&
                 b.find_local_title == h.find_local_title && h.car_catalog_tick != nullptr &&
                 h.find_local_title != nullptr;
    std::fprintf(stderr, "mod bridge bound: %s\n", bound ? "yes" : "no");
}
} // namespace

TEST(StartupRoles, TheShellsModBridgeIsBoundBeforeTheLobbyStarts) {
    EXPECT_EXIT(run_roles({"skarnel", "/none/a.exe"}, fake_parse, report_bridge), testing::ExitedWithCode(1),
                "mod bridge bound: yes\n");
}

namespace {
// The lobby arranges an online race at vblank 30 of the offline game: its tick asks for
// request 1 the way the online glue does, with the player's offline settings kept.
int lobby_shown(void) { return 1; }
void lobby_tick(uint32_t) {
    if (host_frame_count() != 30 || multiplayer_race_mode) return;
    offline_options = cfg;
    offline_options.local_play = 2;
    offline_options.render_fps = 144;
    offline_options_valid = 1;
    restart_request = SHELL_RESTART_ONLINE_RACE;
}
int accepts_never(int) { return 0; }
uint32_t report_session(int port, int frames) {
    if (port == 0 && frames == 1)
        std::printf("restart: race=%d vanilla=%d frontend=%d loading=%d local_play=%d fps=%d\n",
                    multiplayer_race_mode, multiplayer_vanilla, multiplayer_frontend, core_loading,
                    cfg.local_play, cfg.render_fps);
    return 0;
}
int booting_yes(void) { return 1; }

[[noreturn]] void run_lobby(const files& f) {
    std::freopen(f.out.c_str(), "w", stdout);
    setenv("SK_NOLOG", "1", 1);
    unsetenv("SK_SESSION_LOG");
    setenv("SK_MEMCARD", f.dir.file("memcard1.mcd").c_str(), 1);
    setenv("SK_HEADLESS", "1", 1);
    setenv("SK_FRAMES", "40", 1);
    shell_set_defaults();
    shell_online.menu_active = lobby_shown;
    shell_online.menu_tick = lobby_tick;
    shell_online.session_accepts_input = accepts_never;
    shell_online.booting = booting_yes;
    shell_online.boot_buttons = report_session;
    boot_exe_register();
    std::string exe = f.exe, big = f.big;
    char a0[] = "skarnel";
    char* argv[] = {a0, exe.data(), big.data(), nullptr};
    std::exit(SDL_main(3, argv) + 100);
}
} // namespace

TEST(StartupRestart, EnteringAnOnlineRaceRestartsInRaceModeWithTheOfflineSettings) {
    files f;
    EXPECT_EXIT(run_lobby(f), testing::ExitedWithCode(0),
                "online45: same process, same SDL window; race=0 restoring=0\n(.|\n)*online45: same "
                "process, same SDL window; race=1 restoring=0\n(.|\n)*SK_FRAMES alcanzado \\(40\\)");
    std::string out = read_file(f.out);
    // The offline settings come back (render rate 144) with the session's own rules on
    // top: local play 0; the race is loading until the session accepts input.
    EXPECT_NE(out.find("restart: race=1 vanilla=1 frontend=0 loading=1 local_play=0 fps=144\n"),
              std::string::npos)
        << out;
}
