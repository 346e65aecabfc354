// Steps that several routines of the sound library take alike: a sweep volume's value, the
// default attribute block of a voice, and the three transfer commands of a DMA write.
#pragma once
#include "recomp/lib/sound/records.h"
#include "runtime/guest/guest.h"

// A sweep volume: the sweep code with the volume limited to 0..127.
static inline uint32_t sweep_value(uint32_t code, uint32_t volume) {
    constexpr int32_t SWEEP_MAX = 127;
    int32_t v = (int32_t)volume;
    if (v > SWEEP_MAX) v = SWEEP_MAX;
    if (v < 0) v = 0;
    CHARGE(6);
    return code | (uint32_t)v;
}

// The default attributes into the attribute block at `block` (its voice mask is the
// caller's): both volumes 0, pitch 1.0, the start block and the default envelope.
static inline void default_voice_attributes(uint32_t block) {
    PUT(VA_MASK, block, DEFAULT_ATTR_MASK);
    PUT(VA_VOLUME_LEFT, block, 0);
    PUT(VA_VOLUME_RIGHT, block, 0);
    PUT(VA_PITCH, block, DEFAULT_PITCH);
    PUT(VA_START, block, DEFAULT_START);
    PUT(VA_ENVELOPE1, block, DEFAULT_ENVELOPE1);
    PUT(VA_ENVELOPE2, block, DEFAULT_ENVELOPE2);
    CHARGE(14);
}

// A DMA write of `count` bytes from RAM at `from` to sound-memory byte `address` through
// the transfer commands (set the address, prepare the write, start); their results are not
// looked at. `caller` names the routine for the return-address hint.
static inline void dma_write_steps(uint32_t address, uint32_t from, uint32_t count, uint32_t caller) {
    constexpr uint32_t CMD_PREPARE_WRITE = 1, CMD_SET_ADDRESS = 2, CMD_START = 3;
    R[4] = CMD_SET_ADDRESS;
    R[5] = address;
    CHARGE(4);
    CALL_RA(800ace30, caller);
    R[4] = CMD_PREPARE_WRITE;
    CHARGE(3);
    CALL_RA(800ace30, caller);
    R[4] = CMD_START;
    R[5] = from;
    R[6] = count;
    CHARGE(5);
    CALL_RA(800ace30, caller);
}
