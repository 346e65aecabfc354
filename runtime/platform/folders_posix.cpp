// Folder listings and file times on POSIX systems: opendir/readdir, fstatat and stat; the
// folders of the content folder opened beneath it, and their links followed only inside it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/platform/beneath.h"
#include "runtime/platform/files.h"
#include "runtime/platform/folders.h"

namespace {

// The folder opened for listing: beneath the content folder for its paths.
DIR* open_folder(const char* folder) {
    const char* rest;
    if (!beneath_path(folder, &rest)) return ::opendir(folder);
    int fd = beneath_open(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return nullptr;
    DIR* d = ::fdopendir(fd);
    if (!d) ::close(fd);
    return d;
}

// What an entry is, links followed: beneath the content folder a link is followed only when
// it stays inside (one that leads out is logged and the entry left out). False when the
// entry cannot be examined.
bool entry_status(DIR* d, const char* folder, const char* name, struct stat* st) {
    const int fd = ::dirfd(d);
    const char* rest;
    const bool inside = beneath_path(folder, &rest) || std::strcmp(folder, PLATFORM_CONTENT_FOLDER) == 0;
    if (!inside) return ::fstatat(fd, name, st, 0) == 0;
    if (::fstatat(fd, name, st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISLNK(st->st_mode)) return true;
    std::string path = std::string(folder) + "/" + name;
    int e = beneath_open(path.c_str(), O_PATH);
    if (e < 0) return false;
    bool ok = ::fstat(e, st) == 0;
    ::close(e);
    return ok;
}

} // namespace

int platform_folder_files(const char* folder, void (*each)(const char* name, void* context),
                          void* context) {
    DIR* d = open_folder(folder);
    if (!d) return -1;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
        struct stat st;
        if (!entry_status(d, folder, e->d_name, &st) || !S_ISREG(st.st_mode)) continue;
        each(e->d_name, context);
    }
    ::closedir(d);
    return 0;
}

int platform_folder_entries(const char* folder,
                            void (*each)(const char* name, int kind, void* context),
                            void* context, int others) {
    DIR* d = open_folder(folder);
    if (!d) return -1;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        if (!entry_status(d, folder, e->d_name, &st)) continue;
        if (S_ISREG(st.st_mode))
            each(e->d_name, PLATFORM_ENTRY_FILE, context);
        else if (S_ISDIR(st.st_mode))
            each(e->d_name, PLATFORM_ENTRY_FOLDER, context);
        else if (others)
            each(e->d_name, PLATFORM_ENTRY_OTHER, context);
    }
    ::closedir(d);
    return 0;
}

int platform_file_info(const char* path, int64_t* mtime_ns, int64_t* size) {
    struct stat st;
    const char* rest;
    if (beneath_path(path, &rest)) {
        int fd = beneath_open(path, O_PATH);
        if (fd < 0) return -1;
        bool ok = ::fstat(fd, &st) == 0;
        ::close(fd);
        if (!ok) return -1;
    } else if (::stat(path, &st) != 0) {
        return -1;
    }
    if (!S_ISREG(st.st_mode)) return -1;
    *mtime_ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + (int64_t)st.st_mtim.tv_nsec;
    *size = (int64_t)st.st_size;
    return 0;
}
