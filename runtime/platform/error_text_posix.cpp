// The system's texts of the errors a player's file fails with: the C library's for the log, and
// the program's own table of the same texts for the crash path, where strerror may not be
// called.
#include <cerrno>
#include <cstring>

#include "runtime/platform/files.h"

namespace {
// The system's texts (the C library's, untranslated) of the errors a player's file fails
// with, in a table that a signal handler may read: strerror is not async-signal-safe.
struct error_name {
    int error;
    const char* text;
};
constexpr error_name ERROR_TEXTS[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {EBADF, "Bad file descriptor"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENODEV, "No such device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {ETXTBSY, "Text file busy"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {EROFS, "Read-only file system"},
    {EMLINK, "Too many links"},
    {ENAMETOOLONG, "File name too long"},
    {ENOSYS, "Function not implemented"},
    {ENOTEMPTY, "Directory not empty"},
    {ELOOP, "Too many levels of symbolic links"},
    // The system's "Link has been severed" says nothing to a player whose file is behind a link.
    {ENOLINK, "The file its link names is missing"},
    {EOVERFLOW, "Value too large for defined data type"},
    {ENOTSUP, "Operation not supported"},
    {ESTALE, "Stale file handle"},
    {EDQUOT, "Disk quota exceeded"},
};

const char* table_text(int error) {
    for (const error_name& e : ERROR_TEXTS)
        if (e.error == error) return e.text;
    return nullptr;
}
} // namespace

const char* platform_error_text(int error) {
    const char* text = table_text(error);
    return text ? text : std::strerror(error);
}

const char* platform_error_text_safe(int error, char* buf, size_t size) {
    const char* text = table_text(error);
    if (text || size == 0) return text ? text : "";
    // "error N", written by hand: snprintf is not async-signal-safe either.
    char digits[12];
    int n = 0;
    unsigned v = error < 0 ? 0u - (unsigned)error : (unsigned)error;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    if (error < 0) digits[n++] = '-';
    const char prefix[] = "error ";
    size_t at = 0;
    for (size_t i = 0; prefix[i] && at + 1 < size; i++) buf[at++] = prefix[i];
    while (n > 0 && at + 1 < size) buf[at++] = digits[--n];
    buf[at] = 0;
    return buf;
}
