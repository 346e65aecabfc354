/*
 * Builds the machine state that the car tests start from, and gives them helpers to call guest
 * code and read back what it left in memory. A reset restores the hook defaults and plants the
 * ordering tables, GTE registers, car catalog and maths tables. Further set-up is optional: a data
 * file on a disc, or doubles that record image uploads, flip holds and fatal stops. The doubles
 * write to logs shared by the whole process, which the reset empties, so a log covers what has
 * happened since the last reset.
 */
#include "tests/recomp/game_cars_support.h"

#include <cmath>

#include "runtime/core/cd.h"
#include "runtime/core/file_directory.h"
#include "runtime/gfx/precise.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/guest/hooks.h"
#include "runtime/mods/external_models.h"
#include "runtime/seams/track_cars.h"
#include "runtime/seams/track_precision.h"
#include "runtime/seams/track_view.h"
#include "runtime/seams/track_world.h"
#include "runtime/shell/game_hooks.h"
#include "tests/mods/cars.h"
#include "tests/recomp/game_system_support.h"
#include "tests/support/cd_library.h"
#include "tests/support/fixtures/tim.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"

extern uint32_t cars_notes_given;

namespace cars_test {

namespace {
std::vector<upload> upload_log;
std::vector<std::string> hold_log;
std::vector<std::string> stop_log;
} // namespace

std::vector<upload>& uploads(void) { return upload_log; }
std::vector<std::string>& holds(void) { return hold_log; }
std::vector<std::string>& stops(void) { return stop_log; }

void cars_reset(void) {
    guest_runtime_reset();
    kernel_recorder_start(true);
    plant_console_output();
    plant_buffer_format();
    gte_reset();
    gte_depth_reset();
    gte_depth_enable(1);
    gte_world_depth_only = 1;
    gte_car_depth_scope = 0;
    track_cars_hooks_set_defaults();
    external_models_hooks_set_defaults();
    track_view_hooks_set_defaults();
    track_world_hooks_set_defaults();
    track_precision_hooks_set_defaults();
    game_hooks_set_defaults();
    multiplayer_race_mode = 0;
    cars_notes_given = 0;
    upload_log.clear();
    hold_log.clear();
    stop_log.clear();

    SW(OT_WORDS, OT0);
    SW(OT_WORDS + 4, OT1);
    // An untouched entry holds the end mark itself, so packets_at returns an empty list for it.
    for (uint32_t e = 0; e < OT_ENTRIES; e++) {
        SW(OT0 + 4 * e, OT_END);
        SW(OT1 + 4 * e, OT_END);
    }
    SW(BUILD_INDEX, 0);
    SW(PACKET_POINTER, PB);
    SW(BYTES_LEFT, 132600);
    SW(VIEW_BASE, 0);
    SW(DEPTH_LIMIT, 2047);
    SW(FAR_DISTANCE, 5400);
    // Indices 0, 4 and 8 are the diagonal of a 3 by 3 matrix, and 4096 is 1.0 in the GTE's fixed
    // point, so this is the identity. The nine halfwords take 18 bytes and the translation words
    // start at the next aligned offset, 20.
    for (uint32_t k = 0; k < 9; k++) SH(ASPECT + 2 * k, k % 4 == 0 ? 4096 : 0);
    for (uint32_t k = 0; k < 3; k++) SW(ASPECT + 20 + 4 * k, 0);
    for (uint32_t k = 0; k < 12; k++) SH(LIGHTS + 2 * k, 0);
    // Screen offset 0 and projection distance 256. The scales 341 and 256 are about 4096/12 and
    // 4096/16, so the average of three or four depths comes out as a quarter of the mean: four
    // depths of 1200 give 300.
    gte_ctc2(24, 0);
    gte_ctc2(25, 0);
    gte_ctc2(26, 256);
    gte_ctc2(29, 341);
    gte_ctc2(30, 256);
    for (uint32_t r = 13; r <= 23; r++) gte_ctc2(r, 0);

    plant_catalog();
    plant_maths_tables();
    SW(ENGINE_TABLE + 4, 0x800145F0u); // engine service +4: a random number below a0
    sandbox_fake(CAR_LOOKUP_STUB, [](const sandbox_args& a) {
        R[4] = a.a[0];
        hle_CarLookup();
    });
}

uint32_t rng_after(uint32_t seed, uint32_t steps) {
    game_rng r{seed};
    for (uint32_t i = 0; i < steps; i++) r.next();
    return r.seed;
}

// The values are computed once per process but planted on each call.
void plant_maths_tables(void) {
    static std::vector<uint32_t> sine, root, cosine, arc;
    if (sine.empty()) {
        for (int k = 0; k < 4096; k++) {
            double a = 2 * M_PI * k / 4096.0;
            // The cosine goes in the high half and the sine in the low half. Entry 1024, a quarter
            // turn, is 0x00001000; entry 2048 is 0xF0000000.
            int32_t sn = (int32_t)std::lround(4096 * std::sin(a)), cs = (int32_t)std::lround(4096 * std::cos(a));
            sine.push_back((uint32_t)cs << 16 | ((uint32_t)sn & 0xFFFF));
        }
        // The last root, for 4095, is about 65528 and still fits 16 bits; an entry for 4096 would
        // be 65536 and wrap to 0.
        for (int i = 0; i < 4096; i++) root.push_back((uint32_t)std::lround(1024.0 * std::sqrt((double)i)) & 0xFFFF);
        // Angles here are in 1/4096 radian, so entry 6434 is a quarter turn and holds 0. The arc
        // table below gives its results in the same unit: 6434 for 0, and 0 for 4096.
        for (int i = 0; i <= 6434; i++) cosine.push_back((uint32_t)std::lround(4096.0 * std::cos(i / 4096.0)) & 0xFFFF);
        for (int i = 0; i <= 4096; i++) arc.push_back((uint32_t)std::lround(4096.0 * std::acos(i / 4096.0)) & 0xFFFF);
    }
    guest_data_plant_values("sine_cosine_table", sine);
    guest_data_plant_values("sqrt_table", root);
    guest_data_plant_values("cosine_table", cosine);
    guest_data_plant_values("acos_table", arc);
    guest_data_plant_values("axis_successor_table", {1, 2, 0});
}

void cars_teardown(void) {
    gte_world_depth_only = 0;
    gte_car_depth_scope = 0;
    gte_depth_reset();
    track_cars_hooks_set_defaults();
    external_models_hooks_set_defaults();
    track_view_hooks_set_defaults();
    track_world_hooks_set_defaults();
    track_precision_hooks_set_defaults();
    game_hooks_set_defaults();
    multiplayer_race_mode = 0;
}

// Follows one entry's chain from its head. A link keeps only the low 24 address bits, so the top
// bit is put back to read the next packet. The limit of 10000 ends a chain that loops.
std::vector<uint32_t> packets_at(uint32_t e) {
    std::vector<uint32_t> out;
    uint32_t link = LW(ot_entry(e)) & 0x00FFFFFFu;
    while (link != OT_END && out.size() < 10000) {
        out.push_back(0x80000000u | link);
        link = LW(0x80000000u | link) & 0x00FFFFFFu;
    }
    return out;
}

// Lists the particle addresses from the index in byte 1 up to, but not including, the one in byte
// 2, wrapping at the capacity. With capacity 4, first 3 and next 1 it gives particles 3 and 0.
// Equal indices give an empty list, and the guard ends a walk that never meets the next index.
std::vector<uint32_t> live_window(uint32_t pool) {
    std::vector<uint32_t> out;
    uint32_t cap = LBU(pool), i = LBU(pool + 1), next = LBU(pool + 2);
    for (uint32_t guard = 0; guard < 256; guard++) {
        if (i == cap) i = 0;
        if (i == next) break;
        out.push_back(LW(pool + 4) + 56 * i);
        i = (i + 1) & 0xFF;
    }
    return out;
}

// Only the four register arguments are set; a test that needs a fifth writes it to the guest stack
// beforehand.
uint32_t call(uint32_t addr, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    return sandbox_call(addr);
}

uint32_t call_logged(std::string& log, uint32_t addr, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    ::testing::internal::CaptureStderr();
    uint32_t r = call(addr, a0, a1, a2, a3);
    log = ::testing::internal::GetCapturedStderr();
    return r;
}

// ---------------------------------------------------------------------------

std::vector<uint8_t> build_tim(bool eight_bit, uint16_t w16, uint16_t h, uint16_t first_colour) {
    tim_spec s;
    s.eight_bit = eight_bit;
    s.units = w16;
    s.lines = h;
    s.first_colour = first_colour;
    return tim_file(s);
}

void plant_catalog(void) {
    std::memset(car_catalog_mem, 0, sizeof car_catalog_mem);
    plant_game_cars();
    car_catalog_init();
}

// ---------------------------------------------------------------------------

void car_package::start(const std::vector<data_file_member>& files, uint32_t heap_size) {
    plant_cd_library();
    game_system::plant_system_texts();
    cd_set_defaults();
    cd_forget_environment();
    filedir_set_defaults();
    df = data_file_build({{"CARSBIG", files, 0}});
    for (size_t p = 0; p < df.packages.size(); p++) {
        std::vector<uint8_t> bytes(df.image.begin() + df.packages[p].offset,
                                   df.image.begin() + df.packages[p].offset + df.packages[p].size);
        // The checksum covers the package's own bytes and is stored low byte first in the last
        // four bytes of its 24-byte directory entry, after the 4-byte file head. For package 0
        // that is bytes 24 to 27.
        uint32_t sum = data_file_checksum(bytes);
        for (int i = 0; i < 4; i++) df.image[4 + 24 * p + 20 + i] = (uint8_t)(sum >> (8 * i));
    }
    std::string path = dir.file("ZNQPSX.BIG");
    ASSERT_TRUE(write_file(path, std::string(df.image.begin(), df.image.end())));
    ASSERT_EQ(cd_init(path.c_str()), 0);
    call(0x800A447Cu, HEAP_START, heap_size);
    sandbox_fake(VBLANK_WAIT, [](const sandbox_args&) { R[2] = 0; });
    call(game_system::FS_STARTUP);
    guest_write_string(0x80090000u, "cars.big");
    call(game_system::OPEN_PACKAGE, 0x80090000u);
    // Drops the start-up's console output, so a test sees only what its own calls print.
    kernel_console().clear();
}

void car_package::stop(void) {
    psx_disc_close();
    cd_set_defaults();
    filedir_set_defaults();
}

void install_vram_doubles(void) {
    sandbox_fake(LOAD_IMAGE, [](const sandbox_args& a) {
        // The rectangle is copied at the call, but only the address of the pixels is kept, so a
        // test must read them before that memory is reused.
        upload_log.push_back({(int16_t)LHU(a.a[0]), (int16_t)LHU(a.a[0] + 2), (int16_t)LHU(a.a[0] + 4),
                              (int16_t)LHU(a.a[0] + 6), a.a[1]});
    });
    sandbox_fake(DRAW_SYNC, [](const sandbox_args&) { R[2] = 0; });
    sandbox_fake(STOP_FLIP, [](const sandbox_args&) { hold_log.push_back("hold"); });
    sandbox_fake(RESUME_FLIP, [](const sandbox_args&) { hold_log.push_back("resume"); });
}

void install_stop_double(void) {
    // The double records the message and returns, so it does not end the test run.
    sandbox_fake(FATAL, [](const sandbox_args& a) { stop_log.push_back(guest_read_string(a.a[0], 256)); });
}

} // namespace cars_test
