// The options screen: difficulty, music and effect volumes as sliders held left or right,
// stereo or mono, the music mode and the song for the races, three rows that lead on by
// events, and the PC side's PC OPTIONS row below them (its four hooks answer first where it
// is concerned). Its callbacks lay the screen out, read player 1's pad under the row's mask,
// step the values, move the cursor and draw.
#include "recomp/game/options/options_shared.h"

using namespace options;

namespace {

// Rows.
constexpr uint32_t ROW_DIFFICULTY = 0, ROW_MUSIC_VOLUME = 1, ROW_EFFECT_VOLUME = 2, ROW_STEREO = 3;
constexpr uint32_t ROW_FIRST_ON = 4, ROW_SECOND_ON = 5, ROW_THIRD_ON = 6;
constexpr uint32_t ROW_MUSIC_MODE = 7, ROW_SONG = 8;
constexpr uint32_t FIRST_CASE_ROW = 3, CASE_ROWS = 6;
constexpr uint32_t MODE_CHOSEN = 2, MODES = 3;

// Events.
constexpr uint32_t EVENT_HOLD_LEFT = 94, EVENT_HOLD_RIGHT = 95;
constexpr uint32_t EVENT_FIRST_ON = 96, EVENT_THIRD_ON = 97, EVENT_SECOND_ON = 98;

// The input step's mask, before the PC hook and the row's case: up, down, back, start.
constexpr uint32_t MASK_BASE = MASK_UP | MASK_DOWN | MASK_BACK | MASK_START;
// Its entries, named by the mask case table.
constexpr uint32_t INPUT_STEP = 0x80092BE8u;
constexpr uint32_t MASK_CASE_STEREO = 0x80092C24u, MASK_CASE_CONFIRM = 0x80092C4Cu, MASK_CASE_SIDES = 0x80092C54u;

// Sliders: a step of 10, saturating at 0 and 255.
constexpr uint32_t SLIDER_STEP = 10, SLIDER_TOP = 255;
constexpr uint32_t SERVICE_STEREO = 224;
constexpr uint32_t SOUND_EFFECT_TEST = 56;
constexpr uint32_t TEST_FULL = 4096;

inline uint32_t options_layout(void) { return layout_at(SCREEN_OPTIONS); }
inline uint32_t cursor(void) {
    CHARGE(2);
    return GET(OPTIONS_CURSOR);
}

// The save block byte of a slider row, or 0 for the other rows.
inline uint32_t slider_offset(uint32_t row) {
    CHARGE(3);
    switch (row) {
    case ROW_DIFFICULTY: return SAVE_RACE_OPTION.off;
    case ROW_MUSIC_VOLUME: return SAVE_MUSIC_VOLUME.off;
    case ROW_EFFECT_VOLUME: return SAVE_EFFECT_VOLUME.off;
    default: return 0;
    }
}

// The input step: entered at its head, or at one of the three entries the mask case table
// names for rows 3..8, each with the mask in v0 (as the head leaves it for them).
void input_body(uint32_t entry) {
    constexpr uint32_t sk_self = INPUT_STEP;
    uint32_t row, target;
    uint32_t& mask = R[2];
    switch (entry) {
    case MASK_CASE_STEREO: goto stereo;
    case MASK_CASE_CONFIRM: goto confirm;
    case MASK_CASE_SIDES: goto sides;
    default: break;
    }
    mask = pc_options_input_mask(MASK_BASE);
    row = cursor();
    CHARGE(3);
    if (row - FIRST_CASE_ROW >= CASE_ROWS) goto translate; // the sliders and PC OPTIONS
    target = GET(OPTIONS_MASK_CASES, row - FIRST_CASE_ROW);
    CHARGE(4);
    switch (target) {
    case MASK_CASE_STEREO: goto stereo;
    case MASK_CASE_CONFIRM: goto confirm;
    case MASK_CASE_SIDES: goto sides;
    default: psx_jump(target); return;
    }
stereo:
    // Only the press that changes it: left while stereo, right while mono.
    mask |= GET(SAVE_STEREO, GET(SAVE_BLOCK_POINTER)) != 0 ? MASK_LEFT : MASK_RIGHT;
    CHARGE(5);
    goto translate;
confirm:
    mask |= MASK_CONFIRM;
    CHARGE(2);
    goto translate;
sides:
    mask |= MASK_LEFT | MASK_RIGHT;
    CHARGE(2);
translate:
    translate(sk_self, 0, mask);
}

// One step of a slider row's value: down by 10 to 0 (sound 48), or up by 10 to 255 (sound
// 49); the last step to an end makes no sound. The music volume takes effect at once.
void slider_step(uint32_t sk_self, bool up) {
    uint32_t row = cursor();
    uint32_t offset = slider_offset(row);
    if (offset == 0) return;
    uint32_t block = live_block(sk_self);
    if (block == 0) return;
    uint32_t v = LBU(block + offset);
    CHARGE(3);
    if (up ? v < SLIDER_TOP - SLIDER_STEP : v > SLIDER_STEP) {
        SB(block + offset, up ? v + SLIDER_STEP : v - SLIDER_STEP);
        front_end_sound(sk_self, up ? SOUND_RIGHT : SOUND_LEFT);
    } else {
        SB(block + offset, up ? SLIDER_TOP : 0);
    }
    CHARGE(3);
    if (row == ROW_MUSIC_VOLUME) system_service(sk_self, frontend::SERVICE_MUSIC_VOLUME, LBU(block + offset));
}

// Left or right on the stereo row: the flag set and applied.
void set_stereo(uint32_t sk_self, uint32_t on) {
    uint32_t block = live_block(sk_self);
    if (block == 0) return;
    PUT(SAVE_STEREO, block, on);
    system_service(sk_self, SERVICE_STEREO, GET(SAVE_STEREO, block));
}

} // namespace

// Enter: a backdrop, the fade up, the layout, the music texts and the captions' scroll. The
// cursor keeps its row.
void F_80092b98(void) { ENTRY(80092b98);
    R[4] = OPTIONS_BACKDROP_NAME;
    CHARGE(3);
    CALL(8008aef0);
    CHARGE(2);
    CALL(8008ad7c);
    R[4] = options_layout();
    CHARGE(3);
    CALL(8008318c);
    CHARGE(2);
    CALL(8009292c);
    R[4] = caption_record(CAPTIONS_OPTIONS);
    CHARGE(3);
    CALL(80086638);
}

// Input: player 1's presses under the mask of the row (up, down, back and start; confirm on
// the PC OPTIONS row; the row's case for rows 3..8).
void F_80092be8(void) { ENTRY(80092be8); input_body(INPUT_STEP); }
void F_80092c24(void) { ENTRY(80092c24); input_body(MASK_CASE_STEREO); }
void F_80092c4c(void) { ENTRY(80092c4c); input_body(MASK_CASE_CONFIRM); }
void F_80092c54(void) { ENTRY(80092c54); input_body(MASK_CASE_SIDES); }

// One frame of the layout's timed transition.
void F_80092c70(void) { ENTRY(80092c70);
    R[4] = options_layout();
    R[5] = SCREEN_OPTIONS;
    CHARGE(4);
    CALL(80082e48);
}

// Draw: the frame, the fade, the layout with the cursor's row highlighted (the song row's
// label pulsing on row 8), the captions, the PC OPTIONS row, the frame's end.
void F_80092c98(void) { ENTRY(80092c98);
    CHARGE(2);
    CALL(800838fc);
    CHARGE(2);
    CALL(8008adc0);
    uint32_t row = cursor();
    CHARGE(4);
    draw_layout(sk_self, options_layout(), row == ROW_SONG ? 0u : NONE, (uint32_t)(int32_t)(int8_t)row,
                GET(FADE_LEAVING));
    CHARGE(3);
    if (GET(FADE_LEAVING) == 0) {
        R[4] = caption_record(CAPTIONS_OPTIONS);
        CHARGE(3);
        CALL(800867cc);
    }
    pc_options_draw();
    CHARGE(2);
    CALL(800839f8);
}

// Re-measures the layout's texts.
void F_80092d28(void) { ENTRY(80092d28);
    R[4] = options_layout();
    CHARGE(3);
    CALL(80083278);
}

// The slider hold: player 1's frame input, then on a slider row 94 while left is held (left
// wins), 95 while right is, else 10; on any other row 10.
void F_80092d50(void) { ENTRY(80092d50);
    input_service(sk_self, INPUT_FRAME, 0);
    uint32_t row = cursor(), event = EVENT_STEP_FINISHED;
    CHARGE(3);
    if (row <= ROW_EFFECT_VOLUME) {
        R[4] = 0;
        R[5] = BUTTON_LEFT;
        CHARGE(4);
        CALL(80086a2c);
        if ((R[2] & 0xFF) != 0) {
            event = EVENT_HOLD_LEFT;
        } else {
            R[4] = 0;
            R[5] = BUTTON_RIGHT;
            CHARGE(4);
            CALL(80086a2c);
            if ((R[2] & 0xFF) != 0) event = EVENT_HOLD_RIGHT;
        }
        CHARGE(3);
    }
    post_event(sk_self, event);
}

// Left on rows 7, 8 and 3: the previous music mode (0 wraps to 2), the previous song, mono.
void F_80092de4(void) { ENTRY(80092de4);
    uint32_t row = cursor();
    CHARGE(3);
    if (row == ROW_MUSIC_MODE) {
        uint32_t mode = GET(MUSIC_MODE);
        PUT(MUSIC_MODE, mode == 0 ? MODES - 1 : mode - 1);
        CHARGE(5);
        CALL(8009292c);
    } else if (row == ROW_SONG) {
        CHARGE(2);
        CALL(8008a770);
        CHARGE(2);
        CALL(8009292c);
    } else if (row == ROW_STEREO) {
        set_stereo(sk_self, 0);
    }
}

// Right on rows 7, 8 and 3: the next music mode (2 wraps to 0), the next song, stereo.
void F_80092e94(void) { ENTRY(80092e94);
    uint32_t row = cursor();
    CHARGE(3);
    if (row == ROW_MUSIC_MODE) {
        uint32_t mode = GET(MUSIC_MODE);
        PUT(MUSIC_MODE, mode == MODES - 1 ? 0 : mode + 1);
        CHARGE(5);
        CALL(8009292c);
    } else if (row == ROW_SONG) {
        CHARGE(2);
        CALL(8008a724);
        CHARGE(2);
        CALL(8009292c);
    } else if (row == ROW_STEREO) {
        set_stereo(sk_self, 1);
    }
}

// The effect volume's test sound on its row: sound 56 at the volume, 4096 at 255.
void F_80092f50(void) { ENTRY(80092f50);
    CHARGE(3);
    if (cursor() != ROW_EFFECT_VOLUME) return;
    uint32_t v = GET(SAVE_EFFECT_VOLUME, GET(SAVE_BLOCK_POINTER));
    CHARGE(6);
    system_service(sk_self, widgets::SERVICE_FRONT_END_SOUND, SOUND_EFFECT_TEST, 1, v * TEST_FULL / SLIDER_TOP,
                   TEST_FULL);
}

// A slider row's value one step down.
void F_80092fd0(void) { ENTRY(80092fd0); slider_step(sk_self, false); }

// A slider row's value one step up.
void F_8009311c(void) { ENTRY(8009311c); slider_step(sk_self, true); }

// Cursor up: the PC side's row first; off the song row its switch; from row 0 to the last row
// of the music mode; onto the song row its switch; then the arrows.
void F_800932d8(void) { ENTRY(800932d8);
    CHARGE(3);
    if (pc_options_cursor(-1) != 0) return;
    uint32_t row = cursor();
    CHARGE(3);
    if (row == ROW_SONG) {
        CHARGE(2);
        CALL(800932a8);
    }
    uint32_t to = row != 0 ? row - 1 : GET(MUSIC_MODE) == MODE_CHOSEN ? ROW_SONG : ROW_MUSIC_MODE;
    PUT(OPTIONS_CURSOR, to);
    CHARGE(6);
    if ((to & 0xFF) == ROW_SONG) {
        CHARGE(2);
        CALL(80093274);
    }
    CHARGE(2);
    CALL(800927cc);
}

// Cursor down: as up, the last row wrapping to row 0.
void F_80093368(void) { ENTRY(80093368);
    CHARGE(3);
    if (pc_options_cursor(1) != 0) return;
    uint32_t row = cursor();
    CHARGE(3);
    if (row == ROW_SONG) {
        CHARGE(2);
        CALL(800932a8);
    }
    PUT(OPTIONS_CURSOR, row + 1);
    uint32_t to = cursor();
    CHARGE(6);
    if (GET(MUSIC_MODE) == MODE_CHOSEN ? to >= ROW_SONG + 1 : to >= ROW_SONG) PUT(OPTIONS_CURSOR, 0);
    CHARGE(3);
    if (cursor() == ROW_SONG) {
        CHARGE(2);
        CALL(80093274);
    }
    CHARGE(2);
    CALL(800927cc);
}

// The cursor back to row 0, off the song row first.
void F_800933e8(void) { ENTRY(800933e8);
    CHARGE(3);
    if (cursor() == ROW_SONG) {
        CHARGE(2);
        CALL(800932a8);
    }
    PUT(OPTIONS_CURSOR, 0);
    CHARGE(2);
}

// Confirm: the PC side's row first; the three rows that lead on post 96, 98 and 97; any other
// row 10.
void F_800935b0(void) { ENTRY(800935b0);
    CHARGE(3);
    if (pc_options_confirm() != 0) return;
    uint32_t row = cursor();
    uint32_t event = row == ROW_FIRST_ON    ? EVENT_FIRST_ON
                     : row == ROW_SECOND_ON ? EVENT_SECOND_ON
                     : row == ROW_THIRD_ON  ? EVENT_THIRD_ON
                                            : EVENT_STEP_FINISHED;
    CHARGE(6);
    post_event(sk_self, event);
}

// Leave: the layout slides out and the fade down starts (its end posts 10).
void F_80093624(void) { ENTRY(80093624);
    R[4] = options_layout();
    CHARGE(3);
    CALL(800831bc);
    CHARGE(2);
    CALL(8008ad90);
}

// A callback that does nothing.
void F_80093654(void) { ENTRY(80093654);
    CHARGE(2);
}
