// The race HUD's full-screen overlays: the results table once every HUD player has finished
// (the race table of places, names and times, or in a score race the score table of the HUD
// players), the time format its time column uses, and the blinking text of a race without a
// HUD player.
#include "recomp/game/hud/hud_shared.h"

namespace {

constexpr uint32_t TABLE_FRAME = 96; // home slots and the 80-byte text buffer
constexpr uint32_t TABLE_BUFFER = 16;
constexpr uint32_t TABLE_TEXT_KEEP = 79; // characters of the buffer's text
constexpr uint32_t TIME_FRAME = 24;      // home slots and the time format's two stack words
constexpr uint32_t NAME_X = 26, TIME_X = 248, CAPTION_Y = 60, FIRST_ROW_Y = 80, ROW_STEP = 20;
constexpr uint32_t EMPTY_PLACE = 0xFFFFFFFFu; // -1 as a signed byte
constexpr uint32_t NO_PLAYER_X = 130, NO_PLAYER_Y = 20, NO_PLAYER_BLINK_MS = 750;

void draw_text(uint32_t sk_self, uint32_t x, uint32_t y, uint32_t text) {
    R[4] = x;
    R[5] = y;
    R[6] = text;
    CHARGE(3);
    CALL(80063bc4);
}

// A player's name: the first player's for actor 0, the second's for any other.
uint32_t player_name(uint32_t actor_index) { return actor_index == 0 ? FIRST_PLAYER_NAME.addr : SECOND_PLAYER_NAME.addr; }

// The caption row at y 60 in cyan: the overlay caption and the column caption `line`.
void caption_row(uint32_t sk_self, uint32_t sp, uint32_t buffer, uint32_t line) {
    hud_colour(sk_self, 0, HUD_FULL, HUD_FULL);
    hud_format(sk_self, sp, buffer, RESULTS_CAPTION_FORMAT);
    draw_text(sk_self, NAME_X, CAPTION_Y, buffer);
    hud_format_text(sk_self, buffer, TABLE_TEXT_KEEP, RESULTS_TEXT_FORMAT, false, 0, text_line(line));
    draw_text(sk_self, TIME_X, CAPTION_Y, buffer);
}

} // namespace

// Formats the time a1 (ms) into a0 as minutes, seconds, tenths and hundredths; a time of 0 as
// text line 215 when a2 (low byte) is set, else as the executable's no-time text.
void F_80063ab4(void) { ENTRY(80063ab4);
    uint32_t out = R[4], ms = R[5], choice = R[6] & 0xFFu;
    CHARGE(4);
    if (ms != 0) {
        uint32_t sp = frame_open(TIME_FRAME);
        hud_time_fields t = hud_split_time(ms);
        hud_format(sk_self, sp, out, HUD_TIME_FORMAT, t.minutes, t.seconds, t.tenths, t.hundredths);
        frame_close(sp, TIME_FRAME);
        CHARGE(2);
        return;
    }
    CHARGE(2);
    if (choice != 0) {
        // The console formatted the text line with the line itself as the format; its one
        // caller's buffer holds 80 bytes.
        hud_copy_text_line(out, text_line(LINE_NO_TIME), TABLE_TEXT_KEEP);
        return;
    }
    uint32_t sp = frame_open(TIME_FRAME);
    hud_format(sk_self, sp, out, RESULTS_NO_TIME_TEXT);
    frame_close(sp, TIME_FRAME);
    CHARGE(2);
}

// Race table: per place 1 .. racers its racer's name (a computer car's car name in white, a
// local human's player name in green) and its time (the best lap in a timed race, else the
// race clock when its laps were done); an empty place keeps its row empty.
void F_80064040(void) { ENTRY(80064040);
    uint32_t sp = frame_open(TABLE_FRAME);
    uint32_t buffer = sp + TABLE_BUFFER;
    uint32_t timed = GET(HUD_TIMED_RACE);
    caption_row(sk_self, sp, buffer, timed != 0 ? LINE_BEST_LAP_CAPTION : LINE_TIME_CAPTION);
    hud_colour(sk_self, HUD_FULL, HUD_FULL, HUD_FULL);
    uint32_t y = FIRST_ROW_Y;
    CHARGE(4);
    for (uint32_t n = 0; n < GET(HUD_RACER_COUNT); n = (n + 1) & 0xFFu) {
        uint32_t a = (uint32_t)(int32_t)(int8_t)GET(RACE_RESULT_SLOTS, n);
        CHARGE(4);
        if (a != EMPTY_PLACE) {
            uint32_t actor = hud_actor(sk_self, a);
            uint32_t name;
            CHARGE(3);
            if ((GET(ACTOR_FLAGS, actor) & ACTOR_FLAG_HUMAN) == 0) {
                hud_colour(sk_self, HUD_FULL, HUD_FULL, HUD_FULL);
                name = LW(car_catalog_relocate(CAR_NAME_TABLE) + 4 * GET(HUD_RACER_CAR, a));
                CHARGE(5);
            } else {
                hud_colour(sk_self, 0, HUD_FULL, 0);
                name = player_name(a);
                CHARGE(2);
            }
            hud_format_text(sk_self, buffer, TABLE_TEXT_KEEP, RESULTS_TEXT_FORMAT, false, 0, name);
            draw_text(sk_self, NAME_X, y, buffer);
            R[4] = buffer;
            if (timed != 0) {
                R[5] = GET(ACTOR_BEST_LAP, actor);
                R[6] = 0;
            } else {
                R[5] = GET(ACTOR_LAP_CROSSING, actor, GET(HUD_LAP_TOTAL));
                R[6] = 1;
            }
            CHARGE(6);
            CALL(80063ab4);
            draw_text(sk_self, TIME_X, y, buffer);
        }
        y += ROW_STEP;
        BACKEDGE(4);
    }
    frame_close(sp, TABLE_FRAME);
    CHARGE(2);
}

// Score table: the HUD players by score (actor 0 first on a tie), with their names and scores;
// the time allowance is cut to the time actor 0 has raced, so the remaining time has nothing
// left to count from here on.
void F_80064294(void) { ENTRY(80064294);
    uint32_t sp = frame_open(TABLE_FRAME);
    uint32_t buffer = sp + TABLE_BUFFER;
    uint32_t players = GET(HUD_PLAYER_COUNT);
    uint32_t order[HUD_PLAYERS] = {0, 1};
    uint32_t actor0 = hud_actor(sk_self, 0);
    CHARGE(4);
    if (players == 2) {
        uint32_t actor1 = hud_actor(sk_self, 1);
        CHARGE(4);
        if ((uint32_t)GET(ACTOR_STUNT_POINTS, actor0) < (uint32_t)GET(ACTOR_STUNT_POINTS, actor1)) {
            order[0] = 1;
            order[1] = 0;
        }
    }
    uint32_t raced = hud_clock(sk_self) - GET(ACTOR_START_STAMP, actor0);
    CHARGE(4);
    if (raced < GET(HUD_TIME_ALLOWANCE)) PUT(HUD_TIME_ALLOWANCE, raced);
    caption_row(sk_self, sp, buffer, LINE_SCORE_CAPTION);
    hud_colour(sk_self, HUD_FULL, HUD_FULL, HUD_FULL);
    for (uint32_t row = 0; row < players && row < HUD_PLAYERS; row++) {
        uint32_t a = order[row], y = FIRST_ROW_Y + ROW_STEP * row;
        hud_format_text(sk_self, buffer, TABLE_TEXT_KEEP, RESULTS_TEXT_FORMAT, false, 0, player_name(a));
        draw_text(sk_self, NAME_X, y, buffer);
        uint32_t actor = hud_actor(sk_self, a);
        hud_format(sk_self, sp, buffer, HUD_NUMBER_FORMAT, GET(ACTOR_STUNT_POINTS, actor));
        draw_text(sk_self, TIME_X, y, buffer);
        BACKEDGE(6);
    }
    frame_close(sp, TABLE_FRAME);
    CHARGE(2);
}

// No-player text: text line 214 in red at (130, 20) in the first 750 ms of every 1500.
void F_800644c0(void) { ENTRY(800644c0);
    CHARGE(2);
    if ((hud_clock(sk_self) / NO_PLAYER_BLINK_MS) % 2 != 0) return;
    hud_colour(sk_self, HUD_FULL, 0, 0);
    draw_text(sk_self, NO_PLAYER_X, NO_PLAYER_Y, text_line(LINE_NO_PLAYER));
    CHARGE(2);
}

// Results overlay: the score table in a score race, else the race table.
void F_8006452c(void) { ENTRY(8006452c);
    CHARGE(3);
    if (GET(HUD_SCORE_RACE) != 0) {
        CHARGE(2);
        CALL(80064294);
    } else {
        CHARGE(2);
        CALL(80064040);
    }
    CHARGE(2);
}
