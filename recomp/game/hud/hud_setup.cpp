// The HUD's set-up at race start and its teardown at race end: the HUD players and their
// element flags from the roster, the race options the drawers need, the per-player state, the
// gauge records and per-racer tables reset, the three race fonts loaded and the message
// records cleared; at race end the fonts released.
#include "recomp/game/hud/hud_shared.h"

namespace {

// Element flags of the HUD players: the base sets by the number of players, and the option
// bits a lap race or a score race adds.
constexpr uint32_t FLAGS_TWO_PLAYERS = 0x0D91;
constexpr uint32_t FLAGS_ONE_PLAYER = 0x0D11;
constexpr uint32_t FLAGS_SCORE_RACE = 0x0220;     // score panel, gauge
constexpr uint32_t FLAGS_LAP_RACE = 0x0062;       // race time, gauge, bit 0x40
constexpr uint32_t FLAGS_LAP_COUNTER = 0x000C;    // lap counter, position
constexpr uint32_t RACER_TABLE_ENTRIES = 6;
constexpr uint32_t FONT_COUNT = 3;
constexpr uint32_t NO_RESULT = 0xFF;

constexpr uint32_t roster_entry(uint32_t setup, uint32_t i) {
    return setup + RACE_SETUP_ROSTER + ROSTER_ENTRY_SIZE * i;
}

// memset(a0, byte, count).
void fill(uint32_t sk_self, uint32_t addr, uint32_t byte, uint32_t count) {
    R[4] = addr;
    R[5] = byte;
    R[6] = count;
    CHARGE(5);
    CALL(800a435c);
}

// Loads race font `slot` from the name at `name`; true when the service's low byte says so.
bool load_font(uint32_t sk_self, uint32_t slot, uint32_t name) {
    R[4] = slot;
    R[5] = name;
    CHARGE(2);
    hud_engine(sk_self, HUD_ENGINE_FONT_LOAD);
    CHARGE(2);
    return (R[2] & 0xFFu) != 0;
}

} // namespace

// HUD init, a0 = the race set-up record: v0 = 1 when the three fonts loaded, else 0 (with the
// message records not cleared and the later fonts not tried).
void F_80061e04(void) { ENTRY(80061e04);
    const auto setup = guest_view_at<36>(R[4]);
    uint32_t racers = GET(RACE_SETUP_RACER_COUNT, setup);
    uint32_t flags = 0;
    CHARGE(6);
    // A race with more than two racers never gets a second HUD, even with two humans.
    if (racers == 2 && GET(ROSTER_KIND, roster_entry(setup, 0)) == ROSTER_HUMAN &&
        GET(ROSTER_KIND, roster_entry(setup, 1)) == ROSTER_HUMAN) {
        PUT(HUD_PLAYER_COUNT, 2);
        flags = FLAGS_TWO_PLAYERS;
        CHARGE(3);
    } else if (GET(ROSTER_KIND, roster_entry(setup, 0)) == ROSTER_HUMAN) {
        PUT(HUD_PLAYER_COUNT, 1);
        flags = FLAGS_ONE_PLAYER;
        CHARGE(5);
    } else {
        PUT(HUD_PLAYER_COUNT, 0);
        CHARGE(4);
    }
    PUT(HUD_RACER_COUNT, racers);
    uint32_t options = GET(RACE_SETUP_FLAGS, setup);
    CHARGE(4);
    if (options & SETUP_SCORE_RACE) {
        PUT(HUD_SCORE_RACE, 1);
        flags |= FLAGS_SCORE_RACE;
        CHARGE(3);
    } else {
        PUT(HUD_SCORE_RACE, 0);
        flags |= FLAGS_LAP_RACE;
        CHARGE(4);
        if (!(options & SETUP_NO_LAP_COUNTER)) {
            flags |= FLAGS_LAP_COUNTER;
            PUT(HUD_LAP_TOTAL, GET(RACE_SETUP_LAPS, setup));
            CHARGE(4);
        }
    }
    CHARGE(2);
    if (options & SETUP_TIME_ALLOWANCE) {
        PUT(HUD_TIMED_RACE, 1);
        PUT(HUD_TIME_ALLOWANCE, GET(RACE_SETUP_TIMED_LENGTH, setup));
        CHARGE(4);
    } else {
        PUT(HUD_TIMED_RACE, 0); // the allowance keeps its earlier value
        CHARGE(2);
    }

    fill(sk_self, HUD_CHARGE_RECORDS, 0, 2 * HUD_CHARGE_RECORD_SIZE);
    for (uint32_t p = 0; p < HUD_PLAYERS; p++) {
        PUT(CHARGE_STEP, charge_record(p), 0xFF);
        PUT(HUD_PLAYER_STATE, p, 0);
        PUT(HUD_PLAYER_FLAGS, p, flags);
        PUT(HUD_PLAYER_ALT_FLAGS, p, flags);
        PUT(HUD_LAYOUT_TOGGLE, p, 0);
        BACKEDGE(8);
    }
    // Six car ids whatever the racer count.
    for (uint32_t i = 0; i < RACER_TABLE_ENTRIES; i++) {
        PUT(RACE_RESULT_SLOTS, i, NO_RESULT);
        PUT(HUD_RACER_CAR, i, GET(ROSTER_CAR_ID, roster_entry(setup, i)));
        BACKEDGE(6);
    }
    PUT(HUD_RESULTS_MODE, NO_RESULT);
    CHARGE(2);

    const uint32_t names[FONT_COUNT] = {HUD_FONT_NAME_0, HUD_FONT_NAME_1,
                                        GET(HUD_PLAYER_COUNT) == 1 ? HUD_FONT_NAME_2_SINGLE.addr
                                                                   : HUD_FONT_NAME_2_SPLIT.addr};
    CHARGE(4);
    for (uint32_t slot = 0; slot < FONT_COUNT; slot++) {
        if (!load_font(sk_self, slot, names[slot])) RETURN(0, 2);
        BACKEDGE(2);
    }
    fill(sk_self, HUD_MESSAGE_RECORDS, 0, 2 * HUD_MESSAGE_RECORD_SIZE);
    RETURN(1, 2);
}

// HUD shutdown: the three race fonts released; v0 = bit 0 of the three results ANDed.
void F_80062094(void) { ENTRY(80062094);
    uint32_t all = 0xFFFFFFFFu;
    for (uint32_t slot = 0; slot < FONT_COUNT; slot++) {
        R[4] = slot;
        CHARGE(1);
        hud_engine(sk_self, HUD_ENGINE_FONT_RELEASE);
        all &= R[2];
        BACKEDGE(3);
    }
    RETURN(all & 1, 2);
}
