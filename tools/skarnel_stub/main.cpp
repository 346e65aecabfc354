// The program until the shell takes over: checks the console executable's header and
// reports how much of the translated game is in this build.
#include <cstdio>
#include <cstring>

#include "runtime/core/cpu.h"

extern const uint32_t psx_functable_gen_n;
extern const uint32_t psx_slots_gen_n;

int main(int argc, char** argv) {
    std::printf("Skarnel Dashrun: %u of %u translated functions in this build\n", psx_functable_gen_n, psx_slots_gen_n);
    const char* exe = argc > 1 ? argv[1] : "ZNQPSX.EXE";
    FILE* f = std::fopen(exe, "rb");
    if (!f) {
        std::fprintf(stderr, "no puedo abrir %s\n", exe);
        return 1;
    }
    unsigned char h[2048];
    size_t n = std::fread(h, 1, sizeof h, f);
    std::fclose(f);
    if (n != sizeof h || std::memcmp(h, "PS-X EXE", 8) != 0) {
        std::fprintf(stderr, "%s no es un PS-X EXE\n", exe);
        return 1;
    }
    auto word = [&](int at) { return (uint32_t)h[at] | (uint32_t)h[at + 1] << 8 | (uint32_t)h[at + 2] << 16 | (uint32_t)h[at + 3] << 24; };
    std::printf("%s: entry %08x, gp %08x, text %08x (%u bytes)\n", exe, word(0x10), word(0x14), word(0x18), word(0x1C));
    return 0;
}
