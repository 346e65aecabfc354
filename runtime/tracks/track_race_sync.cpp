#include "runtime/tracks/track_race_sync.h"

#include "runtime/core/cpu.h"
#include "runtime/tracks/track_lifecycle.h"
#include "runtime/tracks/track_state.h"

using namespace tracks;

void track_race_restart(uint32_t actor) {
    if (!track_actor_address(actor)) return;
    for (uint32_t i = 0; i < ACTOR_GATE_FLAG_BYTES; i++) SB(actor + ACTOR_GATE_FLAGS + i, 0);
    for (uint32_t i = 0; i < ACTOR_LAP_TIME_WORDS; i++) SW(actor + ACTOR_LAP_TIMES + 4 * i, 0);
    SW(actor + ACTOR_PROGRESS_WORD, 0);
    SB(actor + ACTOR_LAPS_DONE, 0);
    SB(actor + ACTOR_NEXT_GATE, 0);
    SB(actor + ACTOR_FINISHED_FLAG, 0);
}

void track_race_sync(uint32_t actor, const track_route_progress* progress) {
    if (!progress || !track_actor_address(actor)) return;
    track_write_race_parameters(&world);
    const uint32_t gates = world.gate_count;
    // m checkpoints before the finish gate, at most eight of them shown. The game knows at
    // most nine gates: from ten on it is told of the finish gate only, so it shows none. A
    // track without gates has no checkpoints either (m would otherwise wrap below zero).
    uint32_t m = gates ? gates - 1 : 0;
    if (gates >= 10) m = 0;
    uint32_t n = m < 8 ? m : 8;
    const bool finished = progress->finished != 0;
    for (uint32_t i = 0; i < n; i++)
        SB(actor + ACTOR_GATE_FLAGS + i, (progress->next_gate > i && !finished) ? 1 : 0);
    // +1460 and +1461 are the game's own: left alone.
    for (uint32_t i = n; i < 8; i++) SB(actor + ACTOR_GATE_FLAGS + i, 0);
    const uint32_t next = finished ? 0 : (progress->next_gate < m ? progress->next_gate : m);
    SB(actor + ACTOR_NEXT_GATE, (uint8_t)next);
    SB(actor + ACTOR_LAPS_DONE, (uint8_t)progress->laps);
    SB(actor + ACTOR_FINISHED_FLAG, (uint8_t)progress->finished);
}
