// Sound banks by name from the open package: the loader that reads a bank's header and sample
// files into the sound library under a bank id, the close that gives the bank and its header
// block back, the menus' bank set, and the numbered effect table built from the executable's
// effect definitions.
#include "recomp/game/audio/audio_shared.h"

namespace {

constexpr uint32_t NAME_ROOM = 256;             // the loader's file-name buffer
constexpr uint32_t LOAD_FRAME = 16 + NAME_ROOM; // the formatter's home slots, then the buffer
constexpr uint32_t LOAD_NAME = 16;
constexpr uint32_t FORMAT_ROOM = 8;             // the two name formats' items
constexpr uint32_t BANK_NAME_MAX = NAME_ROOM - FORMAT_ROOM - 1;
constexpr uint32_t NOT_FOUND = 0xFFFFFFFFu;
constexpr uint32_t FAILED = 0xFFFFFFFFu;
constexpr uint32_t WAIT_FOR_TRANSFER = 1;
constexpr uint32_t MENU_SET_BANK = 1, MENU_EFFECTS_BANK = 0;
constexpr uint32_t SINGLE_PROGRAM = 1; // the table build's rewrite for one-program banks
constexpr int32_t SINGLE_PROGRAM_TONE_MAX = 7;
constexpr uint32_t SINGLE_PROGRAM_TONE_ABOVE = 3;

// Formats the bank's file name with `format` into the frame's buffer and opens it; the handle.
uint32_t open_bank_file(uint32_t sk_self, uint32_t sp, uint32_t format, uint32_t name) {
    R[4] = sp + LOAD_NAME;
    R[5] = format;
    R[6] = name;
    CHARGE(5);
    CALL(800a3adc);
    R[4] = sp + LOAD_NAME;
    CHARGE(3);
    CALL(80012e44);
    return R[2];
}

uint32_t file_size(uint32_t sk_self, uint32_t handle) {
    R[4] = handle;
    CHARGE(3);
    CALL(800131ac);
    return R[2];
}

uint32_t heap_block(uint32_t sk_self, uint32_t bytes) {
    R[4] = bytes;
    CHARGE(3);
    CALL(80012d50);
    return R[2];
}

void heap_free(uint32_t sk_self, uint32_t block) {
    R[4] = block;
    CHARGE(3);
    CALL(80012d70);
}

// The bank's header block back to the heap. The console routines left its address in the
// bank's entry, and the bank's later close freed it a second time (a block another owner may
// hold by then); the entry is cleared with every free, and a free of 0 is ignored.
void free_header_block(uint32_t sk_self, uint32_t id) {
    if (id >= BANK_HEADER_BLOCKS.count) return; // no entry: nothing of the game's to free
    heap_free(sk_self, GET(BANK_HEADER_BLOCKS, id));
    PUT(BANK_HEADER_BLOCKS, id, 0);
    CHARGE(2);
}

uint32_t read_file(uint32_t sk_self, uint32_t handle, uint32_t dest, uint32_t bytes) {
    R[4] = handle;
    R[5] = dest;
    R[6] = bytes;
    CHARGE(5);
    CALL(80012f90);
    return R[2];
}

void close_file(uint32_t sk_self, uint32_t handle) {
    R[4] = handle;
    CHARGE(3);
    CALL(80012eac);
}

// Loads a bank and answers the loader's result (the id or -1).
uint32_t load_bank(uint32_t sk_self, uint32_t name, uint32_t id) {
    R[4] = name;
    R[5] = id;
    CHARGE(4);
    CALL(8001a0c4);
    return R[2];
}

} // namespace

// The menus' bank set a0 (low byte, 0..5): the set's bank as bank 1, the menu effects bank as
// bank 0, and the effect table copied from the definitions; v0 = 1, or 0 at the first failed
// load.
void F_800180ac(void) { ENTRY(800180ac);
    uint32_t set = R[4] & 0xFF;
    CHARGE(3);
    if (load_bank(sk_self, GET(BANK_SET_NAMES, set), MENU_SET_BANK) & 0x80) RETURN(0, 3);
    if (load_bank(sk_self, MENU_EFFECTS_BANK_NAME, MENU_EFFECTS_BANK) & 0x80) RETURN(0, 3);
    R[4] = 0;
    CHARGE(3);
    CALL(8001a73c);
    RETURN(1, 2);
}

// Closes bank a0 (low byte) in the sound library and frees its header block.
void F_8001a078(void) { ENTRY(8001a078);
    uint32_t id = R[4] & 0xFF;
    R[4] = id; // the library's close reads 16 bits: it gets the id as masked here
    CHARGE(3);
    CALL(800a7474);
    free_header_block(sk_self, id);
    CHARGE(2);
}

// Loads the bank named a0 as bank id a1 (low byte) from the open package: its header file
// into a heap block that stays for the life of the bank, its sample file into sound memory.
// v0 = the id, or -1 after the failure's console message (with the bank name).
void F_8001a0c4(void) { ENTRY(8001a0c4);
    uint32_t name = R[4], id = R[5] & 0xFF;
    uint32_t handle, header, header_size, samples, samples_size;
    CHARGE(4);
    // The game keeps the header blocks of bank ids 0..9; the console routine wrote the block of
    // any other id past its table.
    if (id >= BANK_HEADER_BLOCKS.count) {
        psx_log("audio: sound bank %u is outside the table of %u\n", id, BANK_HEADER_BLOCKS.count);
        RETURN(FAILED, 2);
    }
    // The console routine formatted the name into its 256-byte buffer whatever its length; a
    // name that cannot fit is refused before anything is opened.
    uint32_t length = 0;
    while (length <= BANK_NAME_MAX && LBU(name + length) != 0) length++;
    if (length > BANK_NAME_MAX) {
        psx_log("audio: sound bank name too long (id %u)\n", id);
        RETURN(FAILED, 2);
    }
    uint32_t sp = frame_open(LOAD_FRAME);
    handle = open_bank_file(sk_self, sp, BANK_HEADER_FORMAT, name);
    CHARGE(3);
    if (handle == NOT_FOUND) {
        system_print(sk_self, BANK_MISSING_HEADER_MESSAGE, name);
        goto failed;
    }
    header_size = file_size(sk_self, handle);
    header = heap_block(sk_self, header_size);
    PUT(BANK_HEADER_BLOCKS, id, header);
    CHARGE(3);
    if (header == 0) {
        close_file(sk_self, handle);
        system_print(sk_self, BANK_HEADER_HEAP_MESSAGE, name);
        goto failed;
    }
    if (read_file(sk_self, handle, header, header_size) != header_size) {
        close_file(sk_self, handle);
        free_header_block(sk_self, id);
        system_print(sk_self, BANK_HEADER_SHORT_MESSAGE, name);
        goto failed;
    }
    close_file(sk_self, handle);
    handle = open_bank_file(sk_self, sp, BANK_SAMPLE_FORMAT, name);
    CHARGE(3);
    if (handle == NOT_FOUND) {
        system_print(sk_self, BANK_MISSING_SAMPLES_MESSAGE, name);
        goto failed;
    }
    samples_size = file_size(sk_self, handle);
    samples = heap_block(sk_self, samples_size);
    CHARGE(2);
    if (samples == 0) {
        close_file(sk_self, handle);
        system_print(sk_self, BANK_SAMPLES_HEAP_MESSAGE, name);
        goto failed;
    }
    if (read_file(sk_self, handle, samples, samples_size) != samples_size) {
        close_file(sk_self, handle);
        free_header_block(sk_self, id);
        heap_free(sk_self, samples);
        system_print(sk_self, BANK_SAMPLES_SHORT_MESSAGE, name);
        goto failed;
    }
    close_file(sk_self, handle);
    R[4] = GET(BANK_HEADER_BLOCKS, id);
    R[5] = id;
    CHARGE(4);
    CALL(800a75d4);
    CHARGE(2);
    if (R[2] == FAILED) {
        free_header_block(sk_self, id);
        heap_free(sk_self, samples);
        system_print(sk_self, BANK_OPEN_REFUSED_MESSAGE, name);
        goto failed;
    }
    R[4] = samples;
    R[5] = id;
    CHARGE(3);
    CALL(800a6fb8);
    CHARGE(2);
    if (R[2] != id) {
        free_header_block(sk_self, id);
        heap_free(sk_self, samples);
        system_print(sk_self, BANK_TRANSFER_REFUSED_MESSAGE, name);
        goto failed;
    }
    R[4] = WAIT_FOR_TRANSFER;
    CHARGE(3);
    CALL(800a7078);
    heap_free(sk_self, samples);
    frame_close(sp, LOAD_FRAME);
    RETURN(id, 3);
failed:
    frame_close(sp, LOAD_FRAME);
    RETURN(FAILED, 3);
}

// Builds the effect table: entry k from the first definition of effect id k (entries without
// one keep what they hold). Mode 1 (a0's low byte) rewrites each for a bank of one program:
// the tone, or 3 for a tone above 7, program 0, note tone + 60; any other mode copies it.
void F_8001a73c(void) { ENTRY(8001a73c);
    const bool single = (R[4] & 0xFF) == SINGLE_PROGRAM;
    CHARGE(2);
    for (uint32_t k = 0; k < EFFECT_COUNT; k++) {
        uint32_t found = 0;
        for (uint32_t r = 0; r < EFFECT_COUNT; r++) {
            uint32_t rec = EFFECT_SOURCE_TABLE + EFFECT_ENTRY_SIZE * r;
            CHARGE(5);
            if (GET(EFFECT_ID, rec) == k) {
                found = rec;
                break;
            }
            EVENT_CHECK();
        }
        uint32_t entry = SOUND_EFFECT_TABLE + EFFECT_ENTRY_SIZE * k;
        CHARGE(3);
        if (found != 0 && single) {
            uint32_t tone = GET(EFFECT_TONE_WORD, found);
            if ((int32_t)tone > SINGLE_PROGRAM_TONE_MAX) tone = SINGLE_PROGRAM_TONE_ABOVE;
            PUT(EFFECT_TONE_WORD, entry, tone);
            PUT(EFFECT_PROGRAM_WORD, entry, 0);
            PUT(EFFECT_NOTE_WORD, entry, tone + CENTRE_NOTE);
            PUT(EFFECT_ID, entry, GET(EFFECT_ID, found));
            CHARGE(10);
        } else if (found != 0) {
            for (uint32_t w = 0; w < EFFECT_ENTRY_SIZE; w += 4) SW(entry + w, LW(found + w));
            CHARGE(12);
        }
        BACKEDGE(3);
    }
    CHARGE(2);
}
