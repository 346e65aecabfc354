// libFuzzer target of the pad scripts (SK_PADSCRIPT and SK_PADSCRIPT2, "100:start,106:x"):
// any text parsed as the input layer parses it, with a small and the full entry limit. Every
// entry taken has a frame number 0..2147483647 and presses one button or none; where the
// parse stops is inside the text; and the entries written back as a script parse again to
// the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/shell/local_input.h"

namespace {
// The button names of a script, bit i the name i.
const char* const NAMES[16] = {"select", "l3", "r3", "start", "up", "right", "down", "left",
                               "l2",     "r2", "l1", "r1",    "tri", "o",    "x",    "sq"};

int32_t frames[PAD_SCRIPT_MAX], again_frames[PAD_SCRIPT_MAX];
uint32_t bits[PAD_SCRIPT_MAX], again_bits[PAD_SCRIPT_MAX];
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* t = text.c_str(); // ends at the first zero byte, as an environment value does
    const size_t length = std::strlen(t);
    for (int max : {3, PAD_SCRIPT_MAX}) {
        const char* stopped = nullptr;
        int n = pad_script_parse(t, frames, bits, max, &stopped);
        if (n < 0 || n > max) std::abort();
        if (stopped && (stopped < t || stopped > t + length)) std::abort();
        std::string back;
        for (int i = 0; i < n; i++) {
            if (frames[i] < 0) std::abort();
            if (bits[i] & (bits[i] - 1)) std::abort(); // one button at most
            if (bits[i] > 0xFFFFu) std::abort();
            const char* name = "none";
            for (int b = 0; b < 16; b++)
                if (bits[i] == 1u << b) name = NAMES[b];
            if (i) back += ',';
            back += std::to_string(frames[i]) + ":" + name;
        }
        const char* again_stopped = nullptr;
        int m = pad_script_parse(back.c_str(), again_frames, again_bits, max, &again_stopped);
        if (m != n || again_stopped) std::abort();
        for (int i = 0; i < n; i++)
            if (again_frames[i] != frames[i] || again_bits[i] != bits[i]) std::abort();
    }
    return 0;
}
