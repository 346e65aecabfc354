// What differs between systems in the sound output's start.
#pragma once

// Keeps the system sound library's own messages out of the log: ALSA writes every step of a
// failed device open to standard error (eight lines for a machine without a sound card)
// before SDL reports the one failure that matters. Once per process, before SDL's audio starts
// (it loads the same library then); nothing where the library is absent.
void platform_sound_quiet(void);
