// Sound banks: 16 slots, each a bank header in main RAM with its programs, tones and
// sample sizes, and a block of sound memory for its samples. The open parses the header
// (claiming a slot and the transfer path, reserving the samples' memory through a callback,
// writing every sample's start into the program records), the transfer sends the samples by
// DMA, the wait sees the transfer's end and the close frees the slot.
//
// Headers come from the game's data file: every count the parser uses is checked against
// the tables it writes.
#include "recomp/lib/sound/records.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t BANK_SLOTS = 16;
constexpr uint32_t STATE_FREE = 0, STATE_CLAIMED = 1, STATE_PARSED = 2;
constexpr uint32_t ALLOCATION_STEP = 0x800A7608u;

// The header's signature: bits 8-31 of the first word; the format whose version decides
// the program-table size.
constexpr uint32_t SIGNATURE = 0x564142;
constexpr uint32_t FORMAT_SIZED = 0x70;
constexpr int32_t VERSION_LARGE = 4; // above: 128 programs, sizes in 8-byte units
constexpr uint32_t PROGRAMS_SMALL = 64, PROGRAMS_LARGE = 128;
constexpr uint32_t SIZE_UNIT_SMALL = 4, SIZE_UNIT_LARGE = 8;
constexpr uint32_t SAMPLE_ALIGN = 64;
constexpr uint32_t UNIT_SHIFT = 3;

// The parser's stated frame: the callback's home slots, the 256 sample sizes, s0 to s6 and
// ra.
constexpr uint32_t PARSE_FRAME = 1072;
constexpr uint32_t PARSE_SIZES = 16;
constexpr uint32_t PARSE_SAVED_S0 = 1040;
constexpr uint32_t PARSE_SAVED_RA = 1068;
constexpr uint32_t PARSE_SAVED = 7;

uint32_t mark_idle(uint32_t caller) {
    R[4] = 0;
    CHARGE(3);
    CALL_RA(800af420, caller);
    return NONE;
}

void free_slot(uint32_t slot) {
    PUT(SOUND_BANK_STATE, slot, STATE_FREE);
    PUT(SOUND_BANK_COUNT, GET(SOUND_BANK_COUNT) - 1);
    CHARGE(6);
}

} // namespace

// Sends slot a1's samples from RAM at a0 into its reserved block (DMA); v0 = the slot, or
// -1 (the transfer path released) when the slot is not waiting for its samples or the
// address is refused.
void F_800a6fb8(void) { ENTRY(800a6fb8);
    uint32_t data = R[4], slot = R[5] & 0xFFFF;
    CHARGE(4);
    if (slot < BANK_SLOTS && GET(SOUND_BANK_STATE, slot) == STATE_PARSED) {
        R[4] = 0;
        CHARGE(5);
        CALL(800af330);
        R[4] = GET(SOUND_BANK_MEMORY, slot);
        CHARGE(3);
        CALL(800af360);
        CHARGE(2);
        if (R[2] != 0) {
            R[4] = data;
            R[5] = GET(SOUND_BANK_SAMPLE_BYTES, slot);
            CHARGE(4);
            CALL(800af3c0);
            PUT(SOUND_BANK_STATE, slot, STATE_CLAIMED);
            RETURN(slot, 4);
        }
    }
    RETURN(mark_idle(sk_self), 2);
}

// Waits for the samples' transfer (a0 = 1) or tests it once (a0 = 0): v0 = 1 ended (or none
// outstanding), 0 not yet.
void F_800a7078(void) { ENTRY(800a7078);
    R[4] = (uint32_t)(int32_t)(int16_t)R[4];
    CHARGE(3);
    CALL(800af460);
    RETURN((uint32_t)(int32_t)(int16_t)R[2], 4);
}

// Closes bank slot a0 (claimed or open): its sound memory freed, the slot freed, and an
// outstanding transfer given up.
void F_800a7474(void) { ENTRY(800a7474);
    uint32_t slot = R[4] & 0xFFFF;
    CHARGE(4);
    if (slot >= BANK_SLOTS) return;
    uint32_t state = GET(SOUND_BANK_STATE, slot);
    CHARGE(4);
    if (state != STATE_CLAIMED && state != STATE_PARSED) return;
    R[4] = GET(SOUND_BANK_MEMORY, slot);
    CHARGE(3);
    CALL(800af780);
    free_slot(slot);
    CALL(800af448);
    CHARGE(2);
    if (R[2] == 1) mark_idle(sk_self);
    CHARGE(2);
}

// Opens the bank whose header is at a0 into slot a1 (-1: the first free one); v0 = the slot
// or -1.
void F_800a75d4(void) { ENTRY(800a75d4);
    R[5] = (uint32_t)(int32_t)(int16_t)R[5];
    R[6] = ALLOCATION_STEP;
    R[7] = 0;
    CHARGE(5);
    CALL(800af800);
    RETURN((uint32_t)(int32_t)(int16_t)R[2], 4);
}

// The open's allocation step: a0 bytes of sound memory (a1 passed on) for slot a2; when
// none is left the slot is freed and the transfer path released. v0 = the byte address or
// -1.
void F_800a7608(void) { ENTRY(800a7608);
    uint32_t slot = R[6];
    CHARGE(3);
    CALL(800afbf0);
    uint32_t r = R[2];
    CHARGE(3);
    if (r == NONE) {
        PUT(SOUND_BANK_STATE, slot, STATE_FREE);
        mark_idle(sk_self);
        PUT(SOUND_BANK_COUNT, GET(SOUND_BANK_COUNT) - 1);
        CHARGE(6);
    }
    RETURN(r, 3);
}

// The bank-header parser: header a0, slot a1 (-1 the first free), allocation routine a2
// (called with the rounded size, a3 and the slot), a3. v0 = the slot, or -1 with the slot
// and the transfer path given back.
void F_800af800(void) { ENTRY(800af800);
    uint32_t header = R[4], callback = R[6], passed = R[7];
    int32_t id = (int16_t)R[5];
    uint32_t slot = 0, limit, programs, tones, sizes, version_unit, total = 0;
    uint32_t sp;
    CHARGE(6);
    if (GET(SOUND_TRANSFER_DONE) != 1) RETURN(NONE, 2);
    sp = frame_open(PARSE_FRAME);
    for (uint32_t i = 0; i < PARSE_SAVED; i++) SW(sp + PARSE_SAVED_S0 + 4 * i, R[16 + i]);
    frame_save(sp, PARSE_SAVED_RA, 31);
    R[4] = 1;
    CHARGE(12);
    CALL(800af420);

    // A slot: the first free one, or the one asked for when free.
    if (id == -1) {
        for (slot = 0; slot < BANK_SLOTS && GET(SOUND_BANK_STATE, slot) != STATE_FREE; slot++) BACKEDGE(5);
        if (slot == BANK_SLOTS) goto fail;
    } else if (id >= 0 && id < (int32_t)BANK_SLOTS) {
        slot = (uint32_t)id;
        CHARGE(3);
        if (GET(SOUND_BANK_STATE, slot) != STATE_FREE) goto fail;
    } else {
        goto fail;
    }
    PUT(SOUND_BANK_STATE, slot, STATE_CLAIMED);
    PUT(SOUND_BANK_COUNT, GET(SOUND_BANK_COUNT) + 1);
    PUT(SOUND_BANK_HEADERS, slot, header);
    PUT(SOUND_VOICE_ALLOC_WORD, 0);
    CHARGE(12);

    if ((GET(BANK_ID, header) >> 8) != SIGNATURE) goto fail_slot;
    limit = (GET(BANK_ID, header) & 0xFF) == FORMAT_SIZED && (int32_t)GET(BANK_VERSION, header) > VERSION_LARGE
                ? PROGRAMS_LARGE
                : PROGRAMS_SMALL;
    PUT(SOUND_PROGRAM_LIMIT, limit);
    CHARGE(12);
    if (GET(BANK_PROGRAMS, header) > limit) goto fail_slot;
    // The program table holds two sample starts a record. The console took any highest
    // sample number and wrote past the table for one above 2L - 1; such a header is refused
    // like the other header errors.
    if (GET(BANK_SAMPLES, header) > 2 * limit - 1) goto fail_slot;

    programs = header + BANK_HEADER_SIZE;
    PUT(SOUND_BANK_PROGRAMS, slot, programs);
    CHARGE(6);
    {
        uint32_t blocks = 0;
        for (uint32_t p = 0; p < limit; p++) {
            uint32_t rec = programs + PROGRAM_SIZE * p;
            PUT(PROGRAM_TONE_BLOCK_WORD, rec, blocks);
            if (GET(PROGRAM_TONES, rec) != 0) blocks++;
            BACKEDGE(8);
        }
    }
    tones = programs + PROGRAM_SIZE * limit;
    PUT(SOUND_BANK_TONES, slot, tones);
    sizes = tones + TONE_BLOCK_SIZE * GET(BANK_PROGRAMS, header);
    version_unit = (int32_t)GET(BANK_VERSION, header) > VERSION_LARGE ? SIZE_UNIT_LARGE : SIZE_UNIT_SMALL;
    CHARGE(14);
    for (uint32_t k = 0; k <= GET(BANK_SAMPLES, header); k++) {
        uint32_t size = LHU(sizes + 2 * k) * version_unit;
        SW(sp + PARSE_SIZES + 4 * k, size);
        total += size;
        BACKEDGE(10);
    }

    {
        uint32_t rounded = (total + SAMPLE_ALIGN - 1) & ~(SAMPLE_ALIGN - 1);
        R[4] = rounded;
        R[5] = passed;
        R[6] = slot;
        R[31] = sk_self;
        CHARGE(8);
        psx_call(callback);
        uint32_t at = R[2];
        CHARGE(3);
        // The callback has given the slot and the path back itself.
        if (at == NONE) {
            R[2] = NONE;
            goto leave;
        }
        CHARGE(4);
        // A block ending beyond sound memory is refused; it stays reserved.
        if (at + rounded > SOUND_MEMORY_END) goto fail_slot;
        PUT(SOUND_BANK_MEMORY, slot, at);
        uint32_t sum = 0;
        for (uint32_t k = 0; k <= GET(BANK_SAMPLES, header); k++) {
            sum += LW(sp + PARSE_SIZES + 4 * k);
            PUT(PROGRAM_SAMPLE_STARTS, programs + PROGRAM_SIZE * (k / 2), k & 1, (at + sum) >> UNIT_SHIFT);
            BACKEDGE(12);
        }
        PUT(SOUND_BANK_SAMPLE_BYTES, slot, sum);
        PUT(SOUND_BANK_STATE, slot, STATE_PARSED);
        R[2] = slot;
        CHARGE(8);
        goto leave;
    }

fail_slot:
    free_slot(slot);
fail:
    mark_idle(sk_self);
    R[2] = NONE;
leave:
    for (uint32_t i = 0; i < PARSE_SAVED; i++) R[16 + i] = LW(sp + PARSE_SAVED_S0 + 4 * i);
    frame_restore(sp, PARSE_SAVED_RA, 31);
    frame_close(sp, PARSE_FRAME);
    CHARGE(12);
}
