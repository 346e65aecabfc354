// The pause menu's pages and their callbacks: the whole menu's enter (every page's glyphs
// built, the dim level restarted, the vibration timers off) and leave; per page a place
// callback (its texts to their start positions), a fly-in step and one frame callback per
// highlighted item; the callbacks that end the menu with a result flag, one that posts event
// 0, and two that do nothing.
#include "recomp/game/race_setup/race_setup_shared.h"

using namespace race_setup;

namespace {

constexpr uint32_t PAGES = 5;

inline void place(uint32_t sk_self, uint32_t page) {
    R[4] = pause_page(page);
    CHARGE(2);
    CALL(8009d2b8);
}

inline void fly_in(uint32_t sk_self, uint32_t page) {
    R[4] = pause_page(page);
    CHARGE(2);
    CALL(8009d6ec);
}

// One whole menu frame of `page` with item `item` highlighted.
void frame(uint32_t sk_self, uint32_t page, uint32_t item) {
    CHARGE(2);
    CALL(8009dcd8);
    R[4] = pause_page(page);
    R[5] = item;
    CHARGE(3);
    CALL(8009dfbc);
    CHARGE(2);
    CALL(8009ddb4);
}

inline void vibration_timers_off(uint32_t sk_self, uint32_t off) {
    R[4] = off;
    CHARGE(2);
    CALL(8001daa4);
}

} // namespace

// The menu ends with result 3.
void F_8009eae8(void) { ENTRY(8009eae8);
    PUT(PAUSE_RESULT_FLAGS, 0, 1);
    RETURN(1, 3);
}

// The menu ends with result 2.
void F_8009eb08(void) { ENTRY(8009eb08);
    PUT(PAUSE_RESULT_FLAGS, 1, 1);
    RETURN(1, 3);
}

// Posts event 0 to the pause menu.
void F_8009eb28(void) { ENTRY(8009eb28); post_pause_event(sk_self, 0); }

// Page 4's frames: item 1, item 0 highlighted.
void F_8009eb50(void) { ENTRY(8009eb50); frame(sk_self, 4, 1); }

void F_8009eb88(void) { ENTRY(8009eb88); frame(sk_self, 4, 0); }

// Page 4's fly-in step and place.
void F_8009ebc0(void) { ENTRY(8009ebc0); fly_in(sk_self, 4); }

void F_8009ebe8(void) { ENTRY(8009ebe8); place(sk_self, 4); }

// The whole menu's enter: the glyph store emptied and every page's glyphs built, in page
// order; the dim level from 0 towards 128; the vibration timers off.
void F_8009ec10(void) { ENTRY(8009ec10);
    PUT(PAUSE_GLYPH_ARENA_USED, 0);
    CHARGE(2);
    for (uint32_t k = 0; k < PAGES; k++) {
        R[4] = pause_page(k);
        CHARGE(2);
        CALL(8009db40);
        BACKEDGE(2);
    }
    PUT(PAUSE_DIM_TARGET, 128);
    PUT(PAUSE_DIM_LEVEL, 0);
    CHARGE(4);
    vibration_timers_off(sk_self, 1);
}

// A callback that does nothing.
void F_8009ec80(void) { ENTRY(8009ec80); CHARGE(2); }

// The whole menu's leave: every page's glyphs released, the vibration timers on.
void F_8009ec88(void) { ENTRY(8009ec88);
    for (uint32_t k = 0; k < PAGES; k++) {
        R[4] = pause_page(k);
        CHARGE(2);
        CALL(8009dbf4);
        BACKEDGE(2);
    }
    vibration_timers_off(sk_self, 0);
}

// A callback that does nothing.
void F_8009ecec(void) { ENTRY(8009ecec); CHARGE(2); }

// Page 0: place, fly-in, and the frames of its four items.
void F_8009ed04(void) { ENTRY(8009ed04); place(sk_self, 0); }

void F_8009ed2c(void) { ENTRY(8009ed2c); fly_in(sk_self, 0); }

void F_8009eda4(void) { ENTRY(8009eda4); frame(sk_self, 0, 0); }

void F_8009eddc(void) { ENTRY(8009eddc); frame(sk_self, 0, 1); }

void F_8009ee14(void) { ENTRY(8009ee14); frame(sk_self, 0, 2); }

void F_8009ee4c(void) { ENTRY(8009ee4c); frame(sk_self, 0, 3); }

// Page 1: place, fly-in, and the frames of its two items.
void F_8009ee84(void) { ENTRY(8009ee84); place(sk_self, 1); }

void F_8009eeac(void) { ENTRY(8009eeac); fly_in(sk_self, 1); }

void F_8009eed4(void) { ENTRY(8009eed4); frame(sk_self, 1, 0); }

void F_8009ef0c(void) { ENTRY(8009ef0c); frame(sk_self, 1, 1); }

// Page 2 (the sound page): place and fly-in; its frames draw the volumes too.
void F_8009ef44(void) { ENTRY(8009ef44); place(sk_self, 2); }

void F_8009ef6c(void) { ENTRY(8009ef6c); fly_in(sk_self, 2); }
