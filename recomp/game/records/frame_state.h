// The frame manager's state: the fields of the frame state block (gp+0x1884..gp+0x1903) and
// the small-data words beside it, shared by the frame manager, the flip, the views and the
// drawers that allocate packets. Fields of the block are typed globals made from the block.
#pragma once
#include "generated/recomp/game/frame/game_frame.h"
#include "runtime/guest/fields.h"

// The frame state block.
constexpr guest_var<uint32_t> FRAME_ENV_PACKET{FRAME_STATE + 0x00, 1};   // the draw environment packet the last present built
constexpr guest_var<uint8_t> FRAME_PRESENTING{FRAME_STATE + 0x04, 1};    // a present is in progress
constexpr guest_var<uint8_t> FRAME_FLIP_ENABLED{FRAME_STATE + 0x05, 1};  // frames may be queued and presented
constexpr guest_var<int32_t> FRAME_QUEUED{FRAME_STATE + 0x08, 1};        // frames queued, 0..2
constexpr guest_var<uint32_t> FRAME_HOLD_COUNT{FRAME_STATE + 0x0C, 1};   // stop-flipping calls not yet resumed
constexpr guest_var<uint32_t> FRAME_VBLANKS{FRAME_STATE + 0x10, 1};      // +1 per vertical blank
constexpr guest_var<uint32_t> FRAME_SPARE_WORD{FRAME_STATE + 0x14, 1};   // zeroed at display init, read by nothing
constexpr guest_var<uint32_t> FRAME_BLANK_LINES{FRAME_STATE + 0x18, 1};  // the line count taken at the last vertical blank
constexpr guest_var<uint8_t> FRAME_BUILDING{FRAME_STATE + 0x1C, 2};      // per buffer: being built
constexpr guest_var<uint8_t> FRAME_ENDED{FRAME_STATE + 0x1E, 2};         // per buffer: queued by frame end
constexpr guest_var<uint32_t> FRAME_TINT{FRAME_STATE + 0x20, 1};         // 0x00BBGGRR, 0x808080 neutral
constexpr guest_var<int32_t> FRAME_PROJECTION{FRAME_STATE + 0x24, 1};    // the projection plane distance
constexpr guest_var<uint32_t> FRAME_BACKGROUND_QUADS{FRAME_STATE + 0x28, 1}; // background quads in use
constexpr guest_var<uint8_t> FRAME_CLEAR_COLOUR{FRAME_STATE + 0x2C, 3};  // r, g, b
constexpr guest_var<uint32_t> FRAME_DEBUG_STREAM{FRAME_STATE + 0x30, 1}; // the debug text stream id
constexpr guest_var<uint8_t> FRAME_UNREAD_FLAG{FRAME_STATE + 0x34, 1};   // set by engine service +12, read by nothing
constexpr guest_var<uint8_t> FRAME_BACKGROUND_SHOWN{FRAME_STATE + 0x35, 1}; // frame begin links the background quads
constexpr guest_var<uint8_t> FRAME_START_BYTES{FRAME_STATE + 0x38, 3};   // cleared at every frame start, read by nothing
constexpr guest_var<uint8_t> FRAME_INIT_BYTE{FRAME_STATE + 0x3B, 1};     // zeroed at display init
constexpr guest_var<uint16_t> FRAME_SCREEN_WIDTH{FRAME_STATE + 0x3C, 1}; // 384 or 640
constexpr guest_var<uint32_t> FRAME_CLOCK{FRAME_STATE + 0x40, 1};        // +17 per vertical blank: milliseconds
constexpr guest_var<uint32_t> FRAME_KEPT_WORDS{FRAME_STATE + 0x44, 2};   // the two words the clear-colour pair setter keeps
constexpr guest_var<int32_t> FRAME_FAR_DISTANCE{FRAME_STATE + 0x4C, 1};  // 5400
constexpr guest_var<uint32_t> FRAME_VIEW_FRAMES{FRAME_STATE + 0x50, 1};  // drawn frames counted by engine service +16
constexpr guest_var<uint32_t> FRAME_BUILD_INDEX{FRAME_STATE + 0x54, 1};  // the buffer (0 or 1) being built
constexpr guest_var<int32_t> FRAME_CENTRE_X{FRAME_STATE + 0x58, 1};      // the current view's centre
constexpr guest_var<int32_t> FRAME_CENTRE_Y{FRAME_STATE + 0x5C, 1};
constexpr guest_var<int32_t> FRAME_NEAR_WORD{FRAME_STATE + 0x60, 1};     // 100 after the projection set-up, read by nothing
constexpr guest_var<uint32_t> FRAME_LEVEL_WORD{FRAME_STATE + 0x64, 1};   // kept by its setter, read by nothing
constexpr guest_var<uint8_t> FRAME_VIEW_SLOT{FRAME_STATE + 0x68, 1};     // the view slot defined last
constexpr guest_var<uint32_t> FRAME_PACKET_POINTER{FRAME_STATE + 0x6C, 1}; // the next free byte of the packet buffer
constexpr guest_var<uint32_t> FRAME_VIEW_BASE{FRAME_STATE + 0x70, 1};    // the current view's ordering-table base entry
constexpr guest_var<uint32_t> FRAME_PACKET_BYTES_LEFT{FRAME_STATE + 0x74, 1};
constexpr guest_var<uint32_t> FRAME_VIEW_DEPTH_LIMIT{FRAME_STATE + 0x78, 1};
constexpr guest_var<uint32_t> FRAME_ANCHOR_RADIUS{FRAME_STATE + 0x7C, 1}; // the anchor radius squared

// Every frame starts with this packet budget.
constexpr uint32_t FRAME_PACKET_BUDGET = 132600;
// The ordering tables have 2048 entries; a frame is drawn from its top entry down to 0.
constexpr uint32_t ORDERING_TABLE_ENTRIES = 2048;
constexpr uint32_t TOP_ENTRY_ONE_PLAYER = 1023;
constexpr uint32_t TOP_ENTRY_SPLIT = 2039;
constexpr uint32_t BACKGROUND_QUAD_SIZE = 40;
constexpr uint32_t BACKGROUND_QUADS_PER_BUFFER = 200; // bytes of one buffer's five quads
