// The card save layer's profile entries: up to four stored player profiles per slot, packed
// at the front of the slot's list. The front end lists them, stores a profile as a new entry,
// deletes entries and finds the profiles a loaded save names for its two players. Memory
// only: the entries reach the card with the next write.
#include "recomp/game/saves/saves.h"

using namespace saves;

namespace {

constexpr uint32_t PLAYERS = 2;

} // namespace

// v0 = the address of entry a1 of slot a0, or 0 when the slot is 2 or more or the entry is
// not a valid one.
void F_80069488(void) { ENTRY(80069488);
    uint32_t slot = R[4], index = R[5];
    CHARGE(3);
    if (slot >= CARD_SLOTS) RETURN(0, 2);
    CHARGE(4);
    if (index >= GET(PROFILE_ENTRY_COUNT, slot)) RETURN(0, 2);
    RETURN(profile_entry_of(slot, index), 6);
}

// v0 = the entry of player a0's profile: the first entry, slot 0's then slot 1's, whose
// profile id is the one the same slot's save record names for the player; 0 when none is or
// the player is not 0 or 1.
void F_800694f8(void) { ENTRY(800694f8);
    uint32_t player = R[4];
    CHARGE(2);
    if (player >= PLAYERS) RETURN(0, 2);
    for (uint32_t slot = 0; slot < CARD_SLOTS; slot++) {
        uint32_t want = GET(SAVE_PROFILE_ID, save_record_of(slot), player);
        uint32_t count = GET(PROFILE_ENTRY_COUNT, slot);
        CHARGE(6);
        for (uint32_t j = 0; j < PROFILE_ENTRIES_PER_SLOT && j < count; j++) {
            uint32_t entry = profile_entry_of(slot, j);
            CHARGE(5);
            if (GET(PROFILE_ID, entry) == want) RETURN(entry, 2);
            BACKEDGE(3);
        }
        BACKEDGE(2);
    }
    RETURN(0, 2);
}

// v0 = the number of valid entries of slot a0, 0 for a slot of 2 or more.
void F_800695a8(void) { ENTRY(800695a8);
    uint32_t slot = R[4];
    CHARGE(2);
    if (slot >= CARD_SLOTS) RETURN(0, 2);
    RETURN(GET(PROFILE_ENTRY_COUNT, slot), 4);
}

// Stores the 180-byte profile record at a1 as a new entry of slot a0 with a fresh profile id
// (its owner save id as the record had it). v0 = 1, or 0 with nothing changed for a slot of 2
// or more or a slot that holds 4 entries.
void F_800695d8(void) { ENTRY(800695d8);
    uint32_t slot = R[4], record = R[5];
    CHARGE(3);
    if (slot >= CARD_SLOTS) RETURN(0, 2);
    uint32_t count = GET(PROFILE_ENTRY_COUNT, slot);
    CHARGE(4);
    if (count >= PROFILE_ENTRIES_PER_SLOT) RETURN(0, 2);
    uint32_t entry = profile_entry_of(slot, count);
    for (uint32_t i = 0; i < PROFILE_ENTRY_SIZE; i++) {
        SB(entry + i, LBU(record + i));
        BACKEDGE(5);
    }
    CHARGE(2);
    CALL(8006981c);
    PUT(PROFILE_ID, entry, R[2]);
    PUT(PROFILE_ENTRY_COUNT, slot, count + 1);
    RETURN(1, 6);
}

// Removes entry a1 of slot a0, moving the later ones forward (entry t + 1 over entry t for
// t = a1 .. 2, whatever the count). v0 = 1, or 0 with nothing changed for a slot of 2 or more
// or an entry that is not a valid one.
void F_80069720(void) { ENTRY(80069720);
    uint32_t slot = R[4], index = R[5];
    CHARGE(3);
    if (slot >= CARD_SLOTS) RETURN(0, 2);
    uint32_t count = GET(PROFILE_ENTRY_COUNT, slot);
    CHARGE(4);
    if (index >= count) RETURN(0, 2);
    for (uint32_t t = index; t + 1 < PROFILE_ENTRIES_PER_SLOT; t++) {
        copy_words(profile_entry_of(slot, t), profile_entry_of(slot, t + 1), PROFILE_ENTRY_SIZE);
        BACKEDGE(4);
    }
    PUT(PROFILE_ENTRY_COUNT, slot, count - 1);
    RETURN(1, 5);
}
