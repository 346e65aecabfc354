// The race's cars at race start and race end: the actor set-up that makes one actor per roster
// entry (car files and parameters, handling, mass, start pose on the grid or the racing line,
// difficulty, physics body) and the tear-down that writes each car's times and stunt points
// into the race result and frees its body; and the handling set-up that turns a car's
// parameter block into its contact records and static loads.
#include "recomp/game/vehicle/vehicle.h"

namespace {

constexpr uint32_t GRAVITY = 0x182000;            // 386.0 inches a second squared
constexpr uint32_t THIRD = 1365;                  // fixed_div(4096, 12288): one third
constexpr uint32_t DOUBLE = 8192;                 // 2.0
constexpr uint32_t OPTION_THIRD_SIZE = 4, OPTION_DOUBLE_WHEELS = 0x20, OPTION_PLAYER_CAR_CALL = 0x200;
constexpr uint32_t FLAGS_STUNT_POINTS = RACE_FLAG_GATES_ONLY, FLAGS_TOTAL_TIME = RACE_FLAG_SINGLE_LAP;
constexpr uint32_t RACING_LINE_DROP = 147456;     // 36.0: the racing-line point lies this far above the road
constexpr uint32_t DIFFICULTY_MAX = 255;
constexpr uint32_t PERCENT = 409600;              // 100.0
constexpr int32_t DIFFICULTY_FACTOR_CAP = 16384;  // 4.0
constexpr uint32_t PLAYER_CAR_CALL_ARGUMENT = 127;
constexpr uint32_t START_BOOSTS = 3;
constexpr uint32_t TUNING_COMPUTER_LOW = 14, TUNING_COMPUTER_HIGH = 15;
constexpr uint32_t TUNING_PLAYER_LOW = 16, TUNING_PLAYER_HIGH = 17;
constexpr uint32_t CARS_FLAGS = 3;                // roster kind 1 or 2: a player's car

// The set-up's frame: the outgoing arguments (a fifth to eighth for the mass properties),
// the grid point and quaternion, the racing-line point and the quaternion's matrix.
constexpr uint32_t SETUP_FRAME = 112;
constexpr uint32_t SETUP_GRID_POINT = 40, SETUP_GRID_QUATERNION = 56, SETUP_LINE_POINT = 72, SETUP_MATRIX = 88;

// The percentage between low and high that the difficulty byte picks, as a 4.12 fraction.
uint32_t difficulty_fraction(uint32_t difficulty, uint32_t low, uint32_t high) {
    uint32_t t = difficulty * FULL / DIFFICULTY_MAX;
    uint32_t pct = low * FULL + fixed_mul((high - low) * FULL, t);
    DIV(pct, PERCENT);
    uint32_t q = LO, r = HI;
    DIV(r * FULL, PERCENT);
    CHARGE(16);
    return q * FULL + LO;
}

// Start pose of actor A (steps of the grid and the racing line); returns the point handed to
// the car's model.
uint32_t place_at_start(uint32_t sk_self, uint32_t sp, uint32_t a, uint32_t entry) {
    uint32_t front = GET(ACTOR_FRONT_RIDE, a), rear = GET(ACTOR_REAR_RIDE, a);
    uint32_t ride = (int32_t)front > (int32_t)rear ? front : rear;
    bool on_line = false;
    CHARGE(6);
    if (GET(ROSTER_KIND, entry) == 0) {
        R[4] = GET(ROSTER_GRID_SLOT, entry);
        R[5] = sp + SETUP_LINE_POINT;
        CHARGE(4);
        CALL(8007c6fc);
        on_line = R[2] != 0;
    }
    uint32_t s[3];
    uint32_t handed;
    if (!on_line) {
        // On the grid: the body centre raised by the ride length, turned into the world at the
        // slot's point; the model is placed at the slot's point itself.
        uint32_t v[3] = {GET(ACTOR_BODY_CENTRE, a, 0), GET(ACTOR_BODY_CENTRE, a, 1), GET(ACTOR_BODY_CENTRE, a, 2) + ride};
        uint32_t turned[3];
        orientation_times(a, v, turned);
        for (uint32_t i = 0; i < 3; i++) s[i] = LW(sp + SETUP_GRID_POINT + 4 * i) + turned[i];
        handed = sp + SETUP_GRID_POINT;
        CHARGE(30);
    } else {
        // On the racing line: the line's point moved along the car's up axis by the ride
        // length and body centre less the line's height above the road.
        uint32_t lift = ride + GET(ACTOR_BODY_CENTRE, a, 2) - RACING_LINE_DROP;
        uint32_t up[3];
        orientation_column(a, 2, up);
        for (uint32_t i = 0; i < 3; i++) {
            s[i] = LW(sp + SETUP_LINE_POINT + 4 * i) + fixed_mul(lift, up[i]);
            SW(sp + SETUP_LINE_POINT + 4 * i, s[i]);
        }
        handed = sp + SETUP_LINE_POINT;
        CHARGE(24);
    }
    for (uint32_t i = 0; i < 3; i++) PUT(ACTOR_POSITION, a, i, s[i] - GET(ACTOR_REFERENCE_OFFSET, a, i));
    CHARGE(9);
    return handed;
}

// Makes actor i from roster entry `entry` of the set-up record; false when its car failed to
// load (the set-up then ends with 0 at this actor).
bool make_actor(uint32_t sk_self, uint32_t sp, uint32_t setup, uint32_t i) {
    uint32_t a = actor_address(i), entry = setup + RACE_SETUP_ROSTER + ROSTER_ENTRY_SIZE * i;
    R[4] = GET(ROSTER_GRID_SLOT, entry);
    R[5] = sp + SETUP_GRID_POINT;
    R[6] = sp + SETUP_GRID_QUATERNION;
    CHARGE(6);
    CALL(8005ccc8);
    PUT(ACTOR_INDEX, a, i);
    R[4] = ACTOR_SETUP_FORMAT;
    R[5] = i;
    CHARGE(4);
    CALL(800a2d28);

    R[4] = i;
    R[5] = entry;
    engine_service(sk_self, ENGINE_CAR_FILES);
    if ((R[2] & 0xFF) == 0) return false;
    R[4] = i;
    R[5] = entry;
    R[6] = a + ACTOR_CAR_PARAMS;
    R[7] = ACTOR_CAR_BLOCK_B.at(a, 0);
    engine_service(sk_self, ENGINE_CAR_PARAMETERS);
    if ((R[2] & 0xFF) == 0) return false;
    // The model data is checked by its magic word only, and mods add cars: a contact count
    // outside the six records the actor holds would run the contact loops into the next actor
    // (or divide by zero for 0). Such a car is refused like one that failed to load.
    uint32_t contacts = GET(ACTOR_CONTACT_COUNT_PARAMETER, a);
    CHARGE(4);
    if (!contact_count_valid(contacts)) {
        psx_log("vehicle: car %u has %u contact points (1 to %u allowed); the race is not started\n", i, contacts,
                CONTACT_MAX);
        return false;
    }

    R[4] = a;
    CHARGE(2);
    CALL(8004528c);

    // Mass properties of the box, about the body centre (offset 0).
    R[4] = a + ACTOR_BODY_STATE;
    R[5] = GET(ACTOR_MASS_PARAMETER, a);
    R[6] = GET(ACTOR_BOX_SIZE, a, 0);
    R[7] = GET(ACTOR_BOX_SIZE, a, 1);
    SW(sp + 16, GET(ACTOR_BOX_SIZE, a, 2));
    SW(sp + 20, 0);
    SW(sp + 24, 0);
    SW(sp + 28, 0);
    CHARGE(14);
    CALL(8006bdd8);

    // Orientation: the transpose of the grid quaternion's matrix.
    for (uint32_t k = 0; k < 4; k++) R[4 + k] = LW(sp + SETUP_GRID_QUATERNION + 4 * k);
    SW(sp + 16, sp + SETUP_MATRIX);
    CHARGE(8);
    CALL(8006abe4);
    for (uint32_t r = 0; r < 3; r++)
        for (uint32_t c = 0; c < 3; c++) PUT(ACTOR_ORIENTATION, a, 3 * r + c, LHU(sp + SETUP_MATRIX + 2 * (3 * c + r)));
    CHARGE(27);

    uint32_t handed = place_at_start(sk_self, sp, a, entry);
    R[4] = i;
    R[5] = handed;
    R[6] = a + ACTOR_TRANSFORM;
    engine_service(sk_self, ENGINE_CAR_PLACE);

    PUT(ACTOR_BOOST_COUNT, a, START_BOOSTS);
    PUT(ACTOR_AIRBORNE, a, 0);
    PUT(ACTOR_AIRBORNE_TIME_TOTAL, a, 0);
    PUT(ACTOR_STUNT_POINTS, a, 0);
    uint32_t kind = GET(ROSTER_KIND, entry);
    if (kind == ROSTER_HUMAN) PUT(ACTOR_FLAGS, a, GET(ACTOR_FLAGS, a) | 1);
    else if (kind == ROSTER_PLAYER_SECOND_KIND) PUT(ACTOR_FLAGS, a, GET(ACTOR_FLAGS, a) | 2);
    PUT(ACTOR_VIEW_SLOT, a, GET(ROSTER_VIEW_SLOT, entry));
    CHARGE(18);

    uint32_t low, high;
    if (GET(ACTOR_FLAGS, a) & CARS_FLAGS) {
        PUT(ACTOR_DRIVE_MODE, a, DRIVE_PLAYER);
        low = tuning(TUNING_PLAYER_LOW);
        high = tuning(TUNING_PLAYER_HIGH);
        CHARGE(6);
    } else {
        PUT(ACTOR_DRIVE_MODE, a, DRIVE_COMPUTER);
        R[4] = a;
        R[5] = GET(ROSTER_GRID_SLOT, entry);
        R[6] = setup;
        CHARGE(6);
        CALL(80079e58);
        low = tuning(TUNING_COMPUTER_LOW);
        high = tuning(TUNING_COMPUTER_HIGH);
        CHARGE(2);
    }
    uint32_t f = fixed_mul(GET(ACTOR_DIFFICULTY_FACTOR, a), difficulty_fraction(GET(RACE_SETUP_DIFFICULTY, setup), low, high));
    PUT(ACTOR_DIFFICULTY_FACTOR, a, (int32_t)f <= DIFFICULTY_FACTOR_CAP ? f : (uint32_t)DIFFICULTY_FACTOR_CAP);
    R[4] = a;
    CHARGE(6);
    CALL(8004c478);
    PUT(ACTOR_RESPAWN_CELL, a, NO_RESPAWN_CELL);
    CHARGE(3);
    if ((GET(ACTOR_FLAGS, a) & CARS_FLAGS) && (GET(RACE_SETUP_OPTION_WORD, setup) & OPTION_PLAYER_CAR_CALL)) {
        R[4] = i;
        R[5] = PLAYER_CAR_CALL_ARGUMENT;
        engine_service(sk_self, ENGINE_PLAYER_CAR);
    }
    CHARGE(2);
    CALL(80034eac);
    return true;
}

} // namespace

// Actor set-up, a0 = the race set-up record: clears the actor array, makes one actor per
// roster entry and fills the module's globals; v0 = 1, or 0 when a car fails to load (the
// actors before it stay made, the flags and the race order are not written).
void F_8003beec(void) { ENTRY(8003beec);
    const auto setup = guest_view_at<32>(R[4]);
    uint32_t count = GET(RACE_SETUP_RACER_COUNT, setup);
    CHARGE(4);
    // The array holds six actors and the console wrote one actor per racer whatever the
    // count: more than six racers would write past it, so the race is not started.
    if (count > ACTOR_MAX) {
        psx_log("vehicle: %u racers (at most %u); the race is not started\n", count, ACTOR_MAX);
        RETURN(0, 2);
    }
    uint32_t sp = frame_open(SETUP_FRAME);
    R[4] = ACTOR_ARRAY;
    R[5] = 0;
    R[6] = ACTOR_ARRAY.count;
    CHARGE(5);
    CALL(800a435c);
    PUT(ACTOR_COUNT, GET(RACE_SETUP_RACER_COUNT, setup));
    PUT(RACE_OPTION_BITS, GET(RACE_SETUP_OPTION_WORD, setup));
    CHARGE(6);
    for (uint32_t i = 0; i < ACTOR_MAX && i < GET(RACE_SETUP_RACER_COUNT, setup); i++) {
        if (!make_actor(sk_self, sp, setup, i)) {
            frame_close(sp, SETUP_FRAME);
            RETURN(0, 3);
        }
        BACKEDGE(4);
    }
    PUT(STUNT_POINTS_FLAG, (GET(RACE_SETUP_FLAGS, setup) & FLAGS_STUNT_POINTS) ? 1 : 0);
    PUT(TOTAL_TIME_RESULT_FLAG, (GET(RACE_SETUP_FLAGS, setup) & FLAGS_TOTAL_TIME) ? 1 : 0);
    CHARGE(8);
    for (uint32_t i = 0; i < ACTOR_MAX && i < GET(RACE_SETUP_RACER_COUNT, setup); i++) {
        PUT(RACE_ORDER_TABLE, i, i);
        BACKEDGE(5);
    }
    frame_close(sp, SETUP_FRAME);
    RETURN(1, 3);
}

// Actor tear-down, a0 = the race result block: each actor's lap clock values (or its total
// time), race time, lap count and stunt points into its entry, then its body freed and its
// car released; v0 = 1, or 0 at the first car whose release refuses.
void F_8003c8cc(void) { ENTRY(8003c8cc);
    uint32_t block = R[4];
    CHARGE(3);
    if (GET(ACTOR_COUNT) == 0) RETURN(1, 2);
    // The count is the set-up's, at most six; a count from elsewhere never writes past the
    // block's six entries.
    for (uint32_t i = 0; i < ACTOR_MAX && i < GET(ACTOR_COUNT); i++) {
        uint32_t a = actor_address(i), entry = block + RESULT_ENTRIES + RACE_RESULT_ENTRY_SIZE * i;
        if (GET(TOTAL_TIME_RESULT_FLAG) == 1) {
            PUT(RESULT_LAP_TIMES, entry, 0, GET(ACTOR_BEST_LAP, a));
            PUT(RESULT_LAPS, entry, GET(ACTOR_LAP_STAMP, a, 0) != 0 ? 1 : 0);
            CHARGE(8);
        } else {
            for (uint32_t j = 0; j < ACTOR_LAP_STAMP.count; j++)
                PUT(RESULT_LAP_TIMES, entry, j, GET(ACTOR_LAP_STAMP, a, j) - GET(ACTOR_START_STAMP, a));
            PUT(RESULT_LAPS, entry, GET(ACTOR_LAPS_DONE, a));
            CHARGE(44);
        }
        PUT(RESULT_BEST_LAP, entry, GET(ACTOR_BEST_LAP, a));
        if (GET(STUNT_POINTS_FLAG) == 1) PUT(RESULT_STUNT_TOTAL, entry, GET(ACTOR_STUNT_POINTS, a));
        R[4] = a;
        CHARGE(8);
        CALL(8004c568);
        R[4] = i;
        engine_service(sk_self, ENGINE_CAR_RELEASE);
        if ((R[2] & 0xFF) == 0) RETURN(0, 3);
        BACKEDGE(4);
    }
    RETURN(1, 2);
}

// Handling set-up, a0 = the actor: contact counts per axle, the static load per contact and
// the spring deflections, the body centre and box size, and the first 25 bytes of each
// contact record, all from the car's parameter block and the race options.
void F_8004528c(void) { ENTRY(8004528c);
    uint32_t a = R[4];
    uint32_t n = GET(ACTOR_CONTACT_COUNT_PARAMETER, a);
    CHARGE(3);
    // A count outside the actor's six records (a mod's car, or a pick-up's rewrite) would
    // divide by zero or write past the records: the records are left as they are.
    if (!contact_count_valid(n)) {
        psx_log("vehicle: actor %u's car has %u contact points (1 to %u allowed); its handling is left as it was\n",
                GET(ACTOR_INDEX, a), n, CONTACT_MAX);
        CHARGE(2);
        return;
    }
    PUT(ACTOR_CONTACT_COUNT, a, n);
    uint32_t load = fixed_div(sk_self, fixed_mul(GET(ACTOR_MASS_PARAMETER, a), GRAVITY), n * FULL);
    PUT(ACTOR_CONTACT_LOAD, a, load);
    PUT(ACTOR_FRONT_STATIC_DEFLECTION, a, fixed_div(sk_self, load, GET(ACTOR_FRONT_SPRING, a)));
    PUT(ACTOR_REAR_STATIC_DEFLECTION, a, fixed_div(sk_self, load, GET(ACTOR_REAR_SPRING, a)));
    for (uint32_t w = 0; w < 4; w++) {
        PUT(ACTOR_BODY_CENTRE, a, w, GET(ACTOR_BODY_CENTRE_PARAMETER, a, w));
        PUT(ACTOR_BOX_SIZE, a, w, GET(ACTOR_BOX_SIZE_PARAMETER, a, w));
    }
    CHARGE(40);
    if (GET(RACE_OPTION_BITS) & OPTION_THIRD_SIZE) {
        for (uint32_t w = 0; w < 3; w++) {
            PUT(ACTOR_BODY_CENTRE, a, w, fixed_mul(GET(ACTOR_BODY_CENTRE, a, w), THIRD));
            PUT(ACTOR_BOX_SIZE, a, w, fixed_mul(GET(ACTOR_BOX_SIZE, a, w), THIRD));
        }
        CHARGE(30);
    }
    PUT(ACTOR_FRONT_CONTACT_COUNT, a, 0);
    PUT(ACTOR_REAR_CONTACT_COUNT, a, 0);
    CHARGE(3);
    for (uint32_t k = 0; contact_in_use(a, k); k++) {
        uint32_t c = contact_address(a, k);
        for (uint32_t w = 0; w < 4; w++) PUT(CONTACT_BODY_POINT, c, w, GET(ACTOR_CONTACT_POINT_PARAMETER, a, 4 * k + w));
        PUT(CONTACT_WHEEL_HALF_WIDTH, c, GET(ACTOR_HALF_WIDTH_PARAMETER, a, k));
        PUT(CONTACT_WHEEL_RADIUS, c, GET(ACTOR_RADIUS_PARAMETER, a, k));
        CHARGE(16);
        if (GET(RACE_OPTION_BITS) & OPTION_THIRD_SIZE) {
            for (uint32_t w = 0; w < 3; w++) PUT(CONTACT_BODY_POINT, c, w, fixed_mul(GET(CONTACT_BODY_POINT, c, w), THIRD));
            PUT(CONTACT_WHEEL_HALF_WIDTH, c, fixed_mul(GET(CONTACT_WHEEL_HALF_WIDTH, c), THIRD));
            PUT(CONTACT_WHEEL_RADIUS, c, fixed_mul(GET(CONTACT_WHEEL_RADIUS, c), THIRD));
            CHARGE(20);
        }
        if (GET(RACE_OPTION_BITS) & OPTION_DOUBLE_WHEELS) {
            PUT(CONTACT_WHEEL_HALF_WIDTH, c, fixed_mul(GET(CONTACT_WHEEL_HALF_WIDTH, c), DOUBLE));
            PUT(CONTACT_WHEEL_RADIUS, c, fixed_mul(GET(CONTACT_WHEEL_RADIUS, c), DOUBLE));
            CHARGE(10);
        }
        uint32_t f;
        if (k < 2) {
            f = (GET(ACTOR_FRONT_DRIVE, a) ? CONTACT_DRIVEN : 0) | (GET(ACTOR_FRONT_STEER, a) ? CONTACT_STEERED : 0);
            PUT(ACTOR_FRONT_CONTACT_COUNT, a, GET(ACTOR_FRONT_CONTACT_COUNT, a) + 1);
        } else {
            f = CONTACT_REAR | (GET(ACTOR_REAR_DRIVE, a) ? CONTACT_DRIVEN : 0) |
                (GET(ACTOR_REAR_STEER, a) ? CONTACT_STEERED : 0);
            PUT(ACTOR_REAR_CONTACT_COUNT, a, GET(ACTOR_REAR_CONTACT_COUNT, a) + 1);
        }
        PUT(CONTACT_FLAGS, c, f);
        uint32_t ride = (f & CONTACT_REAR) ? GET(ACTOR_REAR_RIDE, a) : GET(ACTOR_FRONT_RIDE, a);
        PUT(CONTACT_BODY_POINT, c, 2, GET(CONTACT_BODY_POINT, c, 2) - ride);
        BACKEDGE(20);
    }
    // The box is widened to hold every contact point across the car.
    uint32_t cx = GET(ACTOR_BODY_CENTRE, a, 0), count = GET(ACTOR_CONTACT_COUNT, a);
    CHARGE(4);
    for (uint32_t k = 0; k < count && k < CONTACT_MAX; k++) {
        uint32_t d = GET(CONTACT_BODY_POINT, contact_address(a, k), 0) - cx;
        if ((int32_t)d < 0) d = 0u - d;
        uint32_t w = fixed_mul(d, DOUBLE);
        if ((int32_t)GET(ACTOR_BOX_SIZE, a, 0) < (int32_t)w) PUT(ACTOR_BOX_SIZE, a, 0, w);
        BACKEDGE(12);
    }
    CHARGE(2);
}
