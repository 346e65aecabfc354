/*
 * Drives the memory card layer through its own calls and watches what comes of it on disk and in
 * its hooks. The write helpers put a frame in through guest RAM and move psx_cycles on by the
 * quiet time, so that a flush or vblank finds the change due. other_copy holds a card file's lock
 * from a child process, steered over two pipes. card_hooks_record points the hooks at one list in
 * this file, which card_reports and card_reports_of read back.
 */
#include "tests/support/card_files.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/core/mcd.h"
#include "runtime/guest/guest.h"
#include "runtime/platform/lock.h"
#include "tests/support/fixtures/card_image.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

void card_files_written_after_quiet(void) {
    const uint64_t now = psx_cycles;
    psx_cycles += MCD_QUIET_CYCLES;
    mcd_flush();
    psx_cycles = now;
}

bool card_frame_change(uint8_t byte) {
    constexpr uint32_t BUF = 0x80100000u;
    guest_write(BUF, std::vector<uint8_t>(MCD_FRAME_SIZE, byte).data(), MCD_FRAME_SIZE);
    return mcd_sector(0, 1000, BUF, 1) == 1;
}

std::string card_with_frame(uint8_t byte) {
    card_image c;
    std::fill(c.frame(1000), c.frame(1000) + MCD_FRAME_SIZE, byte);
    return c.str();
}

bool card_folder_gone_then_back(const std::string& card_path, uint8_t byte) {
    // card_path needs a folder part, since that folder is removed whole and made again, empty.
    const std::string folder = card_path.substr(0, card_path.rfind('/'));
    if (!card_frame_change(byte) || run_command("rm -rf '" + folder + "'") != 0) return false;
    // The clock stays moved on after this, unlike in card_files_written_after_quiet.
    psx_cycles += MCD_QUIET_CYCLES;
    mcd_vblank();
    return ::mkdir(folder.c_str(), 0755) == 0;
}

std::vector<std::string> card_temp_files(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<std::string> out;
    // With the error code given, a folder that cannot be opened yields no entries and so an empty
    // list.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string f = e.path().filename().string();
        // A match at position 0 only, so for "a.mcd" both "a.mcd.tmp" and "a.mcd.tmp.12.3" count
        // and "a.mcd" does not.
        if (f.rfind(name + ".tmp", 0) == 0) out.push_back(folder + "/" + f);
    }
    std::sort(out.begin(), out.end());
    return out;
}

other_copy::other_copy(const std::string& file) {
    int ready[2], stop[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(stop) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    // The child must close its own copy of stop's write end, or its read would never meet the end
    // of file that closing go brings.
    const bool started = child.run("another copy holding " + file, [&] {
        ::close(ready[0]);
        ::close(stop[1]);
        char c = platform_lock_take(file.c_str()) == PLATFORM_LOCK_TAKEN ? 'y' : 'n';
        return ::write(ready[1], &c, 1) != 1 || ::read(stop[0], &c, 1) < 0 ? 1 : 0;
    });
    pid = started ? child.pid : -1;
    ::close(ready[1]);
    ::close(stop[0]);
    go = stop[1];
    char c = 0;
    // The parent's copy of ready's write end is closed by now, so a child that died without
    // answering gives end of file here and not an endless wait.
    if (!started || ::read(ready[0], &c, 1) != 1 || c != 'y') end();
    ::close(ready[0]);
}

// Closing go comes before the wait, because the child sits in its read until then. Both fields go
// back to -1, so the destructor after an explicit end() does nothing.
void other_copy::end() {
    if (go >= 0) ::close(go);
    go = -1;
    if (pid > 0) child.wait();
    pid = -1;
}

namespace {
std::vector<card_report> reports;

// The reference holds only until the next report is added; the hooks fill in their extra fields at
// once.
card_report& report(card_hook hook, uint32_t port = 0, const char* path = "") {
    card_report r;
    r.hook = hook;
    r.port = port;
    r.path = path;
    reports.push_back(r);
    return reports.back();
}
} // namespace

void card_hooks_record(void) {
    reports.clear();
    mcd_hooks.card_written = [](uint32_t port, const char* path, int error) {
        report(card_hook::written, port, path).error = error;
    };
    mcd_hooks.cards_loaded = [] { report(card_hook::loaded); };
    mcd_hooks.card_lost = [](uint32_t port, const char* path, int error) {
        report(card_hook::lost, port, path).error = error;
    };
    mcd_hooks.card_in_use = [](uint32_t port, const char* path, int holder) {
        report(card_hook::in_use, port, path).holder = holder;
    };
    mcd_hooks.card_damaged = [](uint32_t port, const char* path, uint32_t frame, const char* what, uint32_t more) {
        card_report& r = report(card_hook::damaged, port, path);
        r.frame = frame;
        r.more = more;
        r.what = what;
    };
}

const std::vector<card_report>& card_reports(void) { return reports; }

std::vector<card_report> card_reports_of(card_hook hook) {
    std::vector<card_report> of;
    for (const card_report& r : reports)
        if (r.hook == hook) of.push_back(r);
    return of;
}
