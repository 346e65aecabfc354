// Song names: songs.txt, ID3v2 tags and file names give each song's title and artist in the
// game's font as strings the guest can address; the song hooks step through the songs, pick
// random ones alike on both machines of a session, and play through the game's routines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/audio/music.h"
#include "runtime/audio/songs.h"
#include "runtime/core/cpu.h"
#include "runtime/guest/hooks.h"
#include "tests/support/fifo.h"
#include "tests/support/music_folder.h"
#include "tests/support/sandbox.h"

namespace {

constexpr uint32_t PLAY = 0x807F2000u, CURRENT = 0x807F2100u, STOP = 0x807F2200u, RANDOM = 0x807F2300u;

// Builds the names over a fresh guest, as the start-up does after every core reset.
void names() {
    sandbox_reset();
    testing::internal::CaptureStderr();
    spu_song_names();
    testing::internal::GetCapturedStderr();
}

std::string text_at(uint32_t addr) { return addr ? guest_read_string(addr, 200) : "<none>"; }
std::string title(int song) { return text_at(song_tit[song]); }
std::string artist(int song) { return text_at(song_art[song]); }

void songs_txt(const music_folder& folder, const std::string& text) {
    write_file(folder.music("songs.txt"), text);
}

TEST(SongNames, SongsTxtLinesNameTheirTracks) {
    music_folder folder;
    songs_txt(folder, "7 = Band - Song\n"
                      "Track 08: Song\r\n"
                      "\xEF\xBB\xBFPista 9 - \xC3\x9Cn\xC3\xAF_code\n"
                      "x 1 too low\n"
                      "257 = beyond\n"
                      "no number here\n"
                      "1234 big\n"
                      "10 - First\n"
                      "10\t- Second   \n"
                      "11 " + std::string(396, 'x') + "12 = Tail\n");
    names();
    EXPECT_EQ(artist(5), "BAND");
    EXPECT_EQ(title(5), "SONG");
    EXPECT_EQ(title(6), "SONG");
    EXPECT_EQ(song_art[6], PSX_HOSTSTR_BASE); // the empty string
    EXPECT_EQ(artist(6), "");
    EXPECT_EQ(title(7), "\xDCN\xCF CODE"); // upper-case Latin-1, '_' as a space
    EXPECT_EQ(title(8), "SECOND");         // a later line replaces an earlier one
    EXPECT_EQ(title(9), std::string(28, 'X')); // at most 28 characters
    EXPECT_EQ(title(10), "TAIL"); // the rest of a long line is a line of its own
    EXPECT_EQ(nsongs, SONGS_GAME);
    for (int j : {0, 1, 2, 3, 4, 11, 12}) EXPECT_EQ(song_tit[j], 0u) << j; // the game's own names
}

TEST(SongNames, FileNamesGiveArtistAndTitle) {
    music_folder folder;
    for (const char* f : {"03 - Artist - Title (Live).mp3", "04 - my_song.wav",
                          "05 - abcdefghijklmnopqrstuvwxyz0123456789.mp3", "06 - Caf\xC3\xA9 \xE2\x82\xAC.mp3",
                          "07.mp3"})
        folder.bytes(f, {});
    names();
    EXPECT_EQ(artist(1), "ARTIST");
    EXPECT_EQ(title(1), "TITLE (LIVE)");
    EXPECT_STREQ(mname[3], "Artist - Title (Live)");
    EXPECT_EQ(title(2), "MY SONG");
    EXPECT_EQ(title(3), "ABCDEFGHIJKLMNOPQRSTUVWXYZ01");
    EXPECT_EQ(title(4), "CAF\xC9 ?");
    EXPECT_EQ(song_tit[5], 0u); // "07.mp3" has no name: the game's own stays
}

struct id3_case {
    const char* what;
    std::vector<uint8_t> tag;
    const char* artist;
    const char* title;
};

std::vector<id3_case> id3_cases() {
    using f = id3_frame;
    return {
        {"v2.3 Latin-1", id3_build(3, {f{"TIT2", id3_text_data(ID3_LATIN1, "Caf\xC3\xA9")}, f{"TPE1", id3_text_data(ID3_LATIN1, "Band")}}, 20),
         "BAND", "CAF\xC9"},
        {"v2.4 UTF-16 with byte-order mark", id3_build(4, {f{"TPE1", id3_text_data(ID3_UTF16, "Zo\xC3\xAB")}, f{"TIT2", id3_text_data(ID3_UTF16, "Night_Run")}}),
         "ZO\xCB", "NIGHT RUN"},
        {"v2.4 UTF-16BE", id3_build(4, {f{"TIT2", id3_text_data(ID3_UTF16BE, "Dusk")}}), "", "DUSK"},
        {"v2.4 UTF-8", id3_build(4, {f{"TIT2", id3_text_data(ID3_UTF8, "\xC3\xA9t\xC3\xA9")}}), "", "\xC9T\xC9"},
        {"later frames replace earlier ones", id3_build(3, {f{"TIT2", id3_text_data(ID3_LATIN1, "One")}, f{"TIT2", id3_text_data(ID3_LATIN1, "Two")}}),
         "", "TWO"},
        {"a frame whose size runs past the tag ends the walk",
         id3_build(3, {f{"TIT2", id3_text_data(ID3_LATIN1, "Kept")}, f{"TPE1", id3_text_data(ID3_LATIN1, "Lost"), 5000}}),
         "", "KEPT"},
        {"a frame size near 2^32 does not wrap past the bound",
         id3_build(3, {f{"TIT2", id3_text_data(ID3_LATIN1, "Kept")}, f{"TPE1", id3_text_data(ID3_LATIN1, "Wrap"), 0xFFFFFFF6u}}, 64),
         "", "KEPT"},
        {"version 2.2 is not read", id3_build(2, {f{"TIT2", id3_text_data(ID3_LATIN1, "Old")}}), "", "FROM NAME"},
        {"a tag larger than the file is not read", id3_build(3, {f{"TIT2", id3_text_data(ID3_LATIN1, "Cut")}}, 0, 900000),
         "", "FROM NAME"},
        {"an artist without a title gives way to the file name",
         id3_build(3, {f{"TPE1", id3_text_data(ID3_LATIN1, "Solo")}}), "", "FROM NAME"},
    };
}

TEST(SongNames, Id3TagsGiveTitleAndArtist) {
    for (const id3_case& c : id3_cases()) {
        music_folder folder;
        std::vector<uint8_t> file = c.tag;
        std::vector<uint8_t> audio = mp3_build(tone(44100, 1, 4410, 3000));
        file.insert(file.end(), audio.begin(), audio.end());
        folder.bytes("02 - From name.mp3", file);
        names();
        EXPECT_EQ(artist(0), c.artist) << c.what;
        EXPECT_EQ(title(0), c.title) << c.what;
    }
}

TEST(SongNames, TaggedMp3StillPlays) {
    music_folder folder;
    std::vector<uint8_t> file = id3_build(4, {id3_frame{"TIT2", id3_text_data(ID3_LATIN1, "T")}}, 100);
    std::vector<uint8_t> audio = mp3_build(tone(44100, 1, 44100, 8000));
    file.insert(file.end(), audio.begin(), audio.end());
    folder.bytes("02 - x.mp3", file);
    spu_cd_play(2);
    ASSERT_TRUE(music_open());
    EXPECT_NEAR(rms_of(music_take(20000), 2000), 8000 / std::sqrt(2.0), 100);
}

TEST(SongNames, SongsTxtComesBeforeTagsAndTagsBeforeFileNames) {
    music_folder folder;
    std::vector<uint8_t> tag = id3_build(3, {id3_frame{"TIT2", id3_text_data(ID3_LATIN1, "Tagged")}});
    folder.bytes("02 - a - b.mp3", tag);
    folder.bytes("03 - c - d.mp3", tag);
    songs_txt(folder, "2 = From - Text\n");
    names();
    EXPECT_EQ(artist(0), "FROM");
    EXPECT_EQ(title(0), "TEXT");
    EXPECT_EQ(title(1), "TAGGED");
    EXPECT_EQ(artist(1), "");
}

TEST(SongNames, SongCountFollowsTheHighestNamedTrack) {
    music_folder folder;
    for (int t = 2; t <= 14; t++) folder.bytes("track" + std::to_string(t) + " x.wav", {});
    songs_txt(folder, "40 = Last\n");
    testing::internal::CaptureStderr();
    sandbox_reset();
    spu_song_names();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nsongs, 39);
    EXPECT_NE(log.find("music: 39 canciones en OPTIONS\n"), std::string::npos);
    EXPECT_NE(log.find("song name 15:  / TRACK 15\n"), std::string::npos) << log;
    for (int j = 13; j <= 37; j++) {
        char want[16];
        std::snprintf(want, sizeof want, "TRACK %02d", j + 2);
        EXPECT_EQ(title(j), want);
    }
    EXPECT_EQ(title(38), "LAST");
    EXPECT_EQ(title(0), "X");
}

TEST(SongNames, RebuildingAfterAResetForgetsNamesThatAreGone) {
    music_folder folder;
    songs_txt(folder, "3 = Gone\n4 = Stays\n");
    names();
    ASSERT_EQ(title(1), "GONE");
    songs_txt(folder, "4 = Stays\n");
    names();
    EXPECT_EQ(song_tit[1], 0u); // not an address into the new strings
    EXPECT_EQ(title(2), "STAYS");
}

// A FIFO, a device or a folder in songs.txt's place is no songs.txt: the names come from the
// files at once (a FIFO keeps nothing waiting for a writer; /dev/zero is not read at all).
TEST(SongNames, FifoDeviceOrFolderAsSongsTxtCountsAsMissing) {
    struct row {
        const char* what;
        std::string make; // shell command run in the music folder
    } rows[] = {{"FIFO", "mkfifo songs.txt"},
                {"link to /dev/zero", "ln -s /dev/zero songs.txt"},
                {"folder", "mkdir songs.txt"}};
    for (const row& r : rows) {
        music_folder folder;
        folder.bytes("03 - Artist - Title.mp3", {});
        ASSERT_EQ(run_command("cd '" + folder.music("") + "' && " + r.make), 0) << r.what;
        EXPECT_TRUE(finishes_within(2000, {folder.music("songs.txt")}, [] { names(); })) << r.what;
        EXPECT_EQ(title(1), "TITLE") << r.what;
        EXPECT_EQ(artist(1), "ARTIST") << r.what;
        EXPECT_EQ(nsongs, SONGS_GAME) << r.what;
    }
}

// ---------------------------------------------------------------------------
// The hooks, each entered from a test routine as the game's thin routines do.
void T_song_play(void) { T_ENTRY(807f1000); hle_SongPlay(); }
void T_song_next(void) { T_ENTRY(807f1040); hle_SongNext(); }
void T_song_prev(void) { T_ENTRY(807f1080); hle_SongPrev(); }
void T_song_random(void) { T_ENTRY(807f10c0); hle_SongRandom(); }
void T_juke_next(void) { T_ENTRY(807f1100); hle_JukeNext(); }
void T_juke_prev(void) { T_ENTRY(807f1140); hle_JukePrev(); }
void T_song_artist(void) { T_ENTRY(807f1180); hle_SongArtist(); }
void T_song_title(void) { T_ENTRY(807f11c0); hle_SongTitle(); }

// A guest with names for 20 songs and test routines in the game's service slots.
void hooked_guest(const music_folder& folder, int songs) {
    songs_txt(folder, std::to_string(songs + 1) + " = Last\n3 = Art - Tit\n");
    names();
    functable_add(0x807F1000u, T_song_play);
    functable_add(0x807F1040u, T_song_next);
    functable_add(0x807F1080u, T_song_prev);
    functable_add(0x807F10C0u, T_song_random);
    functable_add(0x807F1100u, T_juke_next);
    functable_add(0x807F1140u, T_juke_prev);
    functable_add(0x807F1180u, T_song_artist);
    functable_add(0x807F11C0u, T_song_title);
    SW(0x8012FE5Cu, PLAY);
    SW(0x8012FE60u, CURRENT);
    SW(0x8012FE64u, STOP);
    SW(0x8011DFE4u, RANDOM);
    sandbox_fake(PLAY);
    sandbox_fake(STOP);
}

TEST(SongHooks, NextAndPreviousStepThroughTheSongsAndPlay) {
    struct step {
        uint32_t hook;
        uint8_t from, to;
    };
    const step STEPS[] = {
        {0x807F1040u, 3, 4}, {0x807F1040u, 19, 0}, {0x807F1040u, 200, 0},
        {0x807F1080u, 4, 3}, {0x807F1080u, 0, 19}, {0x807F1080u, 200, 19}, {0x807F1080u, 20, 19},
    };
    music_folder folder;
    hooked_guest(folder, 20);
    ASSERT_EQ(nsongs, 20);
    for (const step& s : STEPS) {
        SB(0x800D11A0u, s.from);
        size_t before = sandbox_fake_calls(PLAY).size();
        sandbox_call(s.hook);
        EXPECT_EQ(LBU(0x800D11A0u), s.to) << std::hex << s.hook << std::dec << " from " << (int)s.from;
        ASSERT_EQ(sandbox_fake_calls(PLAY).size(), before + 1);
        EXPECT_EQ(sandbox_fake_calls(PLAY).back().a[0], s.to);
    }
}

TEST(SongHooks, JukeboxStopsThenPlaysTheNeighbourOfTheCurrentSong) {
    struct step {
        uint32_t hook;
        uint32_t current; // what the game's current-song routine answers
        uint32_t plays;
    };
    const step STEPS[] = {
        {0x807F1100u, 5, 6}, {0x807F1100u, 19, 0}, {0x807F1100u, 0x1FF, 0}, // low byte 255
        {0x807F1140u, 5, 4}, {0x807F1140u, 0, 19}, {0x807F1140u, 30, 0},
    };
    music_folder folder;
    hooked_guest(folder, 20);
    for (const step& s : STEPS) {
        std::vector<char> order;
        sandbox_fake(CURRENT, [&](const sandbox_args&) {
            order.push_back('c');
            R[2] = s.current;
        });
        sandbox_fake(STOP, [&](const sandbox_args&) { order.push_back('s'); });
        sandbox_fake(PLAY, [&](const sandbox_args& a) {
            order.push_back('p');
            EXPECT_EQ(a.a[0], s.plays) << s.current;
        });
        sandbox_call(s.hook); // the canaries show s0, s1 and sp kept
        EXPECT_EQ(std::string(order.begin(), order.end()), "csp");
    }
}

TEST(SongHooks, RandomAsksTheGameOfflineAndDrawsAlikeInSessions) {
    music_folder folder;
    hooked_guest(folder, 20);
    sandbox_fake(RANDOM, [](const sandbox_args& a) {
        EXPECT_EQ(a.a[0], 20u);
        R[2] = 0xABCD0000u | 47u;
    });
    sandbox_call(0x807F10C0u);
    EXPECT_EQ(LBU(0x800D11A0u), 47u % 20u);
    EXPECT_TRUE(sandbox_fake_calls(PLAY).empty()); // nothing is played

    static int session;
    music_hooks.multiplayer_vanilla = [] { return session; };
    session = 1;
    music_restart(); // the session's core restart
    std::vector<uint32_t> first, again;
    uint32_t lcg = SONG_RNG_SEED;
    for (int i = 0; i < 6; i++) {
        sandbox_call(0x807F10C0u);
        first.push_back(LBU(0x800D11A0u));
        lcg = lcg * 1664525u + 1013904223u;
        EXPECT_EQ(first.back(), (lcg >> 16) % 20u);
    }
    EXPECT_EQ(sandbox_fake_calls(RANDOM).size(), 1u); // the game's generator is not used
    // The other machine of the session, or this one after the next core restart, draws the
    // same songs: the generator starts again from its seed.
    music_restart();
    for (int i = 0; i < 6; i++) {
        sandbox_call(0x807F10C0u);
        again.push_back(LBU(0x800D11A0u));
    }
    EXPECT_EQ(again, first);
    session = 0;
    music_restart(); // offline restarts leave the generator where it is
    EXPECT_NE(local_song_rng, SONG_RNG_SEED);
}

TEST(SongHooks, SongTextsComeFromTheNamesTheGameOrTheDefault) {
    music_folder folder;
    hooked_guest(folder, 20);
    guest_write_words(0x800BE8CCu + 4 * 4, {0x80101010u});
    guest_write_words(0x800BE900u + 4 * 4, {0x80102020u});
    SW(0x8013549Cu, 0x80103030u);
    struct text_case {
        uint32_t hook, a0, v0;
    };
    const text_case CASES[] = {
        {0x807F11C0u, 1, song_tit[1]},        // named: its string
        {0x807F1180u, 1, song_art[1]},
        {0x807F11C0u, 0x301, song_tit[1]},    // the low byte counts
        {0x807F11C0u, 4, 0x80102020u},        // a game song without a name: the game's own
        {0x807F1180u, 4, 0x80101010u},
        {0x807F11C0u, 255, 0x80103030u},      // the default name
        {0x807F11C0u, 19, song_tit[19]},
        {0x807F1180u, 19, PSX_HOSTSTR_BASE},  // named without an artist: the empty string
        {0x807F11C0u, 40, 0x80103030u},       // beyond the songs
    };
    for (const text_case& c : CASES) {
        R[4] = c.a0;
        EXPECT_EQ(sandbox_call(c.hook), c.v0) << std::hex << c.hook << " " << c.a0;
    }
    EXPECT_EQ(title(1), "TIT");
    EXPECT_EQ(artist(1), "ART");
}

TEST(SongHooks, PlayGoesThroughTheGamesCdRoutines) {
    music_folder folder;
    hooked_guest(folder, 20);
    SW(0x800D247Cu, 20); // tracks in the table of contents (u16)
    uint32_t result = 1;
    sandbox_fake(0x800148E0u, [&](const sandbox_args&) { R[2] = result; });
    // The CD library's mix entry is a thin translated routine over hle_CdMix (tested with the
    // translated code); this binary has none, so the same call stands in its slot.
    sandbox_fake(0x800A5C58u, [](const sandbox_args& a) {
        R[4] = a.a[0];
        hle_CdMix();
    });
    struct play_case {
        uint8_t cd_music;
        uint32_t a0;
        uint32_t v0;
        bool plays;
        uint8_t song_byte;
    };
    const play_case CASES[] = {
        {0, 5, 1, false, 0xEE},      // no CD music at the game's start: nothing, success
        {1, 5, 1, true, 5},
        {1, 0x10013, 1, true, 19},   // a 16-bit song number
        {1, 20, 0, false, 20},       // not below the track count
        {1, 0xFFFF, 0, false, 0xFF}, // negative
    };
    for (const play_case& c : CASES) {
        SB(0x800D2485u, c.cd_music);
        SB(0x800D2484u, 0xEE);
        size_t before = sandbox_fake_calls(0x800148E0u).size();
        R[4] = c.a0;
        EXPECT_EQ(sandbox_call(0x807F1000u), c.v0) << c.a0;
        EXPECT_EQ(LBU(0x800D2484u), c.song_byte) << c.a0;
        ASSERT_EQ(sandbox_fake_calls(0x800148E0u).size(), before + (c.plays ? 1 : 0));
        if (c.plays) {
            const sandbox_args& a = sandbox_fake_calls(0x800148E0u).back();
            EXPECT_EQ(a.a[0], c.song_byte * 75u);
            EXPECT_EQ(a.a[1], c.song_byte * 75u + 75u);
            EXPECT_EQ(music_mix_addr(), 0x800D2480u); // through the CD library's mix entry
        }
    }
    result = 0x100; // the play routine's low byte says failure
    R[4] = 2;
    EXPECT_EQ(sandbox_call(0x807F1000u), 0u);
}

} // namespace
