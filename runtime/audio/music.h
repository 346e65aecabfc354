// Replacement music for the game's CD-audio tracks. The PC edition has no audio tracks: the
// MP3 and WAV files of the "music/" folder take their place. Track 1 is data, track 2 the
// menu music, the game's song n is track n + 2. The CD layer's play, stop and mix commands
// reach this player through cd_hooks; the sound processor mixes one music sample into each
// output sample through spu_hooks, at the volumes of the game's CD mix record. The loudness
// of a track is measured once per process (on a worker thread, so a long file does not hold
// up the game) and the music follows the level of the sound effects. When a song ends it
// repeats, a random one plays or the next one, as the player's setting says, and the game
// is told which song now plays. Main thread only, apart from the level worker.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/guest_names.h"
#include "runtime/audio/song_files.h"
#include "runtime/audio/spu.h"

// ---------------------------------------------------------------------------
// Figures
constexpr int MUSIC_MAX_FILES = 512; // music files taken from the folder
// A track's path: the base folder, "music/" and a file name, whatever their lengths.
constexpr size_t MUSIC_PATH_MAX = sizeof spu_base_dir + 6 + MUSIC_FILE_NAME_MAX + 1;
constexpr int MUSIC_BUFFER_SAMPLES = 4096;  // decoded samples kept, channels interleaved
constexpr int MUSIC_STEREO_BLOCK = 2048;    // frames a block of a mono or stereo file holds
constexpr int MUSIC_MAX_CHANNELS = 8;
constexpr int MUSIC_ONLINE_TRACKS = 40;     // tracks reported to the game in multiplayer
constexpr int MUSIC_MIN_TRACKS = 40;        // at least this many otherwise, with music
constexpr int MUSIC_MEASURE_SECONDS = 60;   // the loudness pre-scan offline
constexpr int MUSIC_ONLINE_MEASURE_FROM = 8;    // online races measure from 8 s ...
constexpr int MUSIC_ONLINE_MEASURE_SECONDS = 4; // ... for 4 s
constexpr double MUSIC_QUIET_RMS = 8.0;     // quieter tracks are not normalised
constexpr float MUSIC_LEVEL_DEFAULT = -26.0f;   // dBFS, SK_MUSICLEVEL
constexpr float MUSIC_LEVEL_MIN = -60.0f, MUSIC_LEVEL_MAX = -3.0f;
constexpr float MUSIC_OFFSET_MIN = -30.0f, MUSIC_OFFSET_MAX = 12.0f; // dB, SK_MUSICOFFSET
constexpr float MUSIC_TARGET_MIN = -42.0f, MUSIC_TARGET_MAX = -8.0f; // dBFS
constexpr double MUSIC_SFX_FLOOR = 1000.0;  // effects quieter than this are not followed
constexpr double MUSIC_SFX_DB_OFFSET = 90.31; // mean square to dBFS
constexpr float MUSIC_GAIN_MIN = 0.03f, MUSIC_GAIN_MAX = 4.0f;
constexpr float MUSIC_GAIN_STEP = 1.012f;   // per effects window at most
constexpr int MUSIC_GAIN_LOG_EVERY = 320;   // gain updates between two log lines
constexpr uint32_t MUSIC_SHUFFLE_ONLINE_SEED = 0x534B4F4Eu; // "SKON"
constexpr int MUSIC_UNITY = 128;            // a CD mix volume of 1.0
constexpr int MUSIC_END_REPEAT = 0, MUSIC_END_RANDOM = 1, MUSIC_END_NEXT = 2;

// The game's song state that the player writes when it moves on to another song by itself.
constexpr uint32_t GAME_SELECTED_SONG = GUEST_SELECTED_SONG; // byte: the menus' selected song
constexpr uint32_t GAME_CD_SONG = GUEST_CD_CURRENT_SONG;     // byte: the CD routines' current song
constexpr uint32_t GAME_CD_SONG_START = GUEST_CD_SONG_START; // word: the song's first sector
constexpr uint32_t GAME_CD_SONG_END = GUEST_CD_SONG_END;     // word: its end sector
constexpr uint32_t GAME_SECTORS_PER_SONG = 75;

// ---------------------------------------------------------------------------
// The track table, built once per process by scan_dir: the file that plays track t
// (empty = none) and the display name made from its file name.
extern char mpath[MUSIC_TRACKS][MUSIC_PATH_MAX];
extern char mname[MUSIC_TRACKS][SONG_NAME_MAX + 1];

// The soundtrack keyword table: files whose lower-case name holds both keywords of an
// entry take its track (the first matching entry decides). The console soundtrack's
// titles are the game's own data, so the table the program ships is empty.
struct music_soundtrack_entry {
    int track;
    const char* first;
    const char* second;
};
void music_set_soundtrack_table(const music_soundtrack_entry* entries, int count);

// Seams: whether a multiplayer session runs. Defaults: offline.
struct music_hooks_t {
    int (*multiplayer_race_mode)(void); // an online race
    int (*multiplayer_vanilla)(void);   // any multiplayer session
};
extern music_hooks_t music_hooks;
void music_hooks_set_defaults(void);

// Writes the player into the CD layer's and the sound processor's seams.
void music_install(void);

// ---------------------------------------------------------------------------
// The CD layer's commands
void spu_cd_play(int32_t track); // negative resumes the paused track
void spu_cd_stop(void);          // pauses; the file stays open where it was
void spu_cd_mix(uint32_t record); // guest address of the game's 4-byte CD mix record
int32_t spu_music_tracks(void);  // CD tracks to report to the game

// The sound processor's calls
void cd_mix_refresh(void);  // re-reads the CD mix record (every vertical blank)
void music_sample(int32_t* left, int32_t* right); // one stereo sample at 44,100 Hz
void music_gain_update(void); // after every effects-loudness window
void music_restart(void);     // the core restart: playback, mix and shuffle start afresh
int music_playing(void);
int music_open(void);
uint32_t music_mix_addr(void);

// The folder scan (once per process) and the count of tracks with a file.
void scan_dir(void);
void scan_music(void);

// ---------------------------------------------------------------------------
// For tests and diagnostics
int music_track(void);         // track of the open file, -1 when none
float music_gain(void);        // the gain applied to the music
float music_track_level(int track); // measured RMS of a track, 0 = none
int music_level_pending(void); // the open track's loudness is still being measured
void music_level_wait(void);   // waits for that measurement and applies it
// Back to the state of process start: the folder is scanned again at the next need, the
// measured levels and the normalisation settings are forgotten, the shuffle is unseeded.
void music_forget(void);
