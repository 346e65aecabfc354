// The race launchers: the enter steps of the race set-up states, which fill the race set-up
// record for one kind of race (the demo, the players' own cars alone, against computer
// opponents, the three-minute race and the cup's races) and hand it to the race start, then
// start the race music; the steps they share (the players' names copied for the race, the
// option bits, the track, the human entries, the car walk that gives a computer entry a free
// car, the budget retry over the whole roster); and the two routines whose bodies are the
// car catalogue's hooks.
#include "recomp/game/race_setup/race_setup_shared.h"

using namespace race_setup;

namespace {

constexpr uint32_t OPTION_BIT_A = 0x80, OPTION_BIT_B = 0x100;
constexpr uint32_t FLAGS_DEMO = RACE_FLAG_NO_PAUSE | RACE_FLAG_TIMED;
constexpr uint32_t FLAGS_OWN_MODE_0 = RACE_FLAG_TIMED | RACE_FLAG_SINGLE_LAP;
constexpr uint32_t FLAGS_OWN = RACE_FLAG_GATES_ONLY | RACE_FLAG_TIMED;
constexpr uint32_t DEMO_RACERS = 6, DEMO_LAPS = 1, DEMO_TIME = 60000;
constexpr uint32_t OWN_LAPS = 2, OWN_TIME = 1800000;
constexpr uint32_t OPPONENT_RACERS = 6, OPPONENT_LAPS = 4;
constexpr uint32_t SHORT_LAPS = 2, SHORT_TIME = 180000;
constexpr uint32_t CUP_RACERS = 6, CUP_TWO_RACERS = 3, CUP_LAPS = 6, CUP_TWO = 2;
constexpr uint32_t CUP_RACES = 9, CUPS = 3;
constexpr uint32_t CUP_TWO_DIFFICULTY = 255, CUP_TWO_CARS[2] = {38, 39}, CUP_TWO_PLAYER_SLOT = 2;
constexpr uint32_t CUP_TWO_NAME_BYTES = 9;
// The cup-2 suffix replaces the track name from its tenth character (+13) to its end (+21).
constexpr uint32_t CUP_TWO_SUFFIX_AT = RACE_SETUP_TRACK_NAME;
constexpr uint32_t CUP_TWO_SUFFIX_MAX = RACE_SETUP_LEVEL_NAME + RACE_SETUP_LEVEL_NAME_ROOM - CUP_TWO_SUFFIX_AT - 1;
constexpr uint32_t START_SLOTS = 6, DEMO_TRACKS = 3; // the demo never races the fourth track
constexpr uint32_t ROSTER_ATTEMPTS = 100, CUP_ROSTER_ATTEMPTS = 99;
constexpr uint32_t NO_TRACK_CHOICE = 0;
// The console drew the demo's track and a free start slot until a draw fitted, for ever when
// none can; after this many draws the demo races track choice 0 and a start slot is the first
// free one.
constexpr uint32_t DEMO_TRACK_DRAWS = 64;
constexpr uint32_t SLOT_DRAWS = 64;
constexpr uint32_t SUFFIX_FRAME = 16 + frontend::FORMAT_WORK; // home slots and the format's work area
static_assert(CUP_TWO_SUFFIX_AT + CUP_TWO_SUFFIX_MAX + 1 == 22, "the suffix and its end fill the name to +21");

constexpr uint32_t rec = RACE_SETUP_RECORD;

inline uint32_t random_below(uint32_t sk_self, uint32_t n) { return system_service(sk_self, SERVICE_RANDOM, n); }

// The relocated car tables' entries of a car id.
inline uint32_t car_resource_name(uint32_t id) {
    CHARGE(3);
    return LW(car_catalog_relocate(CAR_RESOURCE_NAME_TABLE) + 4 * id);
}

// Copies car `id`'s name into a roster entry. The console copied the whole name into the
// entry's nine bytes, so a longer name (a mod car's among them) ran into the entry's flags
// and the next entry; at most eight characters are kept, as the computer drivers' car choice
// writes them.
void copy_car_name(uint32_t entry, uint32_t id) {
    if (copy_bounded(entry + ROSTER_NAME, car_resource_name(id), ROSTER_NAME_MAX))
        psx_log("race_setup: the name of car %u is cut to %u characters in the roster\n", id, ROSTER_NAME_MAX);
}

// Marks a car of the roster taken. Only the game's own cars 0..40 have a flag: the console
// also stored one for a mod car's id, past the 41 flags.
inline void mark_taken(uint32_t id) {
    CHARGE(3);
    if (id <= LAST_GAME_CAR) PUT(TAKEN_CAR_FLAGS, id, 0);
}

inline void fill_bytes(uint32_t sk_self, uint32_t at, uint32_t value, uint32_t n) {
    R[4] = at;
    R[5] = value;
    R[6] = n;
    CHARGE(5);
    CALL(800a435c);
}

// Track choice c into the record: track, variant, the track's name and the choice's byte.
// A choice above 11 (a player profile from a card or a password, a cup past its table) read
// the name and the byte from outside their tables; such a choice races choice 0.
void track_fill(uint32_t sk_self, uint32_t c) {
    CHARGE(3);
    if (c >= TRACK_CHOICES) {
        psx_log("race_setup: track choice %u does not exist; the race takes choice 0\n", c);
        c = NO_TRACK_CHOICE;
    }
    PUT(RACE_SETUP_TRACK, rec, c / TRACK_VARIANTS);
    PUT(RACE_SETUP_VARIANT, rec, c % TRACK_VARIANTS + 1);
    R[4] = rec + RACE_SETUP_LEVEL_NAME;
    R[5] = GET(TRACK_TITLE_TABLE, c / TRACK_VARIANTS);
    CHARGE(8);
    CALL(800a6078);
    PUT(RACE_SETUP_GATES, rec, GET(TRACK_CHOICE_BYTES, c));
    CHARGE(3);
}

// Player p's human entry `index` from profile `profile` with start slot `slot`.
void human_entry(uint32_t p, uint32_t profile, uint32_t index, uint32_t slot) {
    uint32_t entry = roster_entry(index), id = GET(PROFILE_CAR, profile);
    CHARGE(3);
    copy_car_name(entry, id);
    PUT(ROSTER_KIND, entry, ROSTER_HUMAN);
    PUT(ROSTER_CAR_ID, entry, id);
    PUT(ROSTER_VIEW_SLOT, entry, p);
    PUT(ROSTER_GRID_SLOT, entry, slot);
    CHARGE(4);
}

// The car walk from `start`: the first of the car ids start + 1, start + 2, ... (above 40
// going on from 0) that is available to player 1 and not yet taken, then taken.
//
// The console walked until it found one, for ever when player 1 had fewer free cars than
// computer entries (profile data from a card or a password); after one cycle of the 41 ids
// the start's next id is taken whatever its flags.
uint32_t car_walk(uint32_t sk_self, uint32_t start) {
    uint32_t first = start + 1 > LAST_GAME_CAR ? 0 : start + 1, id = first;
    CHARGE(4);
    for (uint32_t tries = 0; tries < GAME_CARS; tries++) {
        R[4] = id;
        R[5] = profile_of(0);
        CHARGE(4);
        CALL(8008a298);
        if ((R[2] & 0xFF) != 0 && GET(TAKEN_CAR_FLAGS, id) == 1) {
            PUT(TAKEN_CAR_FLAGS, id, 0);
            CHARGE(4);
            return id;
        }
        id = id + 1 > LAST_GAME_CAR ? 0 : id + 1;
        BACKEDGE(6);
    }
    psx_log("race_setup: player 1 has no free car left for a computer entry; car %u is taken\n", first);
    PUT(TAKEN_CAR_FLAGS, first, 0);
    CHARGE(2);
    return first;
}

// The bytes of a profile's name, from which the cup's car walks start.
constexpr field_array<uint8_t> PROFILE_NAME_BYTE{PROFILE_NAME, PROFILE_NAME_ROOM};

// How a roster's computer entries are filled.
enum class walk_start { RANDOM, NAME };
enum class entry_slot { INDEX, KEEP, STANDING };
struct roster_plan {
    uint32_t attempts;     // budget checks made at most
    bool ai_select;        // the computer drivers' car choice runs before the check
    uint32_t first, last;  // the computer entries
    uint32_t humans;       // entries 0 .. humans - 1 are human
    walk_start start;      // a random start, or one from player 1's name and the attempt
    bool write_car;        // +10 takes the car id (the demo leaves it)
    entry_slot slot;       // the entry's start slot: its index, kept, or its cup standing
};

// The budget retry: each attempt frees every car, takes the humans' cars, fills every
// computer entry by a car walk and asks the budget check; the last attempt's roster stays
// when none passes.
void budget_retry(uint32_t sk_self, const roster_plan& plan) {
    for (uint32_t a = 1; a <= plan.attempts; a++) {
        fill_bytes(sk_self, TAKEN_CAR_FLAGS, 1, GAME_CARS);
        for (uint32_t h = 0; h < plan.humans; h++) mark_taken(GET(ROSTER_CAR_ID, roster_entry(h)));
        for (uint32_t k = plan.first; k <= plan.last; k++) {
            uint32_t entry = roster_entry(k), start;
            if (plan.start == walk_start::RANDOM) {
                start = random_below(sk_self, GAME_CARS);
            } else {
                R[4] = (a * GET(PROFILE_NAME_BYTE, profile_of(0), k - 1)) & 0xFF;
                CHARGE(6);
                hle_CarModulo();
                start = R[2];
            }
            uint32_t id = car_walk(sk_self, start);
            copy_car_name(entry, id);
            if (plan.write_car) PUT(ROSTER_CAR_ID, entry, id);
            PUT(ROSTER_KIND, entry, ROSTER_COMPUTER);
            PUT(ROSTER_VIEW_SLOT, entry, 0);
            CHARGE(5);
            if (plan.slot == entry_slot::INDEX) {
                PUT(ROSTER_GRID_SLOT, entry, k);
            } else if (plan.slot == entry_slot::STANDING) {
                R[4] = k;
                CHARGE(3);
                CALL(8008de60);
                PUT(ROSTER_GRID_SLOT, entry, R[2]);
            }
            BACKEDGE(4);
        }
        CHARGE(2);
        if (plan.ai_select) car_ai_select();
        hle_CarRaceBudget();
        CHARGE(3);
        if (R[2] != 0) return;
        EVENT_CHECK();
    }
}
// The option word of the race (player 1's, else player 2's) into +28.
inline void option_word(void) {
    uint32_t o1 = GET(PROFILE_OPTION_BITS, profile_of(0)), o2 = GET(PROFILE_OPTION_BITS, profile_of(1));
    PUT(RACE_SETUP_OPTION_WORD, rec, o1 != 0 ? o1 : o2);
    CHARGE(4);
}

// The flags each player's option word adds: both profiles count, also with one player.
uint32_t option_flags(uint32_t sk_self) {
    uint32_t words[2] = {GET(PROFILE_OPTION_BITS, profile_of(0)), GET(PROFILE_OPTION_BITS, profile_of(1))};
    uint32_t flags = 0;
    for (uint32_t w : words) {
        R[4] = w;
        CHARGE(2);
        CALL(8009b5f8);
        flags |= R[2];
    }
    for (uint32_t w : words) {
        R[4] = w;
        CHARGE(2);
        CALL(8009b604);
        flags |= R[2];
    }
    CHARGE(4);
    return flags;
}

inline uint32_t difficulty(void) {
    CHARGE(2);
    return GET(SAVE_RACE_OPTION, save_block());
}

// The race start with the record; event 134 when the race was not built.
void race_start(uint32_t sk_self) {
    system_service(sk_self, SERVICE_RACE_START, rec);
    CHARGE(3);
    if ((R[2] & 0xFF) == 0) post_event(sk_self, EVENT_START_FAILED);
}

inline void race_music(uint32_t sk_self) {
    CHARGE(2);
    CALL(8008a808);
}

inline void texture_set_without_file(uint32_t sk_self) {
    CHARGE(2);
    CALL(800836e8);
}

inline void copy_names(uint32_t sk_self) {
    CHARGE(2);
    CALL(8009b5b8);
}

// A free start slot drawn at random, then taken. The console drew until a free one came up;
// after SLOT_DRAWS draws the first free slot is taken (one is always free for the six
// entries).
uint32_t draw_start_slot(uint32_t sk_self) {
    for (uint32_t d = 0; d < SLOT_DRAWS; d++) {
        uint32_t s = random_below(sk_self, START_SLOTS);
        CHARGE(3);
        if (s < START_SLOTS && GET(START_SLOT_FLAGS, s) == 1) {
            PUT(START_SLOT_FLAGS, s, 0);
            return s;
        }
        EVENT_CHECK();
    }
    uint32_t s = 0;
    while (s + 1 < START_SLOTS && GET(START_SLOT_FLAGS, s) != 1) {
        s++;
        BACKEDGE(4);
    }
    psx_log("race_setup: no free start slot came up in %u draws; slot %u is taken\n", SLOT_DRAWS, s);
    PUT(START_SLOT_FLAGS, s, 0);
    return s;
}

// The players' copied names: at most eleven characters and the end. The console copied the
// whole profile name, which a card or a password may leave without its end, over the next
// name and past the copies.
void copy_player_name(uint32_t dst, uint32_t profile, uint32_t player) {
    if (copy_bounded(dst, profile + PROFILE_NAME, PROFILE_NAME_MAX))
        psx_log("race_setup: player %u's name is cut to %u characters for the race\n", player + 1, PROFILE_NAME_MAX);
}

// A track choice of the cup's race table: the console read past the table for a cup above 2
// or a race index past the cup's nine (a profile from a card or a password); such a race
// takes no choice of the table.
uint32_t cup_choice(uint32_t cup, uint32_t race) {
    CHARGE(4);
    if (cup >= CUPS || race >= CUP_RACES) {
        psx_log("race_setup: cup %u race %u lies outside the cup table\n", cup, race);
        return TRACK_CHOICES;
    }
    return GET(CUP_TRACK_TABLE, cup * CUP_RACES + race) & 0xFF;
}

} // namespace

// The demo race: six computer cars on a random open track of the first three, one lap, one
// minute; the entries keep the car ids the last race left in them.
void F_8009b254(void) { ENTRY(8009b254);
    texture_set_without_file(sk_self);
    uint32_t track = 0, variant = 1, draws = 0;
    for (; draws < DEMO_TRACK_DRAWS; draws++) {
        track = random_below(sk_self, DEMO_TRACKS + 1);
        PUT(RACE_SETUP_TRACK, rec, track);
        variant = random_below(sk_self, TRACK_VARIANTS) + 1;
        PUT(RACE_SETUP_VARIANT, rec, variant);
        uint32_t c = track * TRACK_VARIANTS + variant - 1;
        R[4] = c;
        CHARGE(8);
        CALL(8008a2f0);
        CHARGE(4);
        if ((R[2] & 0xFF) != 0 && GET(TRACK_VARIANT_TABLE, c) != 0 && track < DEMO_TRACKS) break;
        EVENT_CHECK();
    }
    if (draws == DEMO_TRACK_DRAWS) {
        psx_log("race_setup: no open track came up for the demo in %u draws; it races choice 0\n", DEMO_TRACK_DRAWS);
        track = 0;
        variant = 1;
        PUT(RACE_SETUP_TRACK, rec, track);
        PUT(RACE_SETUP_VARIANT, rec, variant);
    }
    R[4] = rec + RACE_SETUP_LEVEL_NAME;
    R[5] = GET(TRACK_TITLE_TABLE, track);
    CHARGE(5);
    CALL(800a6078);
    PUT(RACE_SETUP_RACER_COUNT, rec, DEMO_RACERS);
    PUT(RACE_SETUP_LAPS, rec, DEMO_LAPS);
    PUT(RACE_SETUP_DIFFICULTY, rec, GET(RACE_SETTINGS_DEFAULT_DIFFICULTY, RACE_SETTINGS_BLOCK));
    // The demo takes the byte of its variant in the first track's row, whatever the track.
    PUT(RACE_SETUP_GATES, rec, GET(TRACK_CHOICE_BYTES, variant - 1));
    CHARGE(8);
    const roster_plan plan = {ROSTER_ATTEMPTS, false, 0, DEMO_RACERS - 1, 0, walk_start::RANDOM, false, entry_slot::INDEX};
    budget_retry(sk_self, plan);
    PUT(RACE_SETUP_TIMED_LENGTH, rec, DEMO_TIME);
    PUT(RACE_SETUP_FLAGS, rec, FLAGS_DEMO);
    CHARGE(4);
    race_start(sk_self);
    race_music(sk_self);
}

// Copies player 1's and player 2's profile names for the race.
void F_8009b5b8(void) { ENTRY(8009b5b8);
    copy_player_name(FIRST_PLAYER_NAME, profile_of(0), 0);
    copy_player_name(SECOND_PLAYER_NAME, profile_of(1), 1);
    CHARGE(2);
}

// v0 = 0x10 when bit 0x80 of the option word a0 is set, else 0.
void F_8009b5f8(void) { ENTRY(8009b5f8); RETURN((R[4] & OPTION_BIT_A) != 0 ? RACE_FLAG_OPTION_A : 0u, 4); }

// v0 = 0x40 when bit 0x100 of the option word a0 is set, else 0.
void F_8009b604(void) { ENTRY(8009b604); RETURN((R[4] & OPTION_BIT_B) != 0 ? RACE_FLAG_MIRRORED : 0u, 4); }

// The players' own track and cars without opponents, two laps, half an hour; game mode 0
// races one timed lap. After the start a last entry that is no human leaves the count.
void F_8009b614(void) { ENTRY(8009b614);
    texture_set_without_file(sk_self);
    copy_names(sk_self);
    uint32_t players = GET(PLAYER_COUNT), p1 = profile_of(0);
    PUT(RACE_SETUP_RACER_COUNT, rec, players);
    CHARGE(4);
    track_fill(sk_self, GET(PROFILE_TRACK_CHOICE, p1));
    PUT(RACE_SETUP_LAPS, rec, OWN_LAPS);
    human_entry(0, p1, 0, 0);
    CHARGE(4);
    if (players == 2) human_entry(1, profile_of(1), 1, 1);
    PUT(RACE_SETUP_TIMED_LENGTH, rec, OWN_TIME);
    PUT(RACE_SETUP_DIFFICULTY, rec, difficulty());
    option_word();
    uint32_t base = GET(SAVE_GAME_MODE, save_block()) == 0 ? FLAGS_OWN_MODE_0 : FLAGS_OWN;
    PUT(RACE_SETUP_FLAGS, rec, base | option_flags(sk_self));
    CHARGE(8);
    race_start(sk_self);
    uint32_t count = GET(RACE_SETUP_RACER_COUNT, rec);
    CHARGE(5);
    if (count != 0 && GET(ROSTER_KIND, roster_entry(count - 1)) == ROSTER_COMPUTER)
        PUT(RACE_SETUP_RACER_COUNT, rec, count - 1);
    race_music(sk_self);
}

// The players' own track against computer opponents, four laps: one player races five
// computer cars from random start slots, two players race each other; an online race takes
// the online layer's roster.
void F_8009ba28(void) { ENTRY(8009ba28);
    texture_set_without_file(sk_self);
    copy_names(sk_self);
    uint32_t p1 = profile_of(0);
    track_fill(sk_self, GET(PROFILE_TRACK_CHOICE, p1));
    PUT(RACE_SETUP_LAPS, rec, OPPONENT_LAPS);
    fill_bytes(sk_self, TAKEN_CAR_FLAGS, 1, GAME_CARS);
    fill_bytes(sk_self, START_SLOT_FLAGS, 1, START_SLOTS);
    human_entry(0, p1, 0, 0);
    mark_taken(GET(PROFILE_CAR, p1));
    PUT(ROSTER_GRID_SLOT, roster_entry(0), draw_start_slot(sk_self));
    CHARGE(4);
    if (multiplayer_race_mode == 0) {
        uint32_t players = GET(PLAYER_COUNT);
        CHARGE(3);
        if (players == 2) {
            uint32_t p2 = profile_of(1);
            human_entry(1, p2, 1, 1);
            PUT(ROSTER_GRID_SLOT, roster_entry(0), 0);
            mark_taken(GET(PROFILE_CAR, p2));
            PUT(RACE_SETUP_RACER_COUNT, rec, 2);
            CHARGE(4);
        } else {
            PUT(RACE_SETUP_RACER_COUNT, rec, OPPONENT_RACERS);
            for (uint32_t k = 1; k < OPPONENT_RACERS; k++) {
                PUT(ROSTER_GRID_SLOT, roster_entry(k), draw_start_slot(sk_self));
                BACKEDGE(4);
            }
            const roster_plan plan = {ROSTER_ATTEMPTS, true, 1, OPPONENT_RACERS - 1, 1, walk_start::RANDOM, true,
                                      entry_slot::KEEP};
            budget_retry(sk_self, plan);
        }
    }
    PUT(RACE_SETUP_TIMED_LENGTH, rec, 0);
    PUT(RACE_SETUP_DIFFICULTY, rec, difficulty());
    option_word();
    PUT(RACE_SETUP_FLAGS, rec, RACE_FLAG_OPPONENTS);
    CHARGE(6);
    if (multiplayer_race_mode != 0) multiplayer_setup_4car_roster();
    uint32_t flags = GET(RACE_SETUP_FLAGS, rec) | option_flags(sk_self);
    CHARGE(3);
    car_ai_log_roster();
    PUT(RACE_SETUP_FLAGS, rec, flags);
    CHARGE(2);
    race_start(sk_self);
    race_music(sk_self);
}

// The players' own track and cars without opponents, two laps in three minutes; its results
// go into the record tables.
void F_8009c058(void) { ENTRY(8009c058);
    texture_set_without_file(sk_self);
    copy_names(sk_self);
    uint32_t p1 = profile_of(0), players = GET(PLAYER_COUNT);
    CHARGE(3);
    track_fill(sk_self, GET(PROFILE_TRACK_CHOICE, p1));
    PUT(RACE_SETUP_LAPS, rec, SHORT_LAPS);
    PUT(RACE_SETUP_RACER_COUNT, rec, players);
    human_entry(0, p1, 0, 0);
    CHARGE(6);
    if (players == 2) human_entry(1, profile_of(1), 1, 1);
    PUT(RACE_SETUP_TIMED_LENGTH, rec, SHORT_TIME);
    PUT(RACE_SETUP_DIFFICULTY, rec, difficulty());
    option_word();
    PUT(RACE_SETUP_FLAGS, rec, FLAGS_OWN | option_flags(sk_self));
    CHARGE(6);
    car_ai_log_roster();
    race_start(sk_self);
    race_music(sk_self);
}

// v0 = the low byte of a0 modulo the car ids in use when that id is registered, else 0.
void F_8009c418(void) { ENTRY(8009c418); hle_CarModulo(); }

// A race of the cup: its track by cup and race, six laps; the opponents' start slots follow
// the cup standings and their cars start from player 1's name; cup 2 races the two fixed
// opponents at the highest difficulty with the cup's suffix on the track's name.
void F_8009c44c(void) { ENTRY(8009c44c);
    copy_names(sk_self);
    texture_set_without_file(sk_self);
    uint32_t p1 = profile_of(0), cup = GET(PROFILE_CUP, p1), race = GET(PROFILE_CUP_RACES, p1);
    R[4] = 0;
    CHARGE(6);
    CALL(8008de60);
    human_entry(0, p1, 0, R[2]);
    mark_taken(GET(PROFILE_CAR, p1));
    CHARGE(3);
    if (cup == CUP_TWO) {
        PUT(RACE_SETUP_RACER_COUNT, rec, CUP_TWO_RACERS);
        PUT(RACE_SETUP_DIFFICULTY, rec, CUP_TWO_DIFFICULTY);
        PUT(ROSTER_GRID_SLOT, roster_entry(0), CUP_TWO_PLAYER_SLOT);
        const uint32_t names[2] = {CUP_TWO_FIRST_OPPONENT, CUP_TWO_SECOND_OPPONENT};
        CHARGE(5);
        for (uint32_t k = 0; k < 2; k++) {
            uint32_t entry = roster_entry(k + 1);
            R[4] = entry + ROSTER_NAME;
            R[5] = names[k];
            R[6] = CUP_TWO_NAME_BYTES;
            CHARGE(5);
            CALL(800a5e80);
            PUT(ROSTER_KIND, entry, ROSTER_COMPUTER);
            PUT(ROSTER_CAR_ID, entry, CUP_TWO_CARS[k]);
            PUT(ROSTER_VIEW_SLOT, entry, 0);
            PUT(ROSTER_GRID_SLOT, entry, k);
            BACKEDGE(6);
        }
    } else {
        PUT(RACE_SETUP_RACER_COUNT, rec, CUP_RACERS);
        PUT(RACE_SETUP_DIFFICULTY, rec, difficulty());
        CHARGE(3);
        const roster_plan plan = {CUP_ROSTER_ATTEMPTS, true, 1, CUP_RACERS - 1, 1, walk_start::NAME, true,
                                  entry_slot::STANDING};
        budget_retry(sk_self, plan);
    }
    track_fill(sk_self, cup_choice(cup, race));
    PUT(RACE_SETUP_LAPS, rec, CUP_LAPS);
    PUT(RACE_SETUP_TIMED_LENGTH, rec, 0);
    option_word();
    uint32_t flags = RACE_FLAG_OPPONENTS | option_flags(sk_self);
    CHARGE(5);
    if (cup == CUP_TWO) {
        flags |= RACE_FLAG_NAMED_TRACK; // the track named at +13: the name with its cup-2 suffix
        // The suffix is formatted with no argument in the frame; the console copied all of
        // it over the name's tail, so a longer one ran into the track and variant bytes.
        uint32_t sp = frame_open(SUFFIX_FRAME);
        uint32_t text = frontend::format_text(sk_self, sp + 16, CUP_TWO_SUFFIX_MAX, CUP_TWO_SUFFIX_FORMAT, 0,
                                              frontend::number_argument(0));
        copy_bounded(rec + CUP_TWO_SUFFIX_AT, text, CUP_TWO_SUFFIX_MAX);
        frame_close(sp, SUFFIX_FRAME);
        CHARGE(6);
    }
    PUT(RACE_SETUP_FLAGS, rec, flags);
    CHARGE(2);
    car_ai_log_roster();
    race_start(sk_self);
    race_music(sk_self);
}

// v0 = 1 when the roster's average car cost is within the race budget, else 0.
void F_8009c9f8(void) { ENTRY(8009c9f8); hle_CarRaceBudget(); }
