// The front end's music: the looping background sample of its screens, the song choice by
// the music mode for a race, and the song steps the runtime's song hooks serve.
#include "recomp/game/frontend/frontend_shared.h"

using namespace frontend;

namespace {
constexpr uint32_t MUSIC_RANDOM = 0, MUSIC_TRACK = 1;
} // namespace

// Starts the background sample once: a second start while it plays does nothing.
void F_8008a668(void) { ENTRY(8008a668);
    CHARGE(3);
    if (GET(FRONT_END_SAMPLE_FLAG) != 0) return;
    PUT(FRONT_END_SAMPLE_FLAG, 1);
    audio_service(sk_self, AUDIO_SAMPLE_START);
    CHARGE(2);
}

// Stops the background sample; the audio is told also when it was not playing.
void F_8008a6a0(void) { ENTRY(8008a6a0);
    PUT(FRONT_END_SAMPLE_FLAG, 0);
    audio_service(sk_self, AUDIO_SAMPLE_STOP);
    CHARGE(2);
}

// A random song becomes the selected one (not played).
void F_8008a6cc(void) { ENTRY(8008a6cc); hle_SongRandom(); }

// The song of player 1's track choice becomes the selected one.
void F_8008a6f8(void) { ENTRY(8008a6f8);
    R[4] = GET(PROFILE_TRACK_CHOICE, profile_of(0));
    CHARGE(3);
    CALL(80034fa4);
    PUT(SELECTED_SONG, R[2]);
    CHARGE(3);
}

// The next song is selected and played.
void F_8008a724(void) { ENTRY(8008a724); hle_SongNext(); }

// The previous song is selected and played.
void F_8008a770(void) { ENTRY(8008a770); hle_SongPrev(); }

// Plays the selected song.
void F_8008a7b4(void) { ENTRY(8008a7b4);
    audio_service(sk_self, AUDIO_PLAY_SONG, GET(SELECTED_SONG));
    CHARGE(2);
}

// Stops the CD music.
void F_8008a7e0(void) { ENTRY(8008a7e0);
    audio_service(sk_self, AUDIO_STOP_MUSIC);
    CHARGE(2);
}

// The race music: the song chosen by the music mode (1 the track's, 0 a random one, any
// other the selected song as it is), then played.
void F_8008a808(void) { ENTRY(8008a808);
    uint32_t mode = GET(MUSIC_MODE);
    CHARGE(4);
    if (mode == MUSIC_TRACK) {
        CALL(8008a6f8);
    } else if (mode == MUSIC_RANDOM) {
        CALL(8008a6cc);
    }
    CHARGE(2);
    CALL(8008a7b4);
}
