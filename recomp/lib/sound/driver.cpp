// The sound-processor driver: register set-up and start-up, the transfer of sample data into
// sound memory (DMA on channel 4 in 64-byte blocks, or by hand through the data port), the
// end of a DMA transfer through a kernel event, the address conversion between bytes and
// the registers' 8-byte units, the reverb enable bit, and the library's thin transfer calls
// (mode, start address, write, pending mark, completed test) with their kernel stubs.
//
// The hardware is reached only through the register words of the executable's data. Every
// wait for the processor reads a register at most 3,841 times and then gives up.
#include "recomp/lib/sound/records.h"
#include "recomp/lib/sound/steps.h"
#include "runtime/guest/guest.h"

namespace {

// A wait reads its register once and then at most this many more times.
constexpr uint32_t WAIT_READINGS = 3840;

// The settling delay: a counter and a value on the stack, 60 multiplications by 13.
constexpr uint32_t SETTLE_FRAME = 8;
constexpr uint32_t SETTLE_COUNTER = 0;
constexpr uint32_t SETTLE_VALUE = 4;
constexpr uint32_t SETTLE_PASSES = 60;
constexpr uint32_t SETTLE_FACTOR = 13;

constexpr uint32_t PRINT_FRAME = 16; // the formatted print's home slots

// The transfer event.
constexpr uint32_t TRANSFER_EVENT_CLASS = 0xF0000009u;
constexpr uint32_t TRANSFER_EVENT_SPEC = 0x20;
constexpr uint32_t EVENT_MODE_READY = 0x2000;
constexpr uint32_t DMA_CHANNEL_SOUND = 4;

// Transfer commands.
constexpr uint32_t CMD_PREPARE_READ = 0, CMD_PREPARE_WRITE = 1, CMD_SET_ADDRESS = 2, CMD_START = 3;
constexpr uint32_t TIMED_OUT = 0xFFFFFFFEu; // -2

// DMA programming: blocks of 16 words, start bit, block mode, the direction bit.
constexpr uint32_t DMA_BLOCK_BYTES = 64;
constexpr uint32_t DMA_BLOCK_WORDS = 16;
constexpr uint32_t DMA_START_READ = 0x01000200u;
constexpr uint32_t DMA_START_WRITE = 0x01000201u;
constexpr uint32_t DMA_ENABLE_SOUND = 0xB0000u; // channel 4 on at priority 3

// Bus timing of the sound bus for DMA writes and reads.
constexpr uint32_t BUS_TIMING_KEEP = 0xF0FFFFFFu;
constexpr uint32_t BUS_TIMING_WRITE = 0x20000000u;
constexpr uint32_t BUS_TIMING_READ = 0x22000000u;

// Status register bits.
constexpr uint32_t STATUS_MODE_BITS = 0x7FF;
constexpr uint32_t STATUS_BUSY = 0x400;

// The manual path moves at most this many bytes between two mode switches.
constexpr uint32_t MANUAL_CHUNK = 64;

// Start-up values.
constexpr uint32_t START_TRANSFER_ADDRESS = 0x200; // byte 0x1000, where every voice starts
constexpr uint32_t START_VOICE_PITCH = 0x3FFF;
constexpr uint32_t START_BLOCK_BYTES = 16;
constexpr uint32_t CENTRE_NOTE_START = 0xC000;
constexpr uint32_t ADDRESS_ROUND = 2, ADDRESS_SHIFT = 3, ADDRESS_UNIT = 8, ADDRESS_MASK = 7;
constexpr uint32_t ALL_VOICES_LOW = 0xFFFF, ALL_VOICES_HIGH = 0xFF;
constexpr uint32_t TRANSFER_CONTROL_START = 4;
constexpr uint32_t SETTLES_AFTER_KEYS = 4;
constexpr uint32_t VOICE_BIT_COPIES = 10;

// Transfers land between byte 0x1010 and 0x7FFF8 and move at most 0x7EFF0 bytes.
constexpr uint32_t TRANSFER_FIRST = 0x1010;
constexpr uint32_t TRANSFER_SPAN = 0x7EFE8; // last accepted address - first
constexpr uint32_t TRANSFER_MAX = 0x7EFF0;

constexpr uint32_t TRANSFER_MODE_MANUAL = 1;

// Reads the halfword register reg until (value & mask) == want: the first reading and at
// most WAIT_READINGS more. True when it matched.
bool wait_register(uint32_t reg, uint32_t mask, uint32_t want) {
    uint32_t v = LHU(reg);
    CHARGE(4);
    for (uint32_t n = 0; (v & mask) != want; n++) {
        if (n >= WAIT_READINGS) return false;
        v = LHU(reg);
        BACKEDGE(6);
    }
    return true;
}

// The driver's time-out message with its text argument, through the formatted print.
void timeout_message(uint32_t text, uint32_t caller) {
    uint32_t sp = frame_open(PRINT_FRAME);
    R[4] = SOUND_TIMEOUT_FORMAT;
    R[5] = text;
    CHARGE(4);
    CALL_RA(800a2d28, caller);
    frame_close(sp, PRINT_FRAME);
    CHARGE(1);
}

} // namespace

// Register set-up, a0 = mode (0: the full set-up with the voices and the start block).
// v0 = 0.
void F_800ac934(void) { ENTRY(800ac934);
    uint32_t mode = R[4];
    uint32_t dma_enable = GET(SOUND_DMA_ENABLE_REG);
    SW(dma_enable, LW(dma_enable) | DMA_ENABLE_SOUND);
    PUT(SOUND_TRANSFER_MANUAL, 0);
    PUT(SOUND_SETUP_SPARE, 0);
    PUT(SOUND_TRANSFER_ADDRESS, 0);
    SH(sound_register(REG_MAIN_LEFT), 0);
    SH(sound_register(REG_MAIN_RIGHT), 0);
    SH(sound_register(REG_CONTROL), 0);
    CHARGE(16);
    CALL(800ad2c4);
    SH(sound_register(REG_MAIN_LEFT), 0);
    SH(sound_register(REG_MAIN_RIGHT), 0);
    CHARGE(6);
    // The processor must show the stopped mode before anything else.
    if (!wait_register(sound_register(REG_STATUS), STATUS_MODE_BITS, 0)) timeout_message(SOUND_TIMEOUT_RESET, sk_self);
    PUT(SOUND_ADDRESS_ROUND, ADDRESS_ROUND);
    PUT(SOUND_ADDRESS_SHIFT, ADDRESS_SHIFT);
    PUT(SOUND_ADDRESS_UNIT, ADDRESS_UNIT);
    PUT(SOUND_ADDRESS_MASK, ADDRESS_MASK);
    SH(sound_register(REG_TRANSFER_CONTROL), TRANSFER_CONTROL_START);
    SH(sound_register(REG_DEPTH_LEFT), 0);
    SH(sound_register(REG_DEPTH_RIGHT), 0);
    SH(sound_register(REG_KEY_OFF), ALL_VOICES_LOW);
    SH(sound_register(REG_KEY_OFF_HIGH), ALL_VOICES_LOW);
    SH(sound_register(REG_REVERB), 0);
    SH(sound_register(REG_REVERB_HIGH), 0);
    CHARGE(30);
    for (uint32_t i = 0; i < VOICE_BIT_COPIES; i++) {
        PUT(SOUND_VOICE_BIT_COPIES, i, 0);
        BACKEDGE(4);
    }
    CHARGE(2);
    if (mode == 0) {
        PUT(SOUND_TRANSFER_ADDRESS, START_TRANSFER_ADDRESS);
        SH(sound_register(REG_PITCH_MOD), 0);
        SH(sound_register(REG_PITCH_MOD_HIGH), 0);
        SH(sound_register(REG_NOISE), 0);
        SH(sound_register(REG_NOISE_HIGH), 0);
        SH(sound_register(REG_CD_LEFT), 0);
        SH(sound_register(REG_CD_RIGHT), 0);
        SH(sound_register(REG_EXT_LEFT), 0);
        SH(sound_register(REG_EXT_RIGHT), 0);
        R[4] = SOUND_START_BLOCK;
        R[5] = START_BLOCK_BYTES;
        CHARGE(22);
        CALL(800acbb4);
        for (uint32_t v = 0; v < VOICES; v++) {
            SH(voice_register(v, REG_VOICE_VOLUME_LEFT), 0);
            SH(voice_register(v, REG_VOICE_VOLUME_RIGHT), 0);
            SH(voice_register(v, REG_VOICE_PITCH), START_VOICE_PITCH);
            SH(voice_register(v, REG_VOICE_START), START_TRANSFER_ADDRESS);
            SH(voice_register(v, REG_VOICE_ENVELOPE1), 0);
            SH(voice_register(v, REG_VOICE_ENVELOPE2), 0);
            BACKEDGE(12);
        }
        SH(sound_register(REG_KEY_ON), ALL_VOICES_LOW);
        SH(sound_register(REG_KEY_ON_HIGH), ALL_VOICES_HIGH);
        CHARGE(6);
        for (uint32_t i = 0; i < SETTLES_AFTER_KEYS; i++) {
            CHARGE(2);
            CALL(800ad2c4);
            BACKEDGE(3);
        }
        SH(sound_register(REG_KEY_OFF), ALL_VOICES_LOW);
        SH(sound_register(REG_KEY_OFF_HIGH), ALL_VOICES_HIGH);
        CHARGE(6);
        for (uint32_t i = 0; i < SETTLES_AFTER_KEYS; i++) {
            CHARGE(2);
            CALL(800ad2c4);
            BACKEDGE(3);
        }
    }
    PUT(SOUND_TRANSFER_DONE, 1);
    SH(sound_register(REG_CONTROL), CONTROL_START);
    PUT(SOUND_TRANSFER_CALLBACK, 0);
    PUT(SOUND_DRIVER_SPARE, 0);
    RETURN(0, 10);
}

// Manual transfer: a1 bytes from RAM at a0 into sound memory at the transfer address,
// through the data port in chunks of at most 64 bytes, switching the manual mode on for each.
void F_800acbb4(void) { ENTRY(800acbb4);
    uint32_t from = R[4], left = R[5];
    uint32_t status_reg = sound_register(REG_STATUS), control_reg = sound_register(REG_CONTROL);
    uint32_t data_reg = sound_register(REG_DATA);
    uint32_t remembered = LHU(status_reg) & STATUS_MODE_BITS;
    SH(sound_register(REG_TRANSFER_ADDRESS), GET(SOUND_TRANSFER_ADDRESS));
    CHARGE(12);
    CALL(800ad2c4);
    CHARGE(2);
    while (left != 0) {
        uint32_t chunk = left <= MANUAL_CHUNK ? left : MANUAL_CHUNK;
        // An odd chunk sends its last byte as a whole halfword.
        uint32_t halfwords = (chunk + 1) / 2;
        CHARGE(5);
        for (uint32_t i = 0; i < halfwords; i++) {
            SH(data_reg, LHU(from));
            from += 2;
            BACKEDGE(6);
        }
        SH(control_reg, (LHU(control_reg) & CONTROL_MODE_CLEAR) | CONTROL_MANUAL);
        CHARGE(5);
        CALL(800ad2c4);
        CHARGE(3);
        if (LHU(status_reg) & STATUS_BUSY) {
            if (!wait_register(status_reg, STATUS_BUSY, 0)) timeout_message(SOUND_TIMEOUT_BUSY, sk_self);
        }
        left -= chunk;
        CHARGE(2);
        CALL(800ad2c4);
        CHARGE(2);
        CALL(800ad2c4);
        BACKEDGE(3);
    }
    SH(control_reg, LHU(control_reg) & CONTROL_MODE_CLEAR);
    CHARGE(6);
    if ((LHU(status_reg) & STATUS_MODE_BITS) != remembered) {
        if (!wait_register(status_reg, STATUS_MODE_BITS, remembered)) timeout_message(SOUND_TIMEOUT_STATUS, sk_self);
    }
    CHARGE(2);
}

// DMA channel 4's completion handler, run by the interrupt manager's DMA dispatcher: ends
// the transfer mode, then calls the transfer callback or delivers the transfer event.
void F_800acd74(void) { ENTRY(800acd74);
    CHARGE(3);
    if (GET(SOUND_DMA_DIRECTION) == 0) {
        CHARGE(2);
        CALL(800ad2c4);
    }
    uint32_t control_reg = sound_register(REG_CONTROL);
    SH(control_reg, LHU(control_reg) & CONTROL_MODE_CLEAR);
    CHARGE(6);
    wait_register(control_reg, CONTROL_MODE, 0); // silent on a time-out; the end is signalled anyway
    uint32_t callback = GET(SOUND_TRANSFER_CALLBACK);
    CHARGE(3);
    if (callback != 0) {
        R[31] = sk_self;
        CHARGE(2);
        psx_call(callback);
        CHARGE(2);
        return;
    }
    R[4] = TRANSFER_EVENT_CLASS;
    R[5] = TRANSFER_EVENT_SPEC;
    CHARGE(3);
    KERNEL_CALL(KERNEL_B0, 0x07); // deliver the transfer event
    CHARGE(2);
}

// Transfer command a0 with a1, a2: 0 prepares a DMA read, 1 a DMA write, 2 sets the
// transfer address (byte address a1), 3 starts the DMA (RAM address a1, a2 bytes). v0 = 0,
// or -2 when the processor did not follow within the wait's bound.
void F_800ace30(void) { ENTRY(800ace30);
    uint32_t cmd = R[4], a1 = R[5], a2 = R[6];
    uint32_t control_reg = sound_register(REG_CONTROL);
    CHARGE(6);
    switch (cmd) {
    case CMD_PREPARE_READ:
    case CMD_PREPARE_WRITE: {
        PUT(SOUND_DMA_DIRECTION, cmd == CMD_PREPARE_READ ? 1u : 0u);
        CHARGE(3);
        if (!wait_register(sound_register(REG_TRANSFER_ADDRESS), 0xFFFF, GET(SOUND_TRANSFER_ADDRESS)))
            RETURN(TIMED_OUT, 3);
        uint32_t c = LHU(control_reg);
        SH(control_reg, cmd == CMD_PREPARE_READ ? c | CONTROL_DMA_READ : (c & CONTROL_MODE_CLEAR) | CONTROL_DMA_WRITE);
        CHARGE(6);
        break;
    }
    case CMD_SET_ADDRESS: {
        uint32_t units = a1 >> (GET(SOUND_ADDRESS_SHIFT) & 31);
        PUT(SOUND_TRANSFER_ADDRESS, units);
        SH(sound_register(REG_TRANSFER_ADDRESS), units);
        CHARGE(7);
        break;
    }
    case CMD_START: {
        uint32_t read = GET(SOUND_DMA_DIRECTION) == 1;
        CHARGE(4);
        if (!wait_register(control_reg, CONTROL_MODE, read ? CONTROL_DMA_READ : CONTROL_DMA_WRITE))
            RETURN(TIMED_OUT, 3);
        CHARGE(2);
        if (read) CALL(800ad29c);
        else CALL(800ad274);
        PUT(SOUND_DMA_RAM_ADDRESS, a1);
        SW(GET(SOUND_DMA_ADDRESS_REG), a1);
        uint32_t blocks = a2 / DMA_BLOCK_BYTES + (a2 % DMA_BLOCK_BYTES != 0 ? 1u : 0u);
        PUT(SOUND_DMA_BLOCKS, blocks);
        SW(GET(SOUND_DMA_BLOCK_REG), (blocks << 16) + DMA_BLOCK_WORDS);
        SW(GET(SOUND_DMA_CONTROL_REG), read ? DMA_START_READ : DMA_START_WRITE);
        CHARGE(18);
        break;
    }
    default: break;
    }
    RETURN(0, 3);
}

// Writes a1 bytes from RAM at a0 to sound memory at the transfer address: by hand in the
// manual mode, else by DMA (address, prepare, start; their results are not looked at).
// v0 = a1.
void F_800ad0b0(void) { ENTRY(800ad0b0);
    uint32_t from = R[4], count = R[5];
    CHARGE(4);
    if (GET(SOUND_TRANSFER_MANUAL) != 0) {
        CHARGE(3);
        CALL(800acbb4);
    } else {
        dma_write_steps(GET(SOUND_TRANSFER_ADDRESS) << (GET(SOUND_ADDRESS_SHIFT) & 31), from, count, sk_self);
    }
    RETURN(count, 3);
}

// Writes register index a0 (offset / 2) with a1, shifted down to 8-byte units when a2 is
// non-zero. v0 = the register's address.
void F_800ad134(void) { ENTRY(800ad134);
    uint32_t reg = GET(SOUND_REG_BASE) + 2 * R[4];
    uint32_t v = R[6] != 0 ? R[5] >> (GET(SOUND_ADDRESS_SHIFT) & 31) : R[5];
    SH(reg, v);
    RETURN(reg, 9);
}

// Byte address a1, rounded up to the unit when rounding is on: a0 = -2 returns it, -1
// returns it in 8-byte units (16 bits); any other a0 writes the units into register index
// a0 and returns the rounded byte address.
void F_800ad178(void) { ENTRY(800ad178);
    int32_t which = (int32_t)R[4];
    uint32_t a = R[5];
    uint32_t unit = GET(SOUND_ADDRESS_UNIT);
    CHARGE(5);
    if (GET(SOUND_ADDRESS_ROUND) != 0) {
        DIVU(a, unit);
        CHARGE(4);
        if (HI != 0) {
            a = (a + unit) & ~GET(SOUND_ADDRESS_MASK);
            CHARGE(4);
        }
    }
    uint32_t units = a >> (GET(SOUND_ADDRESS_SHIFT) & 31);
    CHARGE(3);
    if (which == -2) RETURN(a, 3);
    if (which == -1) RETURN(units & 0xFFFF, 4);
    SH(GET(SOUND_REG_BASE) + 2 * (uint32_t)which, units);
    RETURN(a, 6);
}

// Sound bus timing for a DMA write.
void F_800ad274(void) { ENTRY(800ad274);
    uint32_t reg = GET(SOUND_BUS_TIMING_REG);
    SW(reg, (LW(reg) & BUS_TIMING_KEEP) | BUS_TIMING_WRITE);
    CHARGE(8);
}

// Sound bus timing for a DMA read.
void F_800ad29c(void) { ENTRY(800ad29c);
    uint32_t reg = GET(SOUND_BUS_TIMING_REG);
    SW(reg, (LW(reg) & BUS_TIMING_KEEP) | BUS_TIMING_READ);
    CHARGE(8);
}

// The settling delay: a fixed 60-step loop over two stack words; v0 = 0.
void F_800ad2c4(void) { ENTRY(800ad2c4);
    uint32_t sp = frame_open(SETTLE_FRAME);
    SW(sp + SETTLE_COUNTER, 0);
    SW(sp + SETTLE_VALUE, SETTLE_FACTOR);
    CHARGE(4);
    while (LW(sp + SETTLE_COUNTER) < SETTLE_PASSES) {
        SW(sp + SETTLE_VALUE, LW(sp + SETTLE_VALUE) * SETTLE_FACTOR);
        SW(sp + SETTLE_COUNTER, LW(sp + SETTLE_COUNTER) + 1);
        BACKEDGE(11);
    }
    frame_close(sp, SETTLE_FRAME);
    RETURN(0, 4);
}

// Start-up, a0 = mode (0 the full start-up): the interrupt manager, the registers, the
// centre notes, the transfer event, and the driver's reverb, allocation and key words.
void F_800ad32c(void) { ENTRY(800ad32c);
    uint32_t mode = R[4];
    CHARGE(3);
    CALL(8009fd28);
    R[4] = mode;
    CHARGE(2);
    CALL(800ac934);
    CHARGE(2);
    if (mode == 0) {
        for (uint32_t v = VOICES; v-- > 0;) {
            PUT(VOICE_CENTRE_NOTE_TABLE, v, CENTRE_NOTE_START);
            BACKEDGE(4);
        }
    }
    CHARGE(2);
    CALL(800ad414);
    PUT(SOUND_REVERB_ON, 0);
    PUT(SOUND_REVERB_RESERVED, 0);
    PUT(SOUND_REVERB_MODE, 0);
    PUT(SOUND_REVERB_DEPTH_COPY, 0, 0);
    PUT(SOUND_REVERB_DEPTH_COPY, 1, 0);
    PUT(SOUND_REVERB_SPARE, 0, 0);
    PUT(SOUND_REVERB_SPARE, 1, 0);
    PUT(SOUND_REVERB_WORK_START, GET(REVERB_WORK_AREA_TABLE, 0));
    R[4] = REG_INDEX_WORK_START;
    R[5] = GET(SOUND_REVERB_WORK_START);
    R[6] = 0;
    CHARGE(14);
    CALL(800ad134);
    PUT(SOUND_ALLOC_CAPACITY, 0);
    PUT(SOUND_ALLOC_LAST, 0);
    PUT(SOUND_ALLOC_TABLE, 0);
    PUT(SOUND_TRANSFER_REQUESTED, 0);
    PUT(SOUND_TRANSFER_MANUAL, 0);
    PUT(SOUND_KEYED_ON, 0);
    PUT(SOUND_VOICE_STATE_WORDS, 1, 0);
    PUT(SOUND_VOICE_STATE_WORDS, 0, 0);
    PUT(SOUND_KEY_COPY_SWITCH, 0);
    CHARGE(11);
}

// Opens the transfer event and installs the DMA-4 completion handler, once.
void F_800ad414(void) { ENTRY(800ad414);
    CHARGE(3);
    if (GET(SOUND_DRIVER_OPEN) != 0) {
        CHARGE(2);
        return;
    }
    PUT(SOUND_DRIVER_OPEN, 1);
    CHARGE(4);
    CALL(800a45b8);
    R[4] = 0x800ACD74u; // the completion handler
    CHARGE(3);
    CALL(800b2e8c);
    R[4] = TRANSFER_EVENT_CLASS;
    R[5] = TRANSFER_EVENT_SPEC;
    R[6] = EVENT_MODE_READY;
    R[7] = 0;
    CHARGE(6);
    CALL(800b23a4);
    PUT(SOUND_TRANSFER_EVENT, R[2]);
    R[4] = R[2];
    CHARGE(4);
    CALL(800b23b4);
    CHARGE(2);
    CALL(800a45a8);
    CHARGE(2);
}

// Reverb enable: a0 = 0 off, 1 on unless allocated sound memory reaches into the work area
// (then off), any other value changes nothing. v0 = the reverb state.
void F_800ad48c(void) { ENTRY(800ad48c);
    uint32_t on = R[4];
    uint32_t control_reg = sound_register(REG_CONTROL);
    CHARGE(5);
    if (on == 1 && GET(SOUND_REVERB_RESERVED) != 1) {
        R[4] = GET(SOUND_REVERB_WORK_START);
        CHARGE(4);
        CALL(800b2ebc);
        CHARGE(2);
        if (R[2] != 0) on = 0;
    }
    if (on == 0) {
        PUT(SOUND_REVERB_ON, 0);
        SH(control_reg, LHU(control_reg) & ~CONTROL_REVERB);
        CHARGE(6);
    } else if (on == 1) {
        PUT(SOUND_REVERB_ON, 1);
        SH(control_reg, LHU(control_reg) | CONTROL_REVERB);
        CHARGE(6);
    }
    RETURN(GET(SOUND_REVERB_ON), 4);
}

// The library's start-up of the driver: the full start-up.
void F_800aed70(void) { ENTRY(800aed70);
    R[4] = 0;
    CHARGE(3);
    CALL(800ad32c);
    CHARGE(3);
}

// Shutdown, when the driver is open: the handler removed, the transfer event closed and then
// disabled, inside a critical section.
void F_800aef30(void) { ENTRY(800aef30);
    CHARGE(3);
    if (GET(SOUND_DRIVER_OPEN) != 1) {
        CHARGE(2);
        return;
    }
    PUT(SOUND_DRIVER_OPEN, 0);
    CHARGE(3);
    CALL(800a45b8);
    PUT(SOUND_TRANSFER_CALLBACK, 0);
    R[4] = 0;
    CHARGE(3);
    CALL(800b2e8c);
    R[4] = GET(SOUND_TRANSFER_EVENT);
    CHARGE(3);
    CALL(800b23c4);
    R[4] = GET(SOUND_TRANSFER_EVENT);
    CHARGE(3);
    CALL(800b371c);
    CHARGE(2);
    CALL(800a45a8);
    CHARGE(2);
}

// Transfer mode a0 (1 by hand, anything else DMA); v0 = the effective mode.
void F_800af330(void) { ENTRY(800af330);
    uint32_t manual = R[4] == TRANSFER_MODE_MANUAL ? 1u : 0u;
    PUT(SOUND_TRANSFER_REQUESTED, R[4]);
    PUT(SOUND_TRANSFER_MANUAL, manual);
    RETURN(manual, 8);
}

// Start address of the next transfer, byte address a0 (0x1010..0x7FFF8, rounded up to 8);
// v0 = the byte address used, or 0 when refused (the stored address is kept).
void F_800af360(void) { ENTRY(800af360);
    uint32_t a = R[4];
    CHARGE(4);
    if (a - TRANSFER_FIRST > TRANSFER_SPAN) RETURN(0, 3);
    R[4] = 0xFFFFFFFFu;
    R[5] = a;
    CHARGE(3);
    CALL(800ad178);
    uint32_t units = R[2];
    PUT(SOUND_TRANSFER_ADDRESS, units);
    RETURN((units & 0xFFFF) << (GET(SOUND_ADDRESS_SHIFT) & 31), 7);
}

// Writes a1 bytes (at most 0x7EFF0) from RAM at a0 into sound memory at the start address,
// and marks the transfer outstanding unless a callback takes its end. v0 = the bytes.
void F_800af3c0(void) { ENTRY(800af3c0);
    uint32_t count = R[5] > TRANSFER_MAX ? TRANSFER_MAX : R[5];
    R[5] = count;
    CHARGE(5);
    CALL(800ad0b0);
    CHARGE(3);
    if (GET(SOUND_TRANSFER_CALLBACK) == 0) {
        PUT(SOUND_TRANSFER_DONE, 0);
        CHARGE(2);
    }
    RETURN(count, 3);
}

// a0 = 1 marks a transfer outstanding; any other value marks none. v0 = 1.
void F_800af420(void) { ENTRY(800af420);
    PUT(SOUND_TRANSFER_DONE, R[4] == 1 ? 0u : 1u);
    RETURN(1, 5);
}

// v0 = 1 while a transfer is marked outstanding, else 0.
void F_800af448(void) { ENTRY(800af448);
    RETURN(GET(SOUND_TRANSFER_DONE) != 1 ? 1u : 0u, 5);
}

// Completed test, a0 = 1 to wait, anything else to test once: v0 = 1 in the manual mode,
// with no transfer outstanding, or once the transfer event has been seen (which marks the
// transfer done); 0 when a single test found it still running. The wait has no time-out.
void F_800af460(void) { ENTRY(800af460);
    uint32_t wait = R[4];
    CHARGE(4);
    if (GET(SOUND_TRANSFER_REQUESTED) == TRANSFER_MODE_MANUAL) RETURN(1, 3);
    CHARGE(3);
    if (GET(SOUND_TRANSFER_DONE) == 1) RETURN(1, 3);
    R[4] = GET(SOUND_TRANSFER_EVENT);
    CHARGE(3);
    CALL(800b23d4);
    uint32_t answer = R[2];
    CHARGE(2);
    if (wait == 1) {
        while (answer == 0) {
            R[4] = GET(SOUND_TRANSFER_EVENT);
            CHARGE(3);
            CALL(800b23d4);
            answer = R[2];
            BACKEDGE(3);
        }
        PUT(SOUND_TRANSFER_DONE, 1);
        RETURN(1, 4);
    }
    CHARGE(2);
    if (answer != 1) RETURN(answer, 2);
    PUT(SOUND_TRANSFER_DONE, 1);
    RETURN(1, 4);
}

// Installs (a0 = handler) or removes (a0 = 0) DMA channel 4's completion handler; v0 = the
// manager's answer.
void F_800b2e8c(void) { ENTRY(800b2e8c);
    R[5] = R[4];
    R[4] = DMA_CHANNEL_SOUND;
    CHARGE(4);
    CALL(8009fd88);
    CHARGE(3);
}

// B0:0Ah. Waits for the event a0 (the kernel answers at once).
void F_800b370c(void) { ENTRY(800b370c); KERNEL_STUB(KERNEL_B0, 0x0A); }

// B0:0Dh. Disables the event a0.
void F_800b371c(void) { ENTRY(800b371c); KERNEL_STUB(KERNEL_B0, 0x0D); }
