// The leak checker's own check at exit, with the main thread's dynamic thread-local block of
// a loaded library at page offset 16.
//
// The sanitizers' runtime of this toolchain takes a dynamic thread-local block at that
// offset for an older C library's block with a size header before it, and reads the
// allocator's chunk header in its place: the "size" is huge and the "start" is the
// allocation's stack number, a small address. The leak checker then scans that range at exit
// and its tracer crashes ("Tracer caught signal 11"), deterministically for a given heap
// layout, which a test process reaches by the sizes it allocates. The sanitizer tests run
// with the runtime's __tls_get_addr interception off, so this program must exit cleanly,
// and the pointer it keeps only in the library's block must not be reported as a leak.
//
// Usage: dynamic_tls_check LIBRARY [--leak]. Exit 0: the check ran at exit over the block at
// offset 16 and found nothing; 3: the heap layout was not reached (nothing was checked).
// --leak also drops blocks of its own, which the check must still report.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {
constexpr uintptr_t kPage = 4096;
constexpr size_t kBlockSize = 48;   // the library's thread-local block
constexpr uintptr_t kChunk = 64;    // the allocator's size class of such a block
constexpr uintptr_t kWanted = 16;   // the page offset that misleads the runtime
void* held[kPage / kChunk * 4];     // reached from a global, so no leak
void* volatile dropped;              // each block it held is lost when the next replaces it
} // namespace

int main(int argc, char** argv) {
    const bool leak = argc == 3 && std::string_view(argv[2]) == "--leak";
    if (argc != 2 && !leak) {
        std::fprintf(stderr, "usage: dynamic_tls_check LIBRARY [--leak]\n");
        return 2;
    }
    void* lib = dlopen(argv[1], RTLD_NOW);
    if (!lib) {
        std::fprintf(stderr, "dynamic_tls_check: %s\n", dlerror());
        return 2;
    }
    auto touch = reinterpret_cast<void* (*)(void*)>(dlsym(lib, "tls_block_touch"));
    if (!touch) {
        std::fprintf(stderr, "dynamic_tls_check: no tls_block_touch in %s\n", argv[1]);
        return 2;
    }
    void* keep = std::malloc(1000);
    // Chunks of one size class come one after another: take them until the next one's block
    // starts at the wanted offset, then let the C library allocate the thread's block.
    for (void*& slot : held) {
        slot = std::malloc(kBlockSize);
        if ((reinterpret_cast<uintptr_t>(slot) + kChunk) % kPage == kWanted) break;
    }
    const uintptr_t block = reinterpret_cast<uintptr_t>(touch(keep));
    keep = nullptr;
    if (block % kPage != kWanted) {
        std::fprintf(stderr, "dynamic_tls_check: the block lies at page offset %lu, not %lu\n",
                     static_cast<unsigned long>(block % kPage), static_cast<unsigned long>(kWanted));
        return 3;
    }
    std::fprintf(stderr, "dynamic_tls_check: the block lies at page offset %lu\n", static_cast<unsigned long>(kWanted));
    for (int i = 0; leak && i < 64; ++i) dropped = std::malloc(777);
    dropped = nullptr;
    return 0;
}
