// The card library's synchronous calls: the listing of the files that match a name pattern,
// the creation of a file, and the format of a card. The listing and the creation run the
// accept command themselves and wait for it when the kernel finds no match or cannot create
// the file, then try again.
#include "recomp/lib/card/card_library.h"

using namespace card;

namespace {

// The listing's frame: the path, the kernel's entry record, the accept's result word and
// the saved count pointer; the first index and the maximum are the caller's stack arguments.
constexpr uint32_t LIST_FRAME = 144;
constexpr uint32_t LIST_PATH = 16;
constexpr uint32_t LIST_ENTRY = 48;
constexpr uint32_t LIST_RESULT = 88;
constexpr uint32_t LIST_COUNT_POINTER = 92;
constexpr uint32_t LIST_FIRST_INDEX = LIST_FRAME + 16;
constexpr uint32_t LIST_MAXIMUM = LIST_FRAME + 20;

// The creation's frame: the path and the accept's result word.
constexpr uint32_t CREATE_FRAME = 80;
constexpr uint32_t CREATE_PATH = 16;
constexpr uint32_t CREATE_RESULT = 48;

// The format's frame: the device prefix.
constexpr uint32_t FORMAT_FRAME = 88;
constexpr uint32_t FORMAT_PREFIX = 16;

// Directory reloads a listing or a creation makes before it gives up with the last result.
constexpr uint32_t RELOAD_RETRIES = 15;

constexpr uint32_t BUSY = 0xFFFFFFFFu;
constexpr uint32_t CREATE_EXISTS = 6;
constexpr uint32_t CREATE_REFUSED = 7;
constexpr uint32_t OPEN_READ = 1;
constexpr uint32_t OPEN_CREATE = 0x0200;
constexpr uint32_t OPEN_BLOCKS_SHIFT = 16;

// Opens the path with the mode and, when that gives a descriptor, closes it again: true.
bool open_and_close(uint32_t self, uint32_t path, uint32_t mode) {
    const uint32_t sk_self = self;
    R[4] = path;
    R[5] = mode;
    CHARGE(4);
    CALL(800b2224);
    CHARGE(2);
    if ((int32_t)R[2] < 0) return false;
    R[4] = R[2];
    CHARGE(1);
    CALL(800b2234);
    return true;
}

// Sets the known-card bit of the slot of the most recently started command (the slot word,
// not the slot the caller named).
void mark_last_slot_known(void) {
    PUT(CARD_KNOWN_MASK, GET(CARD_KNOWN_MASK) | known_bit(GET(CARD_SLOT)));
    CHARGE(6);
}

// Reloads the card's directory with the accept command on slot `slot` and waits for it,
// with the completion callback set aside; returns the accept's result, which the
// synchronisation call leaves at `result_at` (a word of the caller's frame). The frame the
// caller has open gives the diagnostic its home slots.
uint32_t reload_directory(uint32_t self, uint32_t slot, uint32_t result_at) {
    const uint32_t sk_self = self;
    R[4] = 0;
    CHARGE(3);
    CALL(800a9170);
    PUT(CARD_SAVED_CALLBACK, R[2]);
    CHARGE(4);
    if (GET(CARD_COMMAND) == 0) {
        record_command(COMMAND_ACCEPT, slot);
        R[4] = ACCEPT_STEP;
        CHARGE(2);
        CALL(800b20c4);
    } else {
        R[5] = slot;
        print_diagnostic(CARD_BUSY_MESSAGE, self);
    }
    R[4] = 0;
    R[5] = 0;
    R[6] = result_at;
    CHARGE(5);
    CALL(800a9184);
    R[4] = GET(CARD_SAVED_CALLBACK);
    CHARGE(3);
    CALL(800a9170);
    CHARGE(2);
    return LW(result_at);
}

// The opening the listing and the creation share: refused (false) while a command is
// pending, with the busy diagnostic, or for a name that does not fit the path; otherwise the
// path of slot and name is built at `path` and the last command's slot becomes known.
bool begin_with_path(uint32_t self, uint32_t slot, uint32_t name, uint32_t path) {
    CHARGE(2);
    if (GET(CARD_COMMAND) != 0) {
        print_diagnostic(CARD_TRANSFER_BUSY_MESSAGE, self);
        return false;
    }
    if (!name_fits(name)) return false;
    build_path(self, slot, name, path);
    mark_last_slot_known();
    return true;
}

} // namespace

// Lists the files of slot a0 that match the pattern a1: the 40-byte entries from the first
// index (sp+16) on, at most the maximum (sp+20) found in all, go to the array a2 (none when
// 0) and their number to a3 (when not 0). v0 = 0, -1 while a command is pending, -1 for a
// pattern that does not fit the path, or the accept's result after 16 failed reloads.
void F_800a8f1c(void) { ENTRY(800a8f1c);
    uint32_t slot = R[4], pattern = R[5], array = R[6];
    uint32_t sp = frame_open(LIST_FRAME);
    SW(sp + LIST_COUNT_POINTER, R[7]);
    CHARGE(6);
    if (!begin_with_path(sk_self, slot, pattern, sp + LIST_PATH)) {
        frame_close(sp, LIST_FRAME);
        RETURN(BUSY, 3);
    }
    int32_t first = (int32_t)LW(sp + LIST_FIRST_INDEX);
    int32_t end = first + (int32_t)LW(sp + LIST_MAXIMUM);
    int32_t index = 0;
    uint32_t stored = 0, failures = 0, out = 0;
    CHARGE(10);
    while (index < end) {
        if (index == 0) {
            // The first match; when there is none the directory is reloaded and, unless the
            // reload succeeded, the search asked again.
            for (;;) {
                R[4] = sp + LIST_PATH;
                R[5] = sp + LIST_ENTRY;
                CHARGE(4);
                CALL(800b2274);
                CHARGE(2);
                if (R[2] != 0) break;
                uint32_t result = reload_directory(sk_self, slot, sp + LIST_RESULT);
                CHARGE(2);
                if (result == RESULT_DONE) goto done;
                failures++;
                CHARGE(3);
                if (failures > RELOAD_RETRIES) {
                    frame_close(sp, LIST_FRAME);
                    RETURN(result, 3);
                }
                EVENT_CHECK();
            }
        } else {
            R[4] = sp + LIST_ENTRY;
            CHARGE(3);
            CALL(800b2284);
            CHARGE(2);
            if (R[2] == 0) break;
        }
        CHARGE(4);
        if (index >= first && array != 0) {
            for (uint32_t i = 0; i < CARD_DIRECTORY_ENTRY_SIZE; i++) {
                SB(array + out + i, LBU(sp + LIST_ENTRY + i));
                BACKEDGE(5);
            }
            out += CARD_DIRECTORY_ENTRY_SIZE;
            stored++;
            CHARGE(3);
        }
        index++;
        BACKEDGE(3);
    }
done:
    uint32_t count_at = LW(sp + LIST_COUNT_POINTER);
    CHARGE(3);
    if (count_at != 0) SW(count_at, stored);
    frame_close(sp, LIST_FRAME);
    RETURN(0, 4);
}

// Creates the file a1 of a2 blocks on slot a0. v0 = 0 created, 6 when it exists already, 7
// when the card answers but the file cannot be made (too few free blocks), -1 while a
// command is pending or for a name that does not fit the path, else the reload's result.
void F_800a92a0(void) { ENTRY(800a92a0);
    uint32_t slot = R[4], name = R[5], blocks = R[6];
    uint32_t sp = frame_open(CREATE_FRAME);
    uint32_t result;
    CHARGE(3);
    if (!begin_with_path(sk_self, slot, name, sp + CREATE_PATH)) {
        frame_close(sp, CREATE_FRAME);
        RETURN(BUSY, 3);
    }
    if (open_and_close(sk_self, sp + CREATE_PATH, OPEN_READ)) {
        frame_close(sp, CREATE_FRAME);
        RETURN(CREATE_EXISTS, 3);
    }
    uint32_t failures = 0;
    for (;;) {
        if (open_and_close(sk_self, sp + CREATE_PATH, (blocks << OPEN_BLOCKS_SHIFT) | OPEN_CREATE)) {
            frame_close(sp, CREATE_FRAME);
            RETURN(0, 3);
        }
        result = reload_directory(sk_self, slot, sp + CREATE_RESULT);
        CHARGE(2);
        if (result == RESULT_DONE) break;
        CHARGE(2);
        if (result == RESULT_NEW_CARD) {
            EVENT_CHECK();
            continue;
        }
        CHARGE(2);
        if (result != RESULT_ERROR) break;
        failures++;
        CHARGE(3);
        if (failures > RELOAD_RETRIES) break;
        EVENT_CHECK();
    }
    frame_close(sp, CREATE_FRAME);
    RETURN(result == RESULT_DONE ? CREATE_REFUSED : result, 3);
}

// Formats the card in slot a0 (B0:41h) and waits for the hardware card event; v0 = its
// status as a result code (0 formatted, 2 error, as the card event says), -1 while a command
// is pending.
void F_800a94a8(void) { ENTRY(800a94a8);
    uint32_t slot = R[4];
    uint32_t sp = frame_open(FORMAT_FRAME);
    CHARGE(4);
    if (GET(CARD_COMMAND) != 0) {
        print_diagnostic(CARD_TRANSFER_BUSY_MESSAGE, sk_self);
        frame_close(sp, FORMAT_FRAME);
        RETURN(BUSY, 3);
    }
    mark_last_slot_known();
    R[4] = slot;
    R[5] = sp + FORMAT_PREFIX;
    CHARGE(3);
    CALL(800a96c0);
    CHARGE(2);
    CALL(800a9a9c);
    R[4] = sp + FORMAT_PREFIX;
    CHARGE(3);
    CALL(800b2294);
    CHARGE(2);
    CALL(800a9c7c);
    R[4] = R[2];
    CHARGE(1);
    CALL(800a95e8);
    frame_close(sp, FORMAT_FRAME);
    CHARGE(3);
}
