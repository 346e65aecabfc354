// Hold-to-repeat of the menus' direction buttons (the first repeat after 500 ms, then every
// 250 ms), per player, and the small timer callbacks the screens hang on their states: the
// timed jingle that moves on after 1.8 s and the main menu's two auto-step stamps. Every
// timer asks time_passed (frontend_shared.h).
#include "recomp/game/frontend/frontend_shared.h"

using namespace frontend;

namespace {

constexpr uint32_t PLAYERS = 2;
constexpr uint32_t FIRST_DELAY = 500, LATER_DELAY = 250;
constexpr uint32_t JINGLE_SOUND = 54;
constexpr uint32_t JINGLE_LENGTH = 1800; // ms
constexpr uint32_t EVENT_JINGLE_DONE = 73;

// The player of a0's low byte. The console indexed the two-word delay and stamp arrays with
// it unchecked, so player 2 and above reached past the delays into the stamps and beyond:
// such a player repeats nothing, and its steps and stamps change nothing.
inline bool known_player(uint32_t player) {
    CHARGE(2);
    return player < PLAYERS;
}

} // namespace

// Stamps player a0's last press with the clock.
void F_8008b988(void) { ENTRY(8008b988);
    uint32_t player = R[4] & 0xFF;
    if (!known_player(player)) return;
    PUT(KEY_REPEAT_STAMP, player, frame_clock(sk_self));
    CHARGE(3);
}

// Player 1's repeat stops: delay 0.
void F_8008b9d0(void) { ENTRY(8008b9d0);
    PUT(KEY_REPEAT_DELAY, 0, 0);
    CHARGE(3);
}

// Player 2's repeat stops: delay 0.
void F_8008b9dc(void) { ENTRY(8008b9dc);
    PUT(KEY_REPEAT_DELAY, 1, 0);
    CHARGE(3);
}

// Steps player a0's delay: 0 becomes 500, any other is halved and raised to 250.
void F_8008b9e8(void) { ENTRY(8008b9e8);
    uint32_t player = R[4] & 0xFF;
    if (!known_player(player)) return;
    uint32_t delay = GET(KEY_REPEAT_DELAY, player);
    CHARGE(3);
    if (delay == 0) {
        delay = FIRST_DELAY;
    } else {
        delay >>= 1;
        if (delay < LATER_DELAY) delay = LATER_DELAY;
        CHARGE(3);
    }
    PUT(KEY_REPEAT_DELAY, player, delay);
    CHARGE(2);
}

// v0 = 1 when player a0's repeat is due: more than its delay has passed since its stamp.
void F_8008ba30(void) { ENTRY(8008ba30);
    uint32_t player = R[4] & 0xFF;
    if (!known_player(player)) RETURN(0, 2);
    uint32_t now = frame_clock(sk_self);
    RETURN(time_passed(now, GET(KEY_REPEAT_STAMP, player), GET(KEY_REPEAT_DELAY, player)) ? 1u : 0u, 4);
}

// The timed jingle's start (a state's enter): front-end sound 54, and its stamp.
void F_8008ba94(void) { ENTRY(8008ba94);
    front_end_sound(sk_self, JINGLE_SOUND);
    PUT(JINGLE_STAMP, frame_clock(sk_self));
    CHARGE(3);
}

// The timed jingle's update: event 73 once more than 1.8 s have passed since its start,
// offered again on every later call.
void F_8008baec(void) { ENTRY(8008baec);
    uint32_t now = frame_clock(sk_self);
    if (!time_passed(now, GET(JINGLE_STAMP), JINGLE_LENGTH)) return;
    post_event(sk_self, EVENT_JINGLE_DONE);
    CHARGE(2);
}

// Stamps player 1's auto-step timer of the main menu.
void F_8008bb38(void) { ENTRY(8008bb38);
    PUT(AUTO_STEP_STAMPS, 0, frame_clock(sk_self));
    CHARGE(3);
}

// Stamps player 2's auto-step timer of the main menu.
void F_8008bb64(void) { ENTRY(8008bb64);
    PUT(AUTO_STEP_STAMPS, 1, frame_clock(sk_self));
    CHARGE(3);
}
