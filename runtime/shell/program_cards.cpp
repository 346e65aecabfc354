// The program's card files: one copy of the game per card file (the files' locks claimed
// before the boot, or the program ends saying which card another copy holds), and the cards
// written at every end of the program, also at an exit from inside the runtime and at a stop
// signal that ends the process at once.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/mcd.h"
#include "runtime/platform/crash.h"
#include "runtime/platform/files.h"
#include "runtime/platform/thread.h"
#include "runtime/shell/crash_report.h"
#include "runtime/shell/startup.h"

namespace {
std::atomic<int> cards_ended{0};

// The cards when the process ends through exit() from inside the runtime (out of memory, a
// fatal error): on the game thread as shell_exit writes them; from another thread, where the
// game may still be changing them, each card's last whole image.
void cards_at_exit(void) {
    if (shell_on_game_thread()) shell_cards_end();
    else if (!cards_ended.load()) crash_report_cards();
}
void cards_last_words(int) { crash_report_cards(); }
} // namespace

void shell_cards_end(void) {
    if (cards_ended.exchange(1)) return;
    // The cards' last changes, still waiting for a quiet moment, go to their files (a card in
    // the middle of a save keeps its last whole image).
    if (!mcd_flush()) {
        // A last resort (a second stop signal, a crash on another thread) is writing the cards
        // and ends the program once they are whole: an exit here would cut its write, and the
        // cards' lines are its own.
        for (;;) platform_crash_wait_ms(1000);
    }
    for (uint32_t port = 0; port < MCD_PORTS; port++) {
        if (!mcd_unsaved(port)) continue;
        char line[MCD_PATH_MAX + 200];
        crash_card_lost_line(line, sizeof line, port, mcd_state.card_path[port],
                             platform_error_text(mcd_state.write_error[port]));
        shell_say("%s", line);
    }
}

void shell_install_card_guards(void) {
    static bool installed;
    if (installed) return;
    installed = true;
    std::atexit(cards_at_exit);
    platform_set_last_words(cards_last_words);
}

void shell_card_in_use(uint32_t port, const char* path, int holder) {
    if (holder) std::fprintf(stderr, "skarnel: process %d holds %s\n", holder, path);
    char text[MCD_PATH_MAX + 128];
    std::snprintf(text, sizeof text, "memory card %u (%s) is in use by another copy of the game", port + 1, path);
    shell_fail(text, SHELL_EXIT_STARTUP);
}

void shell_claim_cards(void) {
    char path[MCD_PATH_MAX + 1];
    int holder = 0;
    const uint32_t port = mcd_claim_files(path, sizeof path, &holder);
    if (port < MCD_PORTS) shell_card_in_use(port, path, holder);
}
