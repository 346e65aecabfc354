// Replacement music: the folder scan and track numbering, decoding through libsndfile (MP3
// and WAV), the loudness pre-scan and normalisation, nearest-frame resampling to 44,100 Hz,
// the mix through the game's CD volumes and the end-of-song policies.
#include "runtime/audio/music.h"

#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "runtime/audio/songs.h"
#include "runtime/core/cd.h"
#include "runtime/core/cpu.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/env.h"
#include "runtime/platform/files.h"
#include "runtime/platform/folders.h"
#include "runtime/settings/settings_model.h"

char mpath[MUSIC_TRACKS][MUSIC_PATH_MAX];
char mname[MUSIC_TRACKS][SONG_NAME_MAX + 1];

namespace {
int race_absent(void) { return 0; }
constexpr music_hooks_t HOOKS_ABSENT = {race_absent, race_absent};

// ---------------------------------------------------------------------------
// Track table
struct music_file {
    char name[MUSIC_FILE_NAME_MAX + 1];
    int is_wav;
    int track; // 2..257, 0 = none
    int title; // where the song title starts in the name
    int assigned;
};
music_file files[MUSIC_MAX_FILES];
int nfiles;
int have[MUSIC_TRACKS];
int nhave = -1;
int mscanned;
int bad[MUSIC_TRACKS]; // the file did not open or decode (logged once)
const music_soundtrack_entry* soundtrack;
int nsoundtrack;

// Playback
int mus_play;
int mp3_open;
int mp3_track = -1;
SNDFILE* mfile; // libsndfile tells WAV from MP3 by the file's content
int mch;
int mrate;
int16_t mbuf[MUSIC_BUFFER_SAMPLES];
int mbi, mbn;
uint32_t mfrac;
uint32_t mstep; // mrate x 65,536 / 44,100
uint32_t mix_addr;
int cd_atv[4] = {MUSIC_UNITY, 0, MUSIC_UNITY, 0};

// Loudness normalisation
int cfg_norm = 1;
int cfg_match = 1;
float cfg_level = MUSIC_LEVEL_DEFAULT;
float cfg_offset = 0.0f;
int cfg_init;
// Measured RMS per track; 0 = not measured (or nothing could be read), below 0 = measured
// and too quiet to normalise, so a quiet track does not wait for the pre-scan every time.
float gcache[MUSIC_TRACKS];
float mtrk_rms;
float mgain = 1.0f;
uint32_t gain_updates;

// Shuffle
uint32_t rng;
int bag[MUSIC_LAST_TRACK];
int nbag;

// The loudness pre-scan of the open track. Offline it runs on a worker thread with a file
// handle of its own; the music of that track waits (silent, at its start) until the figure
// is in, so the mix is the same as if it had been measured before the first sample.
struct level_job {
    std::thread* thread;
    std::atomic<int> done;
    std::atomic<int> cancel;
    char path[MUSIC_PATH_MAX];
    int64_t skip_seconds, seconds;
    double sum;
    int64_t samples;
};
level_job job;
int level_pending;   // the open track waits for job
int exit_registered; // the worker is stopped at process exit

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Case-insensitive order of file names (as _stricmp); equal names in another case follow
// by their bytes, so the order never depends on how the folder lists them.
int compare_songs(const char* a, const char* b) {
    for (size_t i = 0;; i++) {
        int x = (uint8_t)lower(a[i]), y = (uint8_t)lower(b[i]);
        if (x != y) return x - y;
        if (x == 0) break;
    }
    return std::strcmp(a, b);
}

void lower_copy(const char* in, char* out) {
    size_t i = 0;
    for (; in[i] && i < (size_t)MUSIC_FILE_NAME_MAX; i++) out[i] = lower(in[i]);
    out[i] = 0;
}

// A folder entry: music files are kept in sorted order, the first 512 of them. (Keeping
// the first 512 of the sorted order, not of the listing, makes the table the same however
// the folder lists its files.)
void take_file(const char* name, void*) {
    int wav = 0;
    if (!music_name_is_music(name, &wav) || std::strlen(name) > (size_t)MUSIC_FILE_NAME_MAX) return;
    int at = nfiles;
    while (at > 0 && compare_songs(files[at - 1].name, name) > 0) at--;
    if (at == MUSIC_MAX_FILES) return;
    int last = nfiles < MUSIC_MAX_FILES ? nfiles : MUSIC_MAX_FILES - 1;
    std::memmove(&files[at + 1], &files[at], sizeof(music_file) * (size_t)(last - at));
    if (nfiles < MUSIC_MAX_FILES) nfiles++;
    music_file& f = files[at];
    std::snprintf(f.name, sizeof f.name, "%s", name);
    f.is_wav = wav;
    f.track = music_name_track(name, &f.title);
    f.assigned = 0;
}

// Track t plays the file (folder "/" name); the path buffer holds the longest folder and
// name, so no path is ever cut.
void give_track(int t, const char* folder, const music_file& f, const char* display) {
    size_t a = std::strlen(folder), b = std::strlen(f.name);
    static_assert(MUSIC_PATH_MAX >= sizeof spu_base_dir + 6 + MUSIC_FILE_NAME_MAX + 1);
    if (a + 1 + b + 1 > MUSIC_PATH_MAX) return;
    std::memcpy(mpath[t], folder, a);
    mpath[t][a] = '/';
    std::memcpy(mpath[t] + a + 1, f.name, b + 1);
    store_song_name(t, display);
}

// ---------------------------------------------------------------------------
// Decoding

// A file opened for 16-bit reads (floating-point data scaled to the 16-bit range).
SNDFILE* open_decoder(const char* path, SF_INFO* info) {
    std::memset(info, 0, sizeof *info);
    // Opened here, not by the library, so that a FIFO put in the file's place after the
    // folder scan keeps nothing waiting. The library owns the descriptor from here on: it
    // closes it with the file, and also when the open fails.
    int fd = platform_files_open_fd(path);
    if (fd < 0) return nullptr;
    SNDFILE* f = sf_open_fd(fd, SFM_READ, info, SF_TRUE);
    if (!f) return nullptr;
    int sub = info->format & SF_FORMAT_SUBMASK;
    if (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE)
        sf_command(f, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    return f;
}

// Sum of squares of every sample over the first `seconds` of the file, or from
// skip_seconds on when it can seek there. Reads stop early when cancel is set.
void measure_file(const char* path, int64_t skip_seconds, int64_t seconds,
                  const std::atomic<int>* cancel, double* sum_out, int64_t* samples_out) {
    *sum_out = 0.0;
    *samples_out = 0;
    SF_INFO info;
    SNDFILE* f = open_decoder(path, &info);
    if (!f) return;
    int ch = info.channels;
    if (ch < 1 || ch > MUSIC_MAX_CHANNELS || info.samplerate < 1) {
        sf_close(f);
        return;
    }
    int64_t want = (int64_t)info.samplerate * seconds;
    if (skip_seconds > 0 && info.seekable)
        sf_seek(f, (sf_count_t)((int64_t)info.samplerate * skip_seconds), SEEK_SET);
    int16_t block[MUSIC_BUFFER_SAMPLES];
    int64_t per = MUSIC_BUFFER_SAMPLES / ch;
    if (per < 1) per = 1;
    double sum = 0.0;
    int64_t frames = 0;
    while (frames < want && !(cancel && cancel->load(std::memory_order_relaxed))) {
        int64_t n = want - frames < per ? want - frames : per;
        sf_count_t got = sf_readf_short(f, block, (sf_count_t)n);
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got * ch; i++) sum += (double)block[i] * (double)block[i];
        frames += got;
    }
    sf_close(f);
    *sum_out = sum;
    *samples_out = frames * ch;
}

void level_worker(void) {
    measure_file(job.path, job.skip_seconds, job.seconds, &job.cancel, &job.sum, &job.samples);
    job.done.store(1, std::memory_order_release);
}

// Stops a running measurement and forgets it.
void level_stop(void) {
    if (job.thread) {
        job.cancel.store(1, std::memory_order_relaxed);
        job.thread->join();
        delete job.thread;
        job.thread = nullptr;
    }
    level_pending = 0;
}

float target_gain(void) {
    float t = cfg_level;
    if (cfg_match && sfx_ms > MUSIC_SFX_FLOOR)
        t = (float)(10.0 * std::log10(sfx_ms) - MUSIC_SFX_DB_OFFSET) + cfg_offset;
    t = t < MUSIC_TARGET_MIN ? MUSIC_TARGET_MIN : t > MUSIC_TARGET_MAX ? MUSIC_TARGET_MAX : t;
    float g = std::pow(10.0f, t / 20.0f) * 32768.0f / mtrk_rms;
    return g < MUSIC_GAIN_MIN ? MUSIC_GAIN_MIN : g > MUSIC_GAIN_MAX ? MUSIC_GAIN_MAX : g;
}

// The measured figure of the open track: its level and the gain that follows from it.
void level_apply(int track, double sum, int64_t samples) {
    double rms = samples > 0 ? std::sqrt(sum / (double)samples) : 0.0;
    if (samples > 0 && rms > MUSIC_QUIET_RMS) {
        gcache[track] = (float)rms;
        std::fprintf(stderr, "music: track %d nivel propio %.1f dBFS\n", track,
                     20.0 * std::log10(rms / 32768.0));
        mtrk_rms = (float)rms;
        mgain = target_gain();
    } else {
        gcache[track] = samples > 0 ? -1.0f : 0.0f;
        mtrk_rms = 0.0f;
        mgain = 1.0f;
    }
}

// Takes the worker's figure for the open track (waiting for the worker to end).
void level_finish(void) {
    job.thread->join();
    delete job.thread;
    job.thread = nullptr;
    level_pending = 0;
    level_apply(mp3_track, job.sum, job.samples);
}

// 1 when the open track's level is known (applying a finished measurement).
int level_ready(void) {
    if (!level_pending) return 1;
    if (!job.done.load(std::memory_order_acquire)) return 0;
    level_finish();
    return 1;
}

void exit_stop(void) { level_stop(); }

// A setting that is the integer 0.
bool env_zero(const char* name) {
    const char* s = platform_env_get(name);
    if (!s || !*s) return false;
    char* end;
    long v = std::strtol(s, &end, 10);
    return end != s && *end == 0 && v == 0;
}

// A decimal setting clamped to lo..hi. A value that is no number ("nan") is ignored: it
// would leave the gain undefined, and the mix noise.
void env_clamped(const char* name, float lo, float hi, float* out) {
    const char* s = platform_env_get(name);
    if (!s || !*s) return;
    float v = std::strtof(s, nullptr);
    if (std::isfinite(v)) *out = v < lo ? lo : v > hi ? hi : v;
}

void read_settings(void) {
    cfg_init = 1;
    if (env_zero("SK_MUSICNORM")) cfg_norm = 0;
    if (env_zero("SK_MUSICMATCH")) cfg_match = 0;
    env_clamped("SK_MUSICLEVEL", MUSIC_LEVEL_MIN, MUSIC_LEVEL_MAX, &cfg_level);
    env_clamped("SK_MUSICOFFSET", MUSIC_OFFSET_MIN, MUSIC_OFFSET_MAX, &cfg_offset);
}

// The loudness of the track just opened: from the cache, measured on the game thread in
// online races (4 s, and the same on both machines), otherwise on the worker.
void start_level(int track) {
    if (!cfg_norm) {
        mtrk_rms = 0.0f;
        mgain = 1.0f;
        return;
    }
    if (gcache[track] > 0.0f) {
        mtrk_rms = gcache[track];
        mgain = target_gain();
        return;
    }
    if (gcache[track] < 0.0f) { // too quiet: played as it is
        mtrk_rms = 0.0f;
        mgain = 1.0f;
        return;
    }
    if (music_hooks.multiplayer_race_mode()) {
        double sum;
        int64_t samples;
        measure_file(mpath[track], MUSIC_ONLINE_MEASURE_FROM, MUSIC_ONLINE_MEASURE_SECONDS, nullptr,
                     &sum, &samples);
        level_apply(track, sum, samples);
        return;
    }
    if (!exit_registered) {
        exit_registered = 1;
        std::atexit(exit_stop);
    }
    std::snprintf(job.path, sizeof job.path, "%s", mpath[track]);
    job.skip_seconds = 0;
    job.seconds = MUSIC_MEASURE_SECONDS;
    job.done.store(0, std::memory_order_relaxed);
    job.cancel.store(0, std::memory_order_relaxed);
    mtrk_rms = 0.0f;
    mgain = 1.0f;
    level_pending = 1;
    job.thread = new std::thread(level_worker);
}

void close_track(void) {
    level_stop();
    if (mfile) sf_close(mfile);
    mfile = nullptr;
    mp3_open = 0;
}

// A track that failed: its line is written once per process.
void no_file(int track, const char* why) {
    if (track >= 0 && track < MUSIC_TRACKS) {
        if (bad[track]) return;
        bad[track] = 1;
    }
    std::fprintf(stderr, "music: no file for track %d\n", track);
    if (why) std::fprintf(stderr, "music: %s: %s\n", mpath[track], why);
}

int read_block(void) {
    sf_count_t want = mch <= 2 ? MUSIC_STEREO_BLOCK : MUSIC_BUFFER_SAMPLES / mch;
    sf_count_t got = sf_readf_short(mfile, mbuf, want);
    return got > 0 ? (int)got : 0;
}

void rewind_track(void) {
    // A file that cannot seek stays at its end, so its next read yields nothing.
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    sf_command(mfile, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    if (info.seekable) sf_seek(mfile, 0, SEEK_SET);
}

bool playable(int t) { return have[t] && !bad[t]; }

// The next track with a file after `from`, wrapping to the lowest one; 0 when none.
int next_track(int from) {
    for (int t = from + 1; t <= MUSIC_LAST_TRACK; t++)
        if (playable(t)) return t;
    for (int t = MUSIC_FIRST_TRACK; t < from; t++)
        if (playable(t)) return t;
    return 0;
}

// A random track drawn from the bag of tracks not yet played in this round; 0 when none.
int random_track(int cur) {
    if (rng == 0) rng = (uint32_t)platform_counter() | 1u;
    if (nbag == 0)
        for (int t = MUSIC_FIRST_TRACK; t <= MUSIC_LAST_TRACK; t++)
            if (playable(t) && t != cur) bag[nbag++] = t;
    if (nbag == 0) return 0;
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    int k = (int)(rng % (uint32_t)nbag);
    int m = bag[k];
    bag[k] = bag[nbag - 1];
    nbag--;
    if (m == cur) return nbag == 0 ? 0 : bag[0];
    return m;
}

// The song has ended: repeat it, or move on as the player's setting says, with the first
// block of what plays next read (mbn = 0 when nothing plays on). A next file that does not
// open or gives no sound is skipped for the one after it.
void song_end(void) {
    int cur = mp3_track;
    int policy = settings_musicend();
    if (nhave < 0) scan_music();
    if (policy != MUSIC_END_REPEAT && nhave > 1) {
        int from = cur;
        for (int tries = 0; tries < nhave; tries++) {
            int m = policy == MUSIC_END_NEXT ? next_track(from) : random_track(cur);
            if (m <= 0 || m == mp3_track) break;
            spu_cd_play(m);
            if (mp3_open) {
                mbn = read_block();
                mbi = 0;
                if (mbn > 0) {
                    uint32_t s = (uint32_t)(mp3_track - MUSIC_FIRST_TRACK);
                    SB(GAME_SELECTED_SONG, s);
                    SB(GAME_CD_SONG, s);
                    SW(GAME_CD_SONG_START, s * GAME_SECTORS_PER_SONG);
                    SW(GAME_CD_SONG_END, s * GAME_SECTORS_PER_SONG + GAME_SECTORS_PER_SONG);
                    return;
                }
                close_track();
                no_file(m, "no sound");
            }
            from = m;
        }
        if (!mp3_open) {
            mbn = 0;
            return;
        }
    }
    rewind_track();
    mbn = read_block();
    mbi = 0;
}
} // namespace

// ---------------------------------------------------------------------------
music_hooks_t music_hooks = HOOKS_ABSENT;
void music_hooks_set_defaults(void) { music_hooks = HOOKS_ABSENT; }

void music_set_soundtrack_table(const music_soundtrack_entry* entries, int count) {
    soundtrack = entries;
    nsoundtrack = entries ? count : 0;
}

void scan_dir(void) {
    if (mscanned) return;
    mscanned = 1;
    char folder[sizeof spu_base_dir + 8];
    std::snprintf(folder, sizeof folder, "%smusic", spu_base_dir);
    nfiles = 0;
    if (platform_folder_files(folder, take_file, nullptr) != 0 || nfiles == 0) return;

    // Numbered files; a WAV replaces an MP3 with the same number.
    for (int i = 0; i < nfiles; i++) {
        music_file& f = files[i];
        if (f.track == 0) continue;
        f.assigned = 1;
        if (mpath[f.track][0] == 0 || f.is_wav) give_track(f.track, folder, f, f.name + f.title);
    }
    // Names from the console soundtrack.
    char low[MUSIC_FILE_NAME_MAX + 1];
    for (int i = 0; i < nfiles && nsoundtrack > 0; i++) {
        music_file& f = files[i];
        if (f.assigned) continue;
        lower_copy(f.name, low);
        for (int e = 0; e < nsoundtrack; e++) {
            const music_soundtrack_entry& s = soundtrack[e];
            if (!std::strstr(low, s.first) || !std::strstr(low, s.second)) continue;
            if (s.track >= MUSIC_FIRST_TRACK && s.track <= MUSIC_LAST_TRACK && mpath[s.track][0] == 0) {
                give_track(s.track, folder, f, f.name);
                f.assigned = 1;
                std::fprintf(stderr, "music: PS1 OST track %d matched '%s'\n", s.track, f.name);
            }
            break;
        }
    }
    // The menu track.
    if (mpath[MUSIC_FIRST_TRACK][0] == 0) {
        for (int i = 0; i < nfiles; i++) {
            music_file& f = files[i];
            if (f.assigned) continue;
            lower_copy(f.name, low);
            if (!std::strstr(low, "menu") && !std::strstr(low, "title")) continue;
            give_track(MUSIC_FIRST_TRACK, folder, f, f.name);
            f.assigned = 1;
            std::fprintf(stderr, "music: menu track (2) auto-assigned from '%s'\n", f.name);
            break;
        }
    }
    // The rest fill the free numbers in order.
    int from = MUSIC_FIRST_TRACK;
    for (int i = 0; i < nfiles; i++) {
        music_file& f = files[i];
        if (f.assigned) continue;
        int t = from;
        while (t <= MUSIC_LAST_TRACK && mpath[t][0] != 0) t++;
        if (t > MUSIC_LAST_TRACK) break;
        give_track(t, folder, f, f.name);
        f.assigned = 1;
        std::fprintf(stderr, "music: track %d auto-assigned from '%s'\n", t, f.name);
        from = t + 1;
    }
}

void scan_music(void) {
    scan_dir();
    nhave = 0;
    for (int t = 0; t < MUSIC_TRACKS; t++) {
        have[t] = t >= MUSIC_FIRST_TRACK && mpath[t][0] != 0;
        nhave += have[t];
    }
}

int32_t spu_music_tracks(void) {
    scan_music();
    if (music_hooks.multiplayer_vanilla() || music_hooks.multiplayer_race_mode())
        return MUSIC_ONLINE_TRACKS;
    if (nhave == 0) return 0;
    return nsongs + 2 > MUSIC_MIN_TRACKS ? nsongs + 2 : MUSIC_MIN_TRACKS;
}

void spu_cd_play(int32_t track) {
    if (track < 0) {
        if (mp3_open) mus_play = 1;
        return;
    }
    if (nhave < 0) scan_music();
    // A track without a file plays one of the tracks that have one.
    if ((track < MUSIC_FIRST_TRACK || track > MUSIC_LAST_TRACK || !have[track]) && nhave > 0) {
        int k = ((track > MUSIC_FIRST_TRACK ? track : MUSIC_FIRST_TRACK) - MUSIC_FIRST_TRACK) % nhave;
        for (int t = MUSIC_FIRST_TRACK; t <= MUSIC_LAST_TRACK; t++)
            if (have[t] && k-- == 0) {
                track = t;
                break;
            }
    }
    if (mp3_open) {
        if (mp3_track == track) {
            mus_play = 1;
            return;
        }
        close_track();
    }
    mbi = mbn = 0;
    mfrac = 0;
    mp3_track = track;
    scan_dir();
    if (track < MUSIC_FIRST_TRACK || track > MUSIC_LAST_TRACK || mpath[track][0] == 0) {
        no_file(track, nullptr);
        return;
    }
    const char* path = mpath[track];
    SF_INFO info;
    mfile = open_decoder(path, &info);
    if (!mfile) {
        no_file(track, sf_strerror(nullptr));
        return;
    }
    mch = info.channels;
    mrate = info.samplerate;
    if (mch < 1 || mch > MUSIC_MAX_CHANNELS || mrate < 1) {
        sf_close(mfile);
        mfile = nullptr;
        no_file(track, "channels or rate not valid");
        return;
    }
    mstep = (uint32_t)((uint64_t)mrate * 65536u / SPU_RATE);
    mp3_open = 1;
    mus_play = 1;
    if (!cfg_init) read_settings();
    start_level(track);
    std::fprintf(stderr, "music: track %d -> %s\n", track, path);
}

void spu_cd_stop(void) { mus_play = 0; }

void spu_cd_mix(uint32_t record) { mix_addr = record; }

void cd_mix_refresh(void) {
    if (mix_addr == 0) return;
    uint32_t room = 0;
    const uint8_t* p = psx_ptr(mix_addr, &room);
    if (!p || room < 4) return; // no guest memory there: the volumes stay
    for (int i = 0; i < 4; i++) cd_atv[i] = p[i];
}

void music_sample(int32_t* left, int32_t* right) {
    *left = *right = 0;
    if (!mp3_open || !level_ready()) return;
    if (mbi >= mbn) {
        mbn = read_block();
        mbi = 0;
        if (mbn == 0) {
            song_end();
            if (!mp3_open || mbn == 0) {
                mus_play = 0;
                return;
            }
            if (!level_ready()) return; // the next song waits for its level
        }
    }
    int32_t l = mbuf[mbi * mch];
    int32_t r = mch >= 2 ? mbuf[mbi * mch + 1] : l;
    if (mgain != 1.0f) {
        l = spu_soft_knee(l, mgain);
        r = spu_soft_knee(r, mgain);
    }
    // Nearest frame, no interpolation.
    mfrac += mstep;
    mbi += (int)(mfrac >> 16);
    mfrac &= 0xFFFFu;
    *left = (l * cd_atv[0] + r * cd_atv[3]) >> 7;
    *right = (l * cd_atv[1] + r * cd_atv[2]) >> 7;
}

void music_gain_update(void) {
    if (!cfg_norm || !mus_play || mtrk_rms <= 0.0f) return;
    float g = target_gain();
    if (g > mgain) mgain = mgain * MUSIC_GAIN_STEP < g ? mgain * MUSIC_GAIN_STEP : g;
    else if (g < mgain) mgain = mgain / MUSIC_GAIN_STEP > g ? mgain / MUSIC_GAIN_STEP : g;
    gain_updates++;
    if (gain_updates % MUSIC_GAIN_LOG_EVERY == 0 && sfx_ms > 0.0)
        std::fprintf(stderr, "music: efectos %.1f dBFS, ganancia %+.1f dB\n",
                     10.0 * std::log10(sfx_ms) - MUSIC_SFX_DB_OFFSET, 20.0 * std::log10(mgain));
}

void music_restart(void) {
    close_track();
    mus_play = 0;
    mp3_track = -1;
    mbi = mbn = 0;
    mfrac = 0;
    mtrk_rms = 0.0f;
    mgain = 1.0f;
    mix_addr = 0;
    cd_atv[0] = MUSIC_UNITY;
    cd_atv[1] = 0;
    cd_atv[2] = MUSIC_UNITY;
    cd_atv[3] = 0;
    nbag = 0;
    rng = music_hooks.multiplayer_race_mode() ? MUSIC_SHUFFLE_ONLINE_SEED : 0;
    songs_restart();
}

int music_playing(void) { return mus_play; }
int music_open(void) { return mp3_open; }
uint32_t music_mix_addr(void) { return mix_addr; }

void music_install(void) {
    spu_hooks.music_playing = music_playing;
    spu_hooks.music_open = music_open;
    spu_hooks.music_sample = music_sample;
    spu_hooks.cd_mix_refresh = cd_mix_refresh;
    spu_hooks.music_gain_update = music_gain_update;
    spu_hooks.music_restart = music_restart;
    spu_hooks.music_mix_addr = music_mix_addr;
    cd_hooks.spu_cd_play = spu_cd_play;
    cd_hooks.spu_cd_stop = spu_cd_stop;
    cd_hooks.spu_music_tracks = spu_music_tracks;
    cd_hooks.spu_cd_mix = spu_cd_mix;
}

// ---------------------------------------------------------------------------
int music_track(void) { return mp3_open ? mp3_track : -1; }
float music_gain(void) { return mgain; }
float music_track_level(int track) {
    return track >= 0 && track < MUSIC_TRACKS && gcache[track] > 0.0f ? gcache[track] : 0.0f;
}
int music_level_pending(void) { return level_pending; }
void music_level_wait(void) {
    if (level_pending) level_finish();
}

void music_forget(void) {
    music_restart();
    std::memset(mpath, 0, sizeof mpath);
    std::memset(mname, 0, sizeof mname);
    std::memset(have, 0, sizeof have);
    std::memset(bad, 0, sizeof bad);
    std::memset(gcache, 0, sizeof gcache);
    nfiles = 0;
    nhave = -1;
    mscanned = 0;
    cfg_norm = cfg_match = 1;
    cfg_level = MUSIC_LEVEL_DEFAULT;
    cfg_offset = 0.0f;
    cfg_init = 0;
    gain_updates = 0;
    rng = 0;
    soundtrack = nullptr;
    nsoundtrack = 0;
}
