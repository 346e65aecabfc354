// The HUD's per-player message state: the 240-byte hud_message_record (wrong-way warning,
// lap-time message, stunt message with its six hud_slide_entry entries and three lines) and
// the 12-byte hud_charge_record behind both records (the gauge's gain animation). Written by
// the HUD's posters and drawers and cleared by the HUD init; the records' places are in the
// HUD's manifest (hud_message_records, hud_charge_records).
#pragma once
#include "runtime/guest/fields.h"

// hud_message_record (240 bytes, player p at + 240 p).
constexpr uint32_t HUD_MESSAGE_RECORD_SIZE = 240;
constexpr field<uint32_t> MSG_WRONG_WAY_TIME{0};   // race clock of the last frame that saw the wrong-way flag
constexpr field<uint32_t> MSG_STUNT_HOLD_TIME{4};  // race clock when the stunt lines reached the centre; 0 while they slide in
constexpr field<uint32_t> MSG_LAP_TIME{8};         // the lap-time message's lap time, ms
constexpr field<uint32_t> MSG_LAP_POST_TIME{12};   // race clock when the lap-time message was posted
constexpr field<int32_t> MSG_STUNT_SCORE{16};      // the score posted with the last stunt message
constexpr uint32_t MSG_SLIDE_ENTRIES = 20;         // six hud_slide_entry, entry i at + 16 i
constexpr uint32_t MSG_STUNT_LINES = 116;          // three 40-byte stunt lines, line k at + 40 k
constexpr field<uint8_t> MSG_WRONG_WAY_SHOWN{236}; // 1 while the wrong-way warning is up
constexpr field<uint8_t> MSG_STUNT_ACTIVE{237};    // 1 while the stunt message runs
constexpr field<uint8_t> MSG_LAP_ACTIVE{238};      // 1 while the lap-time message runs
constexpr field<uint8_t> MSG_LAP_BEST{239};        // non-zero: the lap is the player's best so far
constexpr uint32_t MSG_SLIDE_ENTRY_COUNT = 6;
constexpr uint32_t MSG_STUNT_LINE_ROOM = 40;
constexpr uint32_t MSG_STUNT_LINE_COUNT = 3;

// hud_slide_entry (16 bytes): entry 2k carries stunt line k in from the right, entry 2k + 1 is
// its mirror coming in from the left.
constexpr uint32_t HUD_SLIDE_ENTRY_SIZE = 16;
constexpr field<int16_t> SLIDE_CLIP_LEFT{0};      // characters left of it are not drawn
constexpr field<int16_t> SLIDE_CLIP_RIGHT{2};     // drawing stops at the first character right of it
constexpr field<int16_t> SLIDE_X{4};              // pen position of the first character
constexpr field<int16_t> SLIDE_Y{6};
constexpr field<int16_t> SLIDE_SPEED{8};          // pixels per drawn frame: added (even entries) or taken off (odd)
constexpr field<uint16_t> SLIDE_TEXT_WIDTH{10};   // the line's width in pixels
constexpr field<uint8_t> SLIDE_ARRIVED{12};       // 1 once centred in the clip range
constexpr field<uint8_t> SLIDE_DONE{13};          // 1 once out of the clip range, or ended by the toggle
constexpr field<uint8_t> SLIDE_LETTER_SPACING{14}; // pixels taken off every advance

// hud_charge_record (12 bytes, player p at + 12 p): the gauge's gain.
constexpr uint32_t HUD_CHARGE_RECORD_SIZE = 12;
constexpr field<uint32_t> CHARGE_POST_TIME{0}; // race clock of the last gain
constexpr field<uint8_t> CHARGE_BEFORE{4};     // the actor's charge count at the gain: the steadily lit segments
constexpr field<uint8_t> CHARGE_ADDED{5};      // segments gained, cut so that before + added is at most 10
constexpr field<int8_t> CHARGE_STEP{6};        // index the falling block starts at: -1 idle, 9 after a gain
constexpr field<uint8_t> CHARGE_ACTIVE{7};     // 1 after a gain: the lamp blinks for a second
constexpr field<uint8_t> CHARGE_PHASE{8};      // 1 while the lamp's lit picture was shown last

static_assert(MSG_SLIDE_ENTRIES + MSG_SLIDE_ENTRY_COUNT * HUD_SLIDE_ENTRY_SIZE == MSG_STUNT_LINES,
              "the six slide entries, then the stunt lines");
static_assert(MSG_STUNT_LINES + MSG_STUNT_LINE_COUNT * MSG_STUNT_LINE_ROOM == 236, "three 40-byte lines, then the flags");
