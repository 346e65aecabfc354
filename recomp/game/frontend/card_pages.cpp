// The memory-card message box (layout 0 of the table: six centred rows, the last two a
// choice): the card steps between its pages (enable and disable slots, scan, find the slot
// with the game's save), the busy message the card layer shows while it works with its
// one-frame drawer, and the nine pages of the load/save flow.
#include "recomp/game/frontend/frontend_shared.h"

using namespace frontend;

namespace {

constexpr uint32_t BOX_LAYOUT = 0;
constexpr uint32_t BOX_ROWS = 6;
constexpr uint32_t BOX_ROW_X = 320;
constexpr uint32_t BOX_ROW_Y[BOX_ROWS] = {155, 181, 207, 233, 259, 286};
constexpr uint32_t BUSY_TEXT_ROOM = 16;
constexpr uint32_t WHITE = 255, GREY = 127;
constexpr uint32_t CAPTION_LINE = 85;
constexpr uint32_t CAPTION_MAX = ITEM_TEXT_ROOM;
constexpr uint32_t SCAN_PAGE_ROW = 5;
constexpr uint32_t EVENT_SCAN_FOUND = 12, EVENT_SCAN_NONE = 13, EVENT_SLOT_FOUND = 14;
constexpr uint32_t STATUS_HOLDS_SAVE = 6; // the last scan's status 16: the card holds the game's save
constexpr uint32_t SLOTS = 2;

// The two row styles: plain, and a choice (font 1) in white or grey.
constexpr item_style PLAIN = {0, SLIDE_NONE, 1, 0, WHITE, WHITE, WHITE};
constexpr item_style CHOICE_WHITE = {1, SLIDE_NONE, 1, 1, WHITE, WHITE, WHITE};
constexpr item_style CHOICE_GREY = {1, SLIDE_NONE, 1, 1, GREY, GREY, GREY};
constexpr item_style CHOICE_GREY_ZERO = {0, SLIDE_NONE, 1, 1, GREY, GREY, GREY}; // +36 left 0

// Where a row's text comes from: a front-end text line, a string of the executable, or the
// page's slot caption.
enum row_source { FROM_LINE, FROM_STRING, FROM_CAPTION };
struct page_row {
    row_source source;
    uint32_t value; // the line number or the string's address
    const item_style* style;
};
// The slot caption's format: with line 85 and the slot number, or with the number alone.
struct card_page {
    uint32_t caption_format;
    bool caption_with_line;
    bool scans; // runs the card scan and load first and highlights row 5 after
    page_row rows[BOX_ROWS];
};

constexpr page_row line(uint32_t n, const item_style* s = &PLAIN) { return {FROM_LINE, n, s}; }
constexpr page_row text(uint32_t addr, const item_style* s = &PLAIN) { return {FROM_STRING, addr, s}; }
constexpr page_row caption() { return {FROM_CAPTION, 0, &PLAIN}; }

constexpr card_page FIRST_PAGE = {0, false, false,
    {text(PLACEHOLDER_TEXT), text(INTRO_PAGE_LINE), line(86), text(PLACEHOLDER_TEXT), line(89, &CHOICE_GREY),
     text(CARD_BACK_CHOICE, &CHOICE_GREY)}};
constexpr card_page SLOT_QUESTION_PAGE = {SLOT_CAPTION_FORMAT, true, false,
    {caption(), line(91), line(86), line(92), line(93, &CHOICE_GREY_ZERO), line(90, &CHOICE_GREY_ZERO)}};
constexpr card_page LINES_PAGE = {0, false, false,
    {line(221), line(222), line(87), line(88), line(93, &CHOICE_GREY), line(90, &CHOICE_GREY)}};
constexpr card_page SLOT_LINES_PAGE = {NAME_NUMBER_FORMAT, true, false,
    {caption(), line(252), line(253), line(254), line(93, &CHOICE_GREY), line(90, &CHOICE_GREY)}};
constexpr card_page CARD_ERROR_PAGE = {SLOT_CAPTION_FORMAT, true, false,
    {caption(), text(CARD_ERROR_LINE), text(CARD_ERROR_HINT), text(PLACEHOLDER_TEXT), line(89, &CHOICE_GREY),
     line(90, &CHOICE_GREY)}};
constexpr card_page SLOT_CHOICE_PAGE = {NAME_NUMBER_FORMAT, true, false,
    {caption(), line(225), line(226), line(227), line(90, &CHOICE_GREY), line(89, &CHOICE_GREY)}};
constexpr card_page CARD_MISSING_PAGE = {SLOT_CAPTION_FORMAT, true, false,
    {caption(), text(CARD_MISSING_LINE), text(CARD_ERROR_HINT), text(PLACEHOLDER_TEXT), line(89, &CHOICE_GREY),
     line(90, &CHOICE_GREY)}};
constexpr card_page SCAN_PAGE = {SLOT_CAPTION_FORMAT, true, true,
    {text(SCAN_PAGE_TITLE), caption(), text(SCAN_PAGE_LINE_2), text(SCAN_PAGE_LINE_3),
     text(PLACEHOLDER_TEXT, &CHOICE_WHITE), text(CARD_BACK_CHOICE, &CHOICE_GREY)}};
constexpr card_page RESCAN_PAGE = {SLOT_NUMBER_FORMAT, false, true,
    {text(RESCAN_PAGE_TITLE), caption(), text(SCAN_PAGE_LINE_2), text(SCAN_PAGE_LINE_3),
     text(PLACEHOLDER_TEXT, &CHOICE_WHITE), text(CARD_BACK_CHOICE, &CHOICE_GREY)}};

// A page's frame: home slots, then the caption's formatting work area.
constexpr uint32_t PAGE_FRAME = 16 + FORMAT_WORK;
constexpr uint32_t PAGE_WORK = 16;

inline uint32_t box_layout(void) { return layout_at(BOX_LAYOUT); }

inline uint32_t call_slot(uint32_t sk_self, void (**routine)(void), uint32_t a0) {
    R[4] = a0;
    R[31] = sk_self;
    CHARGE(2);
    (*routine)();
    return R[2];
}

// Writes the six rows of `page` into the message box: a page with a caption formats it
// first (line 85 and the chosen slot's number, or the number alone), and a scanning page
// runs the card scan and load before its rows (their answers are not looked at) and
// highlights row 5 after them.
void write_page(uint32_t sk_self, const card_page& page) {
    uint32_t sp = frame_open(PAGE_FRAME), caption_text = 0;
    uint32_t number = GET(CHOSEN_CARD_SLOT) + 1;
    CHARGE(3);
    if (page.caption_format != 0) {
        // The console formatted the caption into a stack buffer with no bound; it is cut to
        // the 24 characters a text item keeps.
        caption_text = page.caption_with_line
                           ? format_text(sk_self, sp + PAGE_WORK, CAPTION_MAX, page.caption_format, 2,
                                         text_argument(text_line(CAPTION_LINE)), number_argument(number))
                           : format_text(sk_self, sp + PAGE_WORK, CAPTION_MAX, page.caption_format, 1,
                                         number_argument(number));
    }
    if (page.scans) {
        CHARGE(2);
        CALL(80068934);
        CHARGE(2);
        CALL(80068ea0);
    }
    for (uint32_t row = 0; row < BOX_ROWS; row++) {
        const page_row& r = page.rows[row];
        uint32_t t = r.source == FROM_LINE ? text_line(r.value) : r.source == FROM_STRING ? r.value : caption_text;
        write_item(sk_self, box_layout(), row, t, BOX_ROW_X, BOX_ROW_Y[row], *r.style);
        BACKEDGE(3);
    }
    if (page.scans) PUT(MESSAGE_ROW_HIGHLIGHT, SCAN_PAGE_ROW);
    frame_close(sp, PAGE_FRAME);
    CHARGE(3);
}

} // namespace

// Disables the chosen card slot.
void F_80088714(void) { ENTRY(80088714);
    call_slot(sk_self, &psx_fn_80068c04, GET(CHOSEN_CARD_SLOT));
    CHARGE(2);
}

// Enables both card slots.
void F_80088738(void) { ENTRY(80088738);
    for (uint32_t slot = 0; slot < SLOTS; slot++) {
        call_slot(sk_self, &psx_fn_80068c18, slot);
        BACKEDGE(2);
    }
}

// Scans both slots for the game's saves: event 12 when the scan found them, else 13.
void F_80088760(void) { ENTRY(80088760);
    CHARGE(2);
    CALL(80068934);
    post_event(sk_self, (R[2] & 0xFF) != 0 ? EVENT_SCAN_FOUND : EVENT_SCAN_NONE);
    CHARGE(2);
}

// Picks the slot that holds the game's save, slot 0 first: it becomes the chosen slot and
// event 14 is posted; event 13 when neither does (the chosen slot stays).
void F_800887a8(void) { ENTRY(800887a8);
    for (uint32_t slot = 0; slot < SLOTS; slot++) {
        uint32_t status = call_slot(sk_self, &psx_fn_80068bbc, slot);
        CHARGE(3);
        if (status == STATUS_HOLDS_SAVE) {
            PUT(CHOSEN_CARD_SLOT, slot);
            post_event(sk_self, EVENT_SLOT_FOUND);
            return;
        }
        BACKEDGE(2);
    }
    post_event(sk_self, EVENT_SCAN_NONE);
    CHARGE(2);
}

// Writes the busy message's six rows into the message box: rows 0 to 3 plain, 4 and 5 as a
// white choice.
void F_80088a80(void) { ENTRY(80088a80);
    for (uint32_t row = 0; row < BOX_ROWS; row++) {
        write_item(sk_self, box_layout(), row, BUSY_MESSAGE_TEXTS + BUSY_TEXT_ROOM * row, BOX_ROW_X, BOX_ROW_Y[row],
                   row < 4 ? PLAIN : CHOICE_WHITE);
        BACKEDGE(3);
    }
}

// Shows the busy message: its rows written, every layout's glyph strings rebuilt, the message
// box re-measured and laid out.
void F_80088c24(void) { ENTRY(80088c24);
    CHARGE(2);
    CALL(80088a80);
    CHARGE(2);
    CALL(80088100);
    R[4] = box_layout();
    CHARGE(2);
    CALL(80083278);
    R[4] = box_layout();
    CHARGE(2);
    CALL(8008318c);
}

// Draws one frame of the message box, no row highlighted.
void F_80088c68(void) { ENTRY(80088c68);
    CHARGE(2);
    CALL(800838fc);
    draw_layout(sk_self, box_layout(), 0xFFFFFFFFu, 0xFFFFFFFFu, 0);
    CHARGE(2);
    CALL(800839f8);
}

// The nine pages of the load/save flow (a state's enter each): their six rows.
void F_80088cbc(void) { ENTRY(80088cbc); write_page(sk_self, FIRST_PAGE); }
void F_80088e74(void) { ENTRY(80088e74); write_page(sk_self, SLOT_QUESTION_PAGE); }
void F_80089030(void) { ENTRY(80089030); write_page(sk_self, LINES_PAGE); }
void F_800891d0(void) { ENTRY(800891d0); write_page(sk_self, SLOT_LINES_PAGE); }
void F_8008938c(void) { ENTRY(8008938c); write_page(sk_self, CARD_ERROR_PAGE); }
void F_80089554(void) { ENTRY(80089554); write_page(sk_self, SLOT_CHOICE_PAGE); }
void F_80089710(void) { ENTRY(80089710); write_page(sk_self, CARD_MISSING_PAGE); }
void F_800898d8(void) { ENTRY(800898d8); write_page(sk_self, SCAN_PAGE); }
void F_80089aac(void) { ENTRY(80089aac); write_page(sk_self, RESCAN_PAGE); }
