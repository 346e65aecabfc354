#include "tests/support/mosquitto.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace {
constexpr int START_TRIES = 8;
constexpr auto READY_WAIT = std::chrono::seconds(30);

bool to_addr(const char* address, int port, sockaddr_in* a) {
    std::memset(a, 0, sizeof *a);
    a->sin_family = AF_INET;
    a->sin_port = htons((uint16_t)port);
    return ::inet_pton(AF_INET, address, &a->sin_addr) == 1;
}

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

int mosquitto_server::start(const char* address) {
    stop();
    if (dir.path.empty()) {
        why = "no temporary folder";
        return -1;
    }
    for (int attempt = 0; attempt < START_TRIES; attempt++) {
        // The broker binds the held port with SO_REUSEADDR, beside the holding socket.
        held = held_port(SOCK_STREAM);
        const int p = held.port;
        if (p <= 0) {
            why = std::string("no port: ") + held.why;
            return -1;
        }
        std::string conf = "listener " + std::to_string(p) + " " + address +
                           "\nallow_anonymous true\npersistence false\nlog_dest stderr\n";
        std::string conf_path = dir.put("mosquitto.conf", conf);
        std::string log_path = dir.file("mosquitto.log");
        pid = ::fork();
        if (pid < 0) {
            why = "fork failed";
            return -1;
        }
        if (pid == 0) {
            int null = ::open("/dev/null", O_RDWR);
            int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (null >= 0) ::dup2(null, 0);
            if (log >= 0) {
                ::dup2(log, 1);
                ::dup2(log, 2);
            }
            ::execlp("mosquitto", "mosquitto", "-c", conf_path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Poll until it accepts connections; a broker that ended at start is tried again on
        // another port.
        auto until = std::chrono::steady_clock::now() + READY_WAIT;
        bool ended = false;
        while (std::chrono::steady_clock::now() < until) {
            int status;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            if (accepts(address, p)) {
                port = p;
                return port;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            stop();
            why = "mosquitto did not accept connections in time";
            return -1;
        }
        pid = -1;
        why = "mosquitto ended at start: " + log();
    }
    return -1;
}

void mosquitto_server::stop(void) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
    port = -1;
    held.release(); // only once the broker has ended
}

std::string mosquitto_server::log(void) const { return read_file_or_missing(dir.file("mosquitto.log")); }
