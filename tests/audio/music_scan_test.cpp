// The music folder: which files are taken, the track numbers their names give, how the rest
// fill the free tracks, and how the CD layer's requests land on the tracks that exist.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/audio/music.h"
#include "runtime/audio/songs.h"
#include "runtime/core/cd.h"
#include "runtime/core/psx_cd.h"
#include "tests/support/music_folder.h"

namespace {

// Cuts the stored path down to its file name, so that expected values need not contain the test's
// own folder.
std::string leaf(int t) { return std::filesystem::path(mpath[t]).filename().string(); }

// The tracks that have a file, with the file's name.
std::vector<std::pair<int, std::string>> table() {
    // Each call scans again, so a test creates its files first and reads mpath and mname only
    // afterwards.
    scan_music();
    std::vector<std::pair<int, std::string>> out;
    // Goes by track number, so expected lists have to be written in ascending track order,
    // whatever order the files were created in.
    for (int t = MUSIC_FIRST_TRACK; t <= MUSIC_LAST_TRACK; t++)
        if (mpath[t][0]) out.emplace_back(t, leaf(t));
    return out;
}

using entries = std::vector<std::pair<int, std::string>>;

struct name_case {
    const char* file;
    int track;           // the track it takes alone in the folder
    const char* display; // its display name
};

const name_case NAME_CASES[] = {
    {"track05 - Song.mp3", 5, "Song"},
    {"Pista 5_Song.wav", 5, "Song"},
    {"song5 Song.mp3", 5, "Song"},
    {"05 - Song.mp3", 5, "Song"},
    {"TRACK_12-Intro.MP3", 12, "Intro"},
    {"257.wav", 257, ""},
    {"03 - Artist - Title (Live).mp3", 3, "Artist - Title (Live)"},
    {"track05.mp3", 5, ""},   // the extension is no title
    {"05.mp3", 5, ""},
    // No number: filled in from track 2, named after the whole file.
    {"5Song.mp3", 2, "5Song"},     // digits must be followed by a separator
    {"track300.mp3", 2, "track300"}, // outside 2..257
    {"track1.mp3", 2, "track1"},
    {"song1000 x.mp3", 2, "song1000 x"}, // the number is given up past 999
    {"258 - x.wav", 2, "258 - x"},
    {"songbird.mp3", 2, "songbird"},
    {"_my_song_.wav", 2, "my_song"},
};

TEST(MusicScan, NamesGiveTheirTrackNumbersAndDisplayNames) {
    for (const name_case& c : NAME_CASES) {
        // Each row needs a folder of its own: the unnumbered rows expect track 2, which a file
        // left from an earlier row could occupy.
        music_folder folder;
        // The file has no contents, so the track and the display name can come only from its name.
        folder.bytes(c.file, {});
        EXPECT_EQ(table(), (entries{{c.track, c.file}})) << c.file;
        EXPECT_STREQ(mname[c.track], c.display) << c.file;
    }
}

TEST(MusicScan, OnlyWavAndMp3FilesAreTaken) {
    music_folder folder;
    for (const char* name : {"notes.txt", "a.mp", "song.ogg", "mp3", "wav", "x.mp3.bak", "cover.jpg"})
        folder.bytes(name, {});
    // The name alone would earn track 4; it must be passed over because it is a folder.
    std::filesystem::create_directories(folder.music("04 - folder.mp3"));
    EXPECT_EQ(table(), entries{});
    // With no files the count is 0, not the MUSIC_MIN_TRACKS that a single file already gives.
    EXPECT_EQ(spu_music_tracks(), 0); // the game then treats its CD music as unavailable
}

TEST(MusicScan, MissingFolderLeavesTheTableEmpty) {
    music_folder folder;
    std::filesystem::remove_all(folder.dir.path + "/music");
    EXPECT_EQ(table(), entries{});
    EXPECT_EQ(spu_music_tracks(), 0);
}

TEST(MusicScan, WavReplacesMp3AndTheFirstOfTwoMp3sStays) {
    music_folder folder;
    for (const char* name : {"04 - b.mp3", "04 - a.mp3", "06 - x.mp3", "06 - y.wav", "06 - z.mp3"})
        folder.bytes(name, {});
    // For track 4, a.mp3 wins although b.mp3 was created first, so name order decides. For track
    // 6, y.wav displaces the earlier x.mp3 and is not displaced by the later z.mp3.
    EXPECT_EQ(table(), (entries{{4, "04 - a.mp3"}, {6, "06 - y.wav"}}));
    EXPECT_STREQ(mname[6], "y");
}

TEST(MusicScan, UnnumberedFilesFillTheFreeTracksInOrder) {
    music_folder folder;
    for (const char* name : {"02 - first.mp3", "04 - fourth.mp3", "Gamma.mp3", "alpha.wav", "beta.mp3"})
        folder.bytes(name, {});
    testing::internal::CaptureStderr();
    // alpha finds track 2 taken and gets 3, beta finds 4 taken and gets 5, and Gamma gets 6.
    entries got = table();
    std::string log = testing::internal::GetCapturedStderr();
    // Sorted ignoring case: alpha, beta, Gamma. Each searches from the number after the last.
    EXPECT_EQ(got, (entries{{2, "02 - first.mp3"}, {3, "alpha.wav"}, {4, "04 - fourth.mp3"},
                            {5, "beta.mp3"}, {6, "Gamma.mp3"}}));
    EXPECT_NE(log.find("music: track 3 auto-assigned from 'alpha.wav'\n"), std::string::npos) << log;
    EXPECT_STREQ(mname[6], "Gamma");
}

TEST(MusicScan, MenuOrTitleFileTakesTrackTwoOnlyWhenItIsFree) {
    {
        music_folder folder;
        for (const char* name : {"03 - three.mp3", "a.mp3", "b Menu.mp3", "c title.mp3"})
            folder.bytes(name, {});
        testing::internal::CaptureStderr();
        entries got = table();
        std::string log = testing::internal::GetCapturedStderr();
        // The menu file gets track 2 ahead of a.mp3, which sorts before it. By then "c title.mp3"
        // finds 2 taken and is placed like any other unnumbered file, after a.mp3.
        EXPECT_EQ(got, (entries{{2, "b Menu.mp3"}, {3, "03 - three.mp3"}, {4, "a.mp3"}, {5, "c title.mp3"}}));
        EXPECT_NE(log.find("music: menu track (2) auto-assigned from 'b Menu.mp3'\n"), std::string::npos)
            << log;
    }
    {
        music_folder folder;
        for (const char* name : {"02 - two.mp3", "a menu.mp3"}) folder.bytes(name, {});
        EXPECT_EQ(table(), (entries{{2, "02 - two.mp3"}, {3, "a menu.mp3"}}));
    }
}

TEST(MusicScan, SoundtrackKeywordsPlaceFilesWhoseTrackIsFree) {
    const music_soundtrack_entry keywords[] = {{5, "night", "drive"}, {6, "sun", "rise"}, {2, "night", "x"}};
    music_folder folder;
    // The keywords have to be set before table() scans.
    music_set_soundtrack_table(keywords, 3);
    // "Night Drive Sunrise" matches the first entry, whose track is taken: nothing more for it.
    for (const char* name : {"Night Drive.mp3", "Sunrise.wav", "zz night drive sunrise.mp3", "05 - x.mp3"})
        folder.bytes(name, {});
    testing::internal::CaptureStderr();
    entries got = table();
    std::string log = testing::internal::GetCapturedStderr();
    // Sunrise.wav contains both "sun" and "rise" and so gets track 6; filled in by name order
    // alone it would have landed on 3. The two night drive files find track 5 taken and fill 2 and
    // 3.
    EXPECT_EQ(got, (entries{{2, "Night Drive.mp3"}, {3, "zz night drive sunrise.mp3"}, {5, "05 - x.mp3"},
                            {6, "Sunrise.wav"}}));
    EXPECT_NE(log.find("music: PS1 OST track 6 matched 'Sunrise.wav'\n"), std::string::npos) << log;
    EXPECT_STREQ(mname[6], "Sunrise");
}

TEST(MusicScan, FirstFiveHundredTwelveInNameOrderAreTakenWhateverTheListing) {
    music_folder folder;
    for (int i = 0; i < MUSIC_MAX_FILES; i++) {
        char name[32];
        // Three padded digits make name order equal number order, and "track07" sorts after every
        // "a" name.
        std::snprintf(name, sizeof name, "a%03d.mp3", i);
        folder.bytes(name, {});
    }
    folder.bytes("track07 - late.mp3", {}); // the 513th in order
    entries got = table();
    // Tracks 2 to 257 make 256 entries, so the table is full with half of the files left over.
    ASSERT_EQ(got.size(), (size_t)(MUSIC_LAST_TRACK - 1));
    // a000 takes track 2, so a005 falls on 7. Had the late file been counted, its number would
    // have claimed this track.
    EXPECT_EQ(leaf(7), "a005.mp3");
    for (auto& e : got) EXPECT_NE(e.second, "track07 - late.mp3");
}

TEST(MusicScan, LongFolderAndNameMakeAPathThatIsNotCut) {
    music_folder folder;
    // A base folder of about 700 characters and a 200-character file name.
    std::string base = folder.dir.path;
    while (base.size() < 700) base += "/" + std::string(60, 'd');
    std::filesystem::create_directories(base + "/music");
    std::snprintf(spu_base_dir, sizeof spu_base_dir, "%s/", base.c_str());
    // 5 + 191 + 4 = 200 characters.
    std::string name = "08 - " + std::string(191, 'n') + ".wav";
    // A real WAV this time, because the test goes on to play it through the long path.
    ASSERT_TRUE(wav_write(base + "/music/" + name, ramp(44100, 1, 4000)));
    ASSERT_EQ(table(), (entries{{8, name}}));
    EXPECT_EQ(std::string(mpath[8]), base + "/music/" + name);
    spu_cd_play(8);
    EXPECT_EQ(music_track(), 8);
    // The third sample is 256 >> 7 = 2, which shows that the file was opened and read.
    EXPECT_EQ(music_take(3)[2].first, (2 * 128) >> 7);
}

TEST(MusicScan, RequestsForTracksWithoutFilesFoldOntoTheExistingOnes) {
    struct fold {
        int asked, plays;
    };
    // With three files, a request from 2 up lands on 2 + (asked - 2) % 3: 7 gives 2 + 5 % 3 = 4,
    // and 300 gives 2 + 298 % 3 = 3. Requests 0 and 1 land on the first track.
    const fold FOLDS[] = {{2, 2}, {3, 3}, {4, 4}, {7, 4}, {0, 2}, {1, 2}, {300, 3}, {6, 3}};
    music_folder folder;
    for (const char* name : {"02 - a.wav", "03 - b.wav", "04 - c.wav"})
        folder.wav(name, ramp(44100, 1, 100));
    for (const fold& f : FOLDS) {
        cd_play_track(f.asked);
        EXPECT_EQ(music_track(), f.plays) << "asked " << f.asked;
    }
}

TEST(MusicScan, TrackCountReportedToTheGame) {
    music_folder folder;
    folder.bytes("02 - a.mp3", {});
    // No table() call comes first: asking for the count is enough to have the folder read.
    EXPECT_EQ(spu_music_tracks(), MUSIC_MIN_TRACKS);
    EXPECT_EQ(CdGetToc(nullptr, 0), MUSIC_MIN_TRACKS);
    folder.bytes("60 - b.mp3", {});
    // The count above was taken with one file, so the table is dropped before the names are built
    // from both.
    music_forget();
    spu_song_names();
    // Song 0 is track 2, so track 60 is song 58 and the count is 59.
    EXPECT_EQ(nsongs, 59);
    EXPECT_EQ(spu_music_tracks(), 61); // nsongs + 2
    music_hooks.multiplayer_vanilla = [] { return 1; };
    // In a session the fixed count takes the place of the 61 that the folder gives.
    EXPECT_EQ(spu_music_tracks(), MUSIC_ONLINE_TRACKS);
}

} // namespace
