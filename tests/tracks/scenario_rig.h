// The race scenario of the contact step's tests: a computer car and a player's car on the
// written oval with gates and an AI path, through the game's own respawn (its neighbours in
// the game's world as doubles) and gate routine, and one race tick as the game runs it (the
// driver tick's AI, the cars' motion, the contact step, the race positions).
#pragma once
#include <vector>

#include "runtime/seams/track_actors.h"
#include "runtime/tracks/track_ai.h"
#include "runtime/tracks/track_lifecycle.h"
#include "runtime/tracks/track_positions.h"
#include "runtime/tracks/track_race_sync.h"
#include "tests/tracks/contact_rig.h"

void F_80041384(void);

namespace contact_test {


constexpr uint32_t GAME_AUDIO_SERVICES = 0x8012FE54u; // slot 0: a sound effect
constexpr uint32_t GAME_LAP_MESSAGE = 0x80064CF0u;
constexpr uint32_t T_EFFECT = 0x807F0100u, T_SERVICE = 0x807F0140u;
constexpr uint32_t GAME_ENGINE_SERVICES = 0x8012FD30u, ENGINE_SERVICE_WORDS = 72, AUDIO_SERVICE_WORDS = 32;
// The respawn's neighbours in the game's world: the racing-line search, the loose parts, the
// body's relink into the world cells, the camera snap, the boost and the pick-up reset.
constexpr uint32_t BODY_RELINK = 0x8004C5F4u;
constexpr uint32_t WORLD_NEIGHBOURS[] = {0x8007C418u, 0x8007DA78u, BODY_RELINK, 0x8003BE8Cu, 0x8003C850u, 0x80067D50u};
constexpr uint32_t CHECKPOINT_SOUND = 10;
constexpr uint32_t COMPUTER = 0, PLAYER = 1;
constexpr uint32_t TICK_MS = 25, COUNTDOWN_TICKS = 40;
constexpr float RIDE_HEIGHT = 40;

inline std::vector<uint32_t> effects;
inline void T_effect(void) { effects.push_back(R[4]); }
inline void T_service(void) {}

struct Scenario : ContactRig {
    car_spec car;
    uint32_t ticks = 0;
    void SetUp() override {
        ContactRig::SetUp();
        nlohmann::json race = gate_ring(4, 3);
        race["path"] = circle_path();
        in_force(loaded(oval(race)));
        ASSERT_EQ(track_ai_build(&tracks::ai_path, &tracks::world), 1);
        start_at(2000, 0, 80);
        effects.clear();
        functable_add(T_EFFECT, T_effect);
        SW(GAME_AUDIO_SERVICES, T_EFFECT);
        sandbox_fake(GAME_LAP_MESSAGE);
        SW(GAME_ACTOR_COUNT, 2);
        SB(GAME_RACE_SETUP + RACE_SETUP_RACERS, 2);
        SB(GAME_VIEW_COUNT, 1);
        SB(GAME_CAMERAS[0] + CAMERA_TARGET, PLAYER);
        SW(GAME_RACE_CLOCK, 0);
        for (uint32_t k = 0; k < 2; k++) {
            plant_car(car, actor_at(k), centres_at(k));
            SB(actor_at(k) + ACTOR_INDEX, k);
            SB(GAME_RACE_SETUP + RACE_SETUP_ROSTER_AT + ROSTER_BYTES * k + ROSTER_ORDER, k);
        }
        SW(actor_at(PLAYER) + ACTOR_FLAGS, 1);
        plant_list(2);
        // The game's own respawn, with doubles of its neighbours of the game's world.
        functable_override(GAME_ACTOR_RESET, F_80041384);
        for (uint32_t r : WORLD_NEIGHBOURS) sandbox_fake(r, [](const sandbox_args&) { R[2] = 0; });
        functable_add(T_SERVICE, T_service);
        for (uint32_t i = 0; i < ENGINE_SERVICE_WORDS; i++) SW(GAME_ENGINE_SERVICES + 4 * i, T_SERVICE);
        for (uint32_t i = 1; i < AUDIO_SERVICE_WORDS; i++) SW(GAME_AUDIO_SERVICES + 4 * i, T_SERVICE);
        for (uint32_t k = 0; k < 2; k++) SW(actor_at(k) + ACTOR_BODY, body_at(k));
    }
    // The cars the game's respawn put back, in order (each relinks its body once).
    static std::vector<uint32_t> respawned(void) {
        std::vector<uint32_t> out;
        for (const sandbox_args& a : sandbox_fake_calls(BODY_RELINK)) out.push_back(a.a[0]);
        return out;
    }
    // One race tick: the driver tick's AI, the motion, the contact step, the positions.
    void tick() {
        ticks++;
        if (ticks > COUNTDOWN_TICKS) SW(GAME_RACE_CLOCK, LW(GAME_RACE_CLOCK) + TICK_MS);
        track_mods_ai_tick(TICK_MS);
        for (uint32_t k = 0; k < 2; k++)
            if (track_slot_find(actor_at(k)) >= 0) flat_road_motion(k, car); // placed cars only
        EXPECT_EQ(track_mods_contacts(), 1);
        track_mods_rank(TICK_MS);
    }
    std::string run(uint32_t n) {
        ::testing::internal::CaptureStderr();
        for (uint32_t i = 0; i < n; i++) tick();
        return ::testing::internal::GetCapturedStderr();
    }
    // Drives the player's car by hand along the middle circle to angle deg (counter-clockwise
    // from the start), one contact step per 2 degrees.
    std::string drive_player_to(double deg, double from_deg) {
        ::testing::internal::CaptureStderr();
        for (double d = from_deg; d <= deg; d += 2) {
            const double a = d * 3.14159265358979323846 / 180;
            car_spec c = car;
            const double cs = std::cos(a), sn = std::sin(a);
            const int16_t m[9] = {(int16_t)std::lround(cs * 4096), (int16_t)std::lround(-sn * 4096), 0,
                                  (int16_t)std::lround(sn * 4096), (int16_t)std::lround(cs * 4096), 0,
                                  0, 0, 4096};
            std::memcpy(c.orientation, m, sizeof m);
            move_car(c, (float)(2000 * cs), (float)(2000 * sn), RIDE_HEIGHT, actor_at(PLAYER));
            for (int i = 0; i < 9; i++) SH(actor_at(PLAYER) + ACTOR_ORIENTATION + 2 * i, (uint16_t)m[i]);
            place_centres(c, actor_at(PLAYER), centres_at(PLAYER));
            track_mods_contacts();
        }
        return ::testing::internal::GetCapturedStderr();
    }
    static std::vector<int32_t> position(uint32_t k) {
        return {word(actor_at(k) + ACTOR_POSITION), word(actor_at(k) + ACTOR_POSITION + 4),
                word(actor_at(k) + ACTOR_POSITION + 8)};
    }
};

} // namespace contact_test
