// Vibration: the two motor bytes of each player input record are the controller's actuator
// data, so the game drives the motors by editing them: a fading rumble, an impact pulse, a
// half-second test, the per-frame timers that fade the large motor and stop the small one,
// the pause stop and restore, the switch in the player's own button map and the presence
// query.
#include "recomp/game/input/input_module.h"

namespace {

constexpr uint32_t PORT_READY = 6;         // the driver's state of a connected, stable controller
constexpr uint32_t QUERY_EXTENDED_MODE = 2; // non-zero answer: the controller has actuators
constexpr uint32_t ACTUATOR_DATA_BYTES = 2;
constexpr uint32_t ACTUATOR_MAP_SIZE = 6;

constexpr uint32_t RUMBLE_LEVEL_FLOOR = 96;
constexpr uint32_t RUMBLE_SCALE_FLOOR = 10; // a scale of 10 or less does nothing
constexpr uint32_t RUMBLE_SCALE_FULL = 63;  // up to here the scale counts as 64
constexpr uint32_t PULSE_WEAK = 2;          // strengths up to here give no pulse
constexpr uint32_t PULSE_SOFT_LIMIT = 39;   // up to here a pulse is 40
constexpr uint32_t PULSE_SOFT = 40;
constexpr uint32_t PULSE_SMALL_MOTOR = 110; // from here the small motor runs too
constexpr uint32_t MOTOR_MAX = 255;

// The timers: the large motor loses one level per 8 ms (at most 125 a frame); the small
// motor stops 500 ms after the pulse started it; the test runs for 500 ms.
constexpr uint32_t FADE_SHIFT = 3;
constexpr uint32_t FADE_STEP_LIMIT = 125;
constexpr uint32_t SMALL_MOTOR_MS = 499; // stops once more than this has passed
constexpr uint32_t TEST_MS = 500;
// The game setting values at which the timers stop both motors.
constexpr uint32_t SETTING_STOPS[3] = {3, 0, 2};

// The pause stop sends the actuator mapping again until the driver takes it, six vertical
// blanks between tries. The console routine tries without a bound; a controller pulled out
// during the request can keep the port busy for ever, so this one gives up after ten tries.
constexpr uint32_t PAUSE_MAPPING_TRIES = 10;
constexpr uint32_t PAUSE_MAPPING_BLANKS = 6;

uint32_t switch_word(uint32_t p) { return GET(BUTTON_MAP_VIBRATION, button_map(p)); }
uint32_t actuator_map(uint32_t p) { return ACTUATOR_MAP_ENTRIES + ACTUATOR_MAP_SIZE * p; }

// The port's controller is connected and stable and has actuators.
bool actuators_ready(uint32_t sk_self, uint32_t port) {
    R[4] = port;
    CHARGE(2);
    CALL(800a7e44);
    CHARGE(2);
    if (R[2] != PORT_READY) return false;
    R[4] = port;
    R[5] = QUERY_EXTENDED_MODE;
    R[6] = 0;
    CHARGE(4);
    CALL(800a7f10);
    CHARGE(2);
    return R[2] != 0;
}

// Hands the driver player p's motor bytes as the actuator data.
void actuator_data(uint32_t sk_self, uint32_t p) {
    R[4] = port_of(p);
    R[5] = input_record(p) + INPUT_MOTOR_BYTES;
    R[6] = ACTUATOR_DATA_BYTES;
    CHARGE(6);
    CALL(800a8114);
}

// v0 of one actuator-mapping request for player p.
uint32_t request_mapping(uint32_t sk_self, uint32_t p) {
    R[4] = port_of(p);
    R[5] = actuator_map(p);
    CHARGE(4);
    CALL(800a80dc);
    return R[2];
}

// The actuator data, then the player's mapping sent once.
void install(uint32_t sk_self, uint32_t p) {
    actuator_data(sk_self, p);
    request_mapping(sk_self, p);
}

uint32_t frame_clock(uint32_t sk_self) {
    CHARGE(2);
    CALL(80010e28);
    return R[2];
}

// The game setting byte stops the motors at 3, 0 or 2, read afresh for each value.
bool setting_stops_motors(uint32_t sk_self) {
    for (uint32_t value : SETTING_STOPS) {
        CHARGE(2);
        CALL(8001401c);
        CHARGE(2);
        if (R[2] == value) return true;
    }
    return false;
}

} // namespace

// Slot +36, the fading rumble: a0 player, a1 level, a2 scale. With the player's vibration on,
// a level and a scale above 10 and actuators ready, the large motor takes the level (at least
// 96) times the scale (at least 64) / 256 and the actuators are installed; v0 = 1.
void F_8001b7b4(void) { ENTRY(8001b7b4);
    uint32_t p = R[4] & 0xFFu, level = R[5] & 0xFFu, scale = R[6] & 0xFFu;
    CHARGE(8);
    if (switch_word(p) == 0 || level == 0 || scale <= RUMBLE_SCALE_FLOOR) RETURN(1, 2);
    if (!actuators_ready(sk_self, port_of(p))) RETURN(1, 2);
    uint32_t lv = level < RUMBLE_LEVEL_FLOOR ? RUMBLE_LEVEL_FLOOR : level;
    uint32_t l = lv * (scale > RUMBLE_SCALE_FULL ? scale : RUMBLE_SCALE_FULL + 1);
    PUT(INPUT_LARGE_MOTOR, input_record(p), (l & 0xFFFFu) >> 8);
    CHARGE(12);
    install(sk_self, p);
    RETURN(1, 2);
}

// Slot +40, the impact pulse: a0 player, a1 strength. The large motor takes 2.5 times the
// strength (40 for weak ones, none up to 2, at most 255); from 110 the small motor starts
// for 500 ms; v0 = 1.
void F_8001b934(void) { ENTRY(8001b934);
    uint32_t p = R[4] & 0xFFu, s = R[5] & 0xFFu;
    CHARGE(5);
    if (switch_word(p) == 0) RETURN(1, 2);
    uint32_t v = s <= PULSE_WEAK ? 0 : s <= PULSE_SOFT_LIMIT ? PULSE_SOFT : s;
    CHARGE(6);
    if (!actuators_ready(sk_self, port_of(p))) RETURN(1, 2);
    uint32_t level = 2 * v + (v >> 1);
    uint32_t rec = input_record(p);
    PUT(INPUT_LARGE_MOTOR, rec, level > MOTOR_MAX ? MOTOR_MAX : level);
    CHARGE(9);
    if (s >= PULSE_SMALL_MOTOR) {
        PUT(INPUT_SMALL_MOTOR, rec, 1);
        PUT(SMALL_MOTOR_START, p, frame_clock(sk_self));
        CHARGE(4);
    }
    install(sk_self, p);
    RETURN(1, 2);
}

// The per-frame timers of player a0 with a1 ms elapsed: while the player's vibration is on,
// the large motor fades, and the small motor stops after its 500 ms; the game setting at 3,
// 0 or 2 stops both.
void F_8001ccc4(void) { ENTRY(8001ccc4);
    uint32_t p = R[4] & 0xFFu, step = R[5] >> FADE_SHIFT;
    if (step > FADE_STEP_LIMIT) step = FADE_STEP_LIMIT;
    CHARGE(8);
    if (switch_word(p) == 0) return;
    uint32_t rec = input_record(p);
    CHARGE(3);
    if (GET(INPUT_LARGE_MOTOR, rec) != 0) {
        int32_t r = (int32_t)GET(INPUT_LARGE_MOTOR, rec) - (int32_t)step;
        CHARGE(3);
        if (setting_stops_motors(sk_self)) PUT(INPUT_LARGE_MOTOR, input_record(p), 0);
        else PUT(INPUT_LARGE_MOTOR, input_record(p), r <= 0 ? 0 : (uint32_t)r);
        CHARGE(4);
    }
    CHARGE(3);
    if (GET(INPUT_SMALL_MOTOR, rec) != 0) {
        if (setting_stops_motors(sk_self)) PUT(INPUT_SMALL_MOTOR, rec, 0);
        uint32_t now = frame_clock(sk_self);
        CHARGE(6);
        if (now - GET(SMALL_MOTOR_START, p) > SMALL_MOTOR_MS) PUT(INPUT_SMALL_MOTOR, rec, 0);
    }
    CHARGE(2);
}

// Slot +68: v0 = 1 while player a0's controller reports actuators, and for up to two more
// queries after it stops.
void F_8001d494(void) { ENTRY(8001d494);
    uint32_t port = (R[4] << 4) & 0xF0u, p = R[4] & 0xFFu;
    R[4] = port;
    R[5] = QUERY_EXTENDED_MODE;
    R[6] = 0;
    CHARGE(7);
    CALL(800a7f10);
    CHARGE(2);
    if (R[2] != 0) {
        PUT(ACTUATOR_PRESENCE_PREVIOUS, p, GET(ACTUATOR_PRESENCE_CURRENT, p));
        PUT(ACTUATOR_PRESENCE_CURRENT, p, 1);
        RETURN(1, 6);
    }
    CHARGE(3);
    if (GET(ACTUATOR_PRESENCE_PREVIOUS, p) != 0) {
        PUT(ACTUATOR_PRESENCE_PREVIOUS, p, GET(ACTUATOR_PRESENCE_CURRENT, p));
        PUT(ACTUATOR_PRESENCE_CURRENT, p, 0);
        RETURN(1, 6);
    }
    RETURN(0, 2);
}

// Slot +72: v0 = the low byte of player a0's vibration switch; a0 = the player, v1 = the
// maps' base.
void F_8001d548(void) { ENTRY(8001d548);
    uint32_t p = R[4] & 0xFFu;
    R[4] = p;
    R[3] = BUTTON_MAPS;
    RETURN(LBU(BUTTON_MAP_VIBRATION.at(button_map(p))), 7);
}

// Slot +76: player a0's vibration switch = a1's low byte; v0 = the player's map, a0 = the
// player, a1 = the value stored, v1 = the maps' base.
void F_8001d578(void) { ENTRY(8001d578);
    uint32_t p = R[4] & 0xFFu, value = R[5] & 0xFFu;
    PUT(BUTTON_MAP_VIBRATION, button_map(p), value);
    R[4] = p;
    R[5] = value;
    R[3] = BUTTON_MAPS;
    RETURN(button_map(p), 9);
}

// Slot +80, one step of the vibration test of player a0: the first call runs both motors
// (when the actuators are ready) and starts the test; a call more than 500 ms after the
// start stops them and ends it, v0 = 1; otherwise v0 = 0. The switch is not consulted.
void F_8001d5a8(void) { ENTRY(8001d5a8);
    uint32_t p = R[4] & 0xFFu, rec = input_record(p);
    CHARGE(5);
    if (GET(VIBRATION_TEST_RUNNING) != 0) {
        uint32_t now = frame_clock(sk_self);
        PUT(VIBRATION_TEST_CHECKED, now);
        CHARGE(4);
        if (now - GET(VIBRATION_TEST_START) > TEST_MS) {
            PUT(INPUT_LARGE_MOTOR, rec, 0);
            PUT(INPUT_SMALL_MOTOR, rec, 0);
            PUT(VIBRATION_TEST_RUNNING, 0);
            RETURN(1, 5);
        }
        RETURN(0, 2);
    }
    if (actuators_ready(sk_self, port_of(p))) {
        PUT(INPUT_LARGE_MOTOR, rec, MOTOR_MAX);
        PUT(INPUT_SMALL_MOTOR, rec, 1);
        CHARGE(4);
        PUT(VIBRATION_TEST_START, frame_clock(sk_self));
        install(sk_self, p);
    }
    PUT(VIBRATION_TEST_RUNNING, 1);
    RETURN(0, 4);
}

// Pause on: both players' large-motor levels saved and every motor silenced, the switches
// not consulted; each present controller with actuators gets its data and its mapping again.
void F_8001d6e8(void) { ENTRY(8001d6e8);
    PUT(PAUSE_MOTOR_LEVELS, 0, GET(INPUT_LARGE_MOTOR, input_record(0)));
    PUT(PAUSE_MOTOR_LEVELS, 1, GET(INPUT_LARGE_MOTOR, input_record(1)));
    PUT(INPUT_LARGE_MOTOR, input_record(0), 0);
    PUT(INPUT_SMALL_MOTOR, input_record(0), 0);
    PUT(INPUT_LARGE_MOTOR, input_record(1), 0);
    PUT(INPUT_SMALL_MOTOR, input_record(1), 0);
    CHARGE(14);
    for (uint32_t p = 0; p < 2; p++) {
        CHARGE(4);
        if (pad_absent(p) || !actuators_ready(sk_self, port_of(p))) continue;
        actuator_data(sk_self, p);
        uint32_t tries = 1;
        while (request_mapping(sk_self, p) == 0) {
            CHARGE(3);
            if (tries == PAUSE_MAPPING_TRIES) {
                psx_log("input: the controller in port %u takes no vibration after %u tries; the pause goes on\n",
                        (unsigned)p + 1, (unsigned)tries);
                break;
            }
            for (uint32_t i = 0; i < PAUSE_MAPPING_BLANKS; i++) {
                R[4] = 0;
                CHARGE(3);
                CALL(800a38cc);
            }
            tries++;
            BACKEDGE(2);
        }
    }
    CHARGE(2);
}

// Pause off with the pause menu's result a0: 0 or 1 bring back the large-motor levels (the
// small motors stay off) and install the actuators of each present ready controller; 2 or
// 3 forget the levels; any other result does nothing.
void F_8001d850(void) { ENTRY(8001d850);
    int32_t result = (int32_t)R[4];
    CHARGE(4);
    if (result < 0 || result >= 4) return;
    if (result >= 2) {
        PUT(PAUSE_MOTOR_LEVELS, 1, 0);
        PUT(PAUSE_MOTOR_LEVELS, 0, 0);
        CHARGE(4);
        return;
    }
    PUT(INPUT_LARGE_MOTOR, input_record(0), GET(PAUSE_MOTOR_LEVELS, 0));
    PUT(INPUT_LARGE_MOTOR, input_record(1), GET(PAUSE_MOTOR_LEVELS, 1));
    CHARGE(8);
    for (uint32_t p = 0; p < 2; p++) {
        CHARGE(4);
        if (pad_absent(p) || !actuators_ready(sk_self, port_of(p))) continue;
        install(sk_self, p);
    }
    CHARGE(2);
}

// Switches the per-frame vibration timers off (a0 non-zero) or on, as the pause menu does.
void F_8001daa4(void) { ENTRY(8001daa4);
    PUT(VIBRATION_TIMERS_OFF, R[4] & 0xFFu);
    CHARGE(3);
}
