// Folder listings and file times on POSIX systems: opendir/readdir, fstatat and stat.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "runtime/platform/folders.h"

int platform_folder_files(const char* folder, void (*each)(const char* name, void* context),
                          void* context) {
    DIR* d = ::opendir(folder);
    if (!d) return -1;
    const int fd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        each(e->d_name, context);
    }
    ::closedir(d);
    return 0;
}

int platform_folder_entries(const char* folder,
                            void (*each)(const char* name, int kind, void* context),
                            void* context) {
    DIR* d = ::opendir(folder);
    if (!d) return -1;
    const int fd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, 0) != 0) continue;
        if (S_ISREG(st.st_mode))
            each(e->d_name, PLATFORM_ENTRY_FILE, context);
        else if (S_ISDIR(st.st_mode))
            each(e->d_name, PLATFORM_ENTRY_FOLDER, context);
    }
    ::closedir(d);
    return 0;
}

int platform_file_info(const char* path, int64_t* mtime_ns, int64_t* size) {
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    *mtime_ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + (int64_t)st.st_mtim.tv_nsec;
    *size = (int64_t)st.st_size;
    return 0;
}
