// Section times of the bus's calls into the GPU and the sound processor, for the benchmarks:
// the totals are kept in memory and written once, when the program ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/io.h"
#include "runtime/platform/clock.h"

int io_section_timing;
io_section_total io_section_totals[IO_SECTIONS];

namespace {
char out_path[1024]; // empty: no file
bool exit_writer;    // the end-of-program writer is registered
} // namespace

void io_section_timing_write(void) {
    if (!io_section_timing || !out_path[0]) return;
    FILE* f = std::fopen(out_path, "w");
    if (!f) {
        std::fprintf(stderr, "sections: cannot write %s\n", out_path);
        return;
    }
    static const char* const names[IO_SECTIONS] = {"gpu", "spu"};
    for (int s = 0; s < IO_SECTIONS; s++)
        std::fprintf(f, "%s %llu %llu\n", names[s], (unsigned long long)io_section_ns(s),
                     (unsigned long long)io_section_totals[s].calls);
    std::fprintf(f, "guest %llu\n", (unsigned long long)(psx_cycles.halves - psx_halves_unrun));
    std::fclose(f);
}

uint64_t io_section_clock(void) { return platform_counter(); }

uint64_t io_section_ns(int section) {
    const uint64_t f = platform_counter_frequency(), t = io_section_totals[section].ticks;
    // whole seconds and the rest apart, so that the product cannot overflow
    return t / f * 1000000000u + t % f * 1000000000u / f;
}

void io_section_timing_start(const char* path) {
    std::memset(io_section_totals, 0, sizeof io_section_totals);
    out_path[0] = 0;
    if (path && *path) {
        if (std::strlen(path) >= sizeof out_path) {
            std::fprintf(stderr, "sections: path too long, not written\n");
        } else {
            std::memcpy(out_path, path, std::strlen(path) + 1);
            if (!exit_writer) {
                exit_writer = true;
                std::atexit(io_section_timing_write);
            }
        }
    }
    io_section_timing = 1;
}

void io_section_timing_stop(void) {
    io_section_timing = 0;
    out_path[0] = 0;
}
