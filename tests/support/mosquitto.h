// A mosquitto MQTT broker for one test, on a port the system assigned and held for it (no
// other test is given the port while the broker may use it), on a loopback address, with its
// configuration in a temporary folder; stopped and removed when the object goes.
#pragma once
#include <string>
#include <vector>

#include "tests/support/held_port.h"
#include "tests/support/server_process.h"
#include "tests/support/tempdir.h"

struct mosquitto_server {
    int port = -1; // -1 while no broker runs
    std::string why; // what went wrong when start failed

    // Starts the broker on the address (a 127.x.y.z address) and a port held for it, with
    // the configuration's further lines (a broker as an operator sets one up: no anonymous
    // clients, a connection limit, an ACL ...); waits until it accepts connections. Returns the
    // port, or -1.
    int start(const char* address = "127.0.0.1", const std::string& extra = std::string());
    // Starts it on another's port (held by that one) at another loopback address, so that both
    // are brokers of one port setting. Returns the port, or -1.
    int start_beside(const mosquitto_server& other, const char* address, const std::string& extra = std::string());
    // A file of the broker's configuration folder (an ACL), and a folder the broker may write
    // its store in (persistence): their paths. (Started as root, mosquitto reads the one and
    // writes the other as its own user: both are open to it.)
    std::string put(const std::string& name, const std::string& bytes) const;
    std::string store_folder(void) const;
    void stop(void);
    // The broker ended as a restart ends it (every connection closed, nothing retained), its
    // port still held; resume starts it again there. resume returns the port, or -1.
    void pause(void);
    int resume(void);
    std::string log(void) const; // what the broker wrote
    // The client ids of the connections it logged, in order (across pauses).
    std::vector<std::string> client_ids(void) const;
    ~mosquitto_server() { stop(); }

private:
    std::string address_, extra_;
    int paused_port = -1;
    server_process server;
    held_port held;
    temp_dir dir;
};
