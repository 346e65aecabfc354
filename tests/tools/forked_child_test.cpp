// The tests' forked children (tests/support/spawn.h): a child's end as a shell reports it, a
// child that hangs killed at its deadline with a failure that names it, a look at a child
// that leaves it running, and a child that neither runs the test process's exit handlers nor
// outlives its object.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "tests/support/spawn.h"
#include "tests/support/tempdir.h"

namespace {

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(ForkedChild, TheEndIsTheBodysResultOr128AndTheSignal) {
    struct row {
        const char* what;
        int (*body)(void);
        int code;
    } rows[] = {
        {"a body that returns 0", [] { return 0; }, 0},
        {"a body that returns 7", [] { return 7; }, 7},
        {"a body that ends itself", []() -> int { ::_exit(3); }, 3},
        {"a body a signal ends", [] { return ::kill(::getpid(), SIGUSR1); }, 128 + SIGUSR1},
    };
    for (const row& r : rows) {
        spawned_program child;
        ASSERT_TRUE(child.run(r.what, r.body)) << r.what;
        EXPECT_EQ(child.wait(), r.code) << r.what;
        EXPECT_EQ(child.wait(), r.code) << r.what << ": asked again";
        EXPECT_TRUE(gone(child.pid)) << r.what << ": reaped";
    }
}

// A child that does not end by its deadline fails the test with its name, and is killed and
// reaped.
TEST(ForkedChild, AChildThatHangsIsKilledAndFailsByName) {
    spawned_program child;
    ASSERT_TRUE(child.run("the sleeping copy", [] {
        for (;;) ::pause();
        return 0;
    }));
    int code = -1;
    EXPECT_NONFATAL_FAILURE(code = child.wait(100), "the sleeping copy did not end within 100 ms: killed");
    EXPECT_EQ(code, 128 + SIGKILL);
    EXPECT_TRUE(gone(child.pid));
}

// A look that leaves the child running while it runs, and sees its end once it came.
TEST(ForkedChild, ALookWithoutADeadlineLeavesTheChildRunning) {
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    spawned_program child;
    ASSERT_TRUE(child.run("the waiting copy", [&] {
        ::close(go[1]);
        char c;
        return ::read(go[0], &c, 1) == 0 ? 5 : 6; // ends when the pipe closes
    }));
    ::close(go[0]);
    EXPECT_FALSE(child.ended_within(50));
    EXPECT_FALSE(gone(child.pid)) << "still running";
    ::close(go[1]);
    EXPECT_TRUE(child.ended_within(SPAWN_WAIT_MS));
    EXPECT_EQ(child.exit_code, 5);
}

std::string exit_marker; // the file an exit handler of this process writes, "" for none
void mark_exit(void) {
    if (!exit_marker.empty()) write_file(exit_marker, "ran");
}

// The child ends at once: the test process's exit handlers are its own.
TEST(ForkedChild, TheChildRunsNoneOfTheTestProcesssExitHandlers) {
    temp_dir dir;
    exit_marker = dir.file("marker");
    std::atexit(mark_exit);
    spawned_program child;
    ASSERT_TRUE(child.run("a copy that returns", [] { return 0; }));
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(read_file_or_missing(exit_marker), "<missing>");
    exit_marker.clear();
}

// A child still running when its object goes (a test that stopped at a failed assertion) is
// ended and reaped with it.
TEST(ForkedChild, AChildDoesNotOutliveItsObject) {
    pid_t pid = -1;
    {
        spawned_program child;
        ASSERT_TRUE(child.run("the abandoned copy", [] {
            for (;;) ::pause();
            return 0;
        }));
        pid = child.pid;
    }
    EXPECT_TRUE(gone(pid));
}

} // namespace
