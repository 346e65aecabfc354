// The cars' own records: the loaders' files and per-car blocks, the render queue's entries,
// the particle memory (pools, particles, side records, emitters, shards) and the trail and
// front-end records.
#pragma once
#include "runtime/guest/fields.h"

// The transform every placement and view uses: nine 4.12 halfwords, a pad, three words.
constexpr uint32_t TRANSFORM_SIZE = 32;
constexpr uint32_t TRANSFORM_TRANSLATION = 20;
constexpr uint32_t TRANSFORM_WORDS = 8;

// Per-car tables.
constexpr uint32_t CAR_COUNT = 6;
constexpr uint32_t CAR_LODS = 3;
constexpr uint32_t CAR_VISUAL_STATE_SIZE = 500;
constexpr uint32_t GROUND_PLANE_SIZE = 20;
constexpr uint32_t IMAGE_INFO_SIZE = 36;
constexpr uint32_t PALETTE_ROW_COLOURS = 7;
constexpr uint32_t PALETTE_ROW_SIZE = 14;

// The model container in its file form.
constexpr uint32_t MODEL_HEADER_SIZE = 20;

// car_model_pack: a count, a word not read, the sizes, then the blocks.
constexpr field<uint32_t> PACK_COUNT{0};
constexpr uint32_t PACK_SIZES = 8;
constexpr uint32_t PACK_MAX_BLOCKS = 5;
// race_car_blocks (the world's car_asset_records): per car five block addresses.
constexpr uint32_t CAR_BLOCKS_SIZE = 20;
constexpr field_array<uint32_t> CAR_BLOCK{0, 5};
constexpr uint32_t BLOCK_NEAR = 0, BLOCK_FAR = 1, BLOCK_MIDDLE = 2, BLOCK_HEADER = 3, BLOCK_ATTACHMENTS = 4;
// The car header block.
constexpr uint32_t CAR_HEADER_MAGIC = 0x0B9757A5u;
constexpr uint32_t CAR_HEADER_PARAMETERS = 4;   // 308 bytes
constexpr uint32_t CAR_HEADER_SECOND = 312;     // 64 bytes
constexpr uint32_t CAR_HEADER_SIZE = 376;
// car_attachment_block: three counts and a byte, then the entries.
constexpr field<uint8_t> ATTACH_LIGHTS{0};
constexpr field<uint8_t> ATTACH_STREAKS{1};
constexpr field<uint8_t> ATTACH_THIRDS{2};
constexpr uint32_t ATTACH_ENTRIES = 4;
constexpr uint32_t LIGHT_ENTRY_FILE = 40, STREAK_ENTRY_FILE = 48, THIRD_ENTRY_FILE = 44;
constexpr uint32_t LIGHT_ENTRY = 16, STREAK_ENTRY = 12, THIRD_ENTRY = 20;
constexpr uint32_t MAX_LIGHTS = 16, MAX_STREAKS = 4, MAX_THIRDS = 6;
// A light or streak entry of the visual state: the addresses of its position and direction.
constexpr field<uint32_t> ENTRY_POSITION{0};
constexpr field<uint32_t> ENTRY_DIRECTION{4};

// car_part_queue entries.
constexpr uint32_t QUEUE_ENTRY_SIZE = 44;
constexpr uint32_t QUEUE_CAPACITY = 32; // the room before the race's words that follow the queue
constexpr field<uint32_t> QUEUE_PART{32};
constexpr field<uint32_t> QUEUE_LIT{40};

// particle_pool header (8 bytes).
constexpr uint32_t POOL_HEADER_SIZE = 8;
constexpr field<uint8_t> POOL_CAPACITY{0};
constexpr field<uint8_t> POOL_OLDEST{1};
constexpr field<uint8_t> POOL_NEXT{2};
constexpr field<uint32_t> POOL_BASE{4};

// particle (56 bytes).
constexpr uint32_t PARTICLE_SIZE = 56;
constexpr uint32_t PARTICLE_WORDS = 14;
constexpr field<uint32_t> PARTICLE_CORNERS{0};    // corner-offset record
constexpr field<uint32_t> PARTICLE_VERTICES{4};   // vertex buffer
constexpr field<uint32_t> PARTICLE_NORMALS{8};    // normal buffer
constexpr field<uint32_t> PARTICLE_ROTATION{12};  // rotation record
constexpr field_array<int32_t> PARTICLE_POSITION{16, 3};
constexpr field<uint32_t> PARTICLE_VELOCITY{28};
constexpr field<uint32_t> PARTICLE_ACCELERATION{32};
constexpr field<uint16_t> PARTICLE_FLAGS{36};
constexpr field<int16_t> PARTICLE_LIFE{38};
constexpr field<uint16_t> PARTICLE_CLUT{40};
constexpr field<uint16_t> PARTICLE_TPAGE{42};
constexpr field_array<int16_t> PARTICLE_COLOUR{44, 3};
constexpr field<uint8_t> PARTICLE_IMAGE{50};
constexpr field<uint8_t> PARTICLE_SIZE_BYTE{51};
constexpr field<uint8_t> PARTICLE_FADING{52};
constexpr uint32_t BATCHED_QUAD_COUNT = 64, SPARK_QUAD_COUNT = 20, DEBRIS_QUAD_COUNT = 48;
constexpr uint32_t PF_FACING = 0x0001, PF_ORIENTED = 0x0008, PF_SPIN = 0x0010, PF_STREAK = 0x0020;
constexpr uint32_t PF_DEBRIS = 0x0080, PF_ADDITIVE = 0x0800, PF_SPRITE = 0x1000;
constexpr uint32_t IMAGE_BATCHED = 2, IMAGE_NONE = 255;
// Side records: vectors of three words; corner offsets, vertex and normal buffers.
constexpr uint32_t VECTOR_SIZE = 12;
constexpr uint32_t CORNER_RECORD_SIZE = 48;
constexpr uint32_t QUAD_BUFFER_SIZE = 32;
// The rotation record (40 bytes).
constexpr field_array<int32_t> ROTATION_QUATERNION{0, 4};
constexpr field_array<int32_t> ROTATION_AXIS{16, 3};
constexpr field<int32_t> ROTATION_ANGLE{32};
constexpr field<int32_t> ROTATION_STEP{36};
constexpr uint32_t ROTATION_RECORD_SIZE = 40;

// Burst emitter (64 bytes).
constexpr uint32_t EMITTER_SIZE = 64;
constexpr uint32_t EMITTER_COUNT = 5;
constexpr field<int8_t> EMITTER_REPEATS{0};
constexpr field<int8_t> EMITTER_LOOP_END{1};
constexpr field<int8_t> EMITTER_LOOP_START{2};
constexpr field_array<uint32_t> EMITTER_POSITION{4, 4}; // x, y, z and a fourth word
constexpr field_array<int32_t> EMITTER_VELOCITY{20, 3};
constexpr field_array<uint8_t> EMITTER_COLOUR{36, 3};
constexpr field<int32_t> EMITTER_OFFSET_X{40};
constexpr field<int32_t> EMITTER_OFFSET_Y{44};
constexpr field<uint32_t> EMITTER_START{48};
constexpr field<uint32_t> EMITTER_END{52};
constexpr field<uint16_t> EMITTER_TICKS{56};
constexpr field<int8_t> EMITTER_FRAME{58};
constexpr field<uint8_t> EMITTER_TICKS_PER_STEP{59};
constexpr field<uint8_t> EMITTER_GROWTH{60};
constexpr field<uint8_t> EMITTER_KIND{61};
constexpr field<uint8_t> EMITTER_CAR{62};
constexpr uint32_t EMITTER_DRIFTS = 0, EMITTER_FOLLOWS_CAR = 1;

// smoke_shard (72 bytes).
constexpr uint32_t SHARD_SIZE = 72;
constexpr uint32_t SHARD_COUNT = 20;
constexpr field<uint8_t> SHARD_AGE{0};
constexpr field<int32_t> SHARD_LEFT{4};
constexpr uint32_t SHARD_POSITION = 8;
constexpr uint32_t SHARD_VELOCITY = 24;
constexpr uint32_t SHARD_MATRIX = 40;

// Wheel trails.
constexpr uint32_t TRAIL_WHEELS = 6;
constexpr uint32_t TRAIL_RECORD_SIZE = 64;
constexpr uint32_t TRAIL_CAR_SIZE = 384;
constexpr uint32_t TRAIL_A_PREV = 0, TRAIL_B_PREV = 16, TRAIL_A_NEW = 32, TRAIL_B_NEW = 48;
constexpr uint32_t TRAIL_POINT_SIZE = 16;

// The front end: per player four car-select buffers (the model, the body texture, the sound
// samples, the sound bank header).
constexpr uint32_t SELECT_BUFFERS_PER_PLAYER = 4;
inline constexpr uint32_t SELECT_BUFFER_BYTES[SELECT_BUFFERS_PER_PLAYER] = {0x4800, 0x9000, 0x6000, 0x1800};
// car_select_load (64 bytes per player).
constexpr uint32_t FRONT_LOAD_SIZE = 64;
constexpr field_array<uint32_t> FRONT_FILE_ADDRESS{0, 4}; // model, texture, bank header, samples
constexpr field_array<uint32_t> FRONT_FILE_SIZE{16, 4};
constexpr field_array<uint32_t> FRONT_FILE_OFFSET{32, 4};
constexpr uint32_t FRONT_NAME = 48;
constexpr uint32_t FRONT_NAME_ROOM = 16;
constexpr uint32_t FRONT_MODEL = 0, FRONT_TEXTURE = 1, FRONT_BANK = 2, FRONT_SAMPLES = 3;
// car_select_row (16 bytes per car id).
constexpr uint32_t SELECT_ROW_SIZE = 16;
constexpr field<uint32_t> ROW_PICTURE_SIZE{0};
constexpr field<uint32_t> ROW_PICTURE{4};
constexpr field<uint32_t> ROW_PARAMETERS{8};
constexpr field<uint32_t> ROW_SECOND{12};
// car_preview_image (36 bytes per player).
constexpr uint32_t PREVIEW_IMAGE_SIZE = 36;
constexpr field<int16_t> PREVIEW_OFFSET_X{4};
constexpr field<int16_t> PREVIEW_OFFSET_Y{6};
constexpr field<int16_t> PREVIEW_WIDTH{8};
constexpr field<int16_t> PREVIEW_HEIGHT{10};
constexpr field<uint16_t> PREVIEW_TPAGE{30};
constexpr uint32_t PREVIEW_W = 192, PREVIEW_H = 64;
constexpr uint32_t PREVIEW_PIXELS = PREVIEW_W * PREVIEW_H;
