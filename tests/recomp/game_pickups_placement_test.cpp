// Pick-up placement, taking and return over a test-made level with three placements and type
// files in the race's package: the start registers each type once and gives every instance
// its body in the collision world; a take applies the effect (handling words, push, flags,
// charge gain), sets the icon, plays the sound and hides the pick-up; the tick ends the effect
// after its time and shows the pick-up again after the return time; the end writes the unlock
// bits and frees everything. Then the custom track's transient instance with the items hooks,
// the online take, and the heap refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/guest/hooks.h"
#include "runtime/net/netplay_state.h"
#include "runtime/seams/track_items.h"
#include "runtime/seams/track_view.h"
#include "tests/recomp/game_pickups_support.h"
#include "tests/recomp/game_system_support.h"
#include "tests/support/recorders.h"

using namespace pickups_test;
using game_system::call;
using physics_test::list_at;

namespace {

constexpr uint32_t SETUP = 0x80108000u, RESULT = 0x80108200u;
constexpr uint32_t ALL_BODIES = 0x800D265Cu;

int custom_track(void) { return 1; }

class PickupPlacement : public PickupsTest {
protected:
    std::vector<std::string> sounds; // one-shot effects played: "id,owner,volume"
    type_spec gyro{"gyro"}, boing{"boing"};

    void SetUp() override {
        gyro.duration = 2;
        gyro.flags = 0x1000000 | 0x10 | 0x8 | 0x4;
        gyro.scales[1] = 8192;
        gyro.push = {{8192, 0, 0, 0}};
        gyro.offsets = {{0, 0, 1, 0}};
        boing.held = 1;
        boing.scales[1] = 0;
    }
    // The race's package, the level's placements and the set-up of track 2, variant 3.
    void start_race(const std::vector<placement>& placements, std::vector<data_file_member> extra = {}) {
        std::vector<data_file_member> files = {{"GYROPUP", type_file(gyro)}, {"BOINGPUP", type_file(boing)}};
        for (auto& f : extra) files.push_back(f);
        start(files);
        plant_level(placements);
        for (uint32_t i = 0; i < 6; i++) make_driver(i);
        for (uint32_t i = 1; i < 6; i++) SW(actor(i) + A_FLAGS, 0);
        for (uint32_t i = 0; i < 6; i++) SB(actor(i) + A_ICON, 9);
        for (uint32_t i = 0; i < 128; i++) SB(SETUP + i, 0);
        SB(SETUP + 22, 2);
        SB(SETUP + 23, 3);
        SB(HUD_PLAYER_COUNT, 1);
        SB(0x800D0E64u, 0);
        SW(AUDIO_TABLE, ONE_SHOT);
        void (*one_shot)(void) = *psx_slot(ONE_SHOT);
        sandbox_fake(ONE_SHOT, [this, one_shot](const sandbox_args& a) {
            sounds.push_back(std::to_string(a.a[0]) + "," + std::to_string(a.a[1]) + "," + std::to_string(a.a[2]));
            R[4] = a.a[0];
            R[5] = a.a[1];
            R[6] = a.a[2];
            one_shot();
        });
    }
    std::vector<uint32_t> bodies_in_world(void) {
        std::vector<uint32_t> items;
        for (const auto& l : list_at(ALL_BODIES)) items.push_back(l.item);
        return items;
    }
    uint32_t type_named(const std::string& name) {
        for (uint32_t t : list_items(LW(TYPE_LIST)))
            if (guest_read_string(t, 44) == name) return t;
        return 0;
    }
    void tick_at(uint32_t ms) {
        set_clock(ms);
        call(TICK);
    }
};

TEST_F(PickupPlacement, ARaceOfThreePickupsFromStartToEnd) {
    start_race({{4096 * 10, 0, 4096 * 2, 4096 * 3, "gyro"},
                {4096 * 20, 4096, 4096 * 2, 4096 * 4, "GYRO"},
                {4096 * 30, -4096, 4096, 4096 * 2, "boing"}});
    kernel_console().clear();
    ASSERT_EQ(call(START, SETUP), 1u);

    // The start: six effect lists, each type registered once (its file opened once), an
    // instance with its body per placement, the unlock cars of track choice 8, no icons.
    for (uint32_t p = 0; p < 6; p++) EXPECT_NE(effect_list(p), 0u) << p;
    EXPECT_EQ(kernel_console(), "open gyro.PUP\nopen boing.PUP\n");
    EXPECT_EQ(list_items(LW(TYPE_LIST)).size(), 2u);
    uint32_t gyro_type = type_named("gyro"), boing_type = type_named("boing");
    ASSERT_NE(gyro_type, 0u);
    ASSERT_NE(boing_type, 0u);
    EXPECT_EQ(list_items(LW(TYPE_LIST)), (std::vector<uint32_t>{boing_type, gyro_type}));
    ASSERT_EQ(LW(INSTANCE_COUNT), 3u);
    const char* names[3] = {"gyro", "GYRO", "boing"};
    const uint32_t ids[3] = {4, 4, 8};
    const int32_t sizes[3] = {4096 * 3, 4096 * 4, 4096 * 2};
    ASSERT_EQ(boxes.size(), 3u);
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        uint32_t inst = instance(i), body = LW(inst + 20);
        EXPECT_EQ(guest_read_string(LW(inst), 16), names[i]);
        EXPECT_EQ(LBU(inst + 4), i);
        EXPECT_EQ(LW(inst + 8), ids[i]);
        EXPECT_EQ(LBU(inst + 16), 1u);
        EXPECT_EQ(LBU(body + 96), 5u) << "a pick-up body";
        EXPECT_EQ(LW(body + 108), inst);
        EXPECT_EQ(boxes[i].shape, body + 12);
        for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(boxes[i].size[k], sizes[i]);
        EXPECT_EQ(boxes[i].position[0], (int32_t)LW(LEVEL_AT + 0x100 + 32 * i));
        EXPECT_EQ(boxes[i].corners, 1u);
        for (uint32_t e = 0; e < 9; e++) EXPECT_EQ(boxes[i].axes[e], e % 4 == 0 ? 4096 : 0);
    }
    EXPECT_EQ(bodies_in_world(), (std::vector<uint32_t>{LW(instance(2) + 20), LW(instance(1) + 20), LW(instance(0) + 20)}));
    EXPECT_EQ((int16_t)LHU(UNLOCK_CAR), 35);
    EXPECT_EQ((int16_t)LHU(UNLOCK_CAR + 2), 36);
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ((int16_t)LHU(UNLOCK_TAKEN + 2 * k), -1);
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(LBU(actor(i) + A_ICON), 0u);
    EXPECT_EQ(LBU(READY), 1u);

    // The take of the first gyro at 1000 ms.
    uint32_t a = actor(0);
    SW(a + 1608, 3000);
    set_clock(1000);
    ASSERT_EQ(call(TAKE, a, instance(0)), 1u);
    std::vector<uint32_t> effects = list_items(effect_list(0));
    ASSERT_EQ(effects.size(), 1u);
    uint32_t e = effects[0];
    EXPECT_EQ(LW(e), gyro_type);
    EXPECT_EQ(LW(e + 4), 1000u);
    EXPECT_EQ(LBU(e + 8), 0x5Au);
    EXPECT_EQ(LBU(e + 9), 0u);
    EXPECT_EQ(LW(a + 1608), 6000u) << "handling word scaled";
    EXPECT_EQ(LW(a + A_MOMENTUM), 2u * 4096) << "pushed by 2.0 x the mass";
    EXPECT_EQ(LBU(a + 1598), 1u) << "byte offset";
    EXPECT_EQ(LBU(a + A_EFFECT_08), 1u);
    EXPECT_EQ(LBU(a + A_EFFECT_10), 1u);
    EXPECT_EQ(LW(a + A_TOUGHNESS), 40960u);
    EXPECT_EQ(LBU(a + A_CHARGES), 1u) << "a charge";
    EXPECT_EQ(LBU(CHARGES + 5), 1u) << "its gain posted to the HUD";
    EXPECT_EQ(LW(CHARGES), 1000u);
    EXPECT_EQ((int16_t)LHU(UNLOCK_TAKEN), 35) << "player 1's kind-A car";
    EXPECT_EQ(LBU(a + A_ICON), 4u);
    EXPECT_EQ(sounds, std::vector<std::string>{"24,0,4096"});
    EXPECT_FALSE(placement_shown(0));
    EXPECT_EQ(LW(placement_scene(0) + 48), 0x100u) << "only the shown bit changes";
    EXPECT_TRUE(placement_shown(1));
    EXPECT_EQ(LBU(instance(0) + 16), 0u);
    EXPECT_EQ(LW(instance(0) + 12), 1000u);
    EXPECT_EQ(call(TAKE, actor(1), instance(0)), 0u) << "taken already";

    // The tick: the effect ends after its two seconds, the icon goes at the next tick, the
    // pick-up comes back only once more than 10000 ms have passed.
    tick_at(3000);
    EXPECT_EQ(list_items(effect_list(0)).size(), 1u);
    tick_at(3025);
    EXPECT_TRUE(list_items(effect_list(0)).empty());
    EXPECT_EQ(LW(a + 1608), 3000u) << "undone";
    EXPECT_EQ(LBU(a + A_EFFECT_10), 0u);
    EXPECT_EQ(LW(a + A_TOUGHNESS), 4096u);
    EXPECT_EQ(LBU(a + A_ICON), 4u);
    tick_at(3050);
    EXPECT_EQ(LBU(a + A_ICON), 0u);
    tick_at(11000);
    EXPECT_FALSE(placement_shown(0));
    tick_at(11001);
    EXPECT_TRUE(placement_shown(0));
    EXPECT_EQ(LBU(instance(0) + 16), 1u);

    // A held pick-up: listed with its held byte, not started; the next take discards it.
    SW(a + 1608, 3000);
    set_clock(12000);
    ASSERT_EQ(call(TAKE, a, instance(2)), 1u);
    effects = list_items(effect_list(0));
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(LBU(effects[0] + 9), 1u);
    EXPECT_EQ(LW(a + 1608), 3000u) << "a held item is not started";
    EXPECT_EQ(LBU(a + A_ICON), 8u);
    EXPECT_EQ(call(HOLDS, 0), 1u);
    uint32_t held = effects[0];
    size_t mark = freed.size();
    ASSERT_EQ(call(TAKE, a, instance(1)), 1u);
    effects = list_items(effect_list(0));
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(LW(effects[0]), gyro_type);
    EXPECT_EQ(std::count(freed.begin() + (long)mark, freed.end(), held), 1);
    EXPECT_EQ(LW(a + 1608), 6000u) << "the held item went without an undo, the new effect started";
    EXPECT_EQ(sounds.size(), 3u);

    // The end: the unlock bits (car 35: bit 3 of player 1's second word), every body out of the
    // world, everything given back.
    for (uint32_t i = 0; i < 292; i++) SB(RESULT + i, 0);
    ASSERT_EQ(call(END, RESULT), 1u);
    EXPECT_EQ(LW(RESULT + 4), 0u);
    EXPECT_EQ(LW(RESULT + 8), 1u << 3);
    EXPECT_EQ(LW(RESULT + 12), 0u);
    EXPECT_EQ(LW(RESULT + 16), 0u);
    EXPECT_EQ(LBU(READY), 0u);
    EXPECT_EQ(LW(INSTANCES), 0u);
    EXPECT_EQ(LW(TYPE_LIST), 0u);
    for (uint32_t p = 0; p < 6; p++) EXPECT_EQ(effect_list(p), 0u);
    EXPECT_TRUE(bodies_in_world().empty());
    EXPECT_EQ(freed_arrays.size(), 3u) << "every box's arrays";
    EXPECT_TRUE(outstanding().empty()) << outstanding().size() << " blocks left";
    // A second end changes nothing.
    for (uint32_t i = 0; i < 292; i++) SB(RESULT + i, 0);
    freed.clear();
    EXPECT_EQ(call(END, RESULT), 1u);
    EXPECT_EQ(LW(RESULT + 8), 0u);
    EXPECT_TRUE(freed.empty());
}

TEST_F(PickupPlacement, UnlockCarsBecomeBitsOfEachPlayersWords) {
    start_race({});
    call(START, SETUP);
    const int16_t taken[4] = {0, 63, 31, 64}; // A player 1, A player 2, B player 1, B player 2
    for (uint32_t k = 0; k < 4; k++) SH(UNLOCK_TAKEN + 2 * k, (uint16_t)taken[k]);
    for (uint32_t i = 0; i < 292; i++) SB(RESULT + i, 0);
    call(END, RESULT);
    EXPECT_EQ(LW(RESULT + 4), (1u << 0) | (1u << 31)) << "player 1: cars 0 and 31";
    EXPECT_EQ(LW(RESULT + 8), 0u);
    EXPECT_EQ(LW(RESULT + 12), 0u);
    EXPECT_EQ(LW(RESULT + 16), 1u << 31) << "player 2: car 63; 64 grants nothing";
    EXPECT_EQ(LW(RESULT + 20), 0u);
}

TEST_F(PickupPlacement, IconsSoundsAndReturnsFollowTheTypeAndTheCar) {
    type_spec turbo("turbo"), nitro("nitro");
    start_race({{0, 0, 0, 4096, "turbo"}, {0, 0, 0, 4096, "nitro"}, {0, 0, 0, 4096, "steel"}},
               {{"TURBOPUP", type_file(turbo)}, {"NITROPUP", type_file(nitro)}});
    call(START, SETUP);
    SW(actor(1) + A_FLAGS, 2); // the second bit plays the sound too
    set_clock(100);
    EXPECT_EQ(call(TAKE, actor(1), instance(0)), 1u);
    EXPECT_EQ(LBU(actor(1) + A_ICON), 0u) << "id 1 shows no icon";
    EXPECT_EQ(sounds.size(), 1u);
    EXPECT_EQ(call(TAKE, actor(2), instance(1)), 1u);
    EXPECT_EQ(LBU(actor(2) + A_ICON), 0u) << "an unnumbered name";
    EXPECT_EQ(sounds.size(), 1u) << "a car without either low flag bit takes silently";
    tick_at(100000);
    EXPECT_TRUE(placement_shown(0));
    EXPECT_FALSE(placement_shown(1)) << "a pick-up of id 0 never comes back";
    EXPECT_EQ(LBU(instance(1) + 16), 0u);
    // A name without a type file is placed but never taken.
    EXPECT_EQ(call(TAKE, actor(0), instance(2)), 0u);
    EXPECT_EQ(LBU(instance(2) + 16), 1u);
    EXPECT_TRUE(placement_shown(2));
}

TEST_F(PickupPlacement, OnlineOnlyTheLocalPlayersTakesAreHeard) {
    start_race({{0, 0, 0, 4096, "gyro"}, {0, 0, 0, 4096, "gyro"}});
    call(START, SETUP);
    SW(actor(1) + A_FLAGS, 1);
    multiplayer_race_mode = 1;
    net.options.mode = NETPLAY_MODE_JOIN;
    net.local_player = 1;
    EXPECT_EQ(call(TAKE, actor(0), instance(0)), 1u);
    EXPECT_TRUE(sounds.empty()) << "the remote player";
    EXPECT_EQ(call(TAKE, actor(1), instance(1)), 1u);
    EXPECT_EQ(sounds.size(), 1u) << "the local player";
    net.options.mode = NETPLAY_MODE_NONE;
    net.local_player = 0;
}

TEST_F(PickupPlacement, ALevelWithoutPlacementsStillMakesTheLists) {
    start_race({});
    kernel_console().clear();
    EXPECT_EQ(call(START, SETUP), 1u);
    EXPECT_EQ(LW(INSTANCE_COUNT), 0u);
    for (uint32_t p = 0; p < 6; p++) EXPECT_NE(effect_list(p), 0u);
    EXPECT_NE(LW(TYPE_LIST), 0u);
    EXPECT_TRUE(list_items(LW(TYPE_LIST)).empty());
    EXPECT_EQ(kernel_console(), "") << "no type file read";
    call(END, RESULT);
    EXPECT_TRUE(outstanding().empty());
}

// The custom track's side: its hooks around the start and the end, and its pick-ups taken
// through a transient instance.
struct custom_log {
    std::vector<std::string> calls;
    uint32_t name = 0;
};
custom_log custom;

void custom_items_ready(void) {
    custom.calls.push_back("ready");
    // The runtime registers its table's names by guest address (here "gyro") and walks the
    // type list.
    EXPECT_EQ(guest_call(TYPE_REGISTER, custom.name, 0, 0, 0), 1u);
    EXPECT_EQ(LBU(READY), 1u) << "last in the start";
}
void logging_stop(void) { custom.calls.push_back("stop"); }
void custom_items_stop(void) {
    custom.calls.push_back("stop");
    EXPECT_EQ(LBU(READY), 1u) << "first in the end";
    EXPECT_NE(LW(TYPE_LIST), 0u);
}

TEST_F(PickupPlacement, ACustomTracksTransientInstanceIsTakenLikeAPlacedOne) {
    start_race({{0, 0, 0, 4096, "boing"}});
    custom = custom_log{};
    custom.name = 0x80109000u;
    guest_write_string(custom.name, "gyro");
    track_view_hooks.active = custom_track;
    track_items_hooks.items_ready = custom_items_ready;
    track_items_hooks.items_stop = custom_items_stop;
    ASSERT_EQ(call(START, SETUP), 1u);
    EXPECT_EQ(custom.calls, std::vector<std::string>{"ready"});
    EXPECT_EQ(LW(INSTANCE_COUNT), 0u) << "the level offers no placements";
    EXPECT_EQ(list_items(LW(TYPE_LIST)).size(), 1u) << "the track's own type";

    // The runtime's 24-byte instance on the guest stack: a name copy, the table number, active.
    uint32_t inst = SANDBOX_SP - 0x100;
    for (uint32_t i = 0; i < 24; i++) SB(inst + i, 0);
    SW(inst, custom.name);
    SW(inst + 8, 4);
    SB(inst + 16, 1);
    uint32_t scene = LW(placement_scene(0) + 48);
    set_clock(4000);
    ASSERT_EQ(call(TAKE, actor(0), inst), 1u);
    EXPECT_EQ(LW(inst + 12), 4000u);
    EXPECT_EQ(LBU(inst + 16), 0u);
    EXPECT_EQ(LW(placement_scene(0) + 48), scene) << "the hide request does nothing there";
    EXPECT_EQ(LBU(actor(0) + A_ICON), 4u);
    EXPECT_EQ(LBU(actor(0) + A_EFFECT_10), 1u) << "started";
    EXPECT_EQ(sounds.size(), 1u);
    EXPECT_EQ(call(TAKE, actor(0), inst), 0u);

    call(END, RESULT);
    EXPECT_EQ(custom.calls, (std::vector<std::string>{"ready", "stop"}));
    EXPECT_TRUE(outstanding().empty());
}

TEST_F(PickupPlacement, AnEndWithoutAStartChangesNothing) {
    start_race({});
    track_items_hooks.items_stop = logging_stop;
    custom = custom_log{};
    for (uint32_t i = 0; i < 292; i++) SB(RESULT + i, 0xA5);
    SB(READY, 0);
    SW(INSTANCES, 0x12345678u);
    EXPECT_EQ(call(END, RESULT), 1u);
    EXPECT_EQ(custom.calls, std::vector<std::string>{"stop"}) << "the hook runs all the same";
    for (uint32_t i = 0; i < 292; i++) ASSERT_EQ(LBU(RESULT + i), 0xA5u);
    EXPECT_EQ(LW(INSTANCES), 0x12345678u);
    EXPECT_TRUE(freed.empty());
}

TEST_F(PickupPlacement, WhatTheHeapCannotGiveIsLeftOutWithALogLine) {
    start_race({{0, 0, 0, 4096, "gyro"}, {4096, 0, 0, 4096, "gyro"}, {8192, 0, 0, 4096, "boing"}});
    // The second placement's body and the third's name find no room.
    int bodies = 0;
    refuse = [&bodies](uint32_t bytes) {
        if (bytes == 144) return ++bodies == 2;
        return bytes == 6; // "boing" and its terminator
    };
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(call(START, SETUP), 1u);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no heap for the body of pick-up 1"), std::string::npos) << log;
    EXPECT_NE(log.find("no heap for the name of pick-up 2"), std::string::npos) << log;
    EXPECT_EQ(LW(INSTANCE_COUNT), 3u);
    for (uint32_t i : {1u, 2u}) {
        EXPECT_EQ(LW(instance(i)), 0u);
        EXPECT_EQ(LW(instance(i) + 8), 0u);
        EXPECT_EQ(LBU(instance(i) + 16), 0u);
        EXPECT_EQ(LW(instance(i) + 20), 0u);
        EXPECT_EQ(call(TAKE, actor(0), instance(i)), 0u);
    }
    EXPECT_EQ(list_at(ALL_BODIES).size(), 1u) << "the third body went back out of the world";
    tick_at(50000);
    EXPECT_EQ(LBU(instance(1) + 16), 0u) << "never comes back";
    // An effect the heap has no room for: the pick-up is taken all the same.
    refuse = [](uint32_t bytes) { return bytes == 12; };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call(TAKE, actor(0), instance(0)), 1u);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no heap for the effect"), std::string::npos) << log;
    EXPECT_TRUE(list_items(effect_list(0)).empty());
    EXPECT_EQ(LBU(actor(0) + A_EFFECT_10), 0u) << "nothing started that nothing would end";
    EXPECT_EQ(LBU(actor(0) + A_ICON), 4u);
    refuse = nullptr;
    call(END, RESULT);
    EXPECT_TRUE(outstanding().empty());

    // Without room for the instance array there are no pick-ups at all.
    start_race({{0, 0, 0, 4096, "gyro"}});
    refuse = [](uint32_t bytes) { return bytes == 24; };
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(call(START, SETUP), 1u);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no heap for 1 pick-ups"), std::string::npos) << log;
    EXPECT_EQ(LW(INSTANCE_COUNT), 0u);
    tick_at(25);
    refuse = nullptr;
    call(END, RESULT);
    EXPECT_TRUE(outstanding().empty());
}

TEST_F(PickupPlacement, ATrackChoiceOutsideTheTablesGrantsNoCar) {
    start_race({});
    SB(SETUP + 22, 4);
    SB(SETUP + 23, 1);
    ::testing::internal::CaptureStderr();
    call(START, SETUP);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ((int16_t)LHU(UNLOCK_CAR), -1);
    EXPECT_EQ((int16_t)LHU(UNLOCK_CAR + 2), -1);
    SB(SETUP + 22, 0);
    SB(SETUP + 23, 1);
    call(END, RESULT);
    call(START, SETUP);
    EXPECT_EQ((int16_t)LHU(UNLOCK_CAR), 27) << "entry 0";
    EXPECT_EQ((int16_t)LHU(UNLOCK_CAR + 2), 60);
}

} // namespace
