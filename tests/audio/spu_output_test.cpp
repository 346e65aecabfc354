// The sound processor's output: the raw dump against a slow per-sample model, the boost and
// loudness window, silence during transitions, the music and car seams, the volume trace,
// and the SDL queue with priming and limits (SDL's dummy driver, no device needed).
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/audio/sounds.h"
#include "runtime/audio/spu.h"
#include "runtime/core/cpu.h"

namespace {

// Zeroing the handle makes a second call harmless. SDL chooses its audio driver when the audio
// subsystem starts, so the subsystem is shut down too; otherwise a later test's SDL_AUDIODRIVER
// would have no effect.
void close_device() {
    if (spu_dev != 0) SDL_CloseAudioDevice(spu_dev);
    spu_dev = 0;
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The variables are unset before spu_forget_environment, so settings read afterwards cannot come
// from an earlier test. A test therefore sets its own variables and hooks after this call.
// SDL_AUDIODRIVER, AUDIODEV and the counters and switches behind the fake hooks are not touched
// here; each test that depends on them sets them itself.
void fresh() {
    close_device();
    unsetenv("SK_AUDIODUMP");
    unsetenv("SK_VOLTRACE");
    unsetenv("SK_AUDIO_STATS");
    unsetenv("SK_NOSOUND");
    psx_core_reset();
    spu_hooks_set_defaults();
    sfx_unload();
    spu_forget_environment();
    spu_mix_forget();
    transition_audio = 0;
    spu_core_restart();
    spu_reset();
}

// The process id keeps test processes that run side by side from writing the same dump.
std::string temp_path(const std::string& leaf) {
    return ::testing::TempDir() + "spu_" + std::to_string(::getpid()) + "_" + leaf;
}

// Joins byte pairs low byte first into samples, left and right alternating. A dump that cannot be
// opened gives an empty vector, so the size checks of the callers fail instead of a read going
// wrong.
std::vector<int16_t> read_dump(const std::string& path) {
    std::vector<int16_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t b[2];
    while (std::fread(b, 1, 2, f) == 2) out.push_back((int16_t)(b[0] | b[1] << 8));
    std::fclose(f);
    return out;
}

// The clock moves before spu_frame, so each call finds one full vertical blank of new samples to
// render: 735 per frame.
void frames(int n) {
    for (int i = 0; i < n; i++) {
        psx_cycles += PSX_VBLANK_CYCLES;
        spu_frame();
    }
}

// The transfer address register counts in units of 8 bytes, so addr must be a multiple of 8:
// 0x1000 is written as 0x200. The loop reads bytes[i + 1], so the data must have an even length.
void upload(uint32_t addr, const std::vector<uint8_t>& bytes) {
    spu_write(SPU_TRANSFER_ADDR, (uint16_t)(addr / 8));
    for (size_t i = 0; i < bytes.size(); i += 2)
        spu_write(SPU_TRANSFER_DATA, (uint16_t)(bytes[i] | bytes[i + 1] << 8));
}

// ---------------------------------------------------------------------------
// The slow model: a straightforward reading of the console's rules, one voice and one
// output sample at a time, sharing nothing with the product.
struct model_voice {
    bool on = false;
    // source samples in play order; dies_at = index of the first sample after an end
    // block without repeat, -1 while unknown
    std::vector<int32_t> src;
    int64_t dies_at = -1;
    uint32_t next_block = 0, repeat = 0;
    // The last two decoded samples, h1 the newer. They carry over from block to block, because the
    // prediction at the start of a block uses the end of the one before.
    int32_t h1 = 0, h2 = 0;
    uint64_t position = 0; // sum of the pitch steps, 4,096 = one source sample
    // States: 0 off, 1 attack, 2 decay, 3 sustain, 4 release. The level stays within 0 to 0x7FFF,
    // and countdown is the number of samples still to pass before the next envelope step.
    int state = 0, level = 0, countdown = 0;
};

struct model {
    const uint8_t* ram;
    uint16_t reg[512] = {};
    model_voice v[24];

    // Appends the 28 samples of one 16-byte block to src and works out where the next block lies.
    // Byte 0 holds filter and shift, byte 1 the flags, and the other 14 bytes two nibbles each.
    void decode_next(model_voice& m) {
        // The mask aligns the address to 16 bytes and wraps it within 512 KB, so the ram index
        // stays in range whatever the start or repeat register holds.
        uint32_t base = m.next_block & 0x7FFF0u;
        uint8_t header = ram[base], flags = ram[base + 1];
        if (flags & 4) m.repeat = base;
        // The coefficient tables have five entries, so filter numbers 5 to 7 are held at 4.
        int filter = std::min((header >> 4) & 7, 4);
        int shift = header & 15;
        // Shifts 13 to 15 act as 9. The second block of sample B has header 0x3D, which is filter
        // 3 with shift 13, to exercise this.
        if (shift >= 13) shift = 9;
        static const int pos[5] = {0, 60, 115, 98, 122}, neg[5] = {0, 0, -52, -55, -60};
        for (int i = 0; i < 28; i++) {
            // The low nibble of a byte plays before the high one.
            int nib = (ram[base + 2 + i / 2] >> ((i % 2) * 4)) & 15;
            int raw = nib >= 8 ? nib - 16 : nib;            // signed nibble
            int s = (raw * 4096) >> shift;                   // top of a half-word, shifted
            // The coefficients are in 64ths and the 32 rounds to nearest. The result is clamped
            // before it enters the history, so later predictions build on the clamped value.
            s += (pos[filter] * m.h1 + neg[filter] * m.h2 + 32) >> 6;
            s = std::max(-32768, std::min(32767, s));
            m.h2 = m.h1;
            m.h1 = s;
            m.src.push_back(s);
        }
        if (flags & 1) {
            // src already holds this block, so its size is the index of the first sample that does
            // not exist. Sample B has two blocks, which gives 56.
            if (!(flags & 2)) m.dies_at = (int64_t)m.src.size();
            m.next_block = m.repeat;
        } else {
            m.next_block = (base + 16) & 0x7FFFFu;
        }
    }
    // Decodes only as far as index k needs and stops for good once the end is known. Indexes
    // before the first sample or past the end read as 0, which lets the interpolation start from
    // silence.
    int32_t source(model_voice& m, int64_t k) {
        if (k < 0) return 0;
        while ((int64_t)m.src.size() <= k && m.dies_at < 0) decode_next(m);
        return k < (int64_t)m.src.size() ? m.src[k] : 0;
    }
    // Resets the whole voice, including position, history and level. The repeat address comes from
    // the voice's register at this moment, but a block with flag 4 replaces it during decoding.
    void key_on(int i) {
        model_voice& m = v[i];
        m = model_voice{};
        m.on = true;
        m.state = 1;
        m.next_block = reg[8 * i + 3] * 8u;
        m.repeat = reg[8 * i + 7] * 8u;
    }
    // A voice that is off stays off. Clearing the countdown lets the first release step happen on
    // the next sample instead of waiting out the previous phase's delay.
    void key_off(int i) {
        if (v[i].state != 0) {
            v[i].state = 4;
            v[i].countdown = 0;
        }
    }
    // Advances the level by at most one step per sample. The state selects shift, step and curve
    // from the two envelope registers, and a single piece of arithmetic then serves all four
    // phases.
    void envelope(model_voice& m, uint16_t lo, uint16_t hi) {
        if (m.state == 0) return;
        if (m.countdown > 0) {
            m.countdown--;
            return;
        }
        int shift = 0, step = 0;
        bool slow = false, prop = false;
        // The step is 7 down to 4. For voice 0, lo = 0x1939 gives shift 6 and step 6, so the level
        // rises by 6 << 5 = 192 a sample.
        if (m.state == 1) { shift = (lo >> 10) & 31; step = 7 - ((lo >> 8) & 3); slow = lo >> 15; }
        if (m.state == 2) { shift = (lo >> 4) & 15; step = -8; prop = true; }
        if (m.state == 3) {
            shift = (hi >> 8) & 31;
            bool down = (hi >> 14) & 1;
            // Falling steps run from -8 to -5, rising ones from 7 to 4. Voice 0 has hi = 0xCC88:
            // falling, proportional, shift 12, step -6.
            step = down ? ((hi >> 6) & 3) - 8 : 7 - ((hi >> 6) & 3);
            if (down) prop = hi >> 15;
            else slow = hi >> 15;
        }
        if (m.state == 4) { shift = hi & 31; step = -8; prop = (hi >> 5) & 1; }
        // Shifts below 11 enlarge the step, and shifts above 11 leave it alone and spread it over
        // more samples. Shift 8 with step -8 gives -64 every sample, while shift 12 takes one step
        // every 2 samples.
        int64_t inc = shift < 11 ? (int64_t)step << (11 - shift) : step;
        int wait = 1 << (shift > 11 ? shift - 11 : 0);
        // A slow rise takes four times as long above 0x6000.
        if (slow && m.level > 0x6000) wait *= 4;
        // Scales the fall by the current level. Rounding down matters: a small level still loses
        // at least 1 per step, so the curve reaches zero instead of stalling above it.
        if (prop) inc = (int64_t)std::floor((double)m.level * (double)inc / 32768.0);
        m.countdown = wait - 1;
        int64_t raw = m.level + inc;
        m.level = (int)std::max<int64_t>(0, std::min<int64_t>(0x7FFF, raw));
        // One step changes the state at most once, so decay begins on a later step than the one
        // that tops out the attack. A sustain setting of 15, as in voice 1, puts the target at
        // 32768, above the highest level, so decay ends after its first step.
        if (m.state == 1 && raw >= 0x7FFF) m.state = 2;
        else if (m.state == 2 && m.level <= ((lo & 15) + 1) * 2048) m.state = 3;
        else if (m.state == 4 && raw <= 0) m.state = 0;
    }
    // With bit 15 set the volume is a fixed 0x3FFF. Otherwise the low 15 bits are a signed number:
    // 0x4000 is -16384 and 0x5000 is -12288.
    static int vol(uint16_t r) {
        if (r & 0x8000) return 0x3FFF;
        int x = r & 0x7FFF;
        return x >= 0x4000 ? x - 0x8000 : x;
    }
    // Voices run in ascending order because each one can be modulated by the output of the voice
    // just before it in this same sample.
    void sample(int16_t* left, int16_t* right) {
        int64_t ls = 0, rs = 0;
        int modulator = 0;
        uint32_t pmon = reg[0xC8] | reg[0xC9] << 16;
        for (int i = 0; i < 24; i++) {
            model_voice& m = v[i];
            int out = 0;
            if (m.state != 0) {
                int step = std::min<int>(reg[8 * i + 2], 0x3FFF);
                // Voice 0 has no voice before it, so its bit is ignored. The factor is (modulator
                // + 32768) / 32768: a silent modulator leaves the pitch alone, and one at 16384
                // turns 0x1F00 (7936) into 11904.
                if (i > 0 && (pmon >> i) & 1)
                    step = std::max(0, std::min(0x3FFF, (int)(((int64_t)(modulator + 32768) * step) >> 15)));
                // The position moves before the sources are read. At pitch 0x1000 the first output
                // has fetched = 1 and frac = 0, so the result is prev, the 0 before the sample: a
                // voice's first output is silent.
                uint64_t before = m.position / 4096;
                m.position += (uint64_t)step;
                int64_t fetched = (int64_t)(m.position / 4096);
                int frac = (int)(m.position % 4096);
                int32_t cur = source(m, fetched - 1), prev = source(m, fetched - 2);
                // Must follow the source() calls, because decoding is what sets dies_at. Zeroing
                // the level here already silences the current sample, and the envelope call below
                // then leaves the voice off.
                if (m.dies_at >= 0 && fetched > m.dies_at && (int64_t)before <= m.dies_at) {
                    m.state = 0;
                    m.level = 0;
                }
                // Products are rounded down, also when negative, as an arithmetic right shift
                // would do. Plain integer division would round toward zero and differ by one on
                // negative samples.
                int s = prev + (int)std::floor((double)(cur - prev) * frac / 4096.0);
                // Uses the level from before this sample's envelope step, so a newly keyed voice
                // starts at level 0.
                out = (int)std::floor((double)s * m.level / 32768.0);
                envelope(m, reg[8 * i + 4], reg[8 * i + 5]);
                // Each voice is rounded by itself before it is added, so rounding only the sum
                // would give other values. The sums are wide and are clamped only after the main
                // volume.
                ls += (int64_t)std::floor((double)out * vol(reg[8 * i]) / 32768.0);
                rs += (int64_t)std::floor((double)out * vol(reg[8 * i + 1]) / 32768.0);
            }
            // The modulator is taken after the envelope but before the voice volumes, so a voice
            // turned down to nothing can still modulate. A voice that is off passes on 0.
            modulator = out;
        }
        int64_t L = (int64_t)std::floor((double)vol(reg[0xC0]) * (double)ls / 32768.0);
        int64_t R = (int64_t)std::floor((double)vol(reg[0xC1]) * (double)rs / 32768.0);
        *left = (int16_t)std::max<int64_t>(-32768, std::min<int64_t>(32767, L));
        *right = (int16_t)std::max<int64_t>(-32768, std::min<int64_t>(32767, R));
    }
};

// A block with pseudo-random nibbles.
std::array<uint8_t, 16> noisy_block(uint8_t header, uint8_t flags, uint32_t& seed) {
    std::array<uint8_t, 16> b{};
    b[0] = header;
    b[1] = flags;
    for (int i = 2; i < 16; i++) {
        // The seed is the caller's variable, so successive blocks differ while every run of the
        // test gets the same data.
        seed = seed * 1103515245u + 12345u;
        b[i] = (uint8_t)(seed >> 16);
    }
    return b;
}

// Renders a timed list of register writes through the product into a dump, then replays the list
// through the model and compares every sample of both channels.
TEST(AudioDump, KeyedSamplesRenderAsTheSlowModelComputes) {
    fresh();
    std::string path = temp_path("dump.raw");
    setenv("SK_AUDIODUMP", path.c_str(), 1);

    uint32_t seed = 7;
    std::vector<uint8_t> a, b;
    // Sample A loops: its first block sets the repeat address and its third ends with repeat.
    // Items in a braced list are evaluated from left to right, so the order in which seed is used
    // is fixed.
    for (auto blk : {noisy_block(0x02, 4, seed), noisy_block(0x25, 0, seed), noisy_block(0x43, 3, seed)})
        a.insert(a.end(), blk.begin(), blk.end());
    for (auto blk : {noisy_block(0x14, 0, seed), noisy_block(0x3D, 1, seed)})
        b.insert(b.end(), blk.begin(), blk.end());
    upload(0x1000, a);
    upload(0x3000, b);

    // Entries must be in ascending cycle order: advance_to cannot go back, and the replay takes
    // them from the front.
    struct write { uint64_t cycle; uint32_t index; uint16_t value; };
    const std::vector<write> writes = {
        {0, SPU_CONTROL, 0xC000},
        {0, SPU_MAIN_VOL_L, 0x3FFF},
        {0, SPU_MAIN_VOL_R, 0x2ABC},
        // voice 0: sample A, odd pitch, attack shift 6 step 6, decay shift 3 to level 9,
        // exponential sustain fall, linear release shift 8; right volume negative
        {0, 8 * 0 + SPU_V_START, 0x1000 / 8}, {0, 8 * 0 + SPU_V_PITCH, 0x0C37},
        {0, 8 * 0 + SPU_V_ADSR_LO, 0x1939}, {0, 8 * 0 + SPU_V_ADSR_HI, 0xCC88},
        {0, 8 * 0 + SPU_V_VOL_L, 0x3000}, {0, 8 * 0 + SPU_V_VOL_R, 0x5000},
        // voice 1: sample B (ends without repeat), modulated by voice 0
        {0, 8 * 1 + SPU_V_START, 0x3000 / 8}, {0, 8 * 1 + SPU_V_PITCH, 0x1F00},
        {0, 8 * 1 + SPU_V_ADSR_LO, 0x880F}, {0, 8 * 1 + SPU_V_ADSR_HI, 0x0F24},
        {0, 8 * 1 + SPU_V_VOL_L, 0x8000}, {0, 8 * 1 + SPU_V_VOL_R, 0x1234},
        {0, SPU_PITCH_MOD_LO, 0x0002},
        // voice 5: sample A, started later, pitch changed while it plays
        {0, 8 * 5 + SPU_V_START, 0x1000 / 8}, {0, 8 * 5 + SPU_V_PITCH, 0x2000},
        {0, 8 * 5 + SPU_V_VOL_L, 0x2000}, {0, 8 * 5 + SPU_V_VOL_R, 0x2000},
        {1000, SPU_KEY_ON_LO, 0x0003},
        {800000, SPU_KEY_ON_LO, 0x0020},
        {1500000, SPU_KEY_OFF_LO, 0x0001},
        {2000000, 8 * 5 + SPU_V_PITCH, 0x0800},
    };
    // Writes land at their cycles; a vertical blank falls every PSX_VBLANK_CYCLES.
    uint64_t vblank = 0;
    // Runs a frame for every vertical blank up to and including the given cycle, then sets the
    // clock to the cycle itself. The write at 800000 comes after one frame, since 735 samples of
    // 768 cycles end at 564480.
    auto advance_to = [&](uint64_t cycle) {
        while (vblank + PSX_VBLANK_CYCLES <= cycle) {
            vblank += PSX_VBLANK_CYCLES;
            psx_cycles = vblank;
            spu_frame();
        }
        psx_cycles = cycle;
    };
    for (const write& w : writes) {
        advance_to(w.cycle);
        spu_write(w.index, w.value);
    }
    advance_to(6 * PSX_VBLANK_CYCLES);
    spu_forget_environment(); // closes the dump
    std::vector<int16_t> got = read_dump(path);
    std::remove(path.c_str());

    model m;
    // The model decodes from the product's sound RAM as it stands after the run, so the samples
    // must not be overwritten while the scene plays.
    m.ram = spu.ram;
    const uint64_t n = 6 * PSX_VBLANK_CYCLES / SPU_CYCLES_PER_SAMPLE;
    // Stops the test on a wrong length, because the loop below indexes got without further checks.
    ASSERT_EQ(got.size(), 2 * n);
    size_t next = 0;
    // Counts every mismatch, but only the first five are printed.
    int differing = 0;
    for (uint64_t i = 0; i < n; i++) {
        // A write takes effect before the sample its cycle falls in: the key-on at cycle 1000
        // comes before sample 1000 / 768 = 1. Several writes within one sample keep their order.
        while (next < writes.size() && writes[next].cycle / SPU_CYCLES_PER_SAMPLE == i) {
            const write& w = writes[next++];
            m.reg[w.index] = w.value;
            // Only the low key registers are replayed, which covers voices 0 to 15. A scene that
            // keys higher voices needs the high registers handled here too.
            if (w.index == SPU_KEY_ON_LO)
                for (int k = 0; k < 16; k++)
                    if ((w.value >> k) & 1) m.key_on(k);
            if (w.index == SPU_KEY_OFF_LO)
                for (int k = 0; k < 16; k++)
                    if ((w.value >> k) & 1) m.key_off(k);
        }
        int16_t l, r;
        m.sample(&l, &r);
        if ((got[2 * i] != l || got[2 * i + 1] != r) && differing++ < 5)
            ADD_FAILURE() << "sample " << i << ": got " << got[2 * i] << "," << got[2 * i + 1]
                          << " model " << l << "," << r;
    }
    EXPECT_EQ(differing, 0);
    // The scene is not silent: both channels move.
    int moving = 0;
    for (uint64_t i = 1; i < n; i++) moving += got[2 * i] != got[2 * i - 2];
    EXPECT_GT(moving, 1000);
}

// ---------------------------------------------------------------------------
// A voice holding one level: constant source 28672 at full envelope, so every output
// sample after the first is (28671 * vol) >> 15 scaled by the main volume.
void steady_voice(uint16_t main_l, uint16_t main_r) {
    std::array<uint8_t, 16> blk{};
    blk[1] = 4; // loop start
    // Header 0 means no prediction and no shift, so each nibble 7 decodes to 7 * 4096 = 28672.
    for (int i = 2; i < 16; i++) blk[i] = 0x77;
    std::vector<uint8_t> bytes(blk.begin(), blk.end());
    bytes.insert(bytes.end(), blk.begin(), blk.end());
    // Byte 17 is the flag byte of the second block. The value 3 replaces the copied loop start, so
    // playback returns to the first block and never ends.
    bytes[17] = 3; // the second block ends and repeats
    upload(0x1000, bytes);
    spu_write(SPU_CONTROL, 0xC000);
    spu_write(SPU_MAIN_VOL_L, main_l);
    spu_write(SPU_MAIN_VOL_R, main_r);
    spu_write(SPU_V_START, 0x1000 / 8);
    spu_write(SPU_V_PITCH, 0x1000);
    spu_write(SPU_V_VOL_L, 0x3FFF);
    spu_write(SPU_V_VOL_R, 0x4000); // -16384
    // Zero selects a rising sustain, so the level stays pinned at its maximum.
    spu_write(SPU_V_ADSR_HI, 0);
    spu_write(SPU_KEY_ON_LO, 1);
    // Set after the key-on, which starts the voice in its own way; this skips attack and decay so
    // the level is full from the start.
    spu.vc[0].env_state = SPU_ENV_SUSTAIN;
    spu.vc[0].env_level = 0x7FFF;
}

// Advances the clock and renders without a vertical blank, so unlike after frames() the samples
// stay in spu_outb for the test to inspect.
void run_samples(uint64_t n) {
    while (n > 0) {
        uint64_t k = n > 1000 ? 1000 : n;
        psx_cycles += k * SPU_CYCLES_PER_SAMPLE;
        spu_sync();
        n -= k;
    }
}

int boost_db;
int boost_hook() { return boost_db; }

// The knee worked from its rule, in double precision.
int knee(double x, int db) {
    // 12 dB is a factor of about 3.981, which takes 7166 to about 28528. The 4528 above the knee
    // bends to about 4164, giving 28164. The curve approaches 24000 + 8767 = 32767 and meets the
    // straight part with the same slope.
    double v = x * std::pow(10.0, db / 20.0);
    double a = std::fabs(v);
    if (a > 24000.0) a = std::tanh((a - 24000.0) / 8767.0) * 8767.0 + 24000.0;
    return (int)(v < 0 ? -a : a);
}

struct boost_case {
    const char* what;
    int db;
    uint16_t main;
    int pre_left, pre_right; // the mix before the boost
};

TEST(Boost, ScalesAndBendsTheMixAndTruncates) {
    // main 0x3FFF: L = (16383 * 14334) >> 15 = 7166, R = (16383 * -14336) >> 15 = -7168;
    // main 229: L = (229 * 14334) >> 15 = 100, R = (229 * -14336) >> 15 = -101 (floor)
    const boost_case cases[] = {
        {"0 dB leaves the mix alone", 0, 0x3FFF, 7166, -7168},
        {"6 dB below the knee", 6, 0x3FFF, 7166, -7168},
        {"12 dB bends above 24000", 12, 0x3FFF, 7166, -7168},
        {"24 dB saturates smoothly", 24, 0x3FFF, 7166, -7168},
        // 100 * 1.99526 = 199.53 truncates to 199, -101 * 1.99526 = -201.52 to -201
        {"6 dB truncates toward zero", 6, 229, 100, -101},
    };
    for (const boost_case& c : cases) {
        fresh();
        boost_db = c.db;
        spu_hooks.settings_sfxboost = boost_hook;
        steady_voice(c.main, c.main);
        // The first sample is silent, so the checks read the third one, at indexes 4 and 5.
        run_samples(3);
        ASSERT_EQ(spu_outn, 3);
        int want_l = c.db ? knee(c.pre_left, c.db) : c.pre_left;
        int want_r = c.db ? knee(c.pre_right, c.db) : c.pre_right;
        EXPECT_NEAR(spu_outb[4], want_l, 1) << c.what;
        EXPECT_NEAR(spu_outb[5], want_r, 1) << c.what;
        EXPECT_LE(spu_outb[4], 32767);
        // The tolerance of 1 above would hide the rounding direction, so the case made for
        // truncation is compared exactly.
        if (c.main == 229) {
            EXPECT_EQ(spu_outb[4], 199) << c.what;
            EXPECT_EQ(spu_outb[5], -201) << c.what;
        }
        if (c.db == 0) {
            EXPECT_EQ(spu_outb[4], 7166);
        }
    }
}

int gain_updates;
void count_gain_update() { gain_updates++; }

TEST(Loudness, WindowMeasuresTheEffectsMixAndSmoothsIt) {
    fresh();
    gain_updates = 0;
    spu_hooks.music_gain_update = count_gain_update;
    steady_voice(0x3FFF, 0x3FFF);
    // Every sample but the first is (7166, -7168): (L^2 + R^2) / 2 = 51365890; the first
    // sample of the first window is silent.
    const double sq = (7166.0 * 7166.0 + 7168.0 * 7168.0) * 0.5;
    // One sample short of the 4096-sample window, so nothing may be published yet.
    run_samples(4095);
    EXPECT_EQ(sfx_ms, 0.0);
    EXPECT_EQ(gain_updates, 0);
    run_samples(1);
    double first = sq * 4095.0 / 4096.0;
    EXPECT_DOUBLE_EQ(sfx_ms, first);
    EXPECT_EQ(gain_updates, 1);
    run_samples(4096);
    // The first measured window is taken over whole, and later ones are blended in at one part in
    // a hundred.
    EXPECT_DOUBLE_EQ(sfx_ms, 0.99 * first + 0.01 * sq);
    EXPECT_EQ(gain_updates, 2);
}

TEST(Loudness, SilenceCountsInTheWindowsItSpans) {
    // 5000 samples with no voice end one window and leave 904 silent samples in the next;
    // a voice then sounds (from its second sample) until that window ends at 8192.
    fresh();
    gain_updates = 0;
    spu_hooks.music_gain_update = count_gain_update;
    spu_write(SPU_CONTROL, 0xC000);
    run_samples(5000);
    EXPECT_EQ(gain_updates, 1);
    EXPECT_EQ(sfx_ms, 0.0);
    for (int i = 0; i < spu_outn * 2; i++) ASSERT_EQ(spu_outb[i], 0) << i;
    steady_voice(0x3FFF, 0x3FFF);
    // 904 silent samples and these 3191 make 4095, so the window closes on the next sample.
    run_samples(3191);
    EXPECT_EQ(gain_updates, 1);
    run_samples(1);
    EXPECT_EQ(gain_updates, 2);
    const double sq = (7166.0 * 7166.0 + 7168.0 * 7168.0) * 0.5;
    // The voice sounds for 3192 samples of the window, the first of them silent. The measure was
    // still 0, so the value is taken over without smoothing.
    EXPECT_DOUBLE_EQ(sfx_ms, sq * 3191.0 / 4096.0);
    // Half a window of silence or more keeps the measure as it was.
    spu_write(SPU_KEY_OFF_LO, 1);
    // Forces the voice off at once, because a release would leave sound in the window that has to
    // be silent.
    spu.vc[0].env_state = SPU_ENV_OFF;
    run_samples(4096);
    EXPECT_EQ(gain_updates, 3);
    EXPECT_DOUBLE_EQ(sfx_ms, sq * 3191.0 / 4096.0);
}

TEST(Loudness, QuietMixLeavesTheMeasureUntouched) {
    fresh();
    steady_voice(0x0002, 0x0002); // (2 * 14334) >> 15 = 0: silent
    // The right side rounds down to -1, not 0, so this also shows that a mean square of 0.5 is too
    // quiet to move the measure.
    run_samples(3 * 4096);
    EXPECT_EQ(sfx_ms, 0.0);
}

// ---------------------------------------------------------------------------
// Frames, transitions, seams

int loading;
int loading_hook() { return loading; }
int mix_refreshes;
void count_mix_refresh() { mix_refreshes++; }

// Five frames run: one audible, two in a transition, one while loading, one audible. The dump
// shows what was kept, while spu.done and the refresh count show that work went on in the dropped
// ones.
TEST(Frames, TransitionsAndLoadingScreensDropTheirAudio) {
    fresh();
    std::string path = temp_path("silence.raw");
    setenv("SK_AUDIODUMP", path.c_str(), 1);
    loading = 0;
    mix_refreshes = 0;
    spu_hooks.skr_is_loading = loading_hook;
    spu_hooks.cd_mix_refresh = count_mix_refresh;
    steady_voice(0x3FFF, 0x3FFF);
    frames(1);
    spu_transition(1);
    frames(2);
    EXPECT_EQ(spu_outn, 0);
    spu_transition(0);
    loading = 1;
    frames(1);
    loading = 0;
    frames(1);
    spu_forget_environment();
    std::vector<int16_t> got = read_dump(path);
    std::remove(path.c_str());
    EXPECT_EQ(got.size(), 2u * 2u * 735u); // only the first and the last frame
    EXPECT_EQ(mix_refreshes, 5);           // the mix record is read at every vblank
    EXPECT_EQ(spu.done, 5u * 735u);        // the emulation ran throughout
}

TEST(Frames, SurplusSamplesBetweenVblanksAreDropped) {
    fresh();
    std::string path = temp_path("surplus.raw");
    setenv("SK_AUDIODUMP", path.c_str(), 1);
    // Far more samples than one frame takes, with no vertical blank in between; the single
    // spu_frame may pass on only SPU_OUT_FRAMES of them.
    run_samples(20000);
    spu_frame();
    spu_forget_environment();
    EXPECT_EQ(read_dump(path).size(), 2u * SPU_OUT_FRAMES);
    std::remove(path.c_str());
}

int music_on;
int music_on_hook() { return music_on; }
int music_calls;
void music_fake(int32_t* l, int32_t* r) {
    music_calls++;
    *l = 1000;
    *r = -1000;
}

TEST(Music, MusicIsAddedAfterTheBoostAndWithoutTheControlBits) {
    fresh();
    // A boost of 12 dB would turn 1000 into about 3981, so finding exactly 1000 shows that the
    // music skips it.
    boost_db = 12;
    spu_hooks.settings_sfxboost = boost_hook;
    music_on = 1;
    spu_hooks.music_playing = music_on_hook;
    spu_hooks.music_open = music_on_hook;
    spu_hooks.music_sample = music_fake;
    run_samples(10); // the processor is disabled
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(spu_outb[2 * i], 1000);
        EXPECT_EQ(spu_outb[2 * i + 1], -1000);
    }
    // Empties the output buffer so the next samples land at index 0 again.
    spu_outn = 0;
    music_on = 0;
    run_samples(2);
    EXPECT_EQ(spu_outb[0], 0);
}

TEST(Music, AbsentMusicAndCarAudioAddNothing) {
    fresh();
    spu_hooks_set_defaults();
    steady_voice(0x3FFF, 0x3FFF);
    run_samples(2);
    EXPECT_EQ(spu_outb[2], 7166); // the voice alone
    EXPECT_EQ(spu.vc[0].pcm, 0u);
}

int restarts, pending_clears;
void count_restart() { restarts++; }
void count_clear() { pending_clears++; }
void (*detach_given)(void);
void take_detach(void (*d)(void)) { detach_given = d; }

TEST(Seams, ResetsAndOpeningCallTheirNeighbours) {
    fresh();
    restarts = pending_clears = 0;
    detach_given = nullptr;
    spu_hooks.music_restart = count_restart;
    spu_hooks.car_audio_clear_pending = count_clear;
    spu_hooks.car_audio_set_detach = take_detach;
    spu_core_restart();
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(pending_clears, 1);
    spu_reset();
    EXPECT_EQ(pending_clears, 2);
    // Opening without sound must still hand over the detach function, since clips can be attached
    // to voices with no device open.
    setenv("SK_NOSOUND", "1", 1);
    EXPECT_EQ(spu_open(nullptr), 0);
    EXPECT_EQ(detach_given, &car_pcm_detach);
}

TEST(Restart, CoreRestartClearsSoundRamAndSetsTheClock) {
    fresh();
    upload(0x2000, {1, 2, 3, 4});
    psx_cycles = 1234567;
    spu_core_restart();
    EXPECT_EQ(spu.ram[0x2000], 0);
    // The sample counter is set to 1607, the clock rounded down, so the next sync continues from
    // the present instead of rendering everything since cycle 0.
    EXPECT_EQ(spu.done, 1234567u / 768u);
    EXPECT_EQ(audio_priming, 1);
}

// ---------------------------------------------------------------------------
// Car clips through the car-audio seam

int16_t car_pcm[100];
car_audio_clip car_clip = {car_pcm, 100, 22050, 1};
int car_voice = -1;
// Offers the clip to one voice only; a null return leaves the others playing from sound RAM.
const car_audio_clip* car_take(int voice, uint32_t) { return voice == car_voice ? &car_clip : nullptr; }

TEST(CarAudio, ClipTakesTheVoiceAndIsDroppedWhenTheLayerFreesIt) {
    fresh();
    for (int i = 0; i < 100; i++) car_pcm[i] = (int16_t)(i * 100);
    car_voice = 2;
    spu_hooks.car_audio_take = car_take;
    spu_write(SPU_CONTROL, 0xC000);
    spu_write(8 * 2 + SPU_V_PITCH, 0x0800); // base rate (0x800 * 44100) >> 12 = 22050
    spu_write(8 * 3 + SPU_V_PITCH, 0x0800);
    // Keys voices 2 and 3 together. Voice 3 gets no clip and serves as the control: detaching must
    // leave it running.
    spu_write(SPU_KEY_ON_LO, 0x000C);
    EXPECT_EQ(spu.vc[2].car_clip, 1);
    EXPECT_EQ(spu.vc[2].pcm_base_rate, 22050u);
    EXPECT_EQ(spu.vc[3].car_clip, 0);
    // pcm_pos grows by 0x800 * 22050 * 16 / 22050 = 32768 a sample: half a frame
    run_samples(4);
    EXPECT_EQ(spu.vc[2].pcm_pos, 4u * 32768u);
    car_pcm_detach();
    EXPECT_EQ(spu.vc[2].pcm, 0u);
    EXPECT_EQ(spu.vc[2].env_state, SPU_ENV_OFF);
    EXPECT_NE(spu.vc[3].env_state, SPU_ENV_OFF);
}

TEST(CarAudio, RestoredStateWhoseClipWasFreedFallsSilentInsteadOfReadingIt) {
    fresh();
    car_voice = 0;
    spu_hooks.car_audio_take = car_take;
    spu_write(SPU_CONTROL, 0xC000);
    spu_write(SPU_V_PITCH, 0x1000);
    spu_write(SPU_KEY_ON_LO, 1);
    static spu_state saved;
    saved = spu; // a rollback snapshot while the clip plays
    car_pcm_detach(); // the car layer frees its clips
    // The restored voice again claims to play the clip that was detached in the meantime.
    // Rendering has to notice this and switch the voice off.
    spu = saved;
    run_samples(3);
    EXPECT_EQ(spu.vc[0].env_state, SPU_ENV_OFF);
    EXPECT_EQ(spu.vc[0].pcm, 0u);
}

TEST(CarAudio, BaseRateFollowsThePitchAtKeyOn) {
    // The rate is (pitch * 44100) >> 12, so pitch 1 gives 10. Pitch 0 falls back to 44100, and
    // 0x4000 is capped at 0x3FFF, giving 176389 where the uncapped value would be 176400.
    const struct { uint16_t pitch; uint32_t base; } cases[] = {
        {0x0000, 44100}, {0x1000, 44100}, {0x0001, 10}, {0x3FFF, (0x3FFFu * 44100u) >> 12},
        {0x4000, 176389},
    };
    for (auto c : cases) {
        fresh();
        car_voice = 0;
        spu_hooks.car_audio_take = car_take;
        spu_write(SPU_V_PITCH, c.pitch);
        spu_write(SPU_KEY_ON_LO, 1);
        EXPECT_EQ(spu.vc[0].pcm_base_rate, c.base) << c.pitch;
    }
}

// ---------------------------------------------------------------------------
// Volume trace

TEST(VolumeTrace, LogsChangesAtMostOncePerVblank) {
    fresh();
    setenv("SK_VOLTRACE", "1", 1);
    spu_write(SPU_MAIN_VOL_L, 0x3FFF);
    spu_write(SPU_MAIN_VOL_R, 0x1FFF);
    ::testing::internal::CaptureStderr();
    // The first frame logs the starting values and the second finds no change, so it logs nothing.
    // The three changes that follow share the single line of vertical blank 3.
    frames(2);
    SW(0x800D2480u, 0x12345678u);
    spu_write(SPU_CD_VOL_L, 0x7FFF);
    spu_write(SPU_CD_VOL_R, 0x0100);
    frames(1);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log,
              "vol 1: mvol 3fff 1fff cdvol 0000 0000 mix 00000000 d2488 0000 mixaddr 00000000 "
              "d2484 00000000\n"
              "vol 3: mvol 3fff 1fff cdvol 7fff 0100 mix 12345678 d2488 0000 mixaddr 00000000 "
              "d2484 00000000\n");
}

// ---------------------------------------------------------------------------
// SDL queue, with the dummy driver

void dummy_driver() { setenv("SDL_AUDIODRIVER", "dummy", 1); }

// At 4 bytes per stereo sample, 80 ms is 44100 * 4 * 0.08 = 14112 bytes. Exact queue sizes can be
// checked only while the device is paused, because a playing one drains the queue.
TEST(AudioQueue, DeviceStartsPausedAndPrimesAtEightyMilliseconds) {
    fresh();
    dummy_driver();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(spu_open(""), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("audio: 44100 Hz\n"), std::string::npos);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(spu_dev), SDL_AUDIO_PAUSED);
    frames(4); // 4 * 735 * 4 = 11760 bytes < 14112
    EXPECT_EQ(SDL_GetQueuedAudioSize(spu_dev), 11760u);
    EXPECT_EQ(audio_priming, 1);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(spu_dev), SDL_AUDIO_PAUSED);
    frames(1); // 14700 >= 14112
    EXPECT_EQ(audio_priming, 0);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(spu_dev), SDL_AUDIO_PLAYING);

    spu_core_restart(); // a new session primes again
    EXPECT_EQ(SDL_GetQueuedAudioSize(spu_dev), 0u);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(spu_dev), SDL_AUDIO_PAUSED);
    EXPECT_EQ(audio_priming, 1);
    close_device();
}

int race_mode;
int race_mode_hook() { return race_mode; }

TEST(AudioQueue, FramesBeyondTheQueueLimitAreDropped) {
    // The limit is tested before a frame is added, so the queue can end above it: 7 frames are
    // 20580 bytes, still below 22050, and the eighth goes in. In a race 14 frames are 41160, and
    // the fifteenth reaches 44100 exactly.
    const struct { int race; uint32_t most; } cases[] = {
        // 125 ms = 22050 bytes: frames go in while below it; 8 frames = 23520
        {0, 8 * 2940},
        // 250 ms = 44100 bytes in online races: 15 frames = 44100
        {1, 15 * 2940},
    };
    for (auto c : cases) {
        fresh();
        dummy_driver();
        race_mode = c.race;
        spu_hooks.multiplayer_race_mode = race_mode_hook;
        ASSERT_EQ(spu_open(""), 1);
        frames(5); // primed and playing
        EXPECT_EQ(spu_session_pause(1), 0); // cleared and paused: nothing drains now
        frames(20);
        EXPECT_EQ(SDL_GetQueuedAudioSize(spu_dev), c.most);
        close_device();
    }
}

TEST(AudioQueue, StatsCountFramesThatFoundTheQueueEmpty) {
    fresh();
    dummy_driver();
    setenv("SK_AUDIO_STATS", "1", 1);
    ASSERT_EQ(spu_open(""), 1);
    ::testing::internal::CaptureStderr();
    // A report comes every 120 frames with running totals, so the ten uncounted frames are missing
    // from both: 110 of 120, then 230 of 240.
    for (int i = 0; i < 240; i++) {
        SDL_ClearQueuedAudio(spu_dev); // every frame arrives into an empty queue
        frames(1);
    }
    std::string log = ::testing::internal::GetCapturedStderr();
    // the first 10 queued frames are not counted as starved
    EXPECT_EQ(log, "audio-stats: queued 0.0 ms, empty-queue frames 110/120\n"
                   "audio-stats: queued 0.0 ms, empty-queue frames 230/240\n");
    close_device();
}

TEST(AudioQueue, NoSoundKeepsTheDeviceClosedUnlessZero) {
    fresh();
    dummy_driver();
    setenv("SK_NOSOUND", "1", 1);
    EXPECT_EQ(spu_open(""), 0);
    EXPECT_EQ(spu_dev, 0u);
    frames(3); // frames are produced and discarded
    EXPECT_EQ(spu.done, 3u * 735u);
    // The value is what counts, not the presence of the variable: "0" leaves sound on.
    setenv("SK_NOSOUND", "0", 1);
    EXPECT_EQ(spu_open(""), 1);
    EXPECT_NE(spu_dev, 0u);
    close_device();
}

// Without a sound device the log has one line that says so, that the game goes on without
// sound and what the player set to choose the driver or the device; the sound library's own
// lines (ALSA's, for a device it does not know) stay out of it. The emulation runs on.
TEST(AudioQueue, NoSoundDeviceIsOneLineAndTheEmulationRunsOn) {
    struct row {
        const char *driver, *device, *want;
    } rows[] = {
        {"no_such_driver", nullptr,
         "no sound: the sound output could not start (Audio target 'no_such_driver' not available; chosen by "
         "SDL_AUDIODRIVER=no_such_driver); the game goes on without sound\n"},
        {"alsa", "skarnel_no_such_pcm", "; chosen by SDL_AUDIODRIVER=alsa, AUDIODEV=skarnel_no_such_pcm); the game goes "
                                        "on without sound\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.driver);
        fresh();
        setenv("SDL_AUDIODRIVER", r.driver, 1);
        if (r.device) setenv("AUDIODEV", r.device, 1);
        ::testing::internal::CaptureStderr();
        const int opened = spu_open("");
        std::string log = ::testing::internal::GetCapturedStderr();
        // Unset before any check can leave the test, so the device name does not reach later
        // tests.
        unsetenv("AUDIODEV");
        if (opened && r.device) GTEST_SKIP() << "ALSA opened a device named " << r.device;
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(log.rfind("no sound: ", 0), 0u) << log;
        EXPECT_NE(log.find(r.want), std::string::npos) << log;
        // The first line break must be the last character, which rules out both a second line and
        // a missing end.
        EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
        EXPECT_EQ(log.find("ALSA lib"), std::string::npos) << log;
        EXPECT_EQ(spu_dev, 0u);
        steady_voice(0x3FFF, 0x3FFF);
        frames(2);
        EXPECT_EQ(spu.done, 2u * 735u);
        close_device();
    }
    unsetenv("SDL_AUDIODRIVER");
}

TEST(AudioQueue, MenuPumpQueuesMusicAloneAndStartsTheDevice) {
    fresh();
    dummy_driver();
    ASSERT_EQ(spu_open(""), 1);
    music_on = 0;
    music_calls = 0;
    mix_refreshes = 0;
    spu_hooks.music_playing = music_on_hook;
    spu_hooks.music_open = music_on_hook;
    spu_hooks.music_sample = music_fake;
    spu_hooks.cd_mix_refresh = count_mix_refresh;
    spu_menu_music_pump(); // no music: nothing
    EXPECT_EQ(SDL_GetQueuedAudioSize(spu_dev), 0u);
    music_on = 1;
    spu_transition(1);
    spu_menu_music_pump(); // a transition: nothing
    // Covers both calls above: neither the one without music nor the one during a transition asked
    // for a sample.
    EXPECT_EQ(music_calls, 0);
    spu_transition(0);
    spu_menu_music_pump(); // (14112 - 0) / 4 = 3528 frames, at most 2048
    EXPECT_EQ(music_calls, 2048);
    EXPECT_EQ(mix_refreshes, 1);
    // An upper bound only, since the pump has started the device and it may already be draining
    // the 2048 * 4 bytes.
    EXPECT_LE(SDL_GetQueuedAudioSize(spu_dev), 8192u);
    // 8192 bytes are below the 14112 that frames have to reach, so the pump ends priming without
    // waiting for that level.
    EXPECT_EQ(audio_priming, 0);
    EXPECT_EQ(SDL_GetAudioDeviceStatus(spu_dev), SDL_AUDIO_PLAYING);
    close_device();
}

} // namespace
