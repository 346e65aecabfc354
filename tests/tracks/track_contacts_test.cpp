// The contact step on the written oval: nothing without a custom track, the first step only
// places a car, bad list nodes and bodies end the step while bad actors are skipped, a failed
// wheel bridge stores no support, the race globals on gate tracks only, the resets (reasons,
// lines, the game's reset with every register kept, the F2 request of either view, the race
// restart of a requested car, the AI respawn of a computer car), the speed model, the hold to
// the ground, the gates as the game is told of them, the checkpoint save, the validation
// recording, the landing guard and the physics mode.
#include <cstdlib>

#include "runtime/tracks/track_ai.h"
#include "runtime/tracks/track_lifecycle.h"
#include "runtime/tracks/track_race_sync.h"
#include "tests/tracks/contact_rig.h"

using namespace contact_test;

namespace {

struct ContactStep : ContactRig {
    car_spec car;
    void SetUp() override { open(oval()); }
    void open(const glb_writer& w) {
        ContactRig::SetUp();
        in_force(loaded(w));
        start_at(2000, 0, 40);
        SW(GAME_RACE_CLOCK, 1000);
        SW(GAME_ACTOR_COUNT, 6); // more racers than placed: no grid
    }
    // Car k planted, in the list with the others before it, already placed (its first step
    // done) and driven by a player unless told otherwise.
    void placed_car(uint32_t k, float x, float y, float z, uint32_t flags = 1) {
        car_spec c = car;
        c.centre[0] = x, c.centre[1] = y, c.centre[2] = z;
        plant_car(c, actor_at(k), centres_at(k));
        SB(actor_at(k) + ACTOR_INDEX, k);
        SW(actor_at(k) + ACTOR_FLAGS, flags);
        tracks::placed[k] = tracks::slot_owner[k] = actor_at(k);
        plant_list(k + 1);
    }
    void move(uint32_t k, float x, float y, float z) {
        car_spec c = car;
        move_car(c, x, y, z, actor_at(k));
        place_centres(c, actor_at(k), centres_at(k));
    }
    static std::vector<int32_t> words(uint32_t at, int n = 3) {
        std::vector<int32_t> out;
        for (int i = 0; i < n; i++) out.push_back(word(at + 4 * i));
        return out;
    }
};

// The track was not put in force: the game's own stage runs and no hook writes anything.
TEST_F(ContactStep, NothingWithoutACustomTrack) {
    placed_car(0, 2000, 0, 40);
    tracks::loaded = 0;
    const std::vector<uint8_t> before = actor_bytes(actor_at(0));
    const uint32_t laps = LW(GAME_LAPS);
    EXPECT_EQ(step(0), "");
    EXPECT_EQ(track_mods_body_landed(actor_at(0)), 0);
    track_mods_actor_physics(actor_at(0));
    EXPECT_EQ(actor_bytes(actor_at(0)), before);
    EXPECT_EQ(LW(GAME_LAPS), laps);
    EXPECT_EQ(tracks::contact_frames, 0u);
    EXPECT_TRUE(resets.empty());
}

// The first step of a car only places it on the start; contact work begins with its second.
TEST_F(ContactStep, FirstStepPlacesThenContactWorkBegins) {
    plant_car(car, actor_at(0), centres_at(0));
    SB(actor_at(0) + ACTOR_SUPPORTED_PARTS, 9);
    move(0, 0, 2500, 300); // in the air: a contact step would find no support
    plant_list(1);
    std::string log = step();
    EXPECT_NE(log.find("track-mod: spawned actor 80128fcc on external geometry\n"), std::string::npos) << log;
    EXPECT_EQ(tracks::placed[0], actor_at(0));
    EXPECT_EQ(words(actor_at(0) + ACTOR_POSITION), (std::vector<int32_t>{fx(2000), 0, fx(40)}));
    EXPECT_EQ(LBU(actor_at(0) + ACTOR_SUPPORTED_PARTS), 4u); // the spawn's, not a bridge's
    // The spawn's position with its wheels over the road: the bridge finds all four.
    place_centres(car, actor_at(0), centres_at(0));
    log = step();
    EXPECT_EQ(log.find("spawned"), std::string::npos) << log;
    EXPECT_EQ(LBU(actor_at(0) + ACTOR_SUPPORTED_PARTS), 4u);
    EXPECT_EQ(tracks::previous_hits[0], 4u);
    // A held car (+1580) is left alone.
    SB(actor_at(0) + ACTOR_HELD, 1);
    SB(actor_at(0) + ACTOR_SUPPORTED_PARTS, 9);
    step();
    EXPECT_EQ(LBU(actor_at(0) + ACTOR_SUPPORTED_PARTS), 9u);
    EXPECT_TRUE(resets.empty());
}

// A bad list node or body ends the whole step (the second car is not reached); a bad actor
// only skips its node; a list that loops ends after eight nodes.
TEST_F(ContactStep, BadNodesEndTheStepBadActorsAreSkipped) {
    struct {
        const char* what;
        void (*spoil)(void);
        bool second_reached;
    } cases[] = {
        {"node beyond RAM", [] { SW(GAME_BODY_LIST, 0x80200000u); }, false},
        {"node in the last 12 bytes of RAM", [] { SW(GAME_BODY_LIST, 0x801FFFF8u); }, false},
        {"node in the scratchpad", [] { SW(GAME_BODY_LIST, 0x1F800000u); }, false},
        {"body 0", [] { SW(node_at(0) + BODY_NODE_BODY, 0); }, false},
        {"body in the last 120 bytes of RAM", [] { SW(node_at(0) + BODY_NODE_BODY, 0x801FFFA0u); }, false},
        {"actor 0", [] { SW(body_at(0) + BODY_ACTOR, 0); }, true},
        {"actor record past RAM's end", [] { SW(body_at(0) + BODY_ACTOR, 0x801FFB00u); }, true},
        {"actor outside RAM", [] { SW(body_at(0) + BODY_ACTOR, 0x1F800000u); }, true},
        {"all eight slots owned by others",
         [] {
             for (uint32_t i = 0; i < TRACK_SLOTS; i++) tracks::slot_owner[i] = 0x80100000u + 0x1000 * i;
         },
         false},
    };
    for (const auto& c : cases) {
        track_runtime_forget();
        in_force(loaded(oval()));
        start_at(2000, 0, 40);
        for (uint32_t k = 0; k < 2; k++) {
            plant_car(car, actor_at(k), centres_at(k));
            SB(actor_at(k) + ACTOR_INDEX, k);
        }
        plant_list(2);
        c.spoil();
        step();
        EXPECT_EQ(track_slot_find(actor_at(1)) >= 0 && tracks::placed[track_slot_find(actor_at(1))] == actor_at(1),
                  c.second_reached)
            << c.what;
    }
    // A node linked to itself: eight visits of the same car, then the step ends.
    track_runtime_forget();
    in_force(loaded(oval()));
    plant_car(car, actor_at(0), centres_at(0));
    plant_list(1);
    SW(node_at(0) + BODY_NODE_NEXT, node_at(0));
    tracks::view_actors[0] = actor_at(0);
    SW(actor_at(0) + ACTOR_FLAGS, 1);
    step();
    EXPECT_EQ(tracks::placed[0], actor_at(0));
}

// A wheel bridge that cannot run (-1) counts as no support: 0 in the supported-part byte and
// in the kept previous count, never 255.
TEST_F(ContactStep, WheelBridgeFailureStoresNoSupport) {
    placed_car(0, 2000, 0, 40, 0);
    SB(actor_at(0) + ACTOR_SUPPORTED_PARTS, 4);
    tracks::previous_hits[0] = 4;
    SW(body_at(0) + BODY_CENTRES, 0); // no part-centre array: both bridges refuse
    SW(actor_at(0) + ACTOR_VELOCITY + 8, (uint32_t)fx(100));
    step();
    EXPECT_EQ(LBU(actor_at(0) + ACTOR_SUPPORTED_PARTS), 0u);
    EXPECT_EQ(tracks::previous_hits[0], 0u);
    // Not grounded: no hold to the ground for the computer car, the speed model only measures.
    EXPECT_EQ(word(actor_at(0) + ACTOR_VELOCITY + 8), fx(100));
    EXPECT_EQ(word(actor_at(0) + ACTOR_SPEED), fx(100));
}

// Gate tracks set the game's race globals at every step (laps 1..8, gates at most 9 else 1,
// the gate routine's fields cleared); a track without gates leaves them alone.
TEST_F(ContactStep, RaceGlobalsOnGateTracksOnly) {
    struct {
        const char* what;
        uint32_t gates, laps;
        bool written;
        uint32_t game_gates;
    } cases[] = {
        {"no gates", 0, 3, false, 0},
        {"four gates, three laps", 4, 3, true, 4},
        {"nine gates, eight laps", 9, 8, true, 9},
        {"twelve gates: the game is told of one", 12, 1, true, 1},
    };
    for (const auto& c : cases) {
        track_runtime_forget();
        in_force(loaded(c.gates ? oval(gate_ring(c.gates, c.laps)) : oval()));
        SW(GAME_LAPS, 77);
        SB(GAME_HUD_LAPS, 77);
        SW(GAME_GATES, 77);
        SB(GAME_AI_BYTE, 7);
        SH(GAME_GATE_HALF, 0x707);
        SB(GAME_GATE_BYTE, 7);
        plant_list(0);
        step();
        EXPECT_EQ(LW(GAME_LAPS), c.written ? c.laps : 77u) << c.what;
        EXPECT_EQ(LBU(GAME_HUD_LAPS), c.written ? c.laps : 77u) << c.what;
        EXPECT_EQ(LW(GAME_GATES), c.written ? c.game_gates : 77u) << c.what;
        EXPECT_EQ(LBU(GAME_AI_BYTE), c.written ? 0u : 7u) << c.what;
        EXPECT_EQ(LHU(GAME_GATE_HALF), c.written ? 0u : 0x707u) << c.what;
        EXPECT_EQ(LBU(GAME_GATE_BYTE), c.written ? 0u : 7u) << c.what;
    }
}

// A computer car that has left the road (fallen far below it) is put back as the player's
// is, through the game's reset, while the player's car on the road is left alone.
TEST_F(ContactStep, AComputerCarOffTheRoadIsResetToo) {
    track_runtime_forget();
    in_force(loaded(oval()));
    start_at(2000, 0, 40);
    resets.clear();
    placed_car(0, 2000, 0, 40);
    placed_car(1, 2000, 0, -6000, 0); // flags 0: driven by the computer
    tracks::view_actors[0] = actor_at(0);
    const std::string log = step();
    EXPECT_EQ(resets, std::vector<uint32_t>{actor_at(1)}) << log;
    char line[80];
    std::snprintf(line, sizeof line, "track-diag: reset actor=%08x step=1 reason=outside-road", actor_at(1));
    EXPECT_NE(log.find(line), std::string::npos) << log;
}

// Every reason for a reset, with its line; the game's reset then runs its trace and the spawn,
// which puts the car back on the start. An upright car inside the road is left alone.
TEST_F(ContactStep, EscapesAndRequestsResetThroughTheGame) {
    struct {
        const char* what;
        float x, y, z;
        int16_t orientation[9];
        uint32_t requested, stuck;
        const char* reason; // null: no reset
        int escape;
    } cases[] = {
        {"inside the road, upright", 2000, 0, 40, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 0, 239, nullptr, 0},
        {"5,001 below the road", 2000, 0, -5001, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 0, 0, "outside-road", 1},
        {"4,999 below the road", 2000, 0, -4999, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 0, 0, nullptr, 0},
        {"beyond the road's x", 14001, 0, 40, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 0, 0, "outside-road", 1},
        {"beyond the road's y", 0, -14001, 40, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 0, 0, "outside-road", 1},
        {"a column of length 2", 2000, 0, 40, {8192, 0, 0, 0, 4096, 0, 0, 0, 4096}, 0, 0, "invalid-frame", 2},
        {"columns 60 degrees apart", 2000, 0, 40, {4096, 2048, 0, 0, 3547, 0, 0, 0, 4096}, 0, 0, "invalid-frame", 2},
        {"upside down is a valid frame", 2000, 0, 40, {4096, 0, 0, 0, -4096, 0, 0, 0, -4096}, 0, 0, nullptr, 0},
        {"stuck count 240", 2000, 0, 40, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 0, 240, "chassis-stuck", 0},
        {"F2", 2000, 0, 40, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 1, 0, "requested-F2", 0},
        {"F2 wins over an escape", 2000, 0, -6000, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 1, 240, "requested-F2", 1},
        {"stuck wins over an escape", 2000, 0, -6000, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, 0, 240, "chassis-stuck", 1},
    };
    for (const auto& c : cases) {
        track_runtime_forget();
        in_force(loaded(oval()));
        start_at(2000, 0, 40);
        resets.clear();
        placed_car(0, c.x, c.y, c.z);
        for (int i = 0; i < 9; i++) SH(actor_at(0) + ACTOR_ORIENTATION + 2 * i, (uint16_t)c.orientation[i]);
        tracks::view_actors[0] = actor_at(0);
        tracks::respawn_requested = c.requested;
        tracks::recovery[0].stuck_ticks = c.stuck;
        const std::string log = step();
        if (!c.reason) {
            EXPECT_TRUE(resets.empty()) << c.what;
            EXPECT_EQ(log.find("track-diag: reset"), std::string::npos) << c.what << log;
            continue;
        }
        EXPECT_EQ(resets, std::vector<uint32_t>{actor_at(0)}) << c.what;
        char line[200];
        std::snprintf(line, sizeof line,
                      "track-diag: reset actor=80128fcc step=1 reason=%s requested=%u stuck_ticks=%u escape=%d body=0 "
                      "pos=%.2f %.2f %.2f\n",
                      c.reason, c.requested, c.stuck, c.escape, c.x, c.y, c.z);
        EXPECT_EQ(log.find(line), 0u) << c.what << "\n" << log;
        EXPECT_NE(log.find("track-mod: spawned actor 80128fcc"), std::string::npos) << c.what;
        EXPECT_EQ(words(actor_at(0) + ACTOR_POSITION), (std::vector<int32_t>{fx(2000), 0, fx(40)})) << c.what;
        EXPECT_EQ(tracks::respawn_requested, 0u) << c.what;
        EXPECT_EQ(tracks::recovery[0].stuck_ticks, 0u) << c.what; // the spawn's fresh state
    }
}

// A car not placed by this slot is not checked for escapes: it is placed, unless it is
// requested or stuck, which resets it at once.
TEST_F(ContactStep, UnplacedCarIsResetOnlyWhenRequestedOrStuck) {
    placed_car(0, 2000, 0, -9000);
    tracks::placed[0] = 0;
    step();
    EXPECT_TRUE(resets.empty());
    EXPECT_EQ(tracks::placed[0], actor_at(0));
    tracks::placed[0] = 0;
    tracks::recovery[0].stuck_ticks = 240;
    const std::string log = step();
    EXPECT_EQ(resets, std::vector<uint32_t>{actor_at(0)});
    EXPECT_NE(log.find("reason=chassis-stuck requested=0 stuck_ticks=240 escape=0"), std::string::npos) << log;
}

// The game's reset is called with the actor in a0; every register, LO and HI are as before.
TEST_F(ContactStep, ResetKeepsEveryRegisterLoAndHi) {
    placed_car(0, 2000, 0, -9000);
    for (uint32_t i = 1; i < 32; i++) R[i] = 0x11110000u + i;
    R[29] = SANDBOX_SP;
    LO = 0x4C4F4C4Fu;
    HI = 0x48494849u;
    uint32_t before[32];
    std::memcpy(before, R, sizeof before);
    step();
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(sandbox_fake_calls(GAME_ACTOR_RESET).back().a[0], actor_at(0));
    for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(R[i], before[i]) << "r" << i;
    EXPECT_EQ(LO, 0x4C4F4C4Fu);
    EXPECT_EQ(HI, 0x48494849u);
}

// F2 is taken by view 0's car, and by view 1's only while the game shows two views; it is
// used up by the first car it resets.
TEST_F(ContactStep, F2OfTheSecondViewNeedsTwoViews) {
    placed_car(0, 2000, 0, 40);
    placed_car(1, -2000, 0, 40);
    tracks::view_actors[0] = actor_at(0);
    tracks::view_actors[1] = actor_at(1);
    // The list holds view 1's car first.
    SW(GAME_BODY_LIST, node_at(1));
    SW(node_at(1) + BODY_NODE_NEXT, node_at(0));
    SW(node_at(0) + BODY_NODE_NEXT, 0);
    SB(GAME_VIEW_COUNT, 1);
    tracks::respawn_requested = 1;
    step();
    EXPECT_EQ(resets, std::vector<uint32_t>{actor_at(0)});
    resets.clear();
    SB(GAME_VIEW_COUNT, 2);
    tracks::respawn_requested = 1;
    step();
    EXPECT_EQ(resets, std::vector<uint32_t>{actor_at(1)});
    EXPECT_EQ(tracks::respawn_requested, 0u);
}

// A requested car on a gate track restarts its race: checkpoint, route, AI progress and
// finish stamp cleared, the game's progress restarted, the race clock set to 0 when the car
// races alone, the time stamp from the clock.
TEST_F(ContactStep, F2OnAGateTrackRestartsThatCarsRace) {
    for (uint32_t alone : {1u, 0u}) {
        track_runtime_forget();
        in_force(loaded(oval(gate_ring(4))));
        start_at(2000, 0, 40);
        resets.clear();
        SW(GAME_RACE_CLOCK, 5000);
        placed_car(0, 0, 2000, 40);
        if (!alone) placed_car(1, -2000, 0, 40);
        tracks::view_actors[0] = actor_at(0);
        tracks::respawn_requested = 1;
        tracks::checkpoints[0] = {actor_at(0), 1, 1, {0, 2000, 62}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
        tracks::route[0].next_gate = 2;
        tracks::route[0].laps = 1;
        tracks::route[0].has_previous = 1;
        tracks::finish_stamp[0] = 4000;
        tracks::ai_state[0].path_distance = 3000;
        SB(actor_at(0) + ACTOR_LAPS_DONE, 1);
        SB(actor_at(0) + ACTOR_NEXT_GATE, 2);
        SB(actor_at(0) + ACTOR_GATE_FLAGS, 1);
        step();
        EXPECT_EQ(resets, std::vector<uint32_t>{actor_at(0)}) << alone;
        EXPECT_EQ(tracks::checkpoints[0].valid, 0u) << alone;
        EXPECT_EQ(tracks::route[0].next_gate + tracks::route[0].laps, 0u) << alone;
        EXPECT_EQ(tracks::finish_stamp[0], 0u) << alone;
        EXPECT_EQ(tracks::ai_state[0].path_distance, 0.0) << alone;
        EXPECT_EQ(LBU(actor_at(0) + ACTOR_LAPS_DONE) + LBU(actor_at(0) + ACTOR_NEXT_GATE) +
                      LBU(actor_at(0) + ACTOR_GATE_FLAGS),
                  0u)
            << alone;
        EXPECT_EQ(LW(GAME_RACE_CLOCK), alone ? 0u : 5000u);
        EXPECT_EQ(LW(actor_at(0) + ACTOR_TIME_STAMP), alone ? 0u : 5000u);
        // Not its saved checkpoint: the start.
        EXPECT_EQ(words(actor_at(0) + ACTOR_POSITION), (std::vector<int32_t>{fx(2000), 0, fx(40)})) << alone;
    }
}

// A computer car that escapes is put back on the AI path further along, not through the
// game's reset; without a ready path it goes through the game's reset.
TEST_F(ContactStep, EscapedComputerCarTakesTheAiRespawn) {
    track_runtime_forget();
    in_force(loaded(oval({{"path", circle_path()}})));
    ASSERT_EQ(track_ai_build(&tracks::ai_path, &tracks::world), 1);
    placed_car(0, 2000, 0, -9000, 0);
    tracks::ai_state[0].path_distance = 0;
    const std::string log = step();
    EXPECT_TRUE(resets.empty());
    EXPECT_EQ(log.find("track-diag: reset"), std::string::npos) << log;
    const double x = word(actor_at(0) + ACTOR_POSITION) / 4096.0, y = word(actor_at(0) + ACTOR_POSITION + 4) / 4096.0;
    EXPECT_NEAR(std::sqrt(x * x + y * y), 2000, 30);
    EXPECT_GT(y, 100); // 250 further on, counter-clockwise
    track_ai_release(&tracks::ai_path);
    move(0, 2000, 0, -9000);
    step();
    EXPECT_EQ(resets, std::vector<uint32_t>{actor_at(0)});
}

// The speed model of a grounded car (forward +y): brake, slope, throttle by speed band,
// boost and the drag by speed band on the forward speed, 4% of the side speed lost; the speed
// and speed-limit words. Airborne cars and the countdown keep their velocity.
TEST_F(ContactStep, SpeedModel) {
    struct {
        const char* what;
        float z;
        double side, forward;
        uint32_t throttle, brake, boost, clock;
        double want_forward, want_side;
    } cases[] = {
        {"full throttle below 900", 40, 100, 500, 4096, 0, 0, 1000, (500 + 14) * 0.9985, 96},
        {"full throttle at 1500", 40, 0, 1500, 4096, 0, 0, 1000, (1500 + 8) * 0.997, 0},
        {"full throttle at 2500", 40, 0, 2500, 4096, 0, 0, 1000, (2500 + 4) * 0.993, 0},
        {"throttle word above 4096 counts as full", 40, 0, 500, 9000, 0, 0, 1000, (500 + 14) * 0.9985, 0},
        {"throttle of 0.05 is none", 40, 0, 500, 204, 0, 0, 1000, 500 * 0.9985, 0},
        {"half throttle", 40, 0, 500, 2048, 0, 0, 1000, (500 + 7) * 0.9985, 0},
        {"boost alone", 40, 0, 500, 0, 0, 1, 1000, (500 + 18) * 0.9985, 0},
        {"backwards: no drag", 40, 0, -100, 0, 0, 0, 1000, -100, 0},
        {"brake", 40, 0, 100, 4096, 4096, 1, 1000, 80, 0},
        {"brake stops at -200 backwards", 40, 0, -190, 0, 4096, 0, 1000, -200, 0},
        {"in the air", 400, 100, 500, 4096, 0, 0, 1000, 500, 100},
        {"countdown", 40, 100, 500, 4096, 0, 0, 0, 500, 100},
    };
    for (const auto& c : cases) {
        track_runtime_forget();
        in_force(loaded(oval()));
        placed_car(0, 2000, 0, c.z);
        step(); // the barrier bridge's first call only keeps the pose
        SW(actor_at(0) + ACTOR_VELOCITY, (uint32_t)fx(c.side));
        SW(actor_at(0) + ACTOR_VELOCITY + 4, (uint32_t)fx(c.forward));
        SW(actor_at(0) + ACTOR_THROTTLE, c.throttle);
        SW(actor_at(0) + ACTOR_BRAKE, c.brake);
        SB(actor_at(0) + ACTOR_BOOST, (uint8_t)c.boost);
        SW(actor_at(0) + ACTOR_SPEED, 0x5A5A);
        SW(GAME_RACE_CLOCK, c.clock);
        step();
        EXPECT_NEAR(word(actor_at(0) + ACTOR_VELOCITY + 4), fx(c.want_forward), 2) << c.what;
        EXPECT_NEAR(word(actor_at(0) + ACTOR_VELOCITY), fx(c.want_side), 2) << c.what;
        if (c.clock == 0) {
            EXPECT_EQ(word(actor_at(0) + ACTOR_SPEED), 0x5A5A) << c.what;
            continue;
        }
        const double speed = std::sqrt(c.want_forward * c.want_forward + c.want_side * c.want_side);
        EXPECT_NEAR(word(actor_at(0) + ACTOR_SPEED), fx(speed), 2) << c.what;
        EXPECT_NEAR(word(actor_at(0) + ACTOR_SPEED_LIMIT), fx(std::fmax(1.3 * speed, 2500)), 3) << c.what;
    }
}

// Going uphill costs forward speed, downhill gives it.
TEST_F(ContactStep, SlopeTakesSpeedUphill) {
    for (int sign : {1, -1}) {
        track_runtime_forget();
        in_force(loaded(oval()));
        placed_car(0, 2000, 0, 40);
        // Pitched by about 5.7 degrees: forward (0, 0.995, +-0.0995).
        const int16_t m[9] = {4096, 0, 0, 0, 4076, (int16_t)(-sign * 408), 0, (int16_t)(sign * 408), 4076};
        for (int i = 0; i < 9; i++) SH(actor_at(0) + ACTOR_ORIENTATION + 2 * i, (uint16_t)m[i]);
        step();
        SW(actor_at(0) + ACTOR_VELOCITY + 4, (uint32_t)fx(500));
        SW(actor_at(0) + ACTOR_VELOCITY + 8, 0);
        step();
        ASSERT_GT(LBU(actor_at(0) + ACTOR_SUPPORTED_PARTS), 1u) << sign;
        const double f[3] = {0, 4076 / 4096.0, sign * 408 / 4096.0};
        const double l = std::sqrt(f[1] * f[1] + f[2] * f[2]);
        const double s0 = 500 * f[1] / l, s = (s0 - 26 * f[2] / l) * 0.9985;
        const double vy = (500 - f[1] / l * s0) * 0.96 + f[1] / l * s;
        EXPECT_NEAR(word(actor_at(0) + ACTOR_VELOCITY + 4), fx(vy), 3) << sign;
    }
}

// A grounded computer car loses the velocity along the ground normal when it moves away from
// the ground; on landing (previous support at most 1) its landing words are damped. Player
// cars are not held.
TEST_F(ContactStep, ComputerCarsAreHeldToTheGround) {
    struct {
        const char* what;
        uint32_t flags, previous;
        int32_t want_z, want_464, want_472, want_484;
    } cases[] = {
        {"computer car landing", 0, 1, 0, -1, 2, 0},
        {"computer car on the ground", 0, 4, 0, -7, 9, 5},
        {"player car", 1, 0, fx(100), -7, 9, 5},
    };
    for (const auto& c : cases) {
        track_runtime_forget();
        in_force(loaded(oval()));
        placed_car(0, 2000, 0, 40, c.flags);
        step();
        SW(GAME_RACE_CLOCK, 0); // no speed model
        SW(actor_at(0) + ACTOR_VELOCITY + 4, (uint32_t)fx(300));
        SW(actor_at(0) + ACTOR_VELOCITY + 8, (uint32_t)fx(100));
        SW(actor_at(0) + ACTOR_DAMPED_A, (uint32_t)-7);
        SW(actor_at(0) + ACTOR_DAMPED_B, 9);
        SW(actor_at(0) + ACTOR_CLEARED_A, 5);
        SW(actor_at(0) + ACTOR_CLEARED_B, 5);
        tracks::previous_hits[0] = (uint8_t)c.previous;
        step();
        EXPECT_EQ(word(actor_at(0) + ACTOR_GROUND_NORMAL + 8), 4096) << c.what;
        EXPECT_EQ(word(actor_at(0) + ACTOR_VELOCITY + 8), c.want_z) << c.what;
        EXPECT_EQ(word(actor_at(0) + ACTOR_VELOCITY + 4), fx(300)) << c.what;
        EXPECT_EQ(word(actor_at(0) + ACTOR_DAMPED_A), c.want_464) << c.what;
        EXPECT_EQ(word(actor_at(0) + ACTOR_DAMPED_B), c.want_472) << c.what;
        EXPECT_EQ(word(actor_at(0) + ACTOR_CLEARED_A), c.want_484) << c.what;
        EXPECT_EQ(word(actor_at(0) + ACTOR_CLEARED_B), c.want_484) << c.what;
    }
}

// The game hears of each gate as it counts them: gates 1..n one by one on a track of at most
// nine, only the finish as gate 1 on a longer one. Registers are kept around the calls.
TEST_F(ContactStep, GatesReachTheGameAsItCountsThem) {
    struct {
        uint32_t gates;
        std::vector<uint32_t> reported; // over one lap from the start
    } cases[] = {
        {4, {1, 2, 3, 4}},
        {12, {1}},
    };
    sandbox_fake(GAME_GATE_PASSED);
    for (const auto& c : cases) {
        track_runtime_forget();
        in_force(loaded(oval(gate_ring(c.gates))));
        start_at(2000, 0, 40);
        const size_t first = sandbox_fake_calls(GAME_GATE_PASSED).size();
        placed_car(0, 2000, -50, 40);
        SB(actor_at(0) + ACTOR_INDEX, 5);
        for (uint32_t i = 1; i < 32; i++) R[i] = 0x22220000u + i;
        R[29] = SANDBOX_SP;
        uint32_t before[32];
        std::memcpy(before, R, sizeof before);
        ::testing::internal::CaptureStderr();
        for (int deg = 0; deg <= 362; deg += 2) {
            const double a = deg * 3.14159265358979323846 / 180;
            move(0, (float)(2000 * std::cos(a)), (float)(2000 * std::sin(a)), 40);
            track_mods_contacts();
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        std::vector<uint32_t> got;
        const std::vector<sandbox_args>& calls = sandbox_fake_calls(GAME_GATE_PASSED);
        for (size_t i = first; i < calls.size(); i++) {
            const sandbox_args& a = calls[i];
            EXPECT_EQ(a.a[0], 5u);
            EXPECT_EQ(a.a[2], 1u);
            got.push_back(a.a[1]);
        }
        EXPECT_EQ(got, c.reported) << c.gates << "\n" << log;
        for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(R[i], before[i]) << "r" << i;
        EXPECT_EQ(tracks::route[0].laps, 1u);
        char line[100];
        std::snprintf(line, sizeof line, "track-mod: passed=1 next=0/%u laps=1/3 native_finished=0\n", c.gates);
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
}

// At each gate the car saves a checkpoint on the road under the crossing point, lifted by its
// clearance, facing the gate along the road; the status shows the lap and checkpoint. A gate
// over no road saves nothing and says so.
TEST_F(ContactStep, CheckpointSavedAtEachGate) {
    track_runtime_forget();
    in_force(loaded(oval(gate_ring(4))));
    sandbox_fake(GAME_GATE_PASSED);
    placed_car(0, 50, 1900, 40);
    tracks::view_actors[0] = actor_at(0);
    step();
    move(0, -50, 1900, 40); // across the first checkpoint at (0, 2000), facing -x
    const std::string log = step();
    EXPECT_NE(log.find("track-diag: checkpoint_save actor=80128fcc gate=1 saved=1 pos=0.000 1900.000 62.000\n"),
              std::string::npos)
        << log;
    const track_checkpoint& cp = tracks::checkpoints[0];
    EXPECT_EQ(cp.actor, actor_at(0));
    EXPECT_EQ(cp.gate, 0u);
    EXPECT_EQ(cp.valid, 1u);
    // Rows: side, forward (-x) and up (+z) as columns.
    EXPECT_NEAR(cp.orientation[1], -1, 1e-5);
    EXPECT_NEAR(cp.orientation[8], 1, 1e-5);
    EXPECT_NEAR(cp.orientation[3], 1, 1e-5); // side: forward x up = +y, row 1 of column 0
    EXPECT_STREQ(tracks::status, "LAP 1/3 - CHECKPOINT 1/3");
    // The next gate's crossing with the floor removed under it: saved=0, the old place kept.
    for (uint32_t i = 0; i < tracks::world.triangle_count; i++) tracks::world.triangles[i].collision &= ~GLB_COLLISION_ROAD;
    move(0, -1900, 50, 40);
    step();
    move(0, -1900, -50, 40);
    const std::string second = step();
    EXPECT_NE(second.find("track-diag: checkpoint_save actor=80128fcc gate=2 saved=0 pos=0.000 1900.000 62.000\n"),
              std::string::npos)
        << second;
    EXPECT_EQ(tracks::checkpoints[0].gate, 0u);
}

// The validation recording of view 0's car: points at least 30 apart, on its wheels only (not
// while it is let down onto the road), restarted by a reset; on a track without gates it
// closes near its first point. An online race records nothing.
TEST_F(ContactStep, ValidationRecording) {
    for (int online : {0, 1}) {
        track_runtime_forget();
        in_force(loaded(oval()));
        start_at(2000, 0, 40);
        if (online) track_online_hooks.race_mode = [] { return 1; };
        std::filesystem::remove(dir.path + "/mods/tracks/.path");
        placed_car(0, 2000, 0, 40);
        tracks::view_actors[0] = actor_at(0);
        tracks::val_active = 1;
        ::testing::internal::CaptureStderr();
        // Let down from above the road: no wheel touches it yet.
        move(0, 2000, 0, 120);
        track_mods_contacts();
        move(0, 2000, 0, 80);
        track_mods_contacts();
        EXPECT_EQ(tracks::val_count, 0u) << online;
        move(0, 2000, 0, 40);
        track_mods_contacts();
        move(0, 2000, 29, 40);
        track_mods_contacts();
        EXPECT_EQ(tracks::val_count, online ? 0u : 1u) << online;
        move(0, 2000, 30, 40);
        track_mods_contacts();
        EXPECT_EQ(tracks::val_count, online ? 0u : 2u) << online;
        // Once round the circle of radius 2,000 in 100 steps.
        for (int i = 1; i <= 100; i++) {
            const double a = 2 * 3.14159265358979323846 * i / 100;
            move(0, (float)(2000 * std::cos(a)), (float)(2000 * std::sin(a)), 40);
            track_mods_contacts();
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        if (online) {
            EXPECT_EQ(tracks::val_count, 0u);
            EXPECT_EQ(log.find("track-val: "), std::string::npos) << log;
            EXPECT_FALSE(std::filesystem::exists(dir.path + "/mods/tracks/.path"));
            continue;
        }
        EXPECT_NE(log.find("track-val: saved "), std::string::npos) << log;
        EXPECT_EQ(tracks::val_active, 0u);
        EXPECT_EQ(tracks::ai_path.ready, 1u);
        // A reset restarts a recording.
        tracks::val_active = 1;
        tracks::val_count = 33;
        move(0, 2000, 0, -9000);
        const std::string reset_log = step();
        EXPECT_EQ(reset_log.find("track-val: player reset/escape; validation recording restarted\n"), 0u) << reset_log;
        EXPECT_EQ(tracks::val_count, 0u);
    }
}

// The recording's spacing is measured along the road in 3D: a car climbing a ramp of 45
// degrees in steps of 31 (22 across the ground) records a point each step, and one driving
// up a wall of road (a loop's vertical stretch, nothing across the ground) records points too.
TEST_F(ContactStep, ValidationRecordingSpacingCountsTheClimb) {
    const double s = std::sqrt(0.5);
    struct {
        const char* what;
        std::vector<std::array<float, 3>> road; // a quad, track space: four corners in order
        std::array<float, 3> from, along, up;   // the car's first centre, its way, its up
    } cases[] = {
        {"a ramp of 45 degrees", {{{1000, 0, 0}, {3000, 0, 0}, {3000, 3000, 3000}, {1000, 3000, 3000}}},
         {2000, (float)(500 - 40 * s), (float)(500 + 40 * s)}, {0, (float)s, (float)s}, {0, (float)-s, (float)s}},
        {"a wall of road", {{{2600, -500, 0}, {2600, 500, 0}, {2600, 500, 3000}, {2600, -500, 3000}}},
         {2560, 0, 500}, {0, 0, 1}, {-1, 0, 0}},
    };
    for (const auto& c : cases) {
        glb_writer w = oval();
        std::vector<float> quad;
        for (int k : {0, 1, 2, 0, 2, 3}) {
            float g[3];
            glb_from_track(c.road[k].data(), UNIT, g);
            quad.insert(quad.end(), g, g + 3);
        }
        w.root(w.node({{"mesh", w.mesh(w.soup(quad))}, {"name", "climb"}}));
        track_runtime_forget();
        open(w);
        tracks::road_max[2] = 3000;
        // The car's frame: right = forward x up, rows of the game's matrix.
        const std::array<float, 3>& f = c.along;
        const std::array<float, 3>& u = c.up;
        const float r[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
        for (int i = 0; i < 3; i++) {
            car.orientation[3 * i] = (int16_t)std::lround(4096 * r[i]);
            car.orientation[3 * i + 1] = (int16_t)std::lround(4096 * f[i]);
            car.orientation[3 * i + 2] = (int16_t)std::lround(4096 * u[i]);
        }
        placed_car(0, c.from[0], c.from[1], c.from[2]);
        tracks::view_actors[0] = actor_at(0);
        tracks::val_active = 1;
        tracks::val_count = 0;
        for (int i = 0; i <= 10; i++) {
            move(0, c.from[0] + 31 * i * f[0], c.from[1] + 31 * i * f[1], c.from[2] + 31 * i * f[2]);
            const std::string log = step();
            ASSERT_GT(LBU(actor_at(0) + ACTOR_SUPPORTED_PARTS), 1u) << c.what << " step " << i << log;
        }
        EXPECT_EQ(tracks::val_count, 11u) << c.what;
        EXPECT_TRUE(resets.empty()) << c.what;
        car = car_spec{};
    }
}

// On a gate track a validation recording closes with the lap (more than 14 points) and the
// status shows the recording; a player's car keeps its progress along a ready AI path, saved
// at each gate.
TEST_F(ContactStep, ValidationLapOnAGateTrack) {
    track_runtime_forget();
    in_force(loaded(oval(gate_ring(4))));
    start_at(2000, 0, 40);
    sandbox_fake(GAME_GATE_PASSED);
    placed_car(0, 2000, -50, 40);
    tracks::view_actors[0] = actor_at(0);
    tracks::val_active = 1;
    ::testing::internal::CaptureStderr();
    std::string status_at_gate_1;
    for (int deg = 0; deg <= 362; deg += 2) {
        const double a = deg * 3.14159265358979323846 / 180;
        move(0, (float)(2000 * std::cos(a)), (float)(2000 * std::sin(a)), 40);
        track_mods_contacts();
        if (deg == 92) status_at_gate_1 = tracks::status;
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status_at_gate_1.rfind("RECORDING AI PATH: GATE 1/3 - ", 0), 0u) << status_at_gate_1;
    EXPECT_NE(log.find("track-val: saved "), std::string::npos) << log;
    EXPECT_EQ(tracks::val_active, 0u);
    ASSERT_EQ(tracks::ai_path.ready, 1u);
    EXPECT_STREQ(tracks::status, "LAP 2/3 - CHECKPOINT 0/3");
    // A quarter lap more on the recorded path: the player's progress along it is kept, and
    // saved at the gate.
    double at_gate = -1;
    for (int deg = 364; deg <= 470; deg += 2) {
        const double a = deg * 3.14159265358979323846 / 180;
        move(0, (float)(2000 * std::cos(a)), (float)(2000 * std::sin(a)), 40);
        const uint32_t next = tracks::route[0].next_gate;
        step();
        if (tracks::route[0].next_gate != next) at_gate = tracks::ai_state[0].path_distance;
    }
    EXPECT_EQ(tracks::ai_state[0].located, 1u);
    EXPECT_NEAR(at_gate, 3.14159265358979323846 * 1000, 80); // a quarter of the recorded lap
    EXPECT_EQ(tracks::ai_state[0].saved_path_distance, at_gate);
    EXPECT_GT(tracks::ai_state[0].path_distance, at_gate);
}

// A car that the track AI drives on the SK_TRACK_AUTODRIVE guide route (a track without an AI
// path) keeps its place on that closed route over its lap's end, as on a closed AI path: its
// path distance folded into the lap, still located.
TEST_F(ContactStep, ALapOnTheGuideRouteKeepsTheCarsPlaceOnIt) {
    track_runtime_forget();
    in_force(loaded(oval(gate_ring(4))));
    start_at(2000, 0, 40);
    sandbox_fake(GAME_GATE_PASSED);
    std::memcpy(&tracks::guide_track, &tracks::world, sizeof tracks::guide_track);
    tracks::guide_track.path_count = 65;
    tracks::guide_track.path = (float(*)[3])std::malloc(65 * sizeof(float[3]));
    for (int i = 0; i <= 64; i++) {
        const double a = 2 * 3.14159265358979323846 * (i % 64) / 64;
        tracks::guide_track.path[i][0] = (float)(2000 * std::cos(a));
        tracks::guide_track.path[i][1] = (float)(2000 * std::sin(a));
        tracks::guide_track.path[i][2] = 0;
    }
    ASSERT_EQ(track_ai_build(&tracks::guide_path, &tracks::guide_track), 1);
    ASSERT_EQ(tracks::guide_path.closed, 1u);
    placed_car(0, 2000, -50, 40);
    ::testing::internal::CaptureStderr();
    double before = 0;
    for (int deg = 0; deg <= 362; deg += 2) {
        const double a = deg * 3.14159265358979323846 / 180;
        move(0, (float)(2000 * std::cos(a)), (float)(2000 * std::sin(a)), 40);
        // Where the track AI's drive leaves the car along the route.
        tracks::ai_state[0].located = 1;
        tracks::ai_state[0].path_distance = before = tracks::guide_path.length * deg / 360.0;
        track_mods_contacts();
    }
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(tracks::route[0].laps, 1u);
    EXPECT_EQ(tracks::ai_state[0].located, 1u);
    EXPECT_NEAR(tracks::ai_state[0].path_distance, std::fmod(before, tracks::guide_path.length), 1e-6);
    EXPECT_GT(tracks::ai_state[0].path_distance, 0);
}

// The landing guard: the landing response is skipped (and its fields cleared) only for a car
// resting on its body against the custom geometry with no supported wheel.
TEST_F(ContactStep, LandingSkippedOnlyOnTheBody) {
    struct {
        const char* what;
        bool track;
        uint32_t actor, parts, supported_part, owner, body_contact;
        int want;
    } cases[] = {
        {"on the body, no wheel down", true, ACTOR, 4, 9, ACTOR, 1, 1},
        {"no parts at all", true, ACTOR, 0, 9, ACTOR, 1, 1},
        {"a wheel down", true, ACTOR, 4, 2, ACTOR, 1, 0},
        {"no body contact", true, ACTOR, 4, 9, ACTOR, 0, 0},
        {"another car's body contact", true, ACTOR, 4, 9, ACTOR + 2352, 1, 0},
        {"no custom track", false, ACTOR, 4, 9, ACTOR, 1, 0},
        {"actor 0", true, 0, 4, 9, ACTOR, 1, 0},
        {"actor beyond RAM", true, 0x80200000u, 4, 9, 0x80200000u, 1, 0},
    };
    for (const auto& c : cases) {
        track_runtime_forget();
        in_force(loaded(oval()));
        tracks::loaded = c.track;
        plant_car(car);
        SB(ACTOR + ACTOR_PART_COUNT, c.parts);
        if (c.supported_part < 6) SB(part_at(ACTOR, c.supported_part) + PART_SUPPORTED, 1);
        tracks::barrier_state[3].owner = c.owner;
        tracks::barrier_state[3].body_contact = c.body_contact;
        const uint32_t landing[] = {1524, 1528, 1532, 1536, 1540, 1544, 1548, 1556};
        for (uint32_t off : landing) SW(ACTOR + off, 0x1234);
        for (uint32_t off : {1576u, 2155u, 2166u}) SB(ACTOR + off, 0x12);
        const std::vector<uint8_t> before = actor_bytes();
        EXPECT_EQ(track_mods_body_landed(c.actor), c.want) << c.what;
        if (!c.want) {
            EXPECT_EQ(actor_bytes(), before) << c.what;
            continue;
        }
        for (uint32_t off : landing) EXPECT_EQ(LW(ACTOR + off), 0u) << c.what << off;
        for (uint32_t off : {1576u, 2155u, 2166u}) EXPECT_EQ(LBU(ACTOR + off), 0u) << c.what << off;
    }
}

// The body set-up's hook marks the car as driven by the native contacts.
TEST_F(ContactStep, BodySetUpMarksNativeContacts) {
    plant_car(car);
    track_mods_actor_physics(ACTOR);
    EXPECT_EQ(LBU(ACTOR + ACTOR_PHYSICS_MODE), 2u);
    SB(ACTOR + ACTOR_PHYSICS_MODE, 0);
    track_mods_actor_physics(0x801FFB00u); // its record would run past RAM
    tracks::loaded = 0;
    track_mods_actor_physics(ACTOR);
    EXPECT_EQ(LBU(ACTOR + ACTOR_PHYSICS_MODE), 0u);
}

// With SK_TRACK_STATS the step logs the list head, each object and the contact lines.
TEST_F(ContactStep, StatisticsLines) {
    setenv("SK_TRACK_STATS", "1", 1);
    placed_car(0, 2000, 0, 40);
    R[28] = SANDBOX_GP;
    const std::string log = step();
    EXPECT_EQ(log.find("track-mod: contacts node=80172000 gp=800d0b48\n"), 0u) << log;
    EXPECT_NE(log.find("track-mod: object 80171000 actor 80128fcc flags 0 0 pos 2000.00 0.00 40.00\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("track-diag: contact actor=80128fcc step=1 body=0 wheels=4 stuck_ticks=0 next_gate=1/0 "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("track-mod: actor=80128fcc wheels=4 contacts=4 pos=2000.0 0.0 40.0 centers=80170000 "
                       "radius=30.00 up=0.00 0.00 1.00\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("track-mod: camera basis forward "), std::string::npos) << log;
}

} // namespace
