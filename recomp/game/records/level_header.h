// The level data file once relocated: the level header, its grid cells and the records it
// references (scenery instances, level objects, starts, paths, named objects, markers and
// palette cycles). The distant-scenery file has the same layout.
#pragma once
#include "runtime/guest/fields.h"

constexpr field<int32_t> LEVEL_GRID_W{0};
constexpr field<int32_t> LEVEL_GRID_H{4};
constexpr field<int32_t> LEVEL_ORIGIN_X{8};
constexpr field<int32_t> LEVEL_ORIGIN_Y{12};
constexpr field<int32_t> LEVEL_HEADER_WORD_16{16};
constexpr field<int32_t> LEVEL_HEADER_WORD_20{20};
constexpr field<uint32_t> LEVEL_REF_28{28};
constexpr field<uint32_t> LEVEL_LIST_COUNT{32};     // entries of the drawn-instance list
constexpr field<uint32_t> LEVEL_INSTANCE_TOTAL{36};
constexpr field<uint32_t> LEVEL_INSTANCES{40};      // scenery_instance records
constexpr field<uint32_t> LEVEL_LIST{44};           // the drawn-instance list
constexpr field<uint32_t> LEVEL_OBJECT_COUNT{48};
constexpr field<uint32_t> LEVEL_OBJECTS{52};
constexpr field<uint8_t> LEVEL_START_COUNT{56};
constexpr field<uint32_t> LEVEL_STARTS{60};
constexpr field<uint32_t> LEVEL_PATH_COUNT{64};
constexpr field<uint32_t> LEVEL_PATHS{68};
constexpr field<uint32_t> LEVEL_NAMED_COUNT{72};
constexpr field<uint32_t> LEVEL_NAMED{76};
constexpr field<uint32_t> LEVEL_CYCLE_COUNT{80};
constexpr field<uint32_t> LEVEL_CYCLES{84};
constexpr field<uint32_t> LEVEL_MARKER_COUNT{88};
constexpr field<uint32_t> LEVEL_MARKERS{92};
constexpr field<uint32_t> LEVEL_FLAGS{96};          // bit 0: +100 is the world colour
constexpr field<uint32_t> LEVEL_WORLD_COLOUR{100};
constexpr uint32_t LEVEL_HEADER_SIZE = 104;         // the grid cells follow
constexpr uint32_t LEVEL_HAS_WORLD_COLOUR = 1;

// level_cell: three references to the cell's track geometry.
constexpr uint32_t LEVEL_CELL_SIZE = 24;
constexpr field<uint32_t> CELL_GEOMETRY_A{4};
constexpr field<uint32_t> CELL_GEOMETRY_B{12};
constexpr field<uint32_t> CELL_GEOMETRY_C{20};

// scenery_instance: a transform, two links, then a game_mesh's count and faces.
constexpr uint32_t INSTANCE_SIZE = 52;
constexpr field_array<int16_t> INSTANCE_ROTATION{0, 9};
constexpr field_array<int32_t> INSTANCE_TRANSLATION{20, 3};
constexpr field<uint32_t> INSTANCE_CHILD{32};
constexpr field<uint32_t> INSTANCE_SIBLING{36};
constexpr field<uint32_t> INSTANCE_FACES{44};
constexpr field<uint32_t> INSTANCE_FLAGS{48};
constexpr uint32_t INSTANCE_DRAWN = 0x80000000u;
constexpr uint32_t INSTANCE_TRACK_STYLE = 0xE0;
constexpr uint32_t INSTANCE_SEMI_TRANSPARENT = 0x100;

// level_object.
constexpr uint32_t OBJECT_SIZE = 84;
constexpr field<uint32_t> OBJECT_FLAGS{0};
constexpr field<uint32_t> OBJECT_INSTANCE{4};
constexpr uint32_t OBJECT_POSITION = 8;
constexpr uint32_t OBJECT_VECTOR = 24;
constexpr field<int32_t> OBJECT_HEIGHT{32}; // a prop's height: half of it lowers its break-up burst
constexpr uint32_t OBJECT_ROTATION = 40;
constexpr field_array<uint32_t> OBJECT_VALUES{72, 3}; // the three words the query returns
constexpr uint32_t OBJECT_POSE_FROM_INSTANCE = 8;

// level_start.
constexpr uint32_t START_SIZE = 40;
constexpr field_array<uint32_t> START_WORDS{0, 2};
constexpr uint32_t START_ROTATION = 8;
constexpr uint32_t START_POSITION = 28;

// level_path and its keys.
constexpr uint32_t PATH_SIZE = 24;
constexpr field<uint32_t> PATH_TRANSFORM{0};
constexpr field<uint32_t> PATH_WORD_4{4};
constexpr field<uint32_t> PATH_WORD_8{8};
constexpr field<uint32_t> PATH_KEYS{12};
constexpr field<uint32_t> PATH_WORD_16{16};
constexpr field<uint32_t> PATH_WORD_20{20};
constexpr uint32_t PATH_KEY_SIZE = 28;

// named_level_object.
constexpr uint32_t NAMED_SIZE = 32;
constexpr field<uint32_t> NAMED_WORD_12{12};
constexpr field<uint32_t> NAMED_INSTANCE{16};
constexpr uint32_t NAMED_NAME = 20;

// level_marker.
constexpr uint32_t MARKER_SIZE = 24;

// palette_cycle_entry.
constexpr uint32_t CYCLE_SIZE = 44;
constexpr field<uint8_t> CYCLE_FIRST{0};
constexpr field<uint8_t> CYCLE_LAST{1};
constexpr field<int16_t> CYCLE_PERIOD{2};
constexpr field<uint16_t> CYCLE_X{4};
constexpr field<uint16_t> CYCLE_Y{6};
constexpr field<uint32_t> CYCLE_STAMP{8};
constexpr field_array<uint16_t> CYCLE_COLOURS{12, 16};
constexpr uint32_t CYCLE_COLOUR_COUNT = 16;

// The image file beside a level file: two VRAM rectangles, each followed by its pixels.
constexpr field<int16_t> VRAM_RECT_W{4};
constexpr field<int16_t> VRAM_RECT_H{6};
constexpr uint32_t VRAM_RECT_SIZE = 8;
