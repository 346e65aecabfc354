// Replacement sound effects: a game sample is recognised at key-on by a hash of its ADPCM
// blocks, looked up in "sounds/index.txt", and its WAV (loaded once, mixed down to mono)
// plays in the voice's place. "sounds/restart.txt" adds rules for overlapping effects.
#pragma once
#include <cstdint>

constexpr int SFX_NAME_MAX = 111;       // characters of a name
constexpr int SFX_INDEX_LINE = 255;     // index.txt is read in pieces of this many characters
constexpr int SFX_RESTART_LINE = 511;   // restart.txt likewise
constexpr int SFX_FIRST_CAPACITY = 1024;
constexpr int SFX_MAX_RESTART = 128;    // restart patterns in all
constexpr int SFX_MAX_RULES = 16;       // "on" rules
constexpr int SFX_MAX_RULE_SIDE = 8;    // patterns per side of a rule
constexpr int SFX_PATTERN_MAX = 63;     // characters of a pattern
constexpr uint32_t SFX_MAX_BLOCKS = 32768u; // the hash walk covers at most all of sound RAM
constexpr uint32_t SFX_MAX_FRAMES = 1u << 27; // longest replacement accepted

struct sfx_entry {
    uint64_t hash;          // of the game sample's ADPCM blocks
    int32_t base_rate;      // playback rate (Hz) at which the WAV plays at its own rate
    char name[SFX_NAME_MAX + 1];
    int16_t* samples;       // mono; null = no WAV loaded
    uint32_t frames;
    uint32_t rate;
    int32_t logged;         // the first-use log line was written
    int32_t restart;        // a new instance cuts off playing instances of the same sample
    uint32_t trigger_mask;  // bit r: a trigger of "on" rule r
    uint32_t target_mask;   // bit r: a target of "on" rule r
};

// Loaded once per process when audio output opens; sorted by hash.
extern sfx_entry* sfx;
extern int nsfx;
extern int sfx_loaded;   // entries with a WAV
extern int sfx_log;      // SK_SFXLOG is set
extern int sfx_log_all;  // SK_SFXLOG > 1: every key-on is logged
extern int sfx_rules_on; // some entry restarts, or some "on" rule exists

void sfx_load(void);  // reads spu_base_dir's sounds/index.txt and sounds/restart.txt
void sfx_unload(void); // frees the table (a later sfx_load starts afresh)
// Mono samples of a sound file, or null; the caller frees them with free().
int16_t* sfx_wav(const char* path, uint32_t* frames, uint32_t* rate);
// Hash of the sample starting at a sound RAM address, with its loop start (in source
// samples) and repeat flag.
uint64_t sfx_hash(uint32_t addr, uint32_t* loop_start, int* repeat);
// The table entry for the sample at addr, or -1; outputs as sfx_hash.
int sfx_find(uint32_t addr, uint32_t* loop_start, int* repeat);
int sfx_cmp(const void* a, const void* b);
int sfx_match(const char* name, const char* pattern);
// Whether key-on needs to look samples up at all.
int sfx_lookup_wanted(void);
// The rules and log lines of a key-on of voice v that recognised entry e.
void sfx_keyon_rules(int v, int e);
