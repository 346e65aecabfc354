// libFuzzer target of the replacement sound effects' WAV decoding: any bytes as
// "sounds/<name>.wav", decoded by name as an index entry's WAV is (any format libsndfile
// reads, float data scaled, every channel mixed down to mono). A file that decodes gives at
// least one frame, no more than the limit, at a positive rate; one that does not gives none.
// The mutator now and then starts again from a well-formed WAV of any sample format.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_sound_seeds.h"
#include "runtime/audio/sounds.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    fuzz_rng r{seed | 1u};
    if (size < 12 || r.below(16) == 0) {
        std::vector<uint8_t> f = fuzz_sound::wav(r);
        if (f.size() <= max_size) {
            std::memcpy(data, f.data(), f.size());
            return f.size();
        }
    }
    return LLVMFuzzerMutate(data, size, max_size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_files::put("effect.wav", data, size);
    uint32_t frames = 0, rate = 0;
    int16_t* samples = sfx_wav(path.c_str(), &frames, &rate);
    if (samples) {
        if (frames == 0 || frames > SFX_MAX_FRAMES || rate == 0 || rate > 0x7FFFFFFFu) std::abort();
        uint32_t sum = 0;
        for (uint32_t i = 0; i < frames; i++) sum += (uint16_t)samples[i]; // every frame is there
        (void)sum;
        std::free(samples);
    } else if (frames != 0 || rate != 0) {
        std::abort();
    }
    return 0;
}
