// What the memory-card screen's choices do on the cards: the two checks that decide whether
// the screen can be used, taking a stored profile as the acting player's own, storing the
// player's profile as a new entry, and saving the player's profile and the game's progress
// into a stored one. Only cards that hold the game's save take part in an operation: their
// slots are enabled for it and the enable bytes are put back afterwards.
#include "recomp/game/options/options_shared.h"

using namespace options;

namespace {

constexpr uint32_t SLOTS = 2;
constexpr uint32_t EVENT_NO_SAVE_CARD = 107, EVENT_CARD_PROBLEM = 111;
constexpr uint32_t EVENT_WRITTEN = 119, EVENT_NOT_WRITTEN = 120;

inline uint32_t live_profile(uint32_t p) { return p == 0 ? PLAYER_PROFILE_1 : PLAYER_PROFILE_2; }

inline uint32_t card_status(uint32_t sk_self, uint32_t slot) {
    R[4] = slot;
    CHARGE(3);
    CALL(80068ca4);
    return R[2] & 0xFF;
}

// The enable bytes as they were before an operation.
struct enables {
    uint32_t slot[SLOTS];
};

// The operation's start: the enable bytes kept, each slot enabled only while its card holds
// the game's save, then both cards scanned and their saves loaded.
enables operation_start(uint32_t sk_self) {
    enables kept{{GET(CARD_SLOT_ENABLED, 0), GET(CARD_SLOT_ENABLED, 1)}};
    CHARGE(4);
    for (uint32_t slot = 0; slot < SLOTS; slot++) {
        PUT(CARD_SLOT_ENABLED, slot, card_status(sk_self, slot) == 0 ? 1 : 0);
        BACKEDGE(3);
    }
    CHARGE(2);
    CALL(80068934);
    CHARGE(2);
    CALL(80068ea0);
    return kept;
}

// The operation's end: the enable bytes put back.
void operation_end(const enables& kept) {
    PUT(CARD_SLOT_ENABLED, 0, kept.slot[0]);
    PUT(CARD_SLOT_ENABLED, 1, kept.slot[1]);
    CHARGE(4);
}

// Profile entry `index` of card slot `slot`, or 0.
inline uint32_t entry_of(uint32_t sk_self, uint32_t slot, uint32_t index) {
    R[4] = slot;
    R[5] = index;
    CHARGE(4);
    CALL(80069488);
    return R[2];
}

// The id word of player p in card slot `slot`'s save record set to `id`.
void record_profile_id(uint32_t sk_self, uint32_t slot, uint32_t p, uint32_t id) {
    R[4] = slot;
    CHARGE(3);
    CALL(80069464);
    PUT(SAVE_PROFILE_ID, R[2], p, id);
    CHARGE(3);
}

// Writes the cards' saves; the outcome byte 1 when every write succeeded, else 0.
uint32_t write_saves(uint32_t sk_self) {
    CHARGE(2);
    CALL(8006917c);
    uint32_t written = (R[2] & 0xFF) != 0 ? 1 : 0;
    PUT(CARD_WRITE_OUTCOME, written);
    CHARGE(4);
    return written;
}

// The acting player, its card slot and the profile row it highlights.
struct acting {
    uint32_t p, slot, row;
};
acting acting_row(void) {
    uint32_t p = acting_player();
    CHARGE(6);
    return {p, GET(CARD_PAGE_SLOTS, p), (GET(CARD_HIGHLIGHTS, p) - 1) & 0xFF};
}

} // namespace

// Whether either card holds the game's save: 10, else 107.
void F_80095dfc(void) { ENTRY(80095dfc);
    CHARGE(2);
    bool usable = card_status(sk_self, 0) == 0 || card_status(sk_self, 1) == 0;
    post_event(sk_self, usable ? EVENT_STEP_FINISHED : EVENT_NO_SAVE_CARD);
}

// Loads the cards' saves: 10 when one was found, else 111.
void F_80095e58(void) { ENTRY(80095e58);
    CHARGE(2);
    CALL(80068ea0);
    CHARGE(3);
    if ((R[2] & 0xFF) != 0) {
        CHARGE(2);
        CALL(80086a04);
        return;
    }
    post_event(sk_self, EVENT_CARD_PROBLEM);
}

// Takes the highlighted stored profile as the acting player's: its 180 bytes into the live
// profile, which becomes the player's; its id into both save records; the password text; the
// saves written (the outcome byte); then 10 whatever the write gave.
void F_80096f38(void) { ENTRY(80096f38);
    enables kept = operation_start(sk_self);
    acting a = acting_row();
    uint32_t entry = entry_of(sk_self, a.slot, a.row);
    uint32_t live = live_profile(a.p);
    CHARGE(3);
    if (entry != 0) {
        copy_words(live, entry, PROFILE_ENTRY_SIZE);
        PUT(PROFILE_POINTERS, a.p, live);
        for (uint32_t slot = 0; slot < SLOTS; slot++) {
            record_profile_id(sk_self, slot, a.p, GET(PROFILE_ID, live));
            BACKEDGE(2);
        }
    } else {
        // The console copied from address 0; no profile is taken from a row without one.
        psx_log("options: card slot %u has no profile on row %u; none is taken\n", a.slot, a.row);
    }
    R[4] = live;
    R[5] = PASSWORD_TEXTS + 32 * a.p;
    CHARGE(4);
    CALL(8006a140);
    write_saves(sk_self);
    CHARGE(2);
    CALL(80086a04);
    operation_end(kept);
}

// Stores the acting player's profile as a new entry of its card slot: the entry's id into
// both save records and the saves written, 119; a slot that refuses it (full) or a failed
// write, 120.
void F_80097320(void) { ENTRY(80097320);
    enables kept = operation_start(sk_self);
    acting a = acting_row();
    R[4] = a.slot;
    CHARGE(3);
    CALL(800695a8);
    uint32_t n = R[2];
    uint32_t index = n < a.row ? n : a.row;
    R[4] = a.slot;
    R[5] = profile_of(a.p);
    CHARGE(6);
    CALL(800695d8);
    CHARGE(3);
    if ((R[2] & 0xFF) == 0) {
        PUT(CARD_WRITE_OUTCOME, 0);
        post_event(sk_self, EVENT_NOT_WRITTEN);
        operation_end(kept);
        return;
    }
    for (uint32_t slot = 0; slot < SLOTS; slot++) {
        uint32_t entry = entry_of(sk_self, a.slot, index);
        CHARGE(2);
        if (entry != 0) record_profile_id(sk_self, slot, a.p, GET(PROFILE_ID, entry));
        BACKEDGE(2);
    }
    post_event(sk_self, write_saves(sk_self) != 0 ? EVENT_WRITTEN : EVENT_NOT_WRITTEN);
    operation_end(kept);
}

// Saves into the highlighted stored profile: the player's map into its profile, the profile's
// 180 bytes into the entry, the live save block into the slot's save record, the entry's id
// into both records, the saves written: 119, or 120 when a write failed.
void F_8009756c(void) { ENTRY(8009756c);
    enables kept = operation_start(sk_self);
    acting a = acting_row();
    uint32_t entry = entry_of(sk_self, a.slot, a.row);
    uint32_t profile = profile_of(a.p);
    CHARGE(3);
    if (profile != 0) input_service(sk_self, INPUT_MAP_GET, profile + PROFILE_BUTTON_MAP, a.p);
    // The console copied from and to address 0 where a pointer was 0; those copies are left
    // out (no entry on the row, no profile or no save data installed).
    if (entry != 0 && profile != 0) copy_words(entry, profile, PROFILE_ENTRY_SIZE);
    uint32_t block = GET(SAVE_BLOCK_POINTER);
    R[4] = a.slot;
    CHARGE(4);
    CALL(80069464);
    if (block != 0) copy_words(R[2], block, SAVE_RECORD_SIZE);
    if (entry == 0 || profile == 0 || block == 0)
        psx_log("options: saving into card slot %u row %u without its entry, profile or save data\n", a.slot, a.row);
    for (uint32_t slot = 0; slot < SLOTS; slot++) {
        uint32_t e = entry_of(sk_self, a.slot, a.row);
        CHARGE(2);
        if (e != 0) record_profile_id(sk_self, slot, a.p, GET(PROFILE_ID, e));
        BACKEDGE(2);
    }
    post_event(sk_self, write_saves(sk_self) != 0 ? EVENT_WRITTEN : EVENT_NOT_WRITTEN);
    operation_end(kept);
}
