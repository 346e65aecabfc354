// The cameras in an online race: the shake draws from the cosmetic seed and the view change
// in the intro blend leaves the car's byte alone, so that two scripted peers (local players 0
// and 1) running the same race, with actor 0 hitting a breakable object and player 1 changing
// the view during the blend, end with the same game seed and the same actor records (the
// session glue as the online layer installs it).
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/hooks.h"
#include "runtime/core/race_hooks.h"
#include "runtime/guest/hooks.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/net/netplay_state.h"
#include "runtime/shell/multiplayer_bridge.h"
#include "runtime/shell/online_layer.h"
#include "runtime/shell/shell.h"
#include "tests/recomp/game_cameras_support.h"

using namespace camera_test;

namespace {

class CameraOnline : public CameraTest {
protected:
    // Offline (-1) or online as local player 0 or 1.
    void go_online(int local) {
        multiplayer_race_mode = local >= 0;
        net.options.mode = local == 1 ? NETPLAY_MODE_JOIN : local == 0 ? NETPLAY_MODE_HOST : NETPLAY_MODE_NONE;
        net.local_player = local == 1 ? 1 : 0;
    }
    // The session glue as the online layer installs it at start-up: the six-car roster at
    // the race start and the one-view layout for the local player every frame.
    static void install_session(void) { online_layer_install(); }
    void TearDown() override {
        netplay_set_defaults();
        race_hooks_set_defaults();
        multiplayer_host_set_defaults();
        shell_set_defaults();
        CameraTest::TearDown();
    }
    void plant_race(void) {
        SB(STYLE_COUNT_HUMAN, 4);
        put_style(STYLES_ONE, 0, {1, 0, -8 * ONE, 2 * ONE, 0, ONE});
        put_style(STYLES_ONE, 1, {0, 0, ONE, ONE, 0, 0});
        put_style(STYLES_ONE, 2, {1, ONE, -12 * ONE, 3 * ONE, 0, 0});
        SB(SPEED_THRESHOLD, 10);
        for (uint32_t i = 0; i < ACTOR_SLOTS; i++) {
            pose p;
            p.position = {(int32_t)i * 30 * ONE, (int32_t)i * -7 * ONE, 5 * ONE};
            p.velocity = {(int32_t)(i + 1) * 40 * ONE, 90 * ONE, 0};
            put_pose(i, p);
            SB(actor(i) + A_CONTACTS, 4);
            SB(actor(i) + A_GROUNDED, 2);
            SB(actor(i) + A_GROUND, 1);
        }
        world.path = {{{0, 0, 20 * ONE, 1}, {ONE, 0, 0, 0}}, {{50 * ONE, 0, 20 * ONE, 2}, {60 * ONE, 0, 0, 0}}};
        plant_path(world.path);
    }
    // The scripted race: the controls' view buttons, the simulation's calls and draws, and the
    // camera update, tick by tick.
    void run_race(int ticks) {
        call(SETUP, SETUP_RECORD);
        call(INTRO_START);
        call(INTRO_END); // two humans: no fly-by
        for (int t = 0; t < ticks; t++) {
            world.clock += 25;
            world.phase = t < 8 ? 0 : 1;
            for (uint32_t p = 0; p < 2; p++) {
                bool held = (p == 1 && t >= 2 && t <= 4) || (p == 0 && t >= 30 && t <= 33) || (p == 1 && t == 50);
                call(VIEW_BUTTON, p, held ? 1 : 0);
            }
            if (t == 3) call(SHAKE, 0);  // actor 0 hits a breakable object
            if (t == 40) call(SNAP, 1);  // actor 1 is put back on the track
            call(RANDOM, 1000);          // the simulation's own draw from the game seed
            for (uint32_t i = 0; i < ACTOR_SLOTS; i++) {
                for (uint32_t k = 0; k < 2; k++) {
                    uint32_t at = actor(i) + A_POS + 4 * k;
                    SW(at, LW(at) + (uint32_t)fx_mul((int32_t)LW(actor(i) + A_VEL + 4 * k), 102));
                }
            }
            frame_hooks.multiplayer_setup_viewports(); // the frame hook's call
            tick(25);
        }
    }
};

TEST_F(CameraOnline, TwoPeersKeepTheGameSeedAndEveryActorByteAlike) {
    struct peer {
        uint32_t seed, cosmetic;
        std::vector<uint8_t> actors, camera0;
    };
    peer peers[2];
    for (int local = 0; local < 2; local++) {
        SCOPED_TRACE(local);
        CameraTest::SetUp();
        go_online(local);
        install_session();
        plant_race();
        world.clock = 0;
        run_race(120);
        peers[local] = {LW(SEED), mp_cosmetic_rng_seed, guest_read(ACTORS, ACTOR_SIZE * ACTOR_SLOTS), guest_read(camera(0), 100)};
        EXPECT_EQ(LBU(camera(0) + C_TARGET), (uint32_t)local) << "each peer's camera follows its local player";
    }
    EXPECT_EQ(peers[0].seed, peers[1].seed);
    EXPECT_EQ(peers[0].actors, peers[1].actors);
    EXPECT_NE(peers[0].cosmetic, 0x5A5A5A5Au) << "peer 0's camera shook, from the cosmetic seed";
    EXPECT_EQ(peers[1].cosmetic, 0x5A5A5A5Au) << "peer 1's did not";
    EXPECT_NE(peers[0].camera0, peers[1].camera0);
}

TEST_F(CameraOnline, ShakeDrawsFromTheCosmeticSeedOnline) {
    one_camera(CASE_FROZEN);
    sandbox_fake(NOTHING);
    struct run {
        vec3 position;
        uint32_t seed, cosmetic;
    };
    auto shake_tick = [&](int local, uint32_t seed) {
        go_online(local);
        SW(SEED, seed);
        mp_cosmetic_rng_seed = 0x5A5A5A5Au;
        write_vec(camera(0) + C_POS, {0, 0, 0});
        SW(camera(0) + C_IMPACT, 250);
        tick();
        return run{camera_position(0), LW(SEED), mp_cosmetic_rng_seed};
    };
    run online = shake_tick(0, 0x1234567u);
    EXPECT_EQ(online.seed, 0x1234567u) << "the game's seed is not drawn from";
    EXPECT_NE(online.cosmetic, 0x5A5A5A5Au);
    run offline = shake_tick(-1, 0x5A5A5A5Au);
    EXPECT_EQ(offline.position, online.position) << "the same draws, from the other seed";
    EXPECT_EQ(offline.seed, online.cosmetic);
    EXPECT_EQ(offline.cosmetic, 0x5A5A5A5Au) << "offline the cosmetic seed is left alone";
}

TEST_F(CameraOnline, ViewChangeInTheIntroBlendLeavesTheCarsByteOnline) {
    plant_race();
    one_camera(CASE_FROZEN);
    sandbox_fake(NOTHING);
    SB(STYLE_COUNT, 3);
    for (int local : {0, -1}) {
        SCOPED_TRACE(local);
        go_online(local);
        SB(actor(0) + A_GROUNDED, 2);
        SB(camera(0) + C_BUTTON, 1);
        SB(camera(0) + C_PREVIOUS, 0);
        SW(camera(0) + C_BLEND, 4000);
        tick();
        EXPECT_EQ(LW(camera(0) + C_BLEND), 0u) << "the blend ends either way";
        EXPECT_EQ(LBU(actor(0) + A_GROUNDED), local >= 0 ? 2u : 4u);
    }
}

} // namespace
