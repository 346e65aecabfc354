// The cup's rules: the standings of its six racers by their cup points (player 1 is racer
// 0), a new cup and the check that restarts a cup whose stored state is out of range, the
// races-run step, the points a race without full results fills in for the computer racers,
// and the decision after each race whether another follows, the cup is won or it is lost.
#include "recomp/game/frontend/frontend_shared.h"

using namespace frontend;

namespace {

constexpr uint32_t RACERS = 6;
constexpr uint32_t CUPS = 3, LAST_CUP = CUPS - 1;
constexpr uint32_t CUP_RACES = 9, LAST_RACE_INDEX = CUP_RACES - 1; // columns of a cup's row
constexpr uint32_t CUP_END = 0xFF;
constexpr uint32_t POINT_VALUES = 5;
constexpr uint32_t HARD_CUP = 2;
constexpr uint32_t PLAYER_POINTS_HARD = 7, PLAYER_POINTS = 4;
constexpr uint32_t HARD_FIRST = 8, HARD_SECOND = 10;
constexpr uint32_t EVENT_CUP_WON = 81, EVENT_CUP_LOST = 82, EVENT_NEXT_RACE = 83;
// The fill-in's draws for one racer: the console drew until it met a value not yet taken,
// for ever with a random service that never gives one; after this many the first value
// not taken is given.
constexpr uint32_t FILL_DRAWS = 64;
// The result words 1 to 9 of a racer are its race values (lap times and best lap); word 10
// would be the word of its points byte.
constexpr uint32_t LAST_RESULT_WORD = 9;

// The fill-in's frame: home slots, the five point values, the five taken flags.
constexpr uint32_t FILL_FRAME = 32;
constexpr uint32_t FILL_VALUES = 16;
constexpr uint32_t FILL_TAKEN = 24;

inline uint32_t points_of(uint32_t profile, uint32_t racer) { return GET(PROFILE_CUP_POINTS, profile, racer); }

// The race result block's points byte and result word n of racer k. The block's entry of
// racer k starts at +28 + 44 k (recomp/game/records/race_setup.h); its result word n is the
// word 4 n - 4 bytes into the entry.
inline uint32_t race_entry(uint32_t racer) { return RACE_RESULT_BLOCK + RESULT_ENTRIES + RACE_RESULT_ENTRY_SIZE * racer; }
inline uint32_t race_points(uint32_t racer) { return RESULT_POINTS.at(race_entry(racer)); }
inline uint32_t result_word(uint32_t racer, uint32_t n) { return race_entry(racer) + 4 * n - 4; }

// The unique standing of racer k: the racers ahead of it, a tie going to the lower index.
uint32_t unique_standing(uint32_t profile, uint32_t k) {
    uint32_t p = points_of(profile, k), ahead = 0;
    for (uint32_t j = 0; j < RACERS; j++) {
        uint32_t q = points_of(profile, j);
        if (j != k && (q > p || (q == p && j < k))) ahead++;
        BACKEDGE(8);
    }
    return ahead;
}

inline uint32_t random_below(uint32_t sk_self, uint32_t n) { return system_service(sk_self, SERVICE_RANDOM, n); }

// Clears racer k's result word n, where it lies inside the racer's entry.
inline void clear_result_word(uint32_t racer, uint32_t n) {
    CHARGE(3);
    if (n >= 1 && n <= LAST_RESULT_WORD) SW(result_word(racer, n), 0);
}

} // namespace

// v0 = the unique standing 0..5 of racer a0: ties go to the lower racer, so no two share one.
void F_8008de60(void) { ENTRY(8008de60);
    RETURN(unique_standing(profile_of(0), R[4] & 0xFF), 3);
}

// v0 = the shared place 0..5 of racer a0: the racers with more points; tied racers share it.
void F_8008ded0(void) { ENTRY(8008ded0);
    uint32_t profile = profile_of(0), k = R[4] & 0xFF, p = points_of(profile, k), ahead = 0;
    for (uint32_t j = 0; j < RACERS; j++) {
        if (j != k && points_of(profile, j) > p) ahead++;
        BACKEDGE(7);
    }
    RETURN(ahead, 3);
}

// A new cup: no race run, every racer's points and total 0. The cup number stays.
void F_8008e088(void) { ENTRY(8008e088);
    uint32_t profile = profile_of(0);
    PUT(PROFILE_CUP_RACES, profile, 0);
    CHARGE(2);
    for (uint32_t i = 0; i < RACERS; i++) {
        PUT(PROFILE_CUP_POINTS, profile, i, 0);
        PUT(CUP_TOTALS, i, 0);
        BACKEDGE(5);
    }
}

// The cup check: a cup number above 2 or more than 9 races run start a new cup in cup 0.
void F_8008e0d0(void) { ENTRY(8008e0d0);
    uint32_t profile = profile_of(0);
    CHARGE(6);
    if (GET(PROFILE_CUP, profile) <= LAST_CUP && GET(PROFILE_CUP_RACES, profile) <= LAST_RACE_INDEX) return;
    PUT(PROFILE_CUP, profile, 0);
    CHARGE(2);
    CALL(8008e088);
}

// One more race of the cup run. The console counted on as a byte, so 255 races wrapped to
// 0 and the next race's column ran past the cup's row; the count stops at the last race.
void F_8008e6b0(void) { ENTRY(8008e6b0);
    uint32_t profile = profile_of(0), races = GET(PROFILE_CUP_RACES, profile);
    CHARGE(4);
    if (races >= CUP_RACES) return;
    PUT(PROFILE_CUP_RACES, profile, races + 1);
    CHARGE(2);
}

// The points of a race without full results: when racer 1 has none, the computer racers get
// theirs at random (cup 2: 8 and 10 to racers 1 and 2, none to the others; cups 0 and 1: the
// five point values once each in a random order) and player 1 gets 7 in cup 2, else 4.
void F_8008e6d4(void) { ENTRY(8008e6d4);
    uint32_t sp = frame_open(FILL_FRAME);
    uint32_t cup = GET(PROFILE_CUP, profile_of(0)), n = GET(RACE_SETUP_LAPS, RACE_SETUP_RECORD);
    for (uint32_t i = 0; i < POINT_VALUES; i++) {
        SB(sp + FILL_VALUES + i, GET(CUP_POINT_VALUES, i));
        SB(sp + FILL_TAKEN + i, 0);
        BACKEDGE(5);
    }
    CHARGE(4);
    if (LBU(race_points(1)) != 0) {
        SB(race_points(0), cup == HARD_CUP ? PLAYER_POINTS_HARD : PLAYER_POINTS);
        CHARGE(3);
    } else if (cup == HARD_CUP) {
        SB(race_points(0), PLAYER_POINTS_HARD);
        uint32_t r = random_below(sk_self, POINT_VALUES);
        SB(race_points(1), r == 0 ? HARD_FIRST : HARD_SECOND);
        SB(race_points(2), r == 0 ? HARD_SECOND : HARD_FIRST);
        clear_result_word(1, n);
        clear_result_word(2, n);
        for (uint32_t i = 3; i < RACERS; i++) {
            SB(race_points(i), 0);
            BACKEDGE(3);
        }
        CHARGE(8);
    } else {
        SB(race_points(0), PLAYER_POINTS);
        CHARGE(2);
        for (uint32_t i = 1; i < RACERS; i++) {
            uint32_t r = 0;
            bool free = false;
            for (uint32_t draw = 0; draw < FILL_DRAWS && !free; draw++) {
                r = random_below(sk_self, POINT_VALUES);
                free = r < POINT_VALUES && LBU(sp + FILL_TAKEN + r) == 0;
                BACKEDGE(5);
            }
            if (!free) {
                psx_log("frontend: the random service gave no free point value in %u draws\n", FILL_DRAWS);
                for (r = 0; r < POINT_VALUES && LBU(sp + FILL_TAKEN + r) != 0; r++) BACKEDGE(3);
            }
            SB(race_points(i), LBU(sp + FILL_VALUES + r));
            SB(sp + FILL_TAKEN + r, 1);
            clear_result_word(i, n);
            BACKEDGE(6);
        }
    }
    // The result words are the racers' race values for a race set-up byte +25 of 1 to 9;
    // the console cleared the word at any other, outside the entry or the block.
    if (n == 0 || n > LAST_RESULT_WORD) psx_log("frontend: no result word %u in a race entry; none is cleared\n", n);
    frame_close(sp, FILL_FRAME);
    CHARGE(2);
}

// The decision after a race (races run counts it): event 83 while the cup's row has another
// race, else the cup is over: 81 with the cup-won flag set when player 1 leads, else 82.
void F_8008f410(void) { ENTRY(8008f410);
    uint32_t profile = profile_of(0), cup = GET(PROFILE_CUP, profile), races = GET(PROFILE_CUP_RACES, profile);
    PUT(CUP_WON_FLAG, 0);
    CHARGE(6);
    // The console read the cup's row without the cup check: a cup above 2 read past the
    // table. Such a cup is over.
    bool known = cup <= LAST_CUP;
    if (!known) psx_log("frontend: cup %u has no row in the cup table; the cup ends\n", cup);
    if (known && races <= LAST_RACE_INDEX && (GET(CUP_TRACK_TABLE, CUP_RACES * cup + races) & 0xFF) != CUP_END) {
        post_event(sk_self, EVENT_NEXT_RACE);
        return;
    }
    R[4] = 0;
    CHARGE(2);
    CALL(8008de60);
    CHARGE(3);
    if ((R[2] & 0xFF) == 0) {
        post_event(sk_self, EVENT_CUP_WON);
        PUT(CUP_WON_FLAG, 1);
        CHARGE(2);
        return;
    }
    post_event(sk_self, EVENT_CUP_LOST);
}
