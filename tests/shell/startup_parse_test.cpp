// The start-up's parts in process: switches, the command line's multiplayer options, the
// game-file paths and their message, the executable loader, race set-ups from peers, and
// the working folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/platform/paths.h"
#include "runtime/shell/console.h"
#include "runtime/shell/shell.h"
#include "tests/support/fixtures/boot_exe.h"
#include "tests/support/fixtures/psx_exe.h"
#include "tests/support/functable_edit.h"
#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"

namespace {
struct argv_list {
    std::vector<std::string> text;
    std::vector<char*> ptrs;
    explicit argv_list(std::vector<std::string> t) : text(std::move(t)) {
        for (std::string& s : text) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    int argc() const { return (int)text.size(); }
};
} // namespace

TEST(StartupCommandLine, MultiplayerRaceOptionsAreRangeCheckedAndRemoved) {
    struct row {
        std::vector<std::string> args;
        int rc, race, frontend;
        std::vector<std::string> left;
    } rows[] = {
        {{"skarnel", "--mp-race", "3", "4", "75", "8", "a.exe"}, 0, 1, 0, {"skarnel", "a.exe"}},
        {{"skarnel", "--mp-race", "255", "0", "0", "1"}, 0, 1, 0, {"skarnel"}},
        {{"skarnel", "--mp-race", "256", "0", "0", "1"}, 2, 0, 0, {}},
        {{"skarnel", "--mp-race", "3", "4", "76", "8"}, 2, 0, 0, {}},
        {{"skarnel", "--mp-race", "3", "4", "75", "0"}, 2, 0, 0, {}},
        {{"skarnel", "--mp-race", "3", "4", "75", "9"}, 2, 0, 0, {}},
        {{"skarnel", "--mp-race", "3", "4", "75x", "8"}, 2, 0, 0, {}},
        {{"skarnel", "--mp-race", "3", "", "75", "8"}, 2, 0, 0, {}},
        {{"skarnel", "--mp-race", "+3", "4", "75", "8"}, 2, 0, 0, {}},
        {{"skarnel", "--mp-race", "3", "4", "75"}, 2, 0, 0, {}},
        {{"skarnel", "a", "--mp-frontend", "b"}, 0, 0, 1, {"skarnel", "a", "b"}},
    };
    for (const row& c : rows) {
        argv_list a(c.args);
        int argc = a.argc(), frontend = 0, race = 0;
        multiplayer_config = multiplayer_config_t{};
        int rc = shell_parse_multiplayer(&argc, a.ptrs.data(), &frontend, &race);
        EXPECT_EQ(rc, c.rc) << c.args[1];
        if (rc) continue;
        EXPECT_EQ(race, c.race);
        EXPECT_EQ(frontend, c.frontend);
        ASSERT_EQ(argc, (int)c.left.size());
        for (int i = 0; i < argc; i++) EXPECT_EQ(a.ptrs[i], c.left[i]);
        EXPECT_EQ(a.ptrs[argc], nullptr);
    }
    argv_list a({"skarnel", "--mp-race", "3", "4", "75", "8"});
    int argc = a.argc(), f = 0, r = 0;
    ASSERT_EQ(shell_parse_multiplayer(&argc, a.ptrs.data(), &f, &r), 0);
    EXPECT_EQ(multiplayer_config.players[0].car, 3u);
    EXPECT_EQ(multiplayer_config.players[1].car, 4u);
    EXPECT_EQ(multiplayer_config.track, 75u);
    EXPECT_EQ(multiplayer_config.laps, 8u);
}

TEST(StartupCommandLine, RaceSetupsFromPeersAreRangeCheckedAndTitlesTerminated) {
    multiplayer_config_t c{};
    c.laps = 3;
    c.track = 10;
    for (auto& p : c.players) std::memset(p.title, 'A', sizeof p.title); // no terminator anywhere
    EXPECT_EQ(shell_check_race_config(&c), 1);
    for (auto& p : c.players) EXPECT_EQ(std::strlen(p.title), (size_t)SHELL_MP_TITLE - 1);
    struct row {
        uint32_t car5, track, laps;
        int ok;
    } rows[] = {{255, 75, 1, 1}, {256, 0, 1, 0}, {0, 76, 1, 0}, {0, 0, 0, 0}, {0, 0, 9, 0},
                {0, 0xFFFFFFFFu, 1, 0}};
    for (const row& r : rows) {
        multiplayer_config_t d{};
        d.players[5].car = r.car5;
        d.track = r.track;
        d.laps = r.laps;
        EXPECT_EQ(shell_check_race_config(&d), r.ok) << r.car5 << " " << r.track << " " << r.laps;
    }
}

TEST(StartupFiles, DefaultsTakeThePrefixAndArgumentsReplaceThemFromTheStartFolder) {
    char exe[SHELL_PATH_MAX], big[SHELL_PATH_MAX];
    argv_list none({"skarnel"});
    shell_game_paths(none.argc(), none.ptrs.data(), "gamedata/", "/start", exe, big, sizeof exe);
    EXPECT_STREQ(exe, "gamedata/ZNQPSX.EXE");
    EXPECT_STREQ(big, "gamedata/ZNQPSX.BIG");
    argv_list one({"skarnel", "my.exe"});
    shell_game_paths(one.argc(), one.ptrs.data(), "", "/start", exe, big, sizeof exe);
    EXPECT_STREQ(exe, "/start/my.exe");
    EXPECT_STREQ(big, "ZNQPSX.BIG");
    argv_list two({"skarnel", "/abs/a.exe", "b.big", "extra"});
    shell_game_paths(two.argc(), two.ptrs.data(), "", "/start/", exe, big, sizeof exe);
    EXPECT_STREQ(exe, "/abs/a.exe");
    EXPECT_STREQ(big, "/start/b.big");
}

TEST(StartupFiles, MissingMessageListsOnlyTheMissingFiles) {
    temp_dir d;
    std::string exe = d.file("A.EXE"), big = d.file("B.BIG");
    write_file(exe, "x");
    char msg[600];
    EXPECT_EQ(shell_missing_files_message(exe.c_str(), big.c_str(), "/unused", nullptr, msg, sizeof msg), 1);
    std::string m = msg;
    EXPECT_EQ(m.substr(m.find("Missing:")), "Missing:\n  " + big);
    write_file(big, "y");
    EXPECT_EQ(shell_missing_files_message(exe.c_str(), big.c_str(), "/unused", nullptr, msg, sizeof msg), 0);
    // Two long paths are cut to the 600-byte message, never written past it.
    std::string long_exe = d.file(std::string(400, 'e')), long_big = d.file(std::string(400, 'b'));
    EXPECT_EQ(shell_missing_files_message(long_exe.c_str(), long_big.c_str(), "/unused", nullptr, msg, sizeof msg), 1);
    EXPECT_EQ(std::strlen(msg), sizeof msg - 1);
}

// Where the program looked for the files itself: gamedata/ and the working folder, then the
// same beside the program when it works elsewhere; the message names the missing files and
// every place looked in as a full path, and a relative path read is named from the working
// folder, never as a bare name.
TEST(StartupFiles, MissingMessageSaysWhereTheProgramLooked) {
    temp_dir work, program;
    shell_game_places places;
    shell_game_places_make(work.path.c_str(), (program.path + "/").c_str(), &places);
    ASSERT_EQ(places.count, 4);
    EXPECT_STREQ(places.prefix[0], "gamedata/");
    EXPECT_STREQ(places.prefix[1], "");
    EXPECT_EQ(places.prefix[2], program.path + "/gamedata/");
    EXPECT_EQ(places.prefix[3], program.path + "/");
    EXPECT_EQ(shell_game_place_found(&places), -1);
    char msg[8192];
    ASSERT_EQ(shell_missing_files_message("ZNQPSX.EXE", "ZNQPSX.BIG", work.path.c_str(), &places, msg, sizeof msg), 1);
    EXPECT_EQ(std::string(msg), "Game files not found.\n\nCopy ZNQPSX.EXE and ZNQPSX.BIG from your disc into the same "
                                "folder as skarnel.\n\nMissing:\n  ZNQPSX.EXE\n  ZNQPSX.BIG\n\nLooked in:\n  " +
                                    work.path + "/gamedata/\n  " + work.path + "/ (the working folder)\n  " +
                                    program.path + "/gamedata/\n  " + program.path + "/ (beside the program)");
    // The same folder twice (the program works in its own folder) is looked in once.
    shell_game_places_make(work.path.c_str(), (work.path + "/").c_str(), &places);
    EXPECT_EQ(places.count, 2);
    // The executable beside the program is found there, with its data file's path beside it.
    ASSERT_EQ(::mkdir((program.path + "/gamedata").c_str(), 0700), 0);
    write_file(program.path + "/gamedata/ZNQPSX.EXE", "x");
    shell_game_places_make(work.path.c_str(), program.path.c_str(), &places);
    EXPECT_EQ(shell_game_place_found(&places), 2);
    // A relative path read is named as the full path in the working folder.
    ASSERT_EQ(shell_missing_files_message((program.path + "/gamedata/ZNQPSX.EXE").c_str(), "gamedata/ZNQPSX.BIG",
                                          work.path.c_str(), nullptr, msg, sizeof msg),
              1);
    std::string m = msg;
    EXPECT_EQ(m.substr(m.find("Missing:")), "Missing:\n  " + work.path + "/gamedata/ZNQPSX.BIG");
    std::remove((program.path + "/gamedata/ZNQPSX.EXE").c_str());
    ::rmdir((program.path + "/gamedata").c_str());
}

// A fatal line starts a line of its own in the log where a library left its line open (Xlib's
// "Invalid MIT-MAGIC-COOKIE-1 key" without its line feed), and is written whole however long
// its paths are.
TEST(StartupMessages, AFatalLineStartsItsOwnLineAndIsWrittenWhole) {
    temp_dir d;
    const std::string log = d.file("log");
    const std::string path = "/" + std::string(4000, 'p') + "/" + std::string(4000, 'q') + "/" + std::string(4000, 'r');
    spawned_program child;
    ASSERT_TRUE(child.run("fatal lines", [&] {
        if (!std::freopen(log.c_str(), "w", stderr)) return 10;
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        if (::write(2, "Invalid MIT-MAGIC-COOKIE-1 key", 30) != 30) return 11;
        shell_say("no display: there is no screen\n");
        shell_say("no display: again\n");
        shell_say("Looked in:\n  %s\n", path.c_str());
        return 0;
    }));
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(read_file(log), "Invalid MIT-MAGIC-COOKIE-1 key\nno display: there is no screen\nno display: again\n"
                              "Looked in:\n  " + path + "\n");
}

// A copy from a disc is often all lower case: the game's names are found whatever their letter
// case, in every place looked in; of names that differ only in case the disc's own (upper
// case) is taken, else the first in byte order, and the log names them all with the one used.
TEST(StartupFiles, GameFilesAreFoundInAnyLetterCaseByAFixedRule) {
    struct row {
        const char* what;
        std::vector<std::string> files, folders, fifos;
        const char* found; // null: none
        const char* log;   // the line about names that differ only in case, "" none
    } rows[] = {
        {"lower case", {"znqpsx.exe"}, {}, {}, "znqpsx.exe", ""},
        {"mixed case", {"Znqpsx.Exe"}, {}, {}, "Znqpsx.Exe", ""},
        {"the disc's own name wins", {"znqpsx.exe", "ZNQPSX.EXE", "ZnQpSx.ExE"}, {}, {}, "ZNQPSX.EXE",
         "game-files: F holds ZNQPSX.EXE, ZnQpSx.ExE and znqpsx.exe, names that differ only in letter case: "
         "ZNQPSX.EXE is used\n"},
        {"else the first in byte order", {"znqpsx.exe", "ZnqPSX.exe"}, {}, {}, "ZnqPSX.exe",
         "game-files: F holds ZnqPSX.exe and znqpsx.exe, names that differ only in letter case: ZnqPSX.exe is "
         "used\n"},
        {"a folder of the name is none", {"znqpsx.exe.bak", "xznqpsx.exe"}, {"ZNQPSX.EXE"}, {}, nullptr, ""},
        {"a FIFO is passed over", {"znqpsx.exe"}, {}, {"ZNQPSX.EXE"}, "znqpsx.exe", ""},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        temp_dir d;
        for (const std::string& f : c.files) ASSERT_TRUE(write_file(d.file(f), "x"));
        for (const std::string& f : c.folders) ASSERT_EQ(::mkdir(d.file(f).c_str(), 0700), 0);
        for (const std::string& f : c.fifos) ASSERT_EQ(::mkfifo(d.file(f).c_str(), 0600), 0);
        const std::string prefix = d.path + "/";
        char out[SHELL_PATH_MAX] = "";
        ::testing::internal::CaptureStderr();
        const int got = shell_game_file_find(prefix.c_str(), "ZNQPSX.EXE", out, sizeof out);
        std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.found ? 1 : 0);
        if (c.found) { EXPECT_EQ(std::string(out), prefix + c.found); }
        std::string want = c.log;
        if (!want.empty()) want.replace(want.find(" F "), 3, " " + prefix + " ");
        EXPECT_EQ(log, want);
    }
    // In every place looked in: here beside the program, found in lower case.
    temp_dir work, program;
    ASSERT_TRUE(write_file(program.file("gamedata/znqpsx.exe"), "x"));
    shell_game_places places;
    shell_game_places_make(work.path.c_str(), program.path.c_str(), &places);
    char exe[SHELL_PATH_MAX] = "";
    EXPECT_EQ(shell_game_place_found(&places, exe, sizeof exe), 2);
    EXPECT_EQ(std::string(exe), program.path + "/gamedata/znqpsx.exe");
    // The working folder itself is looked in by its relative name.
    {
        working_folder in;
        ASSERT_TRUE(in.enter(work.path));
        ASSERT_TRUE(write_file(work.file("ZnqPsx.exe"), "x"));
        EXPECT_EQ(shell_game_place_found(&places, exe, sizeof exe), 1);
        EXPECT_STREQ(exe, "ZnqPsx.exe");
    }
}

// The executable named alone: its data file is looked for beside it first, then in the places
// the program looks in without arguments; missing everywhere, the message names the named
// executable by its path and the data file with every place looked in, each folder once.
TEST(StartupFiles, TheDataFileOfANamedExecutableIsLookedForBesideItFirst) {
    temp_dir work, program, disc;
    shell_game_places places;
    shell_game_places_make(work.path.c_str(), program.path.c_str(), &places);
    const std::string exe = disc.file("game.exe");
    shell_game_places_beside(exe.c_str(), &places);
    ASSERT_EQ(places.count, 5);
    EXPECT_EQ(std::string(places.prefix[0]), disc.path + "/");
    EXPECT_EQ(std::string(places.shown[0]), disc.path + "/ (beside the executable)");
    EXPECT_STREQ(places.prefix[1], "gamedata/");
    EXPECT_EQ(std::string(places.shown[4]), program.path + "/ (beside the program)");
    char msg[16384];
    ASSERT_EQ(shell_missing_files_message(exe.c_str(), (disc.path + "/ZNQPSX.BIG").c_str(), work.path.c_str(),
                                          &places, msg, sizeof msg, 1),
              1);
    EXPECT_EQ(std::string(msg).substr(std::string(msg).find("Missing:")),
              "Missing:\n  " + exe + "\n  ZNQPSX.BIG\n\nLooked in:\n  " + disc.path + "/ (beside the executable)\n  " +
                  work.path + "/gamedata/\n  " + work.path + "/ (the working folder)\n  " + program.path +
                  "/gamedata/\n  " + program.path + "/ (beside the program)");
    // An executable in the working folder: that folder is looked in once, first.
    shell_game_places_make(work.path.c_str(), program.path.c_str(), &places);
    shell_game_places_beside(work.file("ZNQPSX.EXE").c_str(), &places);
    ASSERT_EQ(places.count, 4);
    EXPECT_EQ(std::string(places.shown[0]), work.path + "/ (beside the executable)");
    EXPECT_STREQ(places.prefix[1], "gamedata/");
}

namespace {
// The executables' entry: a function of the live table (the test range), as the game's
// entry is one of the translated program's.
constexpr uint32_t LOADER_ENTRY = PSX_TEST_BASE + 0x100;
void T_loader_entry(void) {}

struct loader_table {
    loader_table() { functable_add(LOADER_ENTRY, T_loader_entry); }
    ~loader_table() {
        functable_restore();
        console_exe_expected = {nullptr, 0};
    }
};

// A header with the given load address and size over 4096 bytes of 0x5A.
std::vector<uint8_t> exe_at(uint32_t addr, uint32_t size) {
    psx_exe_spec s;
    s.pc = LOADER_ENTRY;
    std::vector<uint8_t> img = psx_exe_build(s);
    img.resize(2048 + 4096, 0x5A);
    for (int i = 0; i < 4; i++) {
        img[0x18 + i] = (uint8_t)(addr >> (8 * i));
        img[0x1C + i] = (uint8_t)(size >> (8 * i));
    }
    return img;
}
} // namespace

TEST(StartupLoader, HeaderRegistersAndTextLandInGuestMemory) {
    loader_table table;
    temp_dir d;
    struct row {
        uint32_t stack, want_sp;
    } rows[] = {{0, 0x801FFFF0u}, {0x801FFF00u, 0x801FFF00u}};
    for (const row& c : rows) {
        psx_core_reset();
        for (int i = 0; i < 32; i++) R[i] = 0x1111u * (uint32_t)i;
        psx_exe_spec s;
        s.pc = LOADER_ENTRY;
        s.gp = 0x800D0B48u;
        s.text_addr = 0x80010000u;
        s.stack_addr = c.stack;
        s.text = {0x11, 0x22, 0x33, 0x44, 0x55};
        std::string path = d.file("x.exe");
        ASSERT_TRUE(psx_exe_write(path, psx_exe_build(s)));
        char why[200] = "";
        ASSERT_EQ(console_load_exe(path.c_str(), why, sizeof why), CONSOLE_LOAD_OK) << why;
        EXPECT_EQ(R[28], 0x800D0B48u);
        EXPECT_EQ(R[29], c.want_sp);
        EXPECT_EQ(R[30], c.want_sp);
        EXPECT_EQ(R[31], 0u);
        EXPECT_EQ(R[4], 0u);
        EXPECT_EQ(R[5], 0u);
        EXPECT_EQ(LW(0x80010000u), 0x44332211u);
        EXPECT_EQ(LBU(0x80010004u), 0x55u);
        EXPECT_EQ(console_entry_address(path.c_str()), LOADER_ENTRY);
    }
    EXPECT_EQ(console_entry_address(d.file("none.exe").c_str()), EXE_DEFAULT_ENTRY);
    write_file(d.file("tiny.exe"), "PS-X EXE");
    EXPECT_EQ(console_entry_address(d.file("tiny.exe").c_str()), EXE_DEFAULT_ENTRY);
}

// Each refusal says what is wrong with the file; none writes outside main RAM.
TEST(StartupLoader, FailuresNameTheirCauseAndWriteNothingOutsideMainRam) {
    loader_table table;
    temp_dir d;
    std::vector<uint8_t> wrong_magic = exe_at(0x80010000u, 4096);
    wrong_magic[5] = 'Y';
    std::vector<uint8_t> short_header = exe_at(0x80010000u, 4096);
    short_header.resize(1000);
    std::vector<uint8_t> cut = exe_at(0x80010000u, 4096);
    cut.resize(2048 + 4000);
    struct row {
        const char* what;
        std::vector<uint8_t> image; // empty: no file
        int result;
        const char* why;
    } rows[] = {
        {"no file", {}, CONSOLE_LOAD_CANNOT_OPEN, "it cannot be read"},
        {"ends exactly at the end of main RAM", exe_at(0x801FF800u, 2048), CONSOLE_LOAD_OK, ""},
        {"the same in the user segment", exe_at(0x001FF800u, 2048), CONSOLE_LOAD_OK, ""},
        {"would wrap into a mirror", exe_at(0x801FF800u, 4096), CONSOLE_LOAD_OUTSIDE,
         "its program does not fit in the console's memory (4096 bytes at 0x801FF800)"},
        {"the scratchpad", exe_at(0x1F800000u, 2048), CONSOLE_LOAD_OUTSIDE,
         "its program does not fit in the console's memory (2048 bytes at 0x1F800000)"},
        {"a RAM mirror", exe_at(0x80200000u, 2048), CONSOLE_LOAD_OUTSIDE,
         "its program does not fit in the console's memory (2048 bytes at 0x80200000)"},
        {"a size that wraps the address", exe_at(0x80010000u, 0xFFFFF800u), CONSOLE_LOAD_OUTSIDE,
         "its program does not fit in the console's memory (4294965248 bytes at 0x80010000)"},
        {"wrong magic", wrong_magic, CONSOLE_LOAD_NOT_EXE, "it is not a PS-X EXE (it does not begin with \"PS-X EXE\")"},
        {"short header", short_header, CONSOLE_LOAD_NOT_EXE,
         "it is not a PS-X EXE (it has only 1000 bytes, and the header alone takes 2048)"},
        {"cut text", cut, CONSOLE_LOAD_TRUNCATED,
         "it is shorter than its header says (its program takes 4096 bytes after the header, the file holds 4000)"},
    };
    for (const row& c : rows) {
        psx_core_reset();
        std::string path = d.file("x.exe");
        std::remove(path.c_str());
        if (!c.image.empty()) {
            ASSERT_TRUE(psx_exe_write(path, c.image));
        }
        char why[200] = "";
        EXPECT_EQ(console_load_exe(path.c_str(), why, sizeof why), c.result) << c.what;
        EXPECT_STREQ(why, c.why) << c.what;
        if (c.result != CONSOLE_LOAD_OK && c.result != CONSOLE_LOAD_TRUNCATED) {
            EXPECT_EQ(psx_scratch[0], 0u) << c.what;
            EXPECT_EQ(psx_ram[0], 0u) << c.what;
        }
    }
}

// A sound header over a body that is not the game's: an entry the program has no function
// for, or data that does not hold the values the translated game expects (a byte, a halfword
// and a word of a small expectation), is refused after the load and says where.
TEST(StartupLoader, AnExecutableThatIsNotTheGamesIsRefusedWithWhereItDiffers) {
    loader_table table;
    static const console_exe_value expected[] = {
        {0x80010010u, 4, 0x8007B3D8u}, {0x80010020u, 2, 0x1F80u}, {0x80010031u, 1, 'a'}, {0x80010032u, 1, 0}};
    console_exe_expected = {expected, 4};
    std::vector<uint8_t> good_text(64, 0xEE);
    auto put32 = [](std::vector<uint8_t>& t, size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) t[at + (size_t)i] = (uint8_t)(v >> (8 * i));
    };
    put32(good_text, 0x10, 0x8007B3D8u);
    good_text[0x20] = 0x80;
    good_text[0x21] = 0x1F;
    good_text[0x31] = 'a';
    good_text[0x32] = 0;
    auto changed = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> t = good_text;
        t[at] = v;
        return t;
    };
    struct row {
        const char* what;
        uint32_t pc;
        std::vector<uint8_t> text;
        int result;
        const char* why;
    } rows[] = {
        {"the game's", LOADER_ENTRY, good_text, CONSOLE_LOAD_OK, ""},
        {"an entry without a function", LOADER_ENTRY + 4, good_text, CONSOLE_LOAD_NOT_THE_GAME,
         "its entry point 0x807F0104 is not the game's"},
        {"a word's top byte", LOADER_ENTRY, changed(0x13, 0x00), CONSOLE_LOAD_NOT_THE_GAME,
         "its data at 0x80010010 is not the game's"},
        {"a halfword", LOADER_ENTRY, changed(0x21, 0x1E), CONSOLE_LOAD_NOT_THE_GAME,
         "its data at 0x80010020 is not the game's"},
        {"a text's byte", LOADER_ENTRY, changed(0x31, 'b'), CONSOLE_LOAD_NOT_THE_GAME,
         "its data at 0x80010031 is not the game's"},
        {"a text's terminator", LOADER_ENTRY, changed(0x32, 'x'), CONSOLE_LOAD_NOT_THE_GAME,
         "its data at 0x80010032 is not the game's"},
        {"a text too short to hold the data", LOADER_ENTRY, std::vector<uint8_t>(good_text.begin(), good_text.begin() + 0x20),
         CONSOLE_LOAD_NOT_THE_GAME, "its data at 0x80010020 is not the game's"},
    };
    temp_dir d;
    for (const row& c : rows) {
        psx_core_reset();
        psx_exe_spec s;
        s.pc = c.pc;
        s.text_addr = 0x80010000u;
        s.text = c.text;
        std::string path = d.file("x.exe");
        ASSERT_TRUE(psx_exe_write(path, psx_exe_build(s)));
        char why[200] = "";
        EXPECT_EQ(console_load_exe(path.c_str(), why, sizeof why), c.result) << c.what;
        EXPECT_STREQ(why, c.why) << c.what;
    }
}

TEST(StartupWorkDir, WritableBaseIsKeptElseTheUserDataFolderIsCreated) {
    temp_dir d;
    char out[PLATFORM_PATH_MAX];
    ASSERT_EQ(platform_pick_work_dir(d.path.c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), d.path);
    // /proc takes no new files, not even from root.
    std::string xdg = d.file("data");
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    ASSERT_EQ(platform_pick_work_dir("/proc", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), xdg + "/skarnel");
    EXPECT_EQ(platform_dir_writable(out), 1);
    // Without XDG_DATA_HOME (or with a relative one) the folder is under HOME.
    setenv("XDG_DATA_HOME", "relative/path", 1);
    setenv("HOME", d.path.c_str(), 1);
    ASSERT_EQ(platform_pick_work_dir(d.file("missing").c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), d.path + "/.local/share/skarnel");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "", 1);
    EXPECT_EQ(platform_pick_work_dir("/proc", out, sizeof out), -1);
}

// A folder whose path is near the longest the system takes is tried as any other: the program
// works there when it can write there, never moving to the data folder for the length alone.
TEST(StartupWorkDir, AWritableFolderNearTheLongestPathIsKept) {
    temp_dir d;
    std::string deep = d.path;
    while (deep.size() + 201 < PLATFORM_PATH_MAX - 12) deep += "/" + std::string(200, 'd');
    deep += "/" + std::string(PLATFORM_PATH_MAX - 12 - deep.size() - 1, 'e');
    ASSERT_EQ(run_command("mkdir -p '" + deep + "'"), 0);
    ASSERT_GT(deep.size(), PLATFORM_PATH_MAX - 20);
    EXPECT_EQ(platform_dir_writable(deep.c_str()), 1);
    char out[PLATFORM_PATH_MAX];
    setenv("XDG_DATA_HOME", d.file("data").c_str(), 1);
    ASSERT_EQ(platform_pick_work_dir(deep.c_str(), out, sizeof out), 0);
    EXPECT_EQ(std::string(out), deep);
    unsetenv("XDG_DATA_HOME");
}

// Neither the program's folder nor a data folder (HOME unset): the folder the program was
// started from, and the player is told which, naming why the other two could not be; nowhere
// to write at all is a refusal with the reason. A program folder the system cannot tell is
// said too, with the data folder used.
TEST(StartupWorkDir, WithoutTheTwoFoldersTheStartFolderIsUsedAndSaid) {
    temp_dir start, home;
    const char* old_home = std::getenv("HOME");
    const std::string kept_home = old_home ? old_home : "";
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    char out[PLATFORM_PATH_MAX], note[16384];
    EXPECT_EQ(shell_pick_work_folder("/proc/", start.path.c_str(), out, sizeof out, note, sizeof note), 1);
    EXPECT_EQ(std::string(out), start.path);
    EXPECT_EQ(std::string(note), "skarnel: the program's folder /proc/ cannot be written and HOME is not set (and "
                                 "XDG_DATA_HOME is not set or not a full path): the log, the settings, the profiles "
                                 "and the saves are in the folder the program was started from, " +
                                     start.path + "\n");
    setenv("HOME", "/proc", 1);
    EXPECT_EQ(shell_pick_work_folder("/proc/", "/proc/self", out, sizeof out, note, sizeof note), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(std::string(note), "The game cannot start: no folder can be written for its log, settings, profiles and "
                                 "saves.\n\nTried: the program's folder /proc/ cannot be written; the data folder "
                                 "/proc/.local/share/skarnel cannot be made or written; the folder it was started "
                                 "from, /proc/self, cannot be written either.\n\nStart it from a folder of yours, or "
                                 "set HOME (or XDG_DATA_HOME) to one.");
    setenv("HOME", home.path.c_str(), 1);
    EXPECT_EQ(shell_pick_work_folder(nullptr, start.path.c_str(), out, sizeof out, note, sizeof note), 1);
    EXPECT_EQ(std::string(out), home.path + "/.local/share/skarnel");
    EXPECT_NE(std::string(note).find("the program's own folder cannot be told"), std::string::npos) << note;
    EXPECT_EQ(shell_pick_work_folder(start.path.c_str(), "/proc", out, sizeof out, note, sizeof note), 0);
    EXPECT_STREQ(note, "") << "the program's own folder: nothing to say";
    if (old_home) setenv("HOME", kept_home.c_str(), 1);
    else unsetenv("HOME");
}
