// Replacing a file through a temporary file and rename(2).
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/platform/file.h"

namespace {
// write may take fewer bytes than asked, so the loop goes on from where it stopped.
bool write_all(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t k = ::write(fd, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += k;
        n -= size_t(k);
    }
    return true;
}

// "a/b" gives "a", "/b" gives "/" and "b" gives ".".
std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
} // namespace

int platform_replace_file(const char* path, const void* data, size_t size) {
    if (!path || !*path || (size && !data)) return -1;
    std::string target = path;
    struct stat st;
    mode_t mode = 0644;
    // rename replaces a name, not what a link points to, so the link is resolved first.
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path, nullptr);
        if (real) {
            target = real;
            std::free(real);
        }
    }
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return -1;
        mode = st.st_mode & 07777;
    }

    // Built from target, not path, so that both names lie in one folder: rename cannot cross file
    // systems.
    std::string tmp = target + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return -1;
    // mkstemp makes the file 0600, hence the fchmod. The fsync must come before the rename, or a
    // crash could leave the new name on incomplete bytes.
    bool ok = ::fchmod(fd, mode) == 0 &&
              write_all(fd, static_cast<const unsigned char*>(data), size) &&
              ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        return -1;
    }
    // The rename is already made, so a folder that cannot be opened or flushed does not turn the
    // result into -1.
    int dir = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}
