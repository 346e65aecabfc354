// libFuzzer target of the replacement music: any bytes as the music file of track 2, named as
// an MP3 or a WAV (the first byte's low bit), decoded through libsndfile (which tells the
// format by the content) and played through the loudness pre-scan (bit 1), the nearest-frame
// resampler to 44,100 Hz and the CD mix at volumes the first byte's high bits choose, with the
// end-of-song policy of bits 2..3. A file that does not decode plays nothing; one that does
// gives samples no louder than the largest gain and the mix allow. The mutator now and then
// starts again from a well-formed WAV or MP3.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_options.h"
#include "fuzz/fuzz_sound_seeds.h"
#include "runtime/audio/music.h"
#include "runtime/audio/songs.h"
#include "runtime/audio/spu.h"
#include "runtime/core/cpu.h"
#include "runtime/shell/settings.h"

namespace {
constexpr uint32_t MIX_RECORD = 0x80090000u;
constexpr int SAMPLES = 20000;
std::string wav_path, mp3_path;
} // namespace

void fuzz_target_init(void) {
    const std::string base = fuzz_files::folder();
    ::mkdir((base + "/music").c_str(), 0755);
    std::snprintf(spu_base_dir, sizeof spu_base_dir, "%s/", base.c_str());
    wav_path = base + "/music/02 - fuzz.wav";
    mp3_path = base + "/music/02 - fuzz.mp3";
    psx_core_reset();
    music_install();
    fuzz_sound::mp3s();
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    fuzz_rng r{seed | 1u};
    if (size < 16 || r.below(16) == 0) {
        // The knob byte, then a fresh file; the knob's low bit names it as what it is.
        const bool mp3 = r.below(2) == 0 && !fuzz_sound::mp3s().empty();
        std::vector<uint8_t> f =
            mp3 ? fuzz_sound::mp3s()[r.below((uint32_t)fuzz_sound::mp3s().size())] : fuzz_sound::wav(r);
        if (f.size() + 1 <= max_size) {
            data[0] = (uint8_t)((r.next() & ~1u) | (mp3 ? 0u : 1u));
            std::memcpy(data + 1, f.data(), f.size());
            return f.size() + 1;
        }
    }
    return LLVMFuzzerMutate(data, size, max_size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t knob = data[0];
    std::remove(wav_path.c_str());
    std::remove(mp3_path.c_str());
    const bool wav = knob & 1;
    const std::string name = wav ? "music/02 - fuzz.wav" : "music/02 - fuzz.mp3";
    fuzz_files::put(name.c_str(), data + 1, size - 1);
    if (knob & 2)
        unsetenv("SK_MUSICNORM");
    else
        setenv("SK_MUSICNORM", "0", 1);
    cfg.musicend = (knob >> 2) & 3;
    music_forget();
    // The game's CD mix record: left to left, right to right, at volumes 0..127.
    const uint32_t volume = 32u + (knob >> 4) * 6u;
    SB(MIX_RECORD + 0, volume);
    SB(MIX_RECORD + 1, 0);
    SB(MIX_RECORD + 2, volume);
    SB(MIX_RECORD + 3, 0);
    spu_cd_mix(MIX_RECORD);
    cd_mix_refresh();
    spu_cd_play(2);
    if (music_level_pending()) music_level_wait();
    if (music_open() && music_track() != 2) std::abort();
    const int32_t loudest = (int32_t)(32768.0f * MUSIC_GAIN_MAX) * (int32_t)volume / 128 + 1;
    for (int i = 0; i < SAMPLES; i++) {
        int32_t l = 0, r = 0;
        if (music_playing() && music_open()) music_sample(&l, &r);
        if (l > loudest || l < -loudest || r > loudest || r < -loudest) std::abort();
    }
    spu_cd_stop();
    music_forget();
    return 0;
}
