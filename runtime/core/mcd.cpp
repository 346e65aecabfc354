// Card images: the empty card, loading and checking the card files at the console reset
// (a damaged one is renamed aside and replaced by a fresh card, unless the player made it
// read-only), volatile mode, the write-back of a card once it is quiet (crash-safe, with the
// reason of a failure), raw frames and formatting.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/bios.h"
#include "runtime/core/cpu.h"
#include "runtime/core/mcd.h"
#include "runtime/guest/guest.h"
#include "runtime/platform/files.h"

mcd_state_t mcd_state;

static_assert(MCD_QUIET_CYCLES == PSX_CYCLES_PER_SECOND / 2, "half a second of console time");

namespace {
void no_report(uint32_t, const char*, int) {}
void nothing(void) {}
} // namespace

mcd_hooks_t mcd_hooks = {no_report, nothing};
void mcd_hooks_set_defaults(void) { mcd_hooks = mcd_hooks_t{no_report, nothing}; }

namespace {

constexpr int CHAIN_LOG_MAX = 32; // broken-chain lines per process
int chain_logs;

const char* const ENV_PATH[MCD_PORTS] = {"SK_MEMCARD", "SK_MEMCARD2"};
const char* const DEFAULT_PATH[MCD_PORTS] = {"memcard1.mcd", ""};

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
        std::fprintf(stderr,
                     "mcd: la tarjeta nueva de %s solo esta en memoria hasta que se pueda guardar\n",
                     mcd_state.card_path[port]);
}

// The card file as read: one byte more than a card, so that a longer file is seen.
uint8_t file_bytes[MCD_SIZE + 1];

// Loads the card file of a port with a path. A missing file becomes a fresh card; a file
// that is there but is no card image is renamed aside first, so its bytes are kept. When
// it cannot be moved, the port has no card: nothing may be written over it. A file the
// player made read-only is never moved or replaced: when it is no card, the game runs with
// a fresh card in memory, whose saves fail as every save to a read-only card does.
void load_card(uint32_t port) {
    const char* path = mcd_state.card_path[port];
    uint8_t* image = mcd_state.card[port];
    size_t got = 0;
    int st = platform_files_read(path, file_bytes, sizeof file_bytes, &got);
    if (st == PLATFORM_FILE_OK && got == MCD_SIZE && file_bytes[0] == 'M' && file_bytes[1] == 'C') {
        std::memcpy(image, file_bytes, MCD_SIZE);
        mcd_state.card_on[port] = 1;
        return;
    }
    if (st == PLATFORM_FILE_MISSING) {
        mcd_state.card_on[port] = 1;
        fresh_card(port);
        return;
    }
    // A longer file is no card either, whatever its start: the next save would cut it to a
    // card's size, and what lay after the first 128 KiB would be lost.
    const char* why = st != PLATFORM_FILE_OK                          ? "ilegible"
                      : got < MCD_SIZE                                ? "corta"
                      : file_bytes[0] != 'M' || file_bytes[1] != 'C' ? "sin cabecera MC"
                                                                      : "larga";
    if (platform_files_read_only(path)) {
        std::fprintf(stderr,
                     "mcd: %s no es una tarjeta valida (%s) y es de solo lectura: se deja como esta; "
                     "el juego usa una tarjeta en memoria\n",
                     path, why);
        mcd_format_image(image);
        mcd_state.card_on[port] = 1;
        return;
    }
    char aside[MCD_PATH_MAX + 32];
    if (platform_files_set_aside(path, ".damaged", aside, sizeof aside) != 0) {
        std::fprintf(
            stderr,
            "mcd: %s no es una tarjeta valida (%s) y no se puede apartar; puerto %u sin tarjeta\n",
            path, why, port);
        std::memset(image, 0, MCD_SIZE);
        mcd_state.card_on[port] = 0;
        return;
    }
    std::fprintf(stderr,
                 "mcd: %s no es una tarjeta valida (%s): guardada como %s; tarjeta nueva en %s\n",
                 path, why, aside, path);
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

bool mcd_save(uint32_t port) {
    const char* path = mcd_state.card_path[port];
    if (!*path) return true; // the in-memory card of volatile mode, or no card
    mcd_state.pending[port] = 0;
    if (platform_files_replace(path, mcd_state.card[port], MCD_SIZE) == 0) {
        if (mcd_state.unsaved[port])
            std::fprintf(stderr, "mcd: %s se ha podido escribir de nuevo\n", path);
        mcd_state.unsaved[port] = 0;
        mcd_hooks.card_written(port, path, 0);
        return true;
    }
    const int error = errno ? errno : EIO;
    std::fprintf(stderr, "mcd: no se puede escribir %s: %s\n", path, platform_error_text(error));
    mcd_state.unsaved[port] = 1;
    mcd_hooks.card_written(port, path, error);
    return false;
}

// The console writes a card at once, frame by frame as the game's save goes. Here the card
// file waits until the card has had no write for MCD_QUIET_CYCLES, so that it holds a whole
// save: the directory frame alone, or a save's first block without the rest, never reaches
// the file, and a kill at any moment leaves the old save or the new one.
void mcd_changed(uint32_t port) {
    if (port >= MCD_PORTS || !mcd_state.card_path[port][0]) return; // no file: volatile mode
    mcd_state.pending[port] = 1;
    mcd_state.changed_at[port] = psx_cycles;
}

void mcd_vblank(void) {
    for (uint32_t port = 0; port < MCD_PORTS; port++) {
        if (!mcd_state.pending[port]) continue;
        // (A console reset sets the clock back; the change has waited long enough then.)
        const uint64_t at = mcd_state.changed_at[port];
        if (psx_cycles >= at && psx_cycles - at < MCD_QUIET_CYCLES) continue;
        // A failed write waits for the next change: the card is not written again and again.
        mcd_save(port);
    }
}

void mcd_flush(void) {
    for (uint32_t port = 0; port < MCD_PORTS; port++)
        if (mcd_state.pending[port] || mcd_state.unsaved[port]) mcd_save(port);
}

uint32_t mcd_chain(uint32_t port, uint32_t first, uint32_t out[MCD_BLOCKS - 1], bool* broken) {
    *broken = false;
    uint32_t seen = 0, n = 0, frame = first;
    for (;;) {
        if (frame < MCD_DIR_FIRST || frame >= MCD_DIR_END || (seen & (1u << frame))) {
            *broken = true;
            if (chain_logs < CHAIN_LOG_MAX) {
                chain_logs++;
                std::fprintf(
                    stderr,
                    "mcd: cadena de bloques rota en la tarjeta %u (archivo del bloque %u)\n", port,
                    first);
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
    std::memset(&mcd_state, 0, sizeof mcd_state);
    close_all();
}

void mcd_set_volatile_mode(int on) { mcd_state.volatile_mode = on != 0; }

void mcd_init(void) {
    // Changes not yet in their files go there before the files are read again: the cards of
    // the profile or session now ending (whatever mode comes next).
    mcd_flush();
    for (uint32_t port = 0; port < MCD_PORTS; port++) {
        if (mcd_state.unsaved[port])
            std::fprintf(stderr, "mcd: los cambios de %s que no se pudieron escribir se pierden\n",
                         mcd_state.card_path[port]);
        mcd_state.pending[port] = mcd_state.unsaved[port] = 0;
    }
    mcd_hooks.cards_loaded();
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
    for (uint32_t port = 0; port < MCD_PORTS; port++) {
        const char* env = std::getenv(ENV_PATH[port]);
        const char* path = env ? env : DEFAULT_PATH[port];
        std::memset(mcd_state.card_path[port], 0, sizeof mcd_state.card_path[port]);
        mcd_state.card_on[port] = 0;
        if (!*path) continue;
        if (std::strlen(path) > MCD_PATH_MAX) {
            // A shortened path would name some other file.
            std::fprintf(stderr,
                         "mcd: ruta de tarjeta demasiado larga (%s); puerto %u sin tarjeta\n",
                         ENV_PATH[port], port);
            continue;
        }
        std::strcpy(mcd_state.card_path[port], path);
        load_card(port);
    }
}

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
