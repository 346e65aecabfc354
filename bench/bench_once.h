// The benchmarks' one-run mode: with SK_BENCH_ONCE set (and not 0), as the check that every
// benchmark still runs sets it (ctest's BenchmarkRunsOnce entries, with
// --benchmark_min_time=0), a benchmark runs once, on a fixture small enough that all of them
// take seconds; its figures then mean nothing. Fixture sizes, fixed iteration counts and
// minimum times that would outweigh that ask these helpers.
#pragma once
#include <cstdlib>
#include <cstring>

inline bool bench_once(void) {
    const char* v = std::getenv("SK_BENCH_ONCE");
    return v != nullptr && *v != 0 && std::strcmp(v, "0") != 0;
}

// `full` in a measuring run, `once` in the one-run mode.
template <typename T> inline T bench_size(T full, T once) { return bench_once() ? once : full; }

// A benchmark's own minimum time: one iteration in the one-run mode (the library takes no 0).
inline double bench_min_time(double seconds) { return bench_once() ? 1e-9 : seconds; }
