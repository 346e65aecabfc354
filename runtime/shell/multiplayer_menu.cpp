// The lobby's state record and its pages' rows.
#include "runtime/shell/multiplayer_menu.h"

multiplayer_menu_t multiplayer_menu;

// Any page number but MP_PAGE_ROOM counts as a four-row page, the size of both main_rows and
// open_rows below.
uint32_t multiplayer_menu_rows(uint32_t page) { return page == MP_PAGE_ROOM ? 5 : 4; }

const char* multiplayer_menu_row_label(uint32_t page, uint32_t row, uint32_t connecting, uint32_t ready) {
    static const char* const main_rows[4] = {"CAR", "QUICK MATCH", "CREATE MATCH", "BACK"};
    static const char* const open_rows[4] = {"CAR", "TRACK", "LAPS", "OPEN MATCH"};
    static const char* const room_rows[5] = {"CAR", "TRACK", "READY", "START RACE", "LEAVE MATCH"};
    // Checked before a table is indexed: row 4 is LEAVE MATCH in the room but gives "" on the
    // other pages, whose tables end at 3.
    if (row >= multiplayer_menu_rows(page)) return "";
    if (page == MP_PAGE_ROOM) return row == MP_ROW_READY && ready ? "NOT READY" : room_rows[row];
    if (page == MP_PAGE_OPEN) return row == MP_ROW_OPEN_MATCH && connecting ? "CANCEL MATCH" : open_rows[row];
    return row == MP_ROW_QUICK_MATCH && connecting ? "SEARCHING..." : main_rows[row];
}
