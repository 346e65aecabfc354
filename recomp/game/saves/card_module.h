// What the memory-card module's operations share: the attempts and their answers (the
// resumable step that scan, status check, read and the write's first phase run), the way
// the library is asked for an answer, and the frames of the routines whose case entries
// run in them.
#pragma once
#include "recomp/game/saves/saves.h"

namespace saves {

// Attempts an operation makes before it settles on one of their answers.
constexpr uint32_t ATTEMPTS = 5;

// The synchronisation call's modes and its answer "nothing started or already taken".
constexpr uint32_t SYNC_WAIT = 0;
constexpr uint32_t SYNC_POLL = 1;
constexpr uint32_t SYNC_NOTHING = 0xFFFFFFFFu;

// The console routines ask the synchronisation call again for as long as it answers "nothing
// started": with a start the library refused (the read's and the write's starts do not look at
// their answer) or a pending flag that no operation stands behind, that is for ever and the
// game hangs. Nothing but a start changes that answer, so a few asks are enough; after them
// the operation goes on as if the attempt had failed with a card error.
constexpr uint32_t SYNC_NOTHING_ASKS = 4;

// The settled code before any attempt answered 0.
constexpr uint32_t UNSETTLED = 0xFFFFFFFFu;

// One operation's attempts: its counter, pending flags and answer words, and how it waits
// for a pending answer.
struct card_attempts {
    guest_var<int32_t> attempts;
    guest_var<uint8_t> pending;
    guest_var<int32_t> results;
    uint32_t wait_mode;
};

// Asks the library for the answer of its operation (a0 = mode, a1 = command_at, a2 =
// result_at), again while it answers "nothing started", at most SYNC_NOTHING_ASKS times.
// The library's answer: -1, 0 still working, 1 finished.
inline uint32_t ask_answer(uint32_t self, uint32_t mode, uint32_t command_at, uint32_t result_at) {
    const uint32_t sk_self = self;
    for (uint32_t ask = 1;; ask++) {
        R[4] = mode;
        R[5] = command_at;
        R[6] = result_at;
        CHARGE(5);
        CALL(800a9184);
        CHARGE(2);
        if (R[2] != SYNC_NOTHING || ask == SYNC_NOTHING_ASKS) return R[2];
        BACKEDGE(2);
    }
}

// The answer step. With an attempt pending on the slot, its answer is asked for: false when
// the library still works (the call answers 128); otherwise a failed answer counts the
// attempt, and an answer of 0 ends the attempts with *settled = 0. An answer that never comes
// ("nothing started" after the asks) clears the flag and counts as a card error.
inline bool take_answer(uint32_t self, const card_attempts& op, uint32_t slot, uint32_t scratch,
                        uint32_t* settled) {
    CHARGE(3);
    if (GET(op.pending, slot) == 0) return true;
    uint32_t c = GET(op.attempts);
    uint32_t answer = ask_answer(self, op.wait_mode, scratch, op.results.at(c));
    CHARGE(2);
    if (answer == SYNC_NOTHING) {
        PUT(op.pending, slot, 0);
        PUT(op.results, c, CODE_ERROR);
        PUT(op.attempts, c + 1);
        CHARGE(4);
        return true;
    }
    CHARGE(2);
    if (answer == 0) return false;
    c = GET(op.attempts);
    CHARGE(4);
    if (GET(op.results, c) != 0) {
        PUT(op.attempts, c + 1);
        CHARGE(2);
    } else {
        PUT(op.attempts, ATTEMPTS);
        *settled = CODE_DONE;
        CHARGE(2);
    }
    return true;
}

// True while attempts are left: the next one may start.
inline bool attempts_left(const card_attempts& op) {
    CHARGE(3);
    return (uint32_t)GET(op.attempts) < ATTEMPTS;
}

// After a start: the attempt's answer word is polled while the library answers "nothing
// started" (at most SYNC_NOTHING_ASKS times) and the slot's flag is set.
inline void mark_started(uint32_t self, const card_attempts& op, uint32_t slot, uint32_t scratch) {
    ask_answer(self, SYNC_POLL, scratch, op.results.at(GET(op.attempts)));
    PUT(op.pending, slot, 1);
    CHARGE(3);
}

// Settles the attempts: when none answered 0, on the vote over the five answers; the counter
// and the slot's flag start afresh. Returns the settled code.
inline uint32_t settle(uint32_t self, const card_attempts& op, uint32_t slot, uint32_t settled) {
    const uint32_t sk_self = self;
    CHARGE(2);
    if (settled == UNSETTLED) {
        R[4] = op.results;
        CHARGE(2);
        CALL(80025b48);
        settled = R[2];
    }
    PUT(op.attempts, 0);
    PUT(op.pending, slot, 0);
    CHARGE(4);
    return settled;
}

// The display hold around the read and write steps: the flip stops on entry and resumes
// once the GPU has finished drawing.
inline void hold_display(uint32_t self) {
    const uint32_t sk_self = self;
    CHARGE(2);
    CALL(800117e0);
}
inline void release_display(uint32_t self) {
    const uint32_t sk_self = self;
    CHARGE(2);
    CALL(80011798);
}

// The frame of the routines whose case entries run in it: s0, s1, s2 and ra saved at its
// top; `size` bytes in all.
inline uint32_t module_frame_open(uint32_t size) {
    uint32_t sp = frame_open(size);
    frame_save(sp, size - 16, 16);
    frame_save(sp, size - 12, 17);
    frame_save(sp, size - 8, 18);
    frame_save(sp, size - 4, 31);
    CHARGE(5);
    return sp;
}
// Leaves such a frame from any entry: v0 = result, the registers restored, the frame closed.
inline void module_frame_leave(uint32_t size, uint32_t result) {
    uint32_t sp = R[29];
    R[2] = result;
    frame_restore(sp, size - 16, 16);
    frame_restore(sp, size - 12, 17);
    frame_restore(sp, size - 8, 18);
    frame_restore(sp, size - 4, 31);
    frame_close(sp, size);
    CHARGE(7);
}

// The listing frame: the listing's fifth and sixth arguments, the synchronisation call's
// command word, the count word, then 15 directory records.
constexpr uint32_t LISTING_MOST = 15;
constexpr uint32_t LISTING_FIFTH = 16;
constexpr uint32_t LISTING_SIXTH = 20;
constexpr uint32_t LISTING_SCRATCH = 24;
constexpr uint32_t LISTING_COUNT = 28;
constexpr uint32_t LISTING_RECORDS = 32;
constexpr uint32_t LISTING_FRAME = LISTING_RECORDS + LISTING_MOST * CARD_DIRECTORY_ENTRY_SIZE + 16;

// The frames with a block buffer of 8,192 bytes: the read's and the write's first phase
// (the fifth argument, the command word, the buffer), and the continuation's (the fifth
// argument, its two answer words, the buffer).
constexpr uint32_t BLOCK_FIFTH = 16;
constexpr uint32_t BLOCK_SCRATCH = 20;
constexpr uint32_t BLOCK_BUFFER = 24;
constexpr uint32_t BLOCK_FRAME = BLOCK_BUFFER + CARD_BLOCK_SIZE + 16;
constexpr uint32_t CONTINUATION_COMMAND = 20;
constexpr uint32_t CONTINUATION_RESULT = 24;
constexpr uint32_t CONTINUATION_BUFFER = 28;
constexpr uint32_t CONTINUATION_FRAME = CONTINUATION_BUFFER + CARD_BLOCK_SIZE + 20;

// The first steps of the read and the write: the block frame opened with s0 = the slot (a0),
// s1 = a1 and s2 = the result bits (0), then the display held. The frame's address.
inline uint32_t open_block_step(uint32_t self) {
    uint32_t slot = R[4];
    uint32_t sp = module_frame_open(BLOCK_FRAME);
    R[16] = slot;
    R[17] = R[5];
    R[18] = 0;
    CHARGE(3);
    hold_display(self);
    return sp;
}

// Leaves a read or write step: the display released, v0 = result.
inline void leave_released(uint32_t self, uint32_t frame_size, uint32_t result) {
    release_display(self);
    module_frame_leave(frame_size, result);
}
// The same while the library works: v0 = 128.
inline void leave_working(uint32_t self, uint32_t frame_size) { leave_released(self, frame_size, CARD_WORKING); }

// The directory listing of the card in `slot`, in the listing frame at sp (the scan's and
// the status check's): 0 when the card holds the game's save file (the slot's save index
// then names it), 4 when it does not and has a free block, 8 when it has none.
uint32_t directory_listing(uint32_t self, uint32_t slot, uint32_t sp);

} // namespace saves
