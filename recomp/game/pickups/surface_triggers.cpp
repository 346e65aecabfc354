// The surface triggers of a built-in track: the trigger table the collision world registers
// from the track's collision data, with a pair of voice slots per trigger; a car touching a
// trigger face starts a run of one or two track animations with a sound at the animated
// object, once or held while the run goes on; during a run the held sounds follow their
// objects, and at its end they are stopped.
#include "recomp/game/pickups/pickups_shared.h"
#include "recomp/game/records/face_trigger.h"

namespace {

constexpr uint32_t NO_RACE_VOICE = 255;
constexpr uint32_t FALLBACK_EFFECT = 27; // a trigger without a positional sound
constexpr uint32_t FULL = 4096;
// The frame: outgoing arguments up to sp + 27, then the animation's position.
constexpr uint32_t TOUCH_FRAME = 48, TOUCH_POSITION = 32;
constexpr uint32_t FOLLOW_FRAME = 40, FOLLOW_POSITION = 24;

// The trigger's record and state, or false for a trigger the table does not have: the console
// routines took the face's index as it came, and a state byte of a trigger past the count lies
// beyond the state block.
bool trigger_of(uint32_t n, uint32_t* record, uint32_t* state) {
    if (n >= LW(TRIGGER_COUNT)) return false;
    *record = LW(SURFACE_TRIGGERS) + FACE_TRIGGER_SIZE * n;
    *state = LW(TRIGGER_VOICE_SLOTS) + FACE_TRIGGER_STATE_SIZE * n;
    return true;
}

// Starts a run of the trigger's segments on the animation; true when one started.
bool run_started(uint32_t sk_self, uint32_t animation, uint32_t segments, uint32_t trigger) {
    R[4] = animation;
    R[5] = segments;
    R[6] = trigger;
    CHARGE(5);
    CALL(8007f670);
    return (R[2] & 0xFF) == 1;
}

void position_of(uint32_t sk_self, uint32_t animation, uint32_t out) {
    R[4] = animation;
    R[5] = out;
    CHARGE(4);
    CALL(8007f59c);
}

// A race sound at the position with the kind, volume and held flag; v0 = the race voice.
uint32_t play(uint32_t sk_self, uint32_t sp, uint32_t kind, uint32_t volume, uint32_t held) {
    uint32_t p = sp + TOUCH_POSITION;
    SW(sp + 16, kind);
    SW(sp + 20, volume);
    SW(sp + 24, held);
    R[4] = LW(p);
    R[5] = LW(p + 4);
    R[6] = LW(p + 8);
    R[7] = LW(p + 12);
    CHARGE(11);
    CALL(80036270);
    return R[2] & 0xFF;
}

// The animation's run with its sound: a one-shot, or a held sound whose race voice the state
// byte keeps.
void sound_of_run(uint32_t sk_self, uint32_t sp, uint32_t record, uint32_t state, uint32_t animation,
                  field<uint8_t> kind, field<uint8_t> volume, field<uint8_t> state_byte, bool effect_fallback,
                  uint32_t actor) {
    position_of(sk_self, animation, sp + TOUCH_POSITION);
    uint32_t flags = GET(TRIGGER_FLAGS, record);
    CHARGE(4);
    if ((flags & TRIGGER_ONE_SHOT) != 0) {
        play(sk_self, sp, GET(kind, record), GET(volume, record), 0);
    } else if ((flags & TRIGGER_HELD) != 0) {
        PUT(state_byte, state, play(sk_self, sp, GET(kind, record), GET(volume, record), 1));
    } else if (effect_fallback && GET(ACTOR_FLAGS, actor) != 0) {
        R[4] = FALLBACK_EFFECT;
        R[5] = 0;
        R[6] = FULL;
        R[7] = FULL;
        CHARGE(6);
        CALL_AT(AUDIO_SERVICE_TABLE);
    }
}

// The hand-over of a held sound's position to its race voice.
void follow(uint32_t sk_self, uint32_t sp, uint32_t animation, uint32_t voice) {
    uint32_t p = sp + FOLLOW_POSITION;
    position_of(sk_self, animation, p);
    SW(sp + 16, LW(p + 12));
    R[4] = voice;
    R[5] = LW(p);
    R[6] = LW(p + 4);
    R[7] = LW(p + 8);
    CHARGE(9);
    CALL(80036474);
}

} // namespace

// Registration at the collision world's start-up, a0 = trigger count, a1 = the first of the
// track's trigger records: the table and a voice-slot pair per trigger, every slot without a
// voice (255). With no triggers only the count is set.
void F_8006a180(void) { ENTRY(8006a180);
    uint32_t n = R[4], table = R[5];
    SW(TRIGGER_COUNT, n);
    CHARGE(3);
    if (n == 0) return;
    SW(SURFACE_TRIGGERS, table);
    uint32_t slots = pickups_alloc(sk_self, n * FACE_TRIGGER_STATE_SIZE);
    SW(TRIGGER_VOICE_SLOTS, slots);
    CHARGE(3);
    if (slots == 0) {
        // The console filled what the heap gave without a test: with no slots the triggers
        // are switched off for the race (a count of 0 starts nothing and frees nothing).
        psx_log("pickups: no heap for the voice slots of %u surface triggers; the triggers are off\n", n);
        SW(TRIGGER_COUNT, 0);
        CHARGE(2);
        return;
    }
    // The console zero-filled the slots, so an animation's end before any held sound stopped
    // race voice 0 for a trigger that never had a voice. A new slot holds no voice.
    pickups_fill(sk_self, slots, NO_RACE_VOICE, LW(TRIGGER_COUNT) * FACE_TRIGGER_STATE_SIZE);
    CHARGE(2);
}

// Release at the collision world's shutdown: the voice slots freed and the table forgotten;
// nothing without a table.
void F_8006a1c8(void) { ENTRY(8006a1c8);
    CHARGE(3);
    if (LW(TRIGGER_COUNT) == 0) return;
    pickups_free(sk_self, LW(TRIGGER_VOICE_SLOTS));
    SW(TRIGGER_VOICE_SLOTS, 0);
    SW(SURFACE_TRIGGERS, 0);
    SW(TRIGGER_COUNT, 0);
    CHARGE(4);
}

// A car touches trigger a0 (low 16 bits); a1 its actor record. Unless the trigger is off (or
// starts nothing), animation A's run starts with its sound (effect 27 at full volume when it has
// none and the actor's flags are set), then animation B's, whether or not A started.
void F_8006a200(void) { ENTRY(8006a200);
    uint32_t trigger = R[4] & 0xFFFF, actor = R[5];
    uint32_t record, state;
    CHARGE(4);
    if (!trigger_of(trigger, &record, &state)) return;
    uint32_t flags = GET(TRIGGER_FLAGS, record);
    CHARGE(4);
    if ((flags & TRIGGER_OFF) != 0 || (flags & TRIGGER_STARTS_A) == 0) return;
    uint32_t sp = frame_open(TOUCH_FRAME);
    uint32_t segments = GET(TRIGGER_SEGMENTS, record);
    if (run_started(sk_self, GET(TRIGGER_ANIMATION_A, record), segments, trigger))
        sound_of_run(sk_self, sp, record, state, GET(TRIGGER_ANIMATION_A, record), TRIGGER_KIND_A, TRIGGER_VOLUME_A,
                     TRIGGER_STATE_A, true, actor);
    CHARGE(4);
    if ((GET(TRIGGER_FLAGS, record) & TRIGGER_STARTS_B) != 0 &&
        run_started(sk_self, GET(TRIGGER_ANIMATION_B, record), GET(TRIGGER_SEGMENTS, record), trigger))
        sound_of_run(sk_self, sp, record, state, GET(TRIGGER_ANIMATION_B, record), TRIGGER_KIND_B, TRIGGER_VOLUME_B,
                     TRIGGER_STATE_B, false, actor);
    frame_close(sp, TOUCH_FRAME);
    CHARGE(2);
}

// The end of a run that trigger a0 started: a trigger with held sounds (part A, and part B
// with it) has each part's race voice stopped, a slot of 255 skipped; the slots keep their
// bytes.
void F_8006a424(void) { ENTRY(8006a424);
    uint32_t record, state;
    CHARGE(3);
    if (!trigger_of(R[4], &record, &state)) return;
    uint32_t flags = GET(TRIGGER_FLAGS, record);
    CHARGE(4);
    if ((flags & TRIGGER_STARTS_A) == 0 || (flags & TRIGGER_HELD) == 0) return;
    CHARGE(3);
    if (GET(TRIGGER_STATE_A, state) != NO_RACE_VOICE) {
        R[4] = GET(TRIGGER_STATE_A, state);
        CHARGE(2);
        CALL(80036424);
    }
    CHARGE(4);
    if ((GET(TRIGGER_FLAGS, record) & TRIGGER_STARTS_B) != 0 && GET(TRIGGER_STATE_B, state) != NO_RACE_VOICE) {
        R[4] = GET(TRIGGER_STATE_B, state);
        CHARGE(2);
        CALL(80036424);
    }
    CHARGE(2);
}

// During a run of trigger a0's animations: each held sound with a race voice is handed its
// animation's position.
void F_8006a4cc(void) { ENTRY(8006a4cc);
    uint32_t record, state;
    CHARGE(3);
    if (!trigger_of(R[4], &record, &state)) return;
    uint32_t flags = GET(TRIGGER_FLAGS, record);
    CHARGE(4);
    if ((flags & TRIGGER_STARTS_A) == 0 || (flags & TRIGGER_HELD) == 0) return;
    uint32_t sp = frame_open(FOLLOW_FRAME);
    CHARGE(3);
    if (GET(TRIGGER_STATE_A, state) != NO_RACE_VOICE)
        follow(sk_self, sp, GET(TRIGGER_ANIMATION_A, record), GET(TRIGGER_STATE_A, state));
    CHARGE(4);
    if ((flags & TRIGGER_STARTS_B) != 0 && GET(TRIGGER_STATE_B, state) != NO_RACE_VOICE)
        follow(sk_self, sp, GET(TRIGGER_ANIMATION_B, record), GET(TRIGGER_STATE_B, state));
    frame_close(sp, FOLLOW_FRAME);
    CHARGE(2);
}
