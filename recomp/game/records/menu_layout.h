// The front end's screen layouts and what they hold: text items, glyph strings, label and
// option records, character rows, 3D objects with their live states, help lines and
// scrolling item tables. Positions of texts are text units (x 640 across, y 512 down); the
// 3D objects stand on the 0..1000 virtual screen.
#pragma once
#include "runtime/guest/fields.h"

// menu_layout: counts are bytes, each list's address a word.
constexpr field<uint8_t> LAYOUT_ITEM_COUNT{0};
constexpr field<uint32_t> LAYOUT_ITEMS{4};              // menu_text_item array
constexpr field<uint8_t> LAYOUT_LABEL_COUNT{8};
constexpr field<uint32_t> LAYOUT_LABELS{12};            // menu_label array (the first label list)
constexpr field<uint8_t> LAYOUT_OPTION_COUNT{16};
constexpr field<uint32_t> LAYOUT_OPTIONS{20};           // menu_label array (the selectable options)
constexpr field<uint8_t> LAYOUT_ROW_COUNT{24};
constexpr field<uint32_t> LAYOUT_ROWS{28};              // menu_char_row array (marker entries)
constexpr field<uint8_t> LAYOUT_OBJECT_COUNT{32};
constexpr field<uint32_t> LAYOUT_OBJECT_ENTRIES{36};    // menu_object_entry array
constexpr field<uint32_t> LAYOUT_OBJECT_STATES{40};     // menu_object_state array, 0 when none is made
constexpr field_array<uint8_t> LAYOUT_HIGHLIGHT_COLOUR{44, 3}; // red, green, blue of the selected option
constexpr uint32_t MENU_LAYOUT_COUNT = 30;              // entries of menu_layout_table

// menu_text_item (44 bytes).
constexpr uint32_t TEXT_ITEM_SIZE = 44;
constexpr uint32_t ITEM_TEXT = 0;                       // NUL-terminated below 24 characters
constexpr uint32_t ITEM_TEXT_ROOM = 24;
constexpr field<uint8_t> ITEM_GLYPH_COUNT{24};          // 0..24
constexpr field<uint32_t> ITEM_GLYPHS{28};              // menu_glyph array of 24 entries
constexpr field<int16_t> ITEM_X{32};                    // left edge, or centre when centred
constexpr field<int16_t> ITEM_Y{34};
constexpr field<int16_t> ITEM_STYLE{36};                // stored with the item, read by nothing
constexpr field<uint8_t> ITEM_SLIDE{38};                // 0 none, 1 left, 2 right
constexpr field<uint8_t> ITEM_CENTRED{39};
constexpr field<uint8_t> ITEM_FONT{40};                 // 2: every glyph advances 35
constexpr field_array<uint8_t> ITEM_COLOUR{41, 3};
constexpr uint32_t ITEM_GLYPH_CAPACITY = 24;

// Slide sides of items, labels and options, and the slide's distance.
constexpr uint32_t SLIDE_NONE = 0, SLIDE_LEFT = 1, SLIDE_RIGHT = 2;
constexpr int32_t SLIDE_DISTANCE = 640;
constexpr uint32_t FONT_FIXED = 2;                      // the font kind that advances 35 a glyph
constexpr int32_t FIXED_ADVANCE = 35;

// menu_glyph (10 bytes).
constexpr uint32_t MENU_GLYPH_SIZE = 10;
constexpr field<uint8_t> MENU_GLYPH_CODE{0};
constexpr field<int16_t> MENU_GLYPH_X{2};               // where it is drawn
constexpr field<int16_t> MENU_GLYPH_Y{4};
constexpr field<int16_t> MENU_GLYPH_TARGET_X{6};        // where it rests (its home)
constexpr field<int16_t> MENU_GLYPH_TARGET_Y{8};

// menu_label (24 bytes): the label list's and the option list's records.
constexpr uint32_t MENU_LABEL_SIZE = 24;
constexpr field<uint16_t> LABEL_LINE{0};                // front-end text line of its text
constexpr field<uint8_t> LABEL_GLYPH_COUNT{2};
constexpr field<uint32_t> LABEL_GLYPHS{4};              // 0 when none is built
constexpr field<int16_t> LABEL_LEFT{8};
constexpr field<int16_t> LABEL_RIGHT{10};
constexpr field<int16_t> LABEL_Y{12};
constexpr field_array<uint8_t> LABEL_COLOUR{16, 3};
constexpr field<uint8_t> LABEL_SLIDE{19};               // options: 1 also means left-aligned

// menu_char_row (20 bytes): a marker entry, its characters in a buffer of its own.
constexpr uint32_t MENU_ROW_SIZE = 20;
constexpr field<uint32_t> ROW_TEXT{0};                  // 0 when no buffer is made
constexpr field<int16_t> ROW_LENGTH{4};                 // character cells, drawn when above 0
constexpr field<int16_t> ROW_LEFT{6};
constexpr field<int16_t> ROW_RIGHT{8};
constexpr field<int16_t> ROW_Y{10};
constexpr field_array<uint8_t> ROW_COLOUR{14, 3};
constexpr field<uint8_t> ROW_MADE{17};                  // 0 once the buffer is made
constexpr int32_t ROW_ADVANCE = 15;

// menu_object_entry (16 bytes, the executable's data).
constexpr uint32_t MENU_OBJECT_ENTRY_SIZE = 16;
constexpr field<uint32_t> OBJECT_NAME{0};               // the model's name, the registry's key
constexpr field<int16_t> OBJECT_X{4};                   // on the 0..1000 virtual screen
constexpr field<int16_t> OBJECT_Y{6};
constexpr field<int16_t> OBJECT_DEPTH{8};
constexpr field<uint8_t> OBJECT_SLIDE{10};              // 0 in place, 2 from and to the right
constexpr field<uint16_t> OBJECT_SCALE{12};             // percent
constexpr uint32_t OBJECT_IN_PLACE = 0, OBJECT_FROM_RIGHT = 2;

// menu_object_state (68 bytes, live): positions on the menu plane, rotations in radians x 4096.
constexpr uint32_t MENU_OBJECT_STATE_SIZE = 68;
constexpr field_array<int32_t> STATE_POSITION{0, 3};
constexpr field_array<int32_t> STATE_TARGET{16, 3};
constexpr field_array<int32_t> STATE_ROTATION{32, 3};
constexpr field_array<int32_t> STATE_TARGET_ROTATION{48, 3};
constexpr field<int16_t> STATE_TARGET_SCALE{64};        // percent
constexpr field<int16_t> STATE_SCALE{66};               // percent, as drawn

// menu_ticker (24 bytes): a screen's scrolling help line.
constexpr uint32_t MENU_TICKER_SIZE = 24;
constexpr field<uint16_t> TICKER_LINE{0};               // front-end text line
constexpr field<int32_t> TICKER_LEFT{4};                // characters drawn only right of it
constexpr field<int32_t> TICKER_RIGHT{8};               // and left of it
constexpr field<int32_t> TICKER_Y{12};
constexpr field<int32_t> TICKER_START{16};
constexpr field<int32_t> TICKER_X{20};                  // first character's x, 20.12

// menu_item_table (32 bytes) and its 8-byte entries: a roll of labels climbing a window.
constexpr field<uint32_t> ITEM_TABLE_ENTRIES{0};
constexpr field<int32_t> ITEM_TABLE_LEFT{4};
constexpr field<int32_t> ITEM_TABLE_RIGHT{8};
constexpr field<int32_t> ITEM_TABLE_TOP{12};
constexpr field<int32_t> ITEM_TABLE_BOTTOM{16};
constexpr field<int32_t> ITEM_TABLE_START{20};
constexpr field<int32_t> ITEM_TABLE_POSITION{24};       // row 0's y, 20.12
constexpr field<int32_t> ITEM_TABLE_COUNT{28};
constexpr uint32_t MENU_ITEM_ENTRY_SIZE = 8;
constexpr field<uint8_t> ITEM_ENTRY_SHADE{0};           // 0 white, else grey
constexpr field<uint32_t> ITEM_ENTRY_LABEL{4};
constexpr int32_t ITEM_TABLE_ROW_HEIGHT = 24;
