// What the music tests share: a fresh player over a test-made "music/" folder, sample
// patterns for the fixture files, and reading what the player produces.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixtures/mp3.h"
#include "tests/support/fixtures/wav.h"
#include "tests/support/tempdir.h"

// A temporary base folder with "music/" in it, made the sound output's base folder; the
// player, the song names and the seams start from their process-start state (music
// installed into the CD layer and the sound processor, repeat at a song's end, loudness
// normalisation off unless a test turns it on) and go back to it afterwards.
struct music_folder {
    temp_dir dir;
    explicit music_folder(bool normalise = false);
    ~music_folder();
    music_folder(const music_folder&) = delete;
    music_folder& operator=(const music_folder&) = delete;
    std::string music(const std::string& name) const { return dir.path + "/music/" + name; }
    std::string wav(const std::string& name, const wav_spec& spec) const;
    std::string mp3(const std::string& name, const wav_spec& spec) const;
    std::string bytes(const std::string& name, const std::vector<uint8_t>& data) const;
};

// Frames at a rate: channel c of frame i is value(i, c).
wav_spec pattern(uint32_t rate, uint16_t channels, uint32_t frames, int16_t (*value)(uint32_t, int));
// A sine of the given amplitude and 441 Hz (100 samples a period at 44,100 Hz).
wav_spec tone(uint32_t rate, uint16_t channels, uint32_t frames, double amplitude);
// A frame counter: frame i holds (i % 30000) on the left and its negative on the right.
wav_spec ramp(uint32_t rate, uint16_t channels, uint32_t frames);

// n music samples as the sound processor takes them (silence once the music stops).
std::vector<std::pair<int32_t, int32_t>> music_take(int n);
double rms_of(const std::vector<std::pair<int32_t, int32_t>>& s, size_t from = 0);

// Starts the track through the CD layer's play command, as the game's CD routines do.
void cd_play_track(int track);
