// A 200-tick headless run of two actors made by the real set-up: the player's car wrecked at
// tick 10 and respawned when its wreck time reaches 3000 ms, its reset button ignored in the
// grace time, its stuck timer passing its bound; the computer car on its roof (tuning byte +56
// at 255) wrecked after 10 x byte +57 ms and respawned with its route state; the random draws
// in their order, and online the game's seed untouched by the cosmetic ones.
#include <gtest/gtest.h>

#include "runtime/guest/hooks.h"
#include "tests/recomp/game_vehicle_support.h"

using namespace vehicle_test;

namespace {

constexpr int32_t U = 4096;
constexpr uint32_t SEED_START = 0x1234ABCDu, COSMETIC_START = 0x0BADF00Du;

uint32_t advance(uint32_t s, int n) {
    for (int i = 0; i < n; i++) s = s * 1103515245u + 12345u;
    return s;
}

struct run_record {
    std::vector<uint32_t> seed_after;   // the game's seed after each tick's world step
    int wrecked_at = -1, respawned_at = -1, computer_wrecked_at = -1, computer_respawned_at = -1;
    int respawns = 0, first_assist = -1;
    uint32_t wreck_time_before_respawn = 0;
    uint32_t cosmetic_after = 0;
};

class VehicleRun : public VehicleTest {
protected:
    run_record run(bool online) {
        run_record r;
        plant_models({standard_car(), standard_car()});
        plant_setup(SETUP_RECORD, 2, 0, 128, {{1, 0, 0}, {0, 1, 1}});
        set_tuning(56, 255);
        set_tuning(57, 4);
        EXPECT_EQ(call(SETUP, SETUP_RECORD), 1u);
        for (uint32_t i = 0; i < 2; i++) SW(cell_of(i), 40 + i);
        logged_real(ASSIST, "assist");
        if (online) go_online(0);
        set_seed(SEED_START);
        mp_cosmetic_rng_seed = COSMETIC_START;
        uint32_t a = actor(0), b = actor(1);
        for (int t = 0; t < 200; t++) {
            // The player's controls for this tick.
            SB(a + off::RESET, t >= 140 && t <= 150 ? 1 : 0);
            wr(a + off::THROTTLE, t >= 160 ? U : 0);
            wr(a + off::STEER, t >= 160 ? U : 0);
            if (t == 130) r.wreck_time_before_respawn = LW(a + off::WRECK_TIME);
            size_t respawns = count_of("engine_start(0)"), computer_respawns = count_of("ai_route_restore");
            answers.race_clock += 25;
            call(TICK, 25);
            if (count_of("engine_start(0)") > respawns) {
                r.respawns++;
                if (r.respawned_at < 0) r.respawned_at = t;
            }
            if (count_of("ai_route_restore") > computer_respawns) r.computer_respawned_at = t;
            if (r.first_assist < 0 && called("assist")) r.first_assist = t;

            // The world step: the forces integrated (and cleared), the contacts of the player's
            // car on flat ground (one wheel up while its reset button is held), a collision
            // stamp, the physics step's wreck request at tick 10, the computer car on its roof
            // from tick 50 while it is not wrecked.
            for (uint32_t i = 0; i < 12; i++) {
                SW(a + off::FORCE + 4 * i, 0);
                SW(b + off::FORCE + 4 * i, 0);
            }
            put_on_ground(a, 0);
            if (t >= 139 && t <= 150) {
                SB(contact(a, 3) + rec::TOUCHING, 0);
            }
            SW(a + off::LAST_COLLISION, answers.race_clock);
            if (t == 10) {
                call(WRECK, a, 0, 0);
                r.wrecked_at = t;
            }
            if (t >= 50 && LBU(b + off::WRECKED) == 0 && r.computer_wrecked_at < 0) {
                set_orientation(b, {-U, 0, 0, 0, U, 0, 0, 0, -U});
                wv(b + off::SUPPORT_NORMAL, 0, 0, U);
                SB(b + off::SUPPORT_FLAG, 1);
                call(ROLLOVER, b, 0);
                if (LBU(b + off::WRECKED) != 0) r.computer_wrecked_at = t;
            }
            r.seed_after.push_back(seed());
        }
        r.cosmetic_after = mp_cosmetic_rng_seed;
        return r;
    }
};

TEST_F(VehicleRun, TwoHundredTicks) {
    run_record r = run(false);
    EXPECT_EQ(r.wrecked_at, 10);
    EXPECT_EQ(r.wreck_time_before_respawn, 2975u) << "25 ms a tick from the wreck";
    EXPECT_EQ(r.respawned_at, 130) << "the request at 3000 ms, served on the same tick";
    EXPECT_EQ(r.respawns, 1) << "the reset button is ignored during the grace time";
    EXPECT_EQ(LW(actor(0) + off::GRACE), 2000u - 25u * (199 - 130)) << "still in grace at the end";
    EXPECT_EQ(r.first_assist, 180) << "the 21st qualifying tick from 160";
    EXPECT_GT(LW(actor(0) + off::STUCK), 500u);
    EXPECT_EQ(r.computer_wrecked_at, 51) << "the roof timer passes 40 ms at its second call";
    EXPECT_EQ(r.computer_respawned_at, 171);
    EXPECT_EQ(LBU(actor(1) + off::WRECKED), 0u);
    EXPECT_EQ(LBU(actor(0) + off::WRECKED), 0u);
    uint32_t coin = (((advance(SEED_START, 5) >> 16) & 0x7FFF) % 2);
    EXPECT_EQ(called("voice(0)"), coin != 0) << "the wreck voice, pending on the coin, at 500 ms";
    EXPECT_EQ(LBU(actor(0) + off::VOICE_PENDING), 0u);

    // The draws: the wreck at tick 10 (throw, three spins, the coin), the replay trigger at
    // 500 ms of wreck (tick 30), the roof's decision (tick 50), the computer car's wreck (51).
    struct draw_tick {
        int tick, draws;
    } draws[] = {{10, 5}, {30, 1}, {50, 1}, {51, 4}};
    uint32_t s = SEED_START;
    size_t next = 0;
    for (int t = 0; t < 200; t++) {
        if (next < 4 && draws[next].tick == t) s = advance(s, draws[next++].draws);
        ASSERT_EQ(r.seed_after[(size_t)t], s) << "tick " << t;
    }
    EXPECT_EQ(r.cosmetic_after, COSMETIC_START);
}

TEST_F(VehicleRun, OnlineTheCosmeticDrawsLeaveTheGameSeed) {
    run_record r = run(true);
    EXPECT_EQ(r.respawned_at, 130);
    EXPECT_EQ(r.computer_respawned_at, 171);
    struct draw_tick {
        int tick, draws;
    } draws[] = {{10, 5}, {50, 1}, {51, 4}};
    uint32_t s = SEED_START;
    size_t next = 0;
    for (int t = 0; t < 200; t++) {
        if (next < 3 && draws[next].tick == t) s = advance(s, draws[next++].draws);
        ASSERT_EQ(r.seed_after[(size_t)t], s) << "tick " << t;
    }
    EXPECT_EQ(r.cosmetic_after, advance(COSMETIC_START, 1)) << "the replay trigger's draw";
}

} // namespace
