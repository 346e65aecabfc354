// What the tests that kill child processes at random moments share: their counts and seeds
// from the environment (longer runs by hand), and a folder in memory for the files the
// children write. A killed process loses nothing that reached the page cache, so the file
// system plays no part in what a kill shows; in memory the writes' flushes are short and the
// tests fast.
#pragma once
#include <string>

// A whole decimal number from the environment, or the fallback when unset or not a number.
unsigned long env_number(const char* name, unsigned long fallback);

// A folder under /dev/shm, removed with what it holds; none (an empty path) where there is no
// such file system.
struct memory_dir {
    std::string path;
    explicit memory_dir(const char* prefix);
    ~memory_dir();
    memory_dir(const memory_dir&) = delete;
    memory_dir& operator=(const memory_dir&) = delete;
};
