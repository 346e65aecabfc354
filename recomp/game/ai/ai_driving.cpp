// The AI driving routine: once per race tick it moves every computer-driven car along the
// racing line itself, in twenty passes, each over the six records in order before the next
// begins. It hands finished cars to the physics, advances each cursor by the car's pace
// (choosing a branch at forks), swings a sideways offset around the line within the road,
// places the car with its velocity, speed and engine words, builds its attitude from the
// smoothed direction of travel and the ground normal with knock spin and a drift in curves,
// turns it through stunts on marked jump stretches, and sets its steering and wheel spin words
// and the rubber band of its pace. Nothing is allocated: the per-tick scratch lies in the
// routine's own guest frame.
#include "recomp/game/ai/ai_shared.h"
#include "runtime/guest/gte.h"

namespace {

constexpr uint32_t sk_self = 0x8007265Cu;

// The routine's frame: the outgoing arguments of the matrix products (124 bytes by value),
// a vector for the length routine, the drift and stunt rotations, the spin product, and per
// record its spin acceleration, the transpose of its actor's orientation and the first
// inertia product.
constexpr uint32_t DRIVE_FRAME = 1056;
constexpr uint32_t DRIVE_ARGS = 16;          // argument bytes 16 on lie at sp + 16
constexpr uint32_t DRIVE_VECTOR = 128;
constexpr uint32_t DRIVE_ROTATION = 144;     // fixed_matrix (32 bytes)
constexpr uint32_t DRIVE_SPIN_PRODUCT = 176; // long_matrix (88 bytes)
constexpr uint32_t DRIVE_ACCEL = 264;        // per record three words
constexpr uint32_t DRIVE_TRANSPOSE = 336;    // per record a fixed_matrix
constexpr uint32_t DRIVE_PRODUCT = 528;      // per record a long_matrix
constexpr uint32_t FIXED_MATRIX_BYTES = 32, LONG_MATRIX_BYTES = 88, ACCEL_BYTES = 12;
static_assert(DRIVE_SPIN_PRODUCT + LONG_MATRIX_BYTES == DRIVE_ACCEL);
static_assert(DRIVE_ACCEL + AI_RECORD_COUNT * ACCEL_BYTES == DRIVE_TRANSPOSE);
static_assert(DRIVE_TRANSPOSE + AI_RECORD_COUNT * FIXED_MATRIX_BYTES == DRIVE_PRODUCT);
static_assert(DRIVE_PRODUCT + AI_RECORD_COUNT * LONG_MATRIX_BYTES == DRIVE_FRAME);
constexpr uint32_t PRODUCT_OUT = 120;        // the products' output pointer, argument byte 120

// Constants the game forms at run time as div of two constants.
constexpr int32_t KNOCK_FADE = div_const(99 * 4096, PERCENT_100);   // 4055
constexpr int32_t RAMP_STEP = div_const(5 * 4096, PERCENT_100);     // 204
constexpr int32_t MOTION_FADE = div_const(95 * 4096, PERCENT_100);  // 3891
constexpr int32_t DRIFT_AWAY = div_const(15 * 4096, PERCENT_100);   // 614: falling away from straight
constexpr int32_t DRIFT_BACK = div_const(65 * 4096, PERCENT_100);   // 2662: back toward straight
constexpr int32_t THIRD = div_const(4096, 3 * 4096);                // 1365
constexpr int32_t STEER_LIMIT = div_const(12868, 6 * 4096);         // 2144: pi / 6
constexpr int32_t ONE_AND_HALF = div_const(15 * 4096, TENTHS_10);   // 6144
constexpr int32_t TWO_AND_HALF = div_const(25 * 4096, TENTHS_10);   // 10240
constexpr int32_t THREE_AND_HALF = div_const(35 * 4096, TENTHS_10); // 14336
static_assert(KNOCK_FADE == 4055 && RAMP_STEP == 204 && MOTION_FADE == 3891 && DRIFT_AWAY == 614);
static_assert(DRIFT_BACK == 2662 && THIRD == 1365 && STEER_LIMIT == 2144 && ONE_AND_HALF == 6144);
static_assert(TWO_AND_HALF == 10240 && THREE_AND_HALF == 14336);

constexpr uint32_t TICK_UNIT = 1000;
constexpr int32_t MIN_ADVANCE = 0xD000;        // 13.0 a tick
constexpr int32_t RIDE_DROP = 0x24000;         // the line lies 36.0 below the ride height
constexpr int32_t ACCEL_LIMIT = 819200;        // 200.0
constexpr int32_t OFFSET_SPEED_LIMIT = 0x28000; // 40.0
constexpr int32_t GOAL_REACHED = 4095;         // within 1.0
constexpr uint32_t GOAL_CHOICES = 201;
constexpr int32_t GOAL_MIDDLE = 100;
constexpr int32_t SPEED_CAP = 0x900000;        // 2304.0
constexpr int32_t ENGINE_SPEED = 2288;         // engine ratio 1.0 at 2288.0
constexpr int32_t DRIFT_SPEED = 2304;          // drift ratio 1.0 at 2304.0
constexpr int32_t DRIFT_GAIN = 204800;         // 50.0
constexpr int32_t DRIFT_LIMIT = 1429;          // about 20 degrees
constexpr int32_t MOVING = 4096;               // a velocity component that gives the heading
constexpr int32_t FULL_TURN = 25736;           // radians x 4096
constexpr int32_t HALF_TURN = 12868;
constexpr uint32_t GEOMETRY_ANGLE_MASK = 0xFFF; // 4096 units a turn
constexpr uint32_t STEER_HALF = 8192;          // 2.0
constexpr uint32_t DRIFT_STEER = 0x2400;       // 2.25
constexpr uint32_t RELEASE_SPINS = 5;          // a release spin of -4 to 0
constexpr int32_t RELEASE_SPIN_BASE = 4;
constexpr uint32_t SIDE_BONUS = 20;
constexpr uint32_t TAG_POSITIVE_SIDE = 0x20000000u, TAG_NEGATIVE_SIDE = 0x40000000u;
constexpr uint32_t TAG_PERMISSIONS = 0xFFFFu;
constexpr uint32_t WEIGHT_ALL = 255;
constexpr uint32_t FORK_BARRED = 0, FORK_FREE = 1, FORK_CONDITIONAL = 2;
constexpr uint32_t PACE_INTERVAL_UNIT = 10;    // tuning byte +27 counts 10 ms
constexpr uint32_t STUNT_CHANCES = 100, STUNT_AXES = 3;

// Tuning bytes read here.
constexpr uint32_t TUNE_EDGE_MARGIN = 25, TUNE_MIN_WANDER = 26, TUNE_PACE_INTERVAL = 27;
constexpr uint32_t TUNE_PACE_LEADING = 28, TUNE_PACE_BAND_UP = 29, TUNE_PACE_BAND_DOWN = 30, TUNE_PACE_LAGGING = 31;

constexpr uint32_t ROTATE_IR = gte_mvmva(0, 3, 3);
static_assert(ROTATE_IR == 0x49E012u, "rotation x IR, shifted by 12");

uint32_t actor_at(uint32_t rec) { return GET(AI_CAR_ACTOR, rec); }
uint32_t node_flags(uint32_t rec) { return GET(CURSOR_NODE_FLAGS, ai_cursor(rec)); }
bool marked(uint32_t rec) { return (node_flags(rec) & CURSOR_FLAG_MARKED) != 0; }
bool stunting(uint32_t rec) { return (GET(AI_STUNT_FLAGS, rec) & STUNT_RUNNING) != 0; }
bool in_flight(uint32_t rec) { return marked(rec) || stunting(rec); }

// The record steers its actor: not crashed, not finished, computer-driven, placed on the line.
bool drive_active(uint32_t rec) {
    uint32_t a = actor_at(rec);
    CHARGE(10);
    return GET(ACTOR_WRECKED, a) == 0 && GET(ACTOR_FINISHED, a) == 0 && GET(ACTOR_DRIVE_MODE, a) == DRIVE_COMPUTER &&
           GET(AI_DRIVE_IN_USE, rec) != 0;
}

uint32_t clamp(uint32_t v, int32_t lo, int32_t hi) {
    if ((int32_t)v > hi) return (uint32_t)hi;
    if ((int32_t)v < lo) return (uint32_t)lo;
    return v;
}

void cross(const uint32_t a[3], const uint32_t b[3], uint32_t out[3]) {
    out[0] = mul(a[1], b[2]) - mul(a[2], b[1]);
    out[1] = mul(a[2], b[0]) - mul(a[0], b[2]);
    out[2] = mul(a[0], b[1]) - mul(a[1], b[0]);
    CHARGE(24);
}
uint32_t dot(const uint32_t a[3], const uint32_t b[3]) {
    CHARGE(12);
    return mul(a[0], b[0]) + mul(a[1], b[1]) + mul(a[2], b[2]);
}

uint32_t length_call(uint32_t sp, const uint32_t v[3]) {
    for (uint32_t i = 0; i < 3; i++) SW(sp + DRIVE_VECTOR + 4 * i, v[i]);
    R[4] = sp + DRIVE_VECTOR;
    CHARGE(5);
    CALL(80026650);
    return R[2];
}

void matrix_column(field_array<int16_t> m, uint32_t base, uint32_t c, uint32_t out[3]) {
    for (uint32_t r = 0; r < 3; r++) out[r] = GET(m, base, 3 * r + c);
}
void set_column(field_array<int16_t> m, uint32_t base, uint32_t c, const uint32_t v[3]) {
    for (uint32_t r = 0; r < 3; r++) PUT(m, base, 3 * r + c, v[r]);
}

// ---------------------------------------------------------------------------
// Pass 1: a finished car is handed to the physics once, with the momentum of its last move
// and a spin of -4 to 0 times its mass about the ground normal.
void release_finished(uint32_t rec, uint32_t dt) {
    uint32_t a = actor_at(rec);
    CHARGE(6);
    if (GET(AI_RELEASE_PENDING, rec) == 0 || GET(ACTOR_FINISHED, a) == 0) return;
    uint32_t r = ai_draw(RELEASE_SPINS);
    PUT(AI_RELEASE_PENDING, rec, 0);
    uint32_t mass = GET(ACTOR_MASS, a);
    uint32_t f = gdiv(sk_self, mass, dt);
    for (uint32_t i = 0; i < 3; i++)
        PUT(ACTOR_MOMENTUM, a, i, mul(GET(AI_TARGET_POINT, rec, i) - GET(AI_PREV_TARGET_POINT, rec, i), f));
    uint32_t g = mul(mass, (r - RELEASE_SPIN_BASE) * ONE);
    // The spin goes into the actor's angular momentum as the body dynamics and the knock
    // hand-over keep it, three signed 64-bit values; the console stored three 32-bit words
    // at +352, +356 and +360, which those read as a huge spin.
    for (uint32_t i = 0; i < 3; i++) {
        int32_t v = (int32_t)mul(GET(ACTOR_GROUND_NORMAL, a, i), g);
        store64(ACTOR_ANGULAR_MOMENTUM.at(a, 2 * i), (uint64_t)(int64_t)v);
    }
    CHARGE(40);
}

// Pass 2: the points kept, the knock pace and push faded, and the distance of this tick.
void advance_distance(uint32_t rec, uint32_t ms) {
    for (uint32_t i = 0; i < 4; i++) {
        PUT(AI_PREV_TARGET_POINT, rec, i, GET(AI_TARGET_POINT, rec, i));
        PUT(AI_PREV_LINE_POINT, rec, i, GET(AI_LINE_POINT, rec, i));
    }
    PUT(AI_KNOCK_PACE_PERCENT, rec, mul(GET(AI_KNOCK_PACE_PERCENT, rec), KNOCK_FADE));
    PUT(AI_KNOCK_SIDE, rec, mul(GET(AI_KNOCK_SIDE, rec), KNOCK_FADE));
    uint32_t advance = mul(ms * ONE, ai_div(sk_self, PERCENT_100 + GET(AI_PACE_PERCENT, rec), PERCENT_100));
    advance = mul(GET(AI_PACE_FACTOR, rec), advance);
    advance = mul(advance, ai_div(sk_self, PERCENT_100 + GET(AI_KNOCK_PACE_PERCENT, rec), PERCENT_100));
    uint32_t ramp = GET(AI_START_RAMP, rec);
    CHARGE(40);
    if (below(ramp, ONE)) {
        ramp += RAMP_STEP;
        PUT(AI_START_RAMP, rec, ramp);
        advance = mul(advance, ramp);
        CHARGE(6);
    }
    if (below(advance, MIN_ADVANCE)) advance = MIN_ADVANCE;
    PUT(AI_ADVANCE, rec, advance);
    CHARGE(4);
}

uint32_t query(uint32_t sp, uint32_t rec) {
    uint32_t a = actor_at(rec);
    R[4] = ai_cursor(rec);
    R[5] = GET(AI_ADVANCE, rec);
    R[6] = GET(ACTOR_GROUND_CONTACT, a);
    R[7] = GET(ACTOR_GROUND_NORMAL, a, 0);
    SW(sp + DRIVE_ARGS, GET(ACTOR_GROUND_NORMAL, a, 1));
    SW(sp + DRIVE_ARGS + 4, GET(ACTOR_GROUND_NORMAL, a, 2));
    SW(sp + DRIVE_ARGS + 8, GET(ACTOR_GROUND_NORMAL, a, 3));
    SW(sp + DRIVE_ARGS + 12, GET(ACTOR_GROUND_NORMAL_AFTER, a));
    CHARGE(14);
    CALL(8007b830);
    return R[2] & 0xFFu;
}

// The fork choice: each alternative free (untagged) or conditional (tagged, barred unless
// the car's permission mask shares a tag bit); a bonus for the side the car drives on, a
// conditional one's best permitted weight byte, the rest of 255 shared among the free ones,
// then one draw over the weights.
void choose_fork(uint32_t rec) {
    uint32_t c = ai_cursor(rec), a = actor_at(rec);
    uint32_t kind[2] = {0, 0}, weight[2] = {0, 0}, free = 0;
    uint32_t mask = GET(ACTOR_ROUTE_PERMISSIONS, a) & TAG_PERMISSIONS;
    uint32_t n = GET(CURSOR_FORK_COUNT, c);
    for (uint32_t i = 0; i < n && i < FORK_ALTERNATIVES_MAX; i++) {
        kind[i] = (GET(CURSOR_FORK_TAGS, c, i) & TAG_PERMISSIONS) != 0 ? FORK_CONDITIONAL : FORK_FREE;
        if (kind[i] == FORK_FREE) free++;
        BACKEDGE(8);
    }
    for (uint32_t i = 0; i < FORK_ALTERNATIVES_MAX; i++)
        if (kind[i] == FORK_CONDITIONAL && (GET(CURSOR_FORK_TAGS, c, i) & mask) == 0) kind[i] = FORK_BARRED;
    uint32_t lateral = GET(AI_LATERAL_OFFSET, rec);
    for (uint32_t i = 0; i < FORK_ALTERNATIVES_MAX; i++) {
        if (kind[i] == FORK_BARRED) continue;
        uint32_t tag = GET(CURSOR_FORK_TAGS, c, i);
        if (((int32_t)lateral > 0 && (tag & TAG_POSITIVE_SIDE)) || ((int32_t)lateral < 0 && (tag & TAG_NEGATIVE_SIDE)))
            weight[i] += SIDE_BONUS;
        if (kind[i] == FORK_CONDITIONAL) {
            uint32_t best = 0;
            for (uint32_t b = 0; b < FORK_WEIGHT_BYTES; b++) {
                uint32_t w = GET(CURSOR_FORK_WEIGHTS, c, FORK_WEIGHT_BYTES * i + b);
                if ((tag & mask & (1u << b)) != 0 && w > best) best = w;
                BACKEDGE(6);
            }
            weight[i] += best;
        }
        CHARGE(12);
    }
    uint32_t total = weight[0] + weight[1];
    if (total > WEIGHT_ALL - 1) total = WEIGHT_ALL;
    // A fork whose alternatives are all conditional has no share to give: the console made
    // no choice there, and the car waited at the fork for ever. The draw then runs over the
    // alternatives that are not barred, and when it takes none the first of them is chosen.
    if (free != 0) {
        uint32_t share = (WEIGHT_ALL - total) / free;
        for (uint32_t i = 0; i < FORK_ALTERNATIVES_MAX; i++)
            if (kind[i] == FORK_FREE) weight[i] += share;
        CHARGE(12);
    }
    uint32_t r = ai_draw(WEIGHT_ALL);
    uint32_t choice = 0;
    bool taken = false;
    for (uint32_t i = 0; i < FORK_ALTERNATIVES_MAX; i++) {
        if (r < weight[i]) {
            choice = i;
            taken = true;
            break;
        }
        r -= weight[i];
    }
    if (!taken && free == 0) choice = kind[0] != FORK_BARRED ? 0 : kind[1] != FORK_BARRED ? 1 : 0;
    PUT(CURSOR_FORK_CHOICE, c, choice);
    CHARGE(20);
}

// Pass 3: the cursor moved by the advance, a choice made at each fork met, then the line
// point raised along the up axis by the ride height.
void follow_line(uint32_t sp, uint32_t rec) {
    // The cursor moves once the query answers; a broken route (no fork waits) or a run of
    // forks beyond the walk's cap leaves it where it is for this tick.
    for (uint32_t tries = 0; tries < ROUTE_WALK_CAP; tries++) {
        if (query(sp, rec) != 0) break;
        CHARGE(3);
        if (GET(CURSOR_FORK_COUNT, ai_cursor(rec)) == 0) break;
        choose_fork(rec);
        EVENT_CHECK();
    }
    uint32_t a = actor_at(rec);
    uint32_t front = GET(ACTOR_FRONT_RIDE, a), rear = GET(ACTOR_REAR_RIDE, a);
    uint32_t h = ((int32_t)front > (int32_t)rear ? front : rear) + GET(ACTOR_BODY_CENTRE, a, 2) - RIDE_DROP;
    uint32_t u[3];
    matrix_column(AI_DRIVE_MATRIX, rec, 2, u);
    for (uint32_t i = 0; i < 3; i++) PUT(AI_LINE_POINT, rec, i, GET(CURSOR_POS, ai_cursor(rec), i) + mul(u[i], h));
    CHARGE(30);
}

// Pass 4: the wander offset moves toward its goal (plus the knock push) within the road less
// its edge margin; a goal reached draws a new one, and a knock that has faded may mirror it.
void wander(uint32_t rec, uint32_t dt) {
    uint32_t c = ai_cursor(rec);
    CHARGE(4);
    if (GET(AI_KNOCK_STATE, rec) == 2) {
        if ((int32_t)abs32(GET(AI_KNOCK_SIDE, rec)) <= GOAL_REACHED) {
            PUT(AI_KNOCK_SIDE, rec, 0);
            PUT(AI_KNOCK_STATE, rec, 0);
        }
        if (GET(AI_OFFSET_MIRROR, rec) != 0) {
            PUT(AI_OFFSET_GOAL, rec, 0u - GET(AI_OFFSET_GOAL, rec));
            PUT(AI_OFFSET_MIRROR, rec, 0);
        }
        CHARGE(10);
    }
    uint32_t lateral = GET(AI_LATERAL_OFFSET, rec);
    CHARGE(6);
    if (GET(AI_KNOCK_STATE, rec) == 0 && (int32_t)abs32(lateral - GET(AI_OFFSET_GOAL, rec)) <= GOAL_REACHED) {
        PUT(AI_OFFSET_GOAL, rec, (ai_draw(GOAL_CHOICES) - GOAL_MIDDLE) * ONE);
        uint32_t least = ai_tuning(TUNE_MIN_WANDER) * ONE;
        if (below(abs32(lateral), least)) lateral = (int32_t)lateral < 0 ? 0u - least : least;
        PUT(AI_LATERAL_OFFSET, rec, lateral);
        CHARGE(12);
    }
    uint32_t margin = ai_tuning(TUNE_EDGE_MARGIN) * ONE;
    uint32_t w = GET(AI_OFFSET_GOAL, rec) + GET(AI_KNOCK_SIDE, rec);
    uint32_t top = GET(CURSOR_WIDTH_POS, c) - margin, bottom = margin - GET(CURSOR_WIDTH_NEG, c);
    if ((int32_t)w > (int32_t)top) w = top;
    if ((int32_t)w < (int32_t)bottom) w = bottom;
    uint32_t accel = clamp(w - (lateral + GET(AI_OFFSET_SPEED, rec)), -ACCEL_LIMIT, ACCEL_LIMIT);
    PUT(AI_OFFSET_ACCEL, rec, accel);
    uint32_t speed = clamp(GET(AI_OFFSET_SPEED, rec) + mul(accel, dt), -OFFSET_SPEED_LIMIT, OFFSET_SPEED_LIMIT);
    PUT(AI_OFFSET_SPEED, rec, speed);
    PUT(AI_LATERAL_OFFSET, rec, lateral + mul(speed, dt));
    CHARGE(40);
}

// Pass 5: the offset kept on the road, the target point beside the line point, the knock
// offset moved by the knock momentum and both faded.
void place_target(uint32_t rec, uint32_t dt) {
    uint32_t c = ai_cursor(rec), a = actor_at(rec);
    uint32_t lateral = GET(AI_LATERAL_OFFSET, rec);
    if ((int32_t)lateral > (int32_t)GET(CURSOR_WIDTH_POS, c)) lateral = GET(CURSOR_WIDTH_POS, c);
    if ((int32_t)lateral < -(int32_t)GET(CURSOR_WIDTH_NEG, c)) lateral = 0u - GET(CURSOR_WIDTH_NEG, c);
    PUT(AI_LATERAL_OFFSET, rec, lateral);
    uint32_t s[3];
    matrix_column(AI_DRIVE_MATRIX, rec, 0, s);
    for (uint32_t i = 0; i < 3; i++) PUT(AI_TARGET_POINT, rec, i, GET(AI_LINE_POINT, rec, i) + mul(s[i], lateral));
    uint32_t k = gdiv(sk_self, dt, GET(ACTOR_MASS_PARAMETER, a));
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t off = GET(AI_KNOCK_OFFSET, rec, i) + mul(GET(AI_KNOCK_MOMENTUM, rec, i), k);
        off = mul(off, MOTION_FADE);
        PUT(AI_KNOCK_OFFSET, rec, i, off);
        PUT(AI_KNOCK_MOMENTUM, rec, i, mul(GET(AI_KNOCK_MOMENTUM, rec, i), MOTION_FADE));
        PUT(AI_TARGET_POINT, rec, i, GET(AI_TARGET_POINT, rec, i) + off);
    }
    CHARGE(60);
}

// Pass 6: the offset laid into the ground plane and shortened as a whole to the road width
// across the line's motion.
void clamp_to_road(uint32_t sp, uint32_t rec) {
    uint32_t c = ai_cursor(rec), a = actor_at(rec);
    uint32_t d[3], n[3], m[3], l[3], p[3];
    for (uint32_t i = 0; i < 3; i++) {
        d[i] = GET(AI_TARGET_POINT, rec, i) - GET(AI_LINE_POINT, rec, i);
        n[i] = GET(ACTOR_GROUND_NORMAL, a, i);
        m[i] = GET(AI_PREV_LINE_POINT, rec, i) - GET(AI_LINE_POINT, rec, i);
    }
    uint32_t dn = dot(d, n);
    for (uint32_t i = 0; i < 3; i++) p[i] = d[i] - mul(n[i], dn);
    cross(m, n, l);
    uint32_t length = length_call(sp, l);
    for (uint32_t i = 0; i < 3; i++) l[i] = gdiv(sk_self, l[i], length);
    uint32_t across = mul(l[0], p[0]) + mul(l[1], p[1]) + mul(l[2], p[2]);
    uint32_t wn = GET(CURSOR_WIDTH_NEG, c), wp = GET(CURSOR_WIDTH_POS, c);
    CHARGE(40);
    if ((int32_t)across < -(int32_t)wn) {
        uint32_t f = gdiv(sk_self, 0u - wn, across);
        for (uint32_t i = 0; i < 3; i++) p[i] = mul(p[i], f);
    } else if ((int32_t)across > (int32_t)wp) {
        uint32_t f = gdiv(sk_self, wp, across);
        for (uint32_t i = 0; i < 3; i++) p[i] = mul(p[i], f);
    }
    for (uint32_t i = 0; i < 3; i++) PUT(AI_TARGET_POINT, rec, i, GET(AI_LINE_POINT, rec, i) + p[i]);
    CHARGE(20);
}

// The matrix products of the system core, both records by value.
void product_short_long(uint32_t sp, uint32_t short_at, uint32_t long_at, uint32_t out) {
    for (uint32_t w = 0; w < 4; w++) R[4 + w] = LW(short_at + 4 * w);
    for (uint32_t w = 4; w < 8; w++) SW(sp + 4 * w, LW(short_at + 4 * w));
    for (uint32_t w = 0; w < LONG_MATRIX_BYTES / 4; w++) SW(sp + FIXED_MATRIX_BYTES + 4 * w, LW(long_at + 4 * w));
    SW(sp + PRODUCT_OUT, out);
    CHARGE(70);
    CALL(800273ec);
}
void product_long_short(uint32_t sp, const uint32_t long_words[22], uint32_t short_at, uint32_t out) {
    for (uint32_t w = 0; w < 4; w++) R[4 + w] = long_words[w];
    for (uint32_t w = 4; w < LONG_MATRIX_BYTES / 4; w++) SW(sp + 4 * w, long_words[w]);
    for (uint32_t w = 0; w < FIXED_MATRIX_BYTES / 4; w++) SW(sp + LONG_MATRIX_BYTES + 4 * w, LW(short_at + 4 * w));
    SW(sp + PRODUCT_OUT, out);
    CHARGE(70);
    CALL(80026884);
}

// Pass 7, first walk: the transpose of the actor's orientation and orientation x body block.
void inertia_first(uint32_t sp, uint32_t slot, uint32_t rec) {
    uint32_t a = actor_at(rec);
    uint32_t rt = sp + DRIVE_TRANSPOSE + FIXED_MATRIX_BYTES * slot;
    for (uint32_t r = 0; r < 3; r++)
        for (uint32_t c = 0; c < 3; c++) SH(rt + 2 * (3 * r + c), GET(ACTOR_ORIENTATION, a, 3 * c + r));
    CHARGE(30);
    product_short_long(sp, a + ACTOR_TRANSFORM, a + ACTOR_BODY_STATE + RB_INVERSE_INERTIA, sp + DRIVE_PRODUCT + LONG_MATRIX_BYTES * slot);
}
// Pass 7, second walk: the world block = (orientation x body block) x transpose.
void inertia_second(uint32_t sp, uint32_t slot, uint32_t rec) {
    uint32_t a = actor_at(rec);
    uint32_t words[LONG_MATRIX_BYTES / 4];
    for (uint32_t w = 0; w < LONG_MATRIX_BYTES / 4; w++) words[w] = LW(sp + DRIVE_PRODUCT + LONG_MATRIX_BYTES * slot + 4 * w);
    CHARGE(22);
    product_long_short(sp, words, sp + DRIVE_TRANSPOSE + FIXED_MATRIX_BYTES * slot, a + ACTOR_BODY_STATE + RB_WORLD_INVERSE_INERTIA);
}

// Pass 8: the spin acceleration, world block x spin torque, each term shifted by 20 and the
// sum by 8 more. It is kept per record (record i drives actor i).
void spin_acceleration(uint32_t sp, uint32_t slot, uint32_t rec) {
    uint32_t block = actor_at(rec) + ACTOR_BODY_STATE + RB_WORLD_INVERSE_INERTIA;
    for (uint32_t r = 0; r < 3; r++) {
        uint64_t sum = 0;
        for (uint32_t c = 0; c < 3; c++) {
            int64_t m = (int64_t)load64(block + 8 * (3 * r + c));
            int64_t t = (int32_t)GET(AI_SPIN_TORQUE, rec, c);
            sum += (uint64_t)sra64((int64_t)((uint64_t)t * (uint64_t)m), 20);
        }
        SW(sp + DRIVE_ACCEL + ACCEL_BYTES * slot + 4 * r, (uint32_t)sra64((int64_t)sum, 8));
        CHARGE(30);
    }
}

// Pass 9: the spin rate integrated over the tick, then rate and torque faded.
void spin_integrate(uint32_t sp, uint32_t slot, uint32_t rec, uint32_t dt) {
    for (uint32_t r = 0; r < 3; r++) {
        int64_t acc = (int64_t)(int32_t)LW(sp + DRIVE_ACCEL + ACCEL_BYTES * slot + 4 * r) * 256;
        uint32_t at = AI_SPIN_RATE.at(rec, 2 * r);
        store64(at, load64(at) + (uint64_t)sra64((int64_t)((uint64_t)acc * (uint64_t)(int64_t)(int32_t)dt), 12));
        CHARGE(16);
    }
    for (uint32_t i = 0; i < 3; i++) PUT(AI_SPIN_TORQUE, rec, i, mul(GET(AI_SPIN_TORQUE, rec, i), MOTION_FADE));
    for (uint32_t r = 0; r < 3; r++) {
        uint32_t at = AI_SPIN_RATE.at(rec, 2 * r);
        store64(at, (uint64_t)sra64((int64_t)(load64(at) * (uint64_t)(int64_t)MOTION_FADE), 12));
        CHARGE(12);
    }
}

// Pass 10: a finished car idles; a driven one is put on its target point with the velocity
// of the line's motion (capped at 2304.0), its speed, its engine and throttle words from the
// speed, and its grounded count (none on a jump stretch).
void place_actor(uint32_t rec, uint32_t dt) {
    uint32_t a = actor_at(rec);
    uint32_t top = GET(ACTOR_ENGINE_TOP, a), idle = GET(ACTOR_ENGINE_IDLE, a);
    CHARGE(6);
    if (GET(ACTOR_FINISHED, a) != 0) {
        PUT(ACTOR_THROTTLE, a, 0);
        PUT(ACTOR_ENGINE_REVS, a, idle);
        CHARGE(3);
        return;
    }
    if (!drive_active(rec)) return;
    for (uint32_t i = 0; i < 4; i++) PUT(ACTOR_POSITION, a, i, GET(AI_TARGET_POINT, rec, i));
    uint32_t inv = gdiv(sk_self, ONE, dt);
    uint32_t v[3];
    for (uint32_t i = 0; i < 3; i++) v[i] = mul(GET(AI_LINE_POINT, rec, i) - GET(AI_PREV_LINE_POINT, rec, i), inv);
    uint32_t s = table_length(v[0], v[1], v[2]);
    CHARGE(20);
    if ((int32_t)s > SPEED_CAP) {
        uint32_t f = gdiv(sk_self, SPEED_CAP, s);
        for (uint32_t i = 0; i < 3; i++) v[i] = mul(v[i], f);
        s = SPEED_CAP;
        CHARGE(12);
    }
    for (uint32_t i = 0; i < 3; i++) PUT(ACTOR_VELOCITY, a, i, v[i]);
    PUT(ACTOR_SPEED, a, s);
    DIV(s, (uint32_t)ENGINE_SPEED);
    uint32_t engine = idle + mul(top - idle, LO);
    PUT(ACTOR_ENGINE_REVS, a, engine);
    PUT(ACTOR_THROTTLE, a, gdiv(sk_self, engine - idle, top - idle));
    PUT(ACTOR_GROUNDED_COUNT, a, marked(rec) ? 0 : GET(ACTOR_CONTACT_COUNT, a));
    CHARGE(30);
}

// Pass 11: the drift goal from speed, mass and the line's turn, and the drift angle's step
// toward it: slowly away from straight, quickly back, never in the tick it turns round.
void drift(uint32_t rec, uint32_t dt) {
    uint32_t a = actor_at(rec);
    DIV(GET(ACTOR_SPEED, a), (uint32_t)DRIFT_SPEED);
    uint32_t q = LO;
    uint32_t g = mul(mul(mul(q, ai_div(sk_self, GET(ACTOR_MASS, a), TENTHS_10)), mul(dt, GET(CURSOR_TURN_RATE, ai_cursor(rec)))),
                     DRIFT_GAIN);
    g = clamp(g, -DRIFT_LIMIT, DRIFT_LIMIT);
    PUT(AI_DRIFT_GOAL, rec, g);
    int32_t goal = (int32_t)g, angle = (int32_t)GET(AI_DRIFT_ANGLE, rec), dir = (int32_t)GET(AI_DRIFT_DIRECTION, rec);
    CHARGE(30);
    if (angle > goal) {
        if (dir < 0) angle -= (int32_t)mul(dt, angle < 0 ? DRIFT_AWAY : DRIFT_BACK);
        PUT(AI_DRIFT_DIRECTION, rec, (uint32_t)-1);
        if (angle < goal) angle = goal;
    } else if (angle < goal) {
        if (dir >= 1) angle += (int32_t)mul(dt, angle < 0 ? DRIFT_BACK : DRIFT_AWAY);
        PUT(AI_DRIFT_DIRECTION, rec, 1);
        if (angle > goal) angle = goal;
    }
    PUT(AI_DRIFT_ANGLE, rec, (uint32_t)angle);
    CHARGE(16);
}

// Pass 12: this tick's forward and up vectors into their rings, and outside flight the
// average of the last three of each.
void heading(uint32_t rec) {
    uint32_t a = actor_at(rec);
    uint32_t f[3], u[3];
    bool stunt = stunting(rec);
    CHARGE(6);
    if (stunt) {
        for (uint32_t i = 0; i < 3; i++) f[i] = GET(ACTOR_ORIENTATION, a, 3 * i + 1);
        for (uint32_t i = 0; i < 3; i++) PUT(AI_FORWARD_VECTOR, rec, i, f[i]);
    } else if ((int32_t)abs32(GET(ACTOR_VELOCITY, a, 0)) >= MOVING || (int32_t)abs32(GET(ACTOR_VELOCITY, a, 1)) >= MOVING ||
               (int32_t)abs32(GET(ACTOR_VELOCITY, a, 2)) >= MOVING) {
        for (uint32_t i = 0; i < 4; i++) PUT(AI_FORWARD_VECTOR, rec, i, GET(ACTOR_VELOCITY, a, i));
    } else {
        matrix_column(AI_DRIVE_MATRIX, rec, 1, f);
        for (uint32_t i = 0; i < 3; i++) PUT(AI_FORWARD_VECTOR, rec, i, f[i]);
    }
    if (stunt || marked(rec)) {
        for (uint32_t i = 0; i < 3; i++) u[i] = GET(ACTOR_ORIENTATION, a, 3 * i + 2);
        for (uint32_t i = 0; i < 3; i++) PUT(AI_UP_VECTOR, rec, i, u[i]);
    } else if (GET(ACTOR_GROUND_CONTACT, a) != 0) {
        for (uint32_t i = 0; i < 4; i++) PUT(AI_UP_VECTOR, rec, i, GET(ACTOR_GROUND_NORMAL, a, i));
    } else {
        PUT(AI_UP_VECTOR, rec, 0, 0);
        PUT(AI_UP_VECTOR, rec, 1, 0);
        PUT(AI_UP_VECTOR, rec, 2, ONE);
    }
    uint32_t fi = GET(AI_FORWARD_RING_INDEX, rec), ui = GET(AI_UP_RING_INDEX, rec);
    // A ring index past its three slots (the record is plain data) starts again at slot 0.
    if (fi > 2) fi = 0;
    if (ui > 2) ui = 0;
    for (uint32_t i = 0; i < 4; i++) {
        PUT(AI_FORWARD_RING, rec, 4 * fi + i, GET(AI_FORWARD_VECTOR, rec, i));
        PUT(AI_UP_RING, rec, 4 * ui + i, GET(AI_UP_VECTOR, rec, i));
    }
    PUT(AI_FORWARD_RING_INDEX, rec, fi + 1 > 2 ? 0 : fi + 1);
    PUT(AI_UP_RING_INDEX, rec, ui + 1 > 2 ? 0 : ui + 1);
    CHARGE(40);
    if (in_flight(rec)) return;
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t sf = 0, su = 0;
        for (uint32_t k = 0; k < 3; k++) {
            sf += mul(GET(AI_FORWARD_RING, rec, 4 * k + i), THIRD);
            su += mul(GET(AI_UP_RING, rec, 4 * k + i), THIRD);
        }
        PUT(AI_FORWARD_VECTOR, rec, i, sf);
        PUT(AI_UP_VECTOR, rec, i, su);
    }
    CHARGE(40);
}

// Pass 13: the matrix rebuilt from the smoothed up and forward vectors.
void attitude(uint32_t rec) {
    uint32_t u[3], f[3], s[3], f2[3];
    for (uint32_t i = 0; i < 3; i++) {
        u[i] = GET(AI_UP_VECTOR, rec, i);
        f[i] = GET(AI_FORWARD_VECTOR, rec, i);
    }
    CHARGE(10);
    if ((u[0] | u[1] | u[2]) == 0 || (f[0] | f[1] | f[2]) == 0) return;
    uint32_t lu = table_length(u[0], u[1], u[2]);
    for (uint32_t i = 0; i < 3; i++) u[i] = gdiv(sk_self, u[i], lu);
    uint32_t lf = table_length(f[0], f[1], f[2]);
    for (uint32_t i = 0; i < 3; i++) f[i] = gdiv(sk_self, f[i], lf);
    cross(f, u, s);
    cross(u, s, f2);
    set_column(AI_DRIVE_MATRIX, rec, 0, s);
    set_column(AI_DRIVE_MATRIX, rec, 1, f2);
    set_column(AI_DRIVE_MATRIX, rec, 2, u);
    CHARGE(30);
}

// Pass 14: the spin rate's cross-product matrix times the matrix, added in 1/256.
void apply_spin(uint32_t sp, uint32_t rec) {
    int64_t x = (int64_t)load64(AI_SPIN_RATE.at(rec, 0)), y = (int64_t)load64(AI_SPIN_RATE.at(rec, 2));
    int64_t z = (int64_t)load64(AI_SPIN_RATE.at(rec, 4));
    const int64_t w[9] = {0, -z, y, z, 0, -x, -y, x, 0};
    uint32_t words[LONG_MATRIX_BYTES / 4] = {};
    for (uint32_t e = 0; e < 9; e++) {
        words[2 * e] = (uint32_t)(uint64_t)w[e];
        words[2 * e + 1] = (uint32_t)((uint64_t)w[e] >> 32);
    }
    CHARGE(30);
    product_long_short(sp, words, rec + AI_DRIVE_TRANSFORM, sp + DRIVE_SPIN_PRODUCT);
    for (uint32_t e = 0; e < 9; e++) {
        int64_t d = (int64_t)load64(sp + DRIVE_SPIN_PRODUCT + 8 * e);
        PUT(AI_DRIVE_MATRIX, rec, e, GET(AI_DRIVE_MATRIX, rec, e) + (uint32_t)sra64(d, 8));
        CHARGE(8);
    }
}

// Pass 15: the matrix made orthonormal again from its side and forward columns.
void orthonormalise(uint32_t sp, uint32_t rec) {
    uint32_t c0[3], c1[3], up[3], fw[3];
    matrix_column(AI_DRIVE_MATRIX, rec, 0, c0);
    matrix_column(AI_DRIVE_MATRIX, rec, 1, c1);
    uint32_t l = length_call(sp, c0);
    for (uint32_t i = 0; i < 3; i++) c0[i] = gdiv(sk_self, c0[i], l);
    cross(c0, c1, up);
    l = length_call(sp, up);
    for (uint32_t i = 0; i < 3; i++) up[i] = gdiv(sk_self, up[i], l);
    cross(up, c0, fw);
    l = length_call(sp, fw);
    for (uint32_t i = 0; i < 3; i++) fw[i] = gdiv(sk_self, fw[i], l);
    set_column(AI_DRIVE_MATRIX, rec, 0, c0);
    set_column(AI_DRIVE_MATRIX, rec, 1, fw);
    set_column(AI_DRIVE_MATRIX, rec, 2, up);
    CHARGE(30);
}

// Pass 16: the drift yaw about the up column (the matrix times a rotation about z, column by
// column on the coprocessor), then the matrix becomes the actor's orientation.
void drift_and_copy(uint32_t sp, uint32_t rec) {
    uint32_t z = sp + DRIVE_ROTATION;
    DIV(GET(AI_DRIFT_ANGLE, rec) * ONE, (uint32_t)FULL_TURN);
    uint32_t angle = LO & GEOMETRY_ANGLE_MASK;
    for (uint32_t e = 0; e < 9; e++) SH(z + 2 * e, e % 4 == 0 ? ONE : 0);
    R[4] = angle;
    R[5] = z;
    CHARGE(30);
    CALL(800a8308);
    uint32_t m = rec + AI_DRIVE_TRANSFORM;
    GTE_SET_CONTROL(GTE_R11R12, LHU(m + 0) | LHU(m + 2) << 16);
    GTE_SET_CONTROL(GTE_R13R21, LHU(m + 4) | LHU(m + 6) << 16);
    GTE_SET_CONTROL(GTE_R22R23, LHU(m + 8) | LHU(m + 10) << 16);
    GTE_SET_CONTROL(GTE_R31R32, LHU(m + 12) | LHU(m + 14) << 16);
    GTE_SET_CONTROL(GTE_R33, LH(m + 16));
    CHARGE(12);
    for (uint32_t j = 0; j < 3; j++) {
        GTE_SET(GTE_IR1, LH(z + 2 * j));
        GTE_SET(GTE_IR2, LH(z + 6 + 2 * j));
        GTE_SET(GTE_IR3, LH(z + 12 + 2 * j));
        GTE(ROTATE_IR);
        PUT(AI_DRIVE_MATRIX, rec, j, GTE_GET(GTE_IR1));
        PUT(AI_DRIVE_MATRIX, rec, 3 + j, GTE_GET(GTE_IR2));
        PUT(AI_DRIVE_MATRIX, rec, 6 + j, GTE_GET(GTE_IR3));
        CHARGE(14);
    }
    for (uint32_t e = 0; e < 9; e++) PUT(ACTOR_ORIENTATION, actor_at(rec), e, GET(AI_DRIVE_MATRIX, rec, e));
    CHARGE(18);
}

// Pass 17: off a jump stretch a botched stunt crashes the car; on one, the stunt is decided
// once: too short, a coin toss against, or a flip, roll or flat spin of one to three turns
// (half a turn more when botched) from the take-off attitude.
void stunt_decision(uint32_t rec) {
    uint32_t a = actor_at(rec);
    uint32_t flags = GET(AI_STUNT_FLAGS, rec);
    CHARGE(5);
    if (!marked(rec)) {
        if (flags & STUNT_BOTCHED) {
            R[4] = a;
            R[5] = 0;
            R[6] = 0;
            CHARGE(5);
            CALL(8004619c);
        }
        PUT(AI_STUNT_FLAGS, rec, 0);
        CHARGE(2);
        return;
    }
    PUT(AI_CONTROL_MODE_COPY, rec, GET(ACTOR_DRIVE_MODE, a));
    if (flags != 0) return;
    uint32_t p = ai_draw(STUNT_CHANCES);
    uint32_t total = GET(CURSOR_MARKER_COUNTDOWN, ai_cursor(rec));
    PUT(AI_JUMP_TOTAL, rec, total);
    uint32_t k = ai_draw(STUNT_AXES);
    bool botch = p < GET(AI_STUNT_BOTCH_PERCENT, rec);
    if (botch && k == 1) k = (ai_random_step() & 1) * 2;
    uint32_t rate, axis;
    if (k == 2) {
        rate = GET(ACTOR_AIR_GAIN, a, 1);
        axis = STUNT_ROLL;
    } else if (k == 1) {
        rate = GET(ACTOR_AIR_GAIN, a, 2);
        axis = STUNT_FLAT_SPIN;
    } else {
        rate = GET(ACTOR_AIR_GAIN, a, 0);
        axis = STUNT_FLIP;
    }
    uint32_t t1 = 0, t2 = 0, t3 = 0;
    if (rate != 0) {
        t1 = gdiv(sk_self, ONE_AND_HALF, rate);
        t2 = gdiv(sk_self, TWO_AND_HALF, rate);
        t3 = gdiv(sk_self, THREE_AND_HALF, rate);
    }
    CHARGE(30);
    if ((int32_t)t1 >= (int32_t)total) {
        PUT(AI_STUNT_FLAGS, rec, STUNT_DECIDED);
        return;
    }
    if (ai_draw(2) != 0 && !botch) {
        PUT(AI_STUNT_FLAGS, rec, STUNT_DECIDED);
        return;
    }
    flags = axis | STUNT_RUNNING | (botch ? STUNT_BOTCHED : 0);
    if (ai_draw(2) == 0) flags |= STUNT_REVERSED;
    if (below(t2, total)) {
        if (ai_draw(2) == 0) flags |= STUNT_TWO_TURNS;
        else if (below(t3, total) && ai_draw(2) == 0) flags |= STUNT_THREE_TURNS;
    }
    PUT(AI_STUNT_FLAGS, rec, flags);
    for (uint32_t e = 0; e < 9; e++) PUT(AI_TAKEOFF_MATRIX, rec, e, GET(ACTOR_ORIENTATION, a, e));
    CHARGE(30);
}

uint32_t cosine(uint32_t angle) {
    R[4] = angle;
    CHARGE(2);
    CALL(80010afc);
    return R[2];
}
uint32_t sine(uint32_t angle) {
    R[4] = angle;
    CHARGE(2);
    CALL(80010adc);
    return R[2];
}

// Pass 18: the stunt's eased turn, pi (1 - cos(pi p)) over the flown fraction p of the
// stretch times the turns, about the chosen axis of the take-off attitude.
void stunt_rotation(uint32_t sp, uint32_t rec) {
    uint32_t flags = GET(AI_STUNT_FLAGS, rec);
    uint32_t p = ONE - gdiv(sk_self, GET(CURSOR_MARKER_COUNTDOWN, ai_cursor(rec)), GET(AI_JUMP_TOTAL, rec));
    uint32_t e = mul(SRA((ONE - cosine(mul(p, HALF_TURN))) * 2048, 12), FULL_TURN);
    if (flags & STUNT_REVERSED) e = 0u - e;
    uint32_t turns = (flags & STUNT_THREE_TURNS) ? 0x3000 : (flags & STUNT_TWO_TURNS) ? 8192 : ONE;
    if (flags & STUNT_BOTCHED) turns += 2048;
    uint32_t angle = mul(turns, e);
    uint32_t c = cosine(angle), s = sine(angle);
    uint32_t q = sp + DRIVE_ROTATION;
    memory_fill(sk_self, q, 0, FIXED_MATRIX_BYTES);
    for (uint32_t d = 0; d < 3; d++) SH(q + 2 * (3 * d + d), ONE);
    CHARGE(30);
    auto put_q = [q](uint32_t r, uint32_t col, uint32_t v) { SH(q + 2 * (3 * r + col), v); };
    if (flags & STUNT_FLIP) {
        put_q(1, 1, c);
        put_q(1, 2, 0u - s);
        put_q(2, 1, s);
        put_q(2, 2, c);
    } else if (flags & STUNT_FLAT_SPIN) {
        put_q(0, 0, c);
        put_q(0, 1, 0u - s);
        put_q(1, 0, s);
        put_q(1, 1, c);
    } else if (flags & STUNT_ROLL) {
        put_q(0, 0, c);
        put_q(0, 2, s);
        put_q(2, 0, 0u - s);
        put_q(2, 2, c);
    }
    uint32_t a = actor_at(rec);
    for (uint32_t r = 0; r < 3; r++)
        for (uint32_t col = 0; col < 3; col++) {
            uint32_t sum = 0;
            for (uint32_t k = 0; k < 3; k++) sum += SRA(GET(AI_TAKEOFF_MATRIX, rec, 3 * r + k) * LH(q + 2 * (3 * k + col)), 12);
            PUT(ACTOR_ORIENTATION, a, 3 * r + col, sum);
            CHARGE(12);
        }
}

// Pass 19: the steering word from the line's turn less the drift (a quarter with the
// steering-quarter byte; none off the ground) and each wheel's spin from the speed.
void steering(uint32_t rec) {
    uint32_t a = actor_at(rec);
    CHARGE(4);
    if (GET(ACTOR_GROUNDED_COUNT, a) != 0) {
        uint32_t v = ai_div(sk_self, GET(CURSOR_TURN_RATE, ai_cursor(rec)), STEER_HALF) - mul(GET(AI_DRIFT_ANGLE, rec), DRIFT_STEER);
        v = clamp(v, -STEER_LIMIT, STEER_LIMIT);
        uint32_t steer = 0u - v;
        if (GET(ACTOR_REAR_STEER, a) != 0) steer = SRA(steer, 2);
        PUT(ACTOR_STEER, a, steer);
        CHARGE(20);
    } else {
        PUT(ACTOR_STEER, a, 0);
    }
    // The count comes from the car's data: the actor holds six contact records, and a larger
    // count stops there (the console wrote into the fields after them).
    uint32_t n = GET(ACTOR_CONTACT_COUNT, a);
    for (uint32_t k = 0; k < n && k < CONTACT_MAX; k++) {
        uint32_t contact = a + ACTOR_CONTACTS + CONTACT_RECORD_SIZE * k;
        PUT(CONTACT_WHEEL_RATE, contact, 2 * gdiv(sk_self, GET(ACTOR_SPEED, a), GET(CONTACT_WHEEL_RADIUS, contact)));
        BACKEDGE(12);
    }
}

// Pass 20: at each pace interval the rubber band: with exactly one human car the pace factor
// falls when the car leads by more than the band around the lead goal, rises when it lags
// behind the band, and inside the band drifts down (up when not positive); within the bounds.
void pace(uint32_t rec) {
    uint32_t interval = ai_tuning(TUNE_PACE_INTERVAL) * PACE_INTERVAL_UNIT;
    CHARGE(6);
    if (race_clock_now(sk_self) - GET(AI_PACE_TIME, rec) <= interval) return;
    PUT(AI_PACE_TIME, rec, race_clock_now(sk_self));
    CHARGE(3);
    if (GET(AI_HUMAN_COUNT) != 1) {
        PUT(AI_PACE_FACTOR, rec, ONE);
        return;
    }
    uint32_t a = actor_at(rec);
    uint32_t lead = GET(AI_DISTANCE_LEFT, ai_record_of(GET(AI_FIRST_HUMAN))) - GET(AI_DISTANCE_LEFT, rec);
    if ((int32_t)GET(ACTOR_LAPS_DONE, a) >= (int32_t)GET(AI_LAP_COUNT_BYTE) - 1) lead += GET(AI_LAST_LAP_LEAD);
    uint32_t goal = GET(AI_LEAD_GOAL), band = GET(AI_LEAD_TOLERANCE);
    uint32_t factor = GET(AI_PACE_FACTOR, rec);
    auto step = [](uint32_t byte) { return ai_div(sk_self, ai_tuning(byte) * ONE, PERCENT_100); };
    CHARGE(20);
    if ((int32_t)lead > (int32_t)(goal + band)) factor -= step(TUNE_PACE_LEADING);
    else if ((int32_t)lead < (int32_t)(goal - band)) factor += step(TUNE_PACE_LAGGING);
    else if ((int32_t)factor <= 0) factor += step(TUNE_PACE_BAND_UP);
    else factor -= step(TUNE_PACE_BAND_DOWN);
    if (below(factor, GET(AI_DRIVER_PACE_MIN, rec))) factor = GET(AI_DRIVER_PACE_MIN, rec);
    if ((int32_t)factor > (int32_t)GET(AI_DRIVER_PACE_MAX, rec)) factor = GET(AI_DRIVER_PACE_MAX, rec);
    PUT(AI_PACE_FACTOR, rec, factor);
    CHARGE(12);
}

// The passes in their order, each over the six records before the next.
void drive_passes(uint32_t sp, uint32_t ms) {
    DIV(ms * ONE, TICK_UNIT);
    uint32_t dt = LO;
    CHARGE(4);
    auto each = [](auto&& body) {
        for (uint32_t i = 0; i < AI_RECORD_COUNT; i++) {
            body(i, ai_record(i));
            BACKEDGE(4);
        }
    };
    each([&](uint32_t, uint32_t rec) { release_finished(rec, dt); });
    each([&](uint32_t, uint32_t rec) { if (drive_active(rec)) advance_distance(rec, ms); });
    each([&](uint32_t, uint32_t rec) { if (drive_active(rec)) follow_line(sp, rec); });
    each([&](uint32_t, uint32_t rec) { if (drive_active(rec) && !marked(rec)) wander(rec, dt); });
    each([&](uint32_t, uint32_t rec) { if (drive_active(rec)) place_target(rec, dt); });
    each([&](uint32_t, uint32_t rec) { if (drive_active(rec) && !in_flight(rec)) clamp_to_road(sp, rec); });
    each([&](uint32_t i, uint32_t rec) { if (drive_active(rec)) inertia_first(sp, i, rec); });
    each([&](uint32_t i, uint32_t rec) { if (drive_active(rec)) inertia_second(sp, i, rec); });
    each([&](uint32_t i, uint32_t rec) { if (drive_active(rec)) spin_acceleration(sp, i, rec); });
    each([&](uint32_t i, uint32_t rec) { if (drive_active(rec)) spin_integrate(sp, i, rec, dt); });
    each([&](uint32_t, uint32_t rec) { place_actor(rec, dt); });
    each([&](uint32_t, uint32_t rec) { if (drive_active(rec)) drift(rec, dt); });
    each([&](uint32_t, uint32_t rec) { if (drive_active(rec)) heading(rec); });
    each([&](uint32_t, uint32_t rec) { if (drive_active(rec) && !in_flight(rec)) attitude(rec); });
    each([&](uint32_t, uint32_t rec) { if (drive_active(rec) && !in_flight(rec)) apply_spin(sp, rec); });
    each([&](uint32_t, uint32_t rec) { if (drive_active(rec) && !in_flight(rec)) orthonormalise(sp, rec); });
    each([&](uint32_t, uint32_t rec) { if (drive_active(rec) && !in_flight(rec)) drift_and_copy(sp, rec); });
    each([&](uint32_t, uint32_t rec) { if (drive_active(rec)) stunt_decision(rec); });
    each([&](uint32_t, uint32_t rec) { if (drive_active(rec) && stunting(rec)) stunt_rotation(sp, rec); });
    each([&](uint32_t, uint32_t rec) { if (drive_active(rec)) steering(rec); });
    each([&](uint32_t, uint32_t rec) { if (drive_active(rec)) pace(rec); });
}

} // namespace

// The AI driving routine, a0 = the tick in ms: on the game's own tracks the twenty passes.
void F_8007265c(void) { ENTRY(8007265c);
    uint32_t ms = R[4];
    CHARGE(2);
    if (custom_track()) return;
    uint32_t sp = frame_open(DRIVE_FRAME);
    drive_passes(sp, ms);
    frame_close(sp, DRIVE_FRAME);
    CHARGE(2);
}

// The AI driving pass of the driver tick, a0 = the tick in ms.
void F_80078ed8(void) { ENTRY(80078ed8);
    CHARGE(2);
    if (custom_track()) return;
    CHARGE(2);
    CALL(8007265c);
}
