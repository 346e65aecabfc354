// A server program a test starts (a broker, a STUN server): its standard output and error into
// a log file, waited for until it is ready, and ended with SIGTERM and waited for.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct server_process {
    pid_t pid = -1;
    enum start_result { READY, ENDED_AT_START, NOT_READY, NO_FORK };

    // Runs argv (argv[0] looked up on the PATH) with its output appended to log_path, and
    // polls ready() until it holds (READY), the program ended (ENDED_AT_START: the caller may
    // try other ports) or wait_ms passed (NOT_READY: it is stopped).
    start_result start(const std::vector<std::string>& argv, const std::string& log_path,
                       const std::function<bool()>& ready, int wait_ms);
    void stop(void);
    ~server_process() { stop(); }
};
