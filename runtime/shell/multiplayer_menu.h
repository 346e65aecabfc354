// The lobby: the screen on which two players meet before an online race, drawn by the PC
// side over the game's own main menu. This header holds its one state record, its pages and
// their rows; the canvas that draws it is runtime/shell/multiplayer_canvas.h.
#pragma once
#include <cstdint>

#include "runtime/net/netplay_options.h"
#include "runtime/net/netplay_room.h"
#include "runtime/shell/multiplayer_bridge.h" // GAME_TRACK_COUNT

// Pages. The numbers 1 and 4 are fixed: the drawing and the art choice test them.
constexpr uint32_t MP_PAGE_MAIN = 0;  // CAR, QUICK MATCH, CREATE MATCH, BACK
constexpr uint32_t MP_PAGE_OPEN = 1;  // open match, the host waiting: CAR, TRACK, LAPS, OPEN MATCH
constexpr uint32_t MP_PAGE_ROOM = 4;  // connected: CAR, TRACK, READY, START RACE, LEAVE MATCH
constexpr int MP_STATUS_SIZE = 320;
constexpr int MP_JOIN_TEXT_SIZE = 64; // a typed room code or address with its terminator

// Rows of a page (4 on pages 0 and 1, 5 on page 4).
constexpr uint32_t MP_ROW_CAR = 0;
constexpr uint32_t MP_ROW_QUICK_MATCH = 1, MP_ROW_CREATE_MATCH = 2, MP_ROW_BACK = 3; // page 0
constexpr uint32_t MP_ROW_TRACK = 1, MP_ROW_LAPS = 2, MP_ROW_OPEN_MATCH = 3;       // page 1
constexpr uint32_t MP_ROW_READY = 2, MP_ROW_START = 3, MP_ROW_LEAVE = 4;           // page 4

// The lobby's state, fields in this order.
struct multiplayer_menu_t {
    uint32_t active;           // the lobby is shown and takes input
    uint32_t page;             // MP_PAGE_
    uint32_t cursor;           // selected row of the page
    uint32_t connected;        // a lobby session with the other player is established
    uint32_t connecting;       // the connection job is running
    uint32_t cancel_requested; // the player asked to cancel the running job
    uint32_t dirty;            // the canvas must be redrawn
    uint32_t car;              // own car id
    uint32_t track;            // 0..11 game tracks, 12..75 custom
    uint32_t laps;             // 1..8
    uint32_t delay;            // input delay in ticks
    uint32_t port;             // lobby port
    uint32_t options_revision; // counter of the room options; never 0 after a change
    uint32_t ready;            // own ready state
    uint32_t start_state;      // own state of the start handshake (room_start_state)
    uint16_t previous_buttons; // pad_bits of the previous tick
    uint64_t repeat_deadline;  // next auto-repeat time of a held direction (ms)
    room_info remote;          // the other player's last room record, all zero when none
    netplay_options session_options; // the established lobby session's (mode 1 host, 2 joiner)
    char status[MP_STATUS_SIZE];     // status line at the bottom of the lobby
    uint32_t* art[2];                // the two 1920 x 1080 background pictures
    uint32_t* canvas;                // the 1920 x 1080 canvas
    // Typed on the main page: a room code or an address that QUICK MATCH joins instead of
    // searching ("" to search).
    char join_text[MP_JOIN_TEXT_SIZE];
    // The code of the room this host announces on the local network ("" when none).
    char room_code[8];
};
extern multiplayer_menu_t multiplayer_menu;

// Rows of a page, and the label of one of them as the lobby shows it now: "SEARCHING..."
// for QUICK MATCH and "CANCEL MATCH" for OPEN MATCH while connecting, "NOT READY" for READY
// while ready. "" for a row the page does not have.
uint32_t multiplayer_menu_rows(uint32_t page);
const char* multiplayer_menu_row_label(uint32_t page, uint32_t row, uint32_t connecting, uint32_t ready);
