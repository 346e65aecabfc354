// What the controller module's tests share: the module's addresses as the program lays them
// out, synthetic receive buffers, button maps with chosen masks, the input records' fields,
// and a call helper.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/recomp/lib_gpu_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

extern int multiplayer_race_mode;

namespace input_test {

using gpu_lib::call;
using gpu_lib::call_args;

// Guest memory of the module.
constexpr uint32_t RECORDS = 0x8011B2B8u, RECORD_SIZE = 98;
constexpr uint32_t BUFFERS = 0x8011B388u, BUFFER_SIZE = 34;
constexpr uint32_t MAPS = 0x8011B3D8u, MAP_SIZE = 116;
constexpr uint32_t LAST_STATUS = 0x800D0C5Cu;
constexpr uint32_t SELECT = 0x800D0C60u;
constexpr uint32_t PRESENCE_PREVIOUS = 0x800D0CC8u, PRESENCE_CURRENT = 0x800D0CCAu;
constexpr uint32_t TEST_START = 0x800D0CCCu, TEST_CHECKED = 0x800D0CD0u, TEST_RUNNING = 0x800D0CD4u;
constexpr uint32_t MOTOR_START = 0x800D24E4u;
constexpr uint32_t PREVIOUS_CALL = 0x800D24ECu;
constexpr uint32_t RESET_DONE = 0x800D24F4u;
constexpr uint32_t TIMERS_OFF = 0x800D24F6u;
constexpr uint32_t PAUSE_LEVELS = 0x800D24F8u;
constexpr uint32_t OFFSETS_PAD = 0x800BDBD0u, OFFSETS_TWIST = 0x800BDBD6u;
constexpr uint32_t CURVE_B = 0x800BDBDCu, CURVE_A = 0x800BDBECu;
constexpr uint32_t ACTUATOR_MAPS = 0x800BDBFCu;
constexpr uint32_t DEFAULT_MAP = 0x800BDC08u;
constexpr uint32_t NAME_TABLE = 0x800BDC7Cu;
constexpr uint32_t WORD_TABLE = 0x800BDCBCu;
constexpr uint32_t ANY_DISPATCH = 0x800CD9DCu, ONE_DISPATCH = 0x800CDA4Cu;
constexpr uint32_t READER_DISPATCH = 0x800CDABCu;
constexpr uint32_t NAME_DISPATCH = 0x800CDAF4u, ASSIGN_DISPATCH = 0x800CDB2Cu;
constexpr uint32_t EMPTY_STRING = 0x800D0BB8u;
constexpr uint32_t SERVICE_TABLE = 0x8012FCDCu;
constexpr uint32_t SYSTEM_SERVICES = 0x8011DF28u;
constexpr uint32_t FRAME_CLOCK = 0x800D240Cu;

// The module's routines.
constexpr uint32_t FRAME_INPUT = 0x8001B0ECu;
constexpr uint32_t ONE_FRAME = 0x8001BEC0u;
constexpr uint32_t BUTTON_FLAGS = 0x8001BF1Cu;
constexpr uint32_t CHOOSE_MAPPING = 0x8001C344u;
constexpr uint32_t DIGITAL_AXES = 0x8001C480u;
constexpr uint32_t FRAME_RAMPS = 0x8001C998u;
constexpr uint32_t VIBRATION_TIMERS = 0x8001CCC4u;
constexpr uint32_t ANALOGUE_AXES = 0x8001CEE4u;
constexpr uint32_t START_UP = 0x8001D320u;
constexpr uint32_t ANALOGUE_RESET = 0x8001D3FCu;
constexpr uint32_t INTERPOLATE = 0x8001D970u;
constexpr uint32_t CURVE_LOOKUP = 0x8001D9ECu;
constexpr uint32_t THROTTLE = 0x8001DA74u;
constexpr uint32_t RUMBLE = 0x8001B7B4u;
constexpr uint32_t PULSE = 0x8001B934u;
constexpr uint32_t VIBRATION_TEST = 0x8001D5A8u;
constexpr uint32_t PRESENCE = 0x8001D494u;
constexpr uint32_t SWITCH_READ = 0x8001D548u;
constexpr uint32_t SWITCH_WRITE = 0x8001D578u;
constexpr uint32_t TIMERS_SWITCH = 0x8001DAA4u;
constexpr uint32_t PAUSE_STOP = 0x8001D6E8u;
constexpr uint32_t PAUSE_END = 0x8001D850u;
constexpr uint32_t INSTALL = 0x8001BD88u, REMOVE = 0x8001BE94u;

// Neighbours.
constexpr uint32_t DRIVER_INIT = 0x800A77C4u, DRIVER_START = 0x800A7E24u;
constexpr uint32_t PORT_STATE = 0x800A7E44u, PORT_INFO = 0x800A7F10u;
constexpr uint32_t MAPPING_REQUEST = 0x800A80DCu, ACTUATOR_DATA = 0x800A8114u;
constexpr uint32_t VBLANK_WAIT = 0x800A38CCu;
constexpr uint32_t CLOCK = 0x80010E28u;
constexpr uint32_t PLAYER_COUNT = 0x80014004u;
constexpr uint32_t GAME_SETTING = 0x8001401Cu;
constexpr uint32_t RANDOM_SEED = 0x800145C8u;
constexpr uint32_t MEMSET = 0x800A435Cu;

inline uint32_t record(uint32_t p) { return RECORDS + RECORD_SIZE * p; }
inline uint32_t buffer(uint32_t p) { return BUFFERS + BUFFER_SIZE * p; }
inline uint32_t map(uint32_t m) { return MAPS + MAP_SIZE * m; }
inline int16_t axis(uint32_t p, uint32_t i) { return (int16_t)LHU(record(p) + 2 * i); }
inline void set_axis(uint32_t p, uint32_t i, int32_t v) { SH(record(p) + 2 * i, (uint32_t)v); }
inline int16_t throttle(uint32_t p) { return (int16_t)LHU(record(p) + 22); }
inline void set_throttle(uint32_t p, int32_t v) { SH(record(p) + 22, (uint32_t)v); }
inline uint8_t flag(uint32_t p, uint32_t i) { return (uint8_t)LBU(record(p) + 16 + i); }
inline uint8_t small_motor(uint32_t p) { return (uint8_t)LBU(record(p) + 24); }
inline uint8_t large_motor(uint32_t p) { return (uint8_t)LBU(record(p) + 25); }

// A receive buffer: status, id, the buttons as held (1 = pressed; inverted into the two
// bytes as the driver leaves them) and the four analogue bytes.
struct pad_state {
    uint8_t status = 0x00, id = 0x41;
    uint16_t held = 0; // pad_bits: bits 0..7 the first byte, 8..15 the second
    uint8_t analogue[4] = {128, 128, 128, 128};
};
inline void plant_pad(uint32_t p, const pad_state& s) {
    uint32_t b = buffer(p);
    SB(b + 0, s.status);
    SB(b + 1, s.id);
    SB(b + 2, (uint8_t)~s.held);
    SB(b + 3, (uint8_t)~(s.held >> 8));
    for (uint32_t i = 0; i < 4; i++) SB(b + 4 + i, s.analogue[i]);
}
inline void unplug(uint32_t p) { SB(buffer(p), 0xFF); }

// Pad button bits (pad_bits).
constexpr uint16_t SELECT_BUTTON = 1 << 0, L3 = 1 << 1, R3 = 1 << 2, START = 1 << 3;
constexpr uint16_t UP = 1 << 4, RIGHT = 1 << 5, DOWN = 1 << 6, LEFT = 1 << 7;
constexpr uint16_t L2 = 1 << 8, R2 = 1 << 9, L1 = 1 << 10, R1 = 1 << 11;
constexpr uint16_t TRIANGLE = 1 << 12, CIRCLE = 1 << 13, CROSS = 1 << 14, SQUARE = 1 << 15;

inline void set_mask(uint32_t m, uint32_t k, uint32_t mask) { SW(map(m) + 4 * k, mask); }
inline uint32_t mask(uint32_t m, uint32_t k) { return LW(map(m) + 4 * k); }

// A race map: the directions and the frame-ramp buttons on the first byte, throttle, brake
// and the five flags on the second; every mask a single bit, as the settings screen writes
// them (second-byte masks as the byte's own bits).
constexpr uint32_t RACE_MAP[13] = {LEFT, RIGHT, CROSS >> 8, SQUARE >> 8, UP, DOWN, L3, R3,
                                   TRIANGLE >> 8, CIRCLE >> 8, R1 >> 8, L1 >> 8, L2 >> 8};
inline void plant_race_map(uint32_t m) {
    for (uint32_t k = 0; k < 13; k++) set_mask(m, k, RACE_MAP[k]);
}

// The frame clock as slot +184 of the system table reads it (the frame manager's clock).
inline void plant_clock(uint32_t now) {
    SW(SYSTEM_SERVICES + 184, CLOCK);
    SW(FRAME_CLOCK, now);
}

// Call order of fakes, by the names given.
inline std::vector<std::string> call_log;
inline void log_fake(uint32_t addr, const std::string& name, uint32_t result = 0) {
    sandbox_fake(addr, [name, result](const sandbox_args&) {
        call_log.push_back(name);
        R[2] = result;
    });
}

// The first three arguments of each call a fake saw.
struct seen {
    uint32_t a0, a1, a2;
    bool operator==(const seen& o) const { return a0 == o.a0 && a1 == o.a1 && a2 == o.a2; }
};
inline std::ostream& operator<<(std::ostream& os, const seen& c) {
    return os << "(" << std::hex << c.a0 << "," << c.a1 << "," << c.a2 << ")";
}
inline std::vector<seen> args_of(uint32_t addr) {
    std::vector<seen> v;
    for (const auto& a : sandbox_fake_calls(addr)) v.push_back({a.a[0], a.a[1], a.a[2]});
    return v;
}

// Every byte of the module's state the frame input may write: records, maps, buffers and the
// per-player words.
inline std::vector<uint8_t> module_state(void) {
    std::vector<uint8_t> s = guest_read(RECORDS, 2 * RECORD_SIZE);
    for (uint32_t a : {MAPS, LAST_STATUS, SELECT, MOTOR_START, PREVIOUS_CALL, RESET_DONE, TIMERS_OFF}) {
        std::vector<uint8_t> more = guest_read(a, a == MAPS ? 2 * MAP_SIZE : 8);
        s.insert(s.end(), more.begin(), more.end());
    }
    return s;
}

} // namespace input_test
