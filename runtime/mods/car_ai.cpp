// The computer drivers' car hooks behind their seam (see car_ai.h).
#include "runtime/mods/car_ai.h"

#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"
#include "runtime/mods/car_catalog.h"

namespace {

constexpr uint32_t ROSTER_HUMAN_AT = 9;
constexpr uint32_t ROSTER_CAR_AT = 10;

constexpr car_ai_hooks_t CAR_AI_DEFAULTS = {car_ai_select_default, car_ai_log_roster_default};

} // namespace

car_ai_hooks_t car_ai_hooks = CAR_AI_DEFAULTS;
void car_ai_hooks_set_defaults(void) { car_ai_hooks = CAR_AI_DEFAULTS; }

// Without mod cars the walks of the launchers have given every computer entry its car.
void car_ai_select_default(void) {}

void car_ai_log_roster_default(void) {
    if (car_hooks.multiplayer_race_mode()) car_hooks.multiplayer_setup_4car_roster();
    uint32_t count = LBU(RACE_SETUP_RECORD + RACE_SETUP_RACERS);
    if (count < 1 || count > CAR_AI_RACERS_MAX) return;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t entry = RACE_SETUP_RECORD + RACE_SETUP_ROSTER + ROSTER_ENTRY_SIZE * i;
        if (LBU(entry + ROSTER_HUMAN_AT) != 0) continue;
        char name[ROSTER_ENTRY_SIZE];
        uint32_t n = 0;
        for (; n < ROSTER_HUMAN_AT - 1; n++) {
            uint8_t c = LBU(entry + n);
            if (c == 0) break;
            name[n] = (char)c;
        }
        name[n] = 0;
        uint32_t id = LBU(entry + ROSTER_CAR_AT);
        psx_log("opponents: AI slot=%u id=%u resource=%s donor=%d\n", i, id, name, car_catalog_template((int)id));
    }
}

void car_ai_select(void) { car_ai_hooks.select(); }
void car_ai_log_roster(void) { car_ai_hooks.log_roster(); }
