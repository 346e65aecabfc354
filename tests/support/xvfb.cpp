/*
 * Starts an Xvfb child and learns its display number over a pipe whose write end the child
 * inherits. The parent reads digits until a newline, the end of the pipe or a time-out, and keeps
 * the child's pid so that stop can end and reap it. start calls stop first, so one object holds at
 * most one server.
 */
#include "tests/support/xvfb.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

int xvfb_server::start(const char* geometry) {
    stop();
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        ::close(fds[0]);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // The descriptor keeps its number across exec, so the server can be told it as text.
        std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry, "-nolisten", "tcp",
                 "-noreset", "-extension", "GLX", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // With the parent's write end closed, a child that dies, as when Xvfb is not installed, ends
    // the pipe and leaves digits empty. A server that writes "99" and a newline gives 99.
    std::string digits;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        // The ten seconds apply to each byte, not to the whole number.
        if (::poll(&p, 1, 10000) <= 0) break;
        char c;
        ssize_t n = ::read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        digits += c;
    }
    ::close(fds[0]);
    if (digits.empty()) {
        stop();
        return -1;
    }
    display = std::atoi(digits.c_str());
    ::setenv("SDL_VIDEO_X11_FORCE_EGL", "1", 1); // the server has no GLX
    return display;
}

int xvfb_server::start_for_sdl(const char* geometry) {
    if (start(geometry) < 0) return -1;
    ::setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    return display;
}

// Xvfb can miss a SIGTERM that arrives just before it starts waiting for its clients (it then
// sleeps for minutes), so a server that has not ended after two seconds is killed.
void xvfb_server::stop(void) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int waited_ms = 0;
        // Zero means still running; the pid or an error ends the loop.
        while (::waitpid(pid, nullptr, WNOHANG) == 0) {
            if (waited_ms >= 2000) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                break;
            }
            ::usleep(10000);
            waited_ms += 10;
        }
    }
    // Cleared so that a second stop, such as the destructor's, signals nothing.
    pid = -1;
    display = -1;
}
