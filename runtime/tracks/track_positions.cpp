/*
 * Ranks the placed actors by their native route progress and times wrong-way driving, writing both
 * results into the guest's actor records. The ranking pass sorts slot numbers, stores each
 * position in the actor and in the game's table, then calls the wrong-way test for actors with
 * either of the two lowest flag bits set. That test reads position and velocity as 1/4096 fixed
 * point and keeps its time in the actor.
 */
#include "runtime/tracks/track_positions.h"

#include <cmath>

#include "runtime/core/cpu.h"
#include "runtime/tracks/track_actor.h"
#include "runtime/tracks/track_state.h"

using namespace tracks;

namespace {

// X ahead of Y in the race.
bool ahead(uint32_t x, uint32_t y) {
    const bool xf = route[x].finished > 0, yf = route[y].finished > 0;
    if (xf) return yf ? finish_stamp[x] < finish_stamp[y] : true;
    if (yf) return false;
    if (route[x].laps != route[y].laps) return route[x].laps > route[y].laps;
    if (route[x].next_gate != route[y].next_gate) return route[x].next_gate > route[y].next_gate;
    // A NaN distance is never ahead (nor behind).
    return ai_state[x].path_distance > ai_state[y].path_distance;
}

} // namespace

void track_mods_wrong_way_native(uint32_t actor, uint32_t dt_ms) {
    if (!track_actor_address(actor)) return;
    float p[3];
    for (int i = 0; i < 3; i++) p[i] = (float)((int32_t)LW(actor + ACTOR_POSITION + 4 * i) / 4096.0);
    float d[3] = {0, 0, 0};
    bool have = false;
    if (ai_path.ready) {
        // The first located slot holding this actor decides: if sampling its AI path fails, have
        // stays false and the route's direction is used instead.
        for (uint32_t i = 0; i < TRACK_SLOTS; i++) {
            if (placed[i] != actor || !ai_state[i].located) continue;
            float at[3];
            have = track_ai_sample(&ai_path, ai_state[i].path_distance, at, d) != 0;
            break;
        }
    }
    if (!have) have = track_route_direction(&world, p, d) != 0;
    double s2 = 0, a = 0;
    // With no direction from either source s2 stays 0, so the test below clears the time.
    if (have) {
        for (int i = 0; i < 3; i++) {
            const double v = (int32_t)LW(actor + ACTOR_VELOCITY + 4 * i) / 4096.0;
            s2 += v * v;
            a += v * d[i];
        }
    }
    uint32_t t = LW(actor + ACTOR_WRONG_WAY_MS);
    if (s2 <= 1) {
        t = 0;
    } else if (a < -0.4 * std::sqrt(s2)) {
        t = t > TRACK_WRONG_WAY_CAP_MS ? TRACK_WRONG_WAY_CAP_MS : t + (dt_ms < 100 ? dt_ms : 100);
    } else {
        t = 0;
    }
    SW(actor + ACTOR_WRONG_WAY_MS, t);
}

void track_mods_rank_native(uint32_t dt_ms) {
    if (!track_state_active()) return;
    uint32_t order[TRACK_SLOTS];
    uint32_t count = 0;
    for (uint32_t s = 0; s < TRACK_SLOTS; s++) {
        if (!track_actor_address(placed[s])) continue;
        uint32_t k = count++;
        order[k] = s;
        // Insertion step: a slot moves up only past slots it is strictly ahead of, so at equal
        // progress slot 2 stays behind slot 0.
        while (k > 0 && ahead(order[k], order[k - 1])) {
            const uint32_t t = order[k - 1];
            order[k - 1] = order[k];
            order[k] = t;
            k--;
        }
    }
    for (uint32_t k = 0; k < count; k++) {
        const uint32_t actor = placed[order[k]];
        SB(actor + ACTOR_RACE_POSITION, (uint8_t)k);
        SB(GAME_POSITION_TABLE + k, LBU(actor + ACTOR_INDEX));
        if (LW(actor + ACTOR_FLAGS) & 3u) track_mods_wrong_way_native(actor, dt_ms);
    }
}
