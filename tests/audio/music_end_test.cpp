// The end of a song: repeat, a random song or the next one, as the player's setting says,
// and the song state the game reads afterwards.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "runtime/audio/music.h"
#include "runtime/core/cpu.h"
#include "runtime/shell/settings.h"
#include "tests/support/music_folder.h"
#include "tests/support/sandbox.h"

namespace {

// Checks which song follows when one runs out, and what the change of song leaves in guest memory.
// Each file holds one constant level that encodes its track number, so songs_heard can play a
// stretch of output and read the order of the tracks back from the samples. The tests write the
// files, set cfg.musicend, start a track and compare that order with a fixed list or with
// shuffle_model.
constexpr uint32_t SONG_FRAMES = 50;
int16_t file_value;
int16_t constant(uint32_t, int) { return file_value; }

// Files for the given tracks, each a run of SONG_FRAMES samples of 100 x its track number.
void tracks(const music_folder& folder, std::initializer_list<int> list) {
    for (int t : list) {
        // The generator constant reads this shared value, so it has to be set before each file is
        // made. Track 5 gets level 500.
        file_value = (int16_t)(100 * t);
        char name[32];
        std::snprintf(name, sizeof name, "%02d - song.wav", t);
        folder.wav(name, pattern(44100, 1, SONG_FRAMES, constant));
    }
}

// The tracks heard, one per song played through (starting with the one playing).
std::vector<int> songs_heard(int songs) {
    std::vector<int> out;
    auto s = music_take(songs * (int)SONG_FRAMES);
    // Song i is read at its second sample, so song 2 is index 101, and a level of 400 there
    // divides back to track 4. This holds only while each song heard lasts exactly SONG_FRAMES
    // output samples.
    for (int i = 0; i < songs; i++) out.push_back(s[(size_t)i * SONG_FRAMES + 1].first / 100);
    return out;
}

int race_on() { return 1; }

// The random order the shuffle defines for a seed: xorshift32 over a bag of the tracks not
// yet played, refilled without the current one.
std::vector<int> shuffle_model(uint32_t rng, std::vector<int> all, int cur, int picks) {
    std::vector<int> bag, out;
    for (int i = 0; i < picks; i++) {
        // A refill leaves out cur, so a round never opens with the song that closed the last one.
        // At least two tracks are needed, or the bag stays empty and the modulo below divides by
        // zero.
        if (bag.empty())
            for (int t : all)
                if (t != cur) bag.push_back(t);
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        size_t k = rng % bag.size();
        int m = bag[k];
        // The last entry fills the hole, which reorders the bag and so affects later picks: taking
        // index 0 from {3, 4, 5, 6} leaves {6, 4, 5}. An erase that kept the order would give
        // another sequence from the same seed.
        bag[k] = bag.back();
        bag.pop_back();
        out.push_back(m);
        cur = m;
    }
    return out;
}

TEST(MusicEnd, PoliciesChooseTheNextSong) {
    struct policy_case {
        const char* what;
        int policy;
        std::vector<int> files;
        int start;
        std::vector<int> heard;
    };
    const std::vector<policy_case> CASES = {
        {"repeat", MUSIC_END_REPEAT, {2, 3, 4}, 3, {3, 3, 3, 3}},
        {"next, with wrap", MUSIC_END_NEXT, {2, 3, 4}, 3, {3, 4, 2, 3, 4}},
        {"next over gaps", MUSIC_END_NEXT, {2, 5, 9}, 9, {9, 2, 5, 9}},
        {"next with one track repeats", MUSIC_END_NEXT, {7}, 7, {7, 7, 7}},
        {"random with one track repeats", MUSIC_END_RANDOM, {7}, 7, {7, 7, 7}},
    };
    for (const policy_case& c : CASES) {
        music_folder folder;
        for (int t : c.files) tracks(folder, {t});
        cfg.musicend = c.policy;
        spu_cd_play(c.start);
        EXPECT_EQ(songs_heard((int)c.heard.size()), c.heard) << c.what;
    }
}

TEST(MusicEnd, RandomOrderInOnlineRacesIsTheSeededShuffle) {
    std::vector<int> first;
    for (int run = 0; run < 2; run++) {
        music_folder folder;
        tracks(folder, {2, 3, 4, 5, 6});
        // The hook must be in place before the restart, which is where the seed is chosen.
        music_hooks.multiplayer_race_mode = race_on;
        music_restart(); // the core restart seeds the shuffle in online races
        cfg.musicend = MUSIC_END_RANDOM;
        spu_cd_play(2);
        // The starting song plus 12 picks covers three full bags of four, so two refills are
        // checked as well.
        std::vector<int> heard = songs_heard(13);
        std::vector<int> expected = {2};
        for (int t : shuffle_model(MUSIC_SHUFFLE_ONLINE_SEED, {2, 3, 4, 5, 6}, 2, 12)) expected.push_back(t);
        EXPECT_EQ(heard, expected);
        if (run == 0) first = heard;
        else EXPECT_EQ(heard, first); // the same on every machine
    }
}

TEST(MusicEnd, RandomDrawsWithoutReplacementWhateverTheSeed) {
    music_folder folder;
    tracks(folder, {2, 3, 4, 5, 6});
    cfg.musicend = MUSIC_END_RANDOM;
    spu_cd_play(2);
    std::vector<int> heard = songs_heard(5);
    // The starting song is left out. A set merges duplicates, so a track drawn twice would leave
    // fewer than four entries.
    std::set<int> round(heard.begin() + 1, heard.end());
    EXPECT_EQ(round, (std::set<int>{3, 4, 5, 6})) << "a round plays each other track once";
}

TEST(MusicEnd, GameReadsTheNewSongAfterTheMusicMovesOn) {
    music_folder folder;
    tracks(folder, {2, 4, 5});
    // Filler values make it visible whether a song change has written these guest addresses.
    guest_write_words(0x800D2470u, {0xAAAAAAAAu, 0xBBBBBBBBu});
    SB(0x800D11A0u, 0xEE);
    SB(0x800D2484u, 0xEE);
    cfg.musicend = MUSIC_END_REPEAT;
    spu_cd_play(4);
    songs_heard(2);
    EXPECT_EQ(LBU(0x800D11A0u), 0xEEu) << "repeat leaves the game's song alone";
    cfg.musicend = MUSIC_END_NEXT;
    songs_heard(1);
    EXPECT_EQ(music_track(), 5);
    // The game's song number is the track minus 2, so track 5 reads as 3, and the two words become
    // 225 and 300.
    EXPECT_EQ(LBU(0x800D11A0u), 3u);
    EXPECT_EQ(LBU(0x800D2484u), 3u);
    EXPECT_EQ(LW(0x800D2470u), 3u * 75);
    EXPECT_EQ(LW(0x800D2474u), 3u * 75 + 75);
    songs_heard(1);
    EXPECT_EQ(LBU(0x800D11A0u), 0u);
    EXPECT_EQ(LW(0x800D2474u), 75u);
}

TEST(MusicEnd, NextFileWithoutSoundIsSkipped) {
    music_folder folder;
    tracks(folder, {2, 4});
    folder.bytes("03 - empty.wav", wav_build(pattern(44100, 1, 0, constant)));
    cfg.musicend = MUSIC_END_NEXT;
    spu_cd_play(2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(songs_heard(3), (std::vector<int>{2, 4, 2}));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("music: no file for track 3\n"), std::string::npos) << log;
    EXPECT_EQ(LBU(0x800D11A0u), 0u);
}

TEST(MusicEnd, RepeatOfAFileWithoutSoundStopsTheMusic) {
    music_folder folder;
    folder.bytes("02 - empty.wav", wav_build(pattern(44100, 1, 0, constant)));
    spu_cd_play(2);
    // A file with no samples still opens when it is asked for directly; the music stops only once
    // output is taken and repeating it yields nothing.
    EXPECT_TRUE(music_open());
    music_take(3);
    EXPECT_FALSE(music_playing());
}

} // namespace
