// The car text table: five text fields per game car that the two-player set-up shows,
// parsed from a text file of the data package. The table is reached through the car
// catalogue's relocation of its guest home (car_text_table).
#pragma once
#include <cstdint>

constexpr uint32_t CAR_TEXT_CARS = 41;          // the game's cars 0..40
constexpr uint32_t CAR_TEXT_FIELDS = 5;
constexpr uint32_t CAR_TEXT_FIELD_SIZE = 20;    // a field: at most 19 characters and a terminator
constexpr uint32_t CAR_TEXT_RECORD_SIZE = 100;  // one car's five fields
constexpr uint32_t CAR_TEXT_TABLE_SIZE = 4100;  // also the room of the load buffer
constexpr uint8_t CAR_TEXT_FIELD_END = '|';
