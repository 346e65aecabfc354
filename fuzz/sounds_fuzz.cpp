// libFuzzer target of the replacement-sound lists: the input is sounds/index.txt, and after
// a line "--" sounds/restart.txt, both read by name from the sounds folder as the audio
// start-up reads them. The folder holds a few WAVs (one in a subfolder, one broken) that
// index lines can name. Every entry loaded must have a safe name and a sane rate, the table
// is sorted by hash, and a lookup of a sample finds only entries of its hash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "fuzz/fuzz_options.h"
#include "fuzz/fuzz_files.h"
#include "runtime/audio/sounds.h"
#include "runtime/audio/spu.h"

namespace {
// A 16-bit mono PCM WAV of n samples.
std::string wav(uint32_t rate, uint32_t n) {
    auto le = [](std::string& s, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++) s += (char)(v >> (8 * i));
    };
    std::string s = "RIFF";
    le(s, 36 + 2 * n, 4);
    s += "WAVEfmt ";
    le(s, 16, 4);
    le(s, 1, 2);
    le(s, 1, 2);
    le(s, rate, 4);
    le(s, rate * 2, 4);
    le(s, 2, 2);
    le(s, 16, 2);
    s += "data";
    le(s, 2 * n, 4);
    for (uint32_t i = 0; i < n; i++) le(s, i * 301, 2);
    return s;
}

// A name that stays inside the sounds folder: not absolute, no drive, no ".." part.
bool inside(const char* name) {
    const bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
    if (name[0] == '/' || name[0] == '\\' || (letter && name[1] == ':')) return false;
    const char* part = name;
    for (const char* p = name;; p++) {
        if (*p == '/' || *p == '\\' || !*p) {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (!*p) return true;
            part = p + 1;
        }
    }
}

void put_text(const std::string& name, const std::string& text) {
    fuzz_files::put(name.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
} // namespace

void fuzz_target_init(void) {
    const std::string base = fuzz_files::folder();
    ::mkdir((base + "/sounds").c_str(), 0755);
    ::mkdir((base + "/sounds/sub").c_str(), 0755);
    put_text("sounds/engine.wav", wav(22050, 64));
    put_text("sounds/sub/skid.wav", wav(11025, 9));
    put_text("sounds/broken.wav", "RIFF....WAVEjunk");
    std::snprintf(spu_base_dir, sizeof spu_base_dir, "%s/", base.c_str());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string index, restart;
    fuzz_files::split(data, size, &index, &restart);
    put_text("sounds/index.txt", index);
    put_text("sounds/restart.txt", restart);
    sfx_load();
    for (int i = 0; i < nsfx; i++) {
        const sfx_entry& e = sfx[i];
        if (e.base_rate < 1 || (i > 0 && sfx[i - 1].hash > e.hash)) std::abort();
        if (!inside(e.name) || std::strlen(e.name) > SFX_NAME_MAX) std::abort();
        if (e.samples && (e.frames == 0 || e.rate == 0)) std::abort();
    }
    // A sample in sound memory, looked up as at a key-on.
    for (uint32_t i = 0; i < 64; i++) spu.ram[0x1000 + i] = size ? data[i % size] : 0;
    spu.ram[0x1000 + 16 + 1] = 1; // the second block ends the sample
    uint32_t loop = 0;
    int repeat = 0;
    const int found = sfx_find(0x1000, &loop, &repeat);
    if (found >= nsfx || (found >= 0 && sfx[found].hash != sfx_hash(0x1000, &loop, &repeat)))
        std::abort();
    sfx_unload();
    return 0;
}
