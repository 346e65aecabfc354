// What the frame manager's files share: the frame state, the view matrices, the graphics
// library's records, the callbacks' addresses and small helpers.
#pragma once
#include "generated/recomp/game/frame/game_frame.h"
#include "generated/recomp/game/system/game_system.h"
#include "recomp/game/records/frame_state.h"
#include "recomp/game/records/view_matrices.h"
#include "recomp/lib/gpu/records.h"
#include "runtime/guest/division.h"
#include "runtime/guest/fields.h"
#include "runtime/guest/fixed.h"
#include "runtime/guest/hooks.h"

// Waits while two frames are queued (the frame begin's and the 2D swap's wait).
void frame_wait_while_two_queued(void);

// The two callbacks of the flip.
constexpr uint32_t FRAME_VBLANK_CALLBACK = 0x8001224Cu;
constexpr uint32_t FRAME_DRAW_DONE_CALLBACK = 0x8001219Cu;

constexpr uint32_t SCREEN_HEIGHT = 240;
constexpr uint32_t SCREEN_WIDTH_WIDE = 640;
constexpr uint32_t SCREEN_WIDTH_NARROW = 384;
constexpr int32_t FAR_DISTANCE = 5400;

// The guest address of an entry of buffer b's ordering table.
static inline uint32_t ordering_table_entry(uint32_t b, uint32_t entry) {
    return GET(ORDERING_TABLE_WORDS, b) + 4 * entry;
}

// The divide check the game's code makes after each division: a zero divisor is traced and
// the console's quotient stands.
static inline uint32_t divide(uint32_t sk_self, uint32_t n, uint32_t d) { return guest_div(n, d, sk_self); }

// n x 4096 / d in fixed point as the game forms it: by the divisor shifted down when it is
// large (beyond 0x80000 either way), else from the quotient and the remainder, each division
// truncating toward zero.
static inline uint32_t fixed_quotient(uint32_t sk_self, uint32_t n, uint32_t d) {
    if ((int32_t)d > 0x80000 || (int32_t)d < -0x80000) {
        CHARGE(6);
        return divide(sk_self, n, SRA(d, 12));
    }
    uint32_t whole = divide(sk_self, n, d) << 12;
    uint32_t rest = HI << 12;
    CHARGE(12);
    return whole + divide(sk_self, rest, d);
}
