// The player input record: 98 bytes per player from the controller module's per-frame
// input, read by the race through the input service table, by the engine sound and by the
// online layer, which copies whole records.
#pragma once
#include "runtime/guest/fields.h"

constexpr field_array<int16_t> INPUT_AXIS{0, 8};      // axis values 0..255 at +0, +2, ... +14
constexpr field_array<uint8_t> INPUT_FLAG{16, 5};     // the flags of logical buttons 8..12
constexpr field<int16_t> INPUT_THROTTLE{22};           // the smoothed throttle level 0..255
constexpr field<uint8_t> INPUT_SMALL_MOTOR{24};        // 1 on, 0 off: the first actuator byte
constexpr field<uint8_t> INPUT_LARGE_MOTOR{25};        // 0..255: the second actuator byte
constexpr field_array<uint8_t> INPUT_RESET_BYTES{26, 8}; // 127 after the analogue reset, read by nothing
constexpr uint32_t INPUT_MOTOR_BYTES = 24;             // the actuator data the driver sends
constexpr uint32_t PLAYER_INPUT_RECORD_SIZE = 98;
