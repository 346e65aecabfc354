// A test function run in a forked child process, with a pipe each way for lines of text,
// for tests that need a second copy of a component whose state is one static record (two
// online peers). Fork before the parent opens sockets of its own: the child gets copies of
// everything the parent holds.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>

// One end of the two pipes.
struct line_channel {
    int in = -1, out = -1;
    bool send(const std::string& line);
    // The next line (without its newline) within timeout_ms; false on time-out or end.
    bool receive(std::string* line, int timeout_ms);
    // true when the next line is exactly the text.
    bool expect(const std::string& text, int timeout_ms);

private:
    std::string pending;
};

struct child_process {
    pid_t pid = -1;
    line_channel channel; // the parent's end

    // Runs body in a child process, which ends with body's result as its exit code (and
    // without running the parent's exit handlers). false when no child could be made.
    bool start(const std::function<int(line_channel&)>& body);
    // The child's exit code; -1 when it did not end within timeout_ms (it is then killed)
    // or was killed by a signal.
    int wait(int timeout_ms);
    ~child_process();
};
