// The front end's music through the real song hooks over a test-made music folder of 20
// songs, the real audio service table and the real random service: the race music by music
// mode, the track's song with a choice past the table, the song steps wrapping at the
// folder's last song, the play and stop services, and the background sample started once
// however often it is asked, stopped every time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/audio/songs.h"
#include "tests/recomp/game_frontend_support.h"
#include "tests/support/music_folder.h"

using namespace frontend_test;

namespace {

constexpr uint32_t SONG_TABLE = 0x800BE8C0u;
constexpr uint32_t PLAY_SERVICE = 0x80015A68u, STOP_SERVICE = 0x800149B8u, RANDOM_SERVICE = 0x800145F0u;
constexpr uint32_t SAMPLE_ON_SERVICE = 0x80018118u, SAMPLE_OFF_SERVICE = 0x800181ACu;
constexpr int SONGS = 20;

class FrontEndMusic : public ::testing::Test {
protected:
    music_folder folder;
    light_runtime rt;
    std::vector<std::string> calls; // "play 4", "stop", "random 20 -> 1234"
    void SetUp() override {
        write_file(folder.music("songs.txt"), std::to_string(SONGS + 1) + " = Last - Song\n");
        rt.start();
        ::testing::internal::CaptureStderr();
        spu_song_names();
        ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(nsongs, SONGS);
        through(PLAY_SERVICE, [](const sandbox_args& a) { return "play " + std::to_string(a.a[0]); });
        through(STOP_SERVICE, [](const sandbox_args&) { return std::string("stop"); });
        through(SAMPLE_ON_SERVICE, [](const sandbox_args&) { return std::string("sample on"); });
        through(SAMPLE_OFF_SERVICE, [](const sandbox_args&) { return std::string("sample off"); });
        void (*random)(void) = *psx_slot(RANDOM_SERVICE);
        sandbox_fake(RANDOM_SERVICE, [this, random](const sandbox_args& a) {
            R[4] = a.a[0];
            random();
            calls.push_back("random " + std::to_string(a.a[0]) + " -> " + std::to_string(R[2]));
        });
        std::vector<uint32_t> songs;
        for (uint32_t i = 0; i < 12; i++) songs.push_back((i * 7 + 3) % SONGS);
        guest_data_plant_values("song_byte_table", songs);
        SW(PROFILE_POINTERS, PROFILE_1);
    }
    // Records the calls of a built routine and runs it.
    void through(uint32_t addr, std::function<std::string(const sandbox_args&)> name) {
        void (*real)(void) = *psx_slot(addr);
        sandbox_fake(addr, [this, real, name](const sandbox_args& a) {
            calls.push_back(name(a));
            for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
            real();
        });
    }
    uint32_t last_random(void) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->rfind("random", 0) == 0) return (uint32_t)std::stoul(it->substr(it->find("-> ") + 3));
        return 0xFFFFFFFFu;
    }
};

TEST_F(FrontEndMusic, TheRaceMusicPicksItsSongByTheMusicMode) {
    struct row {
        const char* what;
        uint32_t mode, track, selected;
        bool random;
        uint32_t song; // played, when not random
    } rows[] = {
        {"mode 1: the song of player 1's track choice", 1, 5, 9, false, (5 * 7 + 3) % SONGS},
        {"mode 1: a choice past the table plays song 0", 1, 12, 9, false, 0},
        {"mode 2: the selected song as it is", 2, 5, 13, false, 13},
        {"a mode above 2 counts as 2", 9, 5, 17, false, 17},
        {"mode 0: a random song", 0, 5, 13, true, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        calls.clear();
        SB(MUSIC_MODE, r.mode);
        SB(PROFILE_1 + PROFILE_TRACK_AT, r.track);
        SB(SELECTED_SONG, r.selected);
        sandbox_call(RACE_MUSIC);
        uint32_t song = r.random ? (last_random() & 0xFFFF) % SONGS : r.song;
        std::vector<std::string> want;
        if (r.random) want.push_back("random 20 -> " + std::to_string(last_random()));
        want.push_back("play " + std::to_string(song));
        EXPECT_EQ(calls, want);
        EXPECT_EQ(LBU(SELECTED_SONG), song);
    }
    // Every race of mode 0 draws anew.
    calls.clear();
    SB(MUSIC_MODE, 0);
    for (int k = 0; k < 3; k++) sandbox_call(RACE_MUSIC);
    int draws = 0;
    for (const auto& c : calls) draws += c.rfind("random", 0) == 0;
    EXPECT_EQ(draws, 3);
}

TEST_F(FrontEndMusic, SongStepsWrapAtTheFoldersLastSongAndPlayEach) {
    struct row {
        uint32_t routine, from, to;
    } rows[] = {{SONG_NEXT, 3, 4},       {SONG_NEXT, SONGS - 1, 0}, {SONG_NEXT, 200, 0}, {SONG_PREVIOUS, 4, 3},
                {SONG_PREVIOUS, 0, SONGS - 1}, {SONG_PREVIOUS, 200, SONGS - 1}, {SONG_NEXT, 12, 13}};
    for (const row& r : rows) {
        calls.clear();
        SB(SELECTED_SONG, r.from);
        sandbox_call(r.routine);
        EXPECT_EQ(LBU(SELECTED_SONG), r.to) << r.from;
        EXPECT_EQ(calls, std::vector<std::string>{"play " + std::to_string(r.to)}) << r.from;
    }
    // The random step selects without playing; the track's song likewise.
    calls.clear();
    sandbox_call(SONG_RANDOM);
    EXPECT_EQ(LBU(SELECTED_SONG), (last_random() & 0xFFFF) % SONGS);
    SB(PROFILE_1 + PROFILE_TRACK_AT, 2);
    sandbox_call(SONG_OF_TRACK);
    EXPECT_EQ(LBU(SELECTED_SONG), (2u * 7 + 3) % SONGS);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("random", 0), 0u);
    // Play and stop.
    calls.clear();
    SB(SELECTED_SONG, 6);
    sandbox_call(SONG_PLAY);
    sandbox_call(MUSIC_STOP);
    EXPECT_EQ(calls, (std::vector<std::string>{"play 6", "stop"}));
}

TEST_F(FrontEndMusic, TheBackgroundSampleStartsOnceAndStopsEveryTime) {
    SB(SAMPLE_FLAG, 0);
    sandbox_call(SAMPLE_START);
    sandbox_call(SAMPLE_START);
    EXPECT_EQ(LBU(SAMPLE_FLAG), 1u);
    sandbox_call(SAMPLE_STOP);
    EXPECT_EQ(LBU(SAMPLE_FLAG), 0u);
    sandbox_call(SAMPLE_STOP);
    sandbox_call(SAMPLE_START);
    EXPECT_EQ(calls, (std::vector<std::string>{"sample on", "sample off", "sample off", "sample on"}));
}

} // namespace
