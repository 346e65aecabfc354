// Two network namespaces joined by a veth pair, for tests of local-network traffic that
// must never leave the machine: a child process makes a user namespace of its own (no
// privilege needed) with a fresh network namespace, side A, and a grandchild a second
// network namespace inside it, side B. A holds NETNS_A_ADDRESS and B NETNS_B_ADDRESS on one
// /24 (with lo up on both sides); nothing else is reachable from either. Each side runs its
// body and talks to the other side through a line channel; the test process only waits.
#pragma once
#include <functional>
#include <string>

#include "tests/support/child_process.h"

constexpr const char* NETNS_A_ADDRESS = "10.211.0.1";
constexpr const char* NETNS_B_ADDRESS = "10.211.0.2";

// What netns_run found.
struct netns_result {
    bool skipped = false; // the kernel or the system refused the namespaces; reason says why
    int a = -1, b = -1;   // the sides' results (0: passed)
    std::string reason;
};

// Runs a_side in A and b_side in B (each given the channel to the other side), at most
// timeout_ms in all. A side's non-zero result is a failure; what it wrote to standard error
// is in the test's output.
netns_result netns_run(const std::function<int(line_channel& to_b)>& a_side,
                       const std::function<int(line_channel& to_a)>& b_side, int timeout_ms = 30000);
