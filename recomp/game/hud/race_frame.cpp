// The race frame in its fixed order (the runtime's frame hook, the actor pass, the loose
// bodies, the frame opened, the 3D views, the HUD pass, the frame-rate overlay, the frame
// closed), the 3D views of the race (one full-screen view or two stacked in split screen,
// each with its camera, the cars' draw flags, the projection and the world, then the
// full-screen view and the black bar between two views), the race display's init and
// shutdown, the view count and the two service wrappers.
#include "recomp/game/hud/hud_shared.h"

namespace {

constexpr uint32_t MAX_VIEWS = 2;       // the split layout has room for two views
constexpr uint32_t BLINK_STEP_MS = 100; // a respawning car blinks in steps of 100 ms
constexpr uint32_t PROJECTION_DISTANCE = 40960, PROJECTION_NEAR = 4000;

// The 3D views' frame: home slots, the camera read's four stack arguments (the world view's
// view index in the first), and the camera's items.
constexpr uint32_t VIEWS_FRAME = 96;
constexpr uint32_t VF_POSITION = 32;  // four words
constexpr uint32_t VF_AXIS_0 = 48;    // three words each
constexpr uint32_t VF_AXIS_1 = 60;
constexpr uint32_t VF_AXIS_2 = 72;
constexpr uint32_t VF_PROJECTION = 84;
constexpr uint32_t VF_HIDE_FOLLOWED = 88; // byte
constexpr uint32_t VF_FOLLOWED = 89;      // byte

uint32_t s16(uint32_t v) { return (uint32_t)(int32_t)(int16_t)v; }

uint32_t engine_answer(uint32_t sk_self, uint32_t slot) {
    hud_engine(sk_self, slot);
    return R[2];
}

void engine4(uint32_t sk_self, uint32_t slot, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    CHARGE(4);
    hud_engine(sk_self, slot);
}

} // namespace

// Race display init, a0 = the race set-up record: a view per human racer (at least one, at
// most two; one in an online race), the race's cars, the frame-rate overlay off; v0 = 1.
void F_80068228(void) { ENTRY(80068228);
    uint32_t setup = R[4];
    uint32_t racers = GET(RACE_SETUP_RACER_COUNT, setup);
    uint32_t views = 0;
    CHARGE(4);
    for (uint32_t i = 0; i < racers; i++) {
        if (GET(ROSTER_KIND, setup + RACE_SETUP_ROSTER + ROSTER_ENTRY_SIZE * i) == ROSTER_HUMAN) views++;
        BACKEDGE(6);
    }
    if (views == 0) views = 1;
    // The console kept a view per human: a third would read camera record 2, which is the
    // first actor record. The split layout and the cameras have two.
    if (views > MAX_VIEWS) views = MAX_VIEWS;
    // Likewise the cars: a roster of more than six would draw-flag cars past the six actor
    // records.
    PUT(RACE_CAR_COUNT, racers < ACTOR_MAX ? racers : ACTOR_MAX);
    PUT(FRAME_RATE_FLAG, 0);
    if (multiplayer_race_mode != 0) views = 1;
    PUT(RACE_VIEW_COUNT, views);
    RETURN(1, 10);
}

// Race display shutdown: nothing to release; v0 = 1.
void F_800682dc(void) { ENTRY(800682dc); RETURN(1, 2); }

// Engine service +12 for the race frame; v0 its answer.
void F_800682e4(void) { ENTRY(800682e4);
    hud_engine(sk_self, HUD_ENGINE_FRAME_MARK);
    CHARGE(2);
}

// The 3D views: per view (the count read again before each) in split screen its rectangle
// (view 0 the upper half), the camera, every car's draw flag (0 for the car a hiding camera
// follows, and in the odd 100 ms steps of a respawn blink), the projection and the world;
// then the full-screen view, and with two views the black bar between them.
void F_80068540(void) { ENTRY(80068540);
    uint32_t sp = frame_open(VIEWS_FRAME);
    uint32_t width = engine_answer(sk_self, HUD_ENGINE_SCREEN_WIDTH);
    uint32_t height = engine_answer(sk_self, HUD_ENGINE_SCREEN_HEIGHT) & 0xFFFFu;
    uint32_t half = height / 2;
    CHARGE(4);
    for (uint32_t v = 0; v < GET(RACE_VIEW_COUNT); v = (v + 1) & 0xFFu) {
        CHARGE(3);
        if (GET(RACE_VIEW_COUNT) >= 2) engine4(sk_self, HUD_ENGINE_VIEW_OPEN, 0, v == 0 ? half + 1 : 0, width, half - 1);
        SW(sp + 16, sp + VF_AXIS_2);
        SW(sp + 20, sp + VF_PROJECTION);
        SW(sp + 24, sp + VF_HIDE_FOLLOWED);
        SW(sp + 28, sp + VF_FOLLOWED);
        R[4] = v;
        R[5] = sp + VF_POSITION;
        R[6] = sp + VF_AXIS_0;
        R[7] = sp + VF_AXIS_1;
        CHARGE(12);
        CALL(8003a4f0);
        for (uint32_t c = 0; c < GET(RACE_CAR_COUNT); c = (c + 1) & 0xFFu) {
            uint32_t actor = hud_actor(sk_self, c);
            uint32_t flag = 1;
            CHARGE(4);
            if (c == LBU(sp + VF_FOLLOWED) && LBU(sp + VF_HIDE_FOLLOWED) != 0) flag = 0;
            else if ((GET(ACTOR_RESPAWN_GRACE_TIMER, actor) / BLINK_STEP_MS) % 2 != 0) flag = 0;
            R[4] = c;
            R[5] = flag;
            CHARGE(6);
            hud_engine(sk_self, HUD_ENGINE_CAR_DRAW_FLAG);
            BACKEDGE(2);
        }
        R[4] = PROJECTION_DISTANCE;
        R[5] = PROJECTION_NEAR;
        CHARGE(2);
        hud_engine(sk_self, HUD_ENGINE_PROJECTION);
        SW(sp + 16, v);
        engine4(sk_self, HUD_ENGINE_WORLD_VIEW, sp + VF_POSITION, sp + VF_AXIS_0, sp + VF_AXIS_1, sp + VF_AXIS_2);
        BACKEDGE(2);
    }
    engine4(sk_self, HUD_ENGINE_VIEW_OPEN, 0, 0, width, height);
    CHARGE(3);
    if (GET(RACE_VIEW_COUNT) > 1) engine4(sk_self, HUD_ENGINE_BLACK_BAR, 0, s16(half - 1), s16(width - 1), s16(half));
    frame_close(sp, VIEWS_FRAME);
    CHARGE(2);
}

// Engine service +16 for the race frame; v0 its answer.
void F_8006884c(void) { ENTRY(8006884c);
    hud_engine(sk_self, HUD_ENGINE_FRAME_COUNTERS);
    CHARGE(2);
}

// The race frame, a0 = the ms since the previous race frame, in its fixed order.
void F_80068874(void) { ENTRY(80068874);
    uint32_t elapsed = R[4];
    CHARGE(2);
    hook_FrameUpdate(); // online it writes the view and HUD counts first
    R[4] = elapsed;
    CHARGE(3);
    CALL(80049ecc);
    CHARGE(2);
    CALL(8007c8fc);
    CHARGE(2);
    CALL(800682e4);
    hud_engine(sk_self, HUD_ENGINE_FRAME_BEGIN);
    CHARGE(2);
    CALL(80068540);
    CHARGE(2);
    CALL(80064b8c);
    CHARGE(3);
    if (GET(FRAME_RATE_FLAG) != 0) {
        R[4] = elapsed;
        CHARGE(3);
        CALL(8006830c);
    }
    hud_engine(sk_self, HUD_ENGINE_FRAME_END);
    CHARGE(2);
    CALL(8006884c);
    CHARGE(2);
}

// v0 = the race's view count.
void F_80068928(void) { ENTRY(80068928); RETURN(GET(RACE_VIEW_COUNT), 3); }
