// Memory cards: two 128 KiB card images (the raw card layout) held in memory and written
// back to their files, and the kernel's card file functions over them (open, read, write,
// seek, close, search, erase, raw frames, format). Every operation is complete when it
// returns; the kernel's card calls deliver the completion events. In volatile mode (online
// sessions) port 0 holds a fresh card in memory and nothing is read from or written to disk.
//
// Files on disk: the game's save is several card writes (the directory frame, then the
// save's blocks), so a card's image goes to its file only once the card has had no write for
// MCD_QUIET_CYCLES of console time (counted from the last write): the file changes only
// between saves, and a kill at any moment leaves the old or the new save whole. The newest
// image in which a card was quiet is kept (its whole image): before the cards are loaded
// again (a restart, a profile switch) and before the program ends (mcd_flush) a card in the
// middle of a save is not written, its file keeps that whole image; and the ends that cannot
// let the game go on (a crash, a second stop signal) write it with mcd_write_last_whole. A
// write replaces the card file through a temporary file (flushed, renamed, folder flushed). A
// write that fails is logged with the system's reason and told to mcd_hooks; the card keeps
// working in memory and the next change, the flush, and the last resort try again; changes
// that never reach the file are said to be lost when the card is dropped. A card file that
// fails validation is renamed aside ("<name>.damaged", ".damaged.2", ...) and never
// overwritten; a card file that is a link whose file is missing (a folder not mounted) is
// neither read nor replaced: the card lives in memory until the cards are loaded again.
#pragma once
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Card layout
constexpr uint32_t MCD_SIZE = 131072; // bytes of a card image
constexpr uint32_t MCD_FRAME_SIZE = 128;
constexpr uint32_t MCD_FRAMES = 1024;
constexpr uint32_t MCD_BLOCK_SIZE = 8192; // 64 frames
constexpr uint32_t MCD_BLOCKS = 16;       // block 0 is the system block
constexpr uint32_t MCD_PORTS = 2;

// Frames of the system block
constexpr uint32_t MCD_HEADER_FRAME = 0; // "MC", zeros, XOR
constexpr uint32_t MCD_DIR_FIRST = 1;    // frames 1..15 describe blocks 1..15
constexpr uint32_t MCD_DIR_END = 16;
constexpr uint32_t MCD_BROKEN_FIRST = 16; // the broken-frame list, 20 frames
constexpr uint32_t MCD_BROKEN_END = 36;
constexpr uint32_t MCD_HEADER_COPY_FRAME = 63;

// Directory frame
constexpr uint32_t MCD_DIR_STATE = 0; // byte: MCD_STATE_...
constexpr uint32_t MCD_DIR_SIZE = 4;  // u32 file size (in the first block's frame)
constexpr uint32_t MCD_DIR_NEXT = 8;  // u16 index (frame - 1) of the next block, or MCD_NO_NEXT
constexpr uint32_t MCD_DIR_NAME = 10; // 20 bytes, zero-filled; no terminator at 20 characters
constexpr uint32_t MCD_NAME_MAX = 20;
constexpr uint32_t MCD_FRAME_XOR = 127;  // XOR of bytes 0..126
constexpr uint8_t MCD_STATE_FREE = 0xA0; // any 0xAx is free (0xA1..0xA3: deleted blocks)
constexpr uint8_t MCD_STATE_FIRST = 0x51;
constexpr uint8_t MCD_STATE_MIDDLE = 0x52;
constexpr uint8_t MCD_STATE_LAST = 0x53;
constexpr uint16_t MCD_NO_NEXT = 0xFFFF;

// Open mode bits
constexpr uint32_t MCD_MODE_CREATE = 0x0200;
constexpr uint32_t MCD_MODE_ASYNC = 0x8000;    // the kernel's business
constexpr uint32_t MCD_MODE_BLOCKS_SHIFT = 16; // blocks to create (0 means 1)

// card_dirent, written into guest memory by the file search
constexpr uint32_t MCD_DIRENT_NAME = 0;   // 20 bytes as the directory frame holds them
constexpr uint32_t MCD_DIRENT_ATTR = 20;  // u32 0
constexpr uint32_t MCD_DIRENT_SIZE = 24;  // u32 file size
constexpr uint32_t MCD_DIRENT_LINK = 28;  // u32 0
constexpr uint32_t MCD_DIRENT_FRAME = 32; // u32 first directory frame
constexpr uint32_t MCD_DIRENT_BYTES = 40;

// Descriptors 2..9
constexpr uint32_t MCD_FD_FIRST = 2;
constexpr uint32_t MCD_FDS = 8;

constexpr uint32_t MCD_PATH_MAX = 511; // characters of a card file path
constexpr uint32_t MCD_PATTERN_MAX = 63;

// Console time without a card write after which the card's image goes to its file: half a
// second, far longer than the frames between the writes of one save.
constexpr uint64_t MCD_QUIET_CYCLES = 33868800u / 2;

// ---------------------------------------------------------------------------
// State: plain data, no host pointers.
struct mcd_fd_t {
    uint32_t used;
    uint32_t port;
    uint32_t frame; // first directory frame, 1..15
    uint32_t pos;   // bytes
    uint32_t size;  // bytes
};

struct mcd_state_t {
    uint8_t card[MCD_PORTS][MCD_SIZE];
    char card_path[MCD_PORTS][MCD_PATH_MAX + 1]; // empty: no card file
    uint32_t card_on[MCD_PORTS];
    uint32_t volatile_mode;
    mcd_fd_t fds[MCD_FDS]; // fds[i] is descriptor i + 2
    uint32_t find_port;
    uint32_t find_idx; // next directory frame of the running search; 16 = finished
    char find_pat[MCD_PATTERN_MAX + 1];
    // The card files: a change waits for the file (the last write at the console time
    // changed_at); the image in memory is not on disk because its last write failed (with
    // write_error); the file is not written until the cards are loaded again (refused: the
    // reason, ENOLINK for a link whose file is missing).
    uint32_t pending[MCD_PORTS];
    uint64_t changed_at[MCD_PORTS];
    uint32_t unsaved[MCD_PORTS];
    int32_t write_error[MCD_PORTS];
    int32_t refused[MCD_PORTS];
};
extern mcd_state_t mcd_state;

// What the card layer tells the shell of its files: after every write of a card file, the
// port, the path and 0 or the errno of the failure (also for a card file refused at load);
// that the cards are being loaded again (what was said of the cards before is over); and,
// after that, each card whose changes could not be written and are dropped with it, with the
// errno of its last failure. Default: nothing.
struct mcd_hooks_t {
    void (*card_written)(uint32_t port, const char* path, int error);
    void (*cards_loaded)(void);
    void (*card_lost)(uint32_t port, const char* path, int error);
    // The card file at path was not loaded: another copy of the game (process holder, 0 when
    // unknown) holds it.
    void (*card_in_use)(uint32_t port, const char* path, int holder);
    // The card loaded from path has damaged directory frames (each logged): the first one's
    // number and what is wrong with it, and how many more there are. The file stays as it is.
    void (*card_damaged)(uint32_t port, const char* path, uint32_t frame, const char* what, uint32_t more);
};
extern mcd_hooks_t mcd_hooks;
void mcd_hooks_set_defaults(void);

// ---------------------------------------------------------------------------
// Operations
void mcd_install(void);             // fills the kernel's card seam (bios_card)
void mcd_reset(void);               // everything cleared: no cards, not volatile
void mcd_set_volatile_mode(int on); // takes effect at the next mcd_init (the cards loaded keep their files)
// Loads or creates the card images: from SK_MEMCARD (default "memcard1.mcd") and SK_MEMCARD2
// (default none), or the in-memory card in volatile mode. First writes every card change
// still waiting for its file (mcd_flush). Closes every descriptor and ends a running search.
// Called by the console reset after the kernel's reset.
void mcd_init(void);
// A card file is one program's at a time: the cards loaded hold their files' locks (a lock
// file beside each, see runtime/platform/lock.h) until the cards are loaded again or the program
// ends, and a card whose file another copy of the game holds is not loaded (the port has no
// card; the log and mcd_hooks.card_in_use say so). Before the boot the shell takes the locks
// of the files the first load opens: MCD_PORTS when this program holds them all (kept until
// it ends), else the first port whose file another copy holds, its path to path (cap bytes)
// and the copy's process id to *holder.
uint32_t mcd_claim_files(char* path, size_t cap, int* holder);
// At every vertical blank: writes each card that has had no write for MCD_QUIET_CYCLES.
void mcd_vblank(void);
// Before the program ends and before the cards are loaded again: every card's newest whole
// image not yet in its file goes there now. A card that is quiet is written as it is; one in
// the middle of a save (a write less than MCD_QUIET_CYCLES ago) is not: its file keeps, or
// gets, the newest image in which it was quiet, and the log says the save was left out. A
// card whose last write failed is tried once more. 0 when a last-resort writer owns the
// files (mcd_write_last_whole: it writes them and ends the program), else 1.
int mcd_flush(void);
// 1 while a card has had a write less than MCD_QUIET_CYCLES of console time ago: the game
// may be in the middle of a save.
int mcd_busy(void);
// 1 when the port's card has changes that are not in its file because writing it failed
// (the errno of the last failure in mcd_state.write_error).
int mcd_unsaved(uint32_t port);

// The last resort, for the ends that cannot let the game go on (a crash, a second stop
// signal, a game that does not end within its grace time, an exit from inside the runtime):
// each card's whole image that its file does not hold yet is written there. Safe on any
// thread and in a signal handler (no allocation, no lock, no stdio; the file's names were
// fixed when the card was loaded). The card layer's own writes are shut out from then on; a
// write of theirs still running on another thread is waited for (about two seconds at most),
// and interrupted on this thread (a crash inside it) is taken over. Each port's outcome:
enum mcd_end_outcome {
    MCD_END_NONE,    // no card file (no card, volatile mode)
    MCD_END_KEPT,    // the file holds the whole image already
    MCD_END_WRITTEN, // the whole image written now
    MCD_END_FAILED,  // it could not be written (error): the card's changes are lost
    MCD_END_BUSY,    // another thread was writing the file and did not finish: left alone
};
struct mcd_end_card {
    int outcome;
    int error;        // MCD_END_FAILED: the errno
    int save_cut;     // the card had changes newer than its whole image (a save going on)
    const char* path; // the card file
};
void mcd_write_last_whole(mcd_end_card out[MCD_PORTS]);

// The kernel's card functions. Names are "bu" + port digit + one more character + ':' + the
// file name on the card.
int32_t mcd_present(uint32_t port);                                // 1 or 0
int32_t mcd_open(const char* name, uint32_t mode);                 // descriptor or -1
int32_t mcd_rw(uint32_t fd, uint32_t buf, int32_t len, int write); // count or -1
int32_t mcd_lseek(uint32_t fd, int32_t offset, int32_t origin);    // position or -1
int32_t mcd_close(uint32_t fd);                                    // fd or -1
uint32_t mcd_firstfile(const char* pattern, uint32_t record);      // record or 0
uint32_t mcd_nextfile(uint32_t record);                            // record or 0
int32_t mcd_erase(const char* name);                               // 1 or 0
int32_t mcd_sector(uint32_t port, uint32_t frame, uint32_t buf, int write); // 1 or 0
int32_t mcd_format(const char* name); // 1, or 0 (bad name, no card)
int32_t mcd_isfd(uint32_t n);         // 1 when n is an open descriptor

// ---------------------------------------------------------------------------
// Between the card's files.
uint8_t* mcd_frame(uint32_t port, uint32_t frame); // 128 bytes of that raw frame
void mcd_seal(uint8_t* frame);                     // byte 127 = XOR of bytes 0..126
void mcd_format_image(uint8_t* image);             // the empty card
// The port's image is whole (the card is quiet, or was just loaded or formatted): it becomes
// the port's whole image and goes to its file now (nothing in volatile mode); false, after
// the log line "mcd: no se puede escribir %s: %s\n" with the system's reason, when it could
// not be written (the image in memory keeps the change; the port is unsaved until a write
// works).
bool mcd_save(uint32_t port);
// The port's card was read from its file (on_disk) or set up in memory without it: the image
// is the port's whole image, and its file's names are fixed for the last resort.
void mcd_card_loaded(uint32_t port, bool on_disk);
// Holds the card files for the card layer while the cards are loaded again (nested holds
// count); false when a last-resort writer owns them.
bool mcd_disk_take(void);
void mcd_disk_give(void);
// The whole images forgotten and the files free (mcd_reset); files a last-resort writer has
// stay its own, and so do its whole images.
void mcd_disk_reset(void);
// Tests: the files free again after a last resort, as in a new program.
void mcd_disk_forget_last_resort(void);
// A card call changed the port's image: its file follows once the card has been quiet.
void mcd_changed(uint32_t port);
// The blocks of the file that starts at directory frame first, in order (at most 15). The
// walk ends at a next field of MCD_NO_NEXT; a link outside 0..14, or one that comes back to a
// block already walked, ends it as broken (logged, and *broken set).
uint32_t mcd_chain(uint32_t port, uint32_t first, uint32_t out[MCD_BLOCKS - 1], bool* broken);
// The port of a card name ("bu0?:..." or "bu1?:...") whose card is inserted, and the rest
// after the colon; false for any other name.
bool mcd_device(const char* name, uint32_t* port, const char** rest);
