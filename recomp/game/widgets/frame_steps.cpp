// The front end's time steps per channel from the millisecond frame clock (the motion step,
// 4096 = 100 ms, and the pulse step, 4096 = 1 s), the guarded draw of one showcase slot, and
// the two wrappers of the texture-set loader for a screen's backdrop.
#include "recomp/game/widgets/widgets.h"

using namespace widgets;

namespace {

constexpr uint32_t FIRST_STEP = 614;       // a channel's first call: 150 ms
constexpr uint32_t MOTION_PERIOD = 100;    // ms of a whole motion step
constexpr uint32_t MOTION_LONG_GAP = 409;  // after a gap of more than 100 ms
constexpr uint32_t PULSE_PERIOD = 1000;
constexpr uint32_t PULSE_MAX_GAP = 500;
constexpr uint32_t PULSE_LONG_GAP = 2048;
constexpr uint32_t MOTION_DIVISOR = 409600; // (d x 4096 x 4096) / 409600 = d x 4096 / 100

// The stamp of channel a0's low byte in a table of ten.
inline uint32_t stamp_word(uint32_t table, uint32_t channel) { return table + 4 * (channel & 0xFF); }

} // namespace

// Motion step of channel a0 since its previous call: 4096 = 100 ms; 614 on the first call,
// 409 after a gap of more than 100 ms (or a clock that went back).
void F_80083370(void) { ENTRY(80083370);
    uint32_t word = stamp_word(MENU_STEP_CLOCK, R[4]);
    uint32_t stamp = LW(word);
    uint32_t now = frame_clock(sk_self);
    SW(word, now);
    CHARGE(5);
    if (stamp == 0) RETURN(FIRST_STEP, 2);
    uint32_t d = now - stamp;
    CHARGE(3);
    if (d > MOTION_PERIOD) RETURN(MOTION_LONG_GAP, 2);
    uint32_t scaled = d * 4096u, q = scaled / MOTION_DIVISOR, r = scaled % MOTION_DIVISOR;
    RETURN(q * 4096u + (r * 4096u) / MOTION_DIVISOR, 12);
}

// Pulse step of channel a0 since its previous call: 4096 = 1 s, at most 2048; 614 on the
// first call.
void F_800834f4(void) { ENTRY(800834f4);
    uint32_t word = stamp_word(MENU_PULSE_CLOCK, R[4]);
    uint32_t stamp = LW(word);
    uint32_t now = frame_clock(sk_self);
    SW(word, now);
    CHARGE(5);
    if (stamp == 0) RETURN(FIRST_STEP, 2);
    uint32_t d = now - stamp;
    CHARGE(3);
    if (d > PULSE_MAX_GAP) RETURN(PULSE_LONG_GAP, 2);
    RETURN(d * 4096u / PULSE_PERIOD, 6);
}

// Draws showcase slot a0 (a signed byte: a negative slot, the registry's "none", draws
// nothing) through system service +180.
void F_80083688(void) { ENTRY(80083688);
    uint32_t slot = R[4] & 0xFF;
    CHARGE(3);
    if (slot & 0x80) return;
    system_service(sk_self, SERVICE_SHOWCASE_DRAW, slot);
    CHARGE(2);
}

// Loads the texture set named a0 (a screen's backdrop); v0 = the service's answer.
void F_800836c0(void) { ENTRY(800836c0);
    RETURN(system_service(sk_self, SERVICE_TEXTURE_SET, R[4]), 2);
}

// Drops the current texture set (no file; the set marked not ready); v0 = the service's answer.
void F_800836e8(void) { ENTRY(800836e8);
    RETURN(system_service(sk_self, SERVICE_TEXTURE_SET, 0), 2);
}
