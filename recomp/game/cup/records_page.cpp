// The records page on layout 27: a kind row (record table A, B or C) and an entry row (a
// track choice or a cup), moved between with up and down and stepped with left and right
// over the open entries, a pair of markers beside the highlighted row, the five best
// entries of the shown table with their ranks, names and values (times as minutes, seconds
// and hundredths), and a cycle mode that draws random tables and reveals their entries one
// tick at a time.
#include "recomp/game/cup/cup_shared.h"

using namespace cup;

namespace {

constexpr uint32_t RECORDS_LAYOUT = 27;
constexpr uint32_t KINDS = 3, LAST_KIND = KINDS - 1, KIND_TIMES = 1, KIND_CUPS = 2;
constexpr uint32_t CHOICES = 12, LAST_CHOICE = CHOICES - 1, CUPS = 3, LAST_CUP = CUPS - 1;
constexpr uint32_t SLOTS = 5;
constexpr uint32_t CYCLE_TICKS = 40;
constexpr uint32_t EVENT_DONE = 10;
constexpr uint32_t MARKER_LEFT_X = 30, MARKER_RIGHT_X = 430, MARKER_KIND_Y = 390, MARKER_ENTRY_Y = 520;
constexpr uint32_t MARKER_SHOWN = 100;
constexpr uint32_t NAME_X = 33, KIND_Y = 180, ENTRY_Y = 240, LEFT_X = 290, RIGHT_X = 508, SLOT_Y = 155;
constexpr uint32_t SLOT_STEP = 53;
constexpr uint32_t MASK_KIND_ROW = MASK_DOWN | MASK_LEFT | MASK_RIGHT | MASK_BACK | MASK_START;  // 110
constexpr uint32_t MASK_ENTRY_ROW = MASK_UP | MASK_LEFT | MASK_RIGHT | MASK_BACK | MASK_START;   // 109
constexpr item_style TEXT_STYLE = {0, 0, 0, 0, 255, 255, 255};
// The random table's draws: the console drew until it met an open track choice, for ever on
// a profile without one. After this many draws one walk over the twelve choices from the
// last draw decides.
constexpr uint32_t RANDOM_DRAWS = 24;
constexpr int WALK_LOG_LINES = 4;
constexpr uint32_t RECORD_TABLES[KINDS] = {SAVE_TRACK_TABLE_A, SAVE_TRACK_TABLE_B, SAVE_CUP_TABLE};

// The text step's frame: home slots, the left and the right text's work areas.
constexpr uint32_t TEXT_FRAME = 16 + 2 * CUP_FORMAT_WORK;
constexpr uint32_t LEFT_WORK = 16, RIGHT_WORK = 16 + CUP_FORMAT_WORK;

inline uint32_t records_layout(void) { return layout_at(RECORDS_LAYOUT); }

inline bool track_open(uint32_t sk_self, uint32_t c) {
    R[4] = c;
    CHARGE(3);
    CALL(8008a2f0);
    return (R[2] & 0xFF) != 0;
}

inline bool cup_open(uint32_t sk_self, uint32_t n) {
    R[4] = n;
    CHARGE(3);
    CALL(8008a33c);
    return (R[2] & 0xFF) != 0;
}

// A track choice the walks may stop at: open in either profile, with a showcase object.
inline bool walk_stop(uint32_t sk_self, uint32_t c) {
    CHARGE(3);
    return track_open(sk_self, c) && GET(TRACK_VARIANT_TABLE, c) != 0;
}

inline uint32_t stepped(uint32_t v, uint32_t last, bool next) {
    if (next) return v >= last ? 0 : v + 1;
    return v == 0 ? last : v - 1;
}

void log_no_open_choice(void) {
    static int logged = 0;
    if (logged >= WALK_LOG_LINES) return;
    logged++;
    psx_log("records: no track choice is open in either profile; the page's choice stays\n");
}

// The walk over the track choices from the stored one, each step stored at once, until a
// choice the walks stop at. The console walked for ever when the profiles open none; one
// turn of the twelve is bounded, and then the choice it started from stays.
void walk_track(uint32_t sk_self, bool next) {
    uint32_t start = GET(RECORDS_TRACK_CHOICE);
    for (uint32_t i = 0; i < CHOICES; i++) {
        uint32_t c = stepped(GET(RECORDS_TRACK_CHOICE), LAST_CHOICE, next);
        PUT(RECORDS_TRACK_CHOICE, c);
        CHARGE(4);
        if (walk_stop(sk_self, c)) return;
        BACKEDGE(2);
    }
    PUT(RECORDS_TRACK_CHOICE, start);
    log_no_open_choice();
}

// The walk over the cups: cup 0 is always open, so a turn of the three finds one.
void walk_cup(uint32_t sk_self, bool next) {
    for (uint32_t i = 0; i < CUPS; i++) {
        uint32_t n = stepped(GET(RECORDS_CUP), LAST_CUP, next);
        PUT(RECORDS_CUP, n);
        CHARGE(4);
        if (cup_open(sk_self, n)) return;
        BACKEDGE(2);
    }
}

inline uint32_t rand_below(uint32_t sk_self, uint32_t n) { return system_service(sk_self, SERVICE_RANDOM, n); }

// Previous or next value of the highlighted row.
void step_value(uint32_t sk_self, bool next) {
    CHARGE(3);
    if (GET(RECORDS_PAGE_ROW) == 0) {
        PUT(RECORDS_KIND, stepped(GET(RECORDS_KIND), LAST_KIND, next));
        CHARGE(3);
        return;
    }
    CHARGE(3);
    if (GET(RECORDS_KIND) <= KIND_TIMES) walk_track(sk_self, next);
    else walk_cup(sk_self, next);
}

inline void markers(uint32_t sk_self) {
    CHARGE(2);
    CALL(80098fd8);
}

inline void random_table(uint32_t sk_self) {
    CHARGE(2);
    CALL(80099178);
}

} // namespace

// The named marker: a0 = marker 0 or 1, a1 = x and a2 = y on the virtual screen, a3 = target
// size in percent; the first object of layout 27 with the marker's name gets the size and,
// unless x and y are both negative, the place.
void F_80098e6c(void) { ENTRY(80098e6c);
    uint32_t index = R[4] & 0xFF;
    place_named_object(sk_self, records_layout(), GET(RECORDS_MARKER_NAMES, index), R[5], R[6], R[7] & 0xFF);
}

// The markers beside the highlighted row.
void F_80098fd8(void) { ENTRY(80098fd8);
    uint32_t y = GET(RECORDS_PAGE_ROW) == 0 ? MARKER_KIND_Y : MARKER_ENTRY_Y;
    CHARGE(4);
    call4(sk_self, &psx_fn_80098e6c, 0, MARKER_LEFT_X, y, MARKER_SHOWN);
    call4(sk_self, &psx_fn_80098e6c, 1, MARKER_RIGHT_X, y, MARKER_SHOWN);
}

// The enter: backdrop, fade up, layout 27 laid out and emptied, the page state cleared, the
// markers placed, the caption started.
void F_8009907c(void) { ENTRY(8009907c);
    call1(sk_self, &psx_fn_8008aef0, RECORDS_BACKDROP);
    CHARGE(2);
    CALL(8008ad7c);
    call1(sk_self, &psx_fn_8008318c, records_layout());
    call1(sk_self, &psx_fn_800865cc, records_layout());
    PUT(RECORDS_CYCLE_ON, 0);
    PUT(RECORDS_CYCLE_FRAMES, 0);
    PUT(RECORDS_PAGE_ROW, 0);
    PUT(RECORDS_KIND, 0);
    PUT(RECORDS_TRACK_CHOICE, 0);
    PUT(RECORDS_CUP, 0);
    CHARGE(7);
    markers(sk_self);
    call1(sk_self, &psx_fn_80086638, RECORDS_CAPTION);
}

// Layout 27's texts re-placed with their arrival positions.
void F_800990f8(void) { ENTRY(800990f8);
    call1(sk_self, &psx_fn_800831ec, records_layout());
}

// The input: no confirm; up only from the entry row, down only from the kind row.
void F_80099120(void) { ENTRY(80099120);
    uint32_t mask = GET(RECORDS_PAGE_ROW) == 0 ? MASK_KIND_ROW : MASK_ENTRY_ROW;
    CHARGE(4);
    translate(sk_self, 0, mask);
}

// One frame of layout 27's timed transition.
void F_80099150(void) { ENTRY(80099150);
    R[4] = records_layout();
    R[5] = RECORDS_LAYOUT;
    CHARGE(3);
    CALL(80082e48);
}

// A random table: a random kind, then a random open entry of it, each draw stored before it
// is tested.
void F_80099178(void) { ENTRY(80099178);
    PUT(RECORDS_KIND, rand_below(sk_self, KINDS));
    CHARGE(3);
    if (GET(RECORDS_KIND) == KIND_CUPS) {
        // Cup 0 is always open.
        for (uint32_t i = 0; i < RANDOM_DRAWS; i++) {
            PUT(RECORDS_CUP, rand_below(sk_self, CUPS));
            CHARGE(3);
            if (cup_open(sk_self, GET(RECORDS_CUP))) return;
            BACKEDGE(2);
        }
        walk_cup(sk_self, true);
        return;
    }
    uint32_t start = GET(RECORDS_TRACK_CHOICE);
    for (uint32_t i = 0; i < RANDOM_DRAWS; i++) {
        PUT(RECORDS_TRACK_CHOICE, rand_below(sk_self, CHOICES));
        CHARGE(3);
        if (track_open(sk_self, GET(RECORDS_TRACK_CHOICE))) return;
        BACKEDGE(2);
    }
    // The draws found none: one turn from the last draw, testing what the draws test.
    for (uint32_t i = 0; i < CHOICES; i++) {
        uint32_t c = stepped(GET(RECORDS_TRACK_CHOICE), LAST_CHOICE, true);
        PUT(RECORDS_TRACK_CHOICE, c);
        CHARGE(4);
        if (track_open(sk_self, c)) return;
        BACKEDGE(2);
    }
    PUT(RECORDS_TRACK_CHOICE, start);
    log_no_open_choice();
}

// The cycle's start: a random table and the count from 0, unless it runs already.
void F_80099234(void) { ENTRY(80099234);
    CHARGE(3);
    if (GET(RECORDS_CYCLE_ON) != 0) return;
    random_table(sk_self);
    PUT(RECORDS_CYCLE_ON, 1);
    PUT(RECORDS_CYCLE_FRAMES, 0);
    CHARGE(4);
}

// The cycle's stop.
void F_80099268(void) { ENTRY(80099268);
    PUT(RECORDS_CYCLE_ON, 0);
    CHARGE(3);
}

// The cycle's tick: every 40th draws a new table and starts the count again.
void F_80099274(void) { ENTRY(80099274);
    CHARGE(3);
    if (GET(RECORDS_CYCLE_ON) != 1) return;
    uint32_t frames = (GET(RECORDS_CYCLE_FRAMES) + 1) & 0xFF;
    PUT(RECORDS_CYCLE_FRAMES, frames);
    CHARGE(4);
    if (frames < CYCLE_TICKS) return;
    random_table(sk_self);
    PUT(RECORDS_CYCLE_FRAMES, 0);
    CHARGE(2);
}

// Row up.
void F_800992c0(void) { ENTRY(800992c0);
    uint32_t row = GET(RECORDS_PAGE_ROW);
    CHARGE(3);
    if (row != 0) PUT(RECORDS_PAGE_ROW, row - 1);
    markers(sk_self);
}

// Row down.
void F_800992f0(void) { ENTRY(800992f0);
    CHARGE(3);
    if (GET(RECORDS_PAGE_ROW) == 0) PUT(RECORDS_PAGE_ROW, 1);
    markers(sk_self);
}

// The previous value of the highlighted row.
void F_80099320(void) { ENTRY(80099320);
    step_value(sk_self, false);
}

// The next value of the highlighted row.
void F_8009946c(void) { ENTRY(8009946c);
    step_value(sk_self, true);
}

// Posts event 10.
void F_800995c4(void) { ENTRY(800995c4);
    post_event(sk_self, EVENT_DONE);
}

// The text step: the kind's and the entry's names, then the five slots of the shown table,
// hidden while the cycle has not revealed them yet.
void F_8009960c(void) { ENTRY(8009960c);
    uint32_t sp = frame_open(TEXT_FRAME), left_work = sp + LEFT_WORK, right_work = sp + RIGHT_WORK;
    uint32_t kind = GET(RECORDS_KIND), layout = records_layout();
    uint32_t e = kind <= KIND_TIMES ? GET(RECORDS_TRACK_CHOICE) : GET(RECORDS_CUP);
    CHARGE(8);
    uint32_t text = format1(sk_self, left_work, BUFFER_32_KEEP, CUP_TEXT_FORMAT,
                            text_argument(text_line(GET(RECORDS_KIND_LINES, kind))));
    write_item(sk_self, layout, 0, text, NAME_X, KIND_Y, TEXT_STYLE);
    uint32_t entry_name = kind == KIND_CUPS ? GET(CUP_NAME_TABLE, e) : GET(TRACK_CAPTION_TABLE, e);
    text = format1(sk_self, left_work, BUFFER_32_KEEP, CUP_TEXT_FORMAT, text_argument(entry_name));
    write_item(sk_self, layout, 1, text, NAME_X, ENTRY_Y, TEXT_STYLE);
    uint32_t table = RECORD_TABLES[kind <= KIND_CUPS ? kind : KIND_CUPS];
    for (uint32_t r = 0; r < SLOTS; r++) {
        uint32_t slot = GET(SAVE_BLOCK_POINTER) + table + SAVE_TABLE_RECORD_SIZE * e + RECORD_ENTRY_SIZE * r;
        uint32_t value = GET(RECORD_ENTRY_VALUE, slot);
        CHARGE(6);
        uint32_t left = format2(sk_self, left_work, BUFFER_32_KEEP, PROFILE_ROW_FORMAT, number_argument(r + 1),
                                text_argument(slot + RECORD_ENTRY_NAME));
        uint32_t right;
        if (GET(RECORDS_KIND) == KIND_TIMES) {
            format_argument t[3];
            void (**routines[3])(void) = {&psx_fn_8008acb0, &psx_fn_8008ace0, &psx_fn_8008ad20};
            for (uint32_t k = 0; k < 3; k++) {
                call1(sk_self, routines[k], value);
                t[k] = number_argument(R[2]);
                BACKEDGE(2);
            }
            right = format_texts(sk_self, right_work, BUFFER_32_KEEP, RECORDS_TIME_FORMAT, 3, t);
        } else {
            right = format1(sk_self, right_work, BUFFER_32_KEEP, STANDINGS_POINTS_FORMAT, number_argument(value));
        }
        bool hidden = GET(RECORDS_CYCLE_ON) == 1 && r >= GET(RECORDS_CYCLE_FRAMES);
        CHARGE(5);
        write_item(sk_self, layout, 2 + r, hidden ? PLACEHOLDER_TEXT : left, LEFT_X, SLOT_Y + SLOT_STEP * r,
                   TEXT_STYLE);
        write_item(sk_self, layout, 7 + r, hidden ? PLACEHOLDER_TEXT : right, RIGHT_X, SLOT_Y + SLOT_STEP * r,
                   TEXT_STYLE);
        BACKEDGE(3);
    }
    frame_close(sp, TEXT_FRAME);
    CHARGE(2);
}

// The draw: the highlighted row's name pulsing, the caption while the texts show.
void F_80099a08(void) { ENTRY(80099a08);
    frame_begin(sk_self, true);
    draw_layout(sk_self, records_layout(), GET(RECORDS_PAGE_ROW), NONE, GET(FADE_LEAVING));
    CHARGE(3);
    if (GET(FADE_LEAVING) == 0) call1(sk_self, &psx_fn_800867cc, RECORDS_CAPTION);
    frame_end(sk_self);
}

// The leave: layout 27 slid out, the fade down.
void F_80099a80(void) { ENTRY(80099a80);
    call1(sk_self, &psx_fn_800831bc, records_layout());
    CHARGE(2);
    CALL(8008ad90);
}

// Does nothing.
void F_80099ab0(void) { ENTRY(80099ab0);
    CHARGE(2);
}
