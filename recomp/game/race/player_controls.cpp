// The per-player controls: a human player's mapped input turned into the control fields of
// the car the player drives, once a tick, with the steering reduced at speed.
#include "recomp/game/race/race_shared.h"

namespace {

constexpr uint32_t INPUT_FULL = 255;
constexpr uint32_t THRESHOLD_STEP = 72089;   // 20.12 speed per step of the threshold byte
constexpr uint32_t TOP_SPEED = 0x900000;     // 2304.0
constexpr uint32_t PER_CENT = 409600;        // 100.0 in 20.12
constexpr uint32_t VIEW_REQUEST_KIND = 11, DISPLAY_TOGGLE_KIND = 12;

// Value kind k of player p's input, its low byte.
uint32_t input_value(uint32_t sk_self, uint32_t p, uint32_t k) {
    R[4] = p;
    R[5] = k;
    CHARGE(2);
    service_call(sk_self, INPUT_SERVICE_TABLE, INPUT_VALUE);
    return R[2] & 0xFFu;
}

// An axis from the difference of two input values: -4096..4096.
uint32_t axis(int32_t positive, int32_t negative) { return (uint32_t)((positive - negative) * (int32_t)FULL_SCALE / (int32_t)INPUT_FULL); }

} // namespace

// The controls of player a0's car from this tick's input; a finished car gets the finished
// car's controls and no input is read.
void F_80034940(void) { ENTRY(80034940);
    uint32_t p = R[4] & 0xFFu;
    CHARGE(3);
    if (multiplayer_race_mode != 0) multiplayer_prepare_player_input(p);
    uint32_t actor = actor_record(sk_self, GET(VIEW_ACTOR_INDEX, p));
    CHARGE(3);
    if (GET(ACTOR_FINISHED, actor) != 0) {
        write_finished_controls(actor);
        return;
    }

    uint32_t right = input_value(sk_self, p, 1);
    uint32_t left = input_value(sk_self, p, 0);
    uint32_t steering = axis((int32_t)right, (int32_t)left);
    PUT(ACTOR_STEER, actor, steering);
    PUT(ACTOR_STEER, actor, FX_MUL(steering, GET(ACTOR_STEERING_SCALE, actor)));
    CHARGE(12);

    // Above the threshold speed the steering falls off linearly from the threshold's share to
    // the top speed's share (per cent, 20.12).
    uint32_t limit = GET(RACE_SETTINGS_BLOCK, SETTING_STEER_THRESHOLD) * THRESHOLD_STEP;
    uint32_t speed = GET(ACTOR_SPEED, actor);
    CHARGE(5);
    if ((int32_t)speed > (int32_t)limit) {
        uint32_t over = fixed_div(sk_self, speed - limit, TOP_SPEED - limit);
        int32_t k = (int32_t)(FULL_SCALE - over);
        if (k < 0) k = 0;
        if (k > (int32_t)FULL_SCALE) k = (int32_t)FULL_SCALE;
        uint32_t at_top = GET(RACE_SETTINGS_BLOCK, SETTING_STEER_AT_TOP) << 12;
        uint32_t at_threshold = GET(RACE_SETTINGS_BLOCK, SETTING_STEER_AT_THRESHOLD) << 12;
        uint32_t share = at_top + FX_MUL(at_threshold - at_top, (uint32_t)k);
        uint32_t factor = fixed_div(sk_self, share, PER_CENT);
        PUT(ACTOR_STEER, actor, FX_MUL(GET(ACTOR_STEER, actor), factor));
        CHARGE(30);
    }

    PUT(ACTOR_THROTTLE, actor, axis((int32_t)input_value(sk_self, p, 2), 0));
    PUT(ACTOR_BRAKE, actor, axis((int32_t)input_value(sk_self, p, 3), 0));
    uint32_t k4 = input_value(sk_self, p, 4);
    PUT(ACTOR_AIR_CONTROL_A, actor, axis((int32_t)k4, (int32_t)input_value(sk_self, p, 5)));
    uint32_t k6 = input_value(sk_self, p, 6);
    PUT(ACTOR_AIR_CONTROL_B, actor, axis((int32_t)k6, (int32_t)input_value(sk_self, p, 7)));
    PUT(ACTOR_HANDBRAKE, actor, input_value(sk_self, p, 8));
    PUT(ACTOR_RESET_BUTTON, actor, input_value(sk_self, p, 9));
    PUT(ACTOR_FURTHER_BUTTON, actor, input_value(sk_self, p, 10));
    PUT(ACTOR_BOOST_BUTTON, actor, input_value(sk_self, p, 10));
    CHARGE(24);

    // All fourteen values are read before the view request and the display toggle are handed on.
    uint32_t view = input_value(sk_self, p, VIEW_REQUEST_KIND);
    uint32_t toggle = input_value(sk_self, p, DISPLAY_TOGGLE_KIND);
    R[4] = p;
    R[5] = view;
    CHARGE(3);
    CALL(8003a664);
    R[4] = p;
    R[5] = toggle;
    CHARGE(3);
    CALL(8006545c);
    CHARGE(2);
}
