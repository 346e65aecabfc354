// The cup's result screens: the standings after each race (the race's points and result
// words added to the cup first, then the racers in standings order with their shared place,
// name and points) and the two cup-end screens with their three lines and their five-second
// lock of the pads; also the two-choice prompt's re-measure step.
#include "recomp/game/cup/cup_shared.h"

using namespace cup;

namespace {

constexpr uint32_t STANDINGS_LAYOUT = 7, WON_LAYOUT = 8, OVER_LAYOUT = 9, PROMPT_LAYOUT = 6;
constexpr uint32_t RACERS = 6, SHORT_CUP = 2, SHORT_CUP_RACERS = 3;
constexpr uint32_t ROW_X = 55, POINTS_X = 295, ROW_STEP = 25, STANDING_Y = 215, SHORT_ROW_Y = 240;
constexpr uint32_t TITLE_ITEM = 12, TITLE_X = 200, TITLE_Y = 175, TITLE_LINE = 264;
constexpr uint32_t LINE_WON_1 = 265, LINE_WON_2 = 266, LINE_WON_3 = 267;
constexpr uint32_t WON_X = 160, OVER_X = 167;
constexpr uint32_t LOCK_DELAY = 5000; // ms the cup-end screens ignore the pads
constexpr item_style ROW_STYLE = {0, 0, 0, 1, 255, 255, 255};
constexpr item_style TITLE_STYLE = {0, 0, 1, 1, 255, 255, 255};
constexpr item_style END_STYLE = {0, SLIDE_RIGHT, 1, 1, 255, 255, 255};

// The standings' text step's frame: the name buffer's work area and the row's.
constexpr uint32_t STANDINGS_FRAME = 16 + 2 * CUP_FORMAT_WORK;
constexpr uint32_t NAME_WORK = 16, ROW_WORK = 16 + CUP_FORMAT_WORK;

inline uint32_t race_entry(uint32_t racer) {
    return RACE_RESULT_BLOCK + RESULT_ENTRIES + RACE_RESULT_ENTRY_SIZE * racer;
}

// A screen's enter: its backdrop, its layout laid out, the fade up; the cup-end screens stamp
// the clock.
void screen_enter(uint32_t sk_self, uint32_t backdrop, uint32_t k, bool stamp) {
    call1(sk_self, &psx_fn_8008aef0, backdrop);
    call1(sk_self, &psx_fn_8008318c, layout_at(k));
    CHARGE(2);
    CALL(8008ad7c);
    if (stamp) {
        PUT(CUP_END_STAMP, frame_clock(sk_self));
        CHARGE(2);
    }
}

void remeasure(uint32_t sk_self, uint32_t k) { call1(sk_self, &psx_fn_800831ec, layout_at(k)); }

void transition(uint32_t sk_self, uint32_t k) {
    R[4] = layout_at(k);
    R[5] = k;
    CHARGE(3);
    CALL(80082e48);
}

void screen_draw(uint32_t sk_self, uint32_t k) {
    frame_begin(sk_self, true);
    draw_layout(sk_self, layout_at(k), NONE, NONE, GET(FADE_LEAVING));
    frame_end(sk_self);
}

void fade_down(uint32_t sk_self) {
    CHARGE(2);
    CALL(8008ad90);
}

// The cup-end input: player 1's confirm and start once more than five seconds have passed
// since the screen's stamp. The console compared the sum stamp + 5000 with the clock, and
// the sum wraps before the clock does: a stamp within five seconds of the wrap let the pads
// through at once. The time since the stamp does not wrap (time_passed).
void end_input(uint32_t sk_self) {
    uint32_t now = frame_clock(sk_self);
    if (!time_passed(now, GET(CUP_END_STAMP), LOCK_DELAY)) return;
    translate(sk_self, 0, MASK_CONFIRM_START);
}

// A cup-end screen's three lines at x in slide-in style.
void end_line(uint32_t sk_self, uint32_t k, uint32_t item, uint32_t text, uint32_t x, uint32_t y) {
    write_item(sk_self, layout_at(k), item, text, x, y, END_STYLE);
}

} // namespace

// The standings' enter.
void F_8008f4bc(void) { ENTRY(8008f4bc);
    screen_enter(sk_self, STANDINGS_BACKDROP, STANDINGS_LAYOUT, false);
}

// The standings' text step: the race added to the cup, the rows in standings order, the
// placeholder in the rows a three-racer cup leaves, the title.
void F_8008f4f8(void) { ENTRY(8008f4f8);
    uint32_t sp = frame_open(STANDINGS_FRAME);
    uint32_t profile = profile_of(0), n = GET(RACE_SETUP_LAPS, RACE_SETUP_RECORD);
    CHARGE(4);
    for (uint32_t k = 0; k < RACERS; k++) {
        uint32_t entry = race_entry(k);
        PUT(PROFILE_CUP_POINTS, profile, k, GET(PROFILE_CUP_POINTS, profile, k) + GET(RESULT_POINTS, entry));
        // Result word n of the entry: the word 4 n - 4 bytes into it (race_setup.h's
        // entries start four bytes later than the block's 24-byte head).
        PUT(CUP_TOTALS, k, GET(CUP_TOTALS, k) + LW(entry - 4 + 4 * n));
        BACKEDGE(10);
    }
    uint32_t layout = layout_at(STANDINGS_LAYOUT);
    bool short_cup = GET(PROFILE_CUP, profile) == SHORT_CUP;
    uint32_t listed = short_cup ? SHORT_CUP_RACERS : RACERS, top = short_cup ? SHORT_ROW_Y : STANDING_Y;
    uint32_t last_listed_y = top;
    CHARGE(6);
    for (uint32_t k = 0; k < listed; k++) {
        profile = profile_of(0);
        uint32_t name = profile + PROFILE_NAME;
        if (k != 0) {
            uint32_t car = GET(ROSTER_CAR_ID, RACE_SETUP_RECORD + RACE_SETUP_ROSTER + ROSTER_ENTRY_SIZE * k);
            name = LW(car_catalog_relocate(CAR_DISPLAY_NAME_TABLE) + 4 * car);
        }
        uint32_t name_text = format1(sk_self, sp + NAME_WORK, BUFFER_32_KEEP, CUP_TEXT_FORMAT, text_argument(name));
        R[4] = k;
        CHARGE(2);
        CALL(8008de60);
        uint32_t s = R[2];
        R[4] = k;
        CHARGE(2);
        CALL(8008ded0);
        uint32_t place = R[2] & 0xFF, y = top + ROW_STEP * s;
        uint32_t row = format2(sk_self, sp + ROW_WORK, BUFFER_64_KEEP, PROFILE_ROW_FORMAT, number_argument(place + 1),
                               text_argument(name_text));
        write_item(sk_self, layout, s, row, ROW_X, y, ROW_STYLE);
        uint32_t points = GET(PROFILE_CUP_POINTS, profile_of(0), k) & 0xFFFF;
        row = format1(sk_self, sp + ROW_WORK, BUFFER_64_KEEP, STANDINGS_POINTS_FORMAT, number_argument(points));
        write_item(sk_self, layout, s + RACERS, row, POINTS_X, y, ROW_STYLE);
        last_listed_y = y;
        BACKEDGE(4);
    }
    if (short_cup) {
        // The unused rows take the y of the last listed racer's row (racer 2, wherever its
        // standing put it).
        uint32_t y = last_listed_y;
        for (uint32_t s = SHORT_CUP_RACERS; s < RACERS; s++) {
            write_item(sk_self, layout, s, PLACEHOLDER_TEXT, ROW_X, y, ROW_STYLE);
            write_item(sk_self, layout, s + RACERS, PLACEHOLDER_TEXT, POINTS_X, y, ROW_STYLE);
            BACKEDGE(3);
        }
    }
    write_item(sk_self, layout, TITLE_ITEM, text_line(TITLE_LINE), TITLE_X, TITLE_Y, TITLE_STYLE);
    frame_close(sp, STANDINGS_FRAME);
    CHARGE(2);
}

// The standings' re-measure.
void F_8008f9a0(void) { ENTRY(8008f9a0);
    remeasure(sk_self, STANDINGS_LAYOUT);
}

// The standings' input: player 1's confirm and start.
void F_8008f9c8(void) { ENTRY(8008f9c8);
    translate(sk_self, 0, MASK_CONFIRM_START);
}

// The standings' transition.
void F_8008f9e8(void) { ENTRY(8008f9e8);
    transition(sk_self, STANDINGS_LAYOUT);
}

// The standings' draw.
void F_8008fa10(void) { ENTRY(8008fa10);
    screen_draw(sk_self, STANDINGS_LAYOUT);
}

// The standings' fade-out.
void F_8008fa70(void) { ENTRY(8008fa70);
    fade_down(sk_self);
}

// Does nothing.
void F_8008fa90(void) { ENTRY(8008fa90);
    CHARGE(2);
}

// The first cup-end screen's input after its lock.
void F_8008fa98(void) { ENTRY(8008fa98);
    end_input(sk_self);
}

// The first cup-end screen's enter, stamped.
void F_8008fae0(void) { ENTRY(8008fae0);
    screen_enter(sk_self, CUP_WON_BACKDROP, WON_LAYOUT, true);
}

// The first cup-end screen's lines: line 265, player 1's name with line 266, line 267.
void F_8008fb34(void) { ENTRY(8008fb34);
    uint32_t sp = frame_open(WORK_FRAME), work = sp + WORK_AT;
    end_line(sk_self, WON_LAYOUT, 0,
             format1(sk_self, work, BUFFER_64_KEEP, CUP_TEXT_FORMAT, text_argument(text_line(LINE_WON_1))), WON_X, 210);
    end_line(sk_self, WON_LAYOUT, 1,
             format2(sk_self, work, BUFFER_64_KEEP, CUP_PAIR_FORMAT, text_argument(profile_of(0) + PROFILE_NAME),
                     text_argument(text_line(LINE_WON_2))),
             WON_X, 240);
    end_line(sk_self, WON_LAYOUT, 2,
             format1(sk_self, work, BUFFER_64_KEEP, CUP_TEXT_FORMAT, text_argument(text_line(LINE_WON_3))), WON_X, 270);
    frame_close(sp, WORK_FRAME);
    CHARGE(2);
}

// The first cup-end screen's re-measure.
void F_8008fc84(void) { ENTRY(8008fc84);
    remeasure(sk_self, WON_LAYOUT);
}

// The first cup-end screen's transition.
void F_8008fcac(void) { ENTRY(8008fcac);
    transition(sk_self, WON_LAYOUT);
}

// The first cup-end screen's draw.
void F_8008fcd4(void) { ENTRY(8008fcd4);
    screen_draw(sk_self, WON_LAYOUT);
}

// The first cup-end screen's fade-out.
void F_8008fd34(void) { ENTRY(8008fd34);
    fade_down(sk_self);
}

// Does nothing.
void F_8008fd54(void) { ENTRY(8008fd54);
    CHARGE(2);
}

// The second cup-end screen's input after its lock.
void F_8008fd5c(void) { ENTRY(8008fd5c);
    end_input(sk_self);
}

// The second cup-end screen's enter, stamped.
void F_8008fda4(void) { ENTRY(8008fda4);
    screen_enter(sk_self, CUP_OVER_BACKDROP, OVER_LAYOUT, true);
}

// The second cup-end screen's lines: a fixed line, player 1's name, a fixed line.
void F_8008fdf8(void) { ENTRY(8008fdf8);
    uint32_t sp = frame_open(WORK_FRAME), work = sp + WORK_AT;
    end_line(sk_self, OVER_LAYOUT, 0, format0(sk_self, work, BUFFER_64_KEEP, CUP_OVER_LINE_1), OVER_X, 195);
    end_line(sk_self, OVER_LAYOUT, 1,
             format1(sk_self, work, BUFFER_64_KEEP, CUP_OVER_LINE_2, text_argument(profile_of(0) + PROFILE_NAME)),
             OVER_X, 230);
    end_line(sk_self, OVER_LAYOUT, 2, format0(sk_self, work, BUFFER_64_KEEP, CUP_OVER_LINE_3), OVER_X, 260);
    frame_close(sp, WORK_FRAME);
    CHARGE(2);
}

// The second cup-end screen's re-measure.
void F_8008ff24(void) { ENTRY(8008ff24);
    remeasure(sk_self, OVER_LAYOUT);
}

// The second cup-end screen's transition.
void F_8008ff4c(void) { ENTRY(8008ff4c);
    transition(sk_self, OVER_LAYOUT);
}

// The second cup-end screen's draw.
void F_8008ff74(void) { ENTRY(8008ff74);
    screen_draw(sk_self, OVER_LAYOUT);
}

// The second cup-end screen's fade-out.
void F_8008ffd4(void) { ENTRY(8008ffd4);
    fade_down(sk_self);
}

// Does nothing.
void F_8008fff4(void) { ENTRY(8008fff4);
    CHARGE(2);
}

// The two-choice prompt's re-measure.
void F_8008fffc(void) { ENTRY(8008fffc);
    remeasure(sk_self, PROMPT_LAYOUT);
}
