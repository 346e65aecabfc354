// Transform precision on custom tracks. The game's matrix times 32-bit vector routine splits
// each component into a 15-bit low part and a high part fed through the coprocessor's 16-bit
// registers, so beyond +-0x3FFFFFFF its results are wrong; custom tracks reach such
// coordinates. While a custom track is in force:
//   - around that routine, the exact 64-bit product replaces its output when an input
//     component is out of range;
//   - the world pass's race view (rotation and translation) is captured once per frame, and
//     composed with the game's camera matrix in double precision for the track's drawing;
//   - a car body's view translation in the car-part queue is recomputed in 64 bits.
// Outside custom tracks every hook here does nothing. The seams of runtime/seams
// (track_precision.h, track_world.h, track_cars.h) reach these once the layer is installed.
// Main thread only, inside translated game code.
#pragma once
#include <cstdint>

#include "runtime/guest/hooks.h"

constexpr int32_t TRACK_PRECISION_RANGE = 0x3FFFFFFF;
constexpr uint32_t TRACK_PRECISION_REPORTS = 8;

// At entry of the routine (guest 0x800A2BA8) with its registers 4, 5, 6; fills the record.
void track_repair_begin(track_precision_record* record, uint32_t matrix, uint32_t vector, uint32_t output);
// At its exit: an active record's results go to the output words and registers 8..10.
void track_repair_finish(const track_precision_record* record);
// In the world pass after the view set-up (register 20): the race view record.
void track_repair_view_capture(uint32_t address);
// Forgets the captured view.
void track_precision_view_reset(void);
// 1 with the captured race view composed with the game's camera (nine doubles, row-major, and
// three), else 0.
int track_precision_view_read(double matrix[9], double translation[3]);
// At entry of the car-part queue append (registers 4 and 5): the part mesh record and the
// view record the game computed for it.
void track_repair_car_queue(uint32_t part, uint32_t view);

// The correction line logged, and the car-view repair lines (for tests: back to none).
void track_precision_forget(void);
