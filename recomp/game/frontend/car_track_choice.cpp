// Car and track choice: whether a car, a track choice or a car group may be chosen, and the
// steps of a player's car (served by the car catalogue's hooks) and of the shared track
// choice to the next or previous one that may be chosen, after the custom-track layer has
// been offered the step.
#include "recomp/game/frontend/frontend_shared.h"

using namespace frontend;

namespace {

constexpr uint32_t TRACK_CHOICES = 12; // track x 3 + variant
constexpr uint32_t LAST_TRACK_CHOICE = TRACK_CHOICES - 1;
constexpr uint32_t GROUP_OPEN = 0, GROUP_TRACK_BITS = 1, GROUP_CAR = 2;
constexpr uint32_t GROUP_TRACK_MASK = 0x180; // track choices 7 and 8 of player 1
constexpr uint32_t GROUP_CAR_ID = 38;

// v0 of the availability of track choice c.
bool choice_open(uint32_t sk_self, uint32_t c) {
    R[4] = c;
    CHARGE(2);
    CALL(8008a2f0);
    return (R[2] & 0xFF) != 0;
}

// One step of the shared track choice in `direction`: from player 1's choice, at most one
// try of every choice, the first that is open and has a variant word taken by both players.
//
// The console step tried on until it found one, for ever when none qualifies; after
// TRACK_CHOICES tries the choice stays as it was. A stored choice above the last is taken
// as one past it, so the previous step starts at the last choice (the console counted down
// through values outside the table).
void track_step(uint32_t sk_self, int direction) {
    uint32_t p1 = profile_of(0), p2 = profile_of(1);
    CHARGE(2);
    if (p1 == 0 || p2 == 0) {
        psx_log("frontend: a track step without both players' profiles does nothing\n");
        return;
    }
    uint32_t kept = GET(PROFILE_TRACK_CHOICE, p1), c = kept;
    if (c > TRACK_CHOICES) c = TRACK_CHOICES;
    CHARGE(4);
    for (uint32_t tries = 0; tries < TRACK_CHOICES; tries++) {
        if (direction > 0) c = c <= LAST_TRACK_CHOICE - 1 ? c + 1 : 0;
        else c = c != 0 ? c - 1 : LAST_TRACK_CHOICE;
        CHARGE(4);
        if (choice_open(sk_self, c) && GET(TRACK_VARIANT_TABLE, c) != 0) {
            PUT(PROFILE_TRACK_CHOICE, p1, c);
            PUT(PROFILE_TRACK_CHOICE, p2, c);
            CHARGE(4);
            return;
        }
        EVENT_CHECK();
    }
    psx_log("frontend: no track choice is open; the choice stays at %u\n", kept);
    PUT(PROFILE_TRACK_CHOICE, p2, kept);
    CHARGE(2);
}

} // namespace

// v0 = 1 when car a0 may be chosen with the profile a1 (registered, and unlocked for a game car).
void F_8008a298(void) { ENTRY(8008a298); hle_CarAvailable(); }

// v0 = 1 when track choice a0 is unlocked in player 1's or player 2's profile.
void F_8008a2f0(void) { ENTRY(8008a2f0);
    uint32_t bit = 1u << ((R[4] & 0xFF) % 32);
    CHARGE(4);
    if (GET(PROFILE_TRACK_UNLOCKS, profile_of(0)) & bit) RETURN(1, 2);
    CHARGE(2);
    if (GET(PROFILE_TRACK_UNLOCKS, profile_of(1)) & bit) RETURN(1, 2);
    RETURN(0, 2);
}

// v0 = 1 when car group a0 may be chosen: group 0 always, group 1 with player 1's track
// choices 7 and 8 both unlocked, group 2 with car 38 open to player 1.
void F_8008a33c(void) { ENTRY(8008a33c);
    uint32_t group = R[4] & 0xFF;
    CHARGE(3);
    if (group == GROUP_OPEN) RETURN(1, 2);
    if (group == GROUP_TRACK_BITS) {
        uint32_t bits = GET(PROFILE_TRACK_UNLOCKS, profile_of(0));
        RETURN((bits & GROUP_TRACK_MASK) == GROUP_TRACK_MASK ? 1u : 0u, 5);
    }
    if (group == GROUP_CAR) {
        R[4] = GROUP_CAR_ID;
        R[5] = profile_of(0);
        CHARGE(3);
        CALL(8008a298);
        RETURN(R[2], 2);
    }
    RETURN(0, 2);
}

// Player a0's car moves on to the next car that may be chosen.
void F_8008a3d4(void) { ENTRY(8008a3d4); hle_CarNext(); }

// Player a0's car moves back to the previous car that may be chosen.
void F_8008a448(void) { ENTRY(8008a448); hle_CarPrevious(); }

// The shared track choice moves on to the next open choice (unless the custom-track layer
// makes the step).
void F_8008a4c0(void) { ENTRY(8008a4c0);
    CHARGE(3);
    if (track_menu_cycle(1) != 0) return;
    track_step(sk_self, 1);
}

// The shared track choice moves back to the previous open choice (unless the custom-track
// layer makes the step).
void F_8008a598(void) { ENTRY(8008a598);
    CHARGE(3);
    if (track_menu_cycle(-1) != 0) return;
    track_step(sk_self, -1);
}
