// The content fingerprint of a 512 MiB data file (and a 1 MiB executable), read and hashed
// in full (the file is touched before each run, so its kept base never applies), and the
// second call of a match, which takes the kept base. One thread; the files lie in the page
// cache after the first run, as the game's files do after the lobby's fingerprint.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_once.h"
#include "runtime/net/netplay.h"
#include "tests/support/tempdir.h"

namespace {
const size_t DATA_SIZE = bench_size<size_t>(512u << 20, 4u << 20);
constexpr size_t EXE_SIZE = 1u << 20;

struct game_files {
    temp_dir dir;
    std::string exe, big;
    game_files() {
        exe = dir.file("ZNQPSX.EXE");
        big = dir.file("ZNQPSX.BIG");
        write_pattern(exe, EXE_SIZE, 3);
        write_pattern(big, DATA_SIZE, 7);
    }
    static void write_pattern(const std::string& path, size_t size, uint32_t seed) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::string block(1u << 20, '\0');
        uint32_t x = seed;
        for (size_t done = 0; done < size; done += block.size()) {
            for (char& c : block) {
                x = x * 1103515245u + 12345u;
                c = (char)(x >> 24);
            }
            std::fwrite(block.data(), 1, block.size() < size - done ? block.size() : size - done, f);
        }
        std::fclose(f);
    }
    uint64_t fingerprint(const char* description) {
        uint64_t out = 0;
        char error[320];
        if (!netplay_content_fingerprint("", exe.c_str(), big.c_str(), description, &out, error, sizeof error,
                                         nullptr, nullptr))
            std::fprintf(stderr, "fingerprint failed: %s\n", error);
        return out;
    }
    void touch(void) {
        auto t = std::filesystem::last_write_time(big);
        std::filesystem::last_write_time(big, t + std::chrono::seconds(1));
    }
};

game_files& files(void) {
    static game_files f;
    return f;
}

void BM_FingerprintOf512MiB(benchmark::State& state) {
    game_files& f = files();
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr); // the fingerprint's log line
    (void)quiet;
    f.fingerprint("warm the page cache");
    for (auto _ : state) {
        state.PauseTiming();
        f.touch();
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.fingerprint("race"));
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)(DATA_SIZE + EXE_SIZE));
}
BENCHMARK(BM_FingerprintOf512MiB)->Unit(benchmark::kMillisecond)->MinTime(bench_min_time(3.0));

void BM_FingerprintKeptBase(benchmark::State& state) {
    game_files& f = files();
    f.fingerprint("lobby");
    for (auto _ : state) benchmark::DoNotOptimize(f.fingerprint("race"));
}
BENCHMARK(BM_FingerprintKeptBase)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
