// The track collision data of a built-in track, the image of its file: a 240-byte header,
// then the cells, sections, planes, panels, triggers and camera path points back to back.
#pragma once
#include "runtime/guest/fields.h"

// Header.
constexpr field<uint32_t> TRACK_CELL_COUNT{0};
constexpr field<uint32_t> TRACK_SECTION_COUNT{4};
constexpr field<uint32_t> TRACK_PLANE_COUNT{8};
constexpr field<uint32_t> TRACK_PANEL_COUNT{12};          // (the edge count)
constexpr field<uint32_t> TRACK_TRIGGER_COUNT{16};
constexpr field<uint32_t> TRACK_CAMERA_POINT_COUNT{20};
constexpr uint32_t TRACK_GRID_POSITION = 24;               // slot i: a fixed_vector at 24 + 16 i
constexpr uint32_t TRACK_GRID_ORIENTATION = 120;           // slot i: a quaternion at 120 + 16 i
constexpr uint32_t TRACK_GRID_SLOTS = 6;
constexpr uint32_t TRACK_GRID_STEP = 16;
constexpr field<uint32_t> TRACK_CELLS{216};                // the tables' addresses, set by the loader
constexpr field<uint32_t> TRACK_SECTIONS{220};
constexpr field<uint32_t> TRACK_PLANES{224};
constexpr field<uint32_t> TRACK_PANELS{228};
constexpr field<uint32_t> TRACK_TRIGGERS{232};
constexpr field<uint32_t> TRACK_CAMERA_PATH{236};
constexpr uint32_t TRACK_HEADER_SIZE = 240;

// track_cell (20 bytes).
constexpr uint32_t TRACK_CELL_SIZE = 20;
constexpr field<uint16_t> CELL_FLAGS{0};
constexpr field<uint16_t> CELL_PARAMETER{2};               // gate number, trigger index, first section ...
constexpr field<uint8_t> CELL_SURFACE{4};
constexpr field_array<int8_t> CELL_ORIGIN{5, 3};           // in units of 2^20
constexpr field<uint16_t> CELL_PROGRESS{8};                // x 10: the cell's place along the route
constexpr field<uint8_t> CELL_PLANE_COUNT{10};
constexpr field<uint8_t> CELL_PANEL_COUNT{11};             // (its edge count)
constexpr field<uint16_t> CELL_FIRST_PLANE{12};
constexpr field<uint16_t> CELL_FIRST_PANEL{14};
constexpr field<uint32_t> CELL_BODY_LIST{16};              // world list head: the bodies in the cell (cell_body_list)
constexpr uint32_t CELL_ORIGIN_SHIFT = 20;
constexpr uint32_t CELL_GATE = 0x0001;
constexpr uint32_t CELL_TRIGGER = 0x0002;
constexpr uint32_t CELL_SECTION = 0x0800;                  // a road-strip cell between two sections
constexpr uint32_t CELL_FEEDBACK = 0x4000;                 // the surface byte is a feedback direction

// track_section (24 bytes): four points of three s16 whole units.
constexpr uint32_t TRACK_SECTION_SIZE = 24;
constexpr field_array<int16_t> SECTION_COORDINATE{0, 12};  // point p, axis c at 3 p + c
constexpr uint32_t SECTION_POINTS = 4;

// track_plane (12 bytes).
constexpr uint32_t TRACK_PLANE_SIZE = 12;
constexpr field_array<int16_t> PLANE_NORMAL{0, 3};         // 4.12, into the cell
constexpr field<int16_t> PLANE_DISTANCE{6};                // whole units
constexpr field<uint16_t> PLANE_NEIGHBOUR{8};              // the cell across an open plane
constexpr field<uint8_t> PLANE_KIND{10};
constexpr uint32_t PLANE_OPEN = 0;                         // a passage to the neighbour

// track_panel (20 bytes, the track edge): a point and two directions of three s16, a length.
constexpr uint32_t TRACK_PANEL_SIZE = 20;
constexpr field_array<int16_t> PANEL_POINT{0, 3};
constexpr field_array<int16_t> PANEL_DIRECTION{6, 3};
constexpr field_array<int16_t> PANEL_NORMAL{12, 3};
constexpr field<int16_t> PANEL_LENGTH{18};

// track_trigger (12 bytes).
constexpr uint32_t TRACK_TRIGGER_SIZE = 12;
constexpr field<uint16_t> TRIGGER_FLAGS{0};
constexpr field<uint16_t> TRIGGER_ANIMATION_A{2};
constexpr field<uint16_t> TRIGGER_ANIMATION_B{4};
constexpr uint32_t TRIGGER_STARTS_A = 0x0002;
constexpr uint32_t TRIGGER_STARTS_B = 0x0004;              // only together with A

// camera_path_point (32 bytes): two fixed_vectors.
constexpr uint32_t CAMERA_PATH_POINT_SIZE = 32;
