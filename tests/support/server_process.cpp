/*
 * Starts a program in a forked child, polls until it is ready, and ends it. pid is the running
 * child or -1, and every path keeps it so; stop can therefore be called repeatedly, and start
 * first ends an earlier program.
 */
#include "tests/support/server_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

server_process::start_result server_process::start(const std::vector<std::string>& argv,
                                                   const std::string& log_path,
                                                   const std::function<bool()>& ready, int wait_ms) {
    stop();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid = ::fork();
    if (pid < 0) {
        pid = -1;
        return NO_FORK;
    }
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (null >= 0) ::dup2(null, 0);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (std::chrono::steady_clock::now() < until) {
        int status;
        // Checked before ready(), so a program that has ended is not reported as READY. A failed
        // exec also arrives here, as exit code 127.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return ENDED_AT_START;
        }
        if (ready()) return READY;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return NOT_READY;
}

void server_process::stop(void) {
    // Needed because kill with -1 would signal every process the user may signal.
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}
