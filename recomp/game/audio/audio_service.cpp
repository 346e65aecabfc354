// The audio service table through which every other module makes sound (its install and
// removal), the sound system's start-up at game init and shutdown at program exit, the sound
// set-up and teardown of the car-choice screen, the pause toggle of the effect voices, and the
// two main volumes' accessors of the system service table.
#include "recomp/game/audio/audio_shared.h"

namespace {

constexpr uint32_t VOICE_MANAGER_COUNT = 32;
constexpr uint32_t SEQUENCE_SLOTS = 1, SEQUENCE_TRACKS = 1;
constexpr uint32_t TICK_RATE_60 = 1; // the vertical-blank tick in the 60 Hz video mode
constexpr uint32_t MAIN_VOLUME = 127;
constexpr uint32_t CHOICE_REVERB_TYPE = 2, CHOICE_REVERB_DEPTH = 4;
constexpr uint32_t CHOICE_REVERB_VOICES = 0x000FFFFEu; // voices 1..19; voice 0's sample stays dry
constexpr uint32_t PREVIEW_BANK_FIRST = 2;
constexpr uint32_t ANNOUNCER_SCALE = 2, ANNOUNCER_MAX = 0x7F;

void store_slot(uint32_t offset, uint32_t routine) {
    SW(AUDIO_SERVICE_TABLE + offset, routine);
    CHARGE(3);
}

void reverb_depth(uint32_t sk_self, uint32_t left, uint32_t right) {
    R[4] = left;
    R[5] = right;
    CHARGE(4);
    CALL(800a66d4);
}

} // namespace

// Installs the 44 routines of the audio service table; v0 = 1.
void F_80019870(void) { ENTRY(80019870);
    using namespace audio_slot;
    store_slot(ONE_SHOT, 0x800157F8u);            // a one-shot effect on the one-shot pool
    store_slot(RESERVED_EFFECT, 0x80015990u);     // an effect on the reserved voice 19
    store_slot(PLAY_SONG, 0x80015A68u);           // a song through the replacement music
    store_slot(CURRENT_SONG, 0x800148D4u);        // the current song number
    store_slot(STOP_MUSIC, 0x800149B8u);          // stop the CD music
    store_slot(PAUSE, 0x80014A0Cu);               // pause the effect voices and the music
    store_slot(RESUME, 0x80014A94u);              // resume them
    store_slot(FRAME_3D, 0x80017928u);            // the per-frame pass, one view
    store_slot(LISTENER_POSITION, 0x80015DD8u);   // the listener's position
    store_slot(LISTENER_ORIENTATION, 0x80015E1Cu); // its orientation rows
    store_slot(LISTENER_VELOCITY, 0x80015E7Cu);   // its velocity
    store_slot(CAR_POSITION, 0x80015C10u);        // a car sound record's position
    store_slot(CAR_VELOCITY, 0x80015C68u);        // its velocity
    store_slot(REVERB, 0x80015D04u);              // the reverb depth of the game voices
    store_slot(ENGINE_START, 0x80015EBCu);        // start a car's engine
    store_slot(ENGINE_STOP, 0x80016004u);         // stop it
    store_slot(ENGINE_VALUE, 0x80015A88u);        // a car's engine value
    store_slot(THROTTLE, 0x80015AB8u);            // a car's throttle from its input record
    store_slot(LOOP_A_START, 0x80016490u);        // a car's looped sound A
    store_slot(LOOP_A_STOP, 0x800167B0u);
    store_slot(LOOP_A_LEVEL, 0x80015B88u);
    store_slot(LOOP_B_START, 0x80016820u);        // a car's looped sound B
    store_slot(LOOP_B_STOP, 0x800169A8u);
    store_slot(LOOP_B_LEVEL, 0x80015BCCu);
    store_slot(SECOND_START, 0x80016280u);        // a car's second positional sound
    store_slot(SECOND_STOP, 0x80016404u);
    store_slot(VARIANT_START, 0x80016A18u);       // a car's tone-variant sound
    store_slot(VARIANT_STOP, 0x80016C0Cu);
    store_slot(POSITIONAL_START, 0x80016078u);    // a car's positional sound
    store_slot(POSITIONAL_STOP, 0x800161F4u);
    store_slot(POSITIONAL_LEVEL, 0x80015B44u);
    store_slot(EMITTER_CLAIM, 0x80016C98u);       // claim a sound emitter
    store_slot(EMITTER_PLACE, 0x80016D0Cu);       // its position
    store_slot(EMITTER_STOP, 0x80016D5Cu);        // stop and free it
    store_slot(EMITTER_START, 0x80016E54u);       // start it by kind
    store_slot(EMITTER_SILENCE, 0x80017208u);     // silence its voice
    store_slot(EMITTER_LEVEL, 0x80016E2Cu);       // its volume
    store_slot(VOICE_POLL, 0x800191B4u);          // poll the running voices
    store_slot(RACE_SETUP, 0x8001924Cu);          // the race's banks and pools
    store_slot(RACE_TEARDOWN, 0x8001957Cu);       // and their end
    store_slot(FRAME_FLAT, 0x80017268u);          // the per-frame pass, split screen
    store_slot(FRONTEND_START, 0x80018118u);      // the front-end background sample
    store_slot(FRONTEND_STOP, 0x800181ACu);
    store_slot(RACE_RANDOM, 0x80019754u);         // a random variant of a race sound
    RETURN(1, 2);
}

// Removes the audio service table: all 176 bytes become 0; v0 = the fill's result, the
// table's address.
void F_80019a90(void) { ENTRY(80019a90);
    R[4] = AUDIO_SERVICE_TABLE;
    R[5] = 0;
    R[6] = AUDIO_SERVICE_TABLE.count * 4;
    CHARGE(5);
    CALL(800a435c);
    CHARGE(2);
}

// The sound system's start-up at game init: the sound library with its voice manager and one
// sequence slot in the game's work areas, the vertical-blank tick, full main volumes, every
// voice at its default attributes.
void F_80019de4(void) { ENTRY(80019de4);
    CHARGE(2);
    CALL(800a7524);
    CHARGE(2);
    CALL(800a6ce8);
    R[4] = VOICE_MANAGER_COUNT;
    R[5] = SOUND_VOICE_AREA;
    CHARGE(4);
    CALL(800a6764);
    R[4] = SOUND_SEQUENCE_AREA;
    R[5] = SEQUENCE_SLOTS;
    R[6] = SEQUENCE_TRACKS;
    CHARGE(5);
    CALL(800a6d98);
    R[4] = TICK_RATE_60;
    CHARGE(3);
    CALL(800a6468);
    PUT(SOUND_PAUSED, 0);
    PUT(EFFECT_VOLUME, MAIN_VOLUME);
    R[4] = MAIN_VOLUME;
    R[5] = MAIN_VOLUME;
    CHARGE(7);
    CALL(800a6d48);
    CHARGE(2);
    CALL(800a7394);
    R[4] = 0;
    CHARGE(3);
    CALL(800a7674);
    PUT(ANNOUNCER_VOLUME, MAIN_VOLUME);
    CHARGE(4);
}

// The car-choice screen's sound set-up: no preview bank open, reverb type 2 at depth 4 on
// voices 1..19; v0 = 1.
void F_80019e68(void) { ENTRY(80019e68);
    PUT(PREVIEW_BANK_LOADED, 0, 0);
    PUT(PREVIEW_BANK_LOADED, 1, 0);
    R[4] = CHOICE_REVERB_TYPE;
    CHARGE(5);
    CALL(800a70c8);
    CHARGE(2);
    CALL(800a70a8);
    reverb_depth(sk_self, CHOICE_REVERB_DEPTH, CHOICE_REVERB_DEPTH);
    R[4] = CHOICE_REVERB_VOICES;
    R[5] = CHOICE_REVERB_VOICES;
    CHARGE(4);
    CALL(800a6b94);
    RETURN(1, 2);
}

// The car-choice screen's sound teardown: voices reset, reverb off, banks 0 and 1 closed and
// their header blocks freed, the open preview banks closed; v0 = 1.
void F_80019ef0(void) { ENTRY(80019ef0);
    R[4] = 0;
    CHARGE(3);
    CALL(800a7674);
    reverb_depth(sk_self, 0, 0);
    CHARGE(2);
    CALL(800a6648);
    for (uint32_t bank = 0; bank < 2; bank++) {
        R[4] = bank;
        CHARGE(4);
        CALL(8001a078);
    }
    for (uint32_t s = 0; s < 2; s++) {
        CHARGE(4);
        if (GET(PREVIEW_BANK_LOADED, s) == 0) continue;
        R[4] = PREVIEW_BANK_FIRST + s;
        CHARGE(3);
        CALL(800a7474);
    }
    PUT(PREVIEW_BANK_LOADED, 0, 0);
    PUT(PREVIEW_BANK_LOADED, 1, 0);
    PUT(FRONTEND_SAMPLE_PLAYING, 0);
    RETURN(1, 5);
}

// The pause toggle of the effect voices, shared by pause and resume. Resuming switches the
// reverb on (whatever it was before the pause) and restores no volume; pausing takes the
// reverb off when the game voices had it and silences the one-shot pool's voices up to 19.
void F_80019f7c(void) { ENTRY(80019f7c);
    CHARGE(3);
    if (GET(SOUND_PAUSED) != 0) {
        PUT(SOUND_PAUSED, 0);
        CHARGE(2);
        CALL(800a70a8);
        CHARGE(2);
        return;
    }
    CHARGE(3);
    if (GET(REVERB_ACTIVE) != 0) {
        reverb_depth(sk_self, 0, 0);
        CHARGE(2);
        CALL(800a6648);
        PUT(REVERB_ACTIVE, 0);
        CHARGE(2);
    }
    for (uint32_t v = GET(EFFECT_POOL_FIRST); v <= LAST_POOL_VOICE; v++) {
        set_voice_volume(sk_self, v, 0, 0);
        BACKEDGE(3);
    }
    PUT(SOUND_PAUSED, 1);
    CHARGE(4);
}

// The sound system's shutdown at program exit: the CD music stopped, the voices reset, the
// tick stopped, the sound processor shut down.
void F_8001a040(void) { ENTRY(8001a040);
    CHARGE(2);
    CALL(800149b8);
    R[4] = 0;
    CHARGE(3);
    CALL(800a7674);
    CHARGE(2);
    CALL(800a7524);
    CHARGE(2);
    CALL(800a6d28);
    CHARGE(2);
}

// System service slot +200: the effect volume on the 0..255 scale.
void F_8001a6a8(void) { ENTRY(8001a6a8);
    int32_t v = (int32_t)(GET(EFFECT_VOLUME) * BYTE_VOLUME_MAX) / (int32_t)MAIN_VOLUME;
    RETURN((uint32_t)v & 0xFF, 8);
}

// System service slot +204: a0's low byte on the 0..255 scale becomes the effect volume; v0 = 0.
void F_8001a6dc(void) { ENTRY(8001a6dc);
    uint32_t v = R[4] & 0xFF;
    PUT(EFFECT_VOLUME, v * MAIN_VOLUME / BYTE_VOLUME_MAX);
    RETURN(0, 8);
}

// System service slot +208: the announcer volume on the 0..254 scale.
void F_8001a714(void) { ENTRY(8001a714); RETURN((GET(ANNOUNCER_VOLUME) * ANNOUNCER_SCALE) & 0xFF, 4); }

// System service slot +212: a0 on the 0..255 scale (only bits 1..7 count) becomes the
// announcer volume.
void F_8001a728(void) { ENTRY(8001a728);
    PUT(ANNOUNCER_VOLUME, (R[4] >> 1) & ANNOUNCER_MAX);
    CHARGE(5);
}
