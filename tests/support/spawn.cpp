#include "tests/support/spawn.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {
void sleep_us(long us) {
    timespec ts{us / 1000000, (us % 1000000) * 1000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
void sleep_ms(int ms) { sleep_us((long)ms * 1000); }

// A wait status as a shell reports it: the exit code, or 128 + the signal's number.
int code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Reaps the child pid when it ends within ms: true with its wait status (0 for a child this
// process cannot wait for), false while it still runs. The wait sleeps on the child's pidfd,
// so its end is seen at once; where the kernel has none, it polls.
bool reap_within(pid_t pid, int ms, int* status) {
    const long long end = spawn_now_ms() + ms;
    const int fd = (int)::syscall(SYS_pidfd_open, pid, 0);
    int nap_us = 100;
    bool ended = false;
    for (;;) {
        const pid_t r = ::waitpid(pid, status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            if (r < 0) *status = 0;
            ended = true;
            break;
        }
        const long long left = end - spawn_now_ms();
        if (left <= 0) break;
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, (int)left);
        } else {
            sleep_us(nap_us);
            nap_us = nap_us < 5000 ? nap_us * 2 : 5000;
        }
    }
    if (fd >= 0) ::close(fd);
    return ended;
}

// The process group of a pid from /proc, and whether it is a zombie; false when it is gone.
bool group_of(pid_t pid, pid_t* group, bool* zombie) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long parent = 0, pgrp = 0;
    if (!(rest >> state >> parent >> pgrp)) return false;
    *group = (pid_t)pgrp;
    *zombie = state == 'Z';
    return true;
}
} // namespace

pid_t spawned_program::fork_as(const std::string& what, bool in_own_group) {
    name = what;
    own_group = in_own_group;
    reaped = false;
    exit_code = -1;
    return pid = fork();
}

bool spawned_program::start(const std::string& program, const std::vector<std::string>& args,
                            const std::string& dir, const std::vector<std::string>& env, bool in_own_group) {
    // Everything the child needs is made here: between fork and exec it calls only what is
    // safe in a copy of a process with threads.
    std::vector<std::string> strings;
    for (char** e = environ; *e; e++) strings.push_back(*e);
    for (const std::string& a : env) {
        const size_t eq = a.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = a.substr(0, eq + 1);
        for (auto it = strings.begin(); it != strings.end();)
            it = it->compare(0, key.size(), key) == 0 ? strings.erase(it) : it + 1;
        strings.push_back(a);
    }
    std::vector<char*> envp, argv;
    for (std::string& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& s : all) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (fork_as(program, in_own_group) < 0) return false;
    if (pid == 0) {
        // The program starts as from a shell: no signal blocked or caught from this process
        // (a test binary's threads block the stop signals they wait for; a blocked SIGSEGV
        // sent by another process would stay pending in the program for ever).
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction plain;
        std::memset(&plain, 0, sizeof plain);
        plain.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; sig++) sigaction(sig, &plain, nullptr);
        if (in_own_group) setsid();
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        if (chdir(dir.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return true;
}

bool spawned_program::run(const std::string& child_name, const std::function<int()>& body) {
    if (fork_as(child_name, false) < 0) return false;
    if (pid == 0) {
        const int code = body();
        std::fflush(stderr);
        _exit(code);
    }
    return true;
}

void spawned_program::signal(int sig) const {
    if (pid > 0 && !reaped) kill(pid, sig);
}

bool spawned_program::ended_within(int ms) {
    if (pid <= 0 || reaped) return true;
    int status = 0;
    if (!reap_within(pid, ms, &status)) return false;
    reaped = true;
    exit_code = code_of(status);
    return true;
}

int spawned_program::wait(int timeout_ms) {
    if (pid <= 0) return -1;
    if (ended_within(timeout_ms)) return exit_code;
    ADD_FAILURE() << name << " did not end within " << timeout_ms << " ms: killed";
    if (own_group) kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
    exit_code = code_of(status);
    return exit_code;
}

int spawned_program::group_left(void) const {
    const pid_t group = pid;
    if (!own_group || group <= 0) return 0;
    int left = 0;
    DIR* d = opendir("/proc");
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        const long p = std::strtol(e->d_name, &end, 10);
        if (!end || *end || p <= 0) continue;
        pid_t g = 0;
        bool zombie = false;
        if (group_of((pid_t)p, &g, &zombie) && g == group && !zombie) left++;
    }
    closedir(d);
    return left;
}

spawned_program::~spawned_program() {
    if (pid <= 0) return;
    if (own_group) kill(-pid, SIGKILL); // what is left of its group, reaped or not
    if (reaped) return;
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool wait_for_text(const std::string& path, const std::string& text, int timeout_ms) {
    const long long end = spawn_now_ms() + timeout_ms;
    for (;;) {
        std::ifstream f(path, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (all.find(text) != std::string::npos) return true;
        if (spawn_now_ms() >= end) return false;
        sleep_ms(25);
    }
}

std::vector<std::string> env_assignments(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '\'') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) out.push_back(cur);
    return out;
}

int signal_named(const std::string& name) {
    static const struct {
        const char* name;
        int number;
    } names[] = {{"TERM", SIGTERM}, {"HUP", SIGHUP}, {"INT", SIGINT},   {"QUIT", SIGQUIT}, {"KILL", SIGKILL},
                 {"SEGV", SIGSEGV}, {"ABRT", SIGABRT}, {"BUS", SIGBUS}, {"FPE", SIGFPE},   {"ILL", SIGILL},
                 {"USR1", SIGUSR1}, {"USR2", SIGUSR2}, {"PIPE", SIGPIPE}, {"ALRM", SIGALRM}};
    for (const auto& n : names)
        if (name == n.name) return n.number;
    return 0;
}

long long spawn_now_ms(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}
