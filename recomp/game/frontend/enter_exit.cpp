// The front end's enter and exit steps: the menu font, the per-layout buffers, the showcase
// objects, the car-select buffers, the display reset, the sound-effect volume and the
// background sample, and the three setting bytes carried between the card's save record and
// the live save block; the front-end texts with their pointer tables; and the one-service
// steps the state tables list, those that can fail posting event 11.
#include "recomp/game/frontend/frontend_shared.h"

using namespace frontend;

namespace {

// The setting bytes the enter and exit steps carry, in their order.
constexpr uint32_t SETTING_OFFSETS[3] = {2167, 2166, 2170};
static_assert(SETTING_OFFSETS[0] == SAVE_MUSIC_VOLUME.off && SETTING_OFFSETS[1] == SAVE_EFFECT_VOLUME.off &&
              SETTING_OFFSETS[2] == SAVE_SECOND_VOLUME.off);

// The text pointer tables' lines.
constexpr uint32_t CUP_NAME_LINE = 59, CUP_NAMES = 3;
constexpr uint32_t GAME_MODE_LINE = 62, GAME_MODE_LINES = 4, GAME_MODE_LAST_LINE = 59;
constexpr uint32_t CONTROL_NAME_LINE = 70, CONTROL_NAMES = 13;

// Posts event 11 when the service's low byte says it failed.
inline void post_on_failure(uint32_t sk_self, uint32_t answer) {
    CHARGE(3);
    if ((answer & 0xFF) == 0) post_event(sk_self, EVENT_STEP_FAILED);
}

// The card layer's save record of the first slot that holds a save (slot 0's when none does).
inline uint32_t card_record(uint32_t sk_self) {
    CHARGE(2);
    CALL(800693fc);
    return R[2];
}

// Whether the record holds setting bytes: the card layer's last load took a valid save into
// it, or they are not the zeros of a record the card scan cleared (the exit step put the live
// bytes there, and a race's pause menu may have changed them since). The console enter step
// copied the bytes also from a cleared record, so a player without a save got an effect
// volume and a music volume of 0 in the block, and every race after the front end was left
// played its effects at volume 0. The live bytes stay as they are then.
inline bool record_holds_settings(uint32_t record) {
    uint32_t slot = (record - SAVE_RECORDS) / SAVE_RECORD_SIZE;
    CHARGE(5);
    if (slot < 2 && (record - SAVE_RECORDS) % SAVE_RECORD_SIZE == 0 && GET(CARD_SLOT_LOADED, slot) != 0) return true;
    for (uint32_t off : SETTING_OFFSETS) {
        CHARGE(3);
        if (LBU(record + off) != 0) return true;
    }
    return false;
}

// The live save block through its pointer. The console steps wrote through the pointer
// also while it was 0 (no save data installed yet), into the kernel's low memory; here a
// pointer of 0 carries no byte and applies no volume.
inline uint32_t live_block(void) {
    CHARGE(2);
    return GET(SAVE_BLOCK_POINTER);
}

} // namespace

// Releases the showcase slots and empties the model registry, then registers and loads the
// 3D objects of every layout.
void F_8008a860(void) { ENTRY(8008a860);
    CHARGE(2);
    CALL(80083130);
    for (uint32_t k = 0; k < MENU_LAYOUT_COUNT; k++) {
        R[4] = layout_at(k);
        CHARGE(4);
        CALL(800830c4);
        EVENT_CHECK();
    }
    CHARGE(2);
}

// Releases the showcase slots and empties the model registry.
void F_8008a8c0(void) { ENTRY(8008a8c0);
    CHARGE(2);
    CALL(80083130);
}

// The race-car module's car-slot set-up; event 11 when it fails.
void F_8008a8e0(void) { ENTRY(8008a8e0);
    post_on_failure(sk_self, system_service(sk_self, SERVICE_CAR_SLOTS));
}

// Loads the front-end texts and the car text (event 11 for each that fails), then fills the
// text pointer tables from the line table, whether or not the loads succeeded.
void F_8008a920(void) { ENTRY(8008a920);
    R[4] = MENU_TEXT_NAME;
    CHARGE(2);
    CALL(8007fbcc);
    post_on_failure(sk_self, R[2]);
    R[4] = CAR_TEXT_NAME;
    CHARGE(2);
    CALL(80088204);
    post_on_failure(sk_self, R[2]);
    for (uint32_t k = 0; k < CUP_NAMES; k++) {
        PUT(CUP_NAME_TABLE, k, text_line(CUP_NAME_LINE + k));
        BACKEDGE(3);
    }
    for (uint32_t k = 0; k < GAME_MODE_LINES; k++) {
        PUT(GAME_MODE_CAPTIONS, k, text_line(GAME_MODE_LINE + k));
        BACKEDGE(3);
    }
    PUT(GAME_MODE_CAPTIONS, GAME_MODE_LINES, text_line(GAME_MODE_LAST_LINE));
    for (uint32_t k = 0; k < CONTROL_NAMES; k++) {
        PUT(CONTROL_ACTION_NAMES, k, text_line(CONTROL_NAME_LINE + k));
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Loads the race settings block; event 11 when it fails.
void F_8008aa18(void) { ENTRY(8008aa18);
    CHARGE(2);
    CALL(800800d0);
    post_on_failure(sk_self, R[2]);
}

// The text step that does nothing.
void F_8008aa50(void) { ENTRY(8008aa50);
    CHARGE(2);
    CALL(8007fd3c);
}

// The race-car service that answers 1; event 11 when it fails.
void F_8008aa70(void) { ENTRY(8008aa70);
    post_on_failure(sk_self, system_service(sk_self, SERVICE_RACE_CARS));
}

// Makes the car-select buffers and loads the preview data.
void F_8008aab0(void) { ENTRY(8008aab0);
    system_service(sk_self, SERVICE_CAR_SELECT_MAKE);
    CHARGE(2);
}

// Frees the car-select buffers.
void F_8008aad8(void) { ENTRY(8008aad8);
    system_service(sk_self, SERVICE_CAR_SELECT_FREE);
    CHARGE(2);
}

// The front end's exit: the setting bytes back into the card's record, the background
// sample stopped, the saved effect volume applied, the font, the per-layout buffers, the
// showcase objects and the car-select buffers released.
void F_8008ab00(void) { ENTRY(8008ab00);
    for (uint32_t off : SETTING_OFFSETS) {
        uint32_t record = card_record(sk_self), block = live_block();
        CHARGE(3);
        if (block != 0) SB(record + off, LBU(block + off));
        BACKEDGE(3);
    }
    CHARGE(2);
    CALL(8008a6a0);
    uint32_t block = live_block();
    CHARGE(3);
    if (block != 0) system_service(sk_self, SERVICE_EFFECT_VOLUME, GET(SAVE_EFFECT_VOLUME, block));
    CHARGE(2);
    CALL(800877d8);
    CHARGE(2);
    CALL(800881d4);
    system_service(sk_self, SERVICE_FRONT_END_CLOSE);
    CHARGE(2);
    CALL(8008a8c0);
    CHARGE(2);
    CALL(8008aad8);
}

// The front end's enter: the menu font, the per-layout buffers, the showcase objects, the
// car-select buffers, the display reset, the sound-effect volume at full, the background
// sample, and the setting bytes from the card's record into the live block.
void F_8008abac(void) { ENTRY(8008abac);
    CHARGE(2);
    CALL(800877a0);
    CHARGE(2);
    CALL(800881a4);
    CHARGE(2);
    CALL(8008a860);
    CHARGE(2);
    CALL(8008aab0);
    system_service(sk_self, SERVICE_DISPLAY_RESET);
    system_service(sk_self, SERVICE_EFFECT_VOLUME, VOLUME_FULL);
    CHARGE(2);
    CALL(8008a668);
    for (uint32_t off : SETTING_OFFSETS) {
        uint32_t record = card_record(sk_self), block = live_block();
        CHARGE(3);
        if (block != 0 && record_holds_settings(record)) SB(block + off, LBU(record + off));
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Camera and viewport reset; event 11 when it fails.
void F_8008ac48(void) { ENTRY(8008ac48);
    post_on_failure(sk_self, system_service(sk_self, SERVICE_CAMERA_RESET));
}

// Removes the engine, audio and input service tables.
void F_8008ac88(void) { ENTRY(8008ac88);
    system_service(sk_self, SERVICE_REMOVE_TABLES);
    CHARGE(2);
}

// Shows the game's fixed full-screen picture with its fade-in.
void F_8008af48(void) { ENTRY(8008af48);
    CHARGE(2);
    CALL(80013e90);
}
