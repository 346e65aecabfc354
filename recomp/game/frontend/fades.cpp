// The front end's one screen fade: its start routines, its step once a frame through the
// frame tint, and the event 10 at its end; the three parts of a time in milliseconds for
// the screens that print times; and the backdrop loader that picks one of three numbered
// variants of a picture set.
#include "recomp/game/frontend/frontend_shared.h"

using namespace frontend;

namespace {

constexpr uint32_t FADE_IDLE = 0, FADE_UP = 1, FADE_DOWN = 2, FADE_HALF = 3;
constexpr uint32_t FADE_STEP = 25;
constexpr uint32_t FULL_LEVEL = 255;
constexpr uint32_t FADE_UP_LAST = 229;  // above it the fade up arrives
constexpr uint32_t FADE_DOWN_LAST = 25; // at or below it the fade down arrives
constexpr uint32_t HALF_LOW = 101, HALF_HIGH = 152, HALF_LEVEL = 127; // the window 102..152 arrives at 127
constexpr uint32_t BACKDROP_VARIANTS = 3;
constexpr uint32_t BACKDROP_NAME_MAX = 15; // a 16-byte name buffer

// The backdrop loader's frame: home slots, the formatting work area.
constexpr uint32_t BACKDROP_FRAME = 16 + FORMAT_WORK;
constexpr uint32_t BACKDROP_WORK = 16;

inline void show_level(uint32_t sk_self, uint32_t level) { system_service(sk_self, SERVICE_TINT, level); }

inline void arrive(uint32_t sk_self, uint32_t level) {
    PUT(FADE_LEVEL, level);
    PUT(FADE_MODE, FADE_IDLE);
    show_level(sk_self, level);
    CHARGE(2);
    CALL(80086a04); // the mode is idle before event 10 is posted
}

inline void move_to(uint32_t sk_self, uint32_t level) {
    PUT(FADE_LEVEL, level);
    show_level(sk_self, level);
}

} // namespace

// Whole minutes of a0 ms, 16 bits.
void F_8008acb0(void) { ENTRY(8008acb0);
    RETURN((R[4] / 1000u / 60u) & 0xFFFF, 6);
}

// Seconds within the minute of a0 ms.
void F_8008ace0(void) { ENTRY(8008ace0);
    RETURN((R[4] / 1000u) % 60u, 8);
}

// Hundredths of a second of a0 ms.
void F_8008ad20(void) { ENTRY(8008ad20);
    RETURN((R[4] % 1000u) / 10u, 6);
}

// Resets the fade: idle, black, not leaving. The tint already shown stays.
void F_8008ad68(void) { ENTRY(8008ad68);
    PUT(FADE_MODE, FADE_IDLE);
    PUT(FADE_LEVEL, 0);
    PUT(FADE_LEAVING, 0);
    CHARGE(5);
}

// Starts a fade up from the current level.
void F_8008ad7c(void) { ENTRY(8008ad7c);
    PUT(FADE_MODE, FADE_UP);
    PUT(FADE_LEAVING, 0);
    CHARGE(5);
}

// Starts a fade down from the current level; the screen is leaving.
void F_8008ad90(void) { ENTRY(8008ad90);
    PUT(FADE_MODE, FADE_DOWN);
    PUT(FADE_LEAVING, 1);
    CHARGE(6);
}

// Starts a fade to half brightness from the current level; the screen is leaving.
void F_8008ada8(void) { ENTRY(8008ada8);
    PUT(FADE_MODE, FADE_HALF);
    PUT(FADE_LEAVING, 1);
    CHARGE(6);
}

// Steps the running fade by one frame: 25 levels toward its end, shown through the frame
// tint; at its end the fade goes idle and posts event 10.
void F_8008adc0(void) { ENTRY(8008adc0);
    uint32_t mode = GET(FADE_MODE), level = GET(FADE_LEVEL);
    CHARGE(4);
    switch (mode) {
    case FADE_UP:
        if (level > FADE_UP_LAST) arrive(sk_self, FULL_LEVEL);
        else move_to(sk_self, level + FADE_STEP);
        break;
    case FADE_DOWN:
        if (level > FADE_DOWN_LAST) move_to(sk_self, level - FADE_STEP);
        else arrive(sk_self, 0);
        break;
    case FADE_HALF:
        if (level <= HALF_LOW) move_to(sk_self, level + FADE_STEP);
        else if (level > HALF_HIGH) move_to(sk_self, level - FADE_STEP);
        else arrive(sk_self, HALF_LEVEL);
        break;
    default: break;
    }
    CHARGE(2);
}

// Loads one of the three variants of the backdrop picture set named a0, chosen at random:
// the name formatted with the variant 1..3 (a missing set stops the game in the loader).
void F_8008aef0(void) { ENTRY(8008aef0);
    uint32_t name = R[4];
    uint32_t sp = frame_open(BACKDROP_FRAME);
    uint32_t variant = system_service(sk_self, SERVICE_RANDOM, BACKDROP_VARIANTS) + 1;
    // The console formatted the name into a 16-byte buffer with no bound; a longer name is
    // cut to its 15 characters.
    uint32_t text = format_text(sk_self, sp + BACKDROP_WORK, BACKDROP_NAME_MAX, BACKDROP_NAME_FORMAT, 2,
                                text_argument(name), number_argument(variant));
    R[4] = text;
    CHARGE(3);
    CALL(800836c0);
    frame_close(sp, BACKDROP_FRAME);
    CHARGE(2);
}
