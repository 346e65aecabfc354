// The game audio's book of the sound voices: three arrays of one byte per voice number
// (voice_claimed, voice_priority, voice_play_state), of which voices 0..23 are used.
#pragma once
#include <cstdint>

constexpr uint32_t VOICE_BOOK_ENTRIES = 32;
constexpr uint32_t SOUND_VOICES = 24;        // the sound processor's voices 0..23
constexpr uint32_t LAST_POOL_VOICE = 19;     // the one-shot pool ends here; 20..23 are never handed out
constexpr uint32_t NO_VOICE = 0xFFFFFFFFu;   // -1
constexpr uint32_t VOICE_STATE_FREE = 0;     // free or finished
constexpr uint32_t VOICE_STATE_KEYED = 1;    // keyed on, not yet heard sounding
constexpr uint32_t VOICE_STATE_HEARD = 2;    // heard sounding
constexpr uint32_t VOICE_PRIORITY_STOPPED = 255; // a stopped one-shot: no request exceeds it
