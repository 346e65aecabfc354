/*
 * Gives each music test a player in its starting state over a temporary folder, writes fixture
 * songs there, and measures what comes out. Constructor and destructor run the same cleaning,
 * because the player, the sound output and the settings are global and would carry over into the
 * next test. A test writes its files, starts a track with cd_play_track, then pulls samples with
 * music_take.
 */
#include "tests/support/music_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "runtime/audio/music.h"
#include "runtime/audio/songs.h"
#include "runtime/audio/spu.h"
#include "runtime/core/cd.h"
#include "runtime/core/cpu.h"
#include "runtime/core/psx_cd.h"
#include "runtime/shell/settings.h"

namespace {
void clean_environment() {
    for (const char* k : {"SK_MUSICNORM", "SK_MUSICMATCH", "SK_MUSICLEVEL", "SK_MUSICOFFSET",
                          "SK_AUDIODUMP", "SK_VOLTRACE"})
        unsetenv(k);
}
void everything_fresh() {
    clean_environment();
    spu_hooks_set_defaults();
    cd_set_defaults();
    music_hooks_set_defaults();
    music_forget();
    songs_forget();
    spu_mix_forget();
    spu_forget_environment();
    cfg.musicend = MUSIC_END_REPEAT;
}
} // namespace

music_folder::music_folder(bool normalise) {
    everything_fresh();
    psx_core_reset();
    std::filesystem::create_directories(dir.path + "/music");
    std::snprintf(spu_base_dir, sizeof spu_base_dir, "%s/", dir.path.c_str());
    // This follows everything_fresh, which unsets SK_MUSICNORM; set earlier, the variable would be
    // lost.
    if (!normalise) setenv("SK_MUSICNORM", "0", 1);
    music_install();
}

// The body runs before dir is destroyed, so the player forgets its songs while the folder still
// exists.
music_folder::~music_folder() {
    everything_fresh();
    spu_base_dir[0] = 0;
}

std::string music_folder::wav(const std::string& name, const wav_spec& spec) const {
    std::string p = music(name);
    EXPECT_TRUE(wav_write(p, spec)) << p;
    return p;
}

std::string music_folder::mp3(const std::string& name, const wav_spec& spec) const {
    std::string p = music(name);
    EXPECT_TRUE(mp3_write(p, spec)) << p;
    return p;
}

std::string music_folder::bytes(const std::string& name, const std::vector<uint8_t>& data) const {
    std::string p = music(name);
    EXPECT_TRUE(wav_write_bytes(p, data)) << p;
    return p;
}

wav_spec pattern(uint32_t rate, uint16_t channels, uint32_t frames, int16_t (*value)(uint32_t, int)) {
    wav_spec s;
    s.rate = rate;
    s.channels = channels;
    s.samples.reserve((size_t)frames * channels);
    for (uint32_t i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++) s.samples.push_back(value(i, c));
    return s;
}

wav_spec tone(uint32_t rate, uint16_t channels, uint32_t frames, double amplitude) {
    wav_spec s;
    s.rate = rate;
    s.channels = channels;
    for (uint32_t i = 0; i < frames; i++) {
        int16_t v = (int16_t)std::lround(amplitude * std::sin(2.0 * M_PI * 441.0 * i / rate));
        for (int c = 0; c < channels; c++) s.samples.push_back(v);
    }
    return s;
}

wav_spec ramp(uint32_t rate, uint16_t channels, uint32_t frames) {
    return pattern(rate, channels, frames, [](uint32_t i, int c) -> int16_t {
        // The count wraps at 30000 so that both it and its negative fit in 16 bits: frame 30001
        // holds 1 and -1.
        int16_t v = (int16_t)(i % 30000u);
        return c == 1 ? (int16_t)-v : v;
    });
}

std::vector<std::pair<int32_t, int32_t>> music_take(int n) {
    std::vector<std::pair<int32_t, int32_t>> out;
    out.reserve((size_t)n);
    for (int i = 0; i < n; i++) {
        int32_t l = 0, r = 0;
        // Asked again for each sample, as the song may stop in between; frames after that stay 0,
        // so the result has n entries in either case.
        if (music_playing() && music_open()) music_sample(&l, &r);
        out.emplace_back(l, r);
    }
    return out;
}

double rms_of(const std::vector<std::pair<int32_t, int32_t>>& s, size_t from) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < s.size(); i++) {
        sum += (double)s[i].first * s[i].first + (double)s[i].second * s[i].second;
        // Both channels count, so a steady 100 on the left with silence on the right gives about
        // 70.7, not 100.
        n += 2;
    }
    return n ? std::sqrt(sum / (double)n) : 0.0;
}

void cd_play_track(int track) {
    // The track number is sent as a time in seconds, split into binary-coded decimal minutes and
    // seconds: track 75 is 1:15, bytes 0x01 and 0x15.
    uint8_t pos[4] = {(uint8_t)(((track / 60) / 10) << 4 | (track / 60) % 10),
                      (uint8_t)(((track % 60) / 10) << 4 | (track % 60) % 10), 0, 0};
    CdControl(CD_CMD_PLAY, pos, nullptr);
}
