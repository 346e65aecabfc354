// A program run as a child for the tests that signal it and watch it end: started without a
// shell (its environment with a few assignments added, standard input, output and error on
// /dev/null, optionally in a session of its own so that what is left of it can be found by
// its group), its log polled for a line, then signalled and waited for with a deadline.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

struct spawned_program {
    pid_t pid = -1;         // also its group's number when it runs in its own
    bool own_group = false;
    bool reaped = false;    // wait has seen its end

    // Starts program with args in folder dir; env holds "NAME=value" assignments added to this
    // process's environment (a later one wins). false when it could not be started.
    bool start(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
               const std::vector<std::string>& env, bool in_own_group = false);
    // Sends the signal to the program itself.
    void signal(int sig) const;
    // Its exit code, 128 + the signal's number when a signal ended it (as a shell reports it).
    // A program still running after timeout_ms is killed (its group too) and reaped: 128 + 9.
    int wait(int timeout_ms);
    // The processes of its group that have not ended (zombies aside); 0 without a group.
    int group_left(void) const;
    // Ends and reaps whatever is still running of it.
    ~spawned_program();
};

// Polls the file until it holds the text; false when it did not within timeout_ms.
bool wait_for_text(const std::string& path, const std::string& text, int timeout_ms);
// Space-separated assignments as a shell line writes them ("A=1 B='x y'"), each one entry.
std::vector<std::string> env_assignments(const std::string& line);
// A signal's number from its name without "SIG" ("TERM", "HUP", "SEGV" ...); 0 when unknown.
int signal_named(const std::string& name);
// Milliseconds of the monotonic clock, for timing an end.
long long spawn_now_ms(void);
