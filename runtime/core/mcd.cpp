// Card images: the empty card, loading and checking the card files at the console reset
// (a damaged one is renamed aside and replaced by a fresh card, unless the player made it
// read-only; a link whose file is missing is left alone; a newer image that a cut write left
// in the temporary file is kept aside), volatile mode, the block chains, raw frames. The
// write-back to the files is in mcd_disk.cpp.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/bios.h"
#include "runtime/core/cpu.h"
#include "runtime/core/mcd.h"
#include "runtime/guest/guest.h"
#include "runtime/platform/crash.h"
#include "runtime/platform/files.h"
#include "runtime/platform/lock.h"
#include "runtime/platform/terminal.h"

mcd_state_t mcd_state;

static_assert(MCD_QUIET_CYCLES == PSX_CYCLES_PER_SECOND / 2, "half a second of console time");

namespace {
void no_report(uint32_t, const char*, int) {}
void nothing(void) {}
void no_damage(uint32_t, const char*, uint32_t, const char*, uint32_t) {}
} // namespace

mcd_hooks_t mcd_hooks = {no_report, nothing, no_report, no_report, no_damage};
void mcd_hooks_set_defaults(void) { mcd_hooks = mcd_hooks_t{no_report, nothing, no_report, no_report, no_damage}; }

namespace {

constexpr int CHAIN_LOG_MAX = 32; // broken-chain lines per process
int chain_logs;

const char* const ENV_PATH[MCD_PORTS] = {"SK_MEMCARD", "SK_MEMCARD2"};
const char* const DEFAULT_PATH[MCD_PORTS] = {"memcard1.mcd", ""};

// The card files whose locks the loaded cards hold (empty: none).
char locked[MCD_PORTS][MCD_PATH_MAX + 1];

const char* path_of(uint32_t port) {
    const char* env = std::getenv(ENV_PATH[port]);
    return env ? env : DEFAULT_PATH[port];
}

// The lock of the port's card file: true when this program holds it now (or no lock file can
// be made there, said in the log: the card is not kept from another copy then). False when
// another copy of the game holds it, said in the log and to mcd_hooks.
bool lock_card(uint32_t port, const char* path) {
    int holder = 0;
    const int r = platform_lock_take(path, &holder);
    if (r == PLATFORM_LOCK_IN_USE) {
        std::fprintf(stderr,
                     "mcd: memory card %u (%s) is in use by another copy of the game (process %d): it is "
                     "not loaded\n",
                     port + 1, path, holder);
        mcd_hooks.card_in_use(port, path, holder);
        return false;
    }
    // A folder that is missing or read-only takes no write of the card either: no copy can
    // lose another's saves there, and the card's own lines say why its writes fail.
    if (r == PLATFORM_LOCK_FAILED && errno != ENOENT && errno != EACCES && errno != EROFS && errno != ENOTDIR)
        std::fprintf(stderr, "mcd: %s cannot be locked (%s): another copy of the game is not kept from it\n",
                     path, platform_error_text(errno));
    return true;
}

void close_all(void) {
    std::memset(mcd_state.fds, 0, sizeof mcd_state.fds);
    mcd_state.find_port = 0;
    mcd_state.find_idx = MCD_DIR_END;
    std::memset(mcd_state.find_pat, 0, sizeof mcd_state.find_pat);
}

// Formats the port's image and writes it to its file. When the file cannot be written the
// card lives in memory only, until a save succeeds; the log says so.
void fresh_card(uint32_t port) {
    mcd_format_image(mcd_state.card[port]);
    if (!mcd_save(port))
        std::fprintf(stderr, "mcd: the new card of %s is in memory only, until it can be saved\n",
                     mcd_state.card_path[port]);
}

void load_cards(void);

// The card file as read: one byte more than a card, so that a longer file is seen.
uint8_t file_bytes[MCD_SIZE + 1];

// A whole card image left in a temporary file of the card's: the replacement that wrote it
// was cut before its rename (a crash while the write was stalled), in the last resort's
// fixed temporary file or in one of a write of a program that has ended. It is newer than the
// card file, but no save of the player's is loaded from a file the program did not finish:
// it is kept aside under a name that says so, and the log and the terminal tell the player.
// Anything else there (a write cut short, the card's own bytes) is left for the next write,
// which removes it.
uint8_t left_bytes[MCD_SIZE + 1];
void keep_newer_image_in(uint32_t port, const char* target, const char* temp) {
    size_t got = 0;
    if (platform_files_read(temp, left_bytes, sizeof left_bytes, &got) != PLATFORM_FILE_OK) return;
    if (got != MCD_SIZE || left_bytes[0] != 'M' || left_bytes[1] != 'C') return;
    size_t card = 0;
    if (platform_files_read(target, file_bytes, sizeof file_bytes, &card) == PLATFORM_FILE_OK &&
        card == MCD_SIZE && std::memcmp(file_bytes, left_bytes, MCD_SIZE) == 0)
        return;
    char base[PLATFORM_CRASH_PATH_MAX + 8], aside[PLATFORM_CRASH_PATH_MAX + 16];
    std::snprintf(base, sizeof base, "%s.newer", target);
    char line[5 * PLATFORM_CRASH_PATH_MAX + 400];
    if (platform_files_set_aside_as(temp, base, aside, sizeof aside) != 0) {
        std::snprintf(line, sizeof line,
                      "mcd: memory card %u: %s holds a newer image than %s, left by a write that did not "
                      "finish, and cannot be kept aside (%s); the card is loaded from %s\n",
                      port + 1, temp, target, platform_error_text(errno), target);
    } else {
        std::snprintf(line, sizeof line,
                      "mcd: memory card %u: a newer image than %s was left in %s by a write that did not "
                      "finish (the program ended during it): it is kept as %s and the card is loaded from "
                      "%s; to use the newer image, put it in the card's place while the game is closed\n",
                      port + 1, target, temp, aside, target);
    }
    std::fputs(line, stderr);
    platform_terminal_write(line);
}

struct newer_search {
    uint32_t port;
    const char* target;
};

void keep_newer_image(uint32_t port) {
    platform_crash_file names;
    platform_crash_file_prepare(&names, mcd_state.card_path[port]);
    if (names.refused) return;
    keep_newer_image_in(port, names.target, names.temp);
    newer_search search{port, names.target};
    platform_files_abandoned_temps(
        names.target,
        [](const char* temp, void* ctx) {
            const newer_search* s = static_cast<const newer_search*>(ctx);
            keep_newer_image_in(s->port, s->target, temp);
        },
        &search);
}

// What is wrong with a directory frame of the card as loaded, or null: its XOR, its state (one
// of a file's blocks or a free one), a file's name (printable ASCII, not empty), its link to
// the next block (within the directory, never back to a block of the same file).
const char* damage_of(const uint8_t* image, uint32_t k) {
    const uint8_t* f = image + k * MCD_FRAME_SIZE;
    uint8_t x = 0;
    for (uint32_t i = 0; i < MCD_FRAME_XOR; i++) x ^= f[i];
    if (x != f[MCD_FRAME_XOR]) return "wrong XOR";
    const uint8_t state = f[MCD_DIR_STATE];
    if ((state & 0xF0) == MCD_STATE_FREE) return nullptr;
    if (state != MCD_STATE_FIRST && state != MCD_STATE_MIDDLE && state != MCD_STATE_LAST) return "bad state";
    if (state == MCD_STATE_FIRST) {
        const uint8_t* name = f + MCD_DIR_NAME;
        if (!name[0]) return "bad name";
        for (uint32_t i = 0; i < MCD_NAME_MAX && name[i]; i++)
            if (name[i] < 0x20 || name[i] > 0x7E) return "bad name";
        uint32_t seen = 0, frame = k;
        for (;;) {
            seen |= 1u << frame;
            const uint8_t* g = image + frame * MCD_FRAME_SIZE;
            const uint16_t next = (uint16_t)(g[MCD_DIR_NEXT] | g[MCD_DIR_NEXT + 1] << 8);
            if (next == MCD_NO_NEXT) break;
            frame = (uint32_t)next + 1;
            if (frame < MCD_DIR_FIRST || frame >= MCD_DIR_END) return "link out of the directory";
            if (seen & (1u << frame)) return "looping chain";
        }
    }
    return nullptr;
}

// Each damaged directory frame of the card just loaded is logged, and the card layer's hooks
// told once; the card and its file stay as they are (the game's own card code meets them as
// the console's would).
void report_damage(uint32_t port) {
    uint32_t first = 0, count = 0;
    const char* first_what = nullptr;
    for (uint32_t k = MCD_DIR_FIRST; k < MCD_DIR_END; k++) {
        const char* what = damage_of(mcd_state.card[port], k);
        if (!what) continue;
        std::fprintf(stderr, "mcd: card %u (%s): directory frame %u is damaged (%s); the file is left as it is\n",
                     port + 1, mcd_state.card_path[port], k, what);
        if (!count++) {
            first = k;
            first_what = what;
        }
    }
    if (count) mcd_hooks.card_damaged(port, mcd_state.card_path[port], first, first_what, count - 1);
}

// Loads the card file of a port with a path. A missing file becomes a fresh card; a file
// that is there but is no card image is renamed aside first, so its bytes are kept. When
// it cannot be moved, the port has no card: nothing may be written over it. A file the
// player made read-only is never moved or replaced: when it is no card, the game runs with
// a fresh card in memory, whose saves fail as every save to a read-only card does.
void load_card(uint32_t port) {
    const char* path = mcd_state.card_path[port];
    uint8_t* image = mcd_state.card[port];
    keep_newer_image(port);
    size_t got = 0;
    int st = platform_files_read(path, file_bytes, sizeof file_bytes, &got);
    if (st == PLATFORM_FILE_OK && got == MCD_SIZE && file_bytes[0] == 'M' && file_bytes[1] == 'C') {
        std::memcpy(image, file_bytes, MCD_SIZE);
        mcd_state.card_on[port] = 1;
        mcd_card_loaded(port, true);
        report_damage(port);
        return;
    }
    char target[MCD_PATH_MAX + 1];
    if (st == PLATFORM_FILE_MISSING && platform_files_dangling_link(path, target, sizeof target)) {
        // The player's card lies behind the link (a folder not mounted): a fresh card written
        // in the link's place would lose the link, and later the card behind it. The game gets
        // a card in memory whose saves are refused until the cards are loaded again.
        std::fprintf(stderr,
                     "mcd: %s is a link to %s, which is missing (a folder not mounted?): the link is "
                     "left as it is, and the game uses a card in memory that is not saved\n",
                     path, target);
        mcd_format_image(image);
        mcd_state.card_on[port] = 1;
        mcd_state.refused[port] = ENOLINK;
        mcd_card_loaded(port, true); // nothing of it to write at the end
        mcd_hooks.card_written(port, path, ENOLINK);
        return;
    }
    if (st == PLATFORM_FILE_MISSING) {
        mcd_state.card_on[port] = 1;
        fresh_card(port);
        return;
    }
    // A longer file is no card either, whatever its start: the next save would cut it to a
    // card's size, and what lay after the first 128 KiB would be lost.
    const char* why = st != PLATFORM_FILE_OK                          ? "unreadable"
                      : got < MCD_SIZE                                ? "too short"
                      : file_bytes[0] != 'M' || file_bytes[1] != 'C' ? "no MC header"
                                                                      : "too long";
    if (platform_files_read_only(path)) {
        std::fprintf(stderr,
                     "mcd: %s is not a valid card (%s) and is read-only: it is left as it is; the "
                     "game uses a card in memory\n",
                     path, why);
        mcd_format_image(image);
        mcd_state.card_on[port] = 1;
        mcd_card_loaded(port, true); // its saves fail as saves to a read-only card do
        return;
    }
    char aside[MCD_PATH_MAX + 32];
    if (platform_files_set_aside(path, ".damaged", aside, sizeof aside) != 0) {
        std::fprintf(stderr,
                     "mcd: %s is not a valid card (%s) and cannot be moved aside; port %u has no card\n",
                     path, why, port);
        std::memset(image, 0, MCD_SIZE);
        mcd_state.card_on[port] = 0;
        mcd_card_loaded(port, true); // no card: nothing may be written over the file
        return;
    }
    std::fprintf(stderr, "mcd: %s is not a valid card (%s): kept as %s; a new card in %s\n", path,
                 why, aside, path);
    mcd_state.card_on[port] = 1;
    fresh_card(port);
}

} // namespace

// ---------------------------------------------------------------------------
uint8_t* mcd_frame(uint32_t port, uint32_t frame) {
    return mcd_state.card[port] + frame * MCD_FRAME_SIZE;
}

void mcd_seal(uint8_t* frame) {
    uint8_t x = 0;
    for (uint32_t i = 0; i < MCD_FRAME_XOR; i++) x ^= frame[i];
    frame[MCD_FRAME_XOR] = x;
}

void mcd_format_image(uint8_t* image) {
    std::memset(image, 0, MCD_SIZE);
    uint8_t* header = image + MCD_HEADER_FRAME * MCD_FRAME_SIZE;
    header[0] = 'M';
    header[1] = 'C';
    mcd_seal(header);
    for (uint32_t k = MCD_DIR_FIRST; k < MCD_DIR_END; k++) {
        uint8_t* f = image + k * MCD_FRAME_SIZE;
        f[MCD_DIR_STATE] = MCD_STATE_FREE;
        f[MCD_DIR_NEXT] = f[MCD_DIR_NEXT + 1] = 0xFF;
        mcd_seal(f);
    }
    for (uint32_t k = MCD_BROKEN_FIRST; k < MCD_BROKEN_END; k++) {
        uint8_t* f = image + k * MCD_FRAME_SIZE;
        std::memset(f, 0xFF, 4);
        f[8] = f[9] = 0xFF;
        mcd_seal(f);
    }
    std::memcpy(image + MCD_HEADER_COPY_FRAME * MCD_FRAME_SIZE, header, MCD_FRAME_SIZE);
}

uint32_t mcd_chain(uint32_t port, uint32_t first, uint32_t out[MCD_BLOCKS - 1], bool* broken) {
    *broken = false;
    uint32_t seen = 0, n = 0, frame = first;
    for (;;) {
        if (frame < MCD_DIR_FIRST || frame >= MCD_DIR_END || (seen & (1u << frame))) {
            *broken = true;
            if (chain_logs < CHAIN_LOG_MAX) {
                chain_logs++;
                std::fprintf(stderr, "mcd: broken block chain on card %u (the file of block %u)\n",
                             port + 1, first);
            }
            return n;
        }
        seen |= 1u << frame;
        out[n++] = frame;
        const uint8_t* f = mcd_frame(port, frame);
        uint16_t next = (uint16_t)(f[MCD_DIR_NEXT] | f[MCD_DIR_NEXT + 1] << 8);
        if (next == MCD_NO_NEXT) return n;
        frame = (uint32_t)next + 1;
    }
}

// ---------------------------------------------------------------------------
void mcd_reset(void) {
    // No cards: their files are free for another copy.
    for (uint32_t port = 0; port < MCD_PORTS; port++)
        if (locked[port][0]) platform_lock_give(locked[port]);
    std::memset(locked, 0, sizeof locked);
    std::memset(&mcd_state, 0, sizeof mcd_state);
    mcd_disk_reset();
    close_all();
}

void mcd_set_volatile_mode(int on) { mcd_state.volatile_mode = on != 0; }

void mcd_init(void) {
    // The card files are the card layer's while they change; a last-resort writer that owns
    // them already ends the program, and writes them itself.
    if (!mcd_disk_take()) return;
    // Changes not yet in their files go there before the files are read again: the cards of
    // the profile or session now ending (whatever mode comes next). What cannot be written is
    // dropped with the card, and said so after the cards' old lines are cleared.
    mcd_flush();
    int32_t lost[MCD_PORTS] = {0, 0};
    char lost_path[MCD_PORTS][MCD_PATH_MAX + 1];
    for (uint32_t port = 0; port < MCD_PORTS; port++) {
        if (mcd_state.unsaved[port]) {
            std::fprintf(stderr, "mcd: the changes to %s that could not be written are lost\n",
                         mcd_state.card_path[port]);
            lost[port] = mcd_state.write_error[port] ? mcd_state.write_error[port] : EIO;
            std::memcpy(lost_path[port], mcd_state.card_path[port], sizeof lost_path[port]);
        }
        mcd_state.pending[port] = mcd_state.unsaved[port] = 0;
        mcd_state.write_error[port] = mcd_state.refused[port] = 0;
    }
    mcd_hooks.cards_loaded();
    for (uint32_t port = 0; port < MCD_PORTS; port++)
        if (lost[port]) mcd_hooks.card_lost(port, lost_path[port], lost[port]);
    load_cards();
    mcd_disk_give();
}

namespace {
void load_cards(void) {
    close_all();
    if (mcd_state.volatile_mode) {
        std::memset(mcd_state.card, 0, sizeof mcd_state.card);
        std::memset(mcd_state.card_path, 0, sizeof mcd_state.card_path);
        mcd_state.card_on[0] = 1;
        mcd_state.card_on[1] = 0;
        mcd_format_image(mcd_state.card[0]);
        std::fprintf(stderr,
                     "mcd: online session uses a new card in RAM; profile files untouched\n");
        return;
    }
    char was_locked[MCD_PORTS][MCD_PATH_MAX + 1];
    std::memcpy(was_locked, locked, sizeof locked);
    std::memset(locked, 0, sizeof locked);
    for (uint32_t port = 0; port < MCD_PORTS; port++) {
        const char* path = path_of(port);
        std::memset(mcd_state.card_path[port], 0, sizeof mcd_state.card_path[port]);
        mcd_state.card_on[port] = 0;
        if (!*path) continue;
        if (std::strlen(path) > MCD_PATH_MAX) {
            // A shortened path would name some other file.
            std::fprintf(stderr, "mcd: card path too long (%s); port %u has no card\n", ENV_PATH[port],
                         port);
            continue;
        }
        // A card another copy of the game holds is not loaded: that copy writes it whole from
        // its own image, and this one's saves would be lost under it, or its own under this.
        if (!lock_card(port, path)) continue;
        std::strcpy(locked[port], path);
        std::strcpy(mcd_state.card_path[port], path);
        load_card(port);
    }
    // The cards given up now (taken again above when they stay) are free for another copy.
    for (uint32_t port = 0; port < MCD_PORTS; port++)
        if (was_locked[port][0]) platform_lock_give(was_locked[port]);
}
} // namespace

uint32_t mcd_claim_files(char* path, size_t cap, int* holder) {
    for (uint32_t port = 0; port < MCD_PORTS; port++) {
        const char* p = path_of(port);
        if (!*p || std::strlen(p) > MCD_PATH_MAX) continue;
        if (platform_lock_take(p, holder) == PLATFORM_LOCK_IN_USE) {
            std::snprintf(path, cap, "%s", p);
            return port;
        }
    }
    return MCD_PORTS;
}

namespace {
} // namespace

int32_t mcd_present(uint32_t port) { return port < MCD_PORTS && mcd_state.card_on[port] ? 1 : 0; }

int32_t mcd_sector(uint32_t port, uint32_t frame, uint32_t buf, int write) {
    if (!mcd_present(port) || frame >= MCD_FRAMES) return 0;
    uint8_t* f = mcd_frame(port, frame);
    if (write) {
        for (uint32_t i = 0; i < MCD_FRAME_SIZE; i++) f[i] = (uint8_t)LBU(buf + i);
        mcd_changed(port);
        return 1;
    }
    for (uint32_t i = 0; i < MCD_FRAME_SIZE; i++) SB(buf + i, f[i]);
    return 1;
}

void mcd_install(void) {
    bios_card.mcd_open = mcd_open;
    bios_card.mcd_lseek = mcd_lseek;
    bios_card.mcd_rw = mcd_rw;
    bios_card.mcd_close = mcd_close;
    bios_card.mcd_firstfile = mcd_firstfile;
    bios_card.mcd_nextfile = mcd_nextfile;
    bios_card.mcd_erase = mcd_erase;
    bios_card.mcd_sector = mcd_sector;
    bios_card.mcd_present = mcd_present;
    bios_card.mcd_format = mcd_format;
    bios_card.mcd_vblank = mcd_vblank;
}
