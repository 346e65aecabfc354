/*
 * Puts a car at its starting pose, clears what it carried from before, and forms the starting grid
 * once the expected cars are placed. A spawn picks the pose, resets the slot's own records, then
 * writes the pose and cleared motion into the car's guest memory. Spawn and grid call each other:
 * a spawn at contact step zero tries the grid, and a formed grid spawns its cars again at their
 * places. grid_ready ends that cycle, while grid_retry_frame delays the next try and also marks
 * that one has failed.
 */
#include "runtime/tracks/track_spawn.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/core/cpu.h"
#include "runtime/seams/track_online.h"
#include "runtime/tracks/track_actor.h"
#include "runtime/tracks/track_cameras.h"
#include "runtime/tracks/track_lifecycle.h"
#include "runtime/tracks/track_mods.h"
#include "runtime/tracks/track_pickups.h"
#include "runtime/tracks/track_race_sync.h"
#include "runtime/tracks/track_state.h"
#include "runtime/tracks/track_wheels.h"

using namespace tracks;

namespace {

// The motion words the spawn clears (velocity +300..+308 among them).
constexpr uint32_t ZERO_WORDS[27] = {252, 256, 260, 284, 288, 292, 300, 304, 308, 352, 356, 360, 364, 368,
                                     372, 464, 468, 472, 484, 488, 492, 504, 508, 512, 516, 520, 524};

const char* reset_reason(uint32_t actor) {
    if (actor == diagnostic_reset_actor && diagnostic_reset_reason) return diagnostic_reset_reason;
    return "native-or-initial-unclassified";
}

// Guest words are signed fixed point with 12 fraction bits: 6144 reads as 1.5, and the cast keeps
// negative values negative.
double guest_units(uint32_t at) { return (int32_t)LW(at) / 4096.0; }

// Clamped before narrowing, because 32768 cut to 16 bits would turn into -32768 and flip the axis.
uint16_t orientation_half(float v) {
    int32_t w = track_fixed_word(v);
    if (w > 32767) w = 32767;
    if (w < -32768) w = -32768;
    return (uint16_t)(int16_t)w;
}

// The count comes from guest memory and bounds indexes into the per-view arrays, so it is capped
// at their size.
uint32_t view_count(void) {
    const uint32_t n = LBU(GAME_VIEW_COUNT);
    return n < TRACK_LOCAL_VIEWS ? n : TRACK_LOCAL_VIEWS;
}

// The follow motion is cleared so that the view does not carry over movement from the actor it
// showed before. camera_valid is one flag shared by the views.
void take_view(uint32_t v, uint32_t actor) {
    view_actors[v] = actor;
    camera_valid = 0;
    std::memset(&follow_motions[v], 0, sizeof follow_motions[v]);
}

} // namespace

void track_spawn_native(uint32_t actor) {
    if (!track_state_active() || !track_actor_address(actor)) return;
    std::fprintf(stderr, "track-diag: spawn actor=%08x step=%u source=%s incoming_pos=%.2f %.2f %.2f\n", actor,
                 contact_frames, reset_reason(actor), guest_units(actor + ACTOR_POSITION),
                 guest_units(actor + ACTOR_POSITION + 4), guest_units(actor + ACTOR_POSITION + 8));
    // The pending reason is used up by one spawn. This has to follow the log line above, which
    // still reads it.
    if (actor == diagnostic_reset_actor) {
        diagnostic_reset_actor = 0;
        diagnostic_reset_reason = nullptr;
    }
    track_contact_diagnostics_reset(actor);
    const int slot = track_slot(actor);
    if (slot < 0) return;
    track_items_actor_reset((uint32_t)slot);
    placed[slot] = actor;
    SB(actor + ACTOR_PHYSICS_MODE, 2);

    // Later choices override earlier ones: the track's start, then a valid grid place, then a
    // valid checkpoint of this actor. A car respawning in mid-race thus returns to its checkpoint
    // even though the grid still holds a place for it.
    const float* p = spawn;
    const float* r = spawn_rotation;
    bool seated = false;
    if (grid_ready && grid_pose[slot].valid) {
        p = grid_pose[slot].position;
        r = grid_pose[slot].orientation;
        seated = grid_pose[slot].on_path != 0;
    }
    bool restored = false;
    for (uint32_t i = 0; i < TRACK_SLOTS; i++)
        if (checkpoints[i].valid && checkpoints[i].actor == actor) {
            p = checkpoints[i].position;
            r = checkpoints[i].orientation;
            restored = true;
            break;
        }
    float pose[3], frame[9];
    std::memcpy(pose, p, sizeof pose);
    std::memcpy(frame, r, sizeof frame);

    // Online, only the local player's car takes a view, and it is view 0. Otherwise a car takes
    // each view whose camera targets its index, and view 0 as well if that one still has no actor.
    if (LW(actor + ACTOR_FLAGS) & 3u) {
        if (track_online_race()) {
            if ((uint32_t)track_slot(actor) == track_online_hooks.local_player()) take_view(0, actor);
        } else {
            for (uint32_t v = 0; v < view_count(); v++)
                if (LBU(GAME_CAMERAS[v] + CAMERA_TARGET) == LBU(actor + ACTOR_INDEX)) take_view(v, actor);
            if (!view_actors[0]) take_view(0, actor);
        }
    }

    track_ai_state& ai = ai_state[slot];
    // These values are read before the memset wipes the record. The distance comes back only for a
    // checkpoint respawn; the lane values come back whenever the lane or the preference is not
    // zero.
    const double d = ai.saved_path_distance;
    const float lane = ai.lane, target = ai.lane_target, preference = ai.lane_preference;
    std::memset(&ai, 0, sizeof ai);
    if (restored) {
        ai.path_distance = ai.saved_path_distance = d;
        ai.located = 1;
    } else if (seated) {
        // A place off the start's axis (along the path, or beside a start in a bend) is found
        // on the path where it lies: the first search of a car covers only the path's first
        // 1,500 units, which need not hold such a start.
        ai.path_distance = ai.saved_path_distance = grid_pose[slot].path_distance;
        ai.located = 1;
    }
    track_ai_progress_restart(&ai);
    // A NaN compares unequal to 0: it counts as a kept lane.
    if (lane != 0 || preference != 0) {
        ai.lane = lane;
        ai.lane_target = target;
        ai.lane_preference = preference;
    }

    for (uint32_t i = 0; i < TRACK_SLOTS; i++) {
        if (placed[i] != actor && barrier_state[i].owner != actor) continue;
        // An untouched record means the actor has not begun its race, so the race restarts. The
        // test must come before has_previous is cleared, since it reads that field. Clearing it
        // then keeps the jump to the new pose from counting as a move through gates.
        if (route[i].next_gate == 0 && route[i].laps == 0 && route[i].has_previous == 0) track_race_restart(actor);
        route[i].has_previous = 0;
        std::memset(&road_frame[i], 0, sizeof road_frame[i]);
        std::memset(&recovery[i], 0, sizeof recovery[i]);
    }
    for (uint32_t v = 0; v < view_count(); v++)
        if (LBU(GAME_CAMERAS[v] + CAMERA_TARGET) == LBU(actor + ACTOR_INDEX)) SB(GAME_CAMERAS[v] + CAMERA_SNAP, 1);
    for (uint32_t i = 0; i < TRACK_SLOTS; i++)
        if (barrier_state[i].owner == actor) barrier_state[i].valid = 0;

    for (int i = 0; i < 3; i++) {
        const uint32_t w = (uint32_t)track_fixed_word(pose[i]);
        SW(actor + ACTOR_POSITION + 4 * i, w);
        SW(actor + ACTOR_POSITION_COPY + 4 * i, w);
    }
    for (uint32_t off : ZERO_WORDS) SW(actor + off, 0);
    SB(actor + ACTOR_STATE, 0);
    SB(actor + ACTOR_HELD, 0);
    SW(actor + ACTOR_SPAWN_WORD, 0);
    // The timer stays 0 for a placement before the first contact step and is 2000 for later
    // spawns.
    SW(actor + ACTOR_SPAWN_TIMER, contact_frames ? 2000 : 0);
    previous_hits[slot] = 0;
    const uint32_t parts = LBU(actor + ACTOR_PART_COUNT);
    SB(actor + ACTOR_SUPPORTED_PARTS, parts);
    // A part count outside 1 to 6 skips the loop, so no writes land beyond the parts the loop is
    // meant for. Each part starts unsupported, without force, and with its compression at minus
    // the travel of its kind. The unsigned subtraction gives the two's complement: a travel of 5
    // is stored as 0xFFFFFFFB.
    if (parts >= 1 && parts <= 6)
        for (uint32_t k = 0; k < parts; k++) {
            const uint32_t part = actor + ACTOR_PARTS + ACTOR_PART_BYTES * k;
            const uint32_t travel = (LBU(part + PART_FLAGS) & 1) ? LW(actor + ACTOR_TRAVEL_1) : LW(actor + ACTOR_TRAVEL_0);
            SB(part + PART_SUPPORTED, 0);
            SW(part + PART_FORCE, 0);
            SW(part + PART_COMPRESSION, (uint32_t)(0u - travel));
        }
    for (int i = 0; i < 9; i++) {
        const uint16_t h = orientation_half(frame[i]);
        SH(actor + ACTOR_ORIENTATION + 2 * i, h);
        SH(actor + ACTOR_ORIENTATION_COPY + 2 * i, h);
    }
    for (uint32_t v = 0; v < TRACK_LOCAL_VIEWS; v++) {
        if (view_actors[v] != actor) continue;
        // The frame is stored by rows with the axes in its columns, so forward is elements 1, 4, 7
        // and up is 2, 5, 8.
        const float forward[3] = {frame[1], frame[4], frame[7]}, up[3] = {frame[2], frame[5], frame[8]};
        std::memset(&follow_frames[v], 0, sizeof follow_frames[v]);
        track_camera_frame_update(&follow_frames[v], forward, up, 1);
    }
    std::fprintf(stderr, "track-mod: spawned actor %08x on external geometry\n", actor);
    if (contact_frames == 0 && grid_ready == 0) prepare_grid();
}

namespace {

// Said once a race, in the log and the notice, when the grid finds no room behind the start:
// where the cars stand instead.
void grid_said(uint32_t cars, track_grid_kind kind) {
    // The first outcome reported is the one that stays: if a failed try is followed by a grid
    // along the path, the second call says nothing.
    if (grid_notice_said) return;
    grid_notice_said = 1;
    grid_notice_ticks = TRACK_NOTICE_TICKS;
    grid_notice_kind = kind;
    const char* instead = kind == TRACK_GRID_ALONG_PATH ? "the cars stand along the AI path behind the start"
                          : kind == TRACK_GRID_AT_START ? "the cars stand side by side at the start"
                                                        : "the cars start at the start and drive from there";
    std::fprintf(stderr,
                 "track-mod: the grid of %u cars finds no level road behind the start of %s along its forward (about "
                 "800 track units are needed); %s\n",
                 cars, track_mods_chosen(), instead);
}

} // namespace

int grid_settled(void) { return grid_ready || (grid_retry_frame != 0 && LW(GAME_RACE_CLOCK) != 0); }

void prepare_grid(void) {
    // At contact step zero each spawn may try again, as cars arrive one after another. From then
    // on a try waits for the retry step.
    if (grid_ready || (contact_frames != 0 && contact_frames < grid_retry_frame)) return;
    // A grid that found no room is not tried again once the race runs: formed then, it would
    // put every car back on it in the middle of the race. The cars drive from where they are.
    if (grid_retry_frame != 0 && LW(GAME_RACE_CLOCK) != 0) return;
    track_grid_car cars[TRACK_SLOTS];
    uint32_t slots[TRACK_SLOTS];
    uint32_t n = 0;
    const uint32_t racers = LBU(GAME_RACE_SETUP + RACE_SETUP_RACERS);
    for (uint32_t s = 0; s < TRACK_SLOTS; s++) {
        const uint32_t actor = placed[s];
        if (!track_actor_address(actor)) continue;
        const double w = guest_units(actor + ACTOR_BOX_SIZE), l = guest_units(actor + ACTOR_BOX_SIZE + 4),
                     h = guest_units(actor + ACTOR_BOX_SIZE + 8);
        // Minimum sizes keep small or unset boxes from packing the cars too tightly. The ground
        // offset is half the height plus 10, so a height of 60 gives 40 unless the constant is
        // larger.
        track_grid_car& c = cars[n];
        c.width = (float)(w > TRACK_GRID_CAR_WIDTH ? w : TRACK_GRID_CAR_WIDTH);
        c.length = (float)(l > TRACK_GRID_CAR_LENGTH ? l : TRACK_GRID_CAR_LENGTH);
        c.height = (float)(h > 40 ? h : 40);
        const double ground = 10 + h / 2;
        c.ground_offset = (float)(ground > TRACK_GRID_CAR_GROUND ? ground : TRACK_GRID_CAR_GROUND);
        const uint32_t index = LBU(actor + ACTOR_INDEX);
        // The roster is read only for an index within a field of at most 8 racers; other cars are
        // ordered by their own index.
        c.key1 = (index < racers && racers <= 8)
                     ? LBU(GAME_RACE_SETUP + RACE_SETUP_ROSTER_AT + ROSTER_BYTES * index + ROSTER_ORDER)
                     : index;
        c.key2 = index;
        slots[n++] = s;
    }
    const uint32_t count = LW(GAME_ACTOR_COUNT);
    // While cars are still missing this returns without scheduling a retry, so the spawn that
    // completes the field makes the first real attempt. A lone car gets no grid.
    if (count < 2 || count > 8 || count != n) return;
    track_grid_slot places[TRACK_SLOTS];
    track_grid_kind kind;
    if (track_grid_build_any(&world, &ai_path, spawn, spawn_rotation, cars, n, places, &kind) != n) {
        grid_retry_frame = contact_frames + TRACK_GRID_RETRY_STEPS;
        std::fprintf(stderr, "track-ai: grid has no complete supported formation; retry scheduled\n");
        grid_said(n, TRACK_GRID_NONE);
        return;
    }
    // A proper grid behind the start ends a notice that an earlier failed try may have left on
    // show.
    if (kind == TRACK_GRID_BEHIND) grid_notice_ticks = 0;
    else grid_said(n, kind);
    for (uint32_t k = 0; k < n; k++) grid_pose[slots[k]] = places[k];
    // Set before the spawns below: they take their grid pose only when it is set, and at step zero
    // each would otherwise call prepare_grid again.
    grid_ready = 1;
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t s = slots[k];
        // Half the column spacing to either side: with a gap and width totalling 200, an odd key
        // gives lane 100 and an even one -100. The lane is set before the spawn, which carries it
        // over, and again afterwards so that it holds whatever the spawn did.
        const float lane = (TRACK_GRID_COLUMN_GAP + cars[k].width) * ((cars[k].key1 & 1) ? 1.0f : -1.0f) * 0.5f;
        ai_state[s].lane = ai_state[s].lane_target = ai_state[s].lane_preference = lane;
        track_spawn_native(placed[s]);
        ai_state[s].lane = ai_state[s].lane_target = ai_state[s].lane_preference = lane;
        std::fprintf(stderr, "track-ai: grid actor=%u order=%u pos=%.2f %.2f %.2f lane=%.1f\n",
                     LBU(placed[s] + ACTOR_INDEX), cars[k].key1, places[k].position[0], places[k].position[1],
                     places[k].position[2], lane);
    }
    track_mods_update_intro_camera();
}

// Only logs. It reads the pending reset reason without clearing it, so the spawn that follows can
// still report it.
void track_reset_trace_native(uint32_t actor, uint32_t entry, uint32_t caller) {
    if (!track_state_active() || !track_actor_address(actor) || !track_stats_on()) return;
    std::fprintf(stderr,
                 "track-diag: native_reset entry=%08x caller=%08x step=%u actor=%08x reason=%s pos=%.3f %.3f %.3f "
                 "velocity=%.3f %.3f %.3f finished=%u\n",
                 entry, caller, contact_frames, actor, reset_reason(actor), guest_units(actor + ACTOR_POSITION),
                 guest_units(actor + ACTOR_POSITION + 4), guest_units(actor + ACTOR_POSITION + 8),
                 guest_units(actor + ACTOR_VELOCITY), guest_units(actor + ACTOR_VELOCITY + 4),
                 guest_units(actor + ACTOR_VELOCITY + 8), LBU(actor + ACTOR_FINISHED));
}
