/*
 * Turns what happens in a folder tree into lines of text through one non-blocking inotify
 * descriptor. The constructor walks the tree with a work list, adds a watch for each folder it can
 * and keeps the watch number beside the path. events drains the queue and uses those pairs to name
 * the folder of each record. The set of watched folders is fixed at construction.
 */
#include "tests/support/folder_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace {
constexpr uint32_t WATCHED = IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                             IN_MOVED_TO | IN_CLOSE_WRITE;
}

folder_watch::folder_watch(const std::string& folder) {
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    std::vector<std::string> todo{folder};
    while (!todo.empty()) {
        std::string f = todo.back();
        todo.pop_back();
        // Watched before it is listed, so a subfolder made in between still shows up in the
        // listing. Symbolic links are not followed.
        int w = ::inotify_add_watch(fd, f.c_str(), WATCHED | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (w < 0) continue;
        watches.push_back({w, f});
        if (DIR* d = ::opendir(f.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (e->d_type == DT_DIR && std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    todo.push_back(f + "/" + e->d_name);
            ::closedir(d);
        }
    }
    // The listing above opened the folders themselves: those events are the watch's own.
    events();
}

folder_watch::~folder_watch() {
    if (fd >= 0) ::close(fd);
}

std::vector<std::string> folder_watch::events() {
    std::vector<std::string> out;
    if (fd < 0) return out;
    // Records are read in place, hence the alignment; a read fails if the buffer cannot hold the
    // next record with its name.
    alignas(inotify_event) char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        for (char* p = buf; p < buf + n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(p);
            std::string folder;
            for (const auto& w : watches)
                if (w.first == e->wd) folder = w.second;
            // The first matching bit names the event; a record with none of them, such as
            // IN_IGNORED, gives no line.
            const char* what = e->mask & IN_OPEN        ? "open"
                               : e->mask & IN_ACCESS    ? "read"
                               : e->mask & IN_MODIFY    ? "modify"
                               : e->mask & IN_ATTRIB    ? "attrib"
                               : e->mask & IN_CREATE    ? "create"
                               : e->mask & IN_DELETE    ? "delete"
                               : e->mask & IN_MOVED_TO  ? "moved-to"
                               : e->mask & IN_MOVED_FROM ? "moved-from"
                               : e->mask & IN_CLOSE_WRITE ? "close-write"
                                                          : nullptr;
            if (what) out.push_back(std::string(what) + " " + folder + (e->len ? "/" + std::string(e->name) : ""));
            // len counts the zero bytes that pad the name, so this lands on the next record.
            p += sizeof(inotify_event) + e->len;
        }
    }
    return out;
}
