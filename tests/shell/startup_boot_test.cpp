// The program booted as a child process on test-built game files: the synthetic executable
// runs its vblanks headless, the frame limit ends the run, broken or missing files give
// their messages and exit codes, pad scripts reach the guest's pad buffer, and two runs in
// different environments leave identical guest RAM.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/support/fixtures/boot_exe.h"
#include "tests/support/fixtures/psx_exe.h"
#include "tests/support/tempdir.h"

namespace {
struct game_files {
    temp_dir dir;
    std::string exe, big;
    explicit game_files(uint32_t colour = 0x0000FF00u) {
        exe = dir.file("test.exe");
        big = dir.file("test.big");
        EXPECT_TRUE(psx_exe_write(exe, boot_exe_build(colour)));
        EXPECT_TRUE(write_file(big, boot_data_file()));
    }
};

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}
} // namespace

TEST(StartupBoot, HeadlessRunOf120VblanksLogsTheFrameLimitAndExitsZero) {
    game_files g;
    boot_result r = boot_run(boot_program_path(), g.dir.path,
                             "SK_HEADLESS=1 SK_FRAMES=120 BOOT_HASH_AT=1,119", "test.exe test.big");
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.log.find("SK_FRAMES alcanzado (120)\n"), std::string::npos) << r.log;
    EXPECT_EQ(count_of(r.log, "SK_FRAMES alcanzado"), 1);
    // The guest loop saw vblank 119 (the 120th ends the process inside its vblank), so time
    // advanced through its back-edge checks; guest RAM changed between the two.
    std::string first = boot_hash_at(r.out, 1), last = boot_hash_at(r.out, 119);
    ASSERT_FALSE(first.empty()) << r.out;
    ASSERT_FALSE(last.empty()) << r.out;
    EXPECT_NE(first, last);
    EXPECT_EQ(boot_hash_at(r.out, 120), "");
    EXPECT_NE(r.log.find("online45: same process, same SDL window; race=0 restoring=0\n"),
              std::string::npos);
}

TEST(StartupBoot, PadScriptButtonsReachTheGuestPadBufferAtTheirFrames) {
    game_files g;
    // 100:start presses start while frames is 100..105, 106:x cross while 106..111. The
    // kernel writes the report at the vblank in which frames still reads the previous count
    // (host_present counts the vblank after the kernel's work), so the loop's vblank n sees
    // the buttons of frames = n - 1: start on 101..106, cross on 107..112, nothing at 113.
    boot_result r = boot_run(boot_program_path(), g.dir.path,
                             "SK_HEADLESS=1 SK_FRAMES=130 SK_PADSCRIPT=100:start,106:x",
                             "test.exe test.big");
    ASSERT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.out.find("boot: vblank 101 pads 0008 0000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("boot: vblank 107 pads 4000 0000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("boot: vblank 113 pads 0000 0000\n"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, " pads "), 3) << r.out;
}

TEST(StartupBoot, HeadlessSecondPadScriptPlugsInPortTwo) {
    game_files g;
    boot_result r = boot_run(boot_program_path(), g.dir.path,
                             "SK_HEADLESS=1 SK_FRAMES=20 SK_PADSCRIPT2=10:tri", "test.exe test.big");
    ASSERT_EQ(r.code, 0) << r.out << r.log;
    // Port 2 present: its report holds the buttons (frames 10..15 -> vblanks 11..16).
    EXPECT_NE(r.out.find("boot: vblank 11 pads 0000 1000\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("boot: vblank 17 pads 0000 0000\n"), std::string::npos) << r.out;
}

TEST(StartupBoot, TwoProcessesInDifferentEnvironmentsLeaveTheSameGuestRam) {
    game_files a, b;
    const char* args = "test.exe test.big";
    // Different folders, diagnostics, unrelated variables and home; the same game inputs.
    boot_result r1 = boot_run(boot_program_path(), a.dir.path,
                              "SK_HEADLESS=1 SK_FRAMES=601 BOOT_HASH_AT=600", args);
    boot_result r2 = boot_run(boot_program_path(), b.dir.path,
                              "SK_HEADLESS=1 SK_FRAMES=605 BOOT_HASH_AT=600 SK_HITCH=1 "
                              "SK_FLIPTRACE=1 SK_FRAMESTATS=1 HOME=/nonexistent LANG=C TZ=Asia/Tokyo "
                              "SKARNEL_UNRELATED=xyz",
                              args);
    ASSERT_EQ(r1.code, 0) << r1.log;
    ASSERT_EQ(r2.code, 0) << r2.log;
    std::string h1 = boot_hash_at(r1.out, 600), h2 = boot_hash_at(r2.out, 600);
    ASSERT_FALSE(h1.empty()) << r1.out;
    EXPECT_EQ(h1, h2);
}

TEST(StartupBoot, MissingGameFilesNameEachMissingFileAndExitOne) {
    struct row {
        bool exe_present, big_present;
        int lines; // "\n  " lines after "Missing:"
    } rows[] = {{false, true, 1}, {true, false, 1}, {false, false, 2}};
    for (const row& c : rows) {
        game_files g;
        if (!c.exe_present) std::remove(g.exe.c_str());
        if (!c.big_present) std::remove(g.big.c_str());
        boot_result r = boot_run(skarnel_program_path(), g.dir.path, "SK_HEADLESS=1",
                                 "test.exe test.big");
        EXPECT_EQ(r.code, 1) << r.log;
        std::string missing = "Missing:";
        if (!c.exe_present) missing += "\n  " + g.exe;
        if (!c.big_present) missing += "\n  " + g.big;
        std::string want = "Game files not found.\n\nCopy ZNQPSX.EXE and ZNQPSX.BIG from your disc "
                           "into the same folder as skarnel.\n\n" +
                           missing + "\n";
        EXPECT_NE(r.log.find(want), std::string::npos) << r.log;
        EXPECT_EQ(count_of(r.log, "\n  "), c.lines) << r.log;
        EXPECT_NE(r.out.find(want), std::string::npos) << "and on the terminal:\n" << r.out;
    }
    // Without arguments the program looked for the files itself: the message says where, each
    // folder a full path (the program works in its own folder here, so two places).
    temp_dir empty;
    boot_result r = boot_run(skarnel_program_path(), empty.path, "SK_HEADLESS=1", "");
    EXPECT_EQ(r.code, 1) << r.log;
    for (const std::string& text : {r.log, r.out}) {
        const size_t at = text.find("Missing:\n  ZNQPSX.EXE\n  ZNQPSX.BIG\n\nLooked in:\n  /");
        ASSERT_NE(at, std::string::npos) << text;
        const size_t end = text.find(" (the working folder)\n", at);
        ASSERT_NE(end, std::string::npos) << text;
        const std::string places = text.substr(at, end - at);
        const size_t folder = places.find("\n  /", places.find("Looked in:"));
        const std::string work = places.substr(places.rfind("\n  ") + 3);
        EXPECT_EQ(places.substr(folder + 3, places.rfind("\n  ") - folder - 3), work + "gamedata/") << text;
    }
}

// Game files as a player copies them: in lower or mixed case in gamedata/ beside the program,
// found without arguments; and the executable named alone, its data file beside it (not in
// the working folder) in any case. Each run starts the game; the log names the files read.
TEST(StartupBoot, GameFilesInAnyLetterCaseAndTheDataFileBesideANamedExecutableStartTheGame) {
    temp_dir program;
    ASSERT_EQ(run_command("cp '" + boot_program_path() + "' '" + program.path + "/'"), 0);
    ASSERT_TRUE(write_file(program.file("gamedata/ZnQpSx.BiG"), boot_data_file()));
    ASSERT_TRUE(psx_exe_write(program.file("gamedata/znqpsx.exe"), boot_exe_build(0x0000FF00u)));
    boot_result r = boot_run(program.file("skarnel_boot"), program.path, "SK_HEADLESS=1 SK_FRAMES=3", "");
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.log.find("game-files: the executable " + program.path + "/gamedata/znqpsx.exe, the data file " +
                         program.path + "/gamedata/ZnQpSx.BiG\n"),
              std::string::npos)
        << r.log;

    game_files g;
    temp_dir disc;
    ASSERT_EQ(std::rename(g.exe.c_str(), disc.file("game.exe").c_str()), 0);
    ASSERT_EQ(std::rename(g.big.c_str(), disc.file("znqpsx.big").c_str()), 0);
    r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=3", "'" + disc.file("game.exe") + "'");
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.log.find("the data file " + disc.file("znqpsx.big") + "\n"), std::string::npos) << r.log;
}

// A program folder the program cannot write, with no home: it works in the folder it was
// started from and says so on the terminal and in the log; with that folder read-only too it
// does not start, and says why (code 1). Run as another user where the test runs as root,
// whom permission bits do not stop. That user is given only what it can read: the sanitizer
// build's leak suppressions lie in the checkout, which may be private to its owner, so its
// leak check is off (the test is about the folders, not leaks).
TEST(StartupBoot, AReadOnlyProgramFolderWithoutAHomeSaysWhereTheSavesAre) {
    temp_dir program;
    game_files g;
    ASSERT_EQ(run_command("cp '" + boot_program_path() + "' '" + program.path + "/' && chmod 555 '" + program.path +
                          "' && chmod 777 '" + g.dir.path + "'"),
              0);
    const bool root = ::geteuid() == 0;
    const std::string as_user =
        root ? "LSAN_OPTIONS= ASAN_OPTIONS=detect_leaks=0 setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    if (root && run_command("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is not there";
    const std::string env = "-u HOME -u XDG_DATA_HOME SK_HEADLESS=1 SK_FRAMES=3 ";
    boot_result r = boot_run("env", g.dir.path, "", env + as_user + "'" + program.file("skarnel_boot") + "' test.exe test.big");
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    const std::string line = "skarnel: the program's folder " + program.path +
                             "/ cannot be written and HOME is not set (and XDG_DATA_HOME is not set or not a full "
                             "path): the log, the settings, the profiles and the saves are in the folder the program "
                             "was started from, " + g.dir.path + "\n";
    EXPECT_NE(r.log.find(line), std::string::npos) << r.log;
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;

    ASSERT_EQ(run_command("chmod 555 '" + g.dir.path + "'"), 0);
    r = boot_run("env", g.dir.path, "", env + as_user + "'" + program.file("skarnel_boot") + "' test.exe test.big");
    run_command("chmod 755 '" + g.dir.path + "' '" + program.path + "'");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("The game cannot start: no folder can be written for its log, settings, profiles and saves."),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("boot: vblank"), std::string::npos) << r.out;
}

// A profile named in any script through SK_PROFILE is played, on its own card; a name the rule
// refuses is said in plain words on the terminal, and with no profile screen the run ends with
// the code of a refused switch before the game starts.
TEST(StartupBoot, AProfileNamedInAnyScriptIsPlayedAndARefusedOneEndsTheRun) {
    game_files g;
    boot_result r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=3 SK_PROFILE='I\xC5\x9F\xC4\xB1k'",
                             "test.exe test.big");
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.log.find("perfil: I\xC5\x9F\xC4\xB1k (autoguardado si), tarjeta profiles/I\xC5\x9F\xC4\xB1k/memcard1.mcd\n"),
              std::string::npos)
        << r.log;
    r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=3 SK_PROFILE='a/b'", "test.exe test.big");
    EXPECT_EQ(r.code, 2) << r.out << r.log;
    const std::string line = "skarnel: SK_PROFILE=\"a/b\" is refused: a profile's name is 1 to 16 letters (of any "
                             "script), digits, blanks, '-' or '_', with no blank at either end\n";
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_NE(r.log.find(line), std::string::npos) << r.log;
    EXPECT_EQ(r.out.find("boot: vblank"), std::string::npos) << r.out;
}

// A log that cannot be written (a full disk; /dev/full answers every write so) is said on the
// terminal, with the system's reason; the game runs on.
TEST(StartupBoot, ALogOnAFullDiskIsSaidOnTheTerminal) {
    game_files g;
    boot_result r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=3 SK_SESSION_LOG=/dev/full",
                             "test.exe test.big");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(count_of(r.out, "skarnel: the log /dev/full could not be written (No space left on device): what it "
                              "would say is lost\n"),
              1)
        << r.out;
}

// Bad arguments and settings are said on the terminal as well as in the log: a switch the
// program does not know, or a third game file, gives the usage line and code 2 (neither is
// taken as a file name or passed over).
TEST(StartupBoot, UnknownSwitchGivesTheUsageLineOnTheTerminalAndExitsTwo) {
    struct row {
        const char* env;
        const char* args;
        const char* line;
    } rows[] = {
        {"SK_HEADLESS=1", "--bogus", "skarnel: unknown option --bogus\nusage: skarnel [options] "
                                     "[ZNQPSX.EXE [ZNQPSX.BIG]]\n"},
        {"SK_HEADLESS=1", "test.exe -x", "skarnel: unknown option -x\nusage:"},
        {"SK_HEADLESS=1", "--help=all", "skarnel: unknown option --help=all\n"},
        {"SK_HEADLESS=1", "test.exe test.big extra",
         "skarnel: extra: more game files than ZNQPSX.EXE and ZNQPSX.BIG\nusage: skarnel [options] "},
        {"SK_HEADLESS=1 SK_FRAMES=12x", "test.exe test.big", "skarnel: SK_FRAMES=12x refused"},
        {"", "--mp-race 3 4 75", "multiplayer: --mp-race needs car1 car2 track laps\n"},
    };
    for (const row& c : rows) {
        game_files g;
        boot_result r = boot_run(skarnel_program_path(), g.dir.path, c.env, c.args);
        EXPECT_EQ(r.code, 2) << c.args << "\n" << r.log;
        EXPECT_NE(r.log.find(c.line), std::string::npos) << c.args << "\n" << r.log;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.args << "\n" << r.out;
    }
}

// A data file that is not the game's (a text file, one cut short, one without a directory, one
// whose package is cut inside, one of more packages than the game's table holds) is refused at
// start-up as a bad executable is: the message names the file and what is wrong, in the log
// and on the terminal, and the program ends with code 1 before the game runs.
TEST(StartupBoot, DataFileThatIsNotTheGamesIsRefusedWithExitOne) {
    std::string text;
    for (int i = 0; i < 200; i++) text += "This is not the data file you are looking for.\n";
    std::string bad_name = boot_data_file();
    bad_name[6] = '\x01';
    std::string inside = boot_data_file();
    inside[16] = 8; // the package's offset points into the directory
    std::string cut_inside = boot_data_file();
    cut_inside[BOOT_DATA_PACKAGE + 20] += 1; // its file is one byte longer than the package
    // Thirty packages of the same format, all sharing one package's bytes.
    const std::string package = boot_data_file().substr(BOOT_DATA_PACKAGE);
    std::string thirty(4 + 30 * 24, '\0');
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) thirty[at + (size_t)i] = (char)(v >> (8 * i));
    };
    put(0, 30);
    for (size_t i = 0; i < 30; i++) {
        thirty.replace(4 + 24 * i, 5, std::string("P") + (char)('A' + i) + "BIG");
        put(4 + 24 * i + 12, 4 + 30 * 24);
        put(4 + 24 * i + 16, (uint32_t)package.size());
    }
    thirty += package;
    struct row {
        std::string bytes;
        const char* why;
    } rows[] = {
        {text, "its directory cannot be read (it claims 1936287828 entries; 1 to 5000 are possible)"},
        {boot_data_file().substr(0, 3000), "it is shorter than its directory says (entry BOOTBIG ends at byte 4096, the "
                                           "file has 3000)"},
        {std::string(4096, '\0'), "its directory cannot be read (it claims 0 entries; 1 to 5000 are possible)"},
        {std::string("\x10\x00\x00\x00", 4) + std::string(100, 'x'),
         "its directory cannot be read (16 entries need 388 bytes, the file has 104)"},
        {bad_name, "its directory cannot be read (entry 1 has no valid name)"},
        {inside, "its directory cannot be read (entry BOOTBIG starts inside the directory)"},
        {"ab", "its directory cannot be read (the file has only 2 bytes)"},
        {cut_inside, "its package BOOTBIG is damaged: it is shorter than its directory says (entry BOOTDAT ends at byte "
                     "4069, the package has 4068)"},
        {thirty, "it holds 30 packages; the game reads at most 25"},
    };
    for (const row& c : rows) {
        game_files g;
        ASSERT_TRUE(write_file(g.big, c.bytes));
        boot_result r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=30", "test.exe test.big");
        EXPECT_EQ(r.code, 1) << c.why << "\n" << r.log;
        std::string want = "Could not load the game data.\n\n" + g.big + " is not the game's data file: " + c.why + ".\n";
        EXPECT_NE(r.log.find(want), std::string::npos) << want << "\nin the log:\n" << r.log;
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\non the terminal:\n" << r.out;
        EXPECT_EQ(r.log.find("SK_FRAMES alcanzado"), std::string::npos) << "the game never runs";
    }
}

// Asked for help, the program prints every switch a player can give to standard output and
// ends with code 0 before it opens the log or looks for the game files.
TEST(StartupBoot, HelpPrintsEverySwitchToStandardOutputAndExitsZero) {
    for (const char* args : {"--help", "-h", "test.exe -h", "--online-host --help"}) {
        temp_dir d;
        boot_result r = boot_run(skarnel_program_path(), d.path, "SK_HEADLESS=1", args);
        EXPECT_EQ(r.code, 0) << args << "\n" << r.out;
        EXPECT_EQ(r.out.rfind("usage: skarnel [options] [ZNQPSX.EXE [ZNQPSX.BIG]]\n", 0), 0u)
            << args << "\n" << r.out;
        for (const char* sw : {"--online-host", "--online-join ADDRESS", "--online-port N",
                               "--online-delay N", "--mp-frontend", "--mp-race", "--crash-message TEXT", "-h, --help"})
            EXPECT_NE(r.out.find(sw), std::string::npos) << sw << " in\n" << r.out;
        // Which settings file counts, as the README says: the profile's over skarnel.ini, and
        // skarnel.ini written only without profiles.
        EXPECT_NE(r.out.find("over it the chosen profile's\n  profiles/<name>/settings.ini, which is the file the "
                             "program writes (skarnel.ini\n  is written only with SK_PROFILES=0)"),
                  std::string::npos)
            << r.out;
        // The lobby's switch is the player's, as the README has it, and the help says where
        // the switches are described and where the log is.
        EXPECT_NE(r.out.find("  --mp-frontend             open the online lobby"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("started by the program itself for its online sessions"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("README.md, section\n  \"Settings and switches\""), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("the log: skarnel.log in the working folder"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Game files not found"), std::string::npos) << r.out;
        EXPECT_EQ(r.log, "") << "the log stays untouched";
    }
}

// --version prints the program's version, the build's date in English and the online version
// to standard output and ends with 0, the log untouched; "--" ends the options, so that a game
// file whose name starts with '-' is read, and a "--help" after it is a file, not the usage.
TEST(StartupBoot, VersionAndTheEndOfTheOptions) {
    temp_dir d;
    boot_result r = boot_run(skarnel_program_path(), d.path, "SK_HEADLESS=1", "--version");
    EXPECT_EQ(r.code, 0) << r.out;
    const std::string month = r.out.substr(r.out.find(", built ") + 8, 3);
    EXPECT_EQ(r.out.rfind("skarnel 1.", 0), 0u) << r.out;
    EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(month), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" (online version SKDR"), std::string::npos) << r.out;
    EXPECT_EQ(r.log, "") << "the log stays untouched";

    game_files g;
    ASSERT_EQ(std::rename(g.exe.c_str(), g.dir.file("-odd.exe").c_str()), 0);
    r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=3", "-- -odd.exe test.big");
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=3", "--mp-frontend -- -odd.exe test.big");
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.log.find("frontend=1"), std::string::npos) << "an option before \"--\" is read: " << r.log;
    r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=3", "-odd.exe test.big");
    EXPECT_EQ(r.code, 2) << "without \"--\" it is an unknown option\n" << r.out;
    r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=3", "-- --help test.big");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.log.find("Missing:\n  " + g.dir.file("--help") + "\n"), std::string::npos) << r.log;
    r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=3", "-- -odd.exe test.big third");
    EXPECT_EQ(r.code, 2) << "a third game file after \"--\" too\n" << r.out;
}

// Without a display the message box cannot be shown: the message is on the terminal, and
// the log says the box could not be shown.
TEST(StartupBoot, FatalMessageWithoutADisplayReachesTheTerminalAndTheLogSaysNoBox) {
    game_files g;
    boot_result r = boot_run(skarnel_program_path(), g.dir.path,
                             "SDL_VIDEODRIVER=x11 DISPLAY=:65000 SDL_AUDIODRIVER=dummy",
                             "test.exe test.big");
    EXPECT_EQ(r.code, 1) << r.log;
    EXPECT_NE(r.out.find("Could not start SDL video: "), std::string::npos) << r.out;
    EXPECT_NE(r.log.find("Could not start SDL video: "), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("skarnel: the message box could not be shown ("), std::string::npos)
        << r.log;
}

// Started where no display opens (over SSH, from a text console), SDL falls back to its
// offscreen driver: the program says so on the terminal and in the log and ends with code 1,
// with the game files and without them (then with both messages), never running or waiting
// in a window nobody can see (the time limit would end it with 137).
TEST(StartupBoot, NoDisplayIsSaidAndEndsWithOneWithAndWithoutGameFiles) {
    const std::string no_display = "DISPLAY= WAYLAND_DISPLAY= SDL_VIDEODRIVER= SDL_AUDIODRIVER=dummy SK_NOSOUND=1 ";
    const std::string line = "no display: there is no screen to open the game's window on (DISPLAY is not set, "
                             "WAYLAND_DISPLAY is not set); run with SK_HEADLESS=1 for a run without a window\n";
    game_files g;
    boot_result with = boot_run(boot_program_path(), g.dir.path, no_display, "test.exe test.big", 20);
    temp_dir empty;
    boot_result without = boot_run(skarnel_program_path(), empty.path, no_display, "", 20);
    for (const boot_result* r : {&with, &without}) {
        EXPECT_EQ(r->code, 1) << r->log;
        EXPECT_NE(r->log.find(line), std::string::npos) << r->log;
        EXPECT_NE(r->out.find(line), std::string::npos) << r->out;
        EXPECT_NE(r->log.find("skarnel: the message box could not be shown (no display to show it on)\n"),
                  std::string::npos)
            << r->log;
        EXPECT_EQ(r->log.find("the message was shown"), std::string::npos) << r->log;
        EXPECT_EQ(r->out.find("boot: vblank"), std::string::npos) << r->out;
    }
    EXPECT_EQ(with.log.find("Game files not found."), std::string::npos) << with.log;
    EXPECT_NE(without.log.find("Game files not found."), std::string::npos) << without.log;
}

// A broken executable is refused before the game runs: the log line of the failure, and the
// message with the file and what is wrong, in the log and on the terminal; code 1.
TEST(StartupBoot, BrokenExecutablesReportTheLoadFailureAndExitOne) {
    struct row {
        const char* what;
        std::vector<uint8_t> image;
        std::string line, why;
    };
    std::vector<uint8_t> good = boot_exe_build(0x00FF0000u);
    std::vector<uint8_t> wrong_magic = good;
    wrong_magic[3] = 'Y';
    std::vector<uint8_t> short_header(good.begin(), good.begin() + 1000);
    std::vector<uint8_t> truncated(good.begin(), good.end() - 100);
    std::vector<uint8_t> other_entry = good;
    other_entry[16] = 0x40; // 0x807F0040: no function of the program
    psx_exe_spec outside;
    outside.pc = BOOT_ENTRY;
    outside.text_addr = 0x801FF800u; // 2048 bytes fit exactly; 4096 run past main RAM
    outside.text.assign(4096, 1);
    row rows[] = {
        {"wrong magic", wrong_magic, "no es un PS-X EXE\n", "it is not a PS-X EXE (it does not begin with \"PS-X EXE\")"},
        {"short header", short_header, "no es un PS-X EXE\n",
         "it is not a PS-X EXE (it has only 1000 bytes, and the header alone takes 2048)"},
        {"truncated text", truncated, "EXE truncado\n",
         "it is shorter than its header says (its program takes 2048 bytes after the header, the file holds 1948)"},
        {"text past main RAM", psx_exe_build(outside), "", "its program does not fit in the console's memory (4096 bytes at 0x801FF800)"},
        {"an entry that is not the game's", other_entry, "", "its entry point 0x807F0040 is not the game's"},
    };
    for (const row& c : rows) {
        game_files g;
        ASSERT_TRUE(psx_exe_write(g.exe, c.image));
        boot_result r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=5",
                                 "test.exe test.big");
        EXPECT_EQ(r.code, 1) << c.what << "\n" << r.log;
        EXPECT_NE(r.log.find(c.line), std::string::npos) << c.what << "\n" << r.log;
        const std::string want =
            "Could not load the PlayStation executable.\n\n" + g.exe + " is not the game's executable: " + c.why + ".\n";
        EXPECT_NE(r.log.find(want), std::string::npos) << want << "\nin the log:\n" << r.log;
        // The refusal is said once: the English reason, beside only the system's own line.
        EXPECT_EQ(count_of(r.log, c.why), 1) << r.log;
        for (const char* spanish : {"EXE fuera de la RAM", "punto de entrada", "el dato en"})
            EXPECT_EQ(r.log.find(spanish), std::string::npos) << c.what << "\n" << r.log;
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\non the terminal:\n" << r.out;
        EXPECT_EQ(r.out.find("boot: vblank"), std::string::npos) << c.what;
    }
}

// The product expects the game's executable: a sound header whose entry is not one of its
// translated functions (the synthetic loop's), or whose entry is the game's over a body that
// is not (zeros, noise), is refused at its load with where it differs, never run into an
// internal error.
TEST(StartupBoot, TheProductRefusesAnExecutableThatIsNotTheGamesAtItsLoad) {
    psx_exe_spec zeros;
    zeros.pc = 0x8009FC10u; // the game's entry
    zeros.text_addr = 0x80010000u;
    zeros.text.assign(0xC2800, 0);
    psx_exe_spec noise = zeros;
    uint32_t x = 12345;
    for (uint8_t& b : noise.text) {
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 16);
    }
    struct row {
        const char* what;
        std::vector<uint8_t> image;
        std::string why; // the start of the reason
    } rows[] = {
        {"the synthetic loop", boot_exe_build(0x00FF0000u), "its entry point 0x807F0000 is not the game's."},
        {"a body of zeros", psx_exe_build(zeros), "its data at 0x"},
        {"a body of noise", psx_exe_build(noise), "its data at 0x"},
    };
    for (const row& c : rows) {
        game_files g;
        ASSERT_TRUE(psx_exe_write(g.exe, c.image));
        boot_result r = boot_run(skarnel_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=5", "test.exe test.big");
        EXPECT_EQ(r.code, 1) << c.what << "\n" << r.log;
        const std::string want =
            "Could not load the PlayStation executable.\n\n" + g.exe + " is not the game's executable: " + c.why;
        EXPECT_NE(r.log.find(want), std::string::npos) << want << "\nin the log:\n" << r.log;
        EXPECT_EQ(r.log.find("online45: same process"), std::string::npos) << c.what << ": the game never starts";
        EXPECT_EQ(r.log.find("no traducida"), std::string::npos) << c.what << "\n" << r.log;
        EXPECT_EQ(count_of(r.log, c.why), 1) << c.what << ": said once\n" << r.log;
        EXPECT_EQ(r.log.find("el dato en"), std::string::npos) << c.what << "\n" << r.log;
    }
}

TEST(StartupBoot, CommandLineRoleErrorsExitTwoBeforeAnyWindow) {
    struct row {
        const char* args;
        const char* line;
    } rows[] = {
        {"--mp-race 3 4 75", "multiplayer: --mp-race needs car1 car2 track laps\n"},
        {"--mp-race 3 4 76 8", "multiplayer: invalid vanilla race option\n"},
        {"--mp-race 3 4 75 0", "multiplayer: invalid vanilla race option\n"},
        {"--mp-race 3 4 7x 8", "multiplayer: invalid vanilla race option\n"},
        {"--mp-race 3 4 75 8", "multiplayer: race options require host or join\n"},
        {"--mp-frontend --mp-race 3 4 75 8", "multiplayer: race options require host or join\n"},
    };
    for (const row& c : rows) {
        game_files g;
        boot_result r = boot_run(skarnel_program_path(), g.dir.path, "", c.args);
        EXPECT_EQ(r.code, 2) << c.args << "\n" << r.log;
        EXPECT_NE(r.log.find(c.line), std::string::npos) << c.args << "\n" << r.log;
    }
}

TEST(StartupBoot, RelativeGamePathsAreTakenFromTheFolderTheProgramStartedIn) {
    // The program works in its own folder (writable here), yet the player's relative
    // arguments name files where the player started it.
    game_files g;
    boot_result r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=3",
                             "./test.exe test.big");
    EXPECT_EQ(r.code, 0) << r.log;
}

// A folder, a FIFO or a device in a game file's place is no game file: it is named as
// missing at once (a FIFO never keeps the start-up waiting), exit code 1.
TEST(StartupBoot, FolderFifoOrDeviceInAGameFilesPlaceIsMissing) {
    struct row {
        const char* what;
        bool exe; // else the data file
        std::string make; // shell command run in the folder; "" for /dev/zero as the argument
    } rows[] = {{"folder as the data file", false, "rm test.big && mkdir test.big"},
                {"FIFO as the data file", false, "rm test.big && mkfifo test.big"},
                {"FIFO as the executable", true, "rm test.exe && mkfifo test.exe"},
                {"device as the data file", false, ""}};
    for (const row& c : rows) {
        game_files g;
        if (!c.make.empty()) {
            ASSERT_EQ(run_command("cd '" + g.dir.path + "' && " + c.make), 0);
        }
        std::string big = c.make.empty() ? "/dev/zero" : g.big;
        auto t0 = std::chrono::steady_clock::now();
        boot_result r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=5",
                                 "test.exe " + (c.make.empty() ? big : "test.big"), 20);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(r.code, 1) << c.what << "\n" << r.log;
        EXPECT_NE(r.log.find("Missing:\n  " + (c.exe ? g.exe : big) + "\n"), std::string::npos)
            << c.what << "\n" << r.log;
        EXPECT_EQ(r.out.find("boot: vblank"), std::string::npos);
        std::printf("%s: ended in %.2f s\n", c.what, seconds);
    }
}

// A FIFO as the memory card: it counts as missing, the game runs with a fresh card in
// memory, and the card file cannot be written in the FIFO's place, which the log says.
TEST(StartupBoot, FifoAsTheCardRunsWithACardInMemory) {
    game_files g;
    std::string card = g.dir.file("memcard1.mcd");
    ASSERT_EQ(run_command("mkfifo '" + card + "'"), 0);
    boot_result r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=5",
                             "test.exe test.big", 20);
    EXPECT_EQ(r.code, 0) << r.log;
    EXPECT_NE(r.log.find("mcd: no se puede escribir " + card + ": Invalid argument\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("SK_FRAMES alcanzado (5)\n"), std::string::npos) << r.log;
}

// A multiplayer session from the command line (the lobby) plays on a card in memory: the
// player's card file is neither read into the game nor locked nor written.
TEST(StartupBoot, TheLobbyFromTheCommandLinePlaysOnACardInMemory) {
    game_files g;
    const std::string card = g.dir.file("memcard1.mcd");
    ASSERT_TRUE(write_file(card, "the player's card"));
    boot_result r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=5",
                             "--mp-frontend test.exe test.big", 20);
    EXPECT_EQ(r.code, 0) << r.log;
    EXPECT_NE(r.log.find("mcd: online session uses a new card in RAM; profile files untouched\n"), std::string::npos)
        << r.log;
    EXPECT_EQ(read_file_or_missing(card), "the player's card");
    EXPECT_EQ(read_file_or_missing(card + ".lock"), "<missing>") << "the card was never taken";
}

// Paths that do not fit are refused with the command-line error before anything opens,
// never shortened into the name of some other file.
TEST(StartupBoot, PathsTooLongForTheirBuffersAreCommandLineErrors) {
    game_files g;
    const std::string deep = std::string(5000, 'd') + ".exe";
    const std::string card = g.dir.path + "/" + std::string(600, 'c');
    struct row {
        const char* what;
        std::string env, args, line;
    } rows[] = {
        {"executable argument", "SK_HEADLESS=1", "/" + deep + " test.big",
         "skarnel: game file path 1 is longer than 4095 characters: refused\n"},
        {"data file argument", "SK_HEADLESS=1", "test.exe " + deep,
         "skarnel: game file path 2 is longer than 4095 characters: refused\n"},
        {"SK_MEMCARD", "SK_HEADLESS=1 SK_MEMCARD=" + card, "test.exe test.big",
         "skarnel: SK_MEMCARD is longer than 511 characters: refused\n"},
        {"SK_MEMCARD2", "SK_HEADLESS=1 SK_MEMCARD2=" + card, "test.exe test.big",
         "skarnel: SK_MEMCARD2 is longer than 511 characters: refused\n"},
    };
    for (const row& c : rows) {
        boot_result r = boot_run(boot_program_path(), g.dir.path, c.env, c.args, 60);
        EXPECT_EQ(r.code, 2) << c.what << "\n" << r.log;
        EXPECT_NE(r.log.find(c.line), std::string::npos) << c.what << "\n" << r.log;
        EXPECT_EQ(r.out.find("boot: vblank"), std::string::npos) << c.what;
    }
}

// SK_FRAMES is a decimal number of vblanks, 0 or empty meaning no limit; anything else is
// refused with the command-line error instead of running without the limit that was asked for.
TEST(StartupBoot, FrameLimitIsParsedStrictly) {
    game_files g;
    for (const char* bad : {"abc", "-5", "12x", "2147483648", "4294967301", "+3", " 7"}) {
        boot_result r = boot_run(boot_program_path(), g.dir.path,
                                 std::string("SK_HEADLESS=1 'SK_FRAMES=") + bad + "'",
                                 "test.exe test.big", 60);
        EXPECT_EQ(r.code, 2) << "[" << bad << "]\n" << r.log;
        EXPECT_NE(r.log.find(std::string("skarnel: SK_FRAMES=") + bad + " refused"),
                  std::string::npos)
            << "[" << bad << "]\n" << r.log;
        EXPECT_EQ(r.out.find("boot: vblank"), std::string::npos) << bad;
    }
    boot_result r = boot_run(boot_program_path(), g.dir.path,
                             "SK_HEADLESS=1 SK_FRAMES=0007 BOOT_RETURN_AT=20", "test.exe test.big",
                             60);
    EXPECT_EQ(r.code, 0) << r.log;
    EXPECT_NE(r.log.find("SK_FRAMES alcanzado (7)\n"), std::string::npos) << r.log;
    r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES=0 BOOT_RETURN_AT=20",
                 "test.exe test.big", 60);
    EXPECT_EQ(r.code, 0) << r.log;
    EXPECT_EQ(r.log.find("SK_FRAMES alcanzado"), std::string::npos) << "0 is no limit";
    EXPECT_NE(r.out.find("boot: entry returns at vblank 20\n"), std::string::npos) << r.out;
    // Empty is unset: no limit, as when it is not there at all.
    r = boot_run(boot_program_path(), g.dir.path, "SK_HEADLESS=1 SK_FRAMES= BOOT_RETURN_AT=20", "test.exe test.big",
                 60);
    EXPECT_EQ(r.code, 0) << r.log;
    EXPECT_EQ(r.log.find("refused"), std::string::npos) << r.log;
    EXPECT_NE(r.out.find("boot: entry returns at vblank 20\n"), std::string::npos) << r.out;
}

// When the guest's entry returns, the program ends with code 0 and leaves nothing behind:
// the sanitizer build checks for leaks at the end here (SDL's storage for the game thread
// included).
TEST(StartupBoot, EntryThatReturnsEndsTheProgramCleanly) {
    game_files g;
    boot_result r = boot_run(boot_program_path(), g.dir.path,
                             "SK_HEADLESS=1 BOOT_RETURN_AT=3 ASAN_OPTIONS=detect_leaks=1",
                             "test.exe test.big", 120);
    EXPECT_EQ(r.code, 0) << r.out << r.log;
    EXPECT_NE(r.out.find("boot: entry returns at vblank 3\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("LeakSanitizer"), std::string::npos) << r.out;
}

// A stop signal in a headless run (SIGTERM, or SIGHUP from a closed terminal) reaches the game,
// which ends through its own way out, the cards' flush included, with code 0, as a closed
// window ends a window run: not at once with the signal's code.
TEST(StartupBoot, AStopSignalEndsAHeadlessRunThroughTheGamesOwnWayOut) {
    for (const char* signal : {"TERM", "HUP"}) {
        SCOPED_TRACE(signal);
        game_files g;
        const std::string out = boot_signal_after(boot_program_path(), g.dir.path, "SK_HEADLESS=1", "online45:", signal);
        int code = -1, ms = -1;
        ASSERT_EQ(std::sscanf(out.c_str(), "code=%d ms=%d", &code, &ms), 2) << out;
        const std::string log = read_file(g.dir.file("skarnel.log"));
        EXPECT_EQ(code, 0) << log;
        EXPECT_EQ(log.find("did not end by itself"), std::string::npos) << log;
        // Within a second on a quiet machine; the bound leaves room for a loaded one.
        EXPECT_LE(ms, 2500) << out;
    }
}
