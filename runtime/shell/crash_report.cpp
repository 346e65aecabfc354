// Fatal guest errors and crashes. The Windows build's crash filter also showed a message
// box; here the report runs inside a signal handler, where only async-signal-safe calls
// are allowed, so it writes the log lines alone (with write), then each card's last whole
// image to its file (through names fixed beforehand), and the system's own handling of the
// signal ends the process.
#include "runtime/shell/crash_report.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "runtime/core/cpu.h"
#include "runtime/core/mcd.h"
#include "runtime/platform/crash.h"
#include "runtime/platform/files.h"
#include "runtime/platform/paths.h"
#include "runtime/platform/terminal.h"
#include "runtime/shell/shell.h"

namespace {
struct text_out {
    char* at;
    size_t left; // room, one byte kept for the terminator
    size_t n;
};

void put(text_out* t, const char* s) {
    for (; *s && t->left > 1; s++, t->left--, t->n++) *t->at++ = *s;
}

void put_hex(text_out* t, uint64_t v, int digits) {
    char b[17];
    int n = 0;
    do {
        b[n++] = "0123456789abcdef"[v & 15];
        v >>= 4;
    } while ((v || n < digits) && n < 16);
    char r[17];
    for (int i = 0; i < n; i++) r[i] = b[n - 1 - i];
    r[n] = 0;
    put(t, r);
}

void put_decimal(text_out* t, uint64_t v) {
    char b[21];
    int n = 0;
    do {
        b[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    char r[21];
    for (int i = 0; i < n; i++) r[i] = b[n - 1 - i];
    r[n] = 0;
    put(t, r);
}
} // namespace

namespace {
// What the program is doing before the console runs, and the way round a crash there.
std::atomic<const char*> doing{nullptr}, way_round{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read in signal handlers");

// The last part of a path: the library's file name.
const char* file_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '/') name = p + 1;
    return name;
}
} // namespace

void crash_report_doing(const char* what, const char* round) {
    way_round.store(round);
    doing.store(what);
}

void crash_report_install(void) {
    psx_fatal_hook = fatal_hook;
    if (platform_crash_install(crash_filter) != 0)
        std::fprintf(stderr, "skarnel: the crash handler could not be installed\n");
}

void fatal_hook(const char* text) {
    char msg[CRASH_FATAL_TEXT];
    std::snprintf(msg, sizeof msg,
                  "The game stopped because of an internal error:\n\n%s\n\nDetails are in skarnel.log.",
                  text ? text : "");
    shell_report(msg);
}

size_t crash_format(char* out, size_t size, int code, const void* address, long sender, size_t* message,
                    const platform_crash_place* place) {
    if (message) *message = 0;
    if (size == 0) return 0;
    const char* what = doing.load();
    const char* round = what ? way_round.load() : nullptr;
    const bool library = place && place->file && !place->in_program;
    // The message as the Windows build wrote it (the exception code is the signal number
    // here, the address the faulting one). A signal that another process sent has no
    // faulting address: the sender is named instead. Before the console runs its registers
    // say nothing: what was being done is said, and the library the fault is in.
    text_out m{out, size < (size_t)CRASH_MESSAGE_TEXT ? size : (size_t)CRASH_MESSAGE_TEXT, 0};
    put(&m, "The game crashed (exception 0x");
    put_hex(&m, (uint32_t)code, 8);
    if (sender >= 0) {
        put(&m, " sent by process ");
        put_decimal(&m, (uint64_t)sender);
    } else if (address) {
        put(&m, " at 0x");
        put_hex(&m, (uint64_t)(uintptr_t)address, 1);
    } else {
        put(&m, " at (nil)");
    }
    put(&m, ")");
    if (what) {
        put(&m, " while ");
        put(&m, what);
        put(&m, ", before the game started");
    }
    if (library) {
        put(&m, ", in ");
        put(&m, file_name(place->file));
    }
    put(&m, ".\n\n");
    if (round) {
        put(&m, round);
        put(&m, "\n\n");
    }
    put(&m, "Details are in skarnel.log.");
    if (message) *message = m.n;
    text_out t{m.at, size - m.n, m.n};
    // Then, once the console runs, the guest's return address and stack registers and the
    // guest clock.
    if (!what) {
        put(&t, "\n  pc~ra=");
        put_hex(&t, R[31], 8);
        put(&t, " sp=");
        put_hex(&t, R[29], 8);
        put(&t, " cycles=");
        put_decimal(&t, psx_cycles);
    }
    // And the host's faulting instruction: its file with the offset inside it (for addr2line),
    // and the symbol before it.
    if (place && place->pc) {
        put(&t, "\n  host pc=0x");
        put_hex(&t, (uint64_t)(uintptr_t)place->pc, 1);
        if (place->file) {
            put(&t, " in ");
            put(&t, place->file);
            put(&t, "+0x");
            put_hex(&t, (uint64_t)((uintptr_t)place->pc - (uintptr_t)place->file_base), 1);
        }
        if (place->symbol && place->symbol_at) {
            put(&t, " (");
            put(&t, place->symbol);
            put(&t, "+0x");
            put_hex(&t, (uint64_t)((uintptr_t)place->pc - (uintptr_t)place->symbol_at), 1);
            put(&t, ")");
        }
    }
    put(&t, "\n");
    *t.at = 0;
    return t.n;
}

void crash_filter(int code, const void* address, long sender, const platform_crash_place* place) {
    char text[CRASH_MESSAGE_TEXT + PLATFORM_CRASH_PATH_MAX + 256];
    size_t message = 0;
    size_t n = crash_format(text, sizeof text, code, address, sender, &message, place);
    platform_crash_write(text, n);
    platform_terminal_write(text);
    crash_report_cards();
    // The box once the cards are written: it is another program, which this one does not
    // wait for.
    text[message] = 0;
    platform_crash_show_box(text);
}

void crash_report_set_box(void) {
    char self[PLATFORM_PATH_MAX];
    if (platform_executable_path(self, sizeof self) == 0) platform_crash_set_box(self, CRASH_BOX_OPTION);
}

size_t crash_card_lost_line(char* out, size_t size, uint32_t port, const char* path, const char* reason) {
    if (size == 0) return 0;
    text_out t{out, size, 0};
    put(&t, "skarnel: memory card ");
    put_decimal(&t, port + 1);
    put(&t, " (");
    put(&t, path);
    put(&t, ") could not be written (");
    put(&t, reason);
    put(&t, "): its changes are lost\n");
    *t.at = 0;
    return t.n;
}

void crash_report_cards(void) {
    mcd_end_card cards[MCD_PORTS];
    mcd_write_last_whole(cards);
    for (uint32_t port = 0; port < MCD_PORTS; port++) {
        const mcd_end_card& c = cards[port];
        char line[MCD_PATH_MAX + 200];
        text_out t{line, sizeof line, 0};
        switch (c.outcome) {
        case MCD_END_FAILED: {
            char buf[24];
            crash_card_lost_line(line, sizeof line, port, c.path, platform_error_text_safe(c.error, buf, sizeof buf));
            platform_crash_write(line, std::strlen(line));
            platform_terminal_write(line);
            continue;
        }
        case MCD_END_WRITTEN:
            put(&t, "mcd: ");
            put(&t, c.path);
            put(&t, c.save_cut ? ": a save going on is left out; the card's last whole image is written as the program ends\n"
                               : ": the card's last whole image is written as the program ends\n");
            break;
        case MCD_END_KEPT:
            if (!c.save_cut) continue;
            put(&t, "mcd: ");
            put(&t, c.path);
            put(&t, ": a save going on is left out; the file keeps the card's last whole image\n");
            break;
        case MCD_END_BUSY:
            put(&t, "mcd: ");
            put(&t, c.path);
            put(&t, " was being written as the program ended: it is left as it is\n");
            break;
        default:
            continue;
        }
        *t.at = 0;
        platform_crash_write(line, t.n);
    }
}

bool crash_report_last_run(const char* path, char* out, size_t size) {
    if (size == 0) return false;
    out[0] = 0;
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return false;
    // The report is among the log's last lines: the cards' lines alone follow it.
    constexpr long TAIL = 256 * 1024;
    static char tail[TAIL + 1];
    size_t got = 0;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long end = std::ftell(f);
        if (end > TAIL) std::fseek(f, end - TAIL, SEEK_SET);
        else std::fseek(f, 0, SEEK_SET);
        got = std::fread(tail, 1, TAIL, f);
    }
    std::fclose(f);
    const std::string_view text(tail, got);
    const std::string_view head = "The game crashed (";
    size_t at = std::string_view::npos;
    for (size_t from = text.size(); from > 0;) {
        at = text.rfind(head, from - 1);
        if (at == std::string_view::npos || at == 0 || text[at - 1] == '\n') break;
        from = at; // inside a line: not the report
        at = std::string_view::npos;
    }
    if (at == std::string_view::npos) return false;
    size_t n = 0;
    for (size_t i = at + head.size(); i < text.size() && text[i] != ')' && text[i] != '\n' && n + 1 < size; i++)
        out[n++] = text[i] >= 0x20 && text[i] < 0x7F ? text[i] : '?';
    out[n] = 0;
    return true;
}
