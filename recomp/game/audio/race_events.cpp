// Four race-audio controls of the race's moments: the request of an event voice (rate-limited
// here, played by the per-frame race audio), the silencing once the race is over, and the race
// pause's stop and restart of the running sounds.
#include "recomp/game/audio/race_shared.h"

namespace {

constexpr uint32_t URGENT_KIND = 3;      // taken whatever waits, restarting the wait
constexpr uint32_t REQUEST_GAP_MS = 1000; // other kinds need more than this since the last

void stop_cars(uint32_t sk_self) {
    for (uint32_t c = 0; c < GET(RACE_AUDIO_CAR_COUNT); c++) {
        stop_car_sounds(sk_self, c);
        BACKEDGE(3);
    }
}

} // namespace

// A race event voice of kind a0 (low byte): kind 3 is taken at once; the others only when none
// waits and more than 1000 ms have passed since the last request or playback.
void F_80036484(void) { ENTRY(80036484);
    uint32_t kind = R[4] & 0xFF;
    CHARGE(4);
    if (kind != URGENT_KIND) {
        if (GET(RACE_EVENT_IDLE) == 0) return;
        CHARGE(3);
        if (GET(RACE_EVENT_TIMER) <= REQUEST_GAP_MS) return;
    }
    PUT(RACE_EVENT_IDLE, 0);
    PUT(RACE_EVENT_KIND, kind);
    PUT(RACE_EVENT_TIMER, 0);
    CHARGE(4);
}

// Silences the race once it is over: the race voices' and the sources' emitters silenced, every
// car's six sounds stopped, and nothing more started until the next race.
void F_800364cc(void) { ENTRY(800364cc);
    for (uint32_t i = 0; i < RACE_VOICES; i++) {
        audio_call(sk_self, audio_slot::EMITTER_SILENCE, GET(RACE_VOICE_EMITTER, race_voice_entry(i)));
        BACKEDGE(3);
    }
    silence_sources(sk_self);
    CHARGE(3);
    if (GET(RACE_AUDIO_CAR_COUNT) != 0) stop_cars(sk_self);
    PUT(RACE_AUDIO_SILENCED, 1);
    CHARGE(3);
}

// The race pause's entry: every car's six sounds stopped, the sources silenced, the effect
// voices and the music paused. The race voices are left alone.
void F_80036634(void) { ENTRY(80036634);
    stop_cars(sk_self);
    silence_sources(sk_self);
    audio_call(sk_self, audio_slot::PAUSE);
    CHARGE(2);
}

// The race pause's exit into the race: every car's engine started again, each source started
// held with its own kind (one whose voice is still alive goes on), the effect voices and the
// music resumed. Looped sounds come back with their surfaces and contacts.
void F_80036758(void) { ENTRY(80036758);
    for (uint32_t c = 0; c < GET(RACE_AUDIO_CAR_COUNT); c++) {
        audio_call(sk_self, audio_slot::ENGINE_START, c, 0);
        BACKEDGE(3);
    }
    for (uint32_t i = 0; i < GET(RACE_SOUND_SOURCE_COUNT); i++) {
        uint32_t s = race_source(i);
        audio_call(sk_self, audio_slot::EMITTER_START, GET(SOURCE_EMITTER, s), GET(SOURCE_KIND, s), 0, 1);
        BACKEDGE(4);
    }
    audio_call(sk_self, audio_slot::RESUME);
    CHARGE(2);
}
