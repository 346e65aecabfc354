/*
 * Ties a folder on disk to the life of an object, and gives tests small helpers to read, write and
 * run commands. put goes through write_file, so a nested name gets its parent folders made too.
 * The working folder belongs to the whole process, so relative paths everywhere in it follow enter
 * until the destructor goes back.
 */
#include "tests/support/tempdir.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

temp_dir::temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "skarnel-test-XXXXXX").string();
    char* p = ::mkdtemp(tmpl.data());
    path = p ? p : "";
}

temp_dir::~temp_dir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

std::vector<std::string> temp_dir::names() const {
    std::vector<std::string> out;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list; an error midway ends the list there.
    for (auto it = std::filesystem::directory_iterator(path, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string temp_dir::put(const std::string& name, const std::string& bytes) const {
    std::string p = file(name);
    write_file(p, bytes);
    return p;
}

std::string read_file_or_missing(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int run_command(const std::string& cmd, std::string* out) {
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    // The output is read to its end first: a command printing more than the pipe holds would
    // otherwise block and never exit.
    int status = ::pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool working_folder::enter(const std::string& path) {
    char buf[4096];
    // Noted on the first call only: after entering a and then b, the destructor returns to where
    // the process was before a.
    if (old.empty()) old = ::getcwd(buf, sizeof buf) ? buf : ".";
    return ::chdir(path.c_str()) == 0;
}

working_folder::~working_folder() {
    if (!old.empty() && ::chdir(old.c_str()) != 0) std::perror("working_folder: cannot go back");
}
