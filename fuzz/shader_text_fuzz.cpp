// libFuzzer target of a user shader's #version rule: any bytes as the file's text. A text that
// is taken holds no "#version" at its first line that is not blank, and keeps its length; a
// refused one says what it asked for within its room.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/gfx/skr/shader_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back(0);
    const size_t length = std::strlen(text.data());
    char asked[96];
    std::memset(asked, 'x', sizeof asked);
    const bool taken = skr_shader_take_version(text.data(), asked, sizeof asked);
    if (std::strlen(text.data()) != length) std::abort();
    if (taken) {
        const char* at = text.data();
        while (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n') at++;
        if (std::strncmp(at, "#version", 8) == 0) std::abort();
    } else if (!std::memchr(asked, 0, sizeof asked)) {
        std::abort();
    }
    return 0;
}
