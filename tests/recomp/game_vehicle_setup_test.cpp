// The race's actors at race start and race end: the set-up from a synthetic set-up record and
// car blocks over the real car services, the handling set-up per record and option, the
// tear-down's two result layouts, and the refusals of bad car data and racer counts.
#include <gtest/gtest.h>

#include "tests/recomp/game_vehicle_support.h"
#include "tests/support/recorders.h"

using namespace vehicle_test;

namespace {

constexpr uint32_t U = 4096;
constexpr uint32_t DEFAULT_SLOT = 0x8005FB6Cu, QUATERNION_TO_MATRIX = 0x8006ABE4u, CAR_RELEASE = 0x80021320u;
constexpr uint32_t RESULT = 0x80140000u;

class VehicleSetup : public VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        logged(DEFAULT_SLOT, "default_slot", true);
    }
    // The matrix the real quaternion routine makes of (x, y, z, w).
    static std::vector<int16_t> matrix_of(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
        constexpr uint32_t OUT = 0x80090000u;
        SW(SANDBOX_SP + 16, OUT);
        call(QUATERNION_TO_MATRIX, x, y, z, w);
        std::vector<int16_t> m;
        for (uint32_t i = 0; i < 9; i++) m.push_back(rh(OUT + 2 * i));
        return m;
    }
};

// Three actors: a human player's car on grid slot 2 turned by a quarter turn, a computer car
// on its racing-line point, and a player's car of roster kind 2 on grid slot 0 whose
// difficulty factor reaches the cap.
TEST_F(VehicleSetup, ThreeActorsFromASyntheticRecord) {
    std::vector<car_model> cars = {standard_car(), standard_car(), standard_car()};
    cars[2].word(param::DIFFICULTY, 12000);
    plant_models(cars);
    plant_setup(SETUP_RECORD, 2 | 8, 0x200, 255, {{1, 0, 2}, {0, 7, 1}, {2, 1, 0}});
    set_tuning(14, 100);
    set_tuning(15, 100);
    set_tuning(16, 50);
    set_tuning(17, 150);
    const uint32_t quarter[4] = {0, 0, 2896, 2896};
    answers.grid = [&quarter](uint32_t slot, uint32_t p, uint32_t q) {
        guest_write_words(p, {slot * 100 * U, 50 * U, 10 * U, 0x77});
        if (slot == 2) guest_write_words(q, {quarter[0], quarter[1], quarter[2], quarter[3]});
        else guest_write_words(q, {0, 0, 0, U});
    };
    answers.line_start = [](uint32_t slot, uint32_t p) {
        guest_write_words(p, {slot * 1000 * U, 20 * U, 5 * U, 0});
        return 1u;
    };
    // Dirt where the set-up clears.
    for (uint32_t b = 0; b < 6 * ACTOR_SIZE; b += 4) SW(ACTORS + b, 0xDEADBEEFu);
    std::vector<int16_t> turned = matrix_of(quarter[0], quarter[1], quarter[2], quarter[3]);

    ASSERT_EQ(call(SETUP, SETUP_RECORD), 1u);

    EXPECT_EQ(LW(guest_data_addr("actor_count")), 3u);
    EXPECT_EQ(LW(guest_data_addr("race_option_bits")), 0x200u);
    EXPECT_EQ(LBU(guest_data_addr("stunt_points_flag")), 1u);
    EXPECT_EQ(LBU(guest_data_addr("total_time_result_flag")), 1u);
    EXPECT_EQ(guest_data_read("race_order_table"), (std::vector<uint32_t>{0, 1, 2, 0, 0, 0}));
    EXPECT_EQ(kernel_console(), "car 0\ncar 1\ncar 2\n");
    for (uint32_t b = 0; b < ACTOR_SIZE; b += 4) EXPECT_EQ(LW(actor(3) + b), 0u) << "actor 3 cleared at +" << b;

    struct want {
        uint32_t flags, drive_mode, view;
        int32_t difficulty;
        bool on_line;
    } wants[3] = {{1, 2, 0, 6144, false}, {0, 1, 7, 4096, true}, {2, 2, 1, 16384, false}};
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t a = actor(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(LBU(a + off::INDEX), i);
        EXPECT_EQ(LW(a + off::FLAGS), wants[i].flags);
        EXPECT_EQ(LBU(a + off::DRIVE_MODE), wants[i].drive_mode);
        EXPECT_EQ(LBU(a + off::VIEW), wants[i].view);
        EXPECT_EQ(LBU(a + off::BOOSTS), 3u);
        EXPECT_EQ(rd(a + off::RESPAWN_CELL), -1);
        EXPECT_EQ(rd(a + off::PARAMS + param::DIFFICULTY), wants[i].difficulty);
        EXPECT_EQ(LW(a + off::BODY), body_of(i)) << "the body made for the actor";
        EXPECT_EQ(LBU(a + off::COUNT), 4u) << "the handling set-up ran";
        EXPECT_EQ(rd(a + off::MASS), (int32_t)(2 * U)) << "the mass properties ran";
        // Orientation: the transpose of the quaternion's matrix.
        std::vector<int16_t> m = i == 0 ? turned : std::vector<int16_t>{4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
        for (uint32_t r = 0; r < 3; r++)
            for (uint32_t c = 0; c < 3; c++) EXPECT_EQ(rh(a + off::ORIENTATION + 2 * (3 * r + c)), m[3 * c + r]);
        // Start point and the point the model was placed at (the pose service doubles it).
        int32_t ride = 12 * U, bc[3] = {0, 4 * (int32_t)U, 6 * (int32_t)U}, s[3], handed[3];
        if (!wants[i].on_line) {
            uint32_t slot = i == 0 ? 2 : 0;
            int32_t p[3] = {(int32_t)(slot * 100 * U), 50 * (int32_t)U, 10 * (int32_t)U};
            int32_t v[3] = {bc[0], bc[1], bc[2] + ride};
            for (uint32_t r = 0; r < 3; r++) {
                s[r] = p[r];
                for (uint32_t k = 0; k < 3; k++) s[r] += fm(rh(a + off::ORIENTATION + 2 * (3 * r + k)), v[k]);
                handed[r] = p[r];
            }
        } else {
            int32_t p[3] = {1000 * (int32_t)U, 20 * (int32_t)U, 5 * (int32_t)U};
            int32_t lift = ride + bc[2] - 147456;
            for (uint32_t r = 0; r < 3; r++) s[r] = handed[r] = p[r] + fm(lift, rh(a + off::ORIENTATION + 2 * (3 * r + 2)));
        }
        for (uint32_t r = 0; r < 3; r++) {
            EXPECT_EQ(rd(a + off::POSITION + 4 * r), s[r]) << "position " << r;
            EXPECT_EQ(rd(car_object(i) + 0x40 + 20 + 4 * r), 2 * handed[r]) << "model point " << r;
        }
    }
    auto mass_args = args_of(MASS_PROPERTIES, 0);
    EXPECT_EQ(mass_args[0], actor(0) + 48);
    EXPECT_EQ(mass_args[1], 2 * U);
    EXPECT_EQ(mass_args[2], 60 * U);
    EXPECT_EQ(mass_args[3], 160 * U);
    EXPECT_EQ(mass_args[4], 50 * U);
    EXPECT_EQ((std::vector<uint32_t>{mass_args[5], mass_args[6], mass_args[7]}), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(count_of("ai_setup"), 1u) << "only the computer driver";
    EXPECT_EQ(args_of(AI_SETUP)[0], actor(1));
    EXPECT_EQ(args_of(AI_SETUP)[1], 1u);
    EXPECT_EQ(args_of(AI_SETUP)[2], SETUP_RECORD);
    EXPECT_EQ(count_of("line_start"), 1u) << "asked for the computer car only";
    EXPECT_EQ(count_of("progress"), 3u);
    // Engine slot +224 (the default stub) for the two player cars, with 127.
    EXPECT_EQ(count_of("default_slot"), 2u);
    EXPECT_EQ(args_of(DEFAULT_SLOT, 1)[0], 2u);
    EXPECT_EQ(args_of(DEFAULT_SLOT, 1)[1], 127u);
}

// A computer driver without a racing-line point stands on its grid slot like a player; without
// option 0x200 no player car calls slot +224; the difficulty byte weighs low against high.
TEST_F(VehicleSetup, GridPoseAndDifficultyWeights) {
    struct difficulty_case {
        uint8_t difficulty, low, high;
        int32_t factor, want;
    } cases[] = {
        {0, 50, 150, 4096, 2048},     // the low percentage
        {255, 50, 150, 4096, 6144},   // the high one, 1.5
        {128, 100, 100, 5000, 5000},  // equal percentages leave it
        {255, 100, 100, -20000, -20000}, // a negative factor is stored unchanged
        {255, 200, 200, 9000, 16384}, // capped at 4.0
    };
    for (const auto& c : cases) {
        SetUp();
        std::vector<car_model> cars = {standard_car()};
        cars[0].word(param::DIFFICULTY, c.factor);
        plant_models(cars);
        plant_setup(SETUP_RECORD, 0, 0, c.difficulty, {{0, 0, 3}});
        set_tuning(14, c.low);
        set_tuning(15, c.high);
        ASSERT_EQ(call(SETUP, SETUP_RECORD), 1u);
        uint32_t a = actor(0);
        EXPECT_EQ(rd(a + off::PARAMS + param::DIFFICULTY), c.want) << (int)c.difficulty << " " << c.factor;
        EXPECT_EQ(rd(a + off::POSITION), (int32_t)(300 * U)) << "on grid slot 3";
        EXPECT_EQ(rd(a + off::POSITION + 8), (int32_t)(10 * U + 18 * U)) << "the slot's height plus centre and ride";
        EXPECT_EQ(count_of("default_slot"), 0u);
        EXPECT_EQ(LBU(guest_data_addr("stunt_points_flag")), 0u);
        EXPECT_EQ(LBU(guest_data_addr("total_time_result_flag")), 0u);
    }
}

// A car that fails to load ends the set-up with 0 at its actor: the actors before it stay
// made, it keeps its index byte, the later ones stay cleared and the flags and race order are
// not written.
TEST_F(VehicleSetup, FailedLoadStopsAtItsActor) {
    enum { FILES, MAGIC, CONTACTS_0, CONTACTS_7 };
    for (int failure : {FILES, MAGIC, CONTACTS_0, CONTACTS_7}) {
        SetUp();
        std::vector<car_model> cars = {standard_car(), standard_car(), standard_car()};
        if (failure == CONTACTS_0) cars[1].byte(param::CONTACTS, 0);
        if (failure == CONTACTS_7) cars[1].byte(param::CONTACTS, 7);
        plant_models(cars);
        if (failure == MAGIC) SW(LW(CAR_ASSET_RECORDS + 20 + 12), 0x0B9757A4u);
        if (failure == FILES) {
            logged(CAR_ASSETS, "car_files", true, [](const sandbox_args& a) { R[2] = a.a[1] == 1 ? 0x100u : 1u; });
        }
        plant_setup(SETUP_RECORD, 2 | 8, 0, 0, {{1, 0, 0}, {1, 1, 1}, {1, 2, 2}});
        SB(guest_data_addr("stunt_points_flag"), 0x55);
        SB(guest_data_addr("race_order_table"), 0x66);
        EXPECT_EQ(call(SETUP, SETUP_RECORD), 0u) << failure;
        EXPECT_EQ(LW(guest_data_addr("actor_count")), 3u) << "written before any actor";
        EXPECT_EQ(LW(actor(0) + off::BODY), body_of(0)) << "actor 0 stays made";
        EXPECT_EQ(LBU(actor(1) + off::INDEX), 1u);
        EXPECT_EQ(LW(actor(1) + off::BODY), 0u) << "no body for the failing car";
        EXPECT_EQ(LBU(actor(1) + off::COUNT), 0u) << "no handling for the failing car";
        for (uint32_t b = 0; b < ACTOR_SIZE; b += 4) ASSERT_EQ(LW(actor(2) + b), 0u) << failure << " actor 2 at +" << b;
        EXPECT_EQ(LBU(guest_data_addr("stunt_points_flag")), 0x55u);
        EXPECT_EQ(LBU(guest_data_addr("race_order_table")), 0x66u);
        EXPECT_EQ(count_of("body_make"), 1u);
    }
}

// More racers than the six actors: refused before anything is written.
TEST_F(VehicleSetup, SevenRacersAreRefused) {
    plant_models({standard_car()});
    std::vector<roster_entry> roster(7, roster_entry{0, 0, 0});
    plant_setup(SETUP_RECORD, 0, 0, 0, roster);
    SW(actor(0), 0x12345678u);
    SW(0x8012C6ECu, 0xCAFEF00Du); // the word after the array
    set_actor_count(2);
    EXPECT_EQ(call(SETUP, SETUP_RECORD), 0u);
    EXPECT_EQ(LW(actor(0)), 0x12345678u) << "the array is not even cleared";
    EXPECT_EQ(LW(0x8012C6ECu), 0xCAFEF00Du);
    EXPECT_EQ(LW(guest_data_addr("actor_count")), 2u);
    EXPECT_TRUE(calls.empty());
    // Six racers are accepted.
    roster.resize(6);
    std::vector<car_model> cars(6, standard_car());
    plant_models(cars);
    plant_setup(SETUP_RECORD, 0, 0, 0, roster);
    EXPECT_EQ(call(SETUP, SETUP_RECORD), 1u);
    EXPECT_EQ(LW(0x8012C6ECu), 0xCAFEF00Du);
}

// No racers: the array is cleared, the count is 0, the flags are set; the tear-down then
// returns 1 at once.
TEST_F(VehicleSetup, NoRacers) {
    plant_setup(SETUP_RECORD, 2, 0, 0, {});
    SW(actor(5) + 100, 1);
    EXPECT_EQ(call(SETUP, SETUP_RECORD), 1u);
    EXPECT_EQ(LW(actor(5) + 100), 0u);
    EXPECT_EQ(LW(guest_data_addr("actor_count")), 0u);
    EXPECT_EQ(LBU(guest_data_addr("stunt_points_flag")), 1u);
    EXPECT_EQ(call(TEARDOWN, RESULT), 1u);
    EXPECT_FALSE(called("body_free"));
}

// ---------------------------------------------------------------------------
// Handling set-up

struct handling_case {
    const char* name;
    uint8_t contacts;
    uint32_t options;
    uint8_t front_drive, front_steer, rear_drive, rear_steer;
    int32_t far_x; // contact 0's x (a far one widens the box)
};

// The handling set-up's outputs for a car, by the description's steps.
void expect_handling(const car_model& m, const handling_case& c, uint32_t a) {
    const bool third = c.options & 4, dbl = c.options & 0x20;
    int32_t mass = m.word_at(param::MASS);
    int32_t load = console_fixed_div(fm(mass, 1581056), c.contacts * 4096);
    EXPECT_EQ(LBU(a + off::COUNT), c.contacts);
    EXPECT_EQ(rd(a + off::LOAD), load);
    EXPECT_EQ(rd(a + off::FRONT_DEFLECTION), console_fixed_div(load, m.word_at(param::FRONT_SPRING)));
    EXPECT_EQ(rd(a + off::REAR_DEFLECTION), console_fixed_div(load, m.word_at(param::REAR_SPRING)));
    int32_t centre[4], box[4];
    for (uint32_t i = 0; i < 4; i++) {
        centre[i] = m.word_at(param::CENTRE + 4 * i);
        box[i] = m.word_at(param::BOX + 4 * i);
        if (third && i < 3) {
            centre[i] = fm(centre[i], 1365);
            box[i] = fm(box[i], 1365);
        }
    }
    uint32_t front = 0, rear = 0;
    for (uint32_t k = 0; k < c.contacts; k++) {
        uint32_t r = contact(a, k);
        SCOPED_TRACE(k);
        int32_t p[4], hw = m.word_at(param::HALF_WIDTHS + 4 * k), radius = m.word_at(param::RADII + 4 * k);
        for (uint32_t i = 0; i < 4; i++) p[i] = m.word_at(param::POINTS + 16 * k + 4 * i);
        if (third) {
            for (uint32_t i = 0; i < 3; i++) p[i] = fm(p[i], 1365);
            hw = fm(hw, 1365);
            radius = fm(radius, 1365);
        }
        if (dbl) {
            hw = fm(hw, 8192);
            radius = fm(radius, 8192);
        }
        uint32_t f = k < 2 ? (c.front_drive ? 4 : 0) | (c.front_steer ? 2 : 0) : 1 | (c.rear_drive ? 4 : 0) | (c.rear_steer ? 2 : 0);
        (k < 2 ? front : rear)++;
        p[2] -= m.word_at(k < 2 ? param::FRONT_RIDE : param::REAR_RIDE);
        for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(rd(r + 4 * i), p[i]) << "point " << i;
        EXPECT_EQ(rd(r + rec::HALF_WIDTH), hw);
        EXPECT_EQ(rd(r + rec::RADIUS), radius);
        EXPECT_EQ(LBU(r + rec::FLAGS), f);
        int32_t d = p[0] - centre[0];
        if (d < 0) d = -d;
        if (box[0] < fm(d, 8192)) box[0] = fm(d, 8192);
    }
    EXPECT_EQ(LBU(a + off::FRONT_COUNT), front);
    EXPECT_EQ(LBU(a + off::REAR_COUNT), rear);
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(rd(a + off::BODY_CENTRE + 4 * i), centre[i]) << "centre " << i;
        EXPECT_EQ(rd(a + off::BOX + 4 * i), box[i]) << "box " << i;
    }
}

TEST_F(VehicleSetup, HandlingPerRecord) {
    const handling_case cases[] = {
        {"four contacts", 4, 0, 0, 1, 1, 0, -30 * 4096},
        {"six contacts", 6, 0, 1, 1, 1, 1, -30 * 4096},
        {"two contacts", 2, 0, 1, 0, 0, 0, -30 * 4096},
        {"one contact", 1, 0, 0, 0, 0, 0, -30 * 4096},
        {"no axle flags", 4, 0, 0, 0, 0, 0, -30 * 4096},
        {"third size", 4, 4, 0, 1, 1, 0, -30 * 4096},
        {"double wheels", 4, 0x20, 0, 1, 1, 0, -30 * 4096},
        {"third size and double wheels", 6, 0x24, 1, 0, 0, 1, -30 * 4096},
        {"a contact beyond the box widens it", 4, 0, 0, 1, 1, 0, -45 * 4096},
        {"third size with a far contact", 4, 4, 0, 1, 1, 0, -45 * 4096 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        car_model m = standard_car(c.contacts);
        m.byte(param::FRONT_DRIVE, c.front_drive);
        m.byte(param::FRONT_STEER, c.front_steer);
        m.byte(param::REAR_DRIVE, c.rear_drive);
        m.byte(param::REAR_STEER, c.rear_steer);
        m.word(param::POINTS, c.far_x);
        m.word(param::POINTS + 8, 3 * 4096 + 7); // an odd height shows the order of thirding and ride
        uint32_t a = actor(1);
        plant_car(a, m);
        SW(guest_data_addr("race_option_bits"), c.options);
        // Dirt in the records and fields the routine must write, and in the one it must not.
        for (uint32_t b = 536; b < 1352; b++) SB(a + b, 0xEE);
        SW(a + 1936, 0xEEEEEEEEu);
        call(HANDLING, a);
        expect_handling(m, c, a);
        if (c.contacts < 6) {
            EXPECT_EQ(LBU(contact(a, c.contacts)), 0xEEu) << "records beyond the count stay";
        }
        EXPECT_EQ(LBU(contact(a, 0) + rec::FLAGS + 1), 0xEEu) << "byte +25 of a record is not written";
        // A pick-up changes the axle flags: the flags and counts come again from zero.
        m.byte(param::FRONT_DRIVE, 1);
        m.byte(param::REAR_STEER, 1);
        plant_car(a, m);
        call(HANDLING, a);
        handling_case again = c;
        again.front_drive = 1;
        again.rear_steer = 1;
        expect_handling(m, again, a);
    }
}

// A pick-up's handling set-up with a contact count outside 1..6 leaves the actor as it was.
TEST_F(VehicleSetup, HandlingWithABadCountLeavesTheRecords) {
    for (uint8_t bad : {0, 7, 255}) {
        uint32_t a = actor(0);
        car_model m = standard_car(4);
        plant_car(a, m);
        call(HANDLING, a);
        std::vector<uint8_t> before = guest_read(a, ACTOR_SIZE);
        std::vector<uint8_t> next = guest_read(actor(1), ACTOR_SIZE);
        SB(a + off::PARAMS + param::CONTACTS, bad);
        before[off::PARAMS + param::CONTACTS] = bad;
        call(HANDLING, a);
        EXPECT_EQ(guest_read(a, ACTOR_SIZE), before) << (int)bad;
        EXPECT_EQ(guest_read(actor(1), ACTOR_SIZE), next);
    }
}

// ---------------------------------------------------------------------------
// Tear-down

TEST_F(VehicleSetup, TeardownWritesBothLayouts) {
    for (uint32_t total : {0u, 1u}) {
        for (uint32_t stunts : {0u, 1u}) {
            SetUp();
            set_actor_count(2);
            SB(guest_data_addr("total_time_result_flag"), total);
            SB(guest_data_addr("stunt_points_flag"), stunts);
            for (uint32_t i = 0; i < 2; i++) {
                uint32_t a = actor(i);
                SW(a + off::START_STAMP, 1000 + i);
                for (uint32_t j = 0; j < 8; j++) SW(a + off::LAP_STAMP + 4 * j, j < 3 ? 20000 * (j + 1) + i : 0);
                SW(a + off::BEST_LAP, 61000 + i);
                SB(a + off::LAPS, 3);
                wr(a + off::STUNT_POINTS, 1500 + (int32_t)i);
            }
            SW(actor(1) + off::LAP_STAMP, 0); // car 1 never finished its first lap
            for (uint32_t b = 0; b < 292; b += 4) SW(RESULT + b, 0);
            EXPECT_EQ(call(TEARDOWN, RESULT), 1u);
            for (uint32_t i = 0; i < 2; i++) {
                uint32_t e = RESULT + 28 + 44 * i;
                SCOPED_TRACE(testing::Message() << total << stunts << i);
                if (total) {
                    EXPECT_EQ(LW(e), 61000 + i);
                    for (uint32_t j = 1; j < 8; j++) EXPECT_EQ(LW(e + 4 * j), 0u);
                    EXPECT_EQ(LBU(e + 36), i == 0 ? 1u : 0u);
                } else {
                    for (uint32_t j = 0; j < 8; j++) {
                        uint32_t stamp = i == 1 && j == 0 ? 0 : j < 3 ? 20000 * (j + 1) + i : 0;
                        EXPECT_EQ(LW(e + 4 * j), stamp - (1000 + i)) << "lap " << j;
                    }
                    EXPECT_EQ(LBU(e + 36), 3u);
                }
                EXPECT_EQ(LW(e + 32), 61000 + i);
                EXPECT_EQ(rd(e + 40), stunts ? 1500 + (int32_t)i : 0);
            }
            EXPECT_EQ(count_of("body_free"), 2u);
        }
    }
}

// The tear-down stops at the first car whose release refuses; the later car keeps its body.
TEST_F(VehicleSetup, TeardownStopsAtARefusedRelease) {
    set_actor_count(3);
    logged(CAR_RELEASE, "release", true, [](const sandbox_args& a) { R[2] = a.a[0] == 1 ? 0x300u : 1u; });
    for (uint32_t b = 0; b < 292; b += 4) SW(RESULT + b, 0);
    for (uint32_t i = 0; i < 3; i++) SW(actor(i) + off::BEST_LAP, 500 + i);
    EXPECT_EQ(call(TEARDOWN, RESULT), 0u);
    EXPECT_EQ(calls, (std::vector<std::string>{"body_free", "release(0)", "body_free", "release(1)"}));
    EXPECT_EQ(LW(RESULT + 28 + 88 + 32), 0u) << "entry 2 stays zero";
    EXPECT_EQ(LW(RESULT + 28 + 44 + 32), 501u);
}

} // namespace
