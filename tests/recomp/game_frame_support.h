// What the frame manager's tests share: its addresses as the program lays them out, the
// frame state's fields, where the tests put the two ordering tables and packet buffers, the
// routines, and a fixture of the real runtime (kernel, interrupts, root counter 1, GPU DMA,
// the graphics library) with the frame manager's data planted.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "runtime/seams/track_view.h"
#include "tests/recomp/lib_gpu_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

namespace frame_test {

using gpu_lib::call;
using gpu_lib::call_args;

// The frame state and its small-data companions.
constexpr uint32_t STATE = 0x800D23CCu;
constexpr uint32_t ENV_PACKET = STATE + 0x00, PRESENTING = STATE + 0x04, FLIP_ENABLED = STATE + 0x05;
constexpr uint32_t QUEUED = STATE + 0x08, HOLD = STATE + 0x0C, VBLANKS = STATE + 0x10, SPARE = STATE + 0x14;
constexpr uint32_t BLANK_LINES = STATE + 0x18, BUILDING = STATE + 0x1C, ENDED = STATE + 0x1E;
constexpr uint32_t TINT = STATE + 0x20, PROJECTION = STATE + 0x24, QUAD_COUNT = STATE + 0x28;
constexpr uint32_t CLEAR_COLOUR = STATE + 0x2C, DEBUG_STREAM = STATE + 0x30, UNREAD = STATE + 0x34;
constexpr uint32_t BACKGROUND_SHOWN = STATE + 0x35, START_BYTES = STATE + 0x38, INIT_BYTE = STATE + 0x3B;
constexpr uint32_t SCREEN_WIDTH = STATE + 0x3C, CLOCK = STATE + 0x40, KEPT = STATE + 0x44;
constexpr uint32_t FAR = STATE + 0x4C, VIEW_FRAMES = STATE + 0x50, BUILD_INDEX = STATE + 0x54;
constexpr uint32_t CENTRE_X = STATE + 0x58, CENTRE_Y = STATE + 0x5C, NEAR = STATE + 0x60;
constexpr uint32_t LEVEL_WORD = STATE + 0x64, VIEW_SLOT = STATE + 0x68, PACKET_POINTER = STATE + 0x6C;
constexpr uint32_t VIEW_BASE = STATE + 0x70, BYTES_LEFT = STATE + 0x74, DEPTH_LIMIT = STATE + 0x78;
constexpr uint32_t ANCHOR_RADIUS = STATE + 0x7C;
constexpr uint32_t PRESENT_INDEX = 0x800D0B50u, DISPLAY_INDEX = 0x800D0B54u;
constexpr uint32_t PB_WORDS = 0x800D0B58u, OT_WORDS = 0x800D0B60u;
constexpr uint32_t ANIMATION_FRAMES = 0x800D0B68u, LEVEL_NAMES = 0x800D0B6Cu, RACE_FLAG = 0x800D0BC4u;
constexpr uint32_t PAUSE_BYTE = 0x800D0BE4u, DEBUG_FORMAT = 0x800D0BE8u;
constexpr uint32_t SCREEN_MODE = 0x800D248Cu, VIEW_WIDTH = 0x800D2490u, VIEW_HEIGHT = 0x800D2494u;
constexpr uint32_t VIEW_INDEX = 0x800D249Cu, PROJECTION_WORDS = 0x800D24A0u, LIGHTS = 0x800D24ACu;
constexpr uint32_t RACE_STATE = 0x800D261Cu;
constexpr uint32_t SPLIT_PACKETS = 0x800D280Cu, COPY_PACKET = 0x800D28CCu, MAIN_PACKETS = 0x800D28ECu;
constexpr uint32_t QUADS = 0x8011766Cu, INIT_WORDS = 0x801177FCu;
constexpr uint32_t DRAW_ENVS = 0x8011780Cu, DISPLAY_ENVS = 0x801178CCu;
constexpr uint32_t SLOT_BASE = 0x801178FCu, SLOT_LIMIT = 0x8011790Cu, SLOT_CX = 0x8011791Cu, SLOT_CY = 0x8011792Cu;
constexpr uint32_t ANCHOR = 0x80117938u;
constexpr uint32_t VIEW_MATRIX = 0x8011A79Cu, CAMERA_MATRIX = 0x8011A7BCu;
constexpr uint32_t ASPECT_MATRIX = 0x8011A7DCu, LIGHT_MATRIX = 0x8011A7FCu;
constexpr uint32_t LIGHT_COLOUR_DEFAULTS = 0x800BD070u, LIGHT_DEFAULTS = 0x800BD090u, VIEW_DEFAULTS = 0x800BD0B0u;
constexpr uint32_t ROOT_TABLE = 0x800B904Cu;
constexpr uint32_t STOP_MESSAGE = 0x800CD464u;
constexpr uint32_t SYSTEM_SERVICES = 0x8011DF28u;

// Where the tests put the tables and buffers.
constexpr uint32_t OT0 = 0x80150000u, OT1 = 0x80152000u;
constexpr uint32_t PB0 = 0x80154000u, PB1 = 0x80175000u;
inline uint32_t ot(uint32_t b) { return b ? OT1 : OT0; }
inline uint32_t entry(uint32_t b, uint32_t e) { return ot(b) + 4 * e; }

// The frame manager's routines.
constexpr uint32_t DISPLAY_INIT = 0x80010BF4u, SET_TINT = 0x80010DB4u, LEVEL_WORD_SET = 0x80010DD4u;
constexpr uint32_t ANCHOR_STORE = 0x80010DE4u, FRAME_CLOCK = 0x80010E28u, SET_CLEAR = 0x80010E34u;
constexpr uint32_t CLEAR_BY_NAME = 0x80011310u, PROJECTION_SETUP = 0x800113F8u, UNREAD_SET = 0x800115B0u;
constexpr uint32_t SCREEN_ENVS = 0x800115C0u, DISPLAY_RESET = 0x80011724u, RESUME = 0x80011798u;
constexpr uint32_t STOP = 0x800117E0u, SELECT_SLOT = 0x800118E0u, DEFINE_SLOT = 0x80011954u;
constexpr uint32_t FRAME_BEGIN = 0x80011A40u, FRAME_END = 0x80011CACu, PRESENT = 0x80011D28u;
constexpr uint32_t DRAW_DONE_CB = 0x8001219Cu, VBLANK_CB = 0x8001224Cu, FRAME_2D = 0x800122CCu;
constexpr uint32_t SWAP_2D = 0x800122F4u, INSERT_FRONT = 0x8001256Cu, INSERT_DEPTH = 0x800125A8u;
constexpr uint32_t VIEW_TRIANGLE = 0x800125F0u, ALLOCATE = 0x8001274Cu, KEEP_WORDS = 0x8001277Cu;

// Neighbours.
constexpr uint32_t PLAYER_COUNT = 0x80014004u, SINE = 0x80010ADCu, WORD_COPY = 0x800109F4u;
constexpr uint32_t GTE_KERNEL_PATCH = 0x800AA4A8u;
constexpr uint32_t CRITICAL_ENTER = 0x800A35DCu, CRITICAL_LEAVE = 0x800A2D08u;
constexpr uint32_t VBLANK_WAIT = 0x800A38CCu;

inline uint32_t queued(void) { return LW(QUEUED); }
inline uint32_t build_index(void) { return LW(BUILD_INDEX); }

// The ordering tables and packet buffers where the tests put them.
inline void plant_frame_tables(void) {
    guest_data_plant_values("ordering_table_words", {OT0, OT1});
    guest_data_plant_values("packet_buffer_words", {PB0, PB1});
}

// The sine as the game's table gives it: radians x 4096 in, 4.12 out.
inline void fake_sine(void) {
    sandbox_fake(SINE, [](const sandbox_args& a) {
        R[2] = (uint32_t)(int32_t)std::lround(std::sin((double)(int32_t)a.a[0] / 4096.0) * 4096.0);
    });
}

// The square-root table as the projection reads it: entry m the root of m x 2^20.
inline void plant_root_table(void) {
    std::vector<uint32_t> t(4096);
    for (uint32_t m = 0; m < 4096; m++) t[m] = (uint32_t)std::lround(std::sqrt((double)m) * 1024.0) & 0xFFFFu;
    guest_data_plant_values("sqrt_table", t);
}

inline uint32_t players_answer = 1;
inline void fake_players(uint32_t n) {
    players_answer = n;
    sandbox_fake(PLAYER_COUNT, [](const sandbox_args&) { R[2] = players_answer; });
}

// The link of an ordering-table entry or packet (24 bits).
inline uint32_t link_of(uint32_t at) { return LW(at) & 0x00FFFFFFu; }
// The packets linked at an entry, in drawing order (up to the next entry's address).
inline std::vector<uint32_t> packets_at(uint32_t b, uint32_t e) {
    std::vector<uint32_t> v;
    uint32_t next = e == 0 ? gpu_lib::END_PACKET & 0x00FFFFFFu : entry(b, e - 1) & 0x00FFFFFFu;
    uint32_t x = link_of(entry(b, e));
    for (int guard = 0; guard < 64 && x != next && x != 0x00FFFFFFu; guard++) {
        v.push_back(x | 0x80000000u);
        x = link_of(x | 0x80000000u);
    }
    return v;
}

} // namespace frame_test
