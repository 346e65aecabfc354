// What the world drawing's tests share: a package of named files behind fakes of the game
// system's file, heap and stop routines, a small formatter fake, the upload and queue-poll
// fakes of the graphics library, and a builder of level data files.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/gfx/precise.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/guest/guest.h"
#include "tests/support/fixtures/level.h"
#include "tests/support/guest_data.h"
#include "tests/support/sandbox.h"

namespace world_test {

// The routines of the world drawing.
constexpr uint32_t IMAGE_FILE_LOAD = 0x80024604u, LEVEL_FILE_LOAD = 0x800246D4u;
constexpr uint32_t LEVEL_LOAD = 0x8001E2C8u, LEVEL_RESET = 0x8001E744u, LEVEL_HEADER_GET = 0x8001E72Cu;
constexpr uint32_t WORLD_COLOUR_DEFAULT = 0x80024200u, WORLD_COLOUR_ADDRESS = 0x80024230u;
constexpr uint32_t CYCLE_RESTART = 0x80024240u, CYCLE_STEP = 0x800242A4u;

// Neighbours.
constexpr uint32_t FS_OPEN = 0x80012E44u, FS_SIZE = 0x800131ACu, HEAP_ALLOC = 0x80012D50u;
constexpr uint32_t FS_READ = 0x80012F90u, FS_CLOSE = 0x80012EACu, HEAP_FREE = 0x80012D70u;
constexpr uint32_t FATAL = 0x80012CD8u, SPRINTF = 0x800A3ADCu, STRCPY = 0x800A6078u;
constexpr uint32_t LOAD_IMAGE = 0x800A07B4u, DRAW_SYNC = 0x800A05A0u;
constexpr uint32_t FRAME_CLOCK_GET = 0x80010E28u, PACKET_ALLOC = 0x8001274Cu, INSERT_FRONT = 0x8001256Cu;
constexpr uint32_t WORD_COPY = 0x800109F4u, UPLOAD_PACKET = 0x800A2A8Cu, LEVEL_WORD_SET = 0x80010DD4u;
constexpr uint32_t SPRITE_TABLE_SETUP = 0x80012864u, CAR_ASSETS = 0x80021B88u, EFFECT_EMIT = 0x8002E27Cu;

// Globals.
constexpr uint32_t WORLD_COLOUR = 0x800D25ACu, KEPT_BYTES = 0x800D25A8u;
constexpr uint32_t LEVEL_HEADER_WORD = 0x800D2540u, DISTANT_WORD = 0x800D2544u;

constexpr uint32_t HEAP = 0x80100000u;

// A package of files, the heap as a bump allocator, and the game's stop.
struct package {
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> opened;
    std::vector<uint32_t> freed;
    std::vector<std::string> stops;
    uint32_t next = HEAP;
    uint32_t heap_end = 0x80140000u;
    uint32_t short_by = 0; // bytes a read leaves out
    std::vector<std::string> names; // by handle
};

inline std::string guest_string(uint32_t a) { return guest_read_string(a, 256); }

// The formatter for the texts the tests plant: %s and %d only.
inline void fake_sprintf(void) {
    sandbox_fake(SPRINTF, [](const sandbox_args& a) {
        std::string fmt = guest_string(a.a[1]), out;
        uint32_t args[] = {a.a[2], a.a[3], a.stack(0), a.stack(1)};
        int k = 0;
        for (size_t i = 0; i < fmt.size(); i++) {
            if (fmt[i] == '%' && i + 1 < fmt.size()) {
                char c = fmt[++i];
                if (c == 's') out += guest_string(args[k++]);
                else if (c == 'd') out += std::to_string((int32_t)args[k++]);
                else out += c;
            } else {
                out += fmt[i];
            }
        }
        guest_write_string(a.a[0], out);
        R[2] = (uint32_t)out.size();
    });
}

inline void install_package(package& p) {
    sandbox_fake(FS_OPEN, [&p](const sandbox_args& a) {
        std::string name = guest_string(a.a[0]);
        p.opened.push_back(name);
        if (!p.files.count(name)) {
            R[2] = 0xFFFFFFFFu;
            return;
        }
        p.names.push_back(name);
        R[2] = (uint32_t)p.names.size() - 1;
    });
    sandbox_fake(FS_SIZE, [&p](const sandbox_args& a) {
        R[2] = a.a[0] == 0xFFFFFFFFu ? 0 : (uint32_t)p.files[p.names[a.a[0]]].size();
    });
    sandbox_fake(HEAP_ALLOC, [&p](const sandbox_args& a) {
        uint32_t n = (a.a[0] + 3) & ~3u;
        if (p.next + n > p.heap_end) {
            R[2] = 0;
            return;
        }
        R[2] = p.next;
        p.next += n;
    });
    sandbox_fake(FS_READ, [&p](const sandbox_args& a) {
        const auto& f = p.files[p.names[a.a[0]]];
        uint32_t n = a.a[2] - p.short_by;
        guest_write(a.a[1], f.data(), n);
        R[2] = n;
    });
    sandbox_fake(FS_CLOSE);
    sandbox_fake(HEAP_FREE, [&p](const sandbox_args& a) { p.freed.push_back(a.a[0]); });
    sandbox_fake(FATAL, [&p](const sandbox_args& a) { p.stops.push_back(guest_string(a.a[0])); });
    fake_sprintf();
}

// The upload fakes: every upload's rectangle (x, y, w, h) and pixel address; the queue poll
// answers busy once after each upload.
struct uploads {
    struct one {
        int16_t x, y, w, h;
        uint32_t rect, pixels;
    };
    std::vector<one> done;
    int busy = 0;
    int polls = 0;
};

inline void install_uploads(uploads& u) {
    sandbox_fake(LOAD_IMAGE, [&u](const sandbox_args& a) {
        u.done.push_back({(int16_t)LHU(a.a[0]), (int16_t)LHU(a.a[0] + 2), (int16_t)LHU(a.a[0] + 4),
                          (int16_t)LHU(a.a[0] + 6), a.a[0], a.a[1]});
        u.busy = 1;
    });
    sandbox_fake(DRAW_SYNC, [&u](const sandbox_args& a) {
        EXPECT_EQ(a.a[0], 1u) << "the image loader polls without waiting";
        u.polls++;
        R[2] = (uint32_t)u.busy;
        u.busy = 0;
    });
}

inline void put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    std::memcpy(b.data() + at, &v, 4);
}
inline uint32_t get32(const std::vector<uint8_t>& b, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// An image file: two rectangles, each with its pixels (value i at pixel i).
inline std::vector<uint8_t> image_file(int16_t x, int16_t y, int16_t w, int16_t h, int16_t x2, int16_t y2, int16_t w2,
                                       int16_t h2) {
    return level_image_file(x, y, w, h, x2, y2, w2, h2);
}

// ---------------------------------------------------------------------------
// The game's own track: the frame manager's view over real ordering tables, the camera in the
// coprocessor, and terrain cells planted from their vertices, colours and quads.
namespace track {

constexpr uint32_t STATE = 0x800D23CCu, OT_WORDS = 0x800D0B60u;
constexpr uint32_t BUILD_INDEX = STATE + 0x54, CENTRE_Y = STATE + 0x5C, PACKET_POINTER = STATE + 0x6C;
constexpr uint32_t VIEW_BASE = STATE + 0x70, BYTES_LEFT = STATE + 0x74;
constexpr uint32_t OT0 = 0x80150000u, OT1 = 0x80152000u, PACKETS = 0x80160000u;
constexpr uint32_t OT_ENTRIES = 2048, BUDGET = 132600;
constexpr uint32_t CELL_DRAW = 0x80031B24u, VERTEX_TRANSFORM = 0x80031718u, QUAD_EMIT = 0x800317E0u;
constexpr uint32_t LIST_CLEAR = 0x80031BB4u, LIST_COUNT = 0x80031BC0u;
constexpr uint32_t NEAR_RENDER = 0x80031BDCu, NEAR_PASS = 0x800328DCu;
constexpr uint32_t NEAR_WORDS = 0x800D25E0u, NEAR_LIST = 0x80127ADCu, CAR_QUEUE = 0x801288ECu;
constexpr uint32_t NEAR_GATE = 0x800D0DC4u;
constexpr int32_t CENTRE_X_PX = 192, CENTRE_Y_PX = 120, PROJECTION = 256;

struct vertex {
    int16_t x, y, z;
};
struct quad {
    uint8_t v[4];     // vertex indices, corners in cyclic order
    uint8_t c[4];     // colour indices
    uint8_t uv[4][2]; // u, v per corner
    uint16_t clut;
    uint8_t page, flags;
};

// The camera: identity rotation at the origin, projection plane 256, screen centre (192, 120)
// with precise vertices kept only inside the scopes; the 384 x 240 view from slot `base` of
// buffer 0's table (every entry linked to the one below it); a packet budget of `budget`.
inline void view_set_up(uint32_t base = 100, uint32_t budget = BUDGET) {
    gte_reset();
    gte_depth_reset();
    gte_depth_enable(1);
    gte_world_depth_only = 1;
    gte_ctc2(0, 0x1000);
    gte_ctc2(1, 0);
    gte_ctc2(2, 0x1000);
    gte_ctc2(3, 0);
    gte_ctc2(4, 0x1000);
    for (uint32_t r = 5; r <= 7; r++) gte_ctc2(r, 0);
    gte_ctc2(24, (uint32_t)CENTRE_X_PX << 16);
    gte_ctc2(25, (uint32_t)CENTRE_Y_PX << 16);
    gte_ctc2(26, PROJECTION);
    SW(OT_WORDS, OT0);
    SW(OT_WORDS + 4, OT1);
    for (uint32_t e = 0; e < OT_ENTRIES; e++) SW(OT0 + 4 * e, e == 0 ? 0x00FFFFFFu : (OT0 + 4 * (e - 1)) & 0x00FFFFFFu);
    SW(BUILD_INDEX, 0);
    SW(VIEW_BASE, base);
    SW(CENTRE_Y, CENTRE_Y_PX);
    SW(PACKET_POINTER, PACKETS);
    SW(BYTES_LEFT, budget);
}

// A terrain cell at `at`: its 24-byte record, then its vertices, colours and quads; returns
// the first byte after it (4-aligned).
inline uint32_t plant_cell(uint32_t at, const std::vector<vertex>& vertices, const std::vector<uint32_t>& colours,
                           const std::vector<quad>& quads) {
    uint32_t v = at + 32, c = v + 8 * (uint32_t)vertices.size(), q = c + 4 * (uint32_t)colours.size();
    SW(at + 0, (uint32_t)quads.size());
    SW(at + 4, q);
    SW(at + 8, (uint32_t)vertices.size());
    SW(at + 12, v);
    SW(at + 16, 0);
    SW(at + 20, c);
    for (uint32_t i = 0; i < vertices.size(); i++) {
        SH(v + 8 * i, (uint16_t)vertices[i].x);
        SH(v + 8 * i + 2, (uint16_t)vertices[i].y);
        SH(v + 8 * i + 4, (uint16_t)vertices[i].z);
        SH(v + 8 * i + 6, 0xDEAD);
    }
    for (uint32_t i = 0; i < colours.size(); i++) SW(c + 4 * i, colours[i]);
    for (uint32_t i = 0; i < quads.size(); i++) {
        uint32_t e = q + 20 * i;
        const quad& d = quads[i];
        for (uint32_t k = 0; k < 4; k++) {
            SB(e + k, d.v[k]);
            SB(e + 4 + k, d.c[k]);
        }
        const uint32_t uv_at[4] = {8, 12, 16, 18};
        for (uint32_t k = 0; k < 4; k++) SH(e + uv_at[k], d.uv[k][0] | d.uv[k][1] << 8);
        SH(e + 10, d.clut);
        SB(e + 14, d.page);
        SB(e + 15, d.flags);
    }
    return (q + 20 * (uint32_t)quads.size() + 3) & ~3u;
}

} // namespace track

} // namespace world_test
