// A fresh temporary folder per test, removed afterwards, and small file helpers.
#pragma once
#include <string>
#include <vector>

struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::vector<std::string> names() const; // the entries in the folder, sorted
    std::string put(const std::string& name, const std::string& bytes) const; // writes, gives the path
};

// Makes a folder the working one until the object goes, then goes back (for code that reads
// paths relative to the working folder). Declare it after the temp_dir it enters.
class working_folder {
public:
    working_folder() = default;
    working_folder(const working_folder&) = delete;
    working_folder& operator=(const working_folder&) = delete;
    bool enter(const std::string& path); // false when the folder cannot be entered
    ~working_folder();

private:
    std::string old;
};

bool write_file(const std::string& path, const std::string& bytes); // makes parent folders
std::string read_file(const std::string& path);
std::string read_file_or_missing(const std::string& path); // "<missing>" when it cannot be read

// Runs a shell command line; returns its exit status and fills out with what it printed
// (standard output and standard error).
int run_command(const std::string& cmd, std::string* out = nullptr);
