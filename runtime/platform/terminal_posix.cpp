#include "runtime/platform/terminal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int kept = -1;

bool same_file(int a, int b) {
    struct stat sa, sb;
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
} // namespace

void platform_terminal_keep(void) {
    if (kept >= 0) return;
    kept = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
}

bool platform_terminal_write(const char* text) {
    if (kept < 0 || !text || same_file(kept, STDERR_FILENO)) return false;
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = ::write(kept, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text += n;
        left -= (size_t)n;
    }
    return true;
}

void platform_terminal_forget(void) {
    if (kept >= 0) ::close(kept);
    kept = -1;
}
