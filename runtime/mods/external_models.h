// External car models: a mod car with an OBJ model is drawn with that model in place of its
// donor's body and wheel parts.
//
//   external_models.cpp       the per-car model slots (load, reset), the pivots captured
//                             whenever the game relocates a car model, and the preparation at
//                             a car's first draw (fit to the game's body, textures, GPU meshes
//                             or the triangle drawer's caches)
//   external_models_draw.cpp  the drawing: the part hook asked by the game's car-part drawers,
//                             mesh or triangle packets linked into the ordering table through
//                             pseudo addresses, and the DMA walker's two callbacks
//
// The seam: the car code's capture and part hooks and the walker's callbacks reach these
// through external_models_hooks and io_hooks; the default is no external model (nothing is
// kept, every part is drawn by the game). Main thread only.
#pragma once
#include <cstdint>

#include "generated/guest_names.h"
#include "runtime/gfx/gpu.h"
#include "runtime/gfx/skr/mesh.h"
#include "runtime/guest/hooks.h"

// ---------------------------------------------------------------------------
// Figures
constexpr int EXTERNAL_CARS = 256;
constexpr int EXTERNAL_PIVOTS = 128;
constexpr uint32_t EXTERNAL_MAX_PARTS = 6; // part records of a game car model
constexpr uint32_t EXTERNAL_OFFSET_MAX = 0x1FFFFF; // offsets inside a car model file
constexpr float EXTERNAL_FLAT = 1e-6f;           // an OBJ body thinner than this is not fitted
constexpr int EXTERNAL_TEXTURE_UNRESOLVED = -2;
constexpr int EXTERNAL_MESSAGE_BYTES = 1600; // a reader's message: its path and what is wrong

// Guest data the external models read.
constexpr uint32_t EXTERNAL_CAR_OBJECT_TABLE = GUEST_CAR_OBJECT_TABLE; // car_object_table: 6 cars x 3 models
constexpr uint32_t EXTERNAL_CAR_OBJECT_WORDS = 18;
constexpr uint32_t EXTERNAL_ADDRESS_LOW_MAX = 0x1FFFE0u;                // low 21 bits of a usable record
constexpr uint32_t EXTERNAL_OT_INDEX = GUEST_FRAME_STATE + 84;          // the ordering table being built, 0..3
constexpr uint32_t EXTERNAL_OT_TABLES = GUEST_ORDERING_TABLE_WORDS;     // u32 x 4: each table's address
constexpr uint32_t EXTERNAL_VIEW_FIRST_ENTRY = GUEST_FRAME_STATE + 112; // the current view's first entry
constexpr uint32_t EXTERNAL_OT_ENTRIES = 2048;
// car_model_record
constexpr uint32_t EXT_MODEL_PART_COUNT = 0, EXT_MODEL_BODY = 4, EXT_MODEL_PARTS = 8, EXT_MODEL_VISUAL = 16;
constexpr uint32_t EXT_MODEL_RECORD_SIZE = 20;
constexpr uint32_t EXT_VISUAL_CAR_ID = 16; // byte of the car_visual_state
// body mesh and part records
constexpr uint32_t EXT_MESH_POSITION = 20; // three s32
constexpr uint32_t EXT_MESH_VERTEX_COUNT = 40, EXT_MESH_VERTICES = 44;
constexpr uint32_t EXT_MESH_VERTEX_SIZE = 8;
constexpr uint32_t EXT_PART_RECORD_SIZE = 72;

// Pseudo addresses and packets.
constexpr uint32_t EXTERNAL_PSEUDO_BASE = 0x200000u;
constexpr uint32_t EXTERNAL_PSEUDO_SPAN = 0x400000u; // 0x200000..0x5FFFFF
constexpr uint32_t EXTERNAL_BANKS = 4;
constexpr uint32_t EXTERNAL_BANK_SPAN = 0x100000u;
constexpr uint32_t EXTERNAL_BANK_PACKETS = 0x40000u;
constexpr uint32_t EXTERNAL_BANK_FIRST = 4096; // a bank's first capacity
constexpr uint32_t EXTERNAL_ENTRY_MIN = 64, EXTERNAL_ENTRY_MAX = 3368; // entry byte offsets
constexpr uint32_t EXTERNAL_DEPTH_HEADS = EXTERNAL_ENTRY_MAX / 4 + 1;   // 843
constexpr float EXTERNAL_NEAR = 1.0f;        // the near plane in camera z
constexpr float EXTERNAL_DEPTH_MAX = 65535.0f;
constexpr float EXTERNAL_TRIANGLE_DEPTH = 1.3333334f; // three corners' sum to a quad average

// ---------------------------------------------------------------------------
// Records

struct external_corner_attributes {
    float uv[3][2]; // u, 1 - v of each corner
    int32_t material;
};

// The triangle drawer's cache of one OBJ part.
struct external_part_cache {
    uint32_t triangle_count, position_count;
    uint32_t* triangles; // the part's triangle indices, in model order
    uint32_t* corners;   // three position indices per triangle
    float* positions;    // three floats per position, in game model space
    float* projected;    // seven floats per position, written per frame by the drawing
    // Per triangle what its packets take besides the positions, so that a frame reads no OBJ
    // triangle: the corners' u and flipped v, then the material.
    external_corner_attributes* attributes;
};
constexpr int EXTERNAL_PROJECTED = 7; // camera x, y, z, screen x, y, clamped z, valid

struct external_model {
    obj_model model;                        // triangle count 0: no OBJ model
    int32_t texture_slot[OBJ_MATERIALS_MAX]; // -2 unresolved, -1 none, else the renderer's slot
    int32_t state;                          // 0 not prepared, 1 prepared, -1 failed for good
    float fit[4];                           // scale, then the OBJ point the body's mapping is built around
    external_part_cache part[OBJ_PARTS];
    int32_t mesh[OBJ_PARTS]; // above 0 a mesh, -1 no triangles, 0 none
    int32_t gpu;             // 1: drawn through GPU meshes
    uint8_t colour[OBJ_MATERIALS_MAX][4];
    int32_t packet_texture[OBJ_MATERIALS_MAX]; // the texture slot a triangle packet carries (-1 none)
};

// Where a game car model puts its wheel parts, keyed by its body record's address.
struct car_pivots {
    uint32_t key; // 0: free
    uint32_t stamp;
    uint32_t part_count;
    float pivot[EXTERNAL_MAX_PARTS][3]; // part position minus body position, in the file's units
    float body_rotation[9];             // the coprocessor's rotation when the body was last drawn
    int32_t body_seen;                  // the body was drawn since the last walk ended
};

// A host record behind a pseudo address (84 bytes, as the walker hands it back).
struct external_models_packet {
    uint32_t link; // the next node
    int32_t mesh;  // 0: one triangle
    skr_packet_body body;
    int32_t texture; // a triangle's texture slot (-1 none); 0 in mesh packets
};
static_assert(sizeof(external_models_packet) == 84, "a packet is 84 bytes");

struct packet_bank {
    external_models_packet* packets;
    uint32_t count, capacity;
    int32_t consumed; // a walk read the bank since it was last reset
};

extern external_model external_cars[EXTERNAL_CARS];
extern car_pivots external_pivots[EXTERNAL_PIVOTS];
extern uint32_t external_pivot_stamp;
extern packet_bank external_banks[EXTERNAL_BANKS];
extern uint32_t external_drawing_bank;
extern uint32_t external_consumed_banks; // bit b: the current walk read bank b

// ---------------------------------------------------------------------------
// Loading, pivots and preparation
// Loads the OBJ model of mod car id (41..255) and draws its car-select preview. 1 when
// loaded; 0 (logged) when refused, the old slot left as it was.
int external_models_load(int id, const char* path);
// Frees every model, forgets the pivots and empties the packet banks (their arrays stay).
void external_models_reset(void);
// The capture at the game's car-model relocation: block is the car model file's address.
void external_models_capture(uint32_t block);
// Prepares car id for drawing with the body mesh record at body: 1 prepared, 0 it failed
// (the car keeps the game's model until the next reset).
int external_models_prepare(int id, uint32_t body);
// The game-model-space point of an OBJ point with a part's pivot (x mirrored, y and z
// swapped, scaled).
inline void external_models_map(const float fit_scale, const float pivot[3], float x, float y, float z,
                                float out[3]) {
    out[0] = -(x - pivot[0]) * fit_scale;
    out[1] = (z - pivot[2]) * fit_scale;
    out[2] = (y - pivot[1]) * fit_scale;
}
// The pivot of OBJ part p of a prepared car: the fit point for the body, the middle of its
// own bounds for a wheel.
void external_models_pivot(const external_model& car, uint32_t part, float out[3]);

// ---------------------------------------------------------------------------
// Drawing (external_models_draw.cpp)
// The part hook: 1 when packets were linked in place of the game's part.
int external_models_draw(uint32_t part);
// The walker's callbacks: 0 not ours, -1 an invalid packet, 1 drawn with its link in *link.
int external_models_dma(uint32_t address, uint32_t* link);
void external_models_dma_end(void);

// Fills the car code's and the walker's seams.
void external_models_install(void);

// ---------------------------------------------------------------------------
// The seam between the car code and the external car models: the capture of a car's model
// block in its file form when it is relocated (for the part pivots a replacement model needs)
// and the drawing of a replacement in place of a car part. The entry points are declared in
// runtime/guest/hooks.h; the external-model layer fills the seam when it starts. The default is
// no external model: nothing is kept, and every part is drawn by the game (0).
struct external_models_hooks_t {
    void (*capture_car)(uint32_t car, uint32_t block);
    int (*draw_part)(uint32_t part);
};
extern external_models_hooks_t external_models_hooks;
void external_models_hooks_set_defaults(void);
