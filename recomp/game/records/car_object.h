// The fields of a car's level-of-detail object and its visual state that the world drawing
// reads.
#pragma once
#include "runtime/guest/fields.h"

constexpr field<uint32_t> CAR_OBJECT_PARTS{0};
constexpr field<uint32_t> CAR_OBJECT_TRANSFORM{4};   // translation at twice the world scale
constexpr field<uint32_t> CAR_OBJECT_POSES{8};       // 72-byte entries, a transform first
constexpr field<uint32_t> CAR_OBJECT_RESTS{12};      // 32-byte entries, whole units
constexpr field<uint32_t> CAR_OBJECT_VISUAL{16};     // the car_visual_state
constexpr field_array<int32_t> CAR_VISUAL_LAST_POSITION{0, 3}; // the body's place at the last draw, half units
constexpr field<uint8_t> CAR_VISUAL_CAR_ID{16};       // the car id of its resource name (255: none)
constexpr field<int32_t> CAR_VISUAL_SIZE{20};         // size factor, 4096 = 1.0
constexpr field<int32_t> CAR_VISUAL_JET_HEIGHT{24};   // the rear jets' height: twice the height offset of the part transformed last (engine service +180)
constexpr field<int32_t> CAR_VISUAL_TRAVEL{28};       // the body's travel since the last draw, half units
constexpr field<uint32_t> CAR_VISUAL_EFFECTS{32};     // car-effect flags (0x10 beams, 0x20 streaks, 0x40 wreck, 0x80 burst)
constexpr field<uint32_t> CAR_VISUAL_BURST_START{36}; // the frame counter when the timed burst started
constexpr field<uint8_t> CAR_VISUAL_ACCEPTS_POSES{40};
constexpr field<uint8_t> CAR_VISUAL_LIGHT_COUNT{44};  // entries of the light list
constexpr field<uint8_t> CAR_VISUAL_STREAK_COUNT{45}; // entries of the streak list
constexpr field<uint8_t> CAR_VISUAL_THIRD_COUNT{46};  // entries of the third list
constexpr uint32_t CAR_VISUAL_LIGHTS = 48;            // 16-byte light entries, at most 16
constexpr field<int32_t> CAR_VISUAL_LIGHT_LEVEL{304}; // light-beam intensity; 0 switches the beams off
constexpr uint32_t CAR_VISUAL_STREAKS = 308;          // 12-byte streak entries, at most 4
constexpr uint32_t CAR_VISUAL_THIRDS = 360;           // 20-byte third-list entries, at most 6
constexpr field<uint32_t> CAR_VISUAL_PARAMETERS{484}; // the 308-byte model parameter block
constexpr field<uint8_t> CAR_VISUAL_POSED_PARTS{488};
constexpr field<uint8_t> CAR_VISUAL_BODY_TARGET{489};   // the body colour's fade target
constexpr field<uint8_t> CAR_VISUAL_STREAK_TARGET{490}; // the streak brightness's fade target
constexpr field<uint8_t> CAR_VISUAL_STREAK_LEVEL{491};  // the streak brightness
constexpr field<uint8_t> CAR_VISUAL_BURST_AGE{492};     // unpaused draws of the timed burst
constexpr field<uint8_t> CAR_VISUAL_INDEX{493};         // the car index
constexpr field<uint8_t> CAR_VISUAL_OWN_VIEW{494};      // 1 for a human player's car
constexpr field<uint8_t> CAR_VISUAL_ACTIVE{495};        // 0: the car and its effects are not drawn
constexpr field<uint8_t> CAR_VISUAL_BURST{496};         // the timed burst runs
constexpr field<uint8_t> CAR_VISUAL_STREAK_FADE{497};   // the streak fade is pending
constexpr field<uint8_t> CAR_VISUAL_PALETTE_CHOICE{498}; // non-zero: the palette row as loaded
constexpr field<int32_t> CAR_PARAMETER_WHEELS{124};      // the car's wheel count (4 or 6)
constexpr field_array<int32_t> CAR_PARAMETER_CENTRE{128, 3}; // the body centre (shadow, wreck, burst point), car axes
constexpr field<int32_t> CAR_PARAMETER_WIDTH{144};       // the body's width
constexpr field<int32_t> CAR_PARAMETER_ANCHOR_HEIGHT{148};
constexpr field<int32_t> CAR_PARAMETER_HEIGHT{152};      // the shadow's depth term
constexpr uint32_t CAR_PARAMETER_POINTS = 160;           // 16-byte attachment points
constexpr field<int32_t> CAR_PARAMETER_SHADOW_WIDTH{208}; // the shadow's half width
constexpr field_array<int32_t> CAR_PARAMETER_JET_WIDTHS{256, 6}; // per attachment point its jet's width
constexpr field<int32_t> CAR_PARAMETER_SHADOW_EXTRA{268}; // an eighth of it widens the shadow
constexpr field_array<int32_t> CAR_PARAMETER_JET_DEPTHS{280, 6}; // per attachment point its jet's depth

// car_part_mesh: the 72-byte record of a car body or part.
constexpr field_array<int16_t> CAR_PART_ROTATION{0, 9};    // 4.12, row by row
constexpr field_array<int32_t> CAR_PART_TRANSLATION{20, 3};
constexpr field<uint32_t> CAR_PART_BODY_ARRAY{32};          // the body's further array
constexpr field<uint32_t> CAR_PART_PART_ARRAY{36};          // a part's further array, or 0
constexpr field<uint16_t> CAR_PART_VERTEX_COUNT{40};
constexpr field<uint16_t> CAR_PART_NORMAL_COUNT{42};
constexpr field<uint32_t> CAR_PART_VERTICES{44};            // 8-byte entries: x, y, z, pad
constexpr field<uint32_t> CAR_PART_NORMALS{48};             // 8-byte entries: x, y, z (4.12), pad
constexpr field<uint32_t> CAR_PART_QUAD_COUNT{52};
constexpr field<uint32_t> CAR_PART_QUADS{56};               // 20-byte car_mesh_quad entries
constexpr field<uint16_t> CAR_PART_CLUT{64};
constexpr field<uint16_t> CAR_PART_TPAGE{66};
constexpr field<uint32_t> CAR_PART_COLOUR{68};              // red, green, blue in bits 0..23
constexpr uint32_t CAR_PART_SIZE = 72;

// car_mesh_quad: corners c0..c3 around the quad.
constexpr field_array<uint8_t> CAR_QUAD_VERTEX{0, 4};  // vertex indices of c0..c3
constexpr field_array<uint8_t> CAR_QUAD_NORMAL{4, 4};  // normal indices of c0..c3
constexpr field<uint32_t> CAR_QUAD_UV_A{8};            // high half c0's u, v; low half c3's
constexpr field<uint32_t> CAR_QUAD_UV_B{12};           // high half c1's u, v; low half c2's
constexpr field<uint16_t> CAR_QUAD_BIAS{18};           // added to the averaged depth
constexpr uint32_t CAR_QUAD_SIZE = 20;
