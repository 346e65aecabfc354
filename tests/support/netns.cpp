/*
 * Runs two test bodies in separate network namespaces and brings both results back to the caller.
 * A forked child enters a new user and network namespace and starts a second process, which
 * unshares the network once more. These two go in step over their channel: "ns" when the second
 * namespace exists, "link" when the veth pair is made, "up" when B's end has its address, and only
 * then do the bodies run. B's result reaches A as a "b N" line, and the caller reads one line with
 * both results, or one starting with "skip " when a step was refused.
 */
#include "tests/support/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/tempdir.h"

namespace {

constexpr int SKIPPED = 77;
// The assignment lets ip be found in the sbin directories whatever PATH the test inherited; the
// trailing space lets arguments be appended directly.
constexpr const char* IP = "PATH=/usr/sbin:/sbin:/usr/bin:/bin ip ";

bool write_text(const char* path, const std::string& text) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A short write counts as a failure, since the kernel takes a map file's content in a single
    // write.
    bool ok = ::write(fd, text.data(), text.size()) == (ssize_t)text.size();
    ::close(fd);
    return ok;
}

// Becomes root of a new user namespace with a new network namespace; the reason on failure.
std::string enter_namespaces(void) {
    // Read before unshare: until a map is written the new namespace reports the overflow ids, and
    // the maps need the ids from outside.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return std::string("user and network namespaces refused: ") + std::strerror(errno);
    // An unprivileged process may write gid_map only after setgroups is denied, so this precedes
    // the maps.
    write_text("/proc/self/setgroups", "deny");
    // The fields are the id inside, the id outside and the count: for user 1000 the line is "0
    // 1000 1", which makes that user root inside and maps nobody else.
    if (!write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return std::string("user namespace maps refused: ") + std::strerror(errno);
    return "";
}

bool ip(const std::string& args, std::string* why) {
    std::string out;
    if (run_command(IP + args, &out) == 0) return true;
    *why = "ip " + args + ": " + out;
    return false;
}

} // namespace

netns_result netns_run(const std::function<int(line_channel&)>& a_side,
                       const std::function<int(line_channel&)>& b_side, int timeout_ms) {
    netns_result result;
    child_process a;
    const bool started = a.start([&](line_channel& parent) -> int {
        // A side that ends early closes its pipe; the other learns it from its reads.
        std::signal(SIGPIPE, SIG_IGN);
        std::string why = enter_namespaces();
        if (!why.empty()) {
            parent.send("skip " + why);
            return SKIPPED;
        }
        child_process b;
        if (!b.start([&](line_channel& to_a) -> int {
                if (::unshare(CLONE_NEWNET) != 0) {
                    to_a.send(std::string("skip second network namespace refused: ") + std::strerror(errno));
                    return SKIPPED;
                }
                to_a.send("ns");
                // The device vb does not exist until A has made the pair, so B waits before
                // configuring it.
                if (!to_a.expect("link", timeout_ms)) return 2;
                std::string fail;
                if (!ip(std::string("addr add ") + NETNS_B_ADDRESS + "/24 brd + dev vb", &fail) ||
                    !ip("link set vb up", &fail) || !ip("link set lo up", &fail)) {
                    to_a.send("skip " + fail);
                    return SKIPPED;
                }
                to_a.send("up");
                int r = b_side(to_a);
                // Sent on the channel the body used, so it arrives behind every line the body
                // wrote.
                to_a.send("b " + std::to_string(r));
                return r;
            })) {
            parent.send("skip no second process");
            return SKIPPED;
        }
        std::string line;
        // A must not make the link before this line: "netns <pid>" means the namespace B is in at
        // that moment, which before its unshare is still A's own.
        if (!b.channel.receive(&line, timeout_ms)) return 2;
        if (line.rfind("skip ", 0) == 0) {
            parent.send(line);
            return SKIPPED;
        }
        std::string fail;
        if (!ip("link add va type veth peer name vb netns " + std::to_string(b.pid), &fail) ||
            !ip(std::string("addr add ") + NETNS_A_ADDRESS + "/24 brd + dev va", &fail) || !ip("link set va up", &fail) ||
            !ip("link set lo up", &fail)) {
            parent.send("skip " + fail);
            return SKIPPED;
        }
        b.channel.send("link");
        if (!b.channel.receive(&line, timeout_ms)) return 2;
        if (line.rfind("skip ", 0) == 0) {
            parent.send(line);
            return SKIPPED;
        }
        const int ra = a_side(b.channel);
        // B's result follows its own lines; whatever A left unread before it is skipped.
        int rb = -1;
        // Without a "b " line before the channel ends or a read times out, rb stays -1, which the
        // caller sees as a failure.
        while (b.channel.receive(&line, timeout_ms))
            if (line.rfind("b ", 0) == 0) {
                rb = std::atoi(line.c_str() + 2);
                break;
            }
        b.wait(timeout_ms);
        parent.send("a " + std::to_string(ra) + " b " + std::to_string(rb));
        return 0;
    });
    if (!started) {
        result.skipped = true;
        result.reason = "no child process";
        return result;
    }
    std::string line;
    if (a.channel.receive(&line, timeout_ms)) {
        if (line.rfind("skip ", 0) == 0) {
            result.skipped = true;
            result.reason = line.substr(5);
        } else {
            // "a 0 b 1" gives result.a = 0 and result.b = 1; a field that does not match keeps its
            // -1.
            std::sscanf(line.c_str(), "a %d b %d", &result.a, &result.b);
        }
        a.wait(timeout_ms);
    } else {
        // skipped stays false and both results stay -1, so silence counts as a failure and not as
        // a refused namespace.
        result.reason = "the namespaces' processes gave no result in time (exit " + std::to_string(a.wait(timeout_ms)) + ")";
    }
    return result;
}
