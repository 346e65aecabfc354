// The computer opponents of offline races drawn from every race-available car, mod cars
// included, once mod cars are registered: the race launchers call car_ai_select after they
// have filled the race roster, and car_ai_log_roster names each player's car and lists the
// mod-car opponents.
#pragma once
#include <cstdint>

constexpr uint32_t CAR_AI_RANDOM = 0x800145F0u; // the game's random number below a0
constexpr uint32_t ROSTER_ENTRY_FIXED = 9;      // byte: non-zero for a player's car
constexpr uint32_t ROSTER_ENTRY_CAR = 10;       // byte: the car id
constexpr uint32_t ROSTER_ENTRY_NAME = 9;       // bytes of the resource name's field
constexpr uint32_t ROSTER_ENTRY_PLAYER = 11;    // byte: a player's index (0 player 1)
constexpr uint32_t CAR_AI_ROSTER_MAX = 8;
constexpr uint32_t CAR_AI_PROFILE_LIMIT = 0x1FFFE5u; // a profile below this fits in RAM

// The launchers' hooks (runtime/guest/hooks.h) pass through this seam, which the mod layer
// fills when it starts. The default is the launchers' own roster: nothing chosen (0); the log
// builds an online race's roster and lists no mod car.
struct car_ai_hooks_t {
    int (*select)(void);
    void (*log_roster)(void);
};
extern car_ai_hooks_t car_ai_hooks;
void car_ai_hooks_set_defaults(void);

// The choice itself: the computer slots it filled (0 when it changed nothing); every guest
// register, LO and HI are as they were afterwards.
int car_ai_choose(void);
// Logs each player's car (a mod car by its name, title, mod and id) and the roster's
// computer opponents that are mod cars.
void car_ai_log(void);
