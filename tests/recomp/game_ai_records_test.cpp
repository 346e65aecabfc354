// The computer drivers' records around race start: the difficulty blend, the AI init (the
// records cleared and linked, the seed, the difficulty words blended from a planted tuning
// block or the fixed set of the named track, the lap length), the per-race set-up of one car,
// the second AI init (the pace scaling, the human cars found, the limit of six records), the
// distance accessor, the free, and the custom track's guards.
#include <gtest/gtest.h>

#include "tests/recomp/game_ai_support.h"
#include "tests/support/param_print.h"

using namespace ai_test;

namespace {

// One blend of the byte a towards the byte b by the difficulty d. The expected result is a
// fixed-point number with 4096 for 1.0, so a plain 90 is written 90 * 4096 = 368640.
struct lerp_case {
    const char* name;
    uint32_t a, b, d;
    int32_t want;
};
SK_PRINT_CASE(lerp_case, name)
class DifficultyLerp : public AiTest, public ::testing::WithParamInterface<lerp_case> {};
TEST_P(DifficultyLerp, BlendsTheByteByTheDifficulty) {
    const lerp_case& c = GetParam();
    EXPECT_EQ((int32_t)call(LERP, c.a, c.b, c.d), c.want);
}
// In the worked example 128 becomes 128 * 4096 / 255 = 2056, and 90 * 4096 + 20 * 2056 gives
// 409760. The divisor of 255 makes the top difficulty reach b exactly. In low_bytes_only the
// arguments count as 255, 1 and 0, so the answer is a itself. In rounds_down a difficulty of 1
// becomes 16, not 16.06, and the result is 4080.
INSTANTIATE_TEST_SUITE_P(Cases, DifficultyLerp,
                         ::testing::Values(lerp_case{"worked_example", 90, 110, 128, 409760},
                                           lerp_case{"at_zero", 90, 110, 0, 90 * U}, lerp_case{"at_255", 90, 110, 255, 110 * U},
                                           lerp_case{"falling", 200, 10, 255, 10 * U},
                                           lerp_case{"falling_half", 200, 10, 128, 200 * U + mul(-190 * U, 2056)},
                                           lerp_case{"low_bytes_only", 0x1FF, 0x301, 0x100, 255 * U},
                                           lerp_case{"rounds_down", 0, 255, 1, mul(255 * U, 16)}));

// The difficulty words from the tuning block for difficulty d, as the init's table states
// them.
struct words {
    int32_t scale, min, max, goal, difficulty, tolerance, last_lap;
};
// Works the expected words out from the planted bytes, apart from the routine under test. Dividing
// by 409600 reads a byte as a percentage, so 100 gives 4096. Dividing by 40960 reads it as tenths,
// so 15 gives 6144. The last word blends towards 0 instead of a second byte, so it fades out as
// the difficulty rises.
words blended(uint32_t d) {
    auto lerp = [d](uint32_t a, uint32_t b) {
        int32_t t = (int32_t)(d * 4096 / 255);
        return (int32_t)(a * 4096) + mul((int32_t)(b * 4096) - (int32_t)(a * 4096), t);
    };
    auto s = [](uint32_t k) { return (uint32_t)LBU(TUNING + k); };
    return {fdiv(lerp(s(0), s(1)), 409600),  fdiv(lerp(s(2), s(3)), 409600),  fdiv(lerp(s(12), s(13)), 409600),
            fdiv(lerp(s(4), s(5)), 40960),   (int32_t)(d * 4096 / 255),       fdiv(lerp(s(46), s(47)), 40960),
            fdiv(lerp(s(52), 0), 40960)};
}
// The values are matched to the fields by position, so this order must stay that of the struct and
// of blended().
words read_words(void) {
    return {rd(PACE_SCALE), rd(PACE_MIN), rd(PACE_MAX), rd(LEAD_GOAL), rd(DIFFICULTY), rd(LEAD_TOLERANCE), rd(LAST_LAP_LEAD)};
}
void expect_words(const words& got, const words& want) {
    EXPECT_EQ(got.scale, want.scale);
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
    EXPECT_EQ(got.goal, want.goal);
    EXPECT_EQ(got.difficulty, want.difficulty);
    EXPECT_EQ(got.tolerance, want.tolerance);
    EXPECT_EQ(got.last_lap, want.last_lap);
}

class AiInit : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        // A tuning block whose pairs differ, so a swapped byte shows.
        const uint8_t bytes[][2] = {{0, 90}, {1, 130}, {2, 80}, {3, 95}, {4, 12}, {5, 30}, {6, 5}, {7, 40},
                                    {12, 104}, {13, 120}, {46, 7}, {47, 21}, {52, 15}};
        for (auto& b : bytes) vehicle_test::set_tuning(b[0], b[1]);
        // The lap length goes into the route header by hand because no route is loaded in these
        // tests. The init reads 3200 from there and stores 3200 * 4096 / 1000 = 13107.
        SW(HEADER + 4, 3200);
        for (uint32_t i = 0; i < 6; i++) SB(actor(i) + off::INDEX, i);
        SB(SETUP_RECORD + 25, 3);
    }
    // What the engine's random service answers next for a bound, the generator left as it was.
    static uint32_t next_random(uint32_t bound) {
        // The draw moves the generator on. Its state is put back so that the init, called next,
        // draws the same value the test has just seen.
        uint32_t state = vehicle_test::seed();
        uint32_t v = call(0x800145F0u, bound);
        vehicle_test::set_seed(state);
        return v;
    }
};

TEST_F(AiInit, ClearsLinksSeedsAndBlendsTheWords) {
    // A pattern that is not zero, so that the zeros expected later can only come from the init.
    // The word planted after it lies just behind the sixth record and shows a clear that runs too
    // far.
    for (uint32_t b = 0; b < 6 * RECORD_SIZE; b += 4) SW(RECORDS + b, 0xDEADBEEFu);
    SW(HEADER + 24, 0xFEEDu);
    // The same init runs again for each difficulty without a free in between, so each pass must
    // replace the words of the one before. The list ends with 37 because the check after the loop
    // reads the words that the last pass left, 37 * 4096 / 255 = 594.
    for (uint32_t d : {0u, 128u, 255u, 37u}) {
        SCOPED_TRACE(d);
        SB(SETUP_RECORD + 114, d);
        SW(SETUP_RECORD, 0);
        uint32_t seed = next_random(0x40000000u);
        ASSERT_EQ(call(AI_INIT, SETUP_RECORD), 1u);
        EXPECT_EQ(LW(AI_SEED), seed);
        EXPECT_EQ(LBU(FIXED_SET), 0u);
        expect_words(read_words(), blended(d));
        EXPECT_EQ(LBU(LAP_COUNT_BYTE), 3u);
        EXPECT_EQ(rd(LAP_LENGTH), 3200 * 4096 / 1000);
        for (uint32_t i = 0; i < 6; i++) {
            EXPECT_EQ(LW(record(i) + rec::ACTOR), actor(i));
            EXPECT_EQ(LBU(record(i) + rec::INDEX), i);
            EXPECT_EQ(LW(record(i) + rec::DISTANCE), 0u) << "cleared";
            EXPECT_EQ(LW(record(i) + rec::PACE_PERCENT), 0u);
        }
    }
    EXPECT_EQ(rd(DIFFICULTY), 37 * 4096 / 255);
    EXPECT_EQ(LW(HEADER + 24), 0xFEEDu) << "the route header after the records is not cleared";
}

// At 0 the pairs give their first byte and at 255 their second, with no rounding from the blend:
// the pace scale goes from 90 percent (3686) to 130 percent (5324). The lead of the last lap goes
// the other way, from 1.5 to 0.
TEST_F(AiInit, EndsOfTheDifficultyTakeTheBytesThemselves) {
    SB(SETUP_RECORD + 114, 0);
    ASSERT_EQ(call(AI_INIT, SETUP_RECORD), 1u);
    EXPECT_EQ(rd(PACE_SCALE), fdiv(90 * U, 409600));
    EXPECT_EQ(rd(LAST_LAP_LEAD), fdiv(15 * U, 40960)) << "s+52 tenths";
    EXPECT_EQ(rd(DIFFICULTY), 0);
    SB(SETUP_RECORD + 114, 255);
    ASSERT_EQ(call(AI_INIT, SETUP_RECORD), 1u);
    EXPECT_EQ(rd(PACE_SCALE), fdiv(130 * U, 409600));
    EXPECT_EQ(rd(LAST_LAP_LEAD), 0);
    EXPECT_EQ(rd(DIFFICULTY), 4096);
}

struct fixed_case {
    const char* name;
    uint32_t flags;
    const char* track;
    bool fixed;
};
SK_PRINT_CASE(fixed_case, name)
class FixedSet : public AiInit, public ::testing::WithParamInterface<fixed_case> {};
// The fixed words replace the blended ones only when bit 0x100 of the flags is set and the track
// text is the whole name. A difficulty of 200 is planted so that the two outcomes differ: the
// fixed set reads 4096 for the difficulty, the blend 200 * 4096 / 255 = 3212.
TEST_P(FixedSet, NeedsTheFlagAndTheName) {
    SB(SETUP_RECORD + 114, 200);
    SW(SETUP_RECORD, GetParam().flags);
    guest_write_string(SETUP_RECORD + 13, GetParam().track);
    ASSERT_EQ(call(AI_INIT, SETUP_RECORD), 1u);
    EXPECT_EQ(LBU(FIXED_SET), GetParam().fixed ? 1u : 0u);
    if (GetParam().fixed) expect_words(read_words(), {4096, 4096, 4259, 1638, 4096, 8192, 0});
    else expect_words(read_words(), blended(200));
}
// The longer name "ovals" shows that a matching beginning is not enough, and 0x1FF that the other
// flag bits do not disturb the test of 0x100.
INSTANTIATE_TEST_SUITE_P(Cases, FixedSet,
                         ::testing::Values(fixed_case{"flag_and_name", 0x100, "oval", true},
                                           fixed_case{"flag_with_other_bits", 0x1FF, "oval", true},
                                           fixed_case{"flag_alone", 0x100, "ovals", false},
                                           fixed_case{"name_alone", 0, "oval", false}));

// On a custom track the init still answers 1, so its caller sees a success, but it leaves the
// records, the seed and the words as they were. Each is planted with its own value beforehand to
// prove that.
TEST_F(AiInit, CustomTrackSetsNothingUp) {
    for (uint32_t b = 0; b < 6 * RECORD_SIZE; b += 4) SW(RECORDS + b, 0xDEADBEEFu);
    SW(AI_SEED, 0x1234);
    SW(PACE_SCALE, 0x4321);
    custom_track(true);
    EXPECT_EQ(call(AI_INIT, SETUP_RECORD), 1u);
    for (uint32_t b = 0; b < 6 * RECORD_SIZE; b += 4) ASSERT_EQ(LW(RECORDS + b), 0xDEADBEEFu) << b;
    EXPECT_EQ(LW(AI_SEED), 0x1234u);
    EXPECT_EQ(LW(PACE_SCALE), 0x4321u);
    SW(record(3) + rec::DISTANCE, 777);
    EXPECT_EQ(call(DISTANCE_OF, 3), 777u) << "the accessor answers from the records as they are";
}

// ---------------------------------------------------------------------------
// The per-race set-up of one car

class CarSetup : public AiTest {
protected:
    route_builder route;
    void SetUp() override {
        AiTest::SetUp();
        route.label("p");
        route.point(10 * U, 20 * U, 30 * U, 9, 7, 2, 40);
        route.label("d");
        route.delta(1, 1, 1, 1, 1);
        route.jump("p");
        // Slot 2 alone starts on a delta node, which cannot place a cursor. The test of the car
        // that is not placed relies on it, while the other tests use slots that start on the
        // point.
        route.starts = {"p", "p", "d", "p", "p", "p"};
        ASSERT_EQ(load_route(route.file()), 1u);
        vehicle_test::set_tuning(6, 5);
        vehicle_test::set_tuning(7, 45);
        SB(SETUP_RECORD + 114, 100);
        SB(SETUP_RECORD + 25, 4);
        SW(PACE_SCALE, 4505);
        SW(PACE_MIN, 3000);
        SW(PACE_MAX, 5000);
        SW(LAP_LENGTH, 13107);
        SW(RACE_CLOCK, 4321);
        plant_computer_actor(2, 11 * U, 22 * U, 33 * U);
        uint32_t a = actor(2);
        // A quarter turn about z. Its second column is (-4096, 0, 0) and its third (0, 0, 4096),
        // so the two rings filled from these columns cannot be mistaken for one another.
        const int16_t m[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};
        vehicle_test::set_orientation(a, m);
        SW(a + off::POSITION + 12, 0x4444);
        wr(a + act::PACE, 6144);
        for (uint32_t w = 0; w < 6; w++) SW(a + off::ANGULAR_MOMENTUM + 4 * w, 0x99);
        wv(a + off::MOMENTUM, 5, 6, 7);
        wr(a + off::SPEED, 1000);
        wv(a + act::GRAVITY, 386 * U, 1, 2);
        wr(a + act::GRAVITY + 12, 3);
        // Fills the whole record with a pattern, so a field the set-up skips still reads
        // 0x5A5A5A5A and a field it clears reads 0.
        for (uint32_t b = 0; b < RECORD_SIZE; b += 4) SW(record(2) + b, 0x5A5A5A5Au);
    }
};

TEST_F(CarSetup, TakesThePosePlacesTheCursorAndStartsThePace) {
    uint32_t a = actor(2), r = record(2);
    set_ai_seed(0x10203040u);
    call(CAR_SETUP, a, 0x301, SETUP_RECORD); // slot 1, the low byte
    EXPECT_EQ(LBU(r + rec::INDEX), 2u);
    EXPECT_EQ(LBU(r + rec::IN_USE), 1u);
    EXPECT_EQ(rd(LAP_COUNT), 4);
    // The difficulty of 100 gives 1606, and the blend of the tuning bytes 5 and 45 is (20480 +
    // 64240) >> 12 = 20, a whole number and not a fixed-point one.
    int32_t t = quotient(100 * 4096, 255);
    EXPECT_EQ(LW(r + rec::BOTCH), (uint32_t)((5 * U + mul(40 * U, t)) >> 12));
    for (uint32_t p : {rec::LINE, rec::PREV_LINE, rec::TARGET, rec::PREV_TARGET}) {
        EXPECT_EQ(rd(r + p), 11 * U) << p;
        EXPECT_EQ(rd(r + p + 8), 33 * U) << p;
        EXPECT_EQ(LW(r + p + 12), 0x4444u) << "with its fourth word";
    }
    for (uint32_t e = 0; e < 9; e++) EXPECT_EQ(LHU(r + rec::MATRIX + 2 * e), LHU(a + off::ORIENTATION + 2 * e));
    for (uint32_t w = 0; w < 6; w++) EXPECT_EQ(LW(a + off::ANGULAR_MOMENTUM + 4 * w), 0u);
    for (uint32_t w = 0; w < 3; w++) EXPECT_EQ(LW(a + off::MOMENTUM + 4 * w), 0u);
    EXPECT_EQ(rd(a + act::GRAVITY), 0);
    EXPECT_EQ(rd(a + act::GRAVITY + 4), 0);
    EXPECT_EQ(rd(a + act::GRAVITY + 8), 0);
    // The three vector words of the gravity become 0, but the word after them becomes -1.0 and not
    // 0, so it must not be swept up in a common clear.
    EXPECT_EQ(rd(a + act::GRAVITY + 12), -4096);
    EXPECT_EQ(rd(a + off::SPEED), 0);
    for (uint32_t f : {rec::KNOCK_MOMENTUM, rec::KNOCK_OFFSET, rec::SPIN_TORQUE})
        for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(LW(r + f + 4 * i), 0u) << f;
    for (uint32_t w = 0; w < 6; w++) EXPECT_EQ(LW(r + rec::SPIN_RATE + 4 * w), 0u);
    // The cursor on slot 1's node.
    EXPECT_EQ(rd(r + rec::CURSOR), 10 * U);
    // The point node takes 19 bytes and starts the stream, so the cursor already stands on the
    // node after it.
    EXPECT_EQ(LHU(r + rec::CURSOR + cur::NODE_OFFSET), 19u);
    // Rings from the third and the second column of the orientation.
    for (uint32_t j = 0; j < 3; j++) {
        EXPECT_EQ(rd(r + rec::UP_RING + 16 * j + 8), 4096) << j;
        EXPECT_EQ(rd(r + rec::FORWARD_RING + 16 * j), -4096) << j;
        EXPECT_EQ(rd(r + rec::FORWARD_RING + 16 * j + 4), 0) << j;
    }
    EXPECT_EQ(LW(r + rec::UP_INDEX), 0u);
    EXPECT_EQ(LW(r + rec::FORWARD_INDEX), 0u);
    // The set-up draws once. The remainder by 201 lies in 0 to 200, and taking 100 away gives a
    // whole offset from -100 to 100 units.
    uint32_t s = next_seed(0x10203040u);
    EXPECT_EQ(LW(AI_SEED), s) << "one step";
    EXPECT_EQ(rd(r + rec::GOAL), ((int32_t)(s % 201) - 100) * 4096);
    for (uint32_t f : {rec::LATERAL, rec::OFFSET_SPEED, rec::OFFSET_ACCEL, rec::KNOCK_STATE, rec::KNOCK_PACE, rec::KNOCK_SIDE,
                       rec::DRIFT_GOAL, rec::DRIFT_ANGLE})
        EXPECT_EQ(LW(r + f), 0u) << f;
    EXPECT_EQ(LBU(r + rec::MIRROR), 0u);
    // The pace of 6144 is 1.5, so the bonus starts as 50 percent (204800). The scale is applied to
    // the full 150 percent and not to the bonus: 150 * 4505 - 409600 = 266150, about 65 percent.
    int32_t pct = mul(6144, 409600) - 409600;
    EXPECT_EQ(rd(r + rec::PACE_PERCENT), mul(pct + 409600, 4505) - 409600);
    EXPECT_EQ(rd(r + rec::PACE_MIN), 3000);
    EXPECT_EQ(rd(r + rec::PACE_MAX), 5000);
    EXPECT_EQ(rd(r + rec::PACE_FACTOR), 4096);
    EXPECT_EQ(LW(r + rec::PACE_TIME), 4321u) << "the race clock";
    EXPECT_EQ(LBU(r + rec::MODE_COPY), 0u);
    EXPECT_EQ(LBU(r + rec::RELEASE), 1u);
    // The distance starts at the laps still to run, 4 times the lap length of 13107, which is
    // 52428.
    EXPECT_EQ(rd(r + rec::DISTANCE), mul(4 * 4096, 13107));
    EXPECT_EQ(LW(r + rec::RAMP), 0x5A5A5A5Au) << "not the set-up's";
}

// A pace of 1.0 and a scale of 100 percent are both 4096, so the product is exactly 100 percent
// and the bonus is 0 without a rounding remainder.
TEST_F(CarSetup, EvenPaceAndTuningGiveNoBonus) {
    wr(actor(2) + act::PACE, 4096);
    SW(PACE_SCALE, fdiv(100 * U, 409600));
    call(CAR_SETUP, actor(2), 0, SETUP_RECORD);
    EXPECT_EQ(rd(record(2) + rec::PACE_PERCENT), 0);
}

TEST_F(CarSetup, OffsetGoalsAreWholeUnitsWithinAHundred) {
    for (uint32_t seed : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x13579BDFu, 200u}) {
        set_ai_seed(seed);
        call(CAR_SETUP, actor(2), 0, SETUP_RECORD);
        int32_t g = rd(record(2) + rec::GOAL);
        EXPECT_EQ(g % 4096, 0) << seed;
        EXPECT_GE(g, -409600);
        EXPECT_LE(g, 409600);
    }
}

// The set-up takes the pose, clears the motion and works out the botch value before it tries the
// placement. When the placement fails it clears the in-use byte and stops, so the lap count, the
// seed and the pace fields keep what they held. Moving a step across that point would break one
// half of these checks.
TEST_F(CarSetup, CarNotPlacedIsNeverDriven) {
    set_ai_seed(77);
    SW(LAP_COUNT, 9);
    call(CAR_SETUP, actor(2), 2, SETUP_RECORD); // slot 2 starts on a delta
    uint32_t r = record(2);
    EXPECT_EQ(LBU(r + rec::IN_USE), 0u);
    EXPECT_EQ(rd(r + rec::LINE), 11 * U) << "the pose is taken";
    EXPECT_EQ(LW(actor(2) + off::MOMENTUM), 0u) << "the motion words cleared";
    EXPECT_NE(LW(r + rec::BOTCH), 0x5A5A5A5Au);
    EXPECT_EQ(rd(LAP_COUNT), 9) << "kept from before";
    EXPECT_EQ(LW(AI_SEED), 77u) << "no draw";
    EXPECT_EQ(LW(r + rec::PACE_FACTOR), 0x5A5A5A5Au);
    EXPECT_EQ(LBU(r + rec::RELEASE), 0x5Au);
}

TEST_F(CarSetup, CustomTrackSetsNothing) {
    custom_track(true);
    std::vector<uint8_t> before = guest_read(record(2), RECORD_SIZE), actor_before = guest_read(actor(2), 2352);
    call(CAR_SETUP, actor(2), 0, SETUP_RECORD);
    EXPECT_EQ(guest_read(record(2), RECORD_SIZE), before);
    EXPECT_EQ(guest_read(actor(2), 2352), actor_before);
}

// ---------------------------------------------------------------------------
// The second AI init

class SecondInit : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        for (uint32_t i = 0; i < 6; i++) {
            plant_computer_actor(i, 0, 0, 0);
            // The cars start with bonuses of -2 to 3 percent, all different, so a record scaled by
            // mistake or left out shows.
            wr(record(i) + rec::PACE_PERCENT, (int32_t)(i * 4096) - 8192);
        }
        SW(ACTOR_COUNT, 6);
        SW(DIFFICULTY, 3000);
        SB(FIXED_SET, 0);
    }
};

TEST_F(SecondInit, ScalesEveryPaceBelowTheActorCount) {
    SB(actor(0) + off::DRIVE_MODE, 2);
    wr(actor(0) + act::PACE_HARD, 5000);
    SW(ACTOR_COUNT, 4);
    EXPECT_EQ(call(SECOND_INIT), 1u);
    // With the difficulty at 3000 and the first car's hard pace at 5000 the factor is about 1.16.
    // It multiplies 100 percent plus the bonus, so the third car, with a bonus of 0, ends near 16
    // percent.
    int32_t m = 4096 - mul(3000, 4096 - 5000);
    for (uint32_t i = 0; i < 6; i++) {
        int32_t p = (int32_t)(i * 4096) - 8192;
        EXPECT_EQ(rd(record(i) + rec::PACE_PERCENT), i < 4 ? mul(p + 409600, m) - 409600 : p) << i;
    }
}

// The scaling needs a first car that is not computer driven and a race without the fixed set. Each
// call here fails one of the two conditions, so the second car keeps its -1 percent through both.
TEST_F(SecondInit, FirstCarComputerDrivenOrTheFixedSetScaleNothing) {
    wr(actor(0) + act::PACE_HARD, 5000);
    call(SECOND_INIT);
    EXPECT_EQ(rd(record(1) + rec::PACE_PERCENT), 4096 - 8192);
    SB(actor(0) + off::DRIVE_MODE, 2);
    SB(FIXED_SET, 1);
    call(SECOND_INIT);
    EXPECT_EQ(rd(record(1) + rec::PACE_PERCENT), 4096 - 8192);
}

// The records stop at six whatever the actor count says (the console's loop went on into the
// route header and past it).
TEST_F(SecondInit, ScalingStopsAtSixRecords) {
    SB(actor(0) + off::DRIVE_MODE, 2);
    wr(actor(0) + act::PACE_HARD, 5000);
    SW(ACTOR_COUNT, 9);
    for (uint32_t i = 0; i < 32; i += 4) SW(HEADER + i, 0xC0C0C0C0u);
    // These are the places a seventh, eighth and ninth record would have. They hold other data, so
    // the count of 9 must not lead the scaling there.
    const uint32_t beyond[] = {record(6) + rec::PACE_PERCENT, record(7) + rec::PACE_PERCENT, record(8) + rec::PACE_PERCENT};
    for (uint32_t at : beyond) SW(at, 0x600D600Du);
    call(SECOND_INIT);
    for (uint32_t at : beyond) EXPECT_EQ(LW(at), 0x600D600Du) << std::hex << at;
    for (uint32_t i = 0; i < 32; i += 4) EXPECT_EQ(LW(HEADER + i), 0xC0C0C0C0u);
    EXPECT_NE(rd(record(5) + rec::PACE_PERCENT), 5 * 4096 - 8192) << "the sixth record is scaled";
}

// The drive mode of each car, then the indices of the first and second human car, with -1 for
// none, and the number found.
struct scan_case {
    const char* name;
    std::vector<uint8_t> modes;
    int first, second;
    uint32_t count;
};
SK_PRINT_CASE(scan_case, name)
class HumanScan : public SecondInit, public ::testing::WithParamInterface<scan_case> {};
TEST_P(HumanScan, FindsTheFirstTwoCarsNotComputerDriven) {
    const scan_case& c = GetParam();
    for (uint32_t i = 0; i < 6; i++) SB(actor(i) + off::DRIVE_MODE, c.modes[i]);
    // Both pointers are planted with other values, so the null expected when no car is found
    // proves that the init writes it.
    SW(FIRST_HUMAN, 0x1111);
    SW(SECOND_HUMAN, 0x2222);
    EXPECT_EQ(call(SECOND_INIT), c.count);
    EXPECT_EQ(LBU(HUMAN_COUNT), c.count);
    EXPECT_EQ(LW(FIRST_HUMAN), c.first < 0 ? 0 : actor((uint32_t)c.first));
    EXPECT_EQ(LW(SECOND_HUMAN), c.second < 0 ? 0 : actor((uint32_t)c.second));
}
INSTANTIATE_TEST_SUITE_P(
    Cases, HumanScan,
    ::testing::Values(scan_case{"all_computer", {1, 1, 1, 1, 1, 1}, -1, -1, 0},
                      scan_case{"one_human", {1, 1, 1, 2, 1, 1}, 3, -1, 1},
                      scan_case{"three_humans_stop_at_two", {1, 2, 1, 2, 2, 1}, 1, 3, 2},
                      // Unused slots of a small race count like human cars (kept as the game has it).
                      scan_case{"unused_slots", {1, 1, 2, 0, 0, 0}, 2, 3, 2},
                      scan_case{"first_car_human", {2, 1, 1, 1, 1, 1}, 0, -1, 1}));

// The first car is human driven here, so without the custom track the init would change the
// pointer, the count and perhaps the paces. All of them must stay as planted.
TEST_F(SecondInit, CustomTrackFindsNothing) {
    SB(actor(0) + off::DRIVE_MODE, 2);
    SW(FIRST_HUMAN, 0x1111);
    SB(HUMAN_COUNT, 7);
    custom_track(true);
    call(SECOND_INIT);
    EXPECT_EQ(LW(FIRST_HUMAN), 0x1111u);
    EXPECT_EQ(LBU(HUMAN_COUNT), 7u);
    EXPECT_EQ(rd(record(1) + rec::PACE_PERCENT), 4096 - 8192);
}

TEST_F(AiTest, DistanceAccessorAndFree) {
    for (uint32_t i = 0; i < 6; i++) SW(record(i) + rec::DISTANCE, 1000 + i);
    // A value where a seventh record would lie, so that an index of 6 answering 0 proves the bound
    // and not just an empty word.
    SW(record(6) + rec::DISTANCE, 0xBADu);
    struct {
        // The index is taken from the low byte before the bound is checked: 0x105 reads record 5,
        // while 0xFF is past the sixth and answers 0.
        uint32_t a0, want;
    } cases[] = {{0, 1000}, {5, 1005}, {6, 0}, {0x105, 1005}, {0xFF, 0}, {0xFFFFFF03u, 1003}};
    for (auto c : cases) EXPECT_EQ(call(DISTANCE_OF, c.a0), c.want) << c.a0;
    EXPECT_EQ(call(AI_FREE), 1u);
}

} // namespace
