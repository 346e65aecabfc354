// The computer drivers' cars of a race: the hooks the race launchers call after they have
// built a roster. The mod layer's car choice for computer drivers fills the seam when it is
// in force; the defaults are the answers with no mod car registered: the car choice changes
// nothing, and the roster log rebuilds an online race's roster first, then names every
// computer entry.
#pragma once
#include <cstdint>

// Seam: car_ai_select and car_ai_log_roster (runtime/guest/hooks.h) call these.
struct car_ai_hooks_t {
    void (*select)(void);     // gives the computer entries of the race set-up record their cars
    void (*log_roster)(void); // logs the computer entries
};
extern car_ai_hooks_t car_ai_hooks;
void car_ai_hooks_set_defaults(void);

// The defaults, for a filled seam that wants them.
void car_ai_select_default(void);
void car_ai_log_roster_default(void);

// The most roster entries the hooks read (the record holds six; the launchers write no more).
constexpr uint32_t CAR_AI_RACERS_MAX = 8;
