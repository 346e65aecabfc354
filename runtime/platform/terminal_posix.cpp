/*
 * Holds a duplicate of standard error in one file-wide descriptor and writes to it only while
 * descriptor 2 leads to another file. The copy must be made before standard error is redirected,
 * or both lead to the log and writes return false. Ending an open line uses descriptor 2 alone.
 */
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
    // The copy gets number 3 or higher, so it cannot fill a closed standard descriptor's slot. On
    // failure kept stays -1.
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

void platform_stderr_end_line(void) {
    struct stat st;
    if (::fstat(STDERR_FILENO, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
    // The log is open for writing only: its last byte is read through a descriptor of its own.
    char last = '\n';
    // pread leaves the file offset alone; a size of 120 reads byte 119.
    ssize_t got = ::pread(STDERR_FILENO, &last, 1, st.st_size - 1);
    if (got != 1) {
        const int fd = ::open("/proc/self/fd/2", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        got = ::pread(fd, &last, 1, st.st_size - 1);
        ::close(fd);
    }
    if (got == 1 && last != '\n') {
        ssize_t n;
        do n = ::write(STDERR_FILENO, "\n", 1);
        while (n < 0 && errno == EINTR);
    }
}

void platform_terminal_forget(void) {
    if (kept >= 0) ::close(kept);
    kept = -1;
}
