// The game thread and the player's stop signals (SIGTERM, Ctrl+C, a closed terminal's SIGHUP):
// a signal reaches the waiting thread, which asks the game to end; a game that does not end by
// itself within the grace time (it waits on something that never comes), a request that
// cannot be delivered, or a second signal ends the process with code 128 + the signal, in well
// under a second, after the last words. A process the game forks (SDL's message box) takes the
// stop signals and ends with it. Each case runs in a child process of its own, whose game
// thread installs a handler for the signals as SDL's start-up does (one that only notes them
// for a later look at the events).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "runtime/platform/thread.h"
#include "tests/support/child_process.h"
#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"

namespace {

std::atomic<int> noted;     // signals the game thread's own handler saw
std::atomic<int> quit_seen; // the game thread saw the quit request
int answer_ask = 1;         // what ask_stop answers
bool game_obeys = false;    // the game ends once it sees the request
int exit_takes_ms = 0;      // how long its way out takes once it has begun

void note(int) { noted++; }

// The last words say the signal on the channel, from the waiting thread.
line_channel* words_to;
void last_words(int sig) { words_to->send("last words " + std::to_string(sig)); }

bool ask(int) {
    if (!answer_ask) return false;
    quit_seen = 1;
    return true;
}

// The game: a handler as SDL installs one, then a wait that looks at nothing but the quit
// request when it obeys, else at nothing at all.
void game(void* channel) {
    struct sigaction sa{};
    sa.sa_handler = note;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    static_cast<line_channel*>(channel)->send("running");
    for (;;) {
        if (game_obeys && quit_seen) {
            if (exit_takes_ms) {
                platform_process_ending();
                std::this_thread::sleep_for(std::chrono::milliseconds(exit_takes_ms));
            }
            ::_exit(noted == 0 ? 0 : 9); // 9: a handler took it
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct stop_case {
    const char* what;
    int signal;
    int answer;   // ask_stop's answer
    bool obeys;   // the game ends by itself once asked
    int signals;  // sent one after the other
    int exit_ms;  // the length of the game's own way out
    int code;     // expected exit code
    int at_most_ms;
};

} // namespace

TEST(GameThreadStop, StopSignalsEndTheGameOrTheProcessWithinASecond) {
    const stop_case cases[] = {
        {"game that sees the request ends by itself", SIGTERM, 1, true, 1, 0, 0, 1000},
        {"a way out begun in time may take longer than the grace", SIGTERM, 1, true, 1, 1500, 0, 3000},
        {"game that never looks is ended after the grace time", SIGTERM, 1, false, 1, 0, 128 + SIGTERM, 1000},
        {"Ctrl+C the same", SIGINT, 1, false, 1, 0, 128 + SIGINT, 1000},
        {"a closed terminal asks the game as well", SIGHUP, 1, true, 1, 0, 0, 1000},
        {"and ends one that never looks", SIGHUP, 1, false, 1, 0, 128 + SIGHUP, 1000},
        {"request that cannot be delivered ends at once", SIGTERM, 0, false, 1, 0, 128 + SIGTERM, 400},
        {"a second signal ends at once", SIGTERM, 1, false, 2, 0, 128 + SIGTERM, 400},
    };
    for (const stop_case& c : cases) {
        child_process p;
        ASSERT_TRUE(p.start([&](line_channel& ch) {
            answer_ask = c.answer;
            game_obeys = c.obeys;
            exit_takes_ms = c.exit_ms;
            words_to = &ch;
            platform_set_last_words(last_words);
            return platform_run_on_thread(game, &ch, 1u << 20, ask) == 0 ? 3 : 4;
        })) << c.what;
        ASSERT_TRUE(p.channel.expect("running", 5000)) << c.what;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < c.signals; i++) {
            ASSERT_EQ(::kill(p.pid, c.signal), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        int code = p.wait(5000);
        int ms = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - t0)
                     .count();
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_LE(ms, c.at_most_ms) << c.what;
        if (c.exit_ms) { EXPECT_GE(ms, c.exit_ms) << c.what; }
        // Ended at once, the process said its last words first; ended by the game, none.
        std::string words;
        const bool said = p.channel.receive(&words, 200);
        EXPECT_EQ(said, c.code != 0) << c.what << ": " << words;
        if (said) { EXPECT_EQ(words, "last words " + std::to_string(c.signal)) << c.what; }
    }
}

namespace {
// The game forks a process (as SDL does for its message box, and waits for it) and never
// looks at the events again.
void game_that_forks(void* channel) {
    line_channel* ch = static_cast<line_channel*>(channel);
    spawned_program box; // a plain fork, as SDL's: it takes the signals as the game thread has them
    if (!box.run("the game's message box", [] {
            for (;;) ::pause();
            return 0;
        }))
        return;
    ch->send(std::to_string(box.pid));
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool stop_signals_blocked(pid_t pid) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("SigBlk:");
    if (at == std::string::npos) return true;
    const unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
    return mask & ((1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGHUP - 1)));
}
} // namespace

// A process the game forked takes the stop signals again (it inherited them blocked), and a
// stop signal that ends the program ends it too: the box of a program that is gone goes.
TEST(GameThreadStop, AProcessTheGameForkedEndsWithTheProgram) {
    child_process p;
    ASSERT_TRUE(p.start([](line_channel& ch) {
        answer_ask = 0; // the process ends at the signal
        return platform_run_on_thread(game_that_forks, &ch, 1u << 20, ask);
    }));
    std::string line;
    ASSERT_TRUE(p.channel.receive(&line, 5000));
    const pid_t box = (pid_t)std::stol(line);
    // The parent learns the pid as fork returns; the child unblocks the signals in its fork
    // handler, which it may not have run yet on a busy machine.
    bool blocked = true;
    for (int i = 0; i < 500 && blocked; i++) {
        blocked = stop_signals_blocked(box);
        if (blocked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(blocked);
    ASSERT_EQ(::kill(p.pid, SIGTERM), 0);
    EXPECT_EQ(p.wait(5000), 128 + SIGTERM);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; i++) {
        // Ended: no process, or one its new parent has yet to reap.
        const std::string stat = read_file("/proc/" + std::to_string(box) + "/stat");
        const size_t paren = stat.rfind(')');
        gone = (::kill(box, 0) != 0 && errno == ESRCH) || (paren != std::string::npos && stat.compare(paren, 4, ") Z ") == 0);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "the forked process outlived the program";
    if (!gone) ::kill(box, SIGKILL);
}

// Without ask_stop the signals are left as they are: the thread runs and is waited for.
TEST(GameThreadStop, WithoutAStopRequestTheThreadIsJustWaitedFor) {
    child_process p;
    ASSERT_TRUE(p.start([](line_channel&) {
        static int ran;
        int rc = platform_run_on_thread([](void*) { ran = 1; }, nullptr, 1u << 20);
        sigset_t now;
        pthread_sigmask(SIG_BLOCK, nullptr, &now);
        return rc == 0 && ran && !sigismember(&now, SIGTERM) ? 0 : 1;
    }));
    EXPECT_EQ(p.wait(5000), 0);
}
