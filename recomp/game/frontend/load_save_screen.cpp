// The load/save screen: the states of the message box that check the memory cards, delete
// or format the game's save or start with fresh save data. Its screen steps lay the box out,
// read the pads and draw it with one row highlighted; its card steps run the card layer's
// operations and report by events, which the state tables lead on.
#include "recomp/game/frontend/frontend_shared.h"

using namespace frontend;

namespace {

constexpr uint32_t BOX_LAYOUT = 0;
constexpr uint32_t UPPER_ROW = 4, LOWER_ROW = 5;
constexpr uint32_t SLOTS = 2;
constexpr uint32_t MASK_MESSAGE = 0x50;    // confirm and start
constexpr uint32_t MASK_TOWARD_UPPER = 0x51; // up, confirm and start
constexpr uint32_t MASK_TOWARD_LOWER = 0x52; // down, confirm and start

// The card layer's status codes and the events of the status check.
constexpr uint32_t CODE_NO_CARD = 1, CODE_NEW_CARD = 2, CODE_FULL = 7;
constexpr uint32_t EVENT_BOTH_EMPTY = 16, EVENT_NOTHING_TO_DO = 20;
struct code_event {
    uint32_t code, event;
};
constexpr code_event STATUS_EVENTS[5] = {{6, 14}, {3, 18}, {2, 17}, {7, 21}, {4, 19}};

constexpr uint32_t EVENT_DELETED = 32, EVENT_DELETE_FAILED = 33, EVENT_FORMAT_FAILED = 34;
constexpr uint32_t EVENT_RECHECK_EMPTY = 35, EVENT_RECHECK_FULL = 21, EVENT_RECHECK_OTHER = 36;
constexpr uint32_t EVENT_UPPER_TAKEN = 31, EVENT_LOWER_TAKEN = 30;
constexpr uint32_t LISTING_BUSY = 128, LISTING_FULL = 8;
// The recheck's listing polls: one a vertical blank, three seconds of them at most.
constexpr uint32_t RECHECK_POLLS = 180;

inline uint32_t box_layout(void) { return layout_at(BOX_LAYOUT); }

inline void both_translators(uint32_t sk_self, uint32_t mask) {
    R[4] = mask;
    R[5] = mask;
    CHARGE(3);
    CALL(80087438);
}

inline uint32_t status_of(uint32_t sk_self, uint32_t slot) {
    R[4] = slot;
    CHARGE(3);
    CALL(80068ca4);
    return R[2];
}

// Installs the defaults of the save block at `block` and of both live profiles, and points
// the profile pointers at the live profiles.
void install_defaults(uint32_t sk_self, uint32_t block) {
    R[4] = block;
    CHARGE(2);
    CALL(80088544);
    PUT(PROFILE_POINTERS, 0, PLAYER_PROFILE_1);
    R[4] = PLAYER_PROFILE_1;
    R[5] = 0;
    CHARGE(4);
    CALL(80088474);
    PUT(PROFILE_POINTERS, 1, PLAYER_PROFILE_2);
    R[4] = PLAYER_PROFILE_2;
    R[5] = 1;
    CHARGE(4);
    CALL(80088474);
}

} // namespace

// Input of a message without a choice: only confirm and start, either player.
void F_80089c78(void) { ENTRY(80089c78);
    both_translators(sk_self, MASK_MESSAGE);
}

// Deletes the game's save on the chosen slot, the busy message shown: event 32 when the card
// module deleted it, else 33.
void F_80089c9c(void) { ENTRY(80089c9c);
    CHARGE(2);
    CALL(80088c24);
    CHARGE(2);
    CALL(80088c68);
    uint32_t slot = GET(CHOSEN_CARD_SLOT);
    CHARGE(3);
    // The console step reported a slot above 1 as deleted without asking the card module;
    // nothing was deleted, so it reports the failure.
    if (slot >= SLOTS) {
        psx_log("frontend: no save to delete on card slot %u\n", slot);
        post_event(sk_self, EVENT_DELETE_FAILED);
        return;
    }
    uint32_t done = system_service(sk_self, SERVICE_CARD_DELETE, slot) & 0xFF;
    post_event(sk_self, done != 0 ? EVENT_DELETED : EVENT_DELETE_FAILED);
    CHARGE(2);
}

// Asks both slots for their status: event 16 when neither has a card; else the first slot,
// 0 before 1, whose code has an event of its own becomes the chosen slot and posts it; else
// event 20.
void F_80089d18(void) { ENTRY(80089d18);
    uint32_t codes[SLOTS];
    for (uint32_t slot = 0; slot < SLOTS; slot++) {
        codes[slot] = status_of(sk_self, slot);
        BACKEDGE(2);
    }
    CHARGE(4);
    if (codes[0] == CODE_NO_CARD && codes[1] == CODE_NO_CARD) {
        post_event(sk_self, EVENT_BOTH_EMPTY);
        return;
    }
    for (uint32_t slot = 0; slot < SLOTS; slot++) {
        for (const code_event& c : STATUS_EVENTS) {
            CHARGE(3);
            if (codes[slot] != c.code) continue;
            PUT(CHOSEN_CARD_SLOT, slot);
            post_event(sk_self, c.event);
            return;
        }
        BACKEDGE(2);
    }
    post_event(sk_self, EVENT_NOTHING_TO_DO);
    CHARGE(2);
}

// Enter: the upper choice highlighted, the message box laid out.
void F_80089eb4(void) { ENTRY(80089eb4);
    PUT(MESSAGE_ROW_HIGHLIGHT, UPPER_ROW);
    R[4] = box_layout();
    CHARGE(4);
    CALL(8008318c);
}

// Update: the message box re-measured.
void F_80089ee4(void) { ENTRY(80089ee4);
    R[4] = box_layout();
    CHARGE(2);
    CALL(80083278);
}

// Input of a two-way choice: confirm, start and the one move toward the other row.
void F_80089f0c(void) { ENTRY(80089f0c);
    uint32_t row = GET(MESSAGE_ROW_HIGHLIGHT);
    CHARGE(3);
    both_translators(sk_self, row != UPPER_ROW ? MASK_TOWARD_UPPER : MASK_TOWARD_LOWER);
}

// Draw: one frame of the message box with the highlighted row pulsing.
void F_80089f40(void) { ENTRY(80089f40);
    CHARGE(2);
    CALL(800838fc);
    draw_layout(sk_self, box_layout(), GET(MESSAGE_ROW_HIGHLIGHT), 0xFFFFFFFFu, 0);
    CHARGE(2);
    CALL(800839f8);
}

// The upper row highlighted.
void F_80089f94(void) { ENTRY(80089f94);
    PUT(MESSAGE_ROW_HIGHLIGHT, UPPER_ROW);
    CHARGE(3);
}

// The lower row highlighted.
void F_80089fa4(void) { ENTRY(80089fa4);
    PUT(MESSAGE_ROW_HIGHLIGHT, LOWER_ROW);
    CHARGE(3);
}

// Formats the chosen slot for the game (event 34 when that fails), reads the cards again and,
// while no save data is installed, makes a fresh save with the defaults in the card layer's
// record, writes it out and installs it; then event 10.
void F_80089fb4(void) { ENTRY(80089fb4);
    R[4] = GET(CHOSEN_CARD_SLOT);
    CHARGE(3);
    CALL(80068db0);
    CHARGE(3);
    if ((R[2] & 0xFF) == 0) {
        post_event(sk_self, EVENT_FORMAT_FAILED);
        return;
    }
    CHARGE(2);
    CALL(80068ea0);
    CHARGE(3);
    if (GET(SAVE_BLOCK_POINTER) == 0) {
        CHARGE(2);
        CALL(800693fc);
        uint32_t record = R[2];
        PUT(SAVE_BLOCK_POINTER, record);
        R[4] = record;
        CHARGE(3);
        CALL(80088544);
        CHARGE(2);
        CALL(8006917c);
        copy_words(SAVE_BLOCK, GET(SAVE_BLOCK_POINTER), SAVE_RECORD_SIZE);
        PUT(SAVE_BLOCK_POINTER, SAVE_BLOCK);
        CHARGE(3);
        R[4] = PLAYER_PROFILE_1;
        R[5] = 0;
        CHARGE(3);
        CALL(80088474);
        R[4] = PLAYER_PROFILE_2;
        R[5] = 1;
        CHARGE(3);
        CALL(80088474);
        PUT(PROFILE_POINTERS, 0, PLAYER_PROFILE_1);
        PUT(PROFILE_POINTERS, 1, PLAYER_PROFILE_2);
        CHARGE(4);
    }
    CHARGE(2);
    CALL(80086a04);
}

// Asks the chosen slot for its status again: a new card is listed (event 21 when it is full,
// else 36); no card gives 35, a full card 21, anything else 36.
void F_8008a0c8(void) { ENTRY(8008a0c8);
    uint32_t slot = GET(CHOSEN_CARD_SLOT);
    uint32_t code = status_of(sk_self, slot), event = EVENT_RECHECK_OTHER;
    CHARGE(3);
    if (code == CODE_NEW_CARD) {
        // The console polled the listing with no bound and no frame between, for ever while
        // the card module answered busy. Here each further poll waits for a vertical blank,
        // and after RECHECK_POLLS of them the card counts as not answering.
        uint32_t answer = LISTING_BUSY;
        for (uint32_t polls = 0; polls < RECHECK_POLLS; polls++) {
            answer = system_service(sk_self, SERVICE_CARD_SCAN, slot);
            CHARGE(2);
            if (answer != LISTING_BUSY) break;
            R[4] = 0;
            CHARGE(2);
            CALL(800a38cc);
            EVENT_CHECK();
        }
        if (answer == LISTING_BUSY)
            psx_log("frontend: card slot %u still busy after %u listings; taken as not answering\n", slot,
                    RECHECK_POLLS);
        event = answer == LISTING_FULL ? EVENT_RECHECK_FULL : EVENT_RECHECK_OTHER;
    } else if (code == CODE_NO_CARD) {
        event = EVENT_RECHECK_EMPTY;
    } else if (code == CODE_FULL) {
        event = EVENT_RECHECK_FULL;
    }
    post_event(sk_self, event);
    CHARGE(2);
}

// Installs fresh default save data without a card: the live block and both live profiles
// at their defaults and pointed at, the music, effect and second volumes applied.
void F_8008a184(void) { ENTRY(8008a184);
    PUT(SAVE_BLOCK_POINTER, SAVE_BLOCK);
    CHARGE(2);
    install_defaults(sk_self, GET(SAVE_BLOCK_POINTER));
    system_service(sk_self, SERVICE_MUSIC_VOLUME, GET(SAVE_MUSIC_VOLUME, SAVE_BLOCK));
    system_service(sk_self, SERVICE_EFFECT_VOLUME, VOLUME_FULL);
    system_service(sk_self, SERVICE_SECOND_VOLUME, GET(SAVE_SECOND_VOLUME, SAVE_BLOCK));
    CHARGE(2);
}

// The choice taken: event 31 for the upper row, 30 for the lower.
void F_8008a228(void) { ENTRY(8008a228);
    uint32_t row = GET(MESSAGE_ROW_HIGHLIGHT);
    CHARGE(3);
    post_event(sk_self, row == UPPER_ROW ? EVENT_UPPER_TAKEN : EVENT_LOWER_TAKEN);
}

// Finish: event 10.
void F_8008a270(void) { ENTRY(8008a270);
    post_event(sk_self, EVENT_STEP_FINISHED);
    CHARGE(2);
}
