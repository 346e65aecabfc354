// The collision world's life for one race: the init at race start (the world's words, the list
// pool, the track collision data, the trigger state, the body ids) and the free at race end
// (the trigger state, the six world lists, the track data).
#include "recomp/game/records/race_setup.h"
#include "recomp/game/physics/physics_shared.h"

namespace {

constexpr uint32_t FIRST_TICK = 100;
constexpr uint32_t SLOT_TRACK_DATA = 96; // engine service: the world drawing keeps the track data
constexpr uint32_t GATES = 12;           // the words of gate_progress_table

void free_block(uint32_t sk_self, uint32_t block) {
    R[4] = block;
    CHARGE(2);
    CALL(80012d70);
}

} // namespace

// World init for the race set-up a0: v0 = 1 when the world is ready, 0 when the track
// collision data could not be loaded (the pool and the four words are set by then).
void F_8004c334(void) { ENTRY(8004c334);
    uint32_t setup = R[4];
    PUT(WORLD_TICK, FIRST_TICK);
    PUT(COLLISION_OPTION_WORD, GET(RACE_SETUP_OPTION_WORD, setup));
    CHARGE(5);
    CALL(8007c790);
    PUT(ROUTE_NODE_COUNT, R[2]);
    // The gate progress table has twelve words, the world list pool right after them: a
    // set-up that names more gates is cut to twelve (the console wrote into the first nodes).
    uint32_t gates = GET(RACE_SETUP_GATES, setup);
    if (gates > GATES) {
        psx_log("collision: the race set-up names %u gates, the world keeps 12\n", gates);
        gates = GATES;
    }
    PUT(GATE_COUNT, gates);
    CHARGE(6);
    CALL(8005c7a8);
    R[4] = setup;
    CHARGE(2);
    CALL(8004c084);
    CHARGE(2);
    if ((R[2] & 0xFF) == 0) {
        // A failed load gives its block back at once: the race does not start, so no world
        // free would, and the next init would lose it.
        uint32_t block = track_data();
        CHARGE(2);
        if (block != 0) {
            free_block(sk_self, block);
            PUT(TRACK_COLLISION_DATA_WORD, 0);
        }
        RETURN(0, 2);
    }
    R[4] = track_data();
    CHARGE(3);
    CALL_AT(ENGINE_SERVICE_TABLE + SLOT_TRACK_DATA);
    uint32_t data = track_data();
    R[4] = GET(TRACK_TRIGGER_COUNT, data);
    R[5] = GET(TRACK_TRIGGERS, data);
    CHARGE(5);
    CALL(8006a180);
    R[4] = BODY_ID_TABLE;
    R[5] = 0;
    R[6] = BODY_IDS;
    CHARGE(5);
    CALL(800a435c);
    RETURN(1, 2);
}

// World free at race end, after every body has left the world: the trigger state released,
// the six world lists emptied, the track collision data freed and its word cleared. v0 = 1.
void F_8004c3e8(void) { ENTRY(8004c3e8);
    CHARGE(2);
    CALL(8006a1c8);
    const uint32_t heads[6] = {ALL_BODY_LIST, TRACKED_BODY_LIST, FULL_CAR_LIST, CAR_BODY_LIST, SOLVER_BODY_LIST,
                               POINT_CAR_LIST};
    for (uint32_t head : heads) list_clear(sk_self, head);
    free_block(sk_self, track_data());
    PUT(TRACK_COLLISION_DATA_WORD, 0);
    RETURN(1, 4);
}
