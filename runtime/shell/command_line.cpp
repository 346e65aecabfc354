// The command line and the run's switches: the usage, the multiplayer roles (--mp-frontend,
// --mp-race) and the online layer's options, the check of what is left (the game files), the
// ranges of a race set-up, and the switches the start-up reads once (SK_HEADLESS, SK_FRAMES,
// SK_SHOT, SK_SOFT, SK_SWRASTER).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "generated/netplay_version.h"
#include "runtime/gfx/gpu.h"
#include "runtime/shell/multiplayer_bridge.h"
#include "runtime/platform/env.h"
#include "runtime/shell/online_glue.h"
#include "runtime/shell/startup.h"
#include "runtime/net/netplay.h" // the online version, for --version

namespace {
// Room for the online option parser's message, including its terminating zero.
constexpr int ONLINE_ERROR_SIZE = 320;

// A command-line number: non-empty, all decimal digits, at most max.
bool parse_number(const char* s, uint32_t min, uint32_t max, uint32_t* out) {
    // On every refusal *out keeps its old value.
    if (!s || !*s) return false;
    uint64_t v = 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9') return false;
        v = v * 10 + (uint64_t)(*s - '0');
        // Tested after each digit, so v never exceeds a 32-bit max before the next multiplication
        // and the 64-bit sum cannot overflow, however long the text is. With max 75, "76" passes
        // at 7 and is refused at 76.
        if (v > max) return false;
    }
    // The lower limit has to wait for the last digit, since the first digits of a valid number may
    // lie below it.
    if (v < min) return false;
    *out = (uint32_t)v;
    return true;
}

// Closes the gap left by n arguments starting at index at.
void remove_args(int* argc, char** argv, int at, int n) {
    // The bound includes argv[*argc], so the closing null pointer moves down too. With *argc 4, at
    // 1 and n 2, argv[3] goes to 1, the null at 4 goes to 2, and the new count is 2.
    for (int i = at; i + n <= *argc; i++) argv[i] = argv[i + n];
    *argc -= n;
}
} // namespace

// The ranges in this text are typed by hand, while the parsers here test against the SHELL_MP_
// constants, so a changed limit has to be changed in both places.
const char* shell_usage(void) {
    return "usage: skarnel [options] [ZNQPSX.EXE [ZNQPSX.BIG]]\n"
           "  ZNQPSX.EXE ZNQPSX.BIG     the game files (default: beside the program or in "
           "gamedata/)\n"
           "  -h, --help                this text\n"
           "  --version                 the program's version and build date\n"
           "  --                        the end of the options: what follows are the game files,\n"
           "                            whatever they start with\n"
           "online races against another player:\n"
           "  --mp-frontend             open the online lobby (quick match, a room code or an\n"
           "                            address, or a match of your own)\n"
           "  --online-host             race without the lobby: wait for the other player\n"
           "  --online-join ADDRESS     race without the lobby: join the player at that IPv4\n"
           "                            address\n"
           "  --online-port N           port, 1-65535 (default 27888)\n"
           "  --online-delay N          ticks of input delay, 0-12 (default 2)\n"
           "  --mp-race CAR1 CAR2 TRACK LAPS\n"
           "                            with --online-host or --online-join: the race's cars\n"
           "                            0-255, track 0-75 and laps 1-8\n"
           "started by the program itself when it crashed:\n"
           "  --crash-message TEXT      the crash's message box (the only argument)\n"
           "settings: skarnel.ini in the working folder, and over it the chosen profile's\n"
           "  profiles/<name>/settings.ini, which is the file the program writes (skarnel.ini\n"
           "  is written only with SK_PROFILES=0); every key in docs/settings.md\n"
           "switches (SK_HEADLESS, SK_FRAMES, SK_SHOT, SK_PADSCRIPT ...): README.md, section\n"
           "  \"Settings and switches\"\n"
           "the log: skarnel.log in the working folder (the program's folder when it can write\n"
           "  there, else $XDG_DATA_HOME/skarnel or ~/.local/share/skarnel); SK_SESSION_LOG=FILE\n"
           "  writes it to FILE, SK_NOLOG=1 keeps it on the terminal\n";
}

// Gives the index of the first "--", or argc when there is none, so callers can use the result as
// an exclusive bound in both cases.
int shell_options_end(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--") == 0) return i;
    return argc;
}

// Appends the arguments behind "--" to the n that are left of the options, and returns the new
// count. With n 1, end 3 and argc 5, argv[4] moves to argv[1], argv[2] becomes null and the result
// is 2.
int shell_files_after_options(char** argv, int n, int end, int argc) {
    if (end >= argc) {
        argv[n] = nullptr;
        return n;
    }
    // Copying upwards within the same array works because n is at most end: the write position
    // stays below the read position.
    for (int i = end + 1; i < argc; i++) argv[n++] = argv[i];
    argv[n] = nullptr;
    return n;
}

// Looks at the arguments without removing any, and stops at "--", so a game file named "-h" can
// still be given after it. Before "--" a match counts anywhere, even where another option's value
// would stand.
int shell_wants_help(int argc, char** argv) {
    const int end = shell_options_end(argc, argv);
    for (int i = 1; i < end; i++)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return 1;
    return 0;
}

int shell_wants_version(int argc, char** argv) {
    const int end = shell_options_end(argc, argv);
    for (int i = 1; i < end; i++)
        if (std::strcmp(argv[i], "--version") == 0) return 1;
    return 0;
}

// The text lives in a static buffer that each call rewrites, so the caller must not free it. The
// date and time are those of compiling this source file.
const char* shell_version(void) {
    static char text[160];
    std::snprintf(text, sizeof text, "skarnel %s, built %s at %s (online version %s)\n", NETPLAY_PROGRAM_VERSION_TEXT,
                  __DATE__, __TIME__, NETPLAY_VERSION_TAG);
    return text;
}

// Runs after the option parsers have taken out what they know, so a leading dash below files_from
// is an unknown option. Arguments from files_from on came after "--" and may start with a dash.
int shell_check_switches(int argc, char** argv, int files_from) {
    for (int i = 1; i < argc && i < files_from; i++) {
        if (argv[i][0] != '-') continue;
        shell_say("skarnel: unknown option %.60s\n%s", argv[i], shell_usage());
        return SHELL_EXIT_COMMAND_LINE;
    }
    // Two game files at most: a third is a mistake (a path with a blank, not quoted), never
    // something to pass over in silence.
    if (argc - 1 > SHELL_GAME_FILES) {
        // The count includes argv[0], so this index is the first file too many.
        shell_say("skarnel: %.60s: more game files than ZNQPSX.EXE and ZNQPSX.BIG\n%s", argv[SHELL_GAME_FILES + 1],
                  shell_usage());
        return SHELL_EXIT_COMMAND_LINE;
    }
    return 0;
}

// Takes its own options out of argv and leaves the others in order for the online parser.
// *frontend and *race are only ever set to 1, so the caller has to clear them first.
int shell_parse_multiplayer(int* argc, char** argv, int* frontend, int* race) {
    for (int i = 1; i < *argc;) {
        if (std::strcmp(argv[i], "--mp-frontend") == 0) {
            *frontend = 1;
            // i stays where it is, because the next argument has just moved into this position.
            remove_args(argc, argv, i, 1);
        } else if (std::strcmp(argv[i], "--mp-race") == 0) {
            // Counts what follows the option: with *argc 6 and i 1 there are exactly four values,
            // which is enough.
            if (*argc - i - 1 < 4) {
                shell_say("multiplayer: --mp-race needs car1 car2 track laps\n");
                return SHELL_EXIT_COMMAND_LINE;
            }
            uint32_t car1, car2, track, laps;
            // All four values are parsed into locals before the shared configuration is touched,
            // so a bad lap count does not leave new cars behind. If the option is repeated, the
            // last one wins.
            if (!parse_number(argv[i + 1], 0, SHELL_MP_CAR_MAX, &car1) ||
                !parse_number(argv[i + 2], 0, SHELL_MP_CAR_MAX, &car2) ||
                !parse_number(argv[i + 3], 0, SHELL_MP_TRACK_MAX, &track) ||
                !parse_number(argv[i + 4], SHELL_MP_LAPS_MIN, SHELL_MP_LAPS_MAX, &laps)) {
                shell_say("multiplayer: invalid vanilla race option\n");
                return SHELL_EXIT_COMMAND_LINE;
            }
            *race = 1;
            multiplayer_config.players[0].car = car1;
            multiplayer_config.players[1].car = car2;
            multiplayer_config.track = track;
            multiplayer_config.laps = laps;
            remove_args(argc, argv, i, 5);
        } else {
            i++;
        }
    }
    argv[*argc] = nullptr;
    return 0;
}

// The same ranges as --mp-race's, for a set-up that came from a peer or a file.
int shell_check_race_config(multiplayer_config_t* c) {
    // The last byte of each title is zeroed before the ranges are tested, so the text ends inside
    // its array even in a set-up that is then refused.
    for (auto& p : c->players) {
        p.title[SHELL_MP_TITLE - 1] = 0;
    }
    bool ok = c->players[0].car <= SHELL_MP_CAR_MAX && c->players[1].car <= SHELL_MP_CAR_MAX &&
              c->track <= SHELL_MP_TRACK_MAX && c->laps >= SHELL_MP_LAPS_MIN &&
              c->laps <= SHELL_MP_LAPS_MAX;
    // Players from index 2 up are held to the car range too, although --mp-race sets only the
    // first two.
    for (int i = 2; i < RACE_PLAYERS; i++) ok = ok && c->players[i].car <= SHELL_MP_CAR_MAX;
    return ok ? 1 : 0;
}

// Runs the parsers in sequence, then checks which roles may be combined. A non-zero result means
// stop: by then argv may be partly edited and some of the multiplayer globals already set.
int shell_read_command_line(int* argc, char** argv) {
    // The options are read before a "--"; what follows it is put back after them, as files.
    const int all = *argc, end = shell_options_end(all, argv);
    // Saved because the next steps put a null here to make the options look like a complete
    // argument list. Without a "--", end equals all and this is the list's own closing null.
    char* const ended = argv[end];
    *argc = end;
    argv[end] = nullptr;
    int frontend = 0, race = 0;
    // Goes before the online parser, which therefore never meets the --mp- options or their
    // values.
    int rc = shell_parse_multiplayer(argc, argv, &frontend, &race);
    if (rc) return rc;
    multiplayer_frontend = frontend;
    multiplayer_race_mode = race;
    char error[ONLINE_ERROR_SIZE] = {0};
    if (!shell_online.parse(argc, argv, &online_options, error, sizeof error)) {
        // Set here as well as in shell_read_switches, so that the switch's value is in place
        // before the error is reported.
        headless = platform_env_on("SK_HEADLESS");
        shell_report(error);
        return SHELL_EXIT_COMMAND_LINE;
    }
    int mode = online_options.mode;
    // Counts argv[0] and the arguments the parsers left. It is also the index where the files from
    // behind "--" will land, which is how shell_check_switches tells them from options.
    const int options_left = *argc;
    if (end < all) argv[end] = ended;
    *argc = shell_files_after_options(argv, options_left, end, all);
    if (shell_check_switches(*argc, argv, options_left)) return SHELL_EXIT_COMMAND_LINE;
    // The lobby and a direct host or join role exclude each other.
    if (frontend && mode) {
        shell_say("multiplayer: frontend and race roles cannot be combined\n");
        return SHELL_EXIT_COMMAND_LINE;
    }
    if (frontend) {
        if (race) {
            shell_say("multiplayer: race options require host or join\n");
            return SHELL_EXIT_COMMAND_LINE;
        }
        multiplayer_vanilla = 1;
    } else if (race) {
        // A race set-up alone has no opponent, so it needs a host or join mode.
        if (!mode) {
            shell_say("multiplayer: race options require host or join\n");
            return SHELL_EXIT_COMMAND_LINE;
        }
        multiplayer_vanilla = 1;
    } else if (mode) {
        // Host or join without --mp-race still starts a race: the mode, stored as 0 above, is
        // raised to 1 and the cars, track and laps stay as they were.
        multiplayer_vanilla = multiplayer_race_mode = 1;
    }
    multiplayer_config.input_delay = online_options.input_delay;
    multiplayer_bind_mod_bridge(&host_mp_mod_bridge);
    shell_online.menu_init();
    if (multiplayer_vanilla)
        std::fprintf(stderr, "multiplayer: R41; vanilla session; frontend=%d; race=%d\n",
                     multiplayer_frontend, multiplayer_race_mode);
    return 0;
}

// Null or empty text succeeds with 0. Refused text, such as "-1" or "60s", returns 0 and leaves
// *frames alone; the INT32_MAX limit keeps the cast to int in range.
int shell_parse_frames(const char* text, int* frames) {
    uint32_t v = 0;
    // Empty is unset, as an empty setting is everywhere else (SK_FRAMES= in a shell line).
    if (text && *text && !parse_number(text, 0, INT32_MAX, &v)) return 0;
    *frames = (int)v;
    return 1;
}

// Either sign is enough: a parsed count above 0, or the switch itself being on.
int shell_frame_limited(void) { return max_frames > 0 || platform_env_on("SK_FRAMES"); }

int shell_read_switches(void) {
    headless = platform_env_on("SK_HEADLESS");
    const char* frames_text = platform_env_get("SK_FRAMES");
    if (!shell_parse_frames(frames_text, &max_frames)) {
        // Empty and unset values were accepted above, so frames_text is never null in this
        // message.
        shell_say("skarnel: SK_FRAMES=%.40s refused: a number of vblanks from 0 (no limit) to %d "
                  "is expected\n",
                  frames_text, INT32_MAX);
        return SHELL_EXIT_COMMAND_LINE;
    }
    shot_prefix = platform_env_get("SK_SHOT");
    // Headless with nothing that looks at the pictures (no screenshots, no SK_SOFT, no
    // SK_SWRASTER=1): the primitives are not rasterised, until a read-back needs them.
    if (headless && !shot_prefix && !platform_env_on("SK_SOFT")) {
        // Both flags change only in this case; otherwise they keep the values they had.
        if (!platform_env_on("SK_SWRASTER")) {
            gpu_swraster = 0;
            gpu_skip_unread = 1;
        }
    }
    return 0;
}
