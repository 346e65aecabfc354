// libFuzzer target of the intro movie's decoding: any bytes as a movie file in memory,
// demuxed and decoded by the same reader the intro uses, then through the intro's own
// steps (the picture format and frame buffer, every picture copied out, the whole sound
// placed by its time stamps).
//
// Random bytes are almost never a movie, so the mutator now and then starts again from a
// well-formed clip (MPEG-4 and AAC in MP4, or raw bottom-up pictures in QuickTime, made
// with libavcodec's encoders when the fuzzer starts); the byte mutations work from there.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz_options.h"
#include "runtime/platform/movie.h"
#include "runtime/shell/intro.h"
#include "tests/support/fixtures/movie.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {
std::vector<std::string> seeds;
uint32_t rng_state = 0x9E3779B9u;
uint32_t next_random() {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 17;
    rng_state ^= rng_state << 5;
    return rng_state;
}

void add_seed(const movie_spec& spec, const char* suffix) {
    char path[] = "/tmp/movie_fuzz_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return;
    close(fd);
    std::string file = std::string(path) + suffix;
    if (movie_write(file, spec).empty()) {
        FILE* f = std::fopen(file.c_str(), "rb");
        if (f) {
            std::string bytes;
            char buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
            std::fclose(f);
            seeds.push_back(bytes);
        }
    }
    std::remove(file.c_str());
    std::remove(path);
}

uint64_t picture_sum;
void touch(const uint32_t* picture, int width, int height) {
    for (size_t i = 0; i < (size_t)width * (size_t)height; i++) picture_sum += picture[i];
}

void pictures(const uint8_t* data, size_t size) {
    platform_movie* reader = nullptr;
    if (platform_movie_open_memory(data, size, 1, &reader) != 0) return;
    intro_movie_state m{};
    m.present = touch;
    if (intro_refresh_video_type(reader, &m) == 0) {
        for (int i = 0; i < 64; i++) {
            uint32_t flags = 0;
            platform_movie_sample s;
            if (platform_movie_read(reader, &flags, &s) != 0) break;
            if ((flags & PLATFORM_MOVIE_TYPE_CHANGED) && intro_refresh_video_type(reader, &m) != 0) break;
            if (flags & PLATFORM_MOVIE_END) break;
            if (intro_show_sample(&m, &s) != 0) break;
        }
    }
    std::free(m.frame);
    platform_movie_close(reader);
}

void sound(const uint8_t* data, size_t size) {
    platform_movie* reader = nullptr;
    if (platform_movie_open_memory(data, size, 0, &reader) != 0) return;
    intro_audio_state a{};
    if (intro_decode_audio(reader, &a, nullptr, nullptr) == 0 && a.size > a.capacity) std::abort();
    std::free(a.pcm);
    platform_movie_close(reader);
}
} // namespace

void fuzz_target_init(void) {
    movie_spec clip;
    clip.frames = 8;
    clip.width = 128;
    clip.height = 32;
    add_seed(clip, ".mp4");
    movie_spec raw = clip;
    raw.raw_bottom_up = true;
    add_seed(raw, ".mov");
    std::fprintf(stderr, "movie_fuzz: %zu seed clips (", seeds.size());
    for (size_t i = 0; i < seeds.size(); i++) std::fprintf(stderr, "%s%zu", i ? ", " : "", seeds[i].size());
    std::fprintf(stderr, " bytes; the options file's max_len must hold them)\n");
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    rng_state ^= seed | 1u;
    if (!seeds.empty() && (size < 64 || next_random() % 16 == 0)) {
        const std::string& s = seeds[next_random() % seeds.size()];
        size_t n = s.size() < max_size ? s.size() : max_size;
        std::memcpy(data, s.data(), n);
        return n;
    }
    return LLVMFuzzerMutate(data, size, max_size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pictures(data, size);
    sound(data, size);
    return 0;
}
