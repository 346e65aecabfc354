// The card files: each card's whole image (the newest in which the card was quiet), the
// write-back once a card has been quiet, the flush before the cards are loaded again and at
// the end, and the last-resort writer for the ends that cannot let the game go on.
//
// The game thread writes the card files; a last-resort writer may run on another thread (the
// one that takes the stop signals) or in a signal handler on any thread. They never write at
// once: whoever writes holds disk_owner, taken with a compare-and-swap (lock-free, so a signal
// handler may take it too). Once a last-resort writer has it, it keeps it: the process ends.
// Each whole image is a pair of buffers; a new one is copied into the buffer not in use and
// then made current, so the current one is whole even if the copy is cut by a crash.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/core/mcd.h"
#include "runtime/guest/guest.h"
#include "runtime/platform/crash.h"
#include "runtime/platform/files.h"

namespace {

constexpr int OWNER_FREE = 0, OWNER_CARDS = 1, OWNER_LAST_RESORT = 2;
constexpr int LAST_RESORT_WAIT_MS = 2000, LAST_RESORT_STEP_MS = 5;

std::atomic<int> disk_owner{OWNER_FREE};
thread_local int disk_depth; // holds taken by this thread (the card layer's, nested)

uint8_t whole[MCD_PORTS][2][MCD_SIZE];
std::atomic<int> whole_at[MCD_PORTS];      // the buffer holding the whole image
std::atomic<int> whole_on_disk[MCD_PORTS]; // its file holds it
std::atomic<int> newer[MCD_PORTS];         // the card has changed since
platform_crash_file files[MCD_PORTS];      // the names the last resort writes

static_assert(std::atomic<int>::is_always_lock_free, "taken in signal handlers");

bool has_file(uint32_t port) { return mcd_state.card_path[port][0] != 0; }

bool quiet(uint32_t port) {
    const uint64_t at = mcd_state.changed_at[port];
    return psx_cycles >= at && psx_cycles - at >= MCD_QUIET_CYCLES;
}

// The card's image as it is now becomes its whole image.
void keep_whole(uint32_t port) {
    const int next = 1 - whole_at[port].load();
    std::memcpy(whole[port][next], mcd_state.card[port], MCD_SIZE);
    whole_at[port].store(next);
    whole_on_disk[port].store(0);
    newer[port].store(0);
}

// The port's whole image to its file; the disk is held.
bool write_whole(uint32_t port) {
    const char* path = mcd_state.card_path[port];
    mcd_state.pending[port] = 0;
    errno = 0;
    const int refused = mcd_state.refused[port];
    if (!refused && platform_files_replace(path, whole[port][whole_at[port].load()], MCD_SIZE) == 0) {
        if (mcd_state.unsaved[port]) std::fprintf(stderr, "mcd: %s written again\n", path);
        mcd_state.unsaved[port] = 0;
        mcd_state.write_error[port] = 0;
        whole_on_disk[port].store(1);
        mcd_hooks.card_written(port, path, 0);
        return true;
    }
    const int error = refused ? refused : errno ? errno : EIO;
    std::fprintf(stderr, "mcd: no se puede escribir %s: %s\n", path, platform_error_text(error));
    mcd_state.unsaved[port] = 1;
    mcd_state.write_error[port] = error;
    mcd_hooks.card_written(port, path, error);
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
bool mcd_disk_take(void) {
    if (disk_depth > 0) {
        if (disk_owner.load() != OWNER_CARDS) return false; // taken over by a last resort
        disk_depth++;
        return true;
    }
    int free = OWNER_FREE;
    if (!disk_owner.compare_exchange_strong(free, OWNER_CARDS)) return false;
    disk_depth = 1;
    return true;
}

void mcd_disk_forget_last_resort(void) {
    disk_owner.store(OWNER_FREE);
    disk_depth = 0;
}

void mcd_disk_give(void) {
    if (disk_depth <= 0) return;
    if (--disk_depth > 0) return;
    int cards = OWNER_CARDS;
    disk_owner.compare_exchange_strong(cards, OWNER_FREE); // a last resort's stays its own
}

void mcd_card_loaded(uint32_t port, bool on_disk) {
    if (!mcd_disk_take()) return;
    keep_whole(port);
    whole_on_disk[port].store(on_disk ? 1 : 0);
    if (has_file(port)) platform_crash_file_prepare(&files[port], mcd_state.card_path[port]);
    mcd_disk_give();
}

bool mcd_save(uint32_t port) {
    if (!has_file(port)) return true; // the in-memory card of volatile mode, or no card
    // A last-resort writer owns the files: the program is ending, and it writes them.
    if (!mcd_disk_take()) return false;
    keep_whole(port);
    platform_crash_file_prepare(&files[port], mcd_state.card_path[port]); // the file as it is now
    const bool ok = write_whole(port);
    mcd_disk_give();
    return ok;
}

// The console writes a card at once, frame by frame as the game's save goes. Here the card
// file waits until the card has had no write for MCD_QUIET_CYCLES, counted from its last
// write, so that it holds a whole save: the directory frame alone, or a save's first block
// without the rest, never reaches the file, and a kill at any moment leaves the old save or
// the new one.
void mcd_changed(uint32_t port) {
    if (port >= MCD_PORTS || !has_file(port)) return; // no file: volatile mode
    mcd_state.pending[port] = 1;
    mcd_state.changed_at[port] = psx_cycles;
    newer[port].store(1, std::memory_order_relaxed);
}

void mcd_vblank(void) {
    for (uint32_t port = 0; port < MCD_PORTS; port++) {
        if (!mcd_state.pending[port]) continue;
        // A clock set back (a console reset): the quiet time counts from now.
        if (psx_cycles < mcd_state.changed_at[port]) mcd_state.changed_at[port] = psx_cycles;
        if (!quiet(port)) continue;
        // A failed write waits for the next change: the card is not written again and again.
        mcd_save(port);
    }
}

int mcd_busy(void) {
    for (uint32_t port = 0; port < MCD_PORTS; port++)
        if (mcd_state.pending[port] && !quiet(port)) return 1;
    return 0;
}

int mcd_unsaved(uint32_t port) { return port < MCD_PORTS && mcd_state.unsaved[port] ? 1 : 0; }

int mcd_flush(void) {
    if (!mcd_disk_take()) return 0;
    for (uint32_t port = 0; port < MCD_PORTS; port++) {
        if (!has_file(port)) continue;
        if (mcd_state.pending[port] && quiet(port)) {
            mcd_save(port);
            continue;
        }
        if (mcd_state.pending[port]) {
            // Written less than half a second ago: the game may be in the middle of a save.
            std::fprintf(stderr,
                         "mcd: %s was written less than half a second ago (a save may be going on): "
                         "its file keeps the card's last whole image\n",
                         mcd_state.card_path[port]);
            mcd_state.pending[port] = 0;
            if (!whole_on_disk[port].load()) write_whole(port);
        } else if (mcd_state.unsaved[port]) {
            write_whole(port);
        }
    }
    mcd_disk_give();
    return 1;
}

void mcd_write_last_whole(mcd_end_card out[MCD_PORTS]) {
    for (uint32_t port = 0; port < MCD_PORTS; port++) out[port] = mcd_end_card{MCD_END_NONE, 0, 0, ""};
    // The files become this writer's for good. Held by this very thread, the card layer's
    // write was cut (a crash inside it): it is taken over, its temporary file written again.
    bool mine = false;
    for (int waited = 0;; waited += LAST_RESORT_STEP_MS) {
        int free = OWNER_FREE;
        if (disk_owner.compare_exchange_strong(free, OWNER_LAST_RESORT)) {
            mine = true;
            break;
        }
        if (free == OWNER_LAST_RESORT) return; // another last resort is writing them
        if (disk_depth > 0) {
            disk_owner.store(OWNER_LAST_RESORT);
            mine = true;
            break;
        }
        if (waited >= LAST_RESORT_WAIT_MS) break;
        platform_crash_wait_ms(LAST_RESORT_STEP_MS);
    }
    for (uint32_t port = 0; port < MCD_PORTS; port++) {
        if (!has_file(port)) continue;
        mcd_end_card& c = out[port];
        c.path = mcd_state.card_path[port];
        c.save_cut = newer[port].load();
        if (!mine) {
            c.outcome = MCD_END_BUSY;
            continue;
        }
        if (whole_on_disk[port].load()) {
            c.outcome = MCD_END_KEPT;
            continue;
        }
        const int refused = mcd_state.refused[port];
        c.error = refused ? refused
                          : platform_crash_file_replace(&files[port], whole[port][whole_at[port].load()], MCD_SIZE);
        c.outcome = c.error ? MCD_END_FAILED : MCD_END_WRITTEN;
        if (!c.error) whole_on_disk[port].store(1);
    }
}

// The whole images go with the cards: a reset leaves none, and the files free, unless a last
// resort has them: it is ending the program and writing them, and they stay its own.
void mcd_disk_reset(void) {
    int cards = OWNER_CARDS;
    if (!disk_owner.compare_exchange_strong(cards, OWNER_FREE) && cards == OWNER_LAST_RESORT) return;
    disk_depth = 0;
    for (uint32_t port = 0; port < MCD_PORTS; port++) {
        whole_at[port].store(0);
        whole_on_disk[port].store(1);
        newer[port].store(0);
        std::memset(&files[port], 0, sizeof files[port]);
    }
}
