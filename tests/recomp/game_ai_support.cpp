/*
 * Builds the inputs and the expected numbers for tests of the computer drivers. A route builder
 * turns points, jumps and forks into the bytes of a racing line; these go into a package written
 * to a temporary directory, which the guest's own file system opens so that its loader can read
 * the line. The fixture starts from the vehicle tests' set-up, then routes the doubled driver
 * routines back to the real ones. Guest memory, registers, the open disc and the track view hook
 * are shared state, so a test that starts data files must stop them at the end.
 */
#include "tests/recomp/game_ai_support.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "runtime/core/cd.h"
#include "runtime/core/file_directory.h"
#include "runtime/guest/hooks.h"
#include "runtime/seams/track_view.h"
#include "tests/recomp/game_system_support.h"
#include "tests/support/cd_library.h"
#include "tests/support/functable_edit.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"

// The computer drivers' routines that the vehicle simulation's fixture doubles.
void F_80079e58(void);
void F_8007c6fc(void);
void F_80078ed8(void);
void F_8007937c(void);
void F_8007a92c(void);
void F_8007a958(void);
void F_8007c418(void);
void F_8006122c(void);

namespace ai_test {

namespace {

// Filled on the first use and kept for later tests; only the planting into guest memory is
// repeated.
std::vector<uint32_t> arc_cosines, sine_cosines;

void plant_angle_tables(void) {
    if (arc_cosines.empty()) {
        // Index i stands for a cosine of i/4096 and the entry is the angle in radians times 4096:
        // entry 0 is 6434, a quarter turn, and entry 4096 is 0. Both ends are needed, hence 4097
        // entries.
        for (int i = 0; i <= 4096; i++) arc_cosines.push_back((uint32_t)std::lround(4096.0 * std::acos(i / 4096.0)));
        for (int k = 0; k < 4096; k++) {
            double a = 2.0 * M_PI * k / 4096.0;
            // The casts through 16 bits keep a negative sine from spreading its sign into the
            // cosine in the upper half. Step 0 gives 0x10000000: sine 0, cosine 4096.
            uint32_t s = (uint16_t)(int16_t)std::lround(4096.0 * std::sin(a));
            uint32_t c = (uint16_t)(int16_t)std::lround(4096.0 * std::cos(a));
            sine_cosines.push_back(s | c << 16);
        }
    }
    guest_data_plant_values("acos_table", arc_cosines);
    guest_data_plant_values("sine_cosine_table", sine_cosines);
}

// Low byte first, and anything above 16 bits is dropped, which lets put32 pass its whole value for
// the low half.
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v);
    put16(b, v >> 16);
}

int no_custom_track(void) { return 0; }
int on_custom_track(void) { return 1; }

} // namespace

int32_t quotient(int32_t a, int32_t d) {
    int32_t q, r;
    console_div(a, d, q, r);
    return q;
}
// Divides to a result in 4096ths, keeping precision by dividing the remainder separately. For
// 491520 / 409600 the quotient is 1 and the remainder 81920, so the result is 4096 + 819 = 4915.
// The scaled remainder wraps at 32 bits, so the steps must stay in this order to match.
int32_t fdiv(int32_t a, int32_t d) {
    int32_t q, r;
    console_div(a, d, q, r);
    return (int32_t)((uint32_t)q * 4096u + (uint32_t)quotient((int32_t)((uint32_t)r * 4096u), d));
}

// Length by table lookup, so expectations carry the table's rounding and not that of an exact
// root. The sum of squares is held in 128 bits because three 32-bit squares can pass 64 bits
// signed; from 2^63 up the result saturates.
uint32_t model_length(int32_t x, int32_t y, int32_t z) {
    __int128 s = (__int128)x * x + (__int128)y * y + (__int128)z * z;
    if (s >= ((__int128)1 << 63)) return 0x7FFFFFFFu;
    uint64_t sum = (uint64_t)s;
    int e = 0;
    while (e + 2 <= 62 && (sum >> (e + 2)) != 0) e += 2;
    // e is even and marks the top pair of bits in use, so a nonzero sum gives an index from 1024
    // to 4095. Shifting the sum by an even count lets the root be corrected by half of it: for
    // (4096, 0, 0) the sum is 2^24, e is 24, the index 1024 and the root is shifted right by 3.
    uint64_t index = e >= 10 ? sum >> (e - 10) : sum << (10 - e);
    uint64_t root = LHU(guest_data_addr("sqrt_table") + 2 * (uint32_t)index);
    int k = (30 - e) / 2;
    return (uint32_t)(k >= 0 ? root >> k : root << -k);
}

// ---------------------------------------------------------------------------

uint16_t route_builder::point(int32_t x, int32_t y, int32_t z, uint8_t wa, uint8_t wb, uint16_t flags, uint16_t span) {
    // The offset is taken before the kind byte goes in, so the returned value addresses the whole
    // node. A point takes 19 bytes, a delta node 9.
    uint16_t at = here();
    nodes.push_back(0);
    put32(nodes, (uint32_t)x);
    put32(nodes, (uint32_t)y);
    put32(nodes, (uint32_t)z);
    nodes.push_back(wa);
    nodes.push_back(wb);
    put16(nodes, flags);
    put16(nodes, span);
    return at;
}
uint16_t route_builder::delta(int16_t dx, int16_t dy, int16_t dz, uint8_t wa, uint8_t wb) {
    uint16_t at = here();
    nodes.push_back(1);
    put16(nodes, (uint16_t)dx);
    put16(nodes, (uint16_t)dy);
    put16(nodes, (uint16_t)dz);
    nodes.push_back(wa);
    nodes.push_back(wb);
    return at;
}
uint16_t route_builder::jump(const std::string& to) {
    uint16_t at = here();
    nodes.push_back(2);
    // The target may be a label defined later, so two zero bytes hold its place and file() fills
    // them in.
    fixups.push_back({nodes.size(), to});
    put16(nodes, 0);
    return at;
}
uint16_t route_builder::jump_to(uint16_t offset) {
    uint16_t at = here();
    nodes.push_back(2);
    put16(nodes, offset);
    return at;
}
// Laid out by field, not by way: all tags, then all targets, then 16 weights for each way, 2 + 22n
// bytes for n ways. Short weight lists are padded with zeros and longer ones cut.
uint16_t route_builder::fork(const std::vector<fork_way>& ways) {
    uint16_t at = here();
    nodes.push_back(3);
    nodes.push_back((uint8_t)ways.size());
    for (const auto& w : ways) put32(nodes, w.tag);
    for (const auto& w : ways) {
        fixups.push_back({nodes.size(), w.to});
        put16(nodes, 0);
    }
    for (const auto& w : ways)
        for (size_t b = 0; b < 16; b++) nodes.push_back(b < w.weights.size() ? w.weights[b] : 0);
    return at;
}
uint16_t route_builder::marker(uint8_t value) {
    uint16_t at = here();
    nodes.push_back(4);
    nodes.push_back(value);
    return at;
}

// Patches the labels into a copy, so the builder can be changed and written out again. A label
// that was never defined makes at() throw.
std::vector<uint8_t> route_builder::file(void) const {
    std::vector<uint8_t> body = nodes;
    for (const auto& f : fixups) {
        uint16_t v = labels.at(f.second);
        body[f.first] = (uint8_t)v;
        body[f.first + 1] = (uint8_t)(v >> 8);
    }
    std::vector<uint8_t> out;
    put16(out, magic);
    put32(out, lap_length);
    // A claim of zero or more replaces the true size, which lets a test write a header that
    // disagrees with its body. With six starts the header is 22 bytes long.
    put16(out, node_bytes_claim >= 0 ? (uint32_t)node_bytes_claim : (uint32_t)body.size());
    put16(out, respawn_bytes_claim >= 0 ? (uint32_t)respawn_bytes_claim : (uint32_t)(16 * respawns.size()));
    for (const auto& s : starts) put16(out, s.empty() ? 0 : labels.at(s));
    out.insert(out.end(), body.begin(), body.end());
    for (const auto& r : respawns) {
        put16(out, r.tag);
        put16(out, r.key);
        for (int i = 0; i < 3; i++) put16(out, (uint16_t)r.pos[i]);
        for (int i = 0; i < 3; i++) put16(out, (uint16_t)r.dir[i]);
    }
    return out;
}

route_builder square_loop(void) {
    route_builder b;
    b.lap_length = 3200;
    const int corners[4][2] = {{0, -400}, {400, -400}, {400, 400}, {-400, 400}};
    (void)corners;
    // 32 points round the square, counter-clockwise from (0, -400).
    std::vector<std::pair<int, int>> pts;
    // Each side stops short of its last corner, which the next side adds, so no point is doubled.
    // The sides give 4 + 8 + 8 + 8 + 4 = 32 points 100 apart, matching the lap length of 3200.
    for (int x = 0; x < 400; x += 100) pts.push_back({x, -400});
    for (int y = -400; y < 400; y += 100) pts.push_back({400, y});
    for (int x = 400; x > -400; x -= 100) pts.push_back({x, 400});
    for (int y = 400; y > -400; y -= 100) pts.push_back({-400, y});
    for (int x = -400; x < 0; x += 100) pts.push_back({x, -400});
    for (size_t k = 0; k < pts.size(); k++) {
        b.label("p" + std::to_string(k));
        // The last argument counts down the points left to the closing jump: 32 at p0, 1 at p31.
        b.point(pts[k].first * U, pts[k].second * U, 0, 10, 8, 0, (uint16_t)(pts.size() - k));
    }
    b.jump("p0");
    for (int s = 0; s < 6; s++) b.starts[s] = "p" + std::to_string(s);
    return b;
}

// ---------------------------------------------------------------------------

void AiTest::SetUp() {
    VehicleTest::SetUp();
    // The vehicle's fixture doubles these: they pass through to the real routines again, in
    // fakes a test may give another body.
    const std::pair<uint32_t, void (*)(void)> real[] = {
        {CAR_SETUP, F_80079e58}, {START_PLACE, F_8007c6fc}, {DRIVE_PASS, F_80078ed8}, {BOOKKEEPING, F_8007937c},
        {LIVE_CURSOR, F_8007a92c}, {REARM, F_8007a958}, {RESPAWN_SEARCH, F_8007c418}, {RACE_CLOCK_READ, F_8006122c}};
    for (const auto& [addr, fn] : real)
        sandbox_fake(addr, [fn = fn](const sandbox_args& a) {
            // The routines take their arguments from the guest registers, so the call's four
            // arguments and return address are put back there first.
            for (int k = 0; k < 4; k++) R[4 + k] = a.a[k];
            R[31] = a.ra;
            fn();
        });
    plant_ai_data();
    SW(RACE_CLOCK, 0);
    custom_track(false);
}

// The hook and the open disc outlive the fixture object, so both are reset before the base class
// tears down.
void AiTest::TearDown() {
    custom_track(false);
    stop_data_files();
    VehicleTest::TearDown();
}

void AiTest::custom_track(bool on) { track_view_hooks.active = on ? on_custom_track : no_custom_track; }

void AiTest::start_files(const std::vector<data_file_member>& files) { start_data_files(dir, files, true); }

namespace {
uint32_t call4(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0) {
    R[4] = a0;
    R[5] = a1;
    return sandbox_call(addr);
}
} // namespace

// The order matters: the package must be on disk and opened by cd_init before the guest's file
// system starts, and that must run before the guest opens the package by name. A failed assertion
// only leaves this function, so the caller carries on with the later steps undone.
void start_data_files(const temp_dir& dir, const std::vector<data_file_member>& files, bool with_heap) {
    psx_disc_close(); // a second start replaces the data file
    plant_cd_library();
    game_system::plant_system_texts();
    cd_set_defaults();
    cd_forget_environment();
    filedir_set_defaults();
    data_file df = data_file_build({{"TRACKSBIG", files, 0}});
    std::string path = dir.file("ZNQPSX.BIG");
    ASSERT_TRUE(write_file(path, std::string(df.image.begin(), df.image.end())));
    ASSERT_EQ(cd_init(path.c_str()), 0);
    if (with_heap) call4(0x800A447Cu, 0x80180000u, 0x40000u); // the kernel heap
    game_system::fake_drive();
    call4(game_system::FS_STARTUP);
    guest_write_string(0x80100000u, "tracks.big");
    call4(game_system::OPEN_PACKAGE, 0x80100000u);
    // Puts the guest addresses of the size and load routines into the engine's table, for code
    // that calls through it.
    SW(vehicle_test::ENGINE_TABLE + 260, FILE_SIZE);
    SW(vehicle_test::ENGINE_TABLE + 264, FILE_LOAD);
    // Drops the text printed during start-up, so a test sees only what its own calls print.
    kernel_console().clear();
}

void stop_data_files(void) {
    psx_disc_close();
    cd_set_defaults();
    filedir_set_defaults();
}

void plant_ai_data(void) {
    plant_angle_tables();
    plant_buffer_format();
    guest_data_plant_string("route_name_format", "%s%d.lin");
    guest_data_plant_string("route_name_format_named", "%s.lin");
    guest_data_plant_string("ai_track_name", "oval");
    guest_data_plant("route_decode_table");
    guest_data_plant("route_query_table");
}

uint32_t AiTest::load_route(const std::vector<uint8_t>& file, uint32_t flags) {
    start_files({{"TRACK2LIN", file}});
    return load_again(flags);
}

// Loads from the package already open, so a test can load twice without rebuilding it. The name
// "track" and the number 2 fit the planted format as track2.lin.
uint32_t AiTest::load_again(uint32_t flags) {
    SW(SETUP_RECORD, flags);
    guest_write_string(SETUP_RECORD + 4, "track");
    SB(SETUP_RECORD + 23, 2);
    return call(ROUTE_LOAD, SETUP_RECORD);
}

uint32_t AiTest::query(uint32_t c, int32_t step, uint32_t flag, int32_t ux, int32_t uy, int32_t uz) {
    // The guest's calling convention passes four arguments in registers; the fifth onwards lie on
    // the stack from offset 16.
    SW(SANDBOX_SP + 16, (uint32_t)uy);
    SW(SANDBOX_SP + 20, (uint32_t)uz);
    SW(SANDBOX_SP + 24, 0);
    return call(QUERY, c, (uint32_t)step, flag, (uint32_t)ux);
}

void plant_computer_actor(uint32_t i, int32_t x, int32_t y, int32_t z) {
    uint32_t a = actor(i);
    // Clearing comes first, since it would wipe the fields set below. The record is not cleared:
    // only its actor link and index are written.
    for (uint32_t b = 0; b < vehicle_test::ACTOR_SIZE; b += 4) SW(a + b, 0);
    SB(a + off::INDEX, i);
    SB(a + off::DRIVE_MODE, 1);
    wv(a + off::POSITION, x, y, z);
    vehicle_test::set_identity(a);
    wr(a + off::MASS, 2 * U);
    wr(a + act::MASS_PARAMETER, 2 * U);
    wr(a + act::ENGINE_TOP, 8 * U);
    wr(a + act::ENGINE_IDLE, 1 * U);
    wr(a + act::PACE, U);
    SB(a + off::COUNT, 4);
    // Must not be zero: expect_placed divides the speed by this field. The engine's top and idle
    // differ for the same reason.
    for (uint32_t k = 0; k < 4; k++) wr(vehicle_test::contact(a, k) + 20, 12 * U);
    SB(a + act::GROUND_CONTACT, 1);
    wv(a + act::GROUND_NORMAL, 0, 0, U);
    SW(record(i) + rec::ACTOR, a);
    SB(record(i) + rec::INDEX, i);
}

// What passes 10 and 19 make of a record after the tick.
void expect_placed(uint32_t i) {
    SCOPED_TRACE(i);
    uint32_t a = actor(i), r = record(i);
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(LW(a + off::POSITION + 4 * k), LW(r + rec::TARGET + 4 * k));
    int32_t v[3];
    for (uint32_t k = 0; k < 3; k++) v[k] = mul(rd(r + rec::LINE + 4 * k) - rd(r + rec::PREV_LINE + 4 * k), VELOCITY_PER_UNIT);
    int32_t s = (int32_t)model_length(v[0], v[1], v[2]);
    // Above the cap the velocity is scaled down but the speed is set to the cap itself, not
    // measured again from the scaled parts, which rounding could leave slightly off.
    if (s > 0x900000) {
        int32_t f = gdiv(0x900000, s);
        for (int32_t& c : v) c = mul(c, f);
        s = 0x900000;
    }
    for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(rd(a + off::VELOCITY + 4 * k), v[k]) << k;
    EXPECT_EQ(rd(a + off::SPEED), s);
    int32_t top = rd(a + act::ENGINE_TOP), idle = rd(a + act::ENGINE_IDLE);
    // s / 2288 turns speed into a fraction in 4096ths; at the cap it is 4124, just above 4096.
    int32_t engine = idle + mul(top - idle, s / 2288);
    EXPECT_EQ(rd(a + off::REVS), engine);
    EXPECT_EQ(rd(a + off::THROTTLE), gdiv(engine - idle, top - idle));
    bool marked = (LW(cursor_of(i) + cur::FLAGS) & 2) != 0;
    EXPECT_EQ(LBU(a + off::GROUNDED), marked ? 0u : LBU(a + off::COUNT));
    int32_t steer = 0;
    if (!marked) {
        int32_t t = fdiv(rd(cursor_of(i) + cur::TURN), 8192) - mul(rd(r + rec::DRIFT_ANGLE), 0x2400);
        // Clamped before the sign is turned and before the rear-steer shift, so full lock of -2144
        // becomes -536. The shift rounds negative values down, where a division by 4 would round
        // towards zero.
        steer = -std::clamp(t, -2144, 2144);
        if (LBU(a + act::REAR_STEER) != 0) steer >>= 2;
    }
    EXPECT_EQ(rd(a + off::STEER), steer);
    for (uint32_t k = 0; k < LBU(a + off::COUNT) && k < 6; k++)
        EXPECT_EQ(rd(vehicle_test::contact(a, k) + 132), 2 * gdiv(s, rd(vehicle_test::contact(a, k) + 20))) << k;
}

} // namespace ai_test
