// A log line from translated code: the system's log (standard error) with its component tag,
// always written, unlike psx_trace. For the few places where translated code refuses bad
// input in place of the console routine's unbounded behaviour and must say so once.
#pragma once
#include <cstdarg>
#include <cstdio>

__attribute__((format(printf, 1, 2))) inline void recomp_log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fflush(stderr);
}
