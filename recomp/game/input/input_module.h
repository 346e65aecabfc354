// What the controller module's files share: the receive buffers as the controller driver
// leaves them, the player input records, the button maps and their selection, and the test
// of a mask against a button byte.
#pragma once
#include "generated/recomp/game/input/game_input.h"
#include "generated/recomp/game/system/game_system.h"
#include "recomp/game/records/button_map.h"
#include "recomp/game/records/player_input.h"
#include "runtime/guest/division.h"
#include "runtime/guest/fields.h"
#include "runtime/guest/hooks.h"

// pad_receive_buffer: the bytes the module reads. A button byte reads 0 for a pressed button.
constexpr field<uint8_t> PAD_STATUS{0}; // 0xFF: no controller answered
constexpr field<uint8_t> PAD_ID{1};     // type in the high nibble, data words in the low one
constexpr field<uint8_t> PAD_BUTTONS_FIRST{2};  // select, L3, R3, start, up, right, down, left
constexpr field<uint8_t> PAD_BUTTONS_SECOND{3}; // L2, R2, L1, R1, triangle, circle, cross, square
constexpr field_array<uint8_t> PAD_ANALOGUE{4, 4}; // the analogue bytes at +4..+7
constexpr uint32_t BUTTON_R1 = 0x08;                 // of the second button byte
constexpr uint32_t PAD_BUFFER_SIZE = 34;
constexpr uint32_t PAD_ABSENT = 0xFF;

constexpr uint32_t ID_DIGITAL = 0x41;
constexpr uint32_t ID_ANALOGUE_PAD = 0x73;
constexpr uint32_t ID_ANALOGUE_STICK = 0x53;
constexpr uint32_t ID_TWIST = 0x23;

static inline uint32_t pad_buffer(uint32_t p) { return PAD_RECEIVE_BUFFERS + PAD_BUFFER_SIZE * p; }
static inline uint32_t input_record(uint32_t p) { return PLAYER_INPUT_RECORDS + PLAYER_INPUT_RECORD_SIZE * p; }
static inline uint32_t button_map(uint32_t m) { return BUTTON_MAPS + BUTTON_MAP_SIZE * m; }
// The map player p's buttons go through: the one its select byte names.
static inline uint32_t selected_map(uint32_t p) { return button_map(GET(BUTTON_MAP_SELECT, p)); }
static inline bool pad_absent(uint32_t p) { return GET(PAD_STATUS, pad_buffer(p)) == PAD_ABSENT; }

// A mask matches a button byte when one of its bits is pressed there; the byte widened with
// zeros before the inversion, so a mask bit above bit 7 always matches.
static inline bool pressed(uint32_t mask, uint32_t byte) { return (mask & ~(byte & 0xFFu)) != 0; }

// The controller driver's port number of player p.
static inline uint32_t port_of(uint32_t p) { return p << 4; }

// Copies the executable's default map into the map at dst: 16-byte blocks up to the last
// word, then that word.
static inline void copy_default_map(uint32_t dst) {
    uint32_t src = DEFAULT_BUTTON_MAP, end = DEFAULT_BUTTON_MAP.at(LOGICAL_BUTTONS);
    CHARGE(5);
    while (src < end) {
        for (uint32_t i = 0; i < 16; i += 4) SW(dst + i, LW(src + i));
        src += 16;
        dst += 16;
        BACKEDGE(12);
    }
    SW(dst, LW(src));
    CHARGE(2);
}
