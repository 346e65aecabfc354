#include "tests/recomp/game_physics_support.h"

#include <cmath>
#include <cstring>
#include <ostream>

#include "runtime/core/cd.h"
#include "runtime/core/file_directory.h"
#include "runtime/guest/hooks.h"
#include "tests/support/cd_library.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"

namespace physics_test {

namespace {

std::vector<uint32_t> square_roots;
constexpr uint32_t SQRT_TABLE = 0x800B904Cu;

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}

void (*real_free)(void);

} // namespace

void plant_maths_tables(void) {
    if (square_roots.empty())
        for (uint32_t m = 0; m < 4096; m++) square_roots.push_back((uint32_t)std::lround(std::sqrt((double)m) * 1024.0));
    guest_data_plant_values("sqrt_table", square_roots);
    guest_data_plant_values("axis_successor_table", {1, 2, 0});
}

uint32_t model_length(int32_t x, int32_t y, int32_t z) {
    __int128 s = (__int128)x * x + (__int128)y * y + (__int128)z * z;
    if (s >= ((__int128)1 << 63)) return 0x7FFFFFFFu;
    uint64_t sum = (uint64_t)s;
    int e = 0;
    while (e + 2 <= 62 && (sum >> (e + 2)) != 0) e += 2;
    uint64_t index = e >= 10 ? sum >> (e - 10) : sum << (10 - e);
    uint64_t root = LHU(SQRT_TABLE + 2 * (uint32_t)index);
    int k = (30 - e) / 2;
    return (uint32_t)(k >= 0 ? root >> k : root << -k);
}

int32_t fx(int32_t a, int32_t b) { return (int32_t)(uint32_t)((int64_t)a * b >> 12); }

int32_t model_fixed_div(int32_t a, int32_t b) {
    auto div = [](int32_t n, int32_t d, int32_t& rem) {
        if (d == 0) {
            rem = n;
            return n >= 0 ? -1 : 1;
        }
        if (n == INT32_MIN && d == -1) {
            rem = 0;
            return INT32_MIN;
        }
        rem = n % d;
        return n / d;
    };
    int32_t rem, rem2;
    if ((uint32_t)b + 0x80000u > 0x100000u) return div(a, b >> 12, rem);
    int32_t q = div(a, b, rem);
    int32_t low = div((int32_t)((uint32_t)rem << 12), b, rem2);
    return (int32_t)(((uint32_t)q << 12) + (uint32_t)low);
}

std::ostream& operator<<(std::ostream& os, const listed& l) { return os << "{0x" << std::hex << l.item << std::dec << " x" << l.count << "}"; }

std::vector<listed> list_at(uint32_t head) {
    std::vector<listed> out;
    uint32_t previous = 0;
    for (uint32_t node = LW(head); node != 0 && out.size() <= 512; node = LW(node + 8)) {
        EXPECT_EQ(LW(node + 4), previous) << "back link of node 0x" << std::hex << node;
        out.push_back({LW(node), LHU(node + 12)});
        previous = node;
    }
    return out;
}

uint32_t free_nodes(void) {
    uint32_t n = 0, previous = 0;
    for (uint32_t node = LW(FREE_HEAD); node != 0 && n <= 512; node = LW(node + 8)) {
        EXPECT_EQ(LW(node + 4), previous) << "back link of free node 0x" << std::hex << node;
        EXPECT_GE(node, POOL);
        EXPECT_LT(node, POOL + 8192);
        previous = node;
        n++;
    }
    return n;
}

void fresh_world(void) {
    for (uint32_t head = ALL_BODIES; head <= POINT_CARS; head += 4) SW(head, 0);
    for (uint32_t i = 0; i < 128; i++) SB(IDS + i, 0);
    call(LIST_SETUP);
}

std::vector<uint8_t> track_file(const track_spec& t) {
    size_t size = 240 + 20 * t.cells.size() + 24 * t.sections.size() + 12 * t.planes.size() + 20 * t.panels.size() +
                  12 * t.triggers.size() + 32 * t.camera.size() + t.extra;
    std::vector<uint8_t> b(size, 0);
    const size_t counts[6] = {t.cells.size(), t.sections.size(), t.planes.size(),
                              t.panels.size(), t.triggers.size(), t.camera.size()};
    for (int i = 0; i < 6; i++) put32(b, 4 * (size_t)i, (uint32_t)counts[i]);
    for (int s = 0; s < 6; s++)
        for (int w = 0; w < 4; w++) {
            put32(b, 24 + 16 * (size_t)s + 4 * (size_t)w, (uint32_t)t.grid_position[s][w]);
            put32(b, 120 + 16 * (size_t)s + 4 * (size_t)w, (uint32_t)t.grid_orientation[s][w]);
        }
    for (int w = 0; w < 6; w++) put32(b, 216 + 4 * (size_t)w, 0xBADC0DE0u + (uint32_t)w); // overwritten by the loader
    size_t at = 240;
    for (const cell_spec& c : t.cells) {
        put16(b, at, c.flags);
        put16(b, at + 2, c.parameter);
        b[at + 4] = c.surface;
        for (int i = 0; i < 3; i++) b[at + 5 + (size_t)i] = (uint8_t)c.origin[i];
        put16(b, at + 8, c.progress);
        b[at + 10] = c.planes;
        b[at + 11] = c.panels;
        put16(b, at + 12, c.first_plane);
        put16(b, at + 14, c.first_panel);
        put32(b, at + 16, c.body_list);
        at += 20;
    }
    for (const auto& s : t.sections) {
        for (int i = 0; i < 12; i++) put16(b, at + 2 * (size_t)i, (uint16_t)s[i]);
        at += 24;
    }
    for (const plane_spec& p : t.planes) {
        for (int i = 0; i < 3; i++) put16(b, at + 2 * (size_t)i, (uint16_t)p.normal[i]);
        put16(b, at + 6, (uint16_t)p.distance);
        put16(b, at + 8, p.neighbour);
        b[at + 10] = p.kind;
        b[at + 11] = 0xEE;
        at += 12;
    }
    for (const auto& p : t.panels) {
        for (int i = 0; i < 10; i++) put16(b, at + 2 * (size_t)i, (uint16_t)p[i]);
        at += 20;
    }
    for (const auto& g : t.triggers) {
        for (int i = 0; i < 6; i++) put16(b, at + 2 * (size_t)i, g[i]);
        at += 12;
    }
    for (const auto& c : t.camera) {
        for (int i = 0; i < 8; i++) put32(b, at + 4 * (size_t)i, (uint32_t)c[i]);
        at += 32;
    }
    return b;
}

track_spec three_cell_track(void) {
    track_spec t;
    for (int c = 0; c < 3; c++) {
        cell_spec cell;
        cell.origin[0] = (int8_t)c;
        cell.planes = 6;
        cell.first_plane = (uint16_t)(6 * c);
        cell.panels = c == 1 ? 1 : 0;
        t.cells.push_back(cell);
        uint8_t back = c > 0 ? 0 : 1, ahead = c < 2 ? 0 : 1;
        t.planes.push_back({{4096, 0, 0}, 0, (uint16_t)(c > 0 ? c - 1 : 0), back});
        t.planes.push_back({{-4096, 0, 0}, 256, (uint16_t)(c < 2 ? c + 1 : 0), ahead});
        t.planes.push_back({{0, 4096, 0}, 128, 0, 1});
        t.planes.push_back({{0, -4096, 0}, 128, 0, 1});
        t.planes.push_back({{0, 0, 4096}, 0, 0, 2});
        t.planes.push_back({{0, 0, -4096}, 64, 0, 1});
    }
    t.cells[0].flags = 0x4000;
    t.cells[0].surface = 10;
    t.cells[1].flags = 0x0001;
    t.cells[1].parameter = 1;
    t.cells[1].progress = 7;
    t.cells[2].flags = 0x0002;
    t.cells[2].parameter = 0;
    t.cells[2].progress = 12;
    t.sections.push_back({10, -20, 3, 40, -20, 9, 10, 20, 3, 40, 20, 9});
    t.sections.push_back({-30, -21, 4, -60, -21, 8, -30, 21, 4, -60, 21, 8});
    t.panels.push_back({100, 20, 30, 4096, 0, 0, 0, 4096, 0, 50});
    t.triggers.push_back({0x0006, 3, 5, 9, 0x0201, 0x0403});
    t.camera.push_back({units(1), units(2), units(3), 0, units(4), units(5), units(6), 0});
    t.camera.push_back({units(-7), units(8), units(9), 0, units(10), units(11), units(12), 0});
    for (int s = 0; s < 6; s++) {
        t.grid_position[s] = {units(20 + 30 * s), units(s - 2), units(1), 0x77};
        t.grid_orientation[s] = {0, 0, 0, 4096};
    }
    t.grid_orientation[0] = {0, 0, 2896, 2896};
    return t;
}

void plant_track(const track_spec& t, uint32_t block) {
    std::vector<uint8_t> b = track_file(t);
    guest_write(block, b.data(), (uint32_t)b.size());
    uint32_t at = block + 240;
    const uint32_t sizes[6] = {20, 24, 12, 20, 12, 32};
    for (int i = 0; i < 6; i++) {
        SW(block + 216 + 4 * (uint32_t)i, at);
        at += sizes[i] * LW(block + 4 * (uint32_t)i);
    }
    for (uint32_t c = 0; c < t.cells.size(); c++) SW(LW(block + 216) + 20 * c + 16, 0);
    SW(TRACK_DATA, block);
}

uint32_t actor_at(uint32_t i) { return ACTORS + ACTOR_SIZE * i; }

void make_car(uint32_t actor, const car_spec& car) {
    std::vector<uint8_t> zero(ACTOR_SIZE, 0);
    guest_write(actor, zero.data(), ACTOR_SIZE);
    SB(actor + 2193, car.mode);
    for (uint32_t i = 0; i < 3; i++) {
        SW(actor + 268 + 4 * i, (uint32_t)car.position[i]);
        SW(actor + 252 + 4 * i, (uint32_t)car.centre_offset[i]);
        SW(actor + 1920 + 4 * i, (uint32_t)car.size[i]);
        SW(actor + 1904 + 4 * i, (uint32_t)car.box_centre[i]);
    }
    SW(actor + 1932, 0x5A5A);
    for (uint32_t e = 0; e < 9; e++) SH(actor + 320 + 2 * e, (uint16_t)car.orientation[e]);
    SB(actor + 1352, (uint32_t)car.parts.size());
    for (uint32_t p = 0; p < car.parts.size(); p++)
        for (uint32_t i = 0; i < 3; i++) SW(actor + 536 + 136 * p + 4 * i, (uint32_t)car.parts[p][i]);
}

void physics_files::start_files(const std::vector<data_file_member>& files) {
    guest_runtime_reset();
    kernel_recorder_start(true);
    plant_console_output();
    plant_buffer_format();
    plant_cd_library();
    game_system::plant_system_texts();
    plant_maths_tables();
    cd_set_defaults();
    cd_forget_environment();
    filedir_set_defaults();
    data_file df = data_file_build({{"TRACKSBIG", files, 0}});
    std::string path = dir.file("ZNQPSX.BIG");
    ASSERT_TRUE(write_file(path, std::string(df.image.begin(), df.image.end())));
    ASSERT_EQ(cd_init(path.c_str()), 0);
    call(0x800A447Cu, HEAP_START, HEAP_SIZE);
    game_system::fake_drive();
    call(game_system::FS_STARTUP);
    guest_write_string(0x80100000u, "tracks.big");
    call(game_system::OPEN_PACKAGE, 0x80100000u);
    ASSERT_EQ(guest_read_string(game_system::CURRENT_NAME), "tracks.big");
    SW(ENGINE_TABLE + 96, KEEP_TRACK_DATA);
    SW(ENGINE_TABLE + 260, FILE_SIZE);
    SW(ENGINE_TABLE + 264, FILE_LOAD);
    // Every block given back to the heap is recorded on its way to the real free.
    real_free = *psx_slot(HEAP_FREE);
    freed.clear();
    sandbox_fake(HEAP_FREE, [this](const sandbox_args& a) {
        freed.push_back(a.a[0]);
        R[4] = a.a[0];
        real_free();
    });
    kernel_console().clear();
}

void physics_files::TearDown() {
    psx_disc_close();
    cd_set_defaults();
    filedir_set_defaults();
}

} // namespace physics_test
