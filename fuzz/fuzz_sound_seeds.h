// Fresh sound files for the mutators of the sound targets: random bytes are almost never a
// WAV or an MP3 that a decoder takes, so now and then a mutator starts again from a
// well-formed file (the test fixtures' builders: WAV of any sample format, channel count and
// rate; MP3 from libsndfile's encoder, made once at start), and the byte mutations work from
// there.
#pragma once
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_rng.h"
#include "tests/support/fixtures/mp3.h"
#include "tests/support/fixtures/wav.h"

namespace fuzz_sound {

inline wav_spec random_spec(fuzz_rng& r) {
    static const uint32_t rates[] = {8000, 11025, 22050, 32000, 44100, 48000, 96000, 1, 7, 192000};
    static const wav_format formats[] = {wav_format::pcm8, wav_format::pcm16, wav_format::pcm24,
                                         wav_format::pcm32, wav_format::float32};
    wav_spec s;
    s.rate = rates[r.below(10)];
    s.channels = (uint16_t)(1 + r.below(r.below(4) == 0 ? 10 : 2));
    s.format = formats[r.below(5)];
    uint32_t frames = r.below(3000);
    for (uint32_t i = 0; i < frames * s.channels; i++) s.samples.push_back((int16_t)r.next());
    return s;
}

inline std::vector<uint8_t> wav(fuzz_rng& r) { return wav_build(random_spec(r)); }

// A few MP3 files, made once (the encoder is slow).
inline const std::vector<std::vector<uint8_t>>& mp3s(void) {
    static std::vector<std::vector<uint8_t>> files = [] {
        std::vector<std::vector<uint8_t>> out;
        fuzz_rng r{0x2545F491u};
        for (uint32_t rate : {44100u, 22050u, 8000u}) {
            wav_spec s;
            s.rate = rate;
            s.channels = (uint16_t)(rate == 22050u ? 1 : 2);
            for (uint32_t i = 0; i < 2000u * s.channels; i++) s.samples.push_back((int16_t)(r.next() >> 4));
            std::vector<uint8_t> f = mp3_build(s);
            if (!f.empty()) out.push_back(f);
        }
        return out;
    }();
    return files;
}

} // namespace fuzz_sound
