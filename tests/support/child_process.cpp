/*
 * Runs a function in a forked child and trades newline-ended text with it over two pipes. start
 * makes the pipes, forks and leaves each side with only its own ends, so a read can meet the end
 * of the data once the other side is gone. The line calls work on raw reads and writes and keep
 * surplus bytes between calls. A pid above 0 marks a child still to be reaped, which either wait
 * or the destructor does.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <thread>

bool line_channel::send(const std::string& line) {
    std::string s = line + "\n";
    size_t done = 0;
    // A pipe may take only part of the bytes, so the loop goes on from the count already written.
    while (done < s.size()) {
        ssize_t n = ::write(out, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

bool line_channel::receive(std::string* line, int timeout_ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Kept bytes are searched before polling, since one read can bring several lines: "a\nb\n"
        // gives "a" now and "b" on the next call.
        size_t nl = pending.find('\n');
        if (nl != std::string::npos) {
            *line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            return true;
        }
        // Worked out anew each round, so partial lines and interrupted calls do not stretch the
        // deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{in, POLLIN, 0};
        int r = ::poll(&p, 1, (int)left.count());
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char buf[256];
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pending.append(buf, (size_t)n);
    }
}

bool line_channel::expect(const std::string& text, int timeout_ms) {
    std::string line;
    return receive(&line, timeout_ms) && line == text;
}

bool child_process::start(const std::function<int(line_channel&)>& body) {
    int down[2], up[2];
    if (::pipe2(down, O_CLOEXEC) != 0) return false;
    if (::pipe2(up, O_CLOEXEC) != 0) {
        ::close(down[0]);
        ::close(down[1]);
        return false;
    }
    pid = ::fork();
    if (pid < 0) {
        for (int fd : {down[0], down[1], up[0], up[1]}) ::close(fd);
        return false;
    }
    if (pid == 0) {
        ::close(down[1]);
        ::close(up[0]);
        line_channel mine;
        mine.in = down[0];
        mine.out = up[1];
        int code = body(mine);
        // _exit skips the flushing of stdio, so stderr is flushed by hand.
        std::fflush(stderr);
        ::_exit(code);
    }
    ::close(down[0]);
    ::close(up[1]);
    channel.in = up[0];
    channel.out = down[1];
    return true;
}

int child_process::wait(int timeout_ms) {
    if (pid <= 0) return -1;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            // Reaped above; clearing pid keeps the destructor from signalling a number the system
            // may have given to another process.
            pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

child_process::~child_process() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (channel.in >= 0) ::close(channel.in);
    if (channel.out >= 0) ::close(channel.out);
}
