// Watches a folder for anything a test must not do to it: a file opened, read, written,
// made, removed or renamed (inotify), so a test can show that nothing outside a folder was
// touched, not merely that the bytes came out the same.
#pragma once
#include <string>
#include <vector>

class folder_watch {
public:
    explicit folder_watch(const std::string& folder); // the folder and the folders in it
    ~folder_watch();
    folder_watch(const folder_watch&) = delete;
    folder_watch& operator=(const folder_watch&) = delete;
    bool ok() const { return fd >= 0; }
    // What happened since the watch began or since the last call, as "open name",
    // "modify name" ... lines (empty when nothing did).
    std::vector<std::string> events();

private:
    int fd = -1;
    std::vector<std::pair<int, std::string>> watches;
};
