// libFuzzer target of the command line and the online options: the input's bytes cut at zero
// bytes into arguments after the program's name, then taken as the start-up takes them: the
// options before a "--" (the multiplayer roles --mp-frontend and --mp-race car1 car2 track
// laps, the online options --online-host, --online-join, --online-port, --online-delay), the
// files after it put back behind them in order, the check for unknown switches and the
// game-file paths; the first argument is also read as SK_FRAMES. Each step leaves the
// arguments it does not take in order and closed by a null; every value taken is in its
// range; every text it writes ends inside its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/net/netplay.h"
#include "runtime/net/netplay_options.h"
#include "runtime/platform/sockets.h"
#include "runtime/shell/shell.h"

namespace {
constexpr int ARGS_MAX = 40;

// The arguments left, in order, are a subsequence of the ones before.
bool kept_in_order(char** before, int n_before, char** after, int n_after) {
    if (after[n_after] != nullptr) return false;
    int j = 0;
    for (int i = 0; i < n_after; i++) {
        while (j < n_before && before[j] != after[i]) j++;
        if (j == n_before) return false;
        j++;
    }
    return true;
}

char exe[SHELL_PATH_MAX], big[SHELL_PATH_MAX];
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> texts;
    const std::string all(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at <= all.size() && texts.size() < ARGS_MAX;) {
        size_t end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        texts.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("skarnel"));
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    int argc = (int)argv.size() - 1;
    std::vector<char*> before(argv);
    int n_before = argc;

    // The options before a "--", the files after it put back once the options are read.
    const int args_all = argc, end = shell_options_end(argc, argv.data());
    if (end < 1 || end > argc || (end < argc && std::strcmp(argv[end], "--") != 0)) std::abort();
    char* const ended = argv[end];
    std::vector<char*> files(argv.begin() + (end < args_all ? end + 1 : args_all), argv.begin() + args_all);
    argc = end;
    argv[end] = nullptr;
    before.assign(argv.begin(), argv.begin() + end + 1);
    n_before = end;
    int frontend = 0, race = 0;
    multiplayer_config = multiplayer_config_t{};
    int rc = shell_parse_multiplayer(&argc, argv.data(), &frontend, &race);
    if (rc != 0 && rc != SHELL_EXIT_COMMAND_LINE) std::abort();
    if (!kept_in_order(before.data(), n_before, argv.data(), argc)) std::abort();
    if (race && !shell_check_race_config(&multiplayer_config)) std::abort();
    if (rc) return 0;

    before = argv;
    n_before = argc;
    netplay_options o;
    char error[64];
    std::memset(error, 'E', sizeof error);
    if (netplay_parse(&argc, argv.data(), &o, error, sizeof error)) {
        if (!kept_in_order(before.data(), n_before, argv.data(), argc)) std::abort();
        if (o.mode < NETPLAY_MODE_NONE || o.mode > NETPLAY_MODE_JOIN) std::abort();
        if (o.port < 1 || o.port > 65535 || o.input_delay > NETPLAY_MAX_DELAY || o.timeout_ms == 0) std::abort();
        if (!std::memchr(o.address, 0, sizeof o.address)) std::abort();
        if (o.mode == NETPLAY_MODE_JOIN && !platform_parse_ipv4(o.address, nullptr)) std::abort();
    } else if (!std::memchr(error, 0, sizeof error)) {
        std::abort();
    } else {
        return 0;
    }

    const int options_left = argc;
    if (end < args_all) argv[end] = ended;
    argc = shell_files_after_options(argv.data(), options_left, end, args_all);
    if (argc != options_left + (int)files.size() || argv[argc] != nullptr) std::abort();
    for (size_t i = 0; i < files.size(); i++)
        if (argv[options_left + (int)i] != files[i]) std::abort(); // the files after "--", in order
    if (shell_check_switches(argc, argv.data(), options_left) != 0) {
        bool any = false;
        for (int i = 1; i < options_left; i++) any = any || argv[i][0] == '-';
        if (!any && argc - 1 <= SHELL_GAME_FILES) std::abort(); // a switch, or a third game file
        return 0;
    }
    if (argc - 1 > SHELL_GAME_FILES) std::abort();
    rc = shell_game_paths(argc, argv.data(), "", "/start/here", exe, big, (int)sizeof exe);
    if (rc != 0 && rc != SHELL_EXIT_COMMAND_LINE) std::abort();
    if (rc == 0 && (!std::memchr(exe, 0, sizeof exe) || !std::memchr(big, 0, sizeof big))) std::abort();

    int frames = -1;
    const char* first = texts.empty() ? nullptr : texts[0].c_str();
    if (shell_parse_frames(first, &frames)) {
        if (frames < 0) std::abort();
        for (const char* p = first; p && *p; p++)
            if (*p < '0' || *p > '9') std::abort(); // only a plain number is a frame limit
    }
    return 0;
}
