/*
 * Runs a mosquitto broker as a child process and keeps its port reserved through a held_port.
 * start holds a port, writes the configuration and waits until a connection succeeds; pause ends
 * the process but keeps the port, the address and the extra lines, from which resume starts it
 * again. port is positive only while a broker has been started and not paused or stopped, and
 * paused_port only between pause and a successful resume or a stop.
 */
#include "tests/support/mosquitto.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {
constexpr int START_TRIES = 8;
constexpr int READY_WAIT_MS = 30000;

bool to_addr(const char* address, int port, sockaddr_in* a) {
    std::memset(a, 0, sizeof *a);
    a->sin_family = AF_INET;
    a->sin_port = htons((uint16_t)port);
    return ::inet_pton(AF_INET, address, &a->sin_addr) == 1;
}

// A completed TCP connection is the whole test; nothing is sent, so the broker sees a client that
// leaves at once.
bool accepts(const char* address, int port) {
    sockaddr_in a;
    if (!to_addr(address, port, &a)) return false;
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}
} // namespace

namespace {
server_process::start_result run_broker(server_process& server, const temp_dir& dir, const std::string& address,
                                        int p, const std::string& extra) {
    // The further lines come last: an option they name again is theirs.
    std::string conf = "listener " + std::to_string(p) + " " + address +
                       "\nallow_anonymous true\npersistence false\nlog_dest stderr\n" + extra + "\n";
    std::string conf_path = dir.put("mosquitto.conf", conf);
    std::string log_path = dir.file("mosquitto.log");
    return server.start({"mosquitto", "-c", conf_path}, log_path, [&] { return accepts(address.c_str(), p); },
                        READY_WAIT_MS);
}
} // namespace

int mosquitto_server::start(const char* address, const std::string& extra) {
    stop();
    extra_ = extra;
    if (dir.path.empty()) {
        why = "no temporary folder";
        return -1;
    }
    address_ = address;
    for (int attempt = 0; attempt < START_TRIES; attempt++) {
        // The broker binds the held port with SO_REUSEADDR, beside the holding socket.
        held = held_port(SOCK_STREAM);
        // The right-hand side is built before the assignment releases the old port, so a retry
        // gets a different port from the one that just failed.
        const int p = held.port;
        if (p <= 0) {
            why = std::string("no port: ") + held.why;
            return -1;
        }
        const server_process::start_result r = run_broker(server, dir, address_, p, extra_);
        if (r == server_process::READY) {
            port = p;
            return port;
        }
        // Only an early end is worth another port; a failed fork or a broker that does not accept
        // in time ends the attempts here.
        if (r != server_process::ENDED_AT_START) {
            stop();
            why = r == server_process::NO_FORK ? "fork failed" : "mosquitto did not accept connections in time";
            return -1;
        }
        // Ended at start: another socket took the port first; another port is tried.
        why = "mosquitto ended at start: " + log();
    }
    return -1;
}

// This object holds no port of its own here: the other's socket keeps it, so the other should
// outlast this one. A paused other has port -1 and is refused.
int mosquitto_server::start_beside(const mosquitto_server& other, const char* address, const std::string& extra) {
    stop();
    if (dir.path.empty() || other.port <= 0) {
        why = "no temporary folder, or the other broker does not run";
        return -1;
    }
    address_ = address;
    extra_ = extra;
    if (run_broker(server, dir, address_, other.port, extra_) != server_process::READY) {
        why = "mosquitto did not start beside the other: " + log();
        return -1;
    }
    port = other.port;
    return port;
}

void mosquitto_server::stop(void) {
    server.stop();
    port = -1;
    paused_port = -1;
    held.release(); // only once the broker has ended
}

void mosquitto_server::pause(void) {
    if (port < 0) return;
    server.stop();
    paused_port = port;
    port = -1;
}

int mosquitto_server::resume(void) {
    // When not paused, the result is the current port, or -1 if no broker runs. A failed resume
    // keeps paused_port, so it can be tried again.
    if (paused_port < 0) return port;
    const server_process::start_result r = run_broker(server, dir, address_, paused_port, extra_);
    if (r != server_process::READY) {
        why = "mosquitto did not start again: " + log();
        return -1;
    }
    port = paused_port;
    paused_port = -1;
    return port;
}

std::string mosquitto_server::log(void) const { return read_file_or_missing(dir.file("mosquitto.log")); }

std::string mosquitto_server::put(const std::string& name, const std::string& bytes) const {
    const std::string path = dir.put(name, bytes);
    ::chmod(path.c_str(), 0644);
    ::chmod(dir.path.c_str(), 0755);
    return path;
}

std::string mosquitto_server::store_folder(void) const {
    // mkdir's mode is cut by the process's umask (0777 becomes 0755 under 022), so chmod sets it
    // in full.
    const std::string store = dir.file("store");
    ::mkdir(store.c_str(), 0777);
    ::chmod(store.c_str(), 0777);
    ::chmod(dir.path.c_str(), 0755);
    return store + "/";
}

std::vector<std::string> mosquitto_server::client_ids(void) const {
    std::vector<std::string> ids;
    const std::string text = log();
    const std::string mark = "New client connected from ";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        const size_t as = text.find(" as ", at);
        // The id lies between " as " and the next space: "... as ab (p2" gives "ab". An id with no
        // space after it yet is skipped.
        const size_t end = as == std::string::npos ? as : text.find(' ', as + 4);
        if (end != std::string::npos) ids.push_back(text.substr(as + 4, end - as - 4));
    }
    return ids;
}
