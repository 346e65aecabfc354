// The wheel trails: the report of each wheel's two edge points (kept as the previous and the
// newest pair, with the frame's report count that drops the batched quads' origin), and the
// per-view pass that lays one ribbon quad between the pairs of each waiting wheel, with a
// smoke puff at its newer end.
#include "recomp/game/cars/cars_shared.h"

namespace {

constexpr uint32_t TRAILS_IDLE = 1, TRAILS_WAITING = 2;
constexpr uint32_t PHASE_NONE = 0, PHASE_ONE_PAIR = 1, PHASE_WAITING = 2;
constexpr uint32_t EFFECT_TRAILS = 0x02;
constexpr uint32_t PUFF_LIFT = 40960; // 10.0 above the newer end
constexpr uint32_t FIRST_ALWAYS_SLOT = 2; // wheel slots 0 and 1 leave no trail on an inactive car

// The report's frame: home slots, ra. The pass's frame: home slots, the batched quad's three
// corners by value and its kind, the puff's point, ra.
constexpr uint32_t REPORT_FRAME = 24, REPORT_SAVED_RA = 20;
constexpr uint32_t PASS_FRAME = 96;
constexpr uint32_t PASS_CORNERS = 16, PASS_KIND = 64, PASS_PUFF = 72, PASS_SAVED_RA = 88;

inline uint32_t trail_record(uint32_t car, uint32_t wheel) { return TRAIL_RECORDS + TRAIL_CAR_SIZE * car + TRAIL_RECORD_SIZE * wheel; }
inline uint32_t wheel_index(uint32_t car, uint32_t wheel) { return TRAIL_WHEELS * car + wheel; }

void copy_point(uint32_t to, uint32_t from) {
    for (uint32_t k = 0; k < 4; k++) SW(to + 4 * k, LW(from + 4 * k));
    CHARGE(8);
}

} // namespace

// Wheel report, a0 = car, a1 = wheel slot, a2 = marking, a3 = kind, the caller's stack words
// = the two edge points: a marking wheel keeps its first pair and then its newest, and tells
// the pass a pair waits; a wheel that stops marking breaks its trail. The report that brings
// the frame's count to the car's wheel count without marking drops the batched origin.
void F_80029230(void) { ENTRY(80029230);
    uint32_t caller = R[29];
    uint32_t car = R[4] & 0xFF, wheel = R[5] & 0xFF, marking = R[6] & 0xFF, kind = R[7] & 0xFF;
    uint32_t a = LW(caller + 16), b = LW(caller + 20);
    uint32_t sp = frame_open(REPORT_FRAME);
    frame_save(sp, REPORT_SAVED_RA, 31);
    uint32_t w = wheel_index(car, wheel), r = trail_record(car, wheel);
    PUT(TRAIL_KINDS, w, kind);
    CHARGE(8);
    if (GET(TRAIL_REPORT_FRAME) != GET(RACE_FRAME_COUNTER)) {
        PUT(TRAIL_REPORT_FRAME, GET(RACE_FRAME_COUNTER));
        PUT(TRAIL_REPORT_COUNT, 0);
        CHARGE(4);
    }
    uint32_t count = GET(TRAIL_REPORT_COUNT) + 1;
    PUT(TRAIL_REPORT_COUNT, count);
    uint32_t v = GET(CAR_OBJECT_VISUAL, car_model(sk_self, car, 0));
    CHARGE(6);
    if (count == (uint32_t)GET(CAR_PARAMETER_WHEELS, GET(CAR_VISUAL_PARAMETERS, v)) && marking == 0)
        PUT(BATCHED_ORIGIN_TAKEN, 0);
    if (marking != 0) {
        if (GET(TRAIL_PHASES, w) != PHASE_NONE) {
            copy_point(r + TRAIL_A_NEW, a);
            copy_point(r + TRAIL_B_NEW, b);
            PUT(TRAIL_PHASES, w, PHASE_WAITING);
        } else {
            copy_point(r + TRAIL_A_PREV, a);
            copy_point(r + TRAIL_B_PREV, b);
            PUT(TRAIL_PHASES, w, PHASE_ONE_PAIR);
        }
        if (GET(CAR_EFFECT_COUNTDOWN) == TRAILS_IDLE) PUT(CAR_EFFECT_COUNTDOWN, TRAILS_WAITING);
        CHARGE(6);
    } else {
        PUT(TRAIL_PHASES, w, PHASE_NONE);
        CHARGE(2);
    }
    frame_restore(sp, REPORT_SAVED_RA, 31);
    frame_close(sp, REPORT_FRAME);
    CHARGE(4);
}

// The trail pass of a view, when some wheel reported a new pair: each waiting wheel of each
// loaded car lays the ribbon quad from its previous pair to its newest (when the race shows
// trails) and puffs smoke at the newer end.
void F_8002b888(void) { ENTRY(8002b888);
    uint32_t sp = frame_open(PASS_FRAME);
    frame_save(sp, PASS_SAVED_RA, 31);
    CHARGE(4);
    if (GET(CAR_EFFECT_COUNTDOWN) == TRAILS_WAITING) {
        for (uint32_t car = 0; car < CAR_COUNT; car++) {
            uint32_t model = car_model(sk_self, car, 0);
            CHARGE(2);
            if (model == 0) continue;
            for (uint32_t wheel = 0; wheel < TRAIL_WHEELS; wheel++) {
                uint32_t w = wheel_index(car, wheel), r = trail_record(car, wheel);
                CHARGE(8);
                if (wheel < FIRST_ALWAYS_SLOT && GET(CAR_VISUAL_ACTIVE, GET(CAR_OBJECT_VISUAL, car_model(sk_self, car, 0))) == 0)
                    continue;
                if (GET(TRAIL_PHASES, w) != PHASE_WAITING) continue;
                uint32_t kind = GET(TRAIL_KINDS, w);
                if (GET(CAR_EFFECT_FLAGS) & EFFECT_TRAILS) {
                    // A_prev in a0..a3; B_prev, A_new, B_new and the kind as stack words.
                    copy_point(sp + PASS_CORNERS, r + TRAIL_B_PREV);
                    copy_point(sp + PASS_CORNERS + 16, r + TRAIL_A_NEW);
                    copy_point(sp + PASS_CORNERS + 32, r + TRAIL_B_NEW);
                    SW(sp + PASS_KIND, kind);
                    call4(sk_self, &psx_fn_800303cc, LW(r + TRAIL_A_PREV), LW(r + TRAIL_A_PREV + 4),
                          LW(r + TRAIL_A_PREV + 8), LW(r + TRAIL_A_PREV + 12));
                    copy_point(r + TRAIL_A_PREV, r + TRAIL_A_NEW);
                    copy_point(r + TRAIL_B_PREV, r + TRAIL_B_NEW);
                    PUT(TRAIL_PHASES, w, PHASE_ONE_PAIR);
                }
                copy_point(sp + PASS_PUFF, r + TRAIL_B_PREV);
                SW(sp + PASS_PUFF + 8, LW(sp + PASS_PUFF + 8) + PUFF_LIFT);
                call4(sk_self, &psx_fn_80030fc8, sp + PASS_PUFF, 0, kind, 0);
                EVENT_CHECK();
            }
        }
    }
    frame_restore(sp, PASS_SAVED_RA, 31);
    frame_close(sp, PASS_FRAME);
    CHARGE(4);
}
