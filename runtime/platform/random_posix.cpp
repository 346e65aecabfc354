// getrandom, which blocks only until the kernel's generator is first seeded at boot; a
// kernel without it falls back to reading /dev/urandom.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/platform/random.h"

namespace {
int from_urandom(uint8_t* p, size_t n) {
    FILE* f = std::fopen("/dev/urandom", "rb");
    if (!f) return -1;
    size_t got = std::fread(p, 1, n, f);
    std::fclose(f);
    return got == n ? 0 : -1;
}
} // namespace

int platform_random_bytes(void* out, size_t n) {
    uint8_t* p = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::getrandom(p + done, n - done, 0);
        if (r > 0) {
            done += (size_t)r;
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (from_urandom(p + done, n - done) == 0) return 0;
        std::memset(out, 0, n);
        return -1;
    }
    return 0;
}
