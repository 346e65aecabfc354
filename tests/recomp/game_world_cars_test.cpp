// The car object services over a double of the car table, the real tolerance compares and,
// for the preview turn, the real coprocessor under a double of the library's X rotation.
#include <gtest/gtest.h>

#include "tests/recomp/game_world_support.h"

namespace {

using namespace world_test;

// The four services under test; the lookup, the X rotation and the print routine below are
// replaced by doubles.
constexpr uint32_t POSE_SET = 0x80020888u, PART_POSE = 0x80020E40u, PREVIEW = 0x80020FACu, MODEL_CHECK = 0x80021208u;
constexpr uint32_t CAR_LOOKUP_ADDR = 0x80021B58u, X_TURN = 0x800A8168u, PRINTF = 0x800A2D28u;
constexpr uint32_t OBJ = 0x80140000u; // car 1's objects, 0x400 apart
// ASSETS is a table of 20-byte records, one per car, with the model's address at +12.
constexpr uint32_t ASSETS = 0x8011D8B0u, MODEL = 0x80150000u;

uint32_t object(uint32_t slot) { return OBJ + 0x400 * slot; }
// The transform is nine matrix halfwords, a spare halfword at +18 and three position words from
// +20.
uint32_t transform(uint32_t slot) { return object(slot) + 0x20; }

// Builds the first `slots` objects of car 1. An object starts with its part count, then pointers
// to its transform, its 72-byte part entries, its 32-byte rest positions and its visual state.
void plant_car(uint32_t slots) {
    for (uint32_t j = 0; j < slots; j++) {
        uint32_t o = object(j);
        SW(o + 0, 3);
        SW(o + 4, transform(j));
        SW(o + 8, o + 0x100);
        SW(o + 12, o + 0x300);
        SW(o + 16, o + 0x380 - 0x100); // visual state (its +484 and +488 inside the object)
        // Indices 0, 4 and 8 are the diagonal, so this is the identity in 4.12, where 4096 is 1.0.
        for (uint32_t k = 0; k < 9; k++) SH(transform(j) + 2 * k, k % 4 == 0 ? 4096 : 0);
        for (uint32_t k = 0; k < 3; k++) SW(transform(j) + 20 + 4 * k, 0);
    }
    // Other cars and slots yield 0, the empty-slot answer. A car number with bits above the low
    // byte is refused too, so the services must mask it before asking.
    sandbox_fake(CAR_LOOKUP_ADDR, [slots](const sandbox_args& a) {
        R[2] = a.a[0] == 1 && a.a[1] < slots ? object(a.a[1]) : 0;
    });
}

TEST(GameWorldCars, PoseChangesBeyondTheTolerancesMoveAllThreeObjects) {
    // Both limits are inclusive: a matrix entry off by 16 or a coordinate off by 4096 is ignored,
    // while 17 or 4097 is taken. Rotation and position are judged separately, so one can move
    // without the other.
    struct pose_case {
        const char* name;
        int16_t r11;
        int32_t x;
        bool rotation_taken, position_taken;
    } cases[] = {
        {"within both", 4096 - 16, 4096, false, false},
        {"position only", 4096 + 16, 4097, false, true},
        {"rotation only", 4096 - 17, -4096, true, false},
        {"both", 0, 100000, true, true},
    };
    for (const auto& c : cases) {
        // With one slot, the lookup answers 0 for the car's other two objects.
        for (uint32_t slots : {3u, 1u}) {
            sandbox_reset();
            plant_car(slots);
            uint32_t rot = 0x80090000u, pos = 0x80090040u;
            for (uint32_t k = 0; k < 9; k++) SH(rot + 2 * k, k % 4 == 0 ? 4096 : 0);
            SH(rot, (uint16_t)c.r11);
            // The spare halfword is marked to show that it travels along with the matrix when the
            // rotation is taken.
            SH(rot + 18, 0x5555);
            guest_write_words(pos, {(uint32_t)c.x, 0, 0});
            // The low byte is car 1; the double would not recognise 0x101 itself.
            R[4] = 0x101;
            R[5] = pos;
            R[6] = rot;
            sandbox_call(POSE_SET);
            for (uint32_t j = 0; j < slots; j++) {
                EXPECT_EQ((int16_t)LHU(transform(j)), c.rotation_taken ? c.r11 : 4096) << c.name << " slot " << j;
                EXPECT_EQ(LHU(transform(j) + 18), c.rotation_taken ? 0x5555u : 0u) << c.name;
                // Positions are stored doubled: 4097 becomes 8194.
                EXPECT_EQ(LW(transform(j) + 20), c.position_taken ? 2 * (uint32_t)c.x : 0u) << c.name;
            }
            EXPECT_EQ(LW(0x4), 0u) << "an empty slot is not written through";
        }
    }
}

TEST(GameWorldCars, PartPoseIsWrittenAndMarkedWhenTheCarTakesThem) {
    for (uint32_t accepts : {0u, 1u}) {
        for (uint32_t part : {2u, 9u}) {
            sandbox_reset();
            plant_car(1);
            // The same address as the visual pointer planted at object + 16: 0x380 - 0x100 is
            // 0x280.
            uint32_t visual = object(0) + 0x280;
            // This byte decides whether the car takes part poses. At 0 the call returns 1 and
            // leaves the part and its mark alone.
            SB(visual + 40, accepts);
            // One bit is already set, so the mark has to be added to the byte: part 2 gives 0x01 |
            // 1 << 2 = 0x05.
            SB(visual + 488, 0x01);
            uint32_t rot = 0x80090000u;
            for (uint32_t k = 0; k < 9; k++) SH(rot + 2 * k, 100 + k);
            uint32_t e = object(0) + 0x100 + 72 * part;
            SH(e + 18, 0x7777);
            // Arguments after the fourth lie on the stack from +16: the third coordinate comes
            // first and the matrix address is the third word.
            guest_write_words(SANDBOX_SP + 16, {30, 0, rot});
            R[4] = 1;
            R[5] = part;
            R[6] = 10;
            R[7] = (uint32_t)-20;
            // Cleared so that the 1 returned on refusal must come from the service.
            R[2] = 0;
            uint32_t v0 = sandbox_call(PART_POSE);
            if (!accepts) {
                EXPECT_EQ(v0, 1u);
                EXPECT_EQ(LW(e + 20), 0u);
                EXPECT_EQ(LBU(visual + 488), 1u);
                continue;
            }
            EXPECT_EQ(LBU(visual + 488), part < 8 ? 0x05u : 0x01u) << "bit 9 does not fit the byte";
            for (uint32_t k = 0; k < 9; k++) EXPECT_EQ(LHU(e + 2 * k), 100 + k);
            EXPECT_EQ(LHU(e + 18), 0u) << "the identity's spare halfword";
            EXPECT_EQ(LW(e + 20), 20u);
            EXPECT_EQ(LW(e + 24), (uint32_t)-40);
            EXPECT_EQ(LW(e + 28), 60u);
            EXPECT_EQ(LW(SANDBOX_SP + 16), 60u) << "doubled in the caller's argument area";
        }
    }
}

TEST(GameWorldCars, PreviewTurnsEveryPartAtItsRestPosition) {
    sandbox_reset();
    plant_car(1);
    std::vector<uint32_t> angles;
    // The double changes just four entries in place, so the expected matrix appears only if the
    // service passes an identity.
    sandbox_fake(X_TURN, [&angles](const sandbox_args& a) {
        angles.push_back(a.a[0]);
        // A quarter turn backwards: rows 1 and 2 of the identity become (0, 0, 1), (0, -1, 0).
        SH(a.a[1] + 8, 0);
        SH(a.a[1] + 10, 4096);
        SH(a.a[1] + 14, (uint16_t)-4096);
        SH(a.a[1] + 16, 0);
    });
    // Rest positions are 32 bytes apart, and differing values per part show up a part placed with
    // another's position.
    for (uint32_t k = 0; k < 3; k++) guest_write_words(object(0) + 0x300 + 32 * k, {k, 2 * k, (uint32_t)-1});
    R[4] = 1;
    R[5] = 6434; // pi / 2 in 4.12
    sandbox_call(PREVIEW);
    // A quarter turn is 1024 of 4096 units; the preview turns the other way, and -1024 wraps to
    // 3072.
    EXPECT_EQ(angles, (std::vector<uint32_t>{3072, 3072, 3072}));
    for (uint32_t k = 0; k < 3; k++) {
        uint32_t e = object(0) + 0x100 + 72 * k;
        const int16_t want[9] = {4096, 0, 0, 0, 0, 4096, 0, -4096, 0};
        for (uint32_t i = 0; i < 9; i++) EXPECT_EQ((int16_t)LHU(e + 2 * i), want[i]) << k << " " << i;
        // Rest positions are scaled by 8192, so part 1 lands at (8192, 16384, -8192).
        EXPECT_EQ(LW(e + 20), k << 13);
        EXPECT_EQ(LW(e + 24), (2 * k) << 13);
        EXPECT_EQ(LW(e + 28), (uint32_t)-1 << 13);
    }
    EXPECT_EQ(LHU(transform(0)), 4096u) << "the object's own transform stays";
    // No parts: nothing turned.
    SW(object(0), 0);
    angles.clear();
    R[4] = 1;
    R[5] = 6434;
    sandbox_call(PREVIEW);
    EXPECT_TRUE(angles.empty());
}

// The message is printed for both magics, but a mismatch returns 0 and leaves the destination and
// the visual state as they were.
TEST(GameWorldCars, ModelFileCheckCopiesTheBlocksWhenTheMagicMatches) {
    for (uint32_t magic : {0x0B9757A5u, 0x0B9757A4u}) {
        sandbox_reset();
        plant_car(1);
        guest_data_plant_string("model_check_format", "modelo\n");
        std::vector<std::string> printed;
        sandbox_fake(PRINTF, [&printed](const sandbox_args& a) { printed.push_back(guest_string(a.a[0])); });
        SW(ASSETS + 20 * 1 + 12, MODEL);
        SW(MODEL, magic);
        // Each word holds its own offset in the file, so a copied word tells where it came from.
        for (uint32_t i = 4; i < 376; i += 4) SW(MODEL + i, i);
        uint32_t visual = object(0) + 0x280;
        SW(visual + 484, 0xDEAD);
        // Again the car is the low byte, here under 0x300.
        R[4] = 0x301;
        R[6] = 0x80090000u;
        R[7] = 0x80090200u;
        uint32_t v0 = sandbox_call(MODEL_CHECK);
        EXPECT_EQ(printed, std::vector<std::string>{"modelo\n"});
        if (magic != 0x0B9757A5u) {
            EXPECT_EQ(v0, 0u);
            EXPECT_EQ(LW(0x80090000u), 0u);
            EXPECT_EQ(LW(visual + 484), 0xDEADu);
            continue;
        }
        EXPECT_EQ(v0, 1u);
        // The first block is file bytes 4 to 311, 308 in all; the second is the 64 bytes from 312,
        // whose last word holds 372.
        EXPECT_EQ(LW(0x80090000u), 4u);
        EXPECT_EQ(LW(0x80090000u + 304), 308u);
        EXPECT_EQ(LW(0x80090000u + 308), 0u) << "308 bytes exactly";
        EXPECT_EQ(LW(0x80090200u), 312u);
        EXPECT_EQ(LW(0x80090200u + 60), 372u);
        // The visual state ends up pointing at the copied first block, not at the loaded file.
        EXPECT_EQ(LW(visual + 484), 0x80090000u);
    }
}

} // namespace
