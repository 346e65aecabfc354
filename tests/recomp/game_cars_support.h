// What the cars' tests share: the routines' and tables' addresses, a fresh guest with the
// coprocessor's precise vertices on, the frame's ordering table and packet buffer, the
// view set-up's matrices, doubles of the neighbours not built yet (the car lookup's stub
// over the real catalog, the car sounds), builders of the cars' files (model blocks, model
// packs, attachment blocks, TIM images) and a package of them on the real file system.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"
#include "tests/support/fixtures/car_files.h"
#include "tests/support/fixtures/data_file.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"
#include "tests/support/tempdir.h"

namespace cars_test {

// ---------------------------------------------------------------------------
// Routines of the cars.
constexpr uint32_t PARTICIPANTS = 0x80021708u, CLEAR_VISUALS = 0x800217C8u, CLEAR_FLAGS = 0x800217F4u;
constexpr uint32_t GROUND_PLANE = 0x80021830u, VISUAL_SETUP = 0x80021888u, LOOKUP = 0x80021B58u;
constexpr uint32_t RACE_CAR_LOAD = 0x80021B88u, LOD_INSTALL = 0x80022B5Cu, ATTACH_LISTS = 0x80022C70u;
constexpr uint32_t ATTACH_READ = 0x80022CD0u, RELOCATE = 0x80023CB8u, TEXTURE_IDS = 0x80023E78u;
constexpr uint32_t BLOCK_TABLE = 0x800240D4u, EFFECT_FLAGS = 0x800291B4u;
constexpr uint32_t QUEUE_CLEAR = 0x80032AE8u, QUEUE_FLUSH = 0x80032AF4u, QUEUE_APPEND = 0x80032B68u;
constexpr uint32_t SCRATCH_TAKE = 0x80032BE8u, VERTEX_TRANSFORM = 0x80032C1Cu, NORMAL_LIGHTING = 0x80032C94u;
constexpr uint32_t LIT_WRITER = 0x80032D1Cu, FLAT_WRITER = 0x80032F8Cu, DRAW_PART = 0x80033178u;

// Neighbours.
constexpr uint32_t CAR_LOOKUP_STUB = 0x80088370u, FATAL = 0x80012CD8u, PRINTF = 0x800A2D28u;
constexpr uint32_t SET_VIEW = 0x80014E5Cu, OBJECT_VIEW = 0x80015128u, VIEW_RELOAD = 0x80014DD4u;
constexpr uint32_t MESH_DRAW = 0x80010678u, LONG_PRODUCT = 0x800A2BA8u, WORD_COPY = 0x800109F4u;
constexpr uint32_t LOAD_IMAGE = 0x800A07B4u, DRAW_SYNC = 0x800A05A0u, STOP_FLIP = 0x800117E0u;
constexpr uint32_t RESUME_FLIP = 0x80011798u, VBLANK_WAIT = 0x800A38CCu;
constexpr uint32_t BANK_OPEN = 0x8001A930u, ANNOUNCER = 0x800181F0u, SELECT_SOUND_ON = 0x80019E68u;
constexpr uint32_t SELECT_SOUND_OFF = 0x80019EF0u;

// Tables.
constexpr uint32_t OBJECT_TABLE = 0x8011D3C0u, VISUALS = 0x8011C800u, GROUND = 0x8011DBE4u;
constexpr uint32_t SHADOW_FLAGS = 0x800D25A0u, EFFECT_WORD = 0x800D0D98u, COUNT_COPY = 0x800D2594u;
constexpr uint32_t NEAR_LIMIT = 0x800D2584u, FAR_LIMIT = 0x800D2588u, HUMANS = 0x800D0BC5u;
constexpr uint32_t OPTION_WORD = 0x800D2468u, SETTING_BYTE = 0x800D246Cu, SEED = 0x80142388u;
constexpr uint32_t BODY_IMAGES = 0x8011C6D0u, SHADOW_IMAGES = 0x8011DC5Cu, ROWS_A = 0x8011D410u;
constexpr uint32_t ROWS_B = 0x8011D470u, PACKS = 0x8011D800u, BLOCKS = 0x8011D8B0u;
constexpr uint32_t QUEUE = 0x801288ECu, QUEUE_COUNT = 0x800D25E4u, ACTOR0 = 0x80128FCCu;
constexpr uint32_t FRAME_COUNTER = 0x800D0B68u, RACE_STATE = 0x800D261Cu, FRAME_RATE = 0x800D2578u;
constexpr uint32_t IMAGE_TABLE = 0x80117AB0u, ENGINE_TABLE = 0x8012FD30u, SYSTEM_TABLE = 0x8011DF28u;

// The particle memory.
constexpr uint32_t POOL_SETUP = 0x8002BDB4u, POOL_EMPTY = 0x8002C0DCu, POOL_TAKE = 0x8002C2B8u;
constexpr uint32_t SPARK = 0x8002C32Cu, DEBRIS_LAUNCH = 0x8002C5DCu, SHARDS_START = 0x8002D800u;
constexpr uint32_t BATCHED_QUAD = 0x800303CCu, SMOKE_PUFF = 0x80030FC8u, TRAIL_PUFF = 0x8003119Cu;
constexpr uint32_t PROP_BREAK = 0x8002E27Cu, BODY_COLOUR = 0x8002E51Cu, WRECK = 0x8002E574u, BURST = 0x8003063Cu;
constexpr uint32_t PUFF_POOL = 0x800D25C0u, DEBRIS_POOL = 0x800D25C8u, QUAD_POOL = 0x800D25D0u, SPARK_POOL = 0x800D25D8u;
constexpr uint32_t SHARDS = 0x8011F59Cu, EMITTERS = 0x8012510Cu;
constexpr uint32_t PUFF_PARTICLES = 0x8011FB3Cu, QUAD_PARTICLES = 0x80120F3Cu, SPARK_PARTICLES = 0x8012293Cu;
constexpr uint32_t DEBRIS_PARTICLES = 0x80122E8Cu;
constexpr uint32_t SPRITE_MESH = 0x8012524Cu, BATCHED_MESH = 0x8012528Cu, SPARK_MESH = 0x801252CCu, DEBRIS_MESH = 0x8012530Cu;
constexpr uint32_t BATCHED_QUADS = 0x8012534Cu, SPARK_QUADS = 0x8012664Cu, SPRITE_QUAD = 0x80126C3Cu;
constexpr uint32_t DEBRIS_QUADS = 0x80126C8Cu, QUAD_ORIGIN = 0x80127ACCu, ORIGIN_TAKEN = 0x800D0DA8u;
constexpr uint32_t SIZE_BIAS = 0x800D0DB6u, FLASH = 0x800D0DB8u;
inline uint32_t emitter(uint32_t k) { return EMITTERS + 64 * k; }
inline uint32_t particle(uint32_t pool_base, uint32_t i) { return pool_base + 56 * i; }
// The particles of a pool's live window, oldest first.
std::vector<uint32_t> live_window(uint32_t pool);

inline uint32_t visual(uint32_t car) { return VISUALS + 500 * car; }
inline uint32_t slot(uint32_t car, uint32_t lod) { return OBJECT_TABLE + 12 * car + 4 * lod; }

// ---------------------------------------------------------------------------
// The frame.
constexpr uint32_t STATE = 0x800D23CCu;
constexpr uint32_t BUILD_INDEX = STATE + 0x54, PACKET_POINTER = STATE + 0x6C, VIEW_BASE = STATE + 0x70;
constexpr uint32_t BYTES_LEFT = STATE + 0x74, DEPTH_LIMIT = STATE + 0x78, FAR_DISTANCE = STATE + 0x4C;
constexpr uint32_t OT_WORDS = 0x800D0B60u, OT0 = 0x80150000u, OT1 = 0x80152000u, PB = 0x80160000u;
constexpr uint32_t OT_ENTRIES = 2048, OT_END = 0x00FFFFFFu;
constexpr uint32_t ASPECT = 0x8011A7DCu, VIEW = 0x8011A79Cu, CAMERA = 0x8011A7BCu, LIGHTS = 0x800D24ACu;

// A fresh guest for the cars: the generated table, the coprocessor reset with precise
// vertices kept only inside the car scope, an empty ordering table at OT0 (base entry 0) and
// a full packet buffer at PB, the aspect matrix the identity (so a set view's transform is
// the coprocessor's, translations in whole units), no light, projection plane 256 without a
// screen offset, every seam at its default, offline, the game's cars in the catalog and the
// car lookup's stub answering from it.
void cars_reset(void);
// The process-wide switches and seams back to their defaults.
void cars_teardown(void);

struct CarsTest : ::testing::Test {
    void SetUp() override { cars_reset(); }
    void TearDown() override { cars_teardown(); }
};

// The packets linked at ordering-table entry e (entry word order: the last linked first).
std::vector<uint32_t> packets_at(uint32_t e);
inline uint32_t ot_entry(uint32_t e) { return OT0 + 4 * e; }

// Calls with up to four arguments and stack words from SANDBOX_SP + 16.
uint32_t call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0);
// As call, with standard error captured into `log`.
uint32_t call_logged(std::string& log, uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
                     uint32_t a3 = 0);

// The game's random generator as the C library steps it.
struct game_rng {
    uint32_t seed;
    uint32_t next(void) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};
// n steps of the generator from a seed.
uint32_t rng_after(uint32_t seed, uint32_t steps);

// The maths tables the rotation, length and quaternion routines read (sine and cosine,
// square roots, cosines and arc cosines of radians, the axis order), planted with true values.
void plant_maths_tables(void);

// ---------------------------------------------------------------------------
// Files of a car.

inline void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}
inline uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)b[at + i] << (8 * i);
    return v;
}

using car_file::build_attachments;
using car_file::build_header;
using car_file::build_model;
using car_file::build_pack;
using car_file::mesh_quad;
using car_file::mesh_spec;
using car_file::model_layout;
using car_file::model_spec;
using car_file::square_mesh;
using car_file::vertex;

// A TIM image: 8-bit (256 colours) or 4-bit (16 colours) CLUT, colour k = 0x0421 x k + first
// (wrapping), pixels of w16 16-bit units by h lines with byte i = i & 0xFF.
std::vector<uint8_t> build_tim(bool eight_bit, uint16_t w16, uint16_t h, uint16_t first_colour = 0x7FFF);

// The game's 41 cars planted ("gcar00".."gcar40") and the catalog reset over them.
void plant_catalog(void);

// ---------------------------------------------------------------------------
// A package of files on the real file system: the game's file system over the real CD layer
// on a test-built data file, the real kernel heap, console output and formatter.
struct car_package {
    temp_dir dir;
    data_file df;
    // Builds the data file with one package "CARS.BIG" holding `files`, starts the file
    // system and opens the package. heap_size bytes of kernel heap from 0x80180000.
    void start(const std::vector<data_file_member>& files, uint32_t heap_size = 0x60000);
    void stop(void);
};
constexpr uint32_t HEAP_START = 0x80180000u;

// VRAM uploads (the library's load image), recorded: rectangle and the first data words.
struct upload {
    int16_t x, y, w, h;
    uint32_t data;
};
std::vector<upload>& uploads(void);
// Installs the upload record, the drawing-queue wait (idle) and the frame manager's holds
// (recorded as "hold" and "resume" in holds()).
void install_vram_doubles(void);
std::vector<std::string>& holds(void);

// The game's stop: the messages it was given (it returns in the tests).
std::vector<std::string>& stops(void);
void install_stop_double(void);

} // namespace cars_test
