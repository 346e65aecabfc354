// The pause menu's life: its machine started at pause on, ticked once per paused frame into
// the pause result (running, resume, leave the race, end the race), the two result flags its
// pages set, the pad that asked for the pause, and the random screen points of the texts'
// scattered fly-in.
#include "recomp/game/race_setup/race_setup_shared.h"

using namespace race_setup;

namespace {

constexpr uint32_t RESULT_3_FLAG = 0, RESULT_2_FLAG = 1, SPARE_FLAG = 2;
constexpr uint32_t RESULT_RUNNING = 0, RESULT_RESUME = 1, RESULT_LEAVE = 2, RESULT_END = 3;
constexpr uint32_t SCREEN_WIDTH = 384, SCREEN_HEIGHT = 240;

} // namespace

// Opens the pause menu: both result flags and the spare byte cleared, its machine started.
void F_8009cb1c(void) { ENTRY(8009cb1c);
    PUT(PAUSE_RESULT_FLAGS, RESULT_3_FLAG, 0);
    PUT(PAUSE_RESULT_FLAGS, RESULT_2_FLAG, 0);
    PUT(PAUSE_RESULT_FLAGS, SPARE_FLAG, 0);
    R[4] = PAUSE_STATE_MACHINE;
    CHARGE(5);
    CALL(8006ba60);
}

// Closes the pause menu: its machine has finished already.
void F_8009cb4c(void) { ENTRY(8009cb4c); CHARGE(2); }

// The result-3 flag set (the menu ends the race); v0 = 1.
void F_8009cb54(void) { ENTRY(8009cb54);
    PUT(PAUSE_RESULT_FLAGS, RESULT_3_FLAG, 1);
    RETURN(1, 3);
}

// The result-2 flag set (the menu leaves the race); v0 = 1.
void F_8009cb64(void) { ENTRY(8009cb64);
    PUT(PAUSE_RESULT_FLAGS, RESULT_2_FLAG, 1);
    RETURN(1, 3);
}

// One tick of the pause menu; v0 = 0 while its machine runs, then 3 with the result-3 flag,
// 2 with the result-2 flag, else 1.
void F_8009cb74(void) { ENTRY(8009cb74);
    R[4] = PAUSE_STATE_MACHINE;
    CHARGE(3);
    CALL(8006bb18);
    CHARGE(3);
    if ((R[2] & 0xFF) == 0) RETURN(RESULT_RUNNING, 2);
    CHARGE(2);
    if (GET(PAUSE_RESULT_FLAGS, RESULT_3_FLAG) != 0) RETURN(RESULT_END, 2);
    CHARGE(2);
    if (GET(PAUSE_RESULT_FLAGS, RESULT_2_FLAG) != 0) RETURN(RESULT_LEAVE, 2);
    RETURN(RESULT_RESUME, 2);
}

// v0 = a random x on the race screen, 0..383.
void F_8009cbc8(void) { ENTRY(8009cbc8); RETURN(engine_service(sk_self, ENGINE_RANDOM, SCREEN_WIDTH), 2); }

// v0 = a random y on the race screen, 0..239.
void F_8009cbf0(void) { ENTRY(8009cbf0); RETURN(engine_service(sk_self, ENGINE_RANDOM, SCREEN_HEIGHT), 2); }

// Notes the pad that asked for the pause (a0: 1 the first, 2 the second).
void F_8009eadc(void) { ENTRY(8009eadc);
    PUT(PAUSING_PLAYER, R[4] & 0xFF);
    CHARGE(3);
}
