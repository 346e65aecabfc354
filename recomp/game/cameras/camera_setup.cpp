// The cameras at race start and the requests other subsystems make of one camera: the
// set-up of the views and both camera records, the snap after a respawn and the shake after
// a hit, and the module's two trivial routines.
#include "recomp/game/cameras/cameras.h"
#include "recomp/game/records/race_setup.h"

namespace {

constexpr uint32_t IMPACT_SHAKE_MS = 250;

} // namespace

// Race-start set-up of the views and cameras; a0 = the race set-up record, v0 = 1. Counts the
// human racers of the roster for the view count (one view online), picks the camera style
// table (the automatic cameras' table when nobody drives), clears both records and starts
// each view's camera on its racer in the first style, and takes the camera range of the
// track and variant. Online, the session's roster comes first and its one-view layout last.
void F_80036830(void) { ENTRY(80036830);
    uint32_t setup = R[4];
    CHARGE(3);
    if (multiplayer_race_mode) multiplayer_setup_4car_roster();
    PUT(VIEW_COUNT, 1);
    PUT(CAMERA_STYLE_COUNT, GET(CAMERA_STYLE_COUNT_HUMAN) - 1);
    uint32_t racers = GET(RACE_SETUP_RACER_COUNT, setup), humans = 0;
    CHARGE(8);
    for (uint32_t i = 0; i < racers; i++) {
        if (GET(ROSTER_KIND, setup + RACE_SETUP_ROSTER + ROSTER_ENTRY_SIZE * i) == ROSTER_HUMAN) humans++;
        BACKEDGE(7);
    }
    uint32_t views = humans > 1 ? humans : 1;
    if (multiplayer_race_mode) views = 1;
    // The data model holds two cameras, and the actor records follow the second: a third
    // human racer gets no view of its own rather than a camera written over actor 0.
    if (views > CAMERA_RECORD_COUNT) views = CAMERA_RECORD_COUNT;
    PUT(VIEW_COUNT, views);
    uint32_t table = views == 2 ? CAMERA_STYLES_TWO_VIEWS.addr : CAMERA_STYLES_ONE_VIEW.addr;
    uint32_t nobody = humans == 0 ? 1 : 0;
    PUT(NO_HUMAN_DRIVER_FLAG, nobody);
    CHARGE(12);
    if (nobody) {
        table = CAMERA_STYLES_NO_HUMAN;
        PUT(CAMERA_STYLE_COUNT, GET(CAMERA_STYLE_COUNT_NO_HUMAN));
        CHARGE(4);
    }
    PUT(CAMERA_STYLE_TABLE, table);
    R[4] = CAMERA_RECORDS;
    R[5] = 0;
    R[6] = CAMERA_RECORD_SIZE * CAMERA_RECORD_COUNT;
    CHARGE(6);
    CALL(800a435c);
    for (uint32_t i = 0; i < GET(VIEW_COUNT); i++) {
        uint32_t camera = camera_record_at(i);
        PUT(CAMERA_NUMBER, camera, i);
        if (!GET(NO_HUMAN_DRIVER_FLAG)) PUT(CAMERA_TARGET, camera, i);
        PUT(CAMERA_SNAP, camera, 1);
        PUT(CAMERA_MODE, camera, GET(STYLE_MODE, GET(CAMERA_STYLE_TABLE)));
        PUT(CAMERA_PROJECTION, camera, quarter_turn());
        PUT(CAMERA_INTRO_FLAG, camera, 0);
        PUT(CAMERA_BLEND_TIMER, camera, 0);
        BACKEDGE(20);
    }
    uint32_t track = GET(RACE_SETUP_TRACK, setup), variant = GET(RACE_SETUP_VARIANT, setup);
    PUT(CAMERA_RANGE, GET(CAMERA_RANGE_TABLE, 3 * track + variant - 1));
    CHARGE(10);
    if (multiplayer_race_mode) multiplayer_setup_viewports();
    RETURN(1, 3);
}

// v0 = 1; nothing calls it.
void F_800369dc(void) { ENTRY(800369dc); RETURN(1, 2); }

// The frozen camera's call: does nothing and changes no register.
void F_8003abe4(void) { ENTRY(8003abe4); CHARGE(2); }

// Snaps camera a0 (low byte) into place at its next update: its racer was put back on the
// track. Online only the local player's index acts, on camera 0.
void F_8003be8c(void) { ENTRY(8003be8c);
    uint32_t i = local_camera_index(R[4]);
    CHARGE(4);
    if (i >= CAMERA_RECORD_COUNT) return;
    PUT(CAMERA_SNAP, camera_record_at(i), 1);
    CHARGE(4);
}

// Starts a 250 ms shake of camera a0 (low byte): its racer hit a breakable trackside object.
// Online only the local player's index acts, on camera 0.
void F_8003bebc(void) { ENTRY(8003bebc);
    uint32_t i = local_camera_index(R[4]);
    CHARGE(4);
    if (i >= CAMERA_RECORD_COUNT) return;
    PUT(CAMERA_IMPACT_TIMER, camera_record_at(i), IMPACT_SHAKE_MS);
    CHARGE(5);
}
