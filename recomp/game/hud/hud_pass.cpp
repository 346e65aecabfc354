// The HUD pass of a race frame and the per-player HUD state: each racing HUD player's
// elements, stunt message and wrong-way warning, then the results overlay once every player
// has finished (or the no-player text); the slot setter the race loop calls (online only the
// local player, in slot 0) and the two stores of the results step.
#include "recomp/game/hud/hud_shared.h"

// Slot setter, a0 = HUD slot, a1 = state, a2 = actor (low bytes). Online only the local
// player's call counts, in slot 0, and a finish keeps the racing display while the race
// phase is still 1. The slot is not checked: the race loop passes its humans' indexes.
void F_80064b64(void) { ENTRY(80064b64);
    uint32_t slot = R[4] & 0xFFu, state = R[5] & 0xFFu, actor = R[6] & 0xFFu;
    CHARGE(4);
    if (multiplayer_race_mode != 0) {
        CHARGE(3);
        if (slot != netplay_local_player()) return;
        slot = 0;
        if (state == HUD_STATE_FINISHED && GET(RACE_PHASE_BYTE) == RACE_PHASE_RACING) state = HUD_STATE_RACING;
        CHARGE(5);
    }
    PUT(HUD_PLAYER_STATE, slot, state);
    PUT(HUD_PLAYER_ACTOR, slot, actor);
    CHARGE(3);
}

// HUD pass: white text; unless the pause menu is open, each slot in state 1 draws its
// elements, its stunt message (element bit 0x400) and its wrong-way warning, and state 3
// counts as finished (online slot 0 shows the local player's car and runs at once); then
// the no-player text without HUD players, or the results overlay once all have finished.
void F_80064b8c(void) { ENTRY(80064b8c);
    hud_colour(sk_self, HUD_FULL, HUD_FULL, HUD_FULL);
    uint32_t finished = 0;
    CHARGE(4);
    if (GET(RACE_STATE_BYTE) != RACE_STATE_PAUSE) {
        bool run = true;
        CHARGE(2);
        if (multiplayer_race_mode != 0) {
            PUT(HUD_PLAYER_ACTOR, 0, netplay_local_player());
            CHARGE(3);
        } else {
            run = GET(HUD_PLAYER_COUNT) != 0;
            CHARGE(3);
        }
        // The count is read again after every slot.
        for (uint32_t s = 0; run; run = ++s < GET(HUD_PLAYER_COUNT)) {
            uint32_t state = GET(HUD_PLAYER_STATE, s);
            CHARGE(4);
            if (state == HUD_STATE_RACING) {
                R[4] = s;
                CHARGE(1);
                CALL(800638ec);
                CHARGE(3);
                if (GET(HUD_PLAYER_FLAGS, s) & HUD_FLAG_STUNT_MESSAGE) {
                    R[4] = s;
                    CHARGE(1);
                    CALL(80064724);
                }
                R[4] = s;
                CHARGE(1);
                CALL(80064564);
            } else if (state == HUD_STATE_FINISHED) {
                finished++;
                CHARGE(1);
            }
            BACKEDGE(3);
        }
    }
    uint32_t players = GET(HUD_PLAYER_COUNT);
    CHARGE(3);
    if (players == 0) {
        CHARGE(2);
        CALL(800644c0);
    } else if (finished == players) {
        CHARGE(2);
        CALL(8006452c);
    }
    CHARGE(2);
}

// Result store, a0 = actor, a1 = place k (1..8, low bytes): slot k of the finishing order.
// The place is not checked: the results step passes 1 up to its racers.
void F_80064ccc(void) { ENTRY(80064ccc);
    SB(RACE_RESULT_SLOTS.addr - 1 + (R[5] & 0xFFu), R[4]);
    CHARGE(4);
}

// Results byte store, a0 (low byte).
void F_80064ce4(void) { ENTRY(80064ce4);
    PUT(HUD_RESULTS_MODE, R[4]);
    CHARGE(2);
}
