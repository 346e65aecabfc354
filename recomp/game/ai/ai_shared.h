// What the files of the computer drivers and the racing line share: the named data, the
// records, the fixed point of the driving routine (mul, div, gdiv), the AI's random draws,
// the tuning bytes it reads, the route's bounds and the one complaint about a broken route.
#pragma once
#include "generated/recomp/game/ai/game_ai.h"
#include "generated/recomp/game/system/game_system.h"
#include "generated/recomp/game/widgets/game_widgets.h"
#include "recomp/game/records/actor_record.h"
#include "recomp/game/records/ai_driver_record.h"
#include "recomp/game/records/race_setup.h"
#include "recomp/game/records/rigid_body_state.h"
#include "runtime/guest/division.h"
#include "runtime/guest/fields.h"
#include "runtime/guest/fixed.h"
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"

static_assert(AI_RECORD_COUNT * AI_RECORD_SIZE == AI_DRIVER_RECORDS.count, "six records of 592 bytes");
static_assert(AI_DRIVER_RECORDS + AI_DRIVER_RECORDS.count == ROUTE_HEADER, "the route header follows the records");
static_assert(ROUTE_CURSOR_SIZE == ROUTE_STATE_SIZE, "the actor keeps a whole cursor");

constexpr uint32_t ONE = 4096;           // 1.0 in 4.12
constexpr int32_t PERCENT_100 = 409600;  // 100.0, the unit of the percent words
constexpr int32_t TENTHS_10 = 40960;     // 10.0
constexpr uint32_t ENGINE_RANDOM = 4;    // engine service: a random number below a0
constexpr uint32_t DRIVE_COMPUTER = 1;   // ACTOR_DRIVE_MODE of a computer-driven car

// The longest walk one route query makes, and the most queries the fork choice of one car
// asks in a tick. A sound route reaches its next point within a few nodes; a walk that runs
// on is a broken route (a jump cycle, a stream that ends without a point) and ends there.
constexpr uint32_t ROUTE_WALK_CAP = 64;

static inline uint32_t ai_record(uint32_t index) { return AI_DRIVER_RECORDS + AI_RECORD_SIZE * (index & 0xFFu); }
static inline uint32_t ai_record_of(uint32_t actor) { return ai_record(GET(ACTOR_INDEX, actor)); }
static inline uint32_t ai_cursor(uint32_t rec) { return rec + AI_ROUTE_CURSOR; }

// A tuning byte of the race's tuning block.
static inline uint32_t ai_tuning(uint32_t offset) { return GET(RACE_SETTINGS_BLOCK, offset); }

static inline bool custom_track(void) { return track_mods_active() != 0; }

// ---------------------------------------------------------------------------
// Fixed point (4096 = 1.0)

// mul: the 64-bit product shifted right by 12, the low 32 bits kept.
static inline uint32_t mul(uint32_t a, uint32_t b) { return FX_MUL(a, b); }

// div: (a / d) x 4096 + ((a mod d) x 4096) / d, both divisions truncating, with the console's
// results for a zero divisor.
static inline uint32_t ai_div(uint32_t sk_self, uint32_t a, uint32_t d) {
    uint32_t q = guest_div(a, d, sk_self);
    uint32_t r = HI;
    return q * ONE + guest_div(r * ONE, d, sk_self);
}

// gdiv: a / (d >> 12) for a divisor outside +-128.0, else div(a, d).
static inline uint32_t gdiv(uint32_t sk_self, uint32_t a, uint32_t d) {
    if (d + 0x80000u > 0x100000u) return guest_div(a, SRA(d, 12), sk_self);
    return ai_div(sk_self, a, d);
}

// div of two constants as the game forms them at run time (no zero divisor).
constexpr int32_t div_const(int32_t a, int32_t d) { return (a / d) * 4096 + ((a % d) * 4096) / d; }

static inline uint32_t abs32(uint32_t v) { return (int32_t)v < 0 ? 0u - v : v; }
static inline bool below(uint32_t a, uint32_t b) { return (int32_t)a < (int32_t)b; }

// The signed 64-bit value of two words, low word first.
static inline uint64_t load64(uint32_t at) { return (uint64_t)LW(at) | ((uint64_t)LW(at + 4) << 32); }
static inline void store64(uint32_t at, uint64_t v) {
    SW(at, (uint32_t)v);
    SW(at + 4, (uint32_t)(v >> 32));
}
static inline int64_t sra64(int64_t v, int n) { return v >> n; }

// The vector length of the game's square-root table, as the length routine forms it: a
// 64-bit sum of squares that is negative as a signed number gives 0x7FFFFFFF.
static inline uint32_t table_length(uint32_t x, uint32_t y, uint32_t z) {
    int64_t a = (int32_t)x, b = (int32_t)y, c = (int32_t)z;
    uint64_t s = (uint64_t)(a * a) + (uint64_t)(b * b) + (uint64_t)(c * c);
    CHARGE(20);
    if ((s >> 63) != 0) return 0x7FFFFFFFu;
    int32_t e = 0;
    if (s >= 1ull << 32) e = 32;
    for (int32_t step = 16; step >= 2; step /= 2)
        if (s >= 1ull << (e + step)) e += step;
    constexpr int32_t BITS = 10;
    uint32_t index = e >= BITS ? (uint32_t)(s >> (e - BITS)) : (uint32_t)(s << (BITS - e));
    uint64_t root = GET(SQRT_TABLE, index);
    int32_t k = (30 - e) / 2;
    CHARGE(24);
    return (uint32_t)(k >= 0 ? root >> k : root << -k);
}

// ---------------------------------------------------------------------------
// The AI's random word: one step, then a draw below n from the new word.
constexpr uint32_t RANDOM_MULTIPLIER = 1664525u, RANDOM_INCREMENT = 1013904223u;
static inline uint32_t ai_random_step(void) {
    uint32_t s = GET(AI_RANDOM_SEED) * RANDOM_MULTIPLIER + RANDOM_INCREMENT;
    PUT(AI_RANDOM_SEED, s);
    CHARGE(5);
    return s;
}
static inline uint32_t ai_draw(uint32_t n) {
    DIVU(ai_random_step(), n);
    CHARGE(2);
    return HI;
}

// ---------------------------------------------------------------------------
// Guest calls

static inline uint32_t actor_of(uint32_t sk_self, uint32_t index) {
    R[4] = index;
    CHARGE(2);
    CALL(8004613c);
    return R[2];
}

static inline uint32_t race_clock_now(uint32_t sk_self) {
    CHARGE(2);
    CALL(8006122c);
    return R[2];
}

static inline void memory_fill(uint32_t sk_self, uint32_t at, uint32_t value, uint32_t n) {
    R[4] = at;
    R[5] = value;
    R[6] = n;
    CHARGE(5);
    CALL(800a435c);
}

// ---------------------------------------------------------------------------
// The loaded route

static inline bool route_loaded(void) { return GET(ROUTE_BUFFER) != 0; }
static inline uint32_t route_nodes(void) { return GET(ROUTE_NODES, ROUTE_HEADER); }
static inline uint32_t route_node_bytes(void) { return GET(ROUTE_NODE_BYTES, ROUTE_HEADER); }

// One log line for a broken route, once per loaded route; the loader re-arms it.
enum route_fault { BROKEN_PAST_END, BROKEN_OVERRUN, BROKEN_KIND, BROKEN_FORK, BROKEN_WALK };
void route_broken(route_fault fault, uint32_t offset);
void route_broken_rearm(void);

// route_node: a decoded node (52 bytes, in the caller's frame).
constexpr uint32_t ROUTE_NODE_SIZE = 52;
constexpr field<uint8_t> NODE_KIND{0};
constexpr field_array<int32_t> NODE_POSITION{4, 3};  // a point's x, y, z; a delta's offsets x 128
constexpr field<int32_t> NODE_WIDTH_POS{20};
constexpr field<int32_t> NODE_WIDTH_NEG{24};
constexpr field<uint16_t> NODE_FLAGS{28};
constexpr field<uint16_t> NODE_SPAN{30};
constexpr field<uint16_t> NODE_JUMP_TARGET{4};
constexpr field<uint8_t> NODE_FORK_COUNT{4};
constexpr field_array<uint32_t> NODE_FORK_TAGS{8, 2};
constexpr field_array<uint16_t> NODE_FORK_TARGETS{16, 2};
constexpr field_array<uint8_t> NODE_FORK_WEIGHTS{20, 32};
constexpr field<uint8_t> NODE_MARKER_VALUE{4};
constexpr uint32_t NODE_POINT = 0, NODE_DELTA = 1, NODE_JUMP = 2, NODE_FORK = 3, NODE_MARKER = 4;
constexpr uint32_t POINT_NODE_SIZE = 19;

// The decoder, entered as the guest calls it: a0 the route_node, a1 the node's offset.
static inline uint32_t decode_node(uint32_t sk_self, uint32_t node, uint32_t offset) {
    R[4] = node;
    R[5] = offset;
    CHARGE(4);
    CALL(8007b388);
    return R[2];
}

// The actor's up and forward orientation columns into all three slots of the record's rings
// (the per-race set-up and the re-arm after a reset).
void ai_fill_rings(uint32_t rec, uint32_t actor);
