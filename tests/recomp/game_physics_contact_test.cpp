// The box contact of two overlapping bodies: the contact axis (kept, re-tested, the centre
// line), the face-of-A, face-of-B and centre-line contacts with their points and normals, the
// pushes (halved when both move, the holds of a second body's flags and weight, the exempt
// car), the record table's limit, and the case entries of the contact axis, each entered in
// the head's frame as the jump table leaves it, with a permuted and a foreign table.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/recomp/game_physics_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/recorders.h"

namespace {

using namespace physics_test;

constexpr uint32_t BODY_A = 0x80150000u, BODY_B = 0x80150100u;
constexpr uint32_t STATE_A = 0x80151000u, STATE_B = 0x80151200u;
constexpr uint32_t CORNERS_A = 0x80152000u, CORNERS_B = 0x80152200u;
constexpr uint32_t PAIR_BYTE = PAIR_AXES + 1; // A holds id 0, B id 1
constexpr uint32_t T_FOREIGN = 0x807F0200u;

struct body_spec {
    uint8_t kind = 1;
    int32_t centre[3] = {0, 0, 0};
    int32_t half[3] = {4096, 4096, 4096};
    int16_t m[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    int32_t velocity[3] = {0, 0, 0};
    uint32_t flags = 0, weight = 0;
    uint32_t extra_corners = 0; // corners before the box corners (a full car body's contact points)
    uint32_t actor = 0;
};

// A body with its motion state (kinds other than 0 and 2) and its world corners: any extra
// corners far off, then the eight box corners (bit 2 of k negates x, bit 1 y, bit 0 z).
void make_body(uint32_t body, uint32_t state, uint32_t corners, uint32_t id, const body_spec& s) {
    std::vector<uint8_t> zero(144, 0);
    guest_write(body, zero.data(), 144);
    SW(body + 0, id);
    SW(body + 4, s.flags);
    SW(body + 140, s.weight);
    SB(body + 96, s.kind);
    SW(body + 104, s.actor);
    for (uint32_t i = 0; i < 3; i++) {
        SW(body + 12 + 4 * i, (uint32_t)s.centre[i]);
        SW(body + 28 + 4 * i, (uint32_t)s.half[i]);
    }
    for (uint32_t e = 0; e < 9; e++) SH(body + 44 + 2 * e, (uint16_t)s.m[e]);
    uint32_t n = s.extra_corners + 8;
    SB(body + 76, n);
    SW(body + 84, corners);
    for (uint32_t c = 0; c < s.extra_corners; c++) {
        SW(corners + 16 * c, (uint32_t)(s.centre[0] + units(500)));
        SW(corners + 16 * c + 4, 0);
        SW(corners + 16 * c + 8, 0);
        SW(corners + 16 * c + 12, 0xC0C0C000u + c);
    }
    for (uint32_t k = 0; k < 8; k++) {
        uint32_t at = corners + 16 * (s.extra_corners + k);
        SW(at, (uint32_t)(s.centre[0] + ((k & 4) ? -s.half[0] : s.half[0])));
        SW(at + 4, (uint32_t)(s.centre[1] + ((k & 2) ? -s.half[1] : s.half[1])));
        SW(at + 8, (uint32_t)(s.centre[2] + ((k & 1) ? -s.half[2] : s.half[2])));
        SW(at + 12, 0xF00D0000u + k);
    }
    if (s.kind == 0 || s.kind == 2) return;
    SW(body + 100, state);
    std::vector<uint8_t> motion(488, 0);
    guest_write(state, motion.data(), 488);
    for (uint32_t i = 0; i < 3; i++) {
        SW(state + 204 + 4 * i, (uint32_t)(1000 * (i + 1)));                     // centre offset
        SW(state + 220 + 4 * i, (uint32_t)(s.centre[i] - (int32_t)(1000 * (i + 1)))); // position
        SW(state + 252 + 4 * i, (uint32_t)s.velocity[i]);
    }
    SB(state + 480, 1);
    SW(state + 484, 33);
}

std::array<int32_t, 3> position(uint32_t state) {
    return {(int32_t)LW(state + 220) + 1000, (int32_t)LW(state + 224) + 2000, (int32_t)LW(state + 228) + 3000};
}

struct record {
    uint32_t body_1, body_2;
    std::array<uint32_t, 4> point;
    std::array<int32_t, 3> normal;
    uint32_t spare;
};
record record_at(uint32_t i) {
    uint32_t r = PAIR_TABLE + 40 * i;
    return {LW(r), LW(r + 4), {LW(r + 8), LW(r + 12), LW(r + 16), LW(r + 20)},
            {(int32_t)LW(r + 24), (int32_t)LW(r + 28), (int32_t)LW(r + 32)}, LW(r + 36)};
}

class BoxContact : public ::testing::Test {
protected:
    body_spec a, b;
    void SetUp() override {
        sandbox_reset();
        plant_maths_tables();
        guest_data_plant("box_contact_cases");
        a = body_spec{};
        b = body_spec{};
        b.centre[0] = 8000;
        SW(PAIR_CONTACTS - 2, 0); // both counts
        for (uint32_t i = 0; i < 16 * 40; i += 4) SW(PAIR_TABLE + i, 0xDDDDDDDDu);
        SW(OVERLAPS, 0); // entry 0, written by no test
        SB(PAIR_BYTE, 0);
    }
    void plant() {
        make_body(BODY_A, STATE_A, CORNERS_A, 0, a);
        make_body(BODY_B, STATE_B, CORNERS_B, 1, b);
    }
    // The pair pass's order: the overlap test of the current boxes (which must find them
    // overlapping), then the box contact.
    void contact_after_test(uint32_t pair_byte) {
        plant();
        ASSERT_EQ(call(OVERLAP_TEST, BODY_A + 12, BODY_B + 12), 0u);
        SB(PAIR_BYTE, pair_byte);
        call(BOX_CONTACT, BODY_A, BODY_B);
    }
    // The contact with the overlaps planted directly (boxes the test would call apart).
    void contact_with(uint32_t pair_byte, int32_t overlap = -204) {
        plant();
        for (uint32_t k = 1; k <= 15; k++) SW(OVERLAPS + 4 * k, (uint32_t)overlap);
        SB(PAIR_BYTE, pair_byte);
        call(BOX_CONTACT, BODY_A, BODY_B);
    }
    uint32_t count() { return LHU(PAIR_CONTACTS); }
};

TEST_F(BoxContact, AFaceOfAMeetsTheNearestCornerOfB) {
    contact_after_test(1);
    ASSERT_EQ(count(), 1u);
    record r = record_at(0);
    EXPECT_EQ(r.body_1, BODY_B);
    EXPECT_EQ(r.body_2, BODY_A);
    EXPECT_EQ(r.point, (std::array<uint32_t, 4>{3904, 4096, 4096, 0xF00D0004u})) << "B's corner 4, the first at x = 3904";
    EXPECT_EQ(r.normal, (std::array<int32_t, 3>{4096, 0, 0}));
    EXPECT_EQ(r.spare, 0u);
    EXPECT_EQ(position(STATE_A), (std::array<int32_t, 3>{-102, 0, 0}));
    EXPECT_EQ(position(STATE_B), (std::array<int32_t, 3>{8102, 0, 0}));
    EXPECT_EQ(LBU(STATE_A + 480), 0u);
    EXPECT_EQ(LBU(STATE_B + 480), 0u);
    EXPECT_EQ(LW(STATE_A + 484), 33u) << "the rest counter stays";
    EXPECT_EQ(LBU(PAIR_BYTE), 1u);
    EXPECT_EQ(LW(BODY_A + 12), 0u) << "the box itself is not moved";

    // A normal across the line of the centres (d . n = 0) keeps the sign of its cross product.
    SetUp();
    contact_after_test(3);
    r = record_at(0);
    EXPECT_EQ(r.normal, (std::array<int32_t, 3>{0, 4096, 0}));
    EXPECT_EQ(r.point, (std::array<uint32_t, 4>{12096, 4096, 4096, 0xF00D0000u}));
    EXPECT_EQ(position(STATE_A), (std::array<int32_t, 3>{0, -4102, 0})) << "half the overlap of axis 3, -8204";
}

TEST_F(BoxContact, AFaceOfBMeetsTheNearestCornerOfA) {
    contact_after_test(2);
    ASSERT_EQ(count(), 1u);
    record r = record_at(0);
    EXPECT_EQ(r.body_1, BODY_A);
    EXPECT_EQ(r.body_2, BODY_B);
    EXPECT_EQ(r.point, (std::array<uint32_t, 4>{4096, 4096, 4096, 0xF00D0000u}));
    EXPECT_EQ(r.normal, (std::array<int32_t, 3>{-4096, 0, 0})) << "from B toward A";
    EXPECT_EQ(position(STATE_A), (std::array<int32_t, 3>{-102, 0, 0}));
    EXPECT_EQ(position(STATE_B), (std::array<int32_t, 3>{8102, 0, 0}));
}

// Without a kept axis and without a motion state of A there is no re-test: the contact lies
// on the line of the centres, at A's centre plus half the difference, with no push (entry 0
// holds 0) but B woken.
TEST_F(BoxContact, TheCentreLineWithoutAKeptAxis) {
    a.kind = 2;
    contact_after_test(0);
    ASSERT_EQ(count(), 1u);
    record r = record_at(0);
    EXPECT_EQ(r.body_1, BODY_B);
    EXPECT_EQ(r.body_2, BODY_A);
    EXPECT_EQ(r.point, (std::array<uint32_t, 4>{4000, 0, 0, 0}));
    EXPECT_EQ(r.normal, (std::array<int32_t, 3>{4096, 0, 0}));
    EXPECT_EQ(position(STATE_B), (std::array<int32_t, 3>{8000, 0, 0}));
    EXPECT_EQ(LBU(STATE_B + 480), 0u);
    EXPECT_EQ(LBU(PAIR_BYTE), 0u);

    // Far apart: the length 600000 is past 0x80000, so x is 600000 / (600000 >> 12) = 4109.
    SetUp();
    a.kind = 2;
    b.centre[0] = 600000;
    contact_with(0);
    r = record_at(0);
    EXPECT_EQ(r.normal, (std::array<int32_t, 3>{4109, 0, 0}));
    EXPECT_EQ(r.point, (std::array<uint32_t, 4>{300000, 0, 0, 0}));

    // A raw normal shorter than 0.1 makes no contact at all.
    SetUp();
    a.kind = 2;
    b.centre[0] = 200;
    b.centre[1] = 200;
    contact_with(0);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(LBU(STATE_B + 480), 1u);
}

// No kept axis: A moved back by its velocity is tested again. The axis found is kept and
// used, with the overlap of the current boxes (the re-test writes no entry of the axis it
// returns); A's centre is put back.
TEST_F(BoxContact, TheReTestFindsTheAxisWithAMovedBackBySecondOfVelocity) {
    a.velocity[0] = 300;
    contact_after_test(0);
    EXPECT_EQ(LBU(PAIR_BYTE), 1u);
    ASSERT_EQ(count(), 1u);
    record r = record_at(0);
    EXPECT_EQ(r.body_2, BODY_A);
    EXPECT_EQ(r.point[0], 3904u);
    EXPECT_EQ(position(STATE_A), (std::array<int32_t, 3>{-102, 0, 0})) << "entry 1 still holds -204";
    EXPECT_EQ(LW(BODY_A + 12), 0u) << "A's centre is put back";

    // A velocity that leaves the boxes overlapping keeps 0: the centre line.
    SetUp();
    a.velocity[0] = 100;
    contact_after_test(0);
    EXPECT_EQ(LBU(PAIR_BYTE), 0u);
    EXPECT_EQ(record_at(0).point, (std::array<uint32_t, 4>{4000, 0, 0, 0}));
}

TEST_F(BoxContact, ParallelEdgesMakeNoContact) {
    contact_with(7); // A_0 x B_0 with A_0 = B_0
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(LBU(STATE_A + 480), 1u);
    EXPECT_EQ(LBU(STATE_B + 480), 1u);
}

TEST_F(BoxContact, EdgeAxesMeetAtTheMidpointOfTheCentres) {
    b.m[0] = 2896; // B turned by 45 degrees about z
    b.m[1] = -2896;
    b.m[3] = 2896;
    b.m[4] = 2896;
    contact_with(13, -3000); // A_2 x B_0
    ASSERT_EQ(count(), 1u);
    record r = record_at(0);
    EXPECT_EQ(r.body_1, BODY_B);
    EXPECT_EQ(r.point, (std::array<uint32_t, 4>{4000, 0, 0, 0}));
    // u x v = (0, 0, 4096) x (2896, 2896, 0) = (-2896, 2896, 0): normalised, turned toward B.
    EXPECT_GT(r.normal[0], 0);
    EXPECT_LT(r.normal[1], 0);
    EXPECT_EQ(r.normal[2], 0);
    EXPECT_NEAR(r.normal[0], 2896, 2);
    int32_t push = fx(fx(-3000, r.normal[0]), 0x800);
    EXPECT_EQ(position(STATE_A)[0], push);
}

// Pushes: halved when both move (rounded down), whole onto B when A is fixed; the holds of
// B's flags and weight; the exempt car.
TEST_F(BoxContact, PushesFollowKindsFlagsAndWeights) {
    struct row {
        const char* what;
        uint8_t kind_a, kind_b;
        uint32_t flags_b, weight_b;
        bool exempt_a;
        int32_t a_x, b_x; // A's and B's new x
    };
    const row rows[] = {
        {"both move: halves rounded down", 1, 1, 0, 0, false, -103, 8103},
        {"A fixed: B takes the whole overlap", 2, 1, 0, 0, false, 0, 8205},
        {"B fixed: A takes the whole", 1, 0, 0, 0, false, -205, 8000},
        {"B holds A: B still takes only half", 1, 1, 0x4, 0, false, 0, 8103},
        {"a weight of 9999 holds A", 1, 1, 0x2, 9999, false, 0, 8103},
        {"a weight of 10000 pushes A", 1, 1, 0x2, 10000, false, -103, 8103},
        {"but not an exempt car", 3, 1, 0x2, 10000, true, 0, 8103},
        {"a car that is not exempt", 3, 1, 0x2, 10000, false, -103, 8103},
        {"a loose body", 6, 6, 0, 0, false, -103, 8103},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        a.kind = r.kind_a;
        b.kind = r.kind_b;
        b.flags = r.flags_b;
        b.weight = r.weight_b;
        std::vector<uint8_t> zero(ACTOR_SIZE, 0);
        guest_write(actor_at(0), zero.data(), ACTOR_SIZE);
        SB(actor_at(0) + 2149, r.exempt_a ? 1 : 0);
        if (r.kind_a == 3) a.actor = actor_at(0);
        contact_with(1, -205);
        bool a_moves = r.kind_a != 0 && r.kind_a != 2;
        int32_t ax = a_moves ? position(STATE_A)[0] : (int32_t)LW(BODY_A + 12);
        int32_t bx = r.kind_b != 0 ? position(STATE_B)[0] : (int32_t)LW(BODY_B + 12);
        EXPECT_EQ(ax, r.a_x);
        EXPECT_EQ(bx, r.b_x);
        if (a_moves) {
            EXPECT_EQ(LBU(STATE_A + 480), r.a_x != 0 ? 0u : 1u) << "only a pushed body is woken";
        }
    }
    // The car's own exemption bit does the same as the pick-up effect's byte.
    SetUp();
    a.kind = 3;
    a.actor = actor_at(0);
    b.flags = 0x2;
    b.weight = 20000;
    SB(actor_at(0) + 2149, 0);
    SB(actor_at(0) + 1716, 0x81);
    contact_with(1, -205);
    EXPECT_EQ(position(STATE_A)[0], 0);
}

// A full car body's corner window skips its contact points: for a face of B the search runs
// over its eight box corners, though the contact points lie nearer.
TEST_F(BoxContact, AFullCarBodySearchesItsBoxCornersOnly) {
    a.kind = 3;
    a.extra_corners = 4;
    a.actor = actor_at(0);
    std::vector<uint8_t> zero(ACTOR_SIZE, 0);
    guest_write(a.actor, zero.data(), ACTOR_SIZE);
    SB(a.actor + 1352, 4);
    plant();
    for (uint32_t c = 0; c < 4; c++) SW(CORNERS_A + 16 * c, 3904); // on B's face
    for (uint32_t k = 1; k <= 15; k++) SW(OVERLAPS + 4 * k, (uint32_t)-204);
    SB(PAIR_BYTE, 2);
    call(BOX_CONTACT, BODY_A, BODY_B);
    EXPECT_EQ(record_at(0).point[3], 0xF00D0000u) << "box corner 0, not a contact point";
}

TEST_F(BoxContact, TheCornerSearchTakesTheEarlierOfEqualsAndNothingAThousandAway) {
    // Corners 4 to 7 of B are all 192 from A's face: the first of them.
    contact_with(1);
    EXPECT_EQ(record_at(0).point[3], 0xF00D0004u);
    // B so long that every corner lies 1000.0 or more from A's face: the face centre.
    SetUp();
    b.half[0] = units(1001);
    contact_with(1);
    EXPECT_EQ(record_at(0).point, (std::array<uint32_t, 4>{4096, 0, 0, 0}));
}

TEST_F(BoxContact, SixteenRecordsAStepThenPushesOnly) {
    SW(PAIR_CONTACTS - 2, 15u << 16);
    contact_with(1);
    EXPECT_EQ(count(), 16u);
    EXPECT_EQ(record_at(15).body_1, BODY_B);
    SetUp();
    SW(PAIR_CONTACTS - 2, 16u << 16);
    std::vector<uint8_t> table = guest_read(PAIR_TABLE, 640);
    std::vector<uint8_t> after = guest_read(PAIR_TABLE + 640, 64);
    contact_with(1);
    EXPECT_EQ(count(), 16u);
    EXPECT_EQ(guest_read(PAIR_TABLE, 640), table);
    EXPECT_EQ(position(STATE_A)[0], -102) << "the push still happens";
}

// A body that found no free id holds none: its pair has no byte of the axis table, so the
// contact takes the centre line and keeps nothing.
TEST_F(BoxContact, ABodyWithoutAnIdUsesNoPairByte) {
    a.velocity[0] = 300;
    plant();
    SW(BODY_B, 0xFF);
    ASSERT_EQ(call(OVERLAP_TEST, BODY_A + 12, BODY_B + 12), 0u);
    std::vector<uint8_t> axes = guest_read(PAIR_AXES, 4096 + 128);
    call(BOX_CONTACT, BODY_A, BODY_B);
    EXPECT_EQ(guest_read(PAIR_AXES, 4096 + 128), axes);
    EXPECT_EQ(record_at(0).point[3], 0xF00D0004u) << "the re-test's axis 1 is used, not kept";
}

// ---------------------------------------------------------------------------
// Case entries

taken_state at_switch;
uint32_t foreign_s0, foreign_s1, foreign_axis;
void T_foreign_case(void) { T_ENTRY(807f0200);
    at_switch = take_state();
    foreign_s0 = R[16];
    foreign_s1 = R[17];
    foreign_axis = LW(R[29] + 80);
    // Leaves through the head's frame: s0, s1 and ra from it, sp back.
    uint32_t sp = R[29];
    R[16] = LW(sp + 96);
    R[17] = LW(sp + 100);
    R[31] = LW(sp + 104);
    R[29] = sp + 112;
}

struct outcome {
    uint32_t count;
    std::vector<uint8_t> records, states, pair_byte;
    bool operator==(const outcome& o) const {
        return count == o.count && records == o.records && states == o.states && pair_byte == o.pair_byte;
    }
};
outcome outcome_now() {
    return {LHU(PAIR_CONTACTS), guest_read(PAIR_TABLE, 80), guest_read(STATE_A, 0x400), guest_read(PAIR_BYTE, 1)};
}

// B turned about z and y, so that every axis gives a normal; each case entry resumed from the
// state at the switch with the frame's axis set gives what the head gives for that axis.
TEST_F(BoxContact, EveryCaseEntryRunsTheRestOfTheRoutineInTheHeadsFrame) {
    b.m[0] = 3547;
    b.m[1] = -2048;
    b.m[2] = 0;
    b.m[3] = 1774;
    b.m[4] = 3072;
    b.m[5] = -2048;
    b.m[6] = 1024;
    b.m[7] = 1774;
    b.m[8] = 3547;
    b.centre[1] = 700;
    b.centre[2] = -300;
    plant();
    for (uint32_t k = 1; k <= 15; k++) SW(OVERLAPS + 4 * k, (uint32_t)(-100 - 13 * (int32_t)k));
    std::vector<uint8_t> fresh = guest_read(0x80150000u, 0x3000);

    // The head's own path for every axis.
    std::vector<outcome> head;
    for (uint32_t k = 1; k <= 15; k++) {
        guest_write(0x80150000u, fresh.data(), (uint32_t)fresh.size());
        SW(PAIR_CONTACTS - 2, 0);
        SB(PAIR_BYTE, k);
        call(BOX_CONTACT, BODY_A, BODY_B);
        head.push_back(outcome_now());
    }
    int normals = 0;
    for (const outcome& o : head) normals += o.count;
    EXPECT_GE(normals, 14) << "every axis but parallel ones makes a contact";

    // A foreign table word for axis 1 names a test function: it runs in the head's frame with A
    // in s0, B in s1 and the axis in the frame.
    functable_add(T_FOREIGN, T_foreign_case);
    guest_write(0x80150000u, fresh.data(), (uint32_t)fresh.size());
    SW(PAIR_CONTACTS - 2, 0);
    SW(0x800CE118u, T_FOREIGN);
    SB(PAIR_BYTE, 1);
    call(BOX_CONTACT, BODY_A, BODY_B);
    EXPECT_EQ(foreign_s0, BODY_A);
    EXPECT_EQ(foreign_s1, BODY_B);
    EXPECT_EQ(foreign_axis, 1u);
    EXPECT_EQ(LHU(PAIR_CONTACTS), 0u) << "the foreign case made no contact";
    guest_data_plant("box_contact_cases");

    for (uint32_t k = 1; k <= 15; k++) {
        SCOPED_TRACE("axis " + std::to_string(k));
        guest_write(0x80150000u, fresh.data(), (uint32_t)fresh.size());
        SW(PAIR_CONTACTS - 2, 0);
        SB(PAIR_BYTE, k);
        resume_entry(at_switch, CONTACT_CASES[k - 1], [k] { SW(R[29] + 80, k); });
        EXPECT_TRUE(outcome_now() == head[k - 1]);
    }
}

// With the table's words for axes 1 and 3 swapped, pair byte 1 takes case 3's vectors (A_1 as
// the normal) while the point and push still follow axis 1.
TEST_F(BoxContact, TheDispatchFollowsThePlantedTable) {
    std::vector<uint32_t> cases = guest_data_read("box_contact_cases");
    std::swap(cases[0], cases[2]);
    guest_data_plant_values("box_contact_cases", cases);
    b.centre[1] = 2000;
    contact_with(1);
    ASSERT_EQ(count(), 1u);
    record r = record_at(0);
    EXPECT_EQ(r.normal, (std::array<int32_t, 3>{0, 4096, 0}));
    EXPECT_EQ(r.body_2, BODY_A) << "a face of A";
    EXPECT_EQ(position(STATE_A), (std::array<int32_t, 3>{0, -102, 0}));
}

} // namespace
