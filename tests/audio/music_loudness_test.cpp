// Loudness: each track is measured once and brought to the target level, which follows the
// sound effects; the gain moves slowly and stays in its range; the pre-scan runs beside the
// game and the music waits for its figure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/audio/music.h"
#include "runtime/audio/spu.h"
#include "runtime/core/cpu.h"
#include "tests/support/music_folder.h"

namespace {

double db(double rms) { return 20.0 * std::log10(rms / 32768.0); }

// Plays a track and waits for its loudness figure.
void play_measured(int track) {
    spu_cd_play(track);
    music_level_wait();
}

TEST(MusicLoudness, FilesOfDifferentLevelsComeOutAtTheTargetLevel) {
    music_folder folder(true);
    setenv("SK_MUSICMATCH", "0", 1);
    setenv("SK_MUSICLEVEL", "-20", 1);
    folder.wav("02 - quiet.wav", tone(44100, 2, 44100 * 2, 2000));
    folder.wav("03 - loud.wav", tone(44100, 1, 44100 * 2, 12000));
    folder.mp3("04 - loud.mp3", tone(44100, 2, 44100 * 2, 20000));
    for (int track : {2, 3, 4}) {
        testing::internal::CaptureStderr();
        play_measured(track);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("music: track " + std::to_string(track) + " nivel propio"), std::string::npos) << log;
        double out = rms_of(music_take(44100));
        EXPECT_NEAR(db(out), -20.0, 0.05) << "track " << track;
    }
    EXPECT_NEAR(db(music_track_level(2)), db(2000 / std::sqrt(2.0)), 0.01);
}

TEST(MusicLoudness, TargetFollowsTheEffectsWithTheOffset) {
    music_folder folder(true);
    setenv("SK_MUSICOFFSET", "3", 1);
    folder.wav("02 - a.wav", tone(44100, 1, 44100, 8000));
    struct level_case {
        double sfx_ms;
        double target_db;
    };
    const level_case CASES[] = {
        {1.0e6, 10.0 * std::log10(1.0e6) - 90.31 + 3}, // -27.31
        {900.0, -26.0},        // too quiet to follow: the fixed level
        {1.0e9, -8.0},         // clamped above
        {2000.0, -42.0},       // clamped below
    };
    for (const level_case& c : CASES) {
        sfx_ms = c.sfx_ms;
        music_restart();
        play_measured(2); // the gain is set at once at a track's start
        EXPECT_NEAR(20.0 * std::log10(music_gain() * music_track_level(2) / 32768.0), c.target_db, 0.01)
            << c.sfx_ms;
    }
}

TEST(MusicLoudness, GainStaysWithinItsRange) {
    music_folder folder(true);
    setenv("SK_MUSICMATCH", "0", 1);
    folder.wav("02 - faint.wav", tone(44100, 1, 44100, 40)); // RMS 28: needs more than 4
    folder.wav("03 - hot.wav", tone(44100, 1, 44100, 32767));
    folder.wav("04 - mid.wav", tone(44100, 1, 44100, 2000));
    setenv("SK_MUSICLEVEL", "-3", 1); // the target is clamped to -8
    play_measured(2);
    EXPECT_FLOAT_EQ(music_gain(), MUSIC_GAIN_MAX);
    music_forget();
    setenv("SK_MUSICLEVEL", "-60", 1); // clamped to -60, then the target to -42
    play_measured(3);
    EXPECT_FLOAT_EQ(music_gain(), MUSIC_GAIN_MIN);
    play_measured(4);
    EXPECT_NEAR(20.0 * std::log10(music_gain() * music_track_level(4) / 32768.0), -42.0, 0.01);
}

TEST(MusicLoudness, GainMovesAtMostOnePointTwoPercentPerEffectsWindow) {
    music_folder folder(true);
    folder.wav("02 - a.wav", tone(44100, 1, 44100 * 4, 6000));
    sfx_ms = 1.0e6;
    play_measured(2);
    float start = music_gain();
    sfx_ms = 1.0e8; // the effects got 20 dB louder
    float target = 0;
    {
        // where the gain is heading: the same track started again now
        music_restart();
        play_measured(2);
        target = music_gain();
        music_restart();
        sfx_ms = 1.0e6;
        play_measured(2);
        sfx_ms = 1.0e8;
    }
    ASSERT_GT(target, start * 2);
    float g = start;
    int windows = 0;
    while (music_gain() < target && windows < 1000) {
        music_gain_update();
        float now = music_gain();
        EXPECT_LE(now / g, MUSIC_GAIN_STEP * 1.000001f);
        EXPECT_GT(now, g);
        g = now;
        windows++;
    }
    EXPECT_FLOAT_EQ(music_gain(), target);
    EXPECT_NEAR(windows, std::ceil(std::log(target / start) / std::log(MUSIC_GAIN_STEP)), 1);
    spu_cd_stop(); // paused music does not move
    sfx_ms = 1.0e6;
    music_gain_update();
    EXPECT_FLOAT_EQ(music_gain(), target);
}

TEST(MusicLoudness, EffectsWindowsOfTheOutputMoveTheGain) {
    music_folder folder(true);
    folder.wav("02 - a.wav", tone(44100, 1, 44100 * 4, 6000));
    play_measured(2);
    float start = music_gain();
    sfx_ms = 1.0e8;
    for (int i = 0; i < 12; i++) { // 8,820 samples: two effects windows
        psx_cycles += PSX_VBLANK_CYCLES;
        spu_sync();
    }
    EXPECT_NEAR(music_gain() / start, MUSIC_GAIN_STEP * MUSIC_GAIN_STEP, 1e-4);
}

TEST(MusicLoudness, LevelSettingsThatAreNoNumbersAreIgnored) {
    music_folder folder(true);
    setenv("SK_MUSICMATCH", "0", 1);
    setenv("SK_MUSICLEVEL", "nan", 1);
    setenv("SK_MUSICOFFSET", "inf", 1);
    folder.wav("02 - a.wav", tone(44100, 1, 44100, 8000));
    play_measured(2);
    EXPECT_NEAR(20.0 * std::log10(music_gain() * music_track_level(2) / 32768.0), -26.0, 0.01);
}

TEST(MusicLoudness, QuietTrackIsNotNormalised) {
    music_folder folder(true);
    folder.wav("02 - hush.wav", tone(44100, 1, 44100, 10)); // RMS 7
    play_measured(2);
    EXPECT_EQ(music_track_level(2), 0.0f);
    EXPECT_EQ(music_gain(), 1.0f);
    auto s = music_take(100);
    EXPECT_EQ(s[25].first, 10); // the tone's peak, unchanged
    music_restart();
    spu_cd_play(2);
    EXPECT_FALSE(music_level_pending()); // measured once: no second wait
    EXPECT_EQ(music_take(26)[25].first, 10);
}

TEST(MusicLoudness, NormalisationOffPlaysTheFileAsItIs) {
    for (const char* off : {"0", "00"}) {
        music_folder folder(true);
        setenv("SK_MUSICNORM", off, 1);
        folder.wav("02 - a.wav", tone(44100, 1, 44100, 1000));
        spu_cd_play(2);
        EXPECT_FALSE(music_level_pending());
        EXPECT_EQ(music_gain(), 1.0f);
        EXPECT_EQ(music_take(26)[25].first, 1000);
    }
    music_folder folder(true);
    setenv("SK_MUSICNORM", "no", 1); // not the integer 0: stays on
    folder.wav("02 - a.wav", tone(44100, 1, 44100, 1000));
    spu_cd_play(2);
    EXPECT_TRUE(music_level_pending());
}

TEST(MusicLoudness, PreScanRunsBesideTheGameAndTheSongStartsWithItsFigure) {
    music_folder folder(true);
    folder.wav("02 - long.wav", ramp(44100, 1, 44100 * 70));
    sfx_ms = 1.0e7;
    spu_cd_play(2);
    // The command returned before the figure was in; the song waits at its start. How many
    // samples the mix asks for before the scan ends depends on how the threads are
    // scheduled, so the samples are taken one at a time while it runs: each one taken while
    // the figure is still out is silence, and the one at which it comes in is the song's
    // first sample, played with its figure.
    ASSERT_TRUE(music_level_pending());
    std::vector<std::pair<int32_t, int32_t>> first;
    while (music_level_pending()) {
        first = music_take(1);
        if (music_level_pending()) {
            ASSERT_EQ(first[0], std::make_pair(0, 0));
        }
    }
    float gain = music_gain();
    auto rest = music_take(1999);
    first.insert(first.end(), rest.begin(), rest.end());
    // Measured once per process: the second start has its figure at once.
    music_restart();
    spu_cd_play(2);
    EXPECT_FALSE(music_level_pending());
    EXPECT_FLOAT_EQ(music_gain(), gain);
    EXPECT_EQ(music_take(2000), first);
    EXPECT_EQ(first[1000].first, spu_soft_knee(1000, gain));
}

TEST(MusicLoudness, SwitchingTrackWhileMeasuringDropsTheOldFigure) {
    music_folder folder(true);
    folder.wav("02 - long.wav", ramp(44100, 1, 44100 * 70));
    folder.wav("03 - b.wav", tone(44100, 1, 44100, 3000));
    spu_cd_play(2);
    spu_cd_play(3);
    music_level_wait();
    EXPECT_EQ(music_track_level(2), 0.0f);
    EXPECT_NEAR(music_track_level(3), 3000 / std::sqrt(2.0), 1.0);
}

int16_t quiet_then_loud(uint32_t i, int) {
    if (i < 44100u * 8) return (int16_t)((i & 1) ? 1000 : -1000);
    if (i < 44100u * 12) return (int16_t)((i & 1) ? 8000 : -8000);
    return 0;
}
int race_on() { return 1; }

TEST(MusicLoudness, OnlineRacesMeasureFourSecondsFromTheEighthOnTheGameThread) {
    music_folder folder(true);
    folder.wav("02 - a.wav", pattern(44100, 1, 44100 * 20, quiet_then_loud));
    music_hooks.multiplayer_race_mode = race_on;
    spu_cd_play(2);
    EXPECT_FALSE(music_level_pending());
    EXPECT_NEAR(music_track_level(2), 8000.0f, 0.5f);
    music_forget();
    music_hooks_set_defaults();
    play_measured(2); // offline: the first 60 s (20 s of them are there)
    EXPECT_NEAR(music_track_level(2), std::sqrt((8 * 1e6 + 4 * 64e6) / 20.0), 1.0);
}

} // namespace
