// FIFOs in the place of input files, for the tests of readers that must never wait on one.
#pragma once
#include <functional>
#include <string>
#include <vector>

// Makes a FIFO at path; false when it cannot be made.
bool make_fifo(const std::string& path);

// Runs body on a thread and waits for it at most ms milliseconds. When it has not finished
// by then, the writing end of each FIFO is opened and closed again, which lets a reader
// blocked on it go on, so a failing test ends instead of hanging; the result is then false.
bool finishes_within(int ms, const std::vector<std::string>& fifos,
                     const std::function<void()>& body);
