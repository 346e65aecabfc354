// A mosquitto MQTT broker for one test, on a free port of a loopback address, with its
// configuration in a temporary folder; stopped and removed when the object goes.
#pragma once
#include <sys/types.h>

#include <string>

#include "tests/support/tempdir.h"

struct mosquitto_server {
    pid_t pid = -1;
    int port = -1; // -1 while no broker runs
    std::string why; // what went wrong when start failed

    // Starts the broker on the address (a 127.x.y.z address) and a port it is free on, or
    // on the given port; waits until it accepts connections. Returns the port, or -1.
    int start(const char* address = "127.0.0.1", int wanted_port = 0);
    void stop(void);
    std::string log(void) const; // what the broker wrote
    ~mosquitto_server() { stop(); }

private:
    temp_dir dir;
};

// A TCP port that was free on the address a moment ago (the system's choice), or -1.
int free_tcp_port(const char* address);
