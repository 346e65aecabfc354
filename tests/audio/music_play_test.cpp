// Playing a track: the CD layer's play command reaches the right file, which comes out of
// the sound processor at 44,100 Hz through the game's CD mix volumes; pause and resume;
// files that are broken, shrink or change while they play.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/audio/music.h"
#include "runtime/audio/spu.h"
#include "runtime/core/cd.h"
#include "runtime/core/cpu.h"
#include "runtime/core/psx_cd.h"
#include "runtime/shell/settings.h"
#include "tests/support/music_folder.h"
#include "tests/support/sandbox.h"

namespace {

// Plays real WAV and MP3 files and checks the samples that come out, either through the audio
// dump, which covers the whole path from the CD layer to the output, or through music_take, which
// takes music samples directly. Most files are ramps or constant levels, so a sample's value tells
// which file and which position it came from. Tests that go through cd_play_track call
// console_start first. The later tests damage, cut or overwrite files and check that the music
// moves on.
constexpr int SAMPLES_PER_VBLANK = (int)(PSX_VBLANK_CYCLES / SPU_CYCLES_PER_SAMPLE); // 735

// The output of n vertical blanks through the audio dump, left and right interleaved.
std::vector<int16_t> dumped_vblanks(const music_folder& folder, int n) {
    std::string path = folder.dir.file("dump.raw");
    setenv("SK_AUDIODUMP", path.c_str(), 1);
    // Makes the sound processor look at its environment variables again, so that it picks up the
    // dump path just set.
    spu_forget_environment();
    for (int i = 0; i < n; i++) {
        // The cycle counter moves before spu_frame, so that each call has one vertical blank of
        // sound to render, 735 samples per side.
        psx_cycles += PSX_VBLANK_CYCLES;
        spu_frame();
    }
    spu_forget_environment(); // closes the dump
    unsetenv("SK_AUDIODUMP");
    std::string bytes = read_file(path);
    std::vector<int16_t> out(bytes.size() / 2);
    // The dump stores the low byte first, so bytes 2C 01 give 300. The casts to uint8_t prevent
    // sign extension, which would let a low byte of 0x80 or more overwrite the high byte with
    // ones.
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (int16_t)((uint8_t)bytes[2 * i] | (uint8_t)bytes[2 * i + 1] << 8);
    return out;
}

void console_start() {
    psx_core_reset();
    spu_core_restart();
}

TEST(MusicPlay, CdPlayOfATrackPlaysItsFileAt44100HzIntoTheOutput) {
    music_folder folder;
    folder.wav("02 - menu.wav", tone(44100, 1, 44100, 9000));
    folder.wav("03 - half rate.wav", ramp(22050, 2, 22050));
    console_start();
    cd_play_track(3);
    ASSERT_EQ(music_track(), 3);
    std::vector<int16_t> out = dumped_vblanks(folder, 10);
    ASSERT_EQ(out.size(), (size_t)(2 * 10 * SAMPLES_PER_VBLANK));
    // 22,050 Hz: every file frame is the nearest for two output samples.
    for (int k = 0; k < 10 * SAMPLES_PER_VBLANK; k++) {
        // Output frame 7 comes from file frame 3, so the left side reads 3 and the right side -3.
        ASSERT_EQ(out[2 * k], k / 2) << k;
        ASSERT_EQ(out[2 * k + 1], -(k / 2)) << k;
    }
}

int16_t wav_value;
int16_t constant(uint32_t, int) { return wav_value; }

TEST(MusicPlay, EveryTrackOfAFolderPlaysItsOwnFile) {
    music_folder folder;
    struct file_case {
        const char* name;
        int track;
        int16_t value; // a WAV's constant sample
        double tone;   // an MP3's tone amplitude
    };
    // The first four names carry the track number they get. The last two end up on 2 and 7,
    // numbers the others leave free, although their own digits say 5 and 300.
    const file_case FILES[] = {
        {"track03 - A.wav", 3, 300, 0},   {"Pista 4_B.mp3", 4, 0, 4000},
        {"song5 C.wav", 5, 500, 0},       {"06 - D.mp3", 6, 0, 12000},
        {"5Song.wav", 2, 700, 0},         {"track300.wav", 7, 900, 0},
    };
    for (const file_case& f : FILES) {
        wav_value = f.value;
        if (f.tone > 0) folder.mp3(f.name, tone(44100, 1, 44100, f.tone));
        else folder.wav(f.name, pattern(44100, 1, 44100, constant));
    }
    for (const char* refused : {"notes.txt", "cover.jpg", "x.ogg", "mp3"}) folder.bytes(refused, {1, 2, 3});
    console_start();
    EXPECT_EQ(spu_music_tracks(), MUSIC_MIN_TRACKS);
    for (const file_case& f : FILES) {
        cd_play_track(f.track);
        ASSERT_EQ(music_track(), f.track) << f.name;
        std::vector<int16_t> out = dumped_vblanks(folder, 2);
        if (f.tone > 0) {
            double sum = 0;
            for (size_t k = 0; k < out.size(); k++) sum += (double)out[k] * out[k];
            // MP3 is lossy, so the level is compared instead of single samples: amplitude 4000
            // should give an RMS near 2828, with 120 allowed either way.
            EXPECT_NEAR(std::sqrt(sum / out.size()), f.tone / std::sqrt(2.0), f.tone * 0.03) << f.name;
        } else {
            for (size_t k = 0; k < out.size(); k++) ASSERT_EQ(out[k], f.value) << f.name << " " << k;
        }
    }
}

TEST(MusicPlay, Mp3At48kHzKeepsItsPitchAndLevelAt44100) {
    music_folder folder;
    folder.mp3("05 - tone.mp3", tone(48000, 2, 48000 * 2, 10000));
    console_start();
    cd_play_track(5);
    ASSERT_EQ(music_track(), 5);
    std::vector<int16_t> out = dumped_vblanks(folder, 60); // one second
    ASSERT_EQ(out.size(), (size_t)(2 * 44100));
    int crossings = 0;
    double sum = 0;
    for (size_t k = 1; k < out.size() / 2; k++) {
        // Compares the signs of neighbouring left samples, which is why the loop starts at 1.
        // Without rate conversion the tone would drop to about 405 Hz and give some 810 crossings,
        // far outside the tolerance.
        if ((out[2 * k - 2] < 0) != (out[2 * k] < 0)) crossings++;
        sum += (double)out[2 * k] * out[2 * k];
    }
    EXPECT_NEAR(crossings, 882, 4); // 441 Hz: two crossings a period
    EXPECT_NEAR(std::sqrt(sum / (out.size() / 2)), 10000 / std::sqrt(2.0), 150);
}

TEST(MusicPlay, SameTrackAgainResumesWhereItWas) {
    music_folder folder;
    folder.wav("02 - a.wav", ramp(44100, 1, 20000));
    folder.wav("03 - b.wav", ramp(44100, 1, 20000));
    spu_cd_play(2);
    // On a ramp the sample value is the position, so after 1000 samples the next value must be
    // 1000. The checks below read the position this way.
    music_take(1000);
    spu_cd_play(2); // the same track: no rewind
    EXPECT_EQ(music_take(1)[0].first, 1000);
    spu_cd_stop();
    EXPECT_EQ(music_take(5)[0].first, 0); // paused: silence, the position kept
    spu_cd_play(-1);
    EXPECT_EQ(music_take(1)[0].first, 1001);
    spu_cd_stop();
    spu_cd_play(2);
    EXPECT_EQ(music_take(1)[0].first, 1002);
    spu_cd_play(3); // another track starts from its beginning
    EXPECT_EQ(music_take(1)[0].first, 0);
    // Going back to track 2 starts it from 0: the position survives a pause, but not a change to
    // another track.
    spu_cd_play(2);
    EXPECT_EQ(music_take(1)[0].first, 0);
}

// Channels beyond the second hold 7777, so any of them leaking into the mix would show in the
// result.
int16_t left_1000_right_minus_3000(uint32_t, int c) { return c == 0 ? 1000 : c == 1 ? -3000 : 7777; }
int16_t all_1000(uint32_t, int) { return 1000; }

TEST(MusicPlay, CdMixVolumesShapeBothSides) {
    struct mix_case {
        uint8_t atv[4];
        int channels;
        int32_t left, right;
    };
    // A volume of 128 leaves the level unchanged. Bytes 0 and 2 keep each channel on its own side,
    // while 1 and 3 send it across. With 255 the right side is -3000 * 255 / 128 = -5976.56,
    // expected as -5977, so the result is not cut toward zero.
    const mix_case CASES[] = {
        {{128, 0, 128, 0}, 2, 1000, -3000},  // unchanged
        {{0, 0, 0, 0}, 2, 0, 0},             // silenced
        {{128, 128, 128, 128}, 2, -2000, -2000}, // both channels into each side
        {{64, 0, 64, 0}, 2, 500, -1500},
        {{0, 128, 0, 128}, 2, -3000, 1000},  // swapped
        {{255, 0, 255, 0}, 2, 1992, -5977},
        {{128, 0, 128, 0}, 6, 1000, -3000},  // a 6-channel file plays its first two
    };
    for (const mix_case& c : CASES) {
        music_folder folder;
        folder.wav("02 - a.wav", pattern(44100, (uint16_t)c.channels, 100, left_1000_right_minus_3000));
        guest_write(0x800D2480u, c.atv, 4);
        spu_cd_mix(0x800D2480u);
        // No vertical blank runs in this test, so the four bytes are read by hand here.
        cd_mix_refresh();
        spu_cd_play(2);
        auto s = music_take(1)[0];
        EXPECT_EQ(s.first, c.left) << (int)c.atv[0] << " " << (int)c.atv[1] << " " << c.channels;
        EXPECT_EQ(s.second, c.right) << (int)c.atv[0] << " " << (int)c.atv[1] << " " << c.channels;
    }
    music_folder folder;
    folder.wav("02 - mono.wav", pattern(44100, 1, 100, all_1000));
    spu_cd_play(2);
    EXPECT_EQ(music_take(1)[0], std::make_pair(1000, 1000)); // a mono file on both sides
}

TEST(MusicPlay, MixRecordIsFollowedEveryVblankAndAnAddressOutsideMemoryKeepsTheVolumes) {
    music_folder folder;
    folder.wav("02 - a.wav", pattern(44100, 1, 44100, all_1000));
    console_start();
    const uint8_t half[4] = {64, 0, 64, 0};
    guest_write(0x800D2480u, half, 4);
    spu_cd_mix(0x800D2480u);
    spu_cd_play(2);
    psx_cycles += PSX_VBLANK_CYCLES;
    spu_frame(); // renders at the old volumes, then reads the record
    EXPECT_EQ(music_take(1)[0].first, 500);
    const uint8_t full[4] = {128, 0, 128, 0};
    // Only the bytes change and spu_cd_mix is not called again; the next vertical blank has to
    // pick them up from the same address.
    guest_write(0x800D2480u, full, 4);
    psx_cycles += PSX_VBLANK_CYCLES;
    spu_frame();
    EXPECT_EQ(music_take(1)[0].first, 1000);
    spu_cd_mix(0x1F801000u); // the register bus: no memory to read
    cd_mix_refresh();
    EXPECT_EQ(music_take(1)[0].first, 1000);
    // The new address is still remembered, even though no volumes could be read from it.
    EXPECT_EQ(music_mix_addr(), 0x1F801000u);
}

TEST(MusicPlay, BrokenFileIsLoggedOnceAndSkippedAtASongsEnd) {
    music_folder folder;
    folder.wav("02 - a.wav", ramp(44100, 1, 300));
    folder.bytes("03 - broken.mp3", std::vector<uint8_t>(5000, 0x5A));
    folder.wav("04 - c.wav", pattern(44100, 1, 300, all_1000));
    testing::internal::CaptureStderr();
    spu_cd_play(3);
    EXPECT_FALSE(music_open());
    // The second request for the same broken track must stay silent in the log, which the search
    // from first + 1 confirms.
    spu_cd_play(3);
    std::string log = testing::internal::GetCapturedStderr();
    size_t first = log.find("music: no file for track 3\n");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("music: no file for track 3\n", first + 1), std::string::npos) << log;
    EXPECT_EQ(music_take(10)[5].first, 0); // the game's command succeeded; silence

    cfg.musicend = MUSIC_END_NEXT;
    spu_cd_play(2);
    // One sample more than track 2 holds, so the last one taken already belongs to the next song.
    auto s = music_take(301);
    EXPECT_EQ(s[299].first, 299);
    EXPECT_EQ(s[300].first, 1000); // track 3 was skipped for track 4
    EXPECT_EQ(music_track(), 4);
    // The game's song number is the track minus 2, so track 4 reads as 2.
    EXPECT_EQ(LBU(0x800D11A0u), 2u);
}

TEST(MusicPlay, WavThatShrinksWhilePlayingEndsItsSongCleanly) {
    music_folder folder;
    std::string path = folder.wav("02 - a.wav", ramp(44100, 1, 20000));
    spu_cd_play(2);
    auto before = music_take(5000);
    EXPECT_EQ(before[4999].first, 4999);
    // Cut the file to its header and 6,000 frames while it plays.
    std::filesystem::resize_file(path, 44 + 2 * 6000);
    auto after = music_take(2000);
    // Stays -1 if the ramp never breaks, and the assertion below then fails before the value is
    // used as an index.
    int ended_at = -1;
    for (int k = 0; k < 2000; k++) {
        int expected = 5000 + k;
        if (after[(size_t)k].first != expected) {
            ended_at = k;
            break;
        }
    }
    // Whatever was buffered plays out, then the song starts again from the top (repeat).
    ASSERT_GE(ended_at, 1000);
    EXPECT_EQ(after[(size_t)ended_at].first, 0);
    // A 1 after the 0 tells a restarted ramp from plain silence.
    EXPECT_EQ(after[(size_t)ended_at + 1].first, 1);
    EXPECT_TRUE(music_playing());
}

TEST(MusicPlay, FilesOverwrittenWhilePlayingNeverCrashTheMix) {
    for (const char* name : {"02 - a.wav", "02 - a.mp3"}) {
        music_folder folder;
        std::string path = std::string(name).find(".mp3") != std::string::npos
                               ? folder.mp3(name, tone(44100, 2, 44100 * 3, 8000))
                               : folder.wav(name, tone(44100, 2, 44100 * 3, 8000));
        cfg.musicend = MUSIC_END_NEXT;
        spu_cd_play(2);
        music_take(20000);
        std::string junk(read_file(path).size(), '\0');
        // The multiplication scatters the index into noise that is the same on every run.
        for (size_t i = 0; i < junk.size(); i++) junk[i] = (char)(i * 2654435761u >> 13);
        // Opening with r+b changes the existing file in place, where wb would empty it first.
        FILE* f = std::fopen(path.c_str(), "r+b"); // the same file, new bytes
        ASSERT_NE(f, nullptr);
        std::fwrite(junk.data(), 1, junk.size() / 2, f);
        std::fclose(f);
        // Half the file was overwritten and only a third is kept, so none of the original bytes
        // remain, header included.
        std::filesystem::resize_file(path, junk.size() / 3);
        // Four seconds is longer than the three-second song, so the mix also has to get through
        // the song's end, where the next track is this same damaged file.
        auto s = music_take(44100 * 4);
        for (auto& x : s) {
            ASSERT_LE(std::abs(x.first), 32767 * 2);
            ASSERT_LE(std::abs(x.second), 32767 * 2);
        }
    }
}

} // namespace
