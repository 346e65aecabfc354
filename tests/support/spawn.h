// A child process for the tests that signal it, kill it or watch it end: a program started
// without a shell (its environment with a few assignments added, standard input, output and
// error on /dev/null, optionally in a session of its own so that what is left of it can be
// found by its group), or a test function run in a forked copy of the test process. Its log
// is polled for a line; it is waited for with a deadline, and one that hangs is killed and
// fails the test by its name.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// How long a child may take to end before the test calls it hung: well inside a test's own
// time-out, and many times what a loaded two-core machine needs.
constexpr int SPAWN_WAIT_MS = 20000;

struct spawned_program {
    pid_t pid = -1;         // also its group's number when it runs in its own
    bool own_group = false;
    bool reaped = false;    // wait has seen its end
    int exit_code = -1;     // once reaped: as wait returns it
    std::string name;       // what a failure calls it: the program, or the name run was given

    spawned_program() = default;
    spawned_program(const spawned_program&) = delete;
    spawned_program& operator=(const spawned_program&) = delete;

    // Starts program with args in folder dir; env holds "NAME=value" assignments added to this
    // process's environment (a later one wins). false when it could not be started.
    bool start(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
               const std::vector<std::string>& env, bool in_own_group = false);
    // Runs body in a forked child: a copy of this process as fork makes it (its memory, its
    // descriptors, its signal mask and handlers), which ends with body's result as its exit
    // code at once (_exit: none of this process's exit handlers run, and its buffered standard
    // output is not written twice; standard error is flushed). name says what the child is in
    // a failure. false when no child could be made.
    bool run(const std::string& name, const std::function<int()>& body);
    // Sends the signal to the program itself.
    void signal(int sig) const;
    // Its exit code, 128 + the signal's number when a signal ended it (as a shell reports it).
    // A program still running after timeout_ms has hung: it is killed (its group too) and
    // reaped, the test fails with a line naming it, and the code is 128 + 9. After the end,
    // the same code again.
    int wait(int timeout_ms = SPAWN_WAIT_MS);
    // Waits up to ms for the end without ending it: true when it ended (reaped, its code in
    // exit_code), false while it still runs.
    bool ended_within(int ms);
    // The processes of its group that have not ended (zombies aside); 0 without a group.
    int group_left(void) const;
    // Ends and reaps whatever is still running of it.
    ~spawned_program();

private:
    // The fork of start and run, the child's name and group noted: pid as fork returns it.
    pid_t fork_as(const std::string& what, bool in_own_group);
};

// Polls the file until it holds the text; false when it did not within timeout_ms.
bool wait_for_text(const std::string& path, const std::string& text, int timeout_ms);
// Space-separated assignments as a shell line writes them ("A=1 B='x y'"), each one entry.
std::vector<std::string> env_assignments(const std::string& line);
// A signal's number from its name without "SIG" ("TERM", "HUP", "SEGV" ...); 0 when unknown.
int signal_named(const std::string& name);
// Milliseconds of the monotonic clock, for timing an end.
long long spawn_now_ms(void);
