// Race over and results: the race-over test of every racing frame, the results step that
// ranks the cars place by place, hands the finishing order to the HUD, awards the points
// through the points jump table's six cases (entries of their own) and names the best lap,
// and the race phase getter.
#include "recomp/game/race/race_shared.h"

namespace {

constexpr uint32_t RACE_TIME_LIMIT = 1800000; // ms: 30 minutes of race clock end any race

// The results step's frame: the ranking records (total time, best lap, actor index) and the
// swap copy, then the registers the place loop and its cases keep.
constexpr uint32_t RESULTS_FRAME = 120;
constexpr uint32_t RANK_RECORDS = 16;
constexpr uint32_t RANK_SWAP = 88;
constexpr uint32_t RESULTS_SAVED_S1 = 100, RESULTS_SAVED_S2 = 104, RESULTS_SAVED_S3 = 108;
constexpr uint32_t RESULTS_SAVED_S4 = 112, RESULTS_SAVED_RA = 116;
constexpr uint32_t RANK_SIZE = 12;
constexpr field<uint32_t> RANK_TIME{0};
constexpr field<uint32_t> RANK_BEST_LAP{4};
constexpr field<uint8_t> RANK_ACTOR{8};
constexpr uint32_t PLACES_WITH_POINTS = 6;
constexpr uint32_t NO_BEST = 0xFFFFFFFFu;

// The registers the place loop keeps (and the cases find): the car count, the place index,
// the first ranking record and the points array.
constexpr int REG_COUNT = 17, REG_PLACE = 18, REG_RECORDS = 19, REG_POINTS = 20;

constexpr uint32_t RESULTS = 0x80033AA0u;
constexpr uint32_t CASE_PLACE_1 = 0x80033CC8u, CASE_PLACE_2 = 0x80033CECu, CASE_PLACE_3 = 0x80033D10u;
constexpr uint32_t CASE_PLACE_4 = 0x80033D34u, CASE_PLACE_5 = 0x80033D58u, CASE_PLACE_6 = 0x80033D7Cu;

uint32_t rank(uint32_t records, uint32_t i) { return records + RANK_SIZE * i; }

// Copies a ranking record field by field (time, actor, best lap).
void copy_rank(uint32_t to, uint32_t from) {
    PUT(RANK_TIME, to, GET(RANK_TIME, from));
    PUT(RANK_ACTOR, to, GET(RANK_ACTOR, from));
    PUT(RANK_BEST_LAP, to, GET(RANK_BEST_LAP, from));
    CHARGE(6);
}

// The results step and its six point cases: one body; a case continues the place loop in
// the head's frame with the head's registers.
void results_body(uint32_t entry) {
    constexpr uint32_t sk_self = RESULTS;
    uint32_t& n = R[REG_COUNT];
    uint32_t& p = R[REG_PLACE];
    uint32_t& records = R[REG_RECORDS];
    uint32_t& points = R[REG_POINTS];
    uint32_t sp, award = 0, target;
    switch (entry) {
    case CASE_PLACE_1: award = 10; goto place_points;
    case CASE_PLACE_2: award = 8; goto place_points;
    case CASE_PLACE_3: award = 7; goto place_points;
    case CASE_PLACE_4: award = 6; goto place_points;
    case CASE_PLACE_5: award = 5; goto place_points;
    case CASE_PLACE_6: award = 4; goto place_points;
    default: break;
    }
    sp = frame_open(RESULTS_FRAME);
    frame_save(sp, RESULTS_SAVED_S1, REG_COUNT);
    frame_save(sp, RESULTS_SAVED_S2, REG_PLACE);
    frame_save(sp, RESULTS_SAVED_S3, REG_RECORDS);
    frame_save(sp, RESULTS_SAVED_S4, REG_POINTS);
    frame_save(sp, RESULTS_SAVED_RA, 31);
    CHARGE(7);
    CALL(8007feb0);
    PUT(RESULTS_TIME_STAMP, GET(RACE_PREVIOUS_FRAME_TIME));
    n = (uint32_t)(int32_t)(int8_t)GET(RACE_ACTOR_COUNT);
    records = sp + RANK_RECORDS;
    points = RACE_POINTS;
    CHARGE(8);
    for (uint32_t i = 0; (int32_t)i < (int32_t)n; i++) {
        R[4] = i;
        R[5] = rank(records, i) + RANK_TIME.off;
        R[6] = rank(records, i) + RANK_BEST_LAP.off;
        CHARGE(6);
        CALL(80061824);
        PUT(RANK_ACTOR, rank(records, i), i);
        BACKEDGE(4);
    }
    p = 0;
    CHARGE(1);
place_loop:
    CHARGE(2);
    if ((int32_t)p >= (int32_t)n) goto best_lap;
    {
        // Selection of place p: the shortest non-zero time from p on; a tie keeps the record
        // that stands earlier, and a time of 0 never replaces one that is set.
        uint32_t best = p;
        for (uint32_t j = p + 1; (int32_t)j < (int32_t)n; j++) {
            uint32_t t = GET(RANK_TIME, rank(records, j)), held = GET(RANK_TIME, rank(records, best));
            if (t != 0 && (t < held || held == 0)) best = j;
            BACKEDGE(10);
        }
        CHARGE(2);
        if (best != p) {
            uint32_t swap = R[29] + RANK_SWAP;
            copy_rank(swap, rank(records, p));
            copy_rank(rank(records, p), rank(records, best));
            copy_rank(rank(records, best), swap);
        }
    }
    R[4] = GET(RANK_ACTOR, rank(records, p));
    R[5] = (p + 1) & 0xFFu;
    CHARGE(5);
    CALL(80064ccc);
    CHARGE(5);
    if (GET(RANK_TIME, rank(records, p)) == 0 || p >= PLACES_WITH_POINTS) {
        SB(points + GET(RANK_ACTOR, rank(records, p)), 0);
        CHARGE(3);
        goto next_place;
    }
    target = GET(RACE_POINTS_TABLE, p);
    CHARGE(3);
    switch (target) {
    case CASE_PLACE_1: award = 10; goto place_points;
    case CASE_PLACE_2: award = 8; goto place_points;
    case CASE_PLACE_3: award = 7; goto place_points;
    case CASE_PLACE_4: award = 6; goto place_points;
    case CASE_PLACE_5: award = 5; goto place_points;
    case CASE_PLACE_6: award = 4; goto place_points;
    default: psx_jump(target); return; // a foreign case runs in this frame and leaves through it
    }
place_points:
    SB(points + GET(RANK_ACTOR, rank(records, p)), award);
    CHARGE(4);
next_place:
    p++;
    BACKEDGE(2);
    goto place_loop;
best_lap:
    {
        uint32_t best = NO_BEST;
        for (uint32_t j = 0; (int32_t)j < (int32_t)n; j++) {
            uint32_t b = GET(RANK_BEST_LAP, rank(records, j));
            if (b != 0 && (best == NO_BEST || b < GET(RANK_BEST_LAP, rank(records, best)))) best = j;
            BACKEDGE(9);
        }
        CHARGE(2);
        if (best != NO_BEST) {
            R[4] = GET(RANK_ACTOR, rank(records, best));
            CHARGE(3);
            CALL(80064ce4);
        }
    }
    CHARGE(2);
    CALL(800364cc);
    PUT(AFTER_RACE_LATCH, 0);
    sp = R[29];
    frame_restore(sp, RESULTS_SAVED_S1, REG_COUNT);
    frame_restore(sp, RESULTS_SAVED_S2, REG_PLACE);
    frame_restore(sp, RESULTS_SAVED_S3, REG_RECORDS);
    frame_restore(sp, RESULTS_SAVED_S4, REG_POINTS);
    frame_restore(sp, RESULTS_SAVED_RA, 31);
    frame_close(sp, RESULTS_FRAME);
    CHARGE(9);
}

// Where a human's finished byte goes: offline the human's own view; online the local
// player's result to view 0, and every human's also to view 1.
void store_finished(uint32_t sk_self, uint32_t human, uint32_t finished) {
    CHARGE(2);
    if (multiplayer_race_mode == 0) {
        // Offline there are two views: a third human's byte would land on the views'
        // actor indices, so only the first two are kept.
        if (human < 2) PUT(VIEW_FINISHED_FLAGS, human, finished);
        CHARGE(3);
        return;
    }
    (void)sk_self;
    if (human == netplay_local_player()) PUT(VIEW_FINISHED_FLAGS, 0, finished);
    PUT(VIEW_FINISHED_FLAGS, 1, finished);
    CHARGE(5);
}

} // namespace

// Results: one more replay snapshot, the time stamp, every car's total and best lap (the
// computer cars' races completed), the ranking place by place with the finishing order and
// the points, the best-lap car, the race silenced and the after-race latch cleared.
void F_80033aa0(void) { ENTRY(80033aa0); results_body(RESULTS); }

// The six point cases of the results step's place loop: 10, 8, 7, 6, 5 and 4 points.
void F_80033cc8(void) { ENTRY(80033cc8); results_body(CASE_PLACE_1); }
void F_80033cec(void) { ENTRY(80033cec); results_body(CASE_PLACE_2); }
void F_80033d10(void) { ENTRY(80033d10); results_body(CASE_PLACE_3); }
void F_80033d34(void) { ENTRY(80033d34); results_body(CASE_PLACE_4); }
void F_80033d58(void) { ENTRY(80033d58); results_body(CASE_PLACE_5); }
void F_80033d7c(void) { ENTRY(80033d7c); results_body(CASE_PLACE_6); }

// Race-over test: v0 = 1 at 30 minutes of race clock, at the end of a timed race, or once
// every human has finished (each human's finished byte refreshed on the way).
void F_8003485c(void) { ENTRY(8003485c);
    uint32_t clock = race_clock_now(sk_self);
    CHARGE(3);
    if (clock >= RACE_TIME_LIMIT) RETURN(1, 2);
    CHARGE(2);
    if (GET(RACE_TIMED_FLAG) != 0) RETURN(clock >= GET(RACE_TIMED_LENGTH) ? 1 : 0, 4);
    uint32_t over = 1;
    for (uint32_t i = 0; i < GET(RACE_HUMAN_COUNT); i = (i + 1) & 0xFFu) {
        R[4] = i;
        CHARGE(2);
        CALL(800617c8);
        uint32_t finished = R[2] & 0xFFu;
        store_finished(sk_self, i, finished);
        if (finished == 0) over = 0;
        BACKEDGE(4);
    }
    RETURN(over, 2);
}

// v0 = the race phase.
void F_80034e88(void) { ENTRY(80034e88); RETURN(GET(RACE_PHASE_BYTE), 3); }
