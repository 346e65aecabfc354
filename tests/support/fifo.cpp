#include "tests/support/fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

bool make_fifo(const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }

bool finishes_within(int ms, const std::vector<std::string>& fifos,
                     const std::function<void()>& body) {
    std::packaged_task<void()> task(body);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    bool in_time = done.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
    // Unblock a reader that waits for a writer (each end opened once lets one open return;
    // a reader that then reads sees the end of the data).
    while (!in_time && done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        for (const std::string& f : fifos) {
            int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    }
    runner.join();
    return in_time;
}
