// Trackside props from test-made level objects through the world's real accessors: their
// kinds, flags, boxes and masses, the per-tick update with the real body dynamics, the hit
// event through the real engine service +112 (the object's effect and its break-up burst) and
// the hit sound, the shutdown, and what the heap cannot give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_pickups_support.h"
#include "tests/recomp/game_system_support.h"

using namespace pickups_test;
using game_system::call;
using physics_test::list_at;
using physics_test::units;

namespace {

// ALL_BODIES is the list that world() walks. BURST_EMITTERS is the start of the 320 bytes the hit
// test zeroes before it looks for a burst.
constexpr uint32_t ALL_BODIES = 0x800D265Cu, BURST_EMITTERS = 0x8012510Cu;

// The tests share one planted level of five objects, and an object's index in `objects` is also
// its prop's index, so prop(4) is the loud one. SetUp only plants the level, so a test must call
// PROPS_START itself before it reads a prop.
class Props : public PickupsTest {
protected:
    std::vector<level_object> objects;
    std::vector<std::string> calls;
    void SetUp() override {
        start();
        level_object fixed;
        fixed.position[0] = units(40);
        fixed.size[0] = units(4), fixed.size[1] = units(5), fixed.size[2] = units(6);
        fixed.value = 5;
        // The copies are taken after the position, size and value are set, so all five objects
        // share x = 40 units and the 4 by 5 by 6 size unless a later line changes them.
        level_object light = fixed, half = fixed, carried = fixed, loud = fixed;
        light.flags = 0x10;
        light.value = 386;
        // A quarter turn with 4096 as one. It is not symmetric, so a transposed copy of the matrix
        // would fail the comparisons.
        const int16_t turned[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};
        for (int e = 0; e < 9; e++) light.orientation[e] = turned[e];
        light.position[2] = units(20);
        half.flags = 0x10;
        half.value = 193;
        // Bits 0x10 and 0x08 are both set, and 0x08 wins: the prop becomes kind 2 without a motion
        // state. Its box starts at the live position, x = 70 units, not at 40.
        carried.flags = 0x18;
        carried.live_position[0] = units(70);
        loud.flags = 0x02 | 0x04 | 0x40;
        loud.value = 10000;
        // Both numbers are wider than a byte on purpose. The info record keeps them whole, while
        // the sound call gets only the low bytes: 0xAB = 171 and, from 0x177, 0x77 = 119.
        loud.sound = 0x12345AB;
        loud.volume = 0x177;
        objects = {fixed, light, half, carried, loud};
        plant_level({}, objects);
        record(0x800207ECu, "moved", 3);
        record(0x80020824u, "struck", 4);
        record(ORTHONORMAL, "orthonormal", 1);
        record(RACE_SOUND, "sound", 4);
    }
    // Wraps the function at addr so that a call is logged and then still does its work. The slot
    // is read before the fake goes in, because `real` has to be the function that was there
    // before.
    void record(uint32_t addr, const std::string& name, int args) {
        void (*real)(void) = *psx_slot(addr);
        sandbox_fake(addr, [this, name, args, real](const sandbox_args& a) {
            std::string s = name + "(";
            for (int i = 0; i < args; i++) s += (i ? "," : "") + std::to_string(a.a[i]);
            // The sound call has seven arguments: four come in registers and the last three from
            // the stack.
            if (name == "sound") s += "," + std::to_string(a.stack(0)) + "," + std::to_string(a.stack(1)) + "," +
                                      std::to_string(a.stack(2));
            // The entry is logged before the real function runs, so `calls` is in order of entry,
            // and a call made inside another one comes after it.
            calls.push_back(s + ")");
            // `real` takes no C++ arguments and finds them in the argument registers, so these are
            // loaded again from the recorded values first.
            for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
            real();
        });
    }
    std::vector<uint32_t> world(void) {
        std::vector<uint32_t> items;
        for (const auto& l : list_at(ALL_BODIES)) items.push_back(l.item);
        return items;
    }
};

TEST_F(Props, EachLevelObjectBecomesAPropOfItsKind) {
    EXPECT_EQ(call(PROPS_START), 1u) << "the race start goes on";
    ASSERT_EQ(LW(PROP_COUNT), 5u);
    ASSERT_NE(LW(PROP_RECORDS), 0u);
    struct expected {
        uint32_t flags, kind, corners;
        int32_t mass; // 0: no motion state
    };
    // Only kind 1 has a motion state, and kind 0 has one corner where the others have eight. The
    // last row shows that a large value (10000) gives no motion without object flag 0x10, and that
    // the prop's flags are its own set: object flags 0x46 become 0xC.
    const expected want[5] = {{0, 0, 1, 0}, {0, 1, 8, 4096}, {0, 1, 8, 2048}, {0, 2, 8, 0}, {0x4 | 0x8, 0, 1, 0}};
    ASSERT_EQ(boxes.size(), 5u);
    for (uint32_t i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        uint32_t p = prop(i), info = LW(PROP_INFOS) + 12 * i;
        EXPECT_EQ(LW(p + 4), want[i].flags);
        EXPECT_EQ(LBU(p + 96), want[i].kind);
        EXPECT_EQ(LW(p + 140), objects[i].value);
        EXPECT_EQ(LW(info), objects[i].flags);
        EXPECT_EQ(LW(info + 4), objects[i].sound);
        EXPECT_EQ(LW(info + 8), objects[i].volume);
        EXPECT_EQ(boxes[i].shape, p + 12);
        for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(boxes[i].size[k], objects[i].size[k]);
        bool carried = (objects[i].flags & 8) != 0;
        for (uint32_t k = 0; k < 3; k++)
            EXPECT_EQ(boxes[i].position[k], carried ? objects[i].live_position[k] : objects[i].position[k]);
        for (uint32_t e = 0; e < 9; e++) EXPECT_EQ(boxes[i].axes[e], objects[i].orientation[e]);
        EXPECT_EQ(boxes[i].corners, want[i].corners);
        uint32_t state = LW(p + 100);
        // A prop without a motion state holds a null pointer at +100, so the loop must leave here
        // before the reads through `state`.
        if (want[i].mass == 0) {
            EXPECT_EQ(state, 0u);
            continue;
        }
        ASSERT_NE(state, 0u);
        // 386 gives 386 x 4096 / 386 = 4096, and 193 gives half of that, 2048.
        EXPECT_EQ((int32_t)LW(state + 176), want[i].mass) << "value x 4096 / 386";
        EXPECT_EQ(LBU(state + 480), 1u) << "at rest";
        for (uint32_t e = 0; e < 9; e++) EXPECT_EQ((int16_t)LHU(state + 272 + 2 * e), objects[i].orientation[e]);
        for (uint32_t k = 0; k < 3; k++) EXPECT_EQ((int32_t)LW(state + 220 + 4 * k), objects[i].position[k]);
    }
    EXPECT_EQ(world().size(), 5u) << "every prop in the world";
}

TEST_F(Props, TheUpdateMovesAwakeFreePropsAndCarriedOnes) {
    call(PROPS_START);
    uint32_t free_prop = prop(1), state = LW(free_prop + 100);
    // A copy of the whole 488-byte motion state, so that a change to any byte of a resting prop
    // shows.
    std::vector<uint8_t> resting(488);
    for (uint32_t i = 0; i < 488; i++) resting[i] = (uint8_t)LBU(state + i);
    call(PROPS_UPDATE);
    for (uint32_t i = 0; i < 488; i++) ASSERT_EQ(LBU(state + i), resting[i]) << "a resting prop stays, +" << i;
    EXPECT_EQ(LBU(free_prop + 8), 1u) << "its rest flag copied";
    EXPECT_TRUE(calls.empty());

    SB(state + 480, 0);
    // 7 is neither of the flag's two values, so the 0 expected below can only have been copied
    // from the state by this update.
    SB(free_prop + 8, 7);
    call(PROPS_UPDATE);
    EXPECT_LT((int32_t)LW(state + 252 + 8), 0) << "gravity acted over the step";
    EXPECT_EQ(LBU(free_prop + 8), 0u);
    // The position is read after the step: the body is reported as moved with its new x and y,
    // under its prop index 1, once its matrix has been made orthonormal.
    uint32_t x = LW(state + 220), y = LW(state + 224);
    EXPECT_EQ(calls, (std::vector<std::string>{"orthonormal(" + std::to_string(state + 272) + ")",
                                               "moved(1," + std::to_string(x) + "," + std::to_string(y) + ")"}));

    // The carried prop follows its live transform.
    uint32_t instance = object_instance(3);
    // The level object's instance holds its live position from +20 and its orientation from +0.
    // 0xF000 is -4096 as a signed halfword, and the update must bring it to the prop's axes at
    // +44.
    SW(instance + 20, (uint32_t)units(75));
    SW(instance + 24, (uint32_t)units(-3));
    SH(instance, 0xF000);
    call(PROPS_UPDATE);
    EXPECT_EQ(LW(prop(3) + 12), (uint32_t)units(75));
    EXPECT_EQ(LW(prop(3) + 16), (uint32_t)units(-3));
    EXPECT_EQ(LHU(prop(3) + 44), 0xF000u);
    EXPECT_EQ(LW(prop(0) + 12), (uint32_t)units(40)) << "a fixed prop stays";
}

TEST_F(Props, AHitMarksThePropStartsItsEffectAndPlaysItsSound) {
    call(PROPS_START);
    for (uint32_t i = 0; i < 320; i++) SB(BURST_EMITTERS + i, 0);
    uint32_t p = prop(4);
    R[4] = p;
    R[5] = 1 * 4096;
    R[6] = 2 * 4096;
    R[7] = 3 * 4096;
    // The fifth argument goes on the stack at +16, above the room the calling convention keeps for
    // the four register arguments.
    SW(SANDBOX_SP + 16, 4 * 4096);
    sandbox_call(PROP_HIT);
    // The start left 0xC in the flags, and the hit adds bit 1 without losing them: 0xD.
    EXPECT_EQ(LW(p + 4), 0xDu) << "hit";
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "struck(4,4096,8192,12288)") << "exactly the prop's index";
    EXPECT_EQ(LW(object_instance(4) + 48), 0u) << "the object's effect re-activated";
    EXPECT_EQ((int32_t)LW(BURST_EMITTERS + 4), units(40)) << "its break-up's burst above the object";
    // 100 units up, less half of the object's 6-unit height: 97 units.
    EXPECT_EQ((int32_t)LW(BURST_EMITTERS + 12), -units(3) + units(100));
    EXPECT_EQ(calls[1], "sound(" + std::to_string(LW(p + 12)) + "," + std::to_string(LW(p + 16)) + "," +
                            std::to_string(LW(p + 20)) + "," + std::to_string(LW(p + 24)) + ",171,119,0)");
    // Without object flag 0x4 there is no sound.
    calls.clear();
    R[4] = prop(2);
    // Only R[4] is set again, and the first hit may have changed the other argument registers, so
    // just the start of the logged call is compared.
    sandbox_call(PROP_HIT);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("struck(2,", 0), 0u) << calls[0];
    EXPECT_EQ(LW(prop(2) + 4) & 1, 1u);
}

TEST_F(Props, TheShutdownTakesEveryPropOutAndFreesIt) {
    call(PROPS_START);
    call(PROPS_END);
    EXPECT_TRUE(world().empty());
    EXPECT_EQ(freed_arrays.size(), 5u);
    EXPECT_EQ(LW(PROP_RECORDS), 0u);
    EXPECT_EQ(LW(PROP_INFOS), 0u);
    EXPECT_EQ(LW(PROP_COUNT), 5u) << "the count stays";
    EXPECT_TRUE(outstanding().empty());
    freed.clear();
    // The count is still 5 while both arrays are null, so the second shutdown and the update have
    // to go by the pointers and not by the count.
    call(PROPS_END);
    call(PROPS_UPDATE);
    EXPECT_TRUE(freed.empty()) << "nothing twice";
}

TEST_F(Props, ALevelWithoutObjectsHasNoProps) {
    plant_level({}, {});
    // Both pointers are cleared by hand, so the update and the shutdown below start from null
    // arrays whether or not the start writes them.
    SW(PROP_RECORDS, 0);
    SW(PROP_INFOS, 0);
    EXPECT_EQ(call(PROPS_START), 1u) << "a level without objects still races";
    EXPECT_EQ(LW(PROP_COUNT), 0u);
    EXPECT_TRUE(allocated.empty());
    call(PROPS_UPDATE);
    call(PROPS_END);
    EXPECT_TRUE(freed.empty());
}

TEST_F(Props, WhatTheHeapCannotGiveIsLeftOutWithALogLine) {
    // Refuses only the info array, 5 props of 12 bytes. The record array has been granted by then,
    // so the start must give it back.
    refuse = [](uint32_t bytes) { return bytes == 5 * 12; };
    ::testing::internal::CaptureStderr();
    uint32_t answer = call(PROPS_START);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, 1u) << "the race runs without the props";
    EXPECT_NE(log.find("no heap for 5 props"), std::string::npos) << log;
    EXPECT_EQ(LW(PROP_COUNT), 0u);
    EXPECT_EQ(LW(PROP_RECORDS), 0u);
    EXPECT_TRUE(outstanding().empty()) << "the record array given back";
    call(PROPS_UPDATE);
    call(PROPS_END);

    // Now only the 488-byte motion states are refused. Prop 1 falls back from kind 1 to kind 0
    // with a null state, which lets the update pass over it.
    refuse = [](uint32_t bytes) { return bytes == 488; };
    ::testing::internal::CaptureStderr();
    call(PROPS_START);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no heap for the motion of prop 1"), std::string::npos) << log;
    EXPECT_EQ(LBU(prop(1) + 96), 0u) << "it stays fixed";
    EXPECT_EQ(LW(prop(1) + 100), 0u);
    call(PROPS_UPDATE);
    refuse = nullptr;
    call(PROPS_END);
    EXPECT_TRUE(outstanding().empty());
}

} // namespace
