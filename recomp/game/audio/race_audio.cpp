// The race's sound from start to end: the first half of the start (counts, event state, the
// race banks), the second half (one view or split screen, the engines, the level's sound
// sources as running emitters, some riding on track animations, the two race voices), the end
// that stops and frees all of it, and the per-frame race audio between them.
#include "recomp/game/audio/race_shared.h"
#include "recomp/game/records/race_setup.h"

namespace {

constexpr uint32_t EVENT_STATE_BYTES = 8;  // event kind, idle and the timer
constexpr uint32_t ENGINE_SOURCE_COUNT = 152, ENGINE_SOURCE_RECORD = 156; // engine service slots
constexpr uint32_t EVENT_WAIT_MS = 300;
constexpr uint32_t EVENT_EFFECT_KIND = 3, EVENT_EFFECT = 57, EVENT_PRIORITY = 1;
constexpr int32_t ENGINE_BOTTOM = 4096000, ENGINE_TOP = 122880000; // 1000.0 .. 30000.0
constexpr int32_t ENGINE_STEP = (int32_t)((409600 / 1000) * 40960000ll >> 12); // 4,090,000 a frame

// The start's frame: the fifth argument of the level record's query, its position vector and
// volume word.
constexpr uint32_t START_FRAME = 48, START_FIFTH = 16, START_POSITION = 24, START_VOLUME = 40;

// The per-frame frame: outgoing arguments (up to the ninth), the car's eight sound parameters
// and the listener's four vectors.
constexpr uint32_t FRAME_SIZE = 160;
constexpr uint32_t F_POSITION = 40, F_VELOCITY = 56, F_ENGINE = 72, F_THROTTLE = 76, F_SURFACE = 80;
constexpr uint32_t F_LEVEL1 = 84, F_LEVEL2 = 88, F_REVERB = 92;
constexpr uint32_t F_LISTENER_POSITION = 96, F_LISTENER_VECTOR = 112, F_ROW1 = 128, F_ROW2 = 144;

uint32_t engine_service(uint32_t sk_self, uint32_t offset) {
    CHARGE(3);
    CALL_AT(ENGINE_SERVICE_TABLE + offset);
    return R[2];
}

} // namespace

// Race audio start, first half: a0 the race set-up record. The race's cars and human roster
// entries counted, the event voice idle, the race banks set up (whose answer is not looked at),
// the race audio not silenced; v0 = 1.
void F_80034fd0(void) { ENTRY(80034fd0);
    uint32_t setup = R[4];
    for (uint32_t k = 0; k < RACE_CAR_AUDIO.count; k++) PUT(RACE_CAR_AUDIO, k, 0);
    for (uint32_t k = 0; k < EVENT_STATE_BYTES; k++) SB(RACE_EVENT_KIND + k, 0);
    PUT(RACE_EVENT_IDLE, 1);
    uint32_t n = GET(RACE_SETUP_RACER_COUNT, setup);
    // The race audio has six cars' records. The console routine took the roster count as it
    // stood, so a count above six read entries past the record's six and set up car records
    // over the sound emitters behind them (and engine banks past the bank table); the race
    // audio counts at most six cars.
    if (n > CAR_SOUND_CARS) {
        psx_log("audio: the race declares %u cars; the sound counts %u\n", n, CAR_SOUND_CARS);
        n = CAR_SOUND_CARS;
    }
    PUT(RACE_AUDIO_HUMAN_COUNT, 0);
    PUT(RACE_AUDIO_CAR_COUNT, n);
    CHARGE(20);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t entry = setup + RACE_SETUP_ROSTER + ROSTER_ENTRY_SIZE * i;
        if (GET(ROSTER_KIND, entry) == ROSTER_HUMAN) PUT(RACE_AUDIO_HUMAN_COUNT, GET(RACE_AUDIO_HUMAN_COUNT) + 1);
        BACKEDGE(8);
    }
    audio_call(sk_self, audio_slot::RACE_SETUP, GET(RACE_AUDIO_HUMAN_COUNT), GET(RACE_AUDIO_CAR_COUNT), setup);
    PUT(RACE_AUDIO_SILENCED, 0);
    RETURN(1, 3);
}

// Race audio start, second half (after the track animations exist): one-view sound for at most
// one human (always online), every car's engine started, each level sound source claiming an
// emitter at its place and volume and started held (those riding on a track animation take
// the animation whose id is the source's index), then the two race voices; v0 = 1.
void F_800350d4(void) { ENTRY(800350d4);
    CHARGE(2);
    if (multiplayer_race_mode != 0) PUT(RACE_AUDIO_HUMAN_COUNT, 1);
    PUT(RACE_AUDIO_SINGLE_VIEW, GET(RACE_AUDIO_HUMAN_COUNT) <= 1 ? 1 : 0);
    CHARGE(5);
    for (uint32_t c = 0; c < GET(RACE_AUDIO_CAR_COUNT); c++) {
        PUT(RACE_CAR_INDEX, race_car_entry(c), c);
        BACKEDGE(5);
    }
    for (uint32_t c = 0; c < GET(RACE_AUDIO_CAR_COUNT); c++) {
        audio_call(sk_self, audio_slot::ENGINE_START, c, 0);
        BACKEDGE(3);
    }
    uint32_t m = engine_service(sk_self, ENGINE_SOURCE_COUNT);
    PUT(RACE_SOUND_SOURCE_COUNT, m);
    CHARGE(3);
    if (GET(RACE_SOUND_SOURCE_COUNT) != 0) {
        R[4] = RACE_SOUND_SOURCE_SIZE * GET(RACE_SOUND_SOURCE_COUNT);
        CHARGE(4);
        CALL(80012d50);
        PUT(RACE_SOUND_SOURCE_LIST, R[2]);
        CHARGE(2);
        // The console routine wrote the sources through a null block when the heap had no room;
        // the race then has no sound sources.
        if (R[2] == 0) {
            psx_log("audio: no memory for the level's %u sound sources; the race goes on without them\n",
                    GET(RACE_SOUND_SOURCE_COUNT));
            PUT(RACE_SOUND_SOURCE_COUNT, 0);
        }
    }
    uint32_t sp = frame_open(START_FRAME);
    for (uint32_t i = 0; i < GET(RACE_SOUND_SOURCE_COUNT); i++) {
        uint32_t s = race_source(i);
        audio_call(sk_self, audio_slot::EMITTER_CLAIM);
        PUT(SOURCE_EMITTER, s, R[2] & 0xFF);
        SW(sp + START_FIFTH, sp + START_VOLUME);
        R[4] = i;
        R[5] = sp + START_POSITION;
        R[6] = SOURCE_FLAGS.at(s);
        R[7] = SOURCE_KIND.at(s);
        CHARGE(8);
        engine_service(sk_self, ENGINE_SOURCE_RECORD);
        CHARGE(3);
        if ((GET(SOURCE_FLAGS, s) & SOURCE_ANIMATED) != 0) {
            R[4] = i;
            CHARGE(3);
            CALL(8007f5e0);
            PUT(SOURCE_ANIMATION, s, R[2]);
        }
        uint32_t e = GET(SOURCE_EMITTER, s);
        int32_t volume = (int32_t)LW(sp + START_VOLUME);
        audio_call(sk_self, audio_slot::EMITTER_LEVEL, e, (uint32_t)(volume * (int32_t)FULL_LEVEL / (int32_t)BYTE_VOLUME_MAX));
        audio_call_vector(sk_self, audio_slot::EMITTER_PLACE, e, LW(sp + START_POSITION), LW(sp + START_POSITION + 4),
                          LW(sp + START_POSITION + 8), LW(sp + START_POSITION + 12));
        audio_call(sk_self, audio_slot::EMITTER_START, e, GET(SOURCE_KIND, s), 0, 1);
        BACKEDGE(4);
    }
    frame_close(sp, START_FRAME);
    CHARGE(2);
    CALL(80036174);
    RETURN(1, 2);
}

// Race audio end: the race voices released, the sources' emitters silenced, stopped and their
// list freed, each car's six sounds stopped, the race banks' teardown; v0 = the teardown's
// answer (its low byte).
void F_80035340(void) { ENTRY(80035340);
    CHARGE(2);
    CALL(800361e8);
    CHARGE(3);
    if (GET(RACE_SOUND_SOURCE_COUNT) != 0) {
        for (uint32_t i = 0; i < GET(RACE_SOUND_SOURCE_COUNT); i++) {
            uint32_t e = GET(SOURCE_EMITTER, race_source(i));
            audio_call(sk_self, audio_slot::EMITTER_SILENCE, e);
            audio_call(sk_self, audio_slot::EMITTER_STOP, e);
            BACKEDGE(4);
        }
        R[4] = GET(RACE_SOUND_SOURCE_LIST);
        CHARGE(3);
        CALL(80012d70);
        PUT(RACE_SOUND_SOURCE_LIST, 0);
        PUT(RACE_SOUND_SOURCE_COUNT, 0);
        CHARGE(3);
    }
    for (uint32_t c = 0; c < GET(RACE_AUDIO_CAR_COUNT); c++) {
        stop_car_sounds(sk_self, c);
        BACKEDGE(3);
    }
    audio_call(sk_self, audio_slot::RACE_TEARDOWN);
    RETURN(R[2] & 0xFF, 3);
}

// The per-frame race audio, a0 the frame's milliseconds: the voice poll; unless silenced, a
// waiting event voice after 300 ms; every car's engine value (clamped and smoothed), throttle,
// reverb, place and motion, its surface sound (near cars) and the end of its scrape sound; the
// listener at the race camera with the 3D update in a one-view race, the flat update otherwise;
// and the emitters of sources on track animations moved with them.
void F_800354ac(void) { ENTRY(800354ac);
    uint32_t dt = R[4];
    audio_call(sk_self, audio_slot::VOICE_POLL, dt);
    CHARGE(3);
    if (GET(RACE_AUDIO_SILENCED) == 1) return;
    PUT(RACE_EVENT_TIMER, GET(RACE_EVENT_TIMER) + dt);
    CHARGE(6);
    if (GET(RACE_EVENT_IDLE) == 0 && GET(RACE_EVENT_TIMER) > EVENT_WAIT_MS) {
        PUT(RACE_EVENT_IDLE, 1);
        PUT(RACE_EVENT_TIMER, 0);
        uint32_t k = GET(RACE_EVENT_KIND);
        CHARGE(5);
        if (k == EVENT_EFFECT_KIND) audio_call(sk_self, audio_slot::ONE_SHOT, EVENT_EFFECT, EVENT_PRIORITY, FULL_LEVEL, FULL_LEVEL);
        else audio_call(sk_self, audio_slot::RACE_RANDOM, k);
    }
    uint32_t sp = frame_open(FRAME_SIZE);
    for (uint32_t c = 0; c < GET(RACE_AUDIO_CAR_COUNT); c++) {
        const auto e = guest_view_at<16>(race_car_entry(c));
        // The car's sound parameters: position, velocity and engine in a1..a3, then throttle,
        // surface, the two levels and the reverb flag as the fifth to ninth arguments.
        R[4] = GET(RACE_CAR_INDEX, e);
        R[5] = sp + F_POSITION;
        R[6] = sp + F_VELOCITY;
        R[7] = sp + F_ENGINE;
        SW(sp + 16, sp + F_THROTTLE);
        SW(sp + 20, sp + F_SURFACE);
        SW(sp + 24, sp + F_LEVEL1);
        SW(sp + 28, sp + F_LEVEL2);
        SW(sp + 32, sp + F_REVERB);
        CHARGE(14);
        CALL(80045a84);
        int32_t engine = (int32_t)LW(sp + F_ENGINE);
        if (engine < ENGINE_BOTTOM) engine = ENGINE_BOTTOM;
        if (engine > ENGINE_TOP) engine = ENGINE_TOP;
        int32_t smoothed = (int32_t)GET(RACE_CAR_ENGINE, e);
        int32_t gap = (int32_t)((uint32_t)engine - (uint32_t)smoothed);
        if (gap > ENGINE_STEP) smoothed += ENGINE_STEP;
        else if (gap < -ENGINE_STEP) smoothed -= ENGINE_STEP;
        else smoothed = engine;
        PUT(RACE_CAR_ENGINE, e, (uint32_t)smoothed);
        CHARGE(16);
        audio_call(sk_self, audio_slot::ENGINE_VALUE, c, (uint32_t)smoothed);
        audio_call(sk_self, audio_slot::THROTTLE, c, LW(sp + F_THROTTLE));
        CHARGE(3);
        if (GET(RACE_AUDIO_HUMAN_COUNT) == 1) audio_call(sk_self, audio_slot::REVERB, c, LW(sp + F_REVERB));
        CHARGE(3);
        if (GET(RACE_AUDIO_SINGLE_VIEW) != 0) {
            audio_call_vector(sk_self, audio_slot::CAR_POSITION, c, LW(sp + F_POSITION), LW(sp + F_POSITION + 4),
                              LW(sp + F_POSITION + 8), LW(sp + F_POSITION + 12));
            audio_call_vector(sk_self, audio_slot::CAR_VELOCITY, c, LW(sp + F_VELOCITY), LW(sp + F_VELOCITY + 4),
                              LW(sp + F_VELOCITY + 8), LW(sp + F_VELOCITY + 12));
        }
        bool near = multiplayer_race_mode != 0 ? c == netplay_local_player() : c <= GET(RACE_AUDIO_HUMAN_COUNT);
        CHARGE(4);
        if (near) {
            uint32_t kind = LBU(sp + F_SURFACE);
            int32_t level1 = (int32_t)LW(sp + F_LEVEL1), level2 = (int32_t)LW(sp + F_LEVEL2);
            uint32_t sound = kind == 0 ? 0 : GET(SURFACE_SOUND_PAIRS, 2 * kind + (level2 >= level1 ? 1 : 0));
            uint32_t car = GET(RACE_CAR_INDEX, e);
            CHARGE(10);
            if (sound == 0) {
                if (GET(RACE_CAR_SURFACE_SOUND, e) != 0) audio_call(sk_self, audio_slot::LOOP_A_STOP, car);
                PUT(RACE_CAR_SURFACE_SOUND, e, 0);
            } else {
                if (GET(RACE_CAR_SURFACE_SOUND, e) != sound) {
                    audio_call(sk_self, audio_slot::LOOP_A_STOP, car);
                    audio_call(sk_self, audio_slot::LOOP_A_START, car, sound);
                }
                audio_call(sk_self, audio_slot::LOOP_A_LEVEL, car, (uint32_t)(level1 > level2 ? level1 : level2));
                PUT(RACE_CAR_SURFACE_SOUND, e, sound);
            }
        }
        CHARGE(3);
        if (dt < GET(RACE_CAR_SCRAPE_LEFT, e)) {
            PUT(RACE_CAR_SCRAPE_LEFT, e, GET(RACE_CAR_SCRAPE_LEFT, e) - dt);
        } else {
            audio_call(sk_self, audio_slot::LOOP_B_STOP, c);
            PUT(RACE_CAR_SCRAPE_LEFT, e, 0);
        }
        BACKEDGE(4);
    }
    CHARGE(3);
    if (GET(RACE_AUDIO_SINGLE_VIEW) != 0) {
        R[4] = sp + F_LISTENER_POSITION;
        R[5] = sp + F_LISTENER_VECTOR;
        R[6] = sp + F_ROW1;
        R[7] = sp + F_ROW2;
        CHARGE(5);
        CALL(8003a5d4);
        uint32_t v = sp + F_LISTENER_POSITION;
        audio_call(sk_self, audio_slot::LISTENER_POSITION, LW(v), LW(v + 4), LW(v + 8), LW(v + 12));
        v = sp + F_LISTENER_VECTOR;
        audio_call(sk_self, audio_slot::LISTENER_VELOCITY, LW(v), LW(v + 4), LW(v + 8), LW(v + 12));
        for (uint32_t k = 0; k < 4; k++) SW(sp + 16 + 4 * k, LW(sp + F_ROW2 + 4 * k));
        v = sp + F_ROW1;
        audio_call(sk_self, audio_slot::LISTENER_ORIENTATION, LW(v), LW(v + 4), LW(v + 8), LW(v + 12));
        audio_call(sk_self, audio_slot::FRAME_3D);
    } else {
        audio_call(sk_self, audio_slot::FRAME_FLAT);
    }
    for (uint32_t i = 0; i < GET(RACE_SOUND_SOURCE_COUNT); i++) {
        uint32_t s = race_source(i);
        CHARGE(4);
        if ((GET(SOURCE_FLAGS, s) & SOURCE_ANIMATED) != 0) {
            R[4] = GET(SOURCE_ANIMATION, s);
            R[5] = sp + F_POSITION;
            CHARGE(4);
            CALL(8007f59c);
            uint32_t v = sp + F_POSITION;
            audio_call_vector(sk_self, audio_slot::EMITTER_PLACE, GET(SOURCE_EMITTER, s), LW(v), LW(v + 4), LW(v + 8),
                              LW(v + 12));
        }
        EVENT_CHECK();
    }
    frame_close(sp, FRAME_SIZE);
    CHARGE(2);
}
