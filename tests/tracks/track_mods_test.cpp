// The custom-track list on a temporary mods/tracks folder: which files are listed and in
// what order, the choice and its file (read once, written crash-safe), whether a custom
// track is requested, a listed track found by its name and content, and the shell's and
// renderer's seams filled with the list.
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include "runtime/gfx/skr/gl.h"
#include "runtime/platform/files.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/tracks/track_mods.h"
#include "runtime/tracks/track_mods_find.h"
#include "tests/support/fifo.h"
#include "tests/support/folder_watch.h"
#include "tests/support/tempdir.h"
#include "tests/tracks/made_tracks.h"

namespace {

struct TrackList : ::testing::Test {
    temp_dir dir;
    working_folder in;
    void SetUp() override {
        ASSERT_TRUE(in.enter(dir.path));
        std::filesystem::create_directories("mods/tracks");
        track_mods_forget();
        platform_files_forget_refusals();
    }
    void TearDown() override {
        platform_files_hooks_set_defaults();
        front_hooks_set_defaults();
        skr_draw_hooks_set_defaults();
    }
    static void track(const std::string& name) { ASSERT_TRUE(write_file("mods/tracks/" + name, "glTF")); }
    static std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (int i = 0; i < track_mods_count(); i++) out.push_back(track_mods_name(i));
        return out;
    }
    static std::string selection() { return read_file_or_missing(TRACK_MODS_SELECTION); }
};

} // namespace

TEST(TrackName, ValidNames) {
    struct {
        const char* name;
        int ok;
    } cases[] = {{"a.glb", 1},     {"X.GlB", 1},  {".glb", 0},      {".hidden.glb", 0}, {"a.gl", 0},
                 {"a.glbx", 0},    {"a/b.glb", 0}, {"a\\b.glb", 0}, {"track.GLB", 1},   {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(glb_name(c.name), c.ok) << c.name;
    EXPECT_EQ(glb_name((std::string(251, 'a') + ".glb").c_str()), 1);
    EXPECT_EQ(glb_name((std::string(252, 'a') + ".glb").c_str()), 0);
    EXPECT_EQ(glb_name(nullptr), 0);
}

// Regular files with valid names, sorted by bytes (capitals first).
TEST_F(TrackList, ListsValidFilesInByteOrder) {
    for (const char* n : {"Zeta.glb", "alpha.GLB", "beta.glb", "X.GlB", ".hidden.glb", "a.gl", "notes.txt"}) track(n);
    std::filesystem::create_directory("mods/tracks/x.glb");
    ASSERT_EQ(::mkfifo("mods/tracks/pipe.glb", 0644), 0);
    std::filesystem::create_symlink("beta.glb", "mods/tracks/link.glb");
    std::filesystem::create_symlink("missing", "mods/tracks/dangling.glb");
    track_mods_scan();
    EXPECT_EQ(listed(), (std::vector<std::string>{"X.GlB", "Zeta.glb", "alpha.GLB", "beta.glb", "link.glb"}));
    EXPECT_STREQ(track_mods_name(-1), "Original tracks");
    EXPECT_STREQ(track_mods_name(5), "Original tracks");
    // A rescan sees the folder as it is now.
    std::filesystem::remove("mods/tracks/Zeta.glb");
    track_mods_scan();
    EXPECT_EQ(track_mods_count(), 4);
    std::filesystem::remove_all("mods/tracks");
    track_mods_scan();
    EXPECT_EQ(track_mods_count(), 0);
}

// With more than 64 files the 64 kept are the first in byte order, whatever order the
// system lists the folder in, so every machine numbers the same tracks alike.
TEST_F(TrackList, SeventyFilesKeepTheFirstSixtyFourInByteOrder) {
    for (int i = 69; i >= 0; i--) {
        char name[32];
        std::snprintf(name, sizeof name, "t%03d.glb", (i * 37) % 70);
        track(name);
    }
    track_mods_scan();
    ASSERT_EQ(track_mods_count(), TRACK_MODS_MAX);
    for (int i = 0; i < TRACK_MODS_MAX; i++) {
        char want[32];
        std::snprintf(want, sizeof want, "t%03d.glb", i);
        EXPECT_STREQ(track_mods_name(i), want);
    }
    // Exactly 64 leave nothing out, and nothing is said.
    for (int i = TRACK_MODS_MAX; i < 70; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "mods/tracks/t%03d.glb", i);
        std::filesystem::remove(name);
    }
    track_mods_forget();
    ::testing::internal::CaptureStderr();
    track_mods_scan();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(track_mods_count(), TRACK_MODS_MAX);
}

// Choosing and forgetting: the file holds the name and a line feed, or an empty line for the
// game's own tracks; an index past the list changes nothing and writes nothing.
TEST_F(TrackList, SelectWritesTheChoice) {
    track("a.glb");
    track("b.glb");
    track_mods_scan();
    EXPECT_EQ(track_mods_selected(), -1);
    EXPECT_EQ(track_mods_requested(), 0);
    track_mods_select(2);
    EXPECT_EQ(selection(), "<missing>");
    track_mods_select(1);
    EXPECT_EQ(selection(), "b.glb\n");
    EXPECT_EQ(track_mods_selected(), 1);
    EXPECT_EQ(track_mods_requested(), 1);
    EXPECT_STREQ(track_mods_chosen(), "b.glb");
    track_mods_select(-1);
    EXPECT_EQ(selection(), "\n");
    EXPECT_EQ(track_mods_selected(), -1);
    EXPECT_EQ(track_mods_requested(), 0);
    // The folders are made when missing.
    std::filesystem::remove_all("mods");
    track_mods_select(-5);
    EXPECT_EQ(selection(), "\n");
}

// The selection file is read once, by whichever function runs first: its first line, cut at
// CR or LF, kept only when it is a valid name.
TEST_F(TrackList, SelectionFileIsReadOnce) {
    struct {
        std::string file;
        std::string chosen;
    } cases[] = {
        {"b.glb\n", "b.glb"},
        {"b.glb\r\nother.glb\n", "b.glb"},
        {"b.glb", "b.glb"},
        {"../b.glb\n", ""},
        {"b.txt\n", ""},
        {"\n", ""},
        {std::string(300, 'a') + ".glb\n", ""},
    };
    for (const auto& c : cases) {
        track_mods_forget();
        ASSERT_TRUE(write_file(TRACK_MODS_SELECTION, c.file));
        EXPECT_STREQ(track_mods_chosen(), c.chosen.c_str()) << c.file.substr(0, 20);
    }
    track_mods_forget();
    track("b.glb");
    ASSERT_TRUE(write_file(TRACK_MODS_SELECTION, "b.glb\n"));
    EXPECT_EQ(track_mods_requested(), 1); // no scan needed
    ASSERT_TRUE(write_file(TRACK_MODS_SELECTION, "\n"));
    track_mods_scan();
    EXPECT_EQ(track_mods_selected(), 0); // the file is not read again
}

// A chosen track deleted later: not selected after the next scan and not requested, but its
// name stays chosen until a new choice is made.
TEST_F(TrackList, DeletedChoice) {
    track("a.glb");
    track("b.glb");
    ASSERT_TRUE(write_file(TRACK_MODS_SELECTION, "b.glb\n"));
    track_mods_scan();
    EXPECT_EQ(track_mods_selected(), 1);
    std::filesystem::remove("mods/tracks/b.glb");
    track_mods_scan();
    EXPECT_EQ(track_mods_selected(), -1);
    EXPECT_EQ(track_mods_requested(), 0);
    EXPECT_STREQ(track_mods_chosen(), "b.glb");
    track("b.glb");
    track_mods_scan();
    EXPECT_EQ(track_mods_selected(), 1);
    // A folder in the track's place is no track.
    std::filesystem::remove("mods/tracks/b.glb");
    std::filesystem::create_directory("mods/tracks/b.glb");
    EXPECT_EQ(track_mods_requested(), 0);
}

// The file is replaced crash-safe: a write stopped half way leaves the old file; a file that
// cannot be written leaves the choice standing for this process, with a line.
TEST_F(TrackList, SelectionIsWrittenCrashSafe) {
    track("a.glb");
    track("b.glb");
    track_mods_scan();
    track_mods_select(0);
    platform_files_hooks.crash_at = [](int step) { return step == PLATFORM_SAVE_PARTIAL ? 1 : 0; };
    track_mods_select(1);
    platform_files_hooks_set_defaults();
    EXPECT_EQ(selection(), "a.glb\n");
    EXPECT_EQ(track_mods_selected(), 1);
    ::chmod(TRACK_MODS_SELECTION, 0444);
    ::testing::internal::CaptureStderr();
    track_mods_select(-1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "track-mod: cannot write mods/tracks/selected.txt (Permission denied); the choice holds until the "
              "program ends\n");
    EXPECT_EQ(selection(), "a.glb\n");
    EXPECT_EQ(track_mods_selected(), -1);
}

// The front end's seam and the renderer's menu preview get the list.
TEST_F(TrackList, FrontEndSeamsGetTheList) {
    track("a.glb");
    track("b.glb");
    EXPECT_EQ(front_hooks.track_count(), 0); // the default: no custom tracks
    front_install();
    front_hooks.track_scan();
    EXPECT_EQ(front_hooks.track_count(), 2);
    EXPECT_STREQ(front_hooks.track_name(1), "b.glb");
    front_hooks.track_select(1);
    EXPECT_EQ(front_hooks.track_selected(), 1);
    EXPECT_EQ(selection(), "b.glb\n");
    EXPECT_EQ(skr_draw_hooks.track_mods_selected(), 1);
    EXPECT_STREQ(skr_draw_hooks.track_mods_name(), "b.glb");
    front_hooks.track_select(-1);
    EXPECT_EQ(skr_draw_hooks.track_mods_selected(), -1);
}

// The log's lines in byte order (a folder's entries come in the system's order).
std::vector<std::string> sorted_lines(const std::string& log) {
    std::vector<std::string> out;
    for (size_t at = 0; at < log.size();) {
        size_t nl = log.find('\n', at);
        if (nl == std::string::npos) nl = log.size();
        out.push_back(log.substr(at, nl - at));
        at = nl + 1;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Track files and the choice that are links out of mods/ (to a track outside, to a device,
// the choice kept outside, the whole tracks folder): not listed, not read, not written
// through, one line each; a link that stays inside lists as the track it names.
TEST_F(TrackList, LinksOutOfTheModsFolderAreNeitherListedReadNorWritten) {
    ASSERT_TRUE(write_file("outside/out.glb", "glTF"));
    ASSERT_TRUE(write_file("outside/selected.txt", "out.glb\n"));
    track("in.glb");
    std::filesystem::create_symlink("in.glb", "mods/tracks/alias.glb");
    std::filesystem::create_symlink("../../outside/out.glb", "mods/tracks/out.glb");
    std::filesystem::create_symlink("/dev/zero", "mods/tracks/dev.glb");
    std::filesystem::create_symlink("../../outside/selected.txt", TRACK_MODS_SELECTION);
    folder_watch watch(dir.path + "/outside");
    ASSERT_TRUE(watch.ok());
    ::testing::internal::CaptureStderr();
    track_mods_scan();
    EXPECT_STREQ(track_mods_chosen(), "") << "the choice outside is not read";
    EXPECT_EQ(listed(), (std::vector<std::string>{"alias.glb", "in.glb"}));
    track_mods_select(0);
    track_mods_scan(); // scanned again (every screen that shows the list does): nothing said twice
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(watch.events(), std::vector<std::string>{});
    EXPECT_EQ(read_file("outside/selected.txt"), "out.glb\n");
    EXPECT_TRUE(std::filesystem::is_symlink(TRACK_MODS_SELECTION));
    EXPECT_EQ(sorted_lines(log),
              (std::vector<std::string>{
                  "mods: mods/tracks/selected.txt is a link; nothing is written through it",
                  "mods: the link mods/tracks/dev.glb leads out of mods/; it is not used",
                  "mods: the link mods/tracks/out.glb leads out of mods/; it is not used",
                  "mods: the link mods/tracks/selected.txt leads out of mods/; it is not used",
                  "track-mod: cannot write mods/tracks/selected.txt (Too many levels of symbolic links); the choice "
                  "holds until the program ends"}));
    EXPECT_STREQ(track_mods_chosen(), "alias.glb");

    // The whole tracks folder a link out: no list, no choice written into it.
    std::filesystem::remove_all("mods/tracks");
    std::filesystem::create_directories("outside/tracks");
    ASSERT_TRUE(write_file("outside/tracks/far.glb", "glTF"));
    std::filesystem::create_symlink("../outside/tracks", "mods/tracks");
    folder_watch again(dir.path + "/outside");
    ::testing::internal::CaptureStderr();
    track_mods_scan();
    EXPECT_EQ(track_mods_count(), 0);
    track_mods_select(-1);
    const std::string log2 = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(again.events(), std::vector<std::string>{});
    EXPECT_EQ(log2.find("mods: the link mods/tracks leads out of mods/; it is not used\n"), 0u) << log2;
    EXPECT_FALSE(std::filesystem::exists("outside/tracks/selected.txt"));
}

// A FIFO (or a device) with a track's name, and a FIFO in the choice's place, are no files:
// nothing waits on them, and each gets one line.
TEST_F(TrackList, FifosInTheTracksFolderAreNamed) {
    track("a.glb");
    ASSERT_TRUE(make_fifo("mods/tracks/pipe.glb"));
    ASSERT_TRUE(make_fifo(TRACK_MODS_SELECTION));
    std::string log;
    EXPECT_TRUE(finishes_within(2000, {"mods/tracks/pipe.glb", TRACK_MODS_SELECTION}, [&] {
        ::testing::internal::CaptureStderr();
        track_mods_scan();
        track_mods_scan();
        EXPECT_EQ(track_mods_requested(), 0);
        log = ::testing::internal::GetCapturedStderr();
    }));
    EXPECT_EQ(listed(), std::vector<std::string>{"a.glb"});
    EXPECT_EQ(log,
              "track-mod: mods/tracks/selected.txt is not a regular file; the game's own tracks are chosen\n"
              "track-mod: mods/tracks/pipe.glb is not a regular file; not listed\n");
}

// The lines of a log about the choice.
std::string choice_lines(const std::string& log) {
    std::string out;
    for (const std::string& line : sorted_lines(log))
        if (line.rfind("track-mod: mods/tracks/selected.txt", 0) == 0) out += line + "\n";
    return out;
}

// A selection file that names no track file races the game's own tracks, and says so once,
// with the name it named, why it is not taken and the listed name it likely means; blanks
// around a name and a byte-order mark are the editor's and are dropped.
TEST_F(TrackList, AChoiceThatNamesNoTrackSaysWhyOnce) {
    track("Oval.glb");
    ASSERT_TRUE(write_file("mods/tracks/pack/hill.glb", "glTF"));
    std::filesystem::create_directory("mods/tracks/dir.glb");
    const std::string head = "track-mod: mods/tracks/selected.txt names \"";
    const std::string raced = "; the game's own tracks are raced\n";
    const std::string meant = "; the list has Oval.glb, which it likely means";
    struct {
        const char* file;
        const char* chosen;
        int requested;
        std::string log;
    } cases[] = {
        {"oval.glb\n", "oval.glb", 0,
         head + "oval.glb\": no file of mods/tracks has that name (names that differ in letter case are other "
                "files)" + meant + raced},
        {"Oval\n", "", 0, head + "Oval\": a track file's name ends in .glb" + meant + raced},
        {"mods/tracks/Oval.glb\n", "", 0,
         head + "mods/tracks/Oval.glb\": a path: the file holds the name of a file in mods/tracks, without folders" +
             meant + raced},
        {"C:\\Games\\Oval.glb\r\n", "", 0,
         head + "C:\\Games\\Oval.glb\": a path: the file holds the name of a file in mods/tracks, without folders" +
             meant + raced},
        {"pack/hill.glb\n", "", 0,
         head + "pack/hill.glb\": a track in a sub-folder of mods/tracks, which is not read: tracks are read from "
                "mods/tracks itself (move it there)" + raced},
        {"gone.glb\n", "gone.glb", 0, head + "gone.glb\": no file of mods/tracks has that name" + raced},
        {"hill.glb\n", "hill.glb", 0,
         head + "hill.glb\": it is mods/tracks/pack/hill.glb, in a sub-folder of mods/tracks, which is not read (move "
                "it into mods/tracks)" + raced},
        {"dir.glb\n", "dir.glb", 0, head + "dir.glb\": mods/tracks/dir.glb is not a regular file" + raced},
        {".Oval.glb\n", "", 0, head + ".Oval.glb\": a name beginning with '.', which is never listed" + raced},
        {" \tOval.glb  \r\n", "Oval.glb", 1, ""},
        {"\xEF\xBB\xBFOval.glb\r\n", "Oval.glb", 1, ""},
        {"  \n", "", 0, ""},
        {"gone.gltf\n", "gone.gltf", 0, ""}, // the race refuses it, saying why
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        track_mods_forget();
        ASSERT_TRUE(write_file(TRACK_MODS_SELECTION, c.file));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(track_mods_requested(), c.requested);
        EXPECT_STREQ(track_mods_chosen(), c.chosen);
        track_mods_selected();
        EXPECT_EQ(track_mods_requested(), c.requested);
        EXPECT_EQ(choice_lines(::testing::internal::GetCapturedStderr()), c.log); // once
    }
    // A track whose own name begins with blanks is taken as it is.
    track("  spaced.glb");
    track_mods_forget();
    ASSERT_TRUE(write_file(TRACK_MODS_SELECTION, "  spaced.glb\n"));
    EXPECT_STREQ(track_mods_chosen(), "  spaced.glb");
    EXPECT_EQ(track_mods_requested(), 1);
}

// What the list leaves out is named once, however often it is scanned: the files past its 64
// (they race when the selection file names one), a pack's sub-folder, a folder with a track's
// name, and a mod's own tracks folder; a folder holding no track files says nothing.
TEST_F(TrackList, WhatTheListLeavesOutIsNamedOnce) {
    for (int i = 0; i < 70; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "t%03d.glb", i);
        track(name);
    }
    ASSERT_TRUE(write_file("mods/tracks/pack/a.glb", "glTF"));
    ASSERT_TRUE(write_file("mods/tracks/pack/b.GLB", "glTF"));
    ASSERT_TRUE(write_file("mods/tracks/textures/road.png", "png"));
    std::filesystem::create_directory("mods/tracks/x.glb");
    ASSERT_TRUE(write_file("mods/alpha/tracks/hill.glb", "glTF"));
    ASSERT_TRUE(write_file("mods/beta/Tracks/one.glb", "glTF"));
    ASSERT_TRUE(write_file("mods/beta/Tracks/two.glb", "glTF"));
    ASSERT_TRUE(write_file("mods/gamma/cars.ini", "Bolt,3,Bolt GT\n"));
    ASSERT_TRUE(write_file(TRACK_MODS_SELECTION, "t069.glb\n"));
    ::testing::internal::CaptureStderr();
    track_mods_scan();
    track_mods_scan();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(track_mods_count(), TRACK_MODS_MAX);
    EXPECT_EQ(track_mods_selected(), -1);
    EXPECT_EQ(track_mods_requested(), 1); // the 70th file races when named
    EXPECT_EQ(sorted_lines(log),
              (std::vector<std::string>{
                  "track-mod: mods/alpha/tracks/ holds 1 track file, which is not listed: custom tracks are read from "
                  "mods/tracks only, a mod's own folder brings none (move the .glb files into mods/tracks)",
                  "track-mod: mods/beta/Tracks/ holds 2 track files, which are not listed: custom tracks are read from "
                  "mods/tracks only, a mod's own folder brings none (move the .glb files into mods/tracks)",
                  "track-mod: mods/tracks holds 70 track files; the list keeps the first 64 in byte order and leaves "
                  "out t064.glb, t065.glb, t066.glb, t067.glb, t068.glb, t069.glb (a track left out still races when "
                  "mods/tracks/selected.txt names it)",
                  "track-mod: mods/tracks/pack/ holds 2 track files, which are not listed: tracks are read from "
                  "mods/tracks itself, not from its sub-folders (move the .glb files into mods/tracks)",
                  "track-mod: mods/tracks/x.glb is a folder, not a track file; not listed"}));
    // Said without a scan too, once the choice is first read (a race started from the file).
    track_mods_forget();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(track_mods_requested(), 1);
    track_mods_requested();
    EXPECT_EQ(sorted_lines(::testing::internal::GetCapturedStderr()), sorted_lines(log));
    // Another file past the list is said again, with the new set.
    track("t070.glb");
    ::testing::internal::CaptureStderr();
    track_mods_scan();
    const std::string again = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(again.find("holds 71 track files"), std::string::npos) << again;
    EXPECT_NE(again.find("t069.glb, t070.glb (a track"), std::string::npos) << again;
    EXPECT_EQ(again.find("pack"), std::string::npos) << again;
    // Past 16 names a count stands for the rest.
    for (int i = 71; i < 100; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "t%03d.glb", i);
        track(name);
    }
    ::testing::internal::CaptureStderr();
    track_mods_scan();
    const std::string many = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(many.find("t079.glb and 20 more (a track"), std::string::npos) << many;
}

// A scan reads the track folder once, the first (which reads the choice too) as every later
// one.
TEST_F(TrackList, AScanReadsTheTrackFolderOnce) {
    track("a.glb");
    ASSERT_TRUE(write_file("mods/tracks/pack/b.glb", "glTF"));
    ASSERT_TRUE(write_file(TRACK_MODS_SELECTION, "a.glb\n"));
    folder_watch watch(dir.path + "/mods/tracks");
    ASSERT_TRUE(watch.ok());
    const std::string opened = "open " + dir.path + "/mods/tracks";
    for (int scan = 0; scan < 2; scan++) {
        ::testing::internal::CaptureStderr();
        track_mods_scan();
        ::testing::internal::GetCapturedStderr();
        const std::vector<std::string> seen = watch.events();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), opened), 1) << scan;
    }
    EXPECT_EQ(track_mods_selected(), 0);
}

namespace {
// The content hash the caller gives: here the name's first letter, so each track's content is
// known to the test.
uint64_t first_letter(int index) { return (uint64_t)(unsigned char)track_mods_name(index)[0]; }
} // namespace

// A listed track found by its file name and its content, wherever it lies in the list (another
// machine may list more tracks before it).
TEST_F(TrackList, FoundByNameAndContentWhereverItLies) {
    for (const char* n : {"alpha.glb", "beta.glb", "example.glb"}) track(n);
    track_mods_scan();
    const struct {
        const char* what;
        const char* name;
        uint64_t hash;
        int found;
    } rows[] = {
        {"the first", "alpha.glb", 'a', 0},
        {"after two that sort before it", "example.glb", 'e', 2},
        {"of other content", "example.glb", 'x', TRACK_MODS_OTHER_CONTENT},
        {"not listed", "zeta.glb", 'z', TRACK_MODS_ABSENT},
        {"a name of another case", "Example.glb", 'E', TRACK_MODS_ABSENT},
        {"the content of another name", "gamma.glb", 'b', TRACK_MODS_ABSENT},
        {"no name", "", 0, TRACK_MODS_ABSENT},
    };
    for (const auto& r : rows) EXPECT_EQ(track_mods_find(r.name, r.hash, first_letter), r.found) << r.what;
    // Another track sorting first moves it, and it is found at its new place.
    track("aaa.glb");
    track_mods_scan();
    EXPECT_EQ(track_mods_find("example.glb", 'e', first_letter), 3);
}
