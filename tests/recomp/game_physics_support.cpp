/*
 * Builds the guest memory that the physics tests start from and reads results back out of it. The
 * plain helpers write lists, tracks and cars straight into their records, so a test can do without
 * the game's own loader. start_files goes the long way: it resets the runtime, brings up a drive
 * and file system over a generated data file, and puts a recording double in front of the heap's
 * free. The square-root table has to be planted before model_length is called, since that looks
 * its roots up in guest memory.
 */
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

void (*real_free)(void);

} // namespace

void plant_maths_tables(void) {
    // The roots are worked out once and planted on each call. The last entry, for 4095, is 65528,
    // so they all fit the halfwords that model_length reads.
    if (square_roots.empty())
        for (uint32_t m = 0; m < 4096; m++) square_roots.push_back((uint32_t)std::lround(std::sqrt((double)m) * 1024.0));
    guest_data_plant_values("sqrt_table", square_roots);
    guest_data_plant_values("axis_successor_table", {1, 2, 0});
}

// Shifts the sum of squares by an even number of bits to index the 4096-entry table, then undoes
// half that shift on the root. For (3, 4, 0) the sum is 25, e is 4, the index 25 << 6 = 1600, the
// root 40960 and k 13, which gives 5.
uint32_t model_length(int32_t x, int32_t y, int32_t z) {
    __int128 s = (__int128)x * x + (__int128)y * y + (__int128)z * z;
    // This cap also keeps the cast to 64 bits lossless and e at 62 or less.
    if (s >= ((__int128)1 << 63)) return 0x7FFFFFFFu;
    uint64_t sum = (uint64_t)s;
    int e = 0;
    while (e + 2 <= 62 && (sum >> (e + 2)) != 0) e += 2;
    uint64_t index = e >= 10 ? sum >> (e - 10) : sum << (10 - e);
    uint64_t root = LHU(SQRT_TABLE + 2 * (uint32_t)index);
    int k = (30 - e) / 2;
    return (uint32_t)(k >= 0 ? root >> k : root << -k);
}

// The shift rounds down, so fx(-1, 1) is -1 and not 0.
int32_t fx(int32_t a, int32_t b) { return (int32_t)(uint32_t)((int64_t)a * b >> 12); }

std::ostream& operator<<(std::ostream& os, const listed& l) { return os << "{0x" << std::hex << l.item << std::dec << " x" << l.count << "}"; }

std::vector<listed> list_at(uint32_t head) {
    std::vector<listed> out;
    uint32_t previous = 0;
    // The size limit ends the walk on a circular list, at 513 entries, one more than the pool has
    // nodes.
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

void plant_track(const track_spec& t, uint32_t block) {
    std::vector<uint8_t> b = track_file(t);
    guest_write(block, b.data(), (uint32_t)b.size());
    // The tables lie back to back after the 240-byte header, so each address follows from the
    // counts before it, read from the image just written. Three cells of 20 bytes put the second
    // table at block + 300.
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
    // Parts are 136 bytes apart, so a car can have six at most: the point of a seventh would land
    // on +1352, the count byte.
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
    // The real routine has to be taken from the slot before this line, or the double would end up
    // calling itself.
    sandbox_fake(HEAP_FREE, [this](const sandbox_args& a) {
        freed.push_back(a.a[0]);
        R[4] = a.a[0];
        real_free();
    });
    kernel_console().clear();
}

// Tests that loop over rows call this by hand after each row and the framework calls it again at
// the end, so it must bear running twice in succession.
void physics_files::TearDown() {
    psx_disc_close();
    cd_set_defaults();
    filedir_set_defaults();
}

} // namespace physics_test
