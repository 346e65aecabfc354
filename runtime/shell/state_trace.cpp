// The state trace, a test switch: with SK_STATE_TRACE naming a file, every state that becomes
// current in one of the game's state machines is written there as a line
//   state MACHINE DESCRIPTOR FRAME
// (guest addresses in hex, the vblank count in decimal), and at the program's end, however it
// ends, a last line with the hash of guest RAM:
//   ram HASH
// so a test can follow the game's road through its screens and compare two runs; with
// SK_RAM_DUMP naming a file besides, guest RAM itself (2 MiB) is written there at the same
// moment, so a test can read what a record held at the end. Without the switch nothing is
// written and a state change costs one test of a flag.
#include <cstdio>
#include <cstdlib>

#include "runtime/core/cpu.h"
#include "runtime/guest/hooks.h"
#include "runtime/platform/env.h"
#include "runtime/platform/hash.h"

namespace {

FILE* trace;
int looked; // the switch has been read

uint64_t ram_hash(void) { return platform_hash(PLATFORM_HASH_BASIS, psx_ram, sizeof psx_ram); }

void write_ram_hash(void) {
    if (!trace) return;
    const char* dump = platform_env_get("SK_RAM_DUMP");
    if (dump && *dump) {
        FILE* f = std::fopen(dump, "wb");
        const bool written = f && std::fwrite(psx_ram, 1, sizeof psx_ram, f) == sizeof psx_ram;
        if (f) std::fclose(f);
        if (!written) std::fprintf(stderr, "state trace: cannot write %s\n", dump);
    }
    std::fprintf(trace, "ram %016llx\n", (unsigned long long)ram_hash());
    std::fclose(trace);
    trace = nullptr;
}

} // namespace

void state_machine_entered(uint32_t machine, uint32_t state) {
    if (!looked) {
        looked = 1;
        const char* path = platform_env_get("SK_STATE_TRACE");
        if (path && *path) {
            trace = std::fopen(path, "w");
            if (trace) {
                std::setvbuf(trace, nullptr, _IOLBF, 0);
                std::atexit(write_ram_hash);
            } else {
                std::fprintf(stderr, "state trace: cannot write %s\n", path);
            }
        }
    }
    if (!trace) return;
    unsigned long long frame = psx_hooks.host_frame_count ? (unsigned long long)psx_hooks.host_frame_count() : 0;
    std::fprintf(trace, "state %08x %08x %llu\n", machine, state, frame);
}
