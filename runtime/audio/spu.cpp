// The sound processor's registers, voices and mixer: ADPCM decoding with loop flags, pitch
// with linear interpolation and modulation, ADSR envelopes, volumes, key on and off, ENDX,
// sound RAM transfers, and the catch-up that renders the output in guest time.
#include "runtime/audio/spu.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/audio/sounds.h"
#include "runtime/core/cpu.h"
#include "runtime/core/rollback_tick.h"
#include "runtime/core/io.h"

spu_state spu;
int16_t spu_outb[SPU_OUT_FRAMES * 2];
int spu_outn;
double sfx_ms;

namespace {
int music_absent(void) { return 0; }
void music_sample_absent(int32_t* l, int32_t* r) { *l = *r = 0; }
void nothing(void) {}
uint32_t mix_addr_absent(void) { return 0; }
const car_audio_clip* car_take_absent(int, uint32_t) { return nullptr; }
void car_detach_absent(void (*)(void)) {}
int zero(void) { return 0; }

// Car clips in use, copied at key-on. Voices refer to them by index and generation, so the
// voice state holds no pointer; the table is emptied when the car layer frees its clips.
constexpr uint32_t CAR_CLIPS = 4096;
car_audio_clip car_clips[CAR_CLIPS];
uint32_t car_clip_n;
uint32_t car_clip_gen = 1;
int car_clips_full_logged;

// Effects loudness window and boost cache.
int blk_n;
double blk_sum;
int blk_act;
int boost_db = -1;
float boost_gain = 1.0f;

// Recently decoded blocks, by content and history (a pure memo: results never differ).
struct decode_memo {
    uint64_t k0, k1, hh;
    int16_t s[28];
    uint32_t used;
};
constexpr uint32_t DECODE_MEMOS = 2048;
decode_memo memos[DECODE_MEMOS];

constexpr int32_t FPOS[5] = {0, 60, 115, 98, 122};
constexpr int32_t FNEG[5] = {0, 0, -52, -55, -60};

inline int32_t clamp16(int32_t x) { return x < -32768 ? -32768 : x > 32767 ? 32767 : x; }

// A volume register: sweep mode plays at the fixed level, else a signed 15-bit volume.
inline int32_t volume(uint16_t r) {
    if (r & 0x8000u) return 0x3FFF;
    return (int32_t)(int16_t)(uint16_t)(r << 1) >> 1;
}

// Samples of a voice's replacement, or null when it has none (or it is gone).
const int16_t* pcm_samples(const spu_voice& v) {
    if (v.pcm == 0) return nullptr;
    if (v.car_clip) {
        if (v.pcm_gen != car_clip_gen || v.pcm > car_clip_n) return nullptr;
        return car_clips[v.pcm - 1].samples;
    }
    if ((int)v.pcm > nsfx || sfx == nullptr) return nullptr;
    return sfx[v.pcm - 1].samples;
}

void voice_stop(spu_voice& v) {
    v.env_state = SPU_ENV_OFF;
    v.env_level = 0;
    v.pcm = 0;
    v.out = 0;
}

// One envelope step of a voice whose envelope runs: state, level and wait are the voice's
// env_state, env_level and env_wait.
inline void envelope_step(int32_t& state, int32_t& level, int32_t& wait_left, uint32_t lo,
                          uint32_t hi) {
    if (wait_left > 0) {
        wait_left--;
        return;
    }
    int32_t shift, step;
    bool slow = false, proportional = false;
    switch (state) {
    case SPU_ENV_ATTACK:
        shift = (lo >> 10) & 31;
        step = 7 - (int32_t)((lo >> 8) & 3);
        slow = (lo & 0x8000u) != 0;
        break;
    case SPU_ENV_DECAY:
        shift = (lo >> 4) & 15;
        step = -8;
        proportional = true;
        break;
    case SPU_ENV_SUSTAIN:
        shift = (hi >> 8) & 31;
        if (hi & 0x4000u) {
            step = (int32_t)((hi >> 6) & 3) - 8;
            proportional = (hi & 0x8000u) != 0;
        } else {
            step = 7 - (int32_t)((hi >> 6) & 3);
            slow = (hi & 0x8000u) != 0;
        }
        break;
    default: // release
        shift = hi & 31;
        step = -8;
        proportional = ((hi >> 5) & 1) != 0;
        break;
    }
    int32_t e = shift > 11 ? shift - 11 : 0;
    if (shift < 11) step *= 1 << (11 - shift);
    int32_t wait = (slow && level > 0x6000) ? (4 << e) : (1 << e);
    if (proportional) step = (level * step) >> 15;
    wait_left = wait - 1;
    int32_t next = level + step;
    level = next < 0 ? 0 : next > 0x7FFF ? 0x7FFF : next;
    switch (state) {
    case SPU_ENV_ATTACK:
        if (next > 0x7FFE) state = SPU_ENV_DECAY;
        break;
    case SPU_ENV_DECAY:
        if (level <= (int32_t)(((lo & 15) + 1) * 2048)) state = SPU_ENV_SUSTAIN;
        break;
    case SPU_ENV_RELEASE:
        if (next <= 0) state = SPU_ENV_OFF;
        break;
    default:
        break;
    }
}

inline void envelope_step(spu_voice& v, uint32_t lo, uint32_t hi) {
    envelope_step(v.env_state, v.env_level, v.env_wait, lo, hi);
}

// Loudness of the effects mix, which the music normalisation follows: a window ends after
// SPU_LOUDNESS_WINDOW samples.
void window_end() {
    double mean = blk_sum / blk_n;
    if (2 * blk_act >= blk_n && mean > 1000.0)
        sfx_ms = sfx_ms <= 0.0 ? mean : 0.99 * sfx_ms + 0.01 * mean;
    blk_n = 0;
    blk_sum = 0.0;
    blk_act = 0;
    spu_hooks.music_gain_update();
}

inline void measure(int32_t l, int32_t r) {
    blk_n++;
    blk_sum += ((double)l * l + (double)r * r) * 0.5;
    if (l < -32 || l > 32 || r < -32 || r > 32) blk_act++;
    if (blk_n >= SPU_LOUDNESS_WINDOW) window_end();
}

// n silent samples measured at once: each adds nothing to the sum and is not active, so only
// the count moves and the windows that end among them end in turn.
void measure_silence(int n) {
    while (n > 0) {
        const int k = n < SPU_LOUDNESS_WINDOW - blk_n ? n : SPU_LOUDNESS_WINDOW - blk_n;
        blk_n += k;
        n -= k;
        if (blk_n >= SPU_LOUDNESS_WINDOW) window_end();
    }
}

// Output is rendered in batches, voice by voice: registers cannot change inside a batch
// (every write catches up first), voices depend on each other only through pitch
// modulation (voice v reads voice v-1's output of the same sample), and everything after
// the voices runs per sample in order. The result equals rendering sample by sample.
constexpr int BATCH = 256;

inline int32_t modulated_step(int32_t pitch, int32_t m) {
    int32_t step = ((m + 0x8000) * pitch) >> 15;
    return step < 0 ? 0 : step > 0x3FFF ? 0x3FFF : step;
}

// A voice playing its replacement samples.
void render_pcm_voice(int vi, int n, const int32_t* mod, bool noise, int32_t* out, int32_t* lsum,
                      int32_t* rsum) {
    spu_voice& v = spu.vc[vi];
    const uint16_t* vr = spu.reg + 8 * vi;
    const int32_t pitch = vr[SPU_V_PITCH] > 0x3FFF ? 0x3FFF : vr[SPU_V_PITCH];
    const int32_t vol_l = volume(vr[SPU_V_VOL_L]), vol_r = volume(vr[SPU_V_VOL_R]);
    int i = 0;
    for (; i < n && v.env_state != SPU_ENV_OFF; i++) {
        int32_t step = mod ? modulated_step(pitch, mod[i]) : pitch;
        const int16_t* pcm = pcm_samples(v);
        uint64_t at = v.pcm_pos >> 16;
        if (pcm != nullptr && at >= v.pcm_frames) {
            spu.endx |= 1u << vi;
            if (!v.pcm_loop) {
                pcm = nullptr;
            } else {
                at = v.pcm_loop_start + (at - v.pcm_frames) % (v.pcm_frames - v.pcm_loop_start);
                v.pcm_pos = at << 16 | (v.pcm_pos & 0xFFFFu);
            }
        }
        if (pcm == nullptr) { // ran out, or its clip is gone
            voice_stop(v);
            break;
        }
        int32_t sample = pcm[at];
        if (at + 1 < v.pcm_frames)
            sample += (int32_t)(((int64_t)(pcm[at + 1] - pcm[at]) * (int64_t)(v.pcm_pos & 0xFFFFu)) >> 16);
        v.pcm_pos += (uint64_t)step * v.pcm_rate * 16u / v.pcm_base_rate;
        if (noise) sample = 0;
        int32_t o = (sample * v.env_level) >> 15;
        out[i] = o;
        envelope_step(v, vr[SPU_V_ADSR_LO], vr[SPU_V_ADSR_HI]);
        lsum[i] += (o * vol_l) >> 15;
        rsum[i] += (o * vol_r) >> 15;
    }
    for (; i < n; i++) out[i] = 0;
    v.out = out[n - 1];
}

// A voice playing ADPCM data from sound RAM. The hot state lives in locals; the block
// change goes through the voice record.
// Segments of a voice that is not pitch-modulated: while its envelope waits and its source
// position stays inside the decoded block, the level is constant and the position a plain
// counter, so such a stretch needs no branch per sample. Shorter stretches go sample by
// sample.
constexpr int32_t MIN_SEGMENT = 4;

// Samples from now that keep the level (the last of them takes the envelope step) and the
// source inside the block, at most left.
inline int32_t segment_length(int32_t left, int32_t wait_left, uint32_t step, uint32_t counter,
                              uint32_t pos) {
    int32_t k = left;
    if (wait_left < k - 1) k = wait_left + 1;
    if (step != 0) {
        // every sample j of the segment keeps pos + ((counter + j step) >> 12) <= 28
        const uint32_t room = (29u - pos) * 4096u - 1u - counter;
        const uint32_t ks = room / step;
        if (ks < (uint32_t)k) k = (int32_t)ks;
    }
    return k;
}

// k samples of the segment into out: the source is prev, cur and the block from pos on;
// level is 0 for a voice in noise mode.
inline void render_segment(const int16_t* block, int32_t k, uint32_t step, int32_t level,
                           uint32_t& counter, uint32_t& pos, int32_t& prev, int32_t& cur,
                           int32_t* __restrict out) {
    int32_t src[30];
    const uint32_t last = (counter + (uint32_t)k * step) >> 12; // source samples taken
    src[0] = prev;
    src[1] = cur;
    for (uint32_t t = 0; t < last; t++) src[2 + t] = block[pos + t];
    uint32_t c = counter;
    for (int32_t j = 0; j < k; j++) {
        c += step;
        const uint32_t a = c >> 12;
        const int32_t p0 = src[a], p1 = src[a + 1];
        const int32_t sample = p0 + (((p1 - p0) * (int32_t)(c & 0xFFFu)) >> 12);
        out[j] = (sample * level) >> 15;
    }
    prev = src[last];
    cur = src[last + 1];
    pos += last;
    counter = c & 0xFFFu;
}

// The voice's outputs, in the mix: left and right sums of (out x volume) >> 15.
void mix_voice(const int32_t* __restrict out, int n, int32_t vol_l, int32_t vol_r,
               int32_t* __restrict lsum, int32_t* __restrict rsum) {
    for (int i = 0; i < n; i++) {
        lsum[i] += (out[i] * vol_l) >> 15;
        rsum[i] += (out[i] * vol_r) >> 15;
    }
}

template <bool MOD>
__attribute__((noinline)) void render_adpcm_voice(int vi, int n, const int32_t* __restrict mod,
                                                  bool noise, int32_t* __restrict out,
                                                  int32_t* __restrict lsum,
                                                  int32_t* __restrict rsum) {
    spu_voice& v = spu.vc[vi];
    const uint16_t* vr = spu.reg + 8 * vi;
    const int32_t pitch = vr[SPU_V_PITCH] > 0x3FFF ? 0x3FFF : vr[SPU_V_PITCH];
    const int32_t vol_l = volume(vr[SPU_V_VOL_L]), vol_r = volume(vr[SPU_V_VOL_R]);
    const uint32_t lo = vr[SPU_V_ADSR_LO], hi = vr[SPU_V_ADSR_HI];
    uint32_t counter = v.counter;
    uint32_t pos = (uint32_t)v.block_pos;
    int32_t prev = v.prev, cur = v.cur;
    int32_t state = v.env_state, level = v.env_level, wait_left = v.env_wait;
    int i = 0;
    for (; i < n && state != SPU_ENV_OFF; i++) {
        if constexpr (!MOD) {
            const int32_t k = segment_length(n - i, wait_left, (uint32_t)pitch, counter, pos);
            if (k >= MIN_SEGMENT) {
                render_segment(v.block, k, (uint32_t)pitch, noise ? 0 : level, counter, pos, prev,
                               cur, out + i);
                i += k - 1;
                if (wait_left >= k) {
                    wait_left -= k;
                } else {
                    wait_left = 0;
                    envelope_step(state, level, wait_left, lo, hi);
                }
                continue;
            }
        }
        uint32_t step = (uint32_t)(MOD ? modulated_step(pitch, mod[i]) : pitch);
        uint32_t c = counter + step;
        uint32_t adv = c >> 12;
        uint32_t np = pos + adv;
        int32_t sample;
        if (np <= 28u) {
            // Within the block, without branches: after adv fetches cur is block[np - 1]
            // and prev the sample before it.
            int32_t b1 = v.block[np >= 1u ? np - 1u : 0u];
            int32_t b2 = v.block[np >= 2u ? np - 2u : 0u];
            int32_t ncur = adv >= 1u ? b1 : cur;
            prev = adv >= 2u ? b2 : adv == 1u ? cur : prev;
            cur = ncur;
            pos = np;
            counter = c & 0xFFFu;
        } else {
            counter = c;
            v.block_pos = (int32_t)pos;
            v.env_state = state;
            v.env_level = level;
            while (counter >= 4096u) {
                prev = cur;
                counter -= 4096u;
                if (v.block_pos > 27) {
                    uint8_t flags = spu.ram[((v.addr & 0x7FFF0u) + 1) & SPU_RAM_MASK];
                    if (flags & 1u) {
                        spu.endx |= 1u << vi;
                        v.addr = v.repeat_addr;
                        if (!(flags & 2u)) {
                            v.env_state = SPU_ENV_OFF;
                            v.env_level = 0;
                        }
                    } else {
                        v.addr = (v.addr + 16u) & SPU_RAM_MASK;
                    }
                    spu_decode(v);
                }
                cur = v.block[v.block_pos];
                v.block_pos++;
            }
            pos = (uint32_t)v.block_pos;
            state = v.env_state; // an end block without repeat silenced the voice
            level = v.env_level;
        }
        sample = prev + (((cur - prev) * (int32_t)counter) >> 12);
        int32_t o = noise ? 0 : (sample * level) >> 15;
        out[i] = o;
        if (state != SPU_ENV_OFF) envelope_step(state, level, wait_left, lo, hi);
    }
    for (; i < n; i++) out[i] = 0;
    mix_voice(out, n, vol_l, vol_r, lsum, rsum);
    v.counter = counter;
    v.block_pos = (int32_t)pos;
    v.prev = prev;
    v.cur = cur;
    v.env_state = state;
    v.env_level = level;
    v.env_wait = wait_left;
    v.out = out[n - 1];
}

// n (1..BATCH) stereo output samples.
void render_batch(int n) {
    const uint16_t* reg = spu.reg;
    int32_t lsum[BATCH], rsum[BATCH], L[BATCH], R[BATCH];
    int32_t buf_a[BATCH], buf_b[BATCH];
    bool silent_mix = true; // L and R all zero: no voice sounded, or the mix is muted or off
    if (reg[SPU_CONTROL] & SPU_CONTROL_ENABLE) {
        const uint32_t pmon = reg[SPU_PITCH_MOD_LO] | (uint32_t)reg[SPU_PITCH_MOD_HI] << 16;
        const uint32_t noise = reg[SPU_NOISE_LO] | (uint32_t)reg[SPU_NOISE_HI] << 16;
        std::memset(lsum, 0, sizeof(int32_t) * (size_t)n);
        std::memset(rsum, 0, sizeof(int32_t) * (size_t)n);
        int32_t* prev_out = buf_a; // the previous voice's output: the modulator
        int32_t* out = buf_b;
        bool prev_silent = true, none_sounded = true;
        for (int vi = 0; vi < SPU_VOICES; vi++) {
            spu_voice& v = spu.vc[vi];
            bool silent = v.env_state == SPU_ENV_OFF;
            if (silent) {
                v.out = 0;
            } else {
                none_sounded = false;
                const int32_t* mod = nullptr;
                if (vi >= 1 && ((pmon >> vi) & 1u)) {
                    if (prev_silent) std::memset(prev_out, 0, sizeof(int32_t) * (size_t)n);
                    mod = prev_out;
                }
                bool nz = ((noise >> vi) & 1u) != 0;
                if (v.pcm != 0) render_pcm_voice(vi, n, mod, nz, out, lsum, rsum);
                else if (mod) render_adpcm_voice<true>(vi, n, mod, nz, out, lsum, rsum);
                else render_adpcm_voice<false>(vi, n, nullptr, nz, out, lsum, rsum);
                int32_t* t = prev_out;
                prev_out = out;
                out = t;
            }
            prev_silent = silent;
        }
        if (!none_sounded && (reg[SPU_CONTROL] & SPU_CONTROL_UNMUTE)) {
            silent_mix = false;
            const int64_t ml = volume(reg[SPU_MAIN_VOL_L]), mr = volume(reg[SPU_MAIN_VOL_R]);
            for (int i = 0; i < n; i++) {
                L[i] = (int32_t)((ml * lsum[i]) >> 15);
                R[i] = (int32_t)((mr * rsum[i]) >> 15);
            }
        } else {
            std::memset(L, 0, sizeof(int32_t) * (size_t)n);
            std::memset(R, 0, sizeof(int32_t) * (size_t)n);
        }
    } else {
        std::memset(L, 0, sizeof(int32_t) * (size_t)n);
        std::memset(R, 0, sizeof(int32_t) * (size_t)n);
    }
    // The boost setting cannot change while a batch renders.
    const int b = spu_hooks.settings_sfxboost();
    if (b != boost_db) {
        boost_db = b;
        boost_gain = std::pow(10.0f, (float)b / 20.0f);
    }
    // A silent mix without music (the boost keeps zero at zero, and nothing in the loop below
    // starts the music): only the measure's count and zeros in the output.
    if (silent_mix && !(spu_hooks.music_playing() && spu_hooks.music_open())) {
        measure_silence(n);
        const int k = n < SPU_OUT_FRAMES - spu_outn ? n : SPU_OUT_FRAMES - spu_outn;
        if (k > 0) {
            std::memset(spu_outb + 2 * spu_outn, 0, sizeof(int16_t) * 2 * (size_t)k);
            spu_outn += k;
        }
        return;
    }
    for (int i = 0; i < n; i++) {
        int32_t l = L[i], r = R[i];
        measure(l, r);
        if (b != 0) {
            l = spu_soft_knee(l, boost_gain);
            r = spu_soft_knee(r, boost_gain);
        }
        if (spu_hooks.music_playing() && spu_hooks.music_open()) {
            int32_t ml = 0, mr = 0;
            spu_hooks.music_sample(&ml, &mr);
            l += ml;
            r += mr;
        }
        if (spu_outn < SPU_OUT_FRAMES) {
            spu_outb[2 * spu_outn] = (int16_t)clamp16(l);
            spu_outb[2 * spu_outn + 1] = (int16_t)clamp16(r);
            spu_outn++;
        }
    }
}

// The clip's place in the car-clip table, added when new; 0 when the table is full.
uint32_t car_clip_handle(const car_audio_clip& c) {
    for (uint32_t i = 0; i < car_clip_n; i++)
        if (car_clips[i].samples == c.samples && car_clips[i].frames == c.frames &&
            car_clips[i].rate == c.rate)
            return i + 1;
    if (car_clip_n == CAR_CLIPS) {
        if (!car_clips_full_logged) {
            car_clips_full_logged = 1;
            std::fprintf(stderr, "audio: too many car sounds at once; the game's own plays\n");
        }
        return 0;
    }
    car_clips[car_clip_n] = c;
    return ++car_clip_n;
}

void key_off(uint32_t mask) {
    for (int vi = 0; vi < SPU_VOICES; vi++) {
        spu_voice& v = spu.vc[vi];
        if ((mask >> vi) & 1u && v.env_state != SPU_ENV_OFF) {
            v.env_state = SPU_ENV_RELEASE;
            v.env_wait = 0;
        }
    }
}
} // namespace

namespace {
constexpr spu_hooks_t HOOKS_ABSENT = {
    music_absent,    music_absent,      music_sample_absent, nothing, nothing,
    nothing,         mix_addr_absent,   car_take_absent,     car_detach_absent,
    nothing,         zero,              zero,                zero,
};
} // namespace

spu_hooks_t spu_hooks = HOOKS_ABSENT;

void spu_hooks_set_defaults(void) { spu_hooks = HOOKS_ABSENT; }

namespace {
// The history filter over a block's shifted nibbles. s = base + ((fp h1 + fn h2 + 32) >> 6)
// is computed as (fp h1 + (fn h2 + 32 + 64 base)) >> 6, the same value, so that only one
// product and a shift lie between one sample and the next.
template <int F> inline void decode_filter(spu_voice& v, const int32_t* base) {
    if constexpr (F == 0) { // no history term: the samples are the shifted nibbles
        for (int i = 0; i < 28; i++) v.block[i] = (int16_t)base[i];
        v.hist1 = base[27];
        v.hist2 = base[26];
    } else {
        constexpr int32_t fp = FPOS[F], fn = FNEG[F];
        int32_t h1 = v.hist1, h2 = v.hist2;
        for (int i = 0; i < 28; i++) {
            int32_t s = (fp * h1 + (fn * h2 + 32 + base[i] * 64)) >> 6;
            if (__builtin_expect((uint32_t)(s + 32768) > 65535u, 0)) s = s < 0 ? -32768 : 32767;
            h2 = h1;
            h1 = s;
            v.block[i] = (int16_t)s;
        }
        v.hist1 = h1;
        v.hist2 = h2;
    }
}
} // namespace

void spu_decode(spu_voice& v) {
    uint32_t p = v.addr & 0x7FFF0u;
    uint8_t header = spu.ram[p];
    uint8_t flags = spu.ram[p + 1];
    if ((flags & 4u) && !v.repeat_set) v.repeat_addr = p;
    uint32_t filter = (header >> 4) & 7;
    if (filter > 4) filter = 4;
    uint32_t shift = header & 15;
    if (shift > 12) shift = 9;
    // A block's samples depend only on its 16 bytes and the two history samples, and game
    // samples (engines above all) play the same blocks over and over: remember recent ones.
    uint64_t k0, k1;
    std::memcpy(&k0, spu.ram + p, 8);
    std::memcpy(&k1, spu.ram + p + 8, 8);
    const uint64_t hh = (uint64_t)(uint32_t)v.hist1 << 32 | (uint32_t)v.hist2;
    uint64_t x = k0 * 0x9E3779B97F4A7C15ull ^ k1 * 0xC2B2AE3D27D4EB4Full ^ hh * 0x165667B19E3779F9ull;
    decode_memo& memo = memos[(x ^ (x >> 29)) >> 40 & (DECODE_MEMOS - 1)];
    if (memo.used && memo.k0 == k0 && memo.k1 == k1 && memo.hh == hh) {
        std::memcpy(v.block, memo.s, sizeof v.block);
        v.hist1 = v.block[27];
        v.hist2 = v.block[26];
        v.block_pos = 0;
        return;
    }
    int32_t base[28];
    for (int i = 0; i < 14; i++) {
        uint32_t byte = spu.ram[p + 2 + i];
        base[2 * i] = (int32_t)(int16_t)(uint16_t)(byte << 12) >> shift;
        base[2 * i + 1] = (int32_t)(int16_t)(uint16_t)((byte >> 4) << 12) >> shift;
    }
    switch (filter) {
    case 0: decode_filter<0>(v, base); break;
    case 1: decode_filter<1>(v, base); break;
    case 2: decode_filter<2>(v, base); break;
    case 3: decode_filter<3>(v, base); break;
    default: decode_filter<4>(v, base); break;
    }
    memo.used = 1;
    memo.k0 = k0;
    memo.k1 = k1;
    memo.hh = hh;
    std::memcpy(memo.s, v.block, sizeof memo.s);
    v.block_pos = 0;
}

void spu_keyon(uint32_t mask) {
    for (int vi = 0; vi < SPU_VOICES; vi++) {
        if (!((mask >> vi) & 1u)) continue;
        spu_voice& v = spu.vc[vi];
        const uint16_t* vr = spu.reg + 8 * vi;
        v.repeat_set = 0;
        v.counter = 0;
        v.env_wait = 0;
        v.env_state = SPU_ENV_ATTACK;
        v.env_level = 0;
        v.addr = (uint32_t)vr[SPU_V_START] * 8u;
        v.repeat_addr = (uint32_t)vr[SPU_V_REPEAT] * 8u;
        v.hist1 = v.hist2 = v.prev = v.cur = 0;
        spu_decode(v);
        v.pcm = 0;
        spu.endx &= ~(1u << vi);
        v.sfx_index = -1;
        v.car_clip = 0;

        uint32_t loop_start = 0;
        int repeat = 0;
        bool scanned = false;
        if (sfx_lookup_wanted()) {
            int e = sfx_find(v.addr, &loop_start, &repeat);
            scanned = true;
            if (e >= 0) {
                v.sfx_index = e;
                sfx_keyon_rules(vi, e);
                const sfx_entry& s = sfx[e];
                if (s.samples != nullptr) {
                    v.pcm = (uint32_t)e + 1;
                    v.pcm_frames = s.frames;
                    v.pcm_rate = s.rate;
                    v.pcm_base_rate = (uint32_t)s.base_rate;
                    v.pcm_pos = 0;
                    v.pcm_loop = repeat;
                    uint64_t ls = (uint64_t)loop_start * s.rate / (uint32_t)s.base_rate;
                    v.pcm_loop_start = ls < s.frames ? (uint32_t)ls : 0;
                }
            }
        }

        const car_audio_clip* clip = spu_hooks.car_audio_take(vi, vr[SPU_V_PITCH]);
        if (clip != nullptr && clip->samples != nullptr && clip->frames != 0 && clip->rate != 0) {
            uint32_t handle = car_clip_handle(*clip);
            if (handle != 0) {
                int loop = clip->loop;
                if (loop < 0) {
                    if (!scanned) sfx_hash(v.addr, &loop_start, &repeat);
                    loop = repeat;
                }
                uint32_t p = vr[SPU_V_PITCH];
                v.pcm = handle;
                v.pcm_gen = car_clip_gen;
                v.pcm_frames = clip->frames;
                v.pcm_rate = clip->rate;
                v.pcm_base_rate = p > 0x3FFF ? 176389u : p == 0 ? 44100u : p * 44100u >> 12;
                v.pcm_pos = 0;
                v.pcm_loop = loop != 0;
                v.pcm_loop_start = 0;
                v.car_clip = 1;
            }
        }
    }
}

void spu_sync(void) {
    // A re-simulated tick is not heard: the sample clock goes on from guest time alone.
    if (psx_rollback_resimulating()) return;
    uint64_t target = psx_cycles / SPU_CYCLES_PER_SAMPLE;
    if (spu.done >= target) return;
    if (target - spu.done > SPU_MAX_CATCHUP) spu.done = target - SPU_MAX_CATCHUP;
    while (spu.done < target) {
        uint64_t k = target - spu.done;
        int n = k > (uint64_t)BATCH ? BATCH : (int)k;
        render_batch(n);
        spu.done += (uint64_t)n;
    }
}

namespace {
// What the guest read of the sound processor during each online tick's first run, per
// snapshot slot, so that a re-simulation of the tick reads the same (the processor itself
// is neither clocked nor written while it runs).
constexpr uint32_t READ_LOG = 512;         // reads kept per tick; later ones are not kept
constexpr uint32_t READ_LOG_DMA = 0x200u;  // a sound RAM word read by DMA
struct read_log {
    uint32_t first_run; // the tick's first run that filled it
    uint32_t replay_run; // the re-simulation that reads it back
    uint32_t count, cursor;
    uint16_t index[READ_LOG];
    uint32_t value[READ_LOG];
};
read_log read_logs[PSX_ROLLBACK_SLOTS];

void log_read(uint32_t index, uint32_t value) {
    const int slot = psx_rollback_tick_slot();
    if (slot < 0) return;
    read_log& l = read_logs[slot];
    const uint32_t run = psx_rollback_first_run((uint32_t)slot);
    if (l.first_run != run) {
        l.first_run = run;
        l.count = 0;
    }
    if (l.count == READ_LOG) return;
    l.index[l.count] = (uint16_t)index;
    l.value[l.count++] = value;
}

// The answer of the same read in the tick's first run: reads are answered in order while
// they are the same reads; after the first that differs, or past the log, the processor's
// state as the re-simulation found it answers.
bool replayed_read(uint32_t index, uint32_t* value) {
    const int slot = psx_rollback_tick_slot();
    if (slot < 0) return false;
    read_log& l = read_logs[slot];
    if (l.first_run != psx_rollback_first_run((uint32_t)slot)) return false;
    const uint32_t run = psx_rollback_tick_run();
    if (l.replay_run != run) {
        l.replay_run = run;
        l.cursor = 0;
    }
    if (l.cursor >= l.count) return false;
    if (l.index[l.cursor] != index) {
        l.cursor = l.count;
        return false;
    }
    *value = l.value[l.cursor++];
    return true;
}

uint16_t register_value(uint32_t index) {
    if (index < 8u * SPU_VOICES) {
        uint32_t vi = index >> 3;
        if ((index & 7u) == SPU_V_ENV) {
            spu_sync();
            return (uint16_t)spu.vc[vi].env_level;
        }
        if ((index & 7u) == SPU_V_REPEAT) return (uint16_t)(spu.vc[vi].repeat_addr / 8u);
        return spu.reg[index];
    }
    switch (index) {
    case SPU_ENDX_LO:
        spu_sync();
        return (uint16_t)spu.endx;
    case SPU_ENDX_HI:
        spu_sync();
        return (uint16_t)(spu.endx >> 16);
    case SPU_TRANSFER_ADDR:
        return (uint16_t)(spu.taddr / 8u);
    case SPU_STATUS:
        return spu.reg[SPU_CONTROL] & 0x3Fu;
    default:
        return spu.reg[index];
    }
}
} // namespace

uint16_t spu_read(uint32_t index) {
    index &= 0x1FFu;
    if (psx_rollback_resimulating()) {
        uint32_t v;
        if (replayed_read(index, &v)) return (uint16_t)v;
        return register_value(index); // not clocked: its state when the window opened
    }
    const uint16_t v = register_value(index);
    log_read(index, v);
    return v;
}

void spu_write(uint32_t index, uint16_t value) {
    if (psx_rollback_resimulating()) return;
    index &= 0x1FFu;
    spu_sync();
    spu.reg[index] = value;
    if (index < 8u * SPU_VOICES) {
        if ((index & 7u) == SPU_V_REPEAT) {
            spu_voice& v = spu.vc[index >> 3];
            v.repeat_addr = (uint32_t)value * 8u;
            v.repeat_set = 1;
        }
        return;
    }
    switch (index) {
    case SPU_KEY_ON_LO: spu_keyon(value); break;
    case SPU_KEY_ON_HI: spu_keyon(((uint32_t)value << 16) & 0xFFFFFFu); break;
    case SPU_KEY_OFF_LO: key_off(value); break;
    case SPU_KEY_OFF_HI: key_off(((uint32_t)value << 16) & 0xFFFFFFu); break;
    case SPU_TRANSFER_ADDR: spu.taddr = (uint32_t)value * 8u; break;
    case SPU_TRANSFER_DATA:
        spu.ram[spu.taddr & 0x7FFFEu] = (uint8_t)value;
        spu.ram[(spu.taddr & 0x7FFFEu) + 1] = (uint8_t)(value >> 8);
        spu.taddr = (spu.taddr + 2u) & SPU_RAM_MASK;
        break;
    default: break;
    }
}

void spu_dma(uint8_t* word, int direction) {
    if (psx_rollback_resimulating()) {
        // Sound RAM is neither loaded nor its transfer address moved; a read answers what
        // the first run read.
        if (direction) return;
        uint32_t v;
        if (!replayed_read(READ_LOG_DMA, &v))
            std::memcpy(&v, spu.ram + (spu.taddr & 0x7FFFCu), 4);
        std::memcpy(word, &v, 4);
        return;
    }
    uint8_t* r = spu.ram + (spu.taddr & 0x7FFFCu);
    if (!direction) {
        uint32_t v;
        std::memcpy(&v, r, 4);
        log_read(READ_LOG_DMA, v);
    }
    if (direction) std::memcpy(r, word, 4);
    else std::memcpy(word, r, 4);
    spu.taddr = (spu.taddr + 4u) & SPU_RAM_MASK;
}

void spu_reset(void) {
    spu_hooks.car_audio_clear_pending();
    std::memset(spu.reg, 0, sizeof spu.reg);
    std::memset(spu.vc, 0, sizeof spu.vc);
    spu.endx = 0;
    spu.taddr = 0;
    spu_outn = 0;
    spu.done = psx_cycles / SPU_CYCLES_PER_SAMPLE;
}

void car_pcm_detach(void) {
    for (spu_voice& v : spu.vc) {
        if (!v.car_clip) continue;
        v.pcm = 0;
        v.car_clip = 0;
        v.env_state = SPU_ENV_OFF;
        v.env_level = 0;
    }
    car_clip_n = 0;
    car_clip_gen++;
}

void spu_install(void) {
    io_hooks.spu_read = spu_read;
    io_hooks.spu_write = spu_write;
    io_hooks.spu_dma = spu_dma;
    io_hooks.spu_reset = spu_reset;
    io_hooks.spu_frame = spu_frame;
}

void spu_mix_forget(void) {
    blk_n = 0;
    blk_sum = 0.0;
    blk_act = 0;
    sfx_ms = 0.0;
    boost_db = -1;
    boost_gain = 1.0f;
}
