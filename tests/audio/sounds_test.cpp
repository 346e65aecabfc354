// Replacement sound effects: the sample hash, the index and its WAVs, the replacement at
// key-on and its pitch-scaled playback, the restart rules, the patterns and the effects log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/audio/sounds.h"
#include "runtime/audio/spu.h"
#include "runtime/core/cpu.h"
#include "tests/support/fifo.h"
#include "tests/support/fixtures/wav.h"
#include "tests/support/param_print.h"
#include "tests/support/tempdir.h"

namespace {

std::string base;

void write_text(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The folder of the running test; the one before is removed when the next test takes a
// new one, the last when the process ends.
std::unique_ptr<temp_dir> folder;

// A fresh sound core and an empty "<base>/sounds/" folder.
void fresh() {
    unsetenv("SK_SFXLOG");
    unsetenv("SK_NOSOUND");
    psx_core_reset();
    spu_hooks_set_defaults();
    sfx_unload();
    spu_forget_environment();
    spu_core_restart();
    spu_reset();
    folder.reset();
    folder = std::make_unique<temp_dir>();
    base = folder->path + "/";
    ::mkdir((base + "sounds").c_str(), 0755);
    std::snprintf(spu_base_dir, sizeof spu_base_dir, "%s", base.c_str());
}

void load() {
    ::testing::internal::CaptureStderr();
    sfx_load();
    ::testing::internal::GetCapturedStderr();
}

std::string load_log() {
    ::testing::internal::CaptureStderr();
    sfx_load();
    return ::testing::internal::GetCapturedStderr();
}

// The test's own FNV-1a over a sample's blocks: from the start block through the first
// block after it that has the end flag.
uint64_t fnv_of(uint32_t addr) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t b = 0; b < 32768; b++) {
        uint32_t p = (addr + 16 * b) % 0x80000 / 16 * 16;
        for (uint32_t j = 0; j < 16; j++) {
            h ^= spu.ram[p + j];
            h *= 0x100000001B3ull;
        }
        if (b > 0 && (spu.ram[p + 1] & 1)) break;
    }
    return h;
}

// Writes a sample of `blocks` blocks with distinct contents; flags per block.
void put_sample(uint32_t addr, const std::vector<uint8_t>& flags, uint8_t salt) {
    for (size_t b = 0; b < flags.size(); b++) {
        uint32_t p = (addr + 16 * (uint32_t)b) & 0x7FFF0u;
        spu.ram[p] = 0x00;
        spu.ram[p + 1] = flags[b];
        for (int j = 2; j < 16; j++) spu.ram[p + j] = (uint8_t)(salt * 31 + b * 7 + j);
    }
}

std::string hex(uint64_t h) {
    char b[32];
    std::snprintf(b, sizeof b, "%llx", (unsigned long long)h);
    return b;
}

void ramp_wav(const std::string& name, uint32_t rate, int frames, int step = 100) {
    wav_spec w;
    w.rate = rate;
    for (int i = 0; i < frames; i++) w.samples.push_back((int16_t)(i * step));
    ASSERT_TRUE(wav_write(base + "sounds/" + name + ".wav", w));
}

void keyon_at(int voice, uint32_t addr, uint16_t pitch) {
    spu_write(8u * (uint32_t)voice + SPU_V_START, (uint16_t)(addr / 8));
    spu_write(8u * (uint32_t)voice + SPU_V_PITCH, pitch);
    spu_write(SPU_KEY_ON_LO, (uint16_t)(1u << voice));
}

void run(uint64_t n) {
    psx_cycles += n * SPU_CYCLES_PER_SAMPLE;
    spu_sync();
}

// ---------------------------------------------------------------------------
// Hash

TEST(SampleHash, CoversBlocksThroughTheFirstEndAfterTheStartWhereverTheSampleLies) {
    fresh();
    // the start block's own end flag is not looked at; the second block starts the loop;
    // the third ends with repeat
    put_sample(0x1000, {1, 4, 3, 0x55}, 1);
    uint32_t loop = 99;
    int repeat = -1;
    uint64_t h = sfx_hash(0x1000, &loop, &repeat);
    EXPECT_EQ(h, fnv_of(0x1000));
    EXPECT_EQ(loop, 28u);
    EXPECT_EQ(repeat, 1);
    // the same sample across the end of sound RAM, and at an unaligned start address
    put_sample(0x7FFE0, {1, 4, 3}, 1);
    EXPECT_EQ(sfx_hash(0x7FFE0, &loop, &repeat), h);
    EXPECT_EQ(sfx_hash(0x1008, &loop, &repeat), h);
    // a sample ending without repeat, with the loop flag on its first block
    put_sample(0x2000, {4, 0, 1}, 2);
    EXPECT_EQ(sfx_hash(0x2000, &loop, &repeat), fnv_of(0x2000));
    EXPECT_EQ(loop, 0u);
    EXPECT_EQ(repeat, 0);
    EXPECT_NE(fnv_of(0x2000), h);
}

// ---------------------------------------------------------------------------
// Index and WAVs

TEST(SoundIndex, ReadsSortsAndRefusesNamesLeavingTheSoundsFolder) {
    fresh();
    ::mkdir((base + "sounds/sub").c_str(), 0755);
    ramp_wav("engine_a", 22050, 50);
    ramp_wav("skid", 11025, 30); // found by the name's last part
    write_text(base + "sounds/broken.wav", "this is not a sound file at all");
    wav_spec empty;
    ASSERT_TRUE(wav_write(base + "sounds/empty.wav", empty));
    ramp_wav("evil", 44100, 10); // reachable only through refused names
    put_sample(0x1000, {0, 1}, 3);
    const std::string engine = hex(fnv_of(0x1000));
    write_text(base + "sounds/index.txt",
               "0000" + engine + " 22050 engine_dup\n" + engine + " 22050 engine_a\n"
               "zz 100 bad\n"
               "bb 0 zero_rate\n"
               "bb\n"
               "3 11025 sub/skid\n"
               "cc 44100 ../sounds/evil\n"
               "cc 44100 /abs/evil\n"
               "cc 44100 sub/../../sounds/evil\n"
               "ffffffffffffffff 44100 missing\n"
               "10000000000000000 44100 too_big_hash\n"
               "dd 44100 broken\n"
               "ee 44100 empty\n");
    std::string log = load_log();
    EXPECT_NE(log.find("sounds: a name in index.txt that is not allowed, skipped: ../sounds/evil\n"), std::string::npos) << log;
    EXPECT_NE(log.find("skipped: /abs/evil\n"), std::string::npos);
    EXPECT_NE(log.find("skipped: sub/../../sounds/evil\n"), std::string::npos);
    EXPECT_NE(log.find("sounds: broken: the WAV cannot be read or is empty; the game's sound plays\n"), std::string::npos) << log;
    EXPECT_NE(log.find("sounds: empty: the WAV"), std::string::npos);
    EXPECT_EQ(log.find("missing"), std::string::npos); // a missing WAV is not an error
    EXPECT_NE(log.find("sounds: 2 efectos sustituidos por WAV (de 6 en index.txt)\n"), std::string::npos) << log;
    ASSERT_EQ(nsfx, 6);
    EXPECT_EQ(sfx_loaded, 2);
    for (int i = 1; i < nsfx; i++) EXPECT_LE(sfx[i - 1].hash, sfx[i].hash);
    EXPECT_STREQ(sfx[0].name, "sub/skid");
    EXPECT_EQ(sfx[0].frames, 30u);
    EXPECT_EQ(sfx[0].rate, 11025u);
    EXPECT_EQ(sfx[nsfx - 1].hash, 0xFFFFFFFFFFFFFFFFull);
    // the same hash twice, the first line without WAV: the entry with a WAV is found
    uint32_t loop;
    int repeat;
    int e = sfx_find(0x1000, &loop, &repeat);
    ASSERT_GE(e, 0);
    EXPECT_STREQ(sfx[e].name, "engine_a");
    EXPECT_EQ(sfx_find(0x5000, &loop, &repeat), -1);
}

// An index of thousands of refused names and of entries whose WAV is broken logs a few of
// each and one count of the rest; its good entries still load.
TEST(SoundIndex, AFloodOfBadLinesLogsAFewOfEachKindAndOneCount) {
    fresh();
    ramp_wav("engine_a", 22050, 50);
    write_text(base + "sounds/broken.wav", "this is not a sound file at all");
    std::string index;
    for (int i = 0; i < 5000; i++) index += "aa 22050 ../evil" + std::to_string(i) + "\n";
    for (int i = 0; i < 50; i++) index += "bb 22050 broken\n";
    index += "cc 22050 engine_a\n";
    write_text(base + "sounds/index.txt", index);
    std::string log = load_log();
    size_t lines = 0;
    for (char c : log) lines += c == '\n';
    // three of each kind, the count, and the summary of what was loaded
    EXPECT_EQ(lines, 3u + 3u + 1u + 1u) << log.substr(0, 2000);
    EXPECT_NE(log.find("skipped: ../evil2\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("skipped: ../evil3\n"), std::string::npos) << log;
    EXPECT_NE(log.find("sounds: index.txt: " + std::to_string(4997 + 47) +
                       " more warnings like those above (not written one by one)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("sounds: 1 efectos sustituidos por WAV (de 51 en index.txt)\n"), std::string::npos) << log;
}

TEST(SoundIndex, MissingIndexMeansNothingAndNoLogLine) {
    fresh();
    write_text(base + "sounds/restart.txt", "restart all\n");
    EXPECT_EQ(load_log(), "");
    EXPECT_EQ(nsfx, 0);
    EXPECT_EQ(sfx_rules_on, 0);
    EXPECT_EQ(sfx_lookup_wanted(), 0);
}

// A FIFO in the place of a WAV, of index.txt or of restart.txt is missing, at once: the
// game's own sound plays and nothing waits for a writer.
TEST(SoundIndex, FifosInTheSoundsFolderCountAsMissing) {
    fresh();
    ramp_wav("engine_a", 22050, 50);
    ASSERT_TRUE(make_fifo(base + "sounds/skid.wav"));
    write_text(base + "sounds/index.txt", "aa 22050 engine_a\nbb 11025 skid\n");
    ASSERT_TRUE(make_fifo(base + "sounds/restart.txt"));
    std::string log;
    EXPECT_TRUE(finishes_within(2000, {base + "sounds/skid.wav", base + "sounds/restart.txt"},
                                [&] { log = load_log(); }));
    EXPECT_EQ(nsfx, 2);
    EXPECT_EQ(sfx_loaded, 1);
    EXPECT_EQ(log, "sounds: 1 efectos sustituidos por WAV (de 2 en index.txt)\n");

    fresh();
    ASSERT_TRUE(make_fifo(base + "sounds/index.txt"));
    EXPECT_TRUE(finishes_within(2000, {base + "sounds/index.txt"}, [&] { log = load_log(); }));
    EXPECT_EQ(log, "");
    EXPECT_EQ(nsfx, 0);
}

TEST(SoundIndex, NoSoundLoadsNoReplacements) {
    fresh();
    ramp_wav("engine_a", 22050, 50);
    write_text(base + "sounds/index.txt", "aa 22050 engine_a\n");
    setenv("SK_NOSOUND", "1", 1);
    EXPECT_EQ(spu_open(base.c_str()), 0);
    EXPECT_EQ(nsfx, 0);
}

struct wav_case {
    const char* what;
    wav_format format;
    uint16_t channels;
    uint32_t rate;
    std::vector<int16_t> samples; // interleaved
    std::vector<int16_t> mono;    // expected
    int tolerance;
};

TEST(WavDecoding, AnyFormatMixesDownToMonoTruncatingTowardZero) {
    const wav_case cases[] = {
        {"16-bit mono", wav_format::pcm16, 1, 8000, {0, 1, -1, 32767, -32768}, {0, 1, -1, 32767, -32768}, 0},
        // (3 + -4) / 2 = -0.5 truncates to 0; (-3 + -4) / 2 = -3
        {"16-bit stereo", wav_format::pcm16, 2, 48000, {100, 300, 3, -4, -3, -4}, {200, 0, -3}, 0},
        // 601 / 3 = 200; -601 / 3 = -200 (not -201)
        {"16-bit three channels", wav_format::pcm16, 3, 22050, {100, 200, 301, -100, -200, -301}, {200, -200}, 0},
        {"8-bit", wav_format::pcm8, 1, 11025, {256, -512, 32512, -32768}, {256, -512, 32512, -32768}, 0},
        {"24-bit", wav_format::pcm24, 2, 96000, {1000, 3000, -7, -9}, {2000, -8}, 0},
        {"32-bit", wav_format::pcm32, 1, 44100, {12345, -23456}, {12345, -23456}, 0},
        {"float", wav_format::float32, 1, 32000, {16384, -16384, 1000}, {16384, -16384, 1000}, 1},
    };
    fresh();
    for (const wav_case& c : cases) {
        wav_spec w;
        w.format = c.format;
        w.channels = c.channels;
        w.rate = c.rate;
        w.samples = c.samples;
        std::string path = base + "case.wav";
        ASSERT_TRUE(wav_write(path, w));
        uint32_t frames = 0, rate = 0;
        int16_t* mono = sfx_wav(path.c_str(), &frames, &rate);
        ASSERT_NE(mono, nullptr) << c.what;
        EXPECT_EQ(rate, c.rate) << c.what;
        ASSERT_EQ(frames, c.mono.size()) << c.what;
        for (size_t i = 0; i < c.mono.size(); i++) EXPECT_NEAR(mono[i], c.mono[i], c.tolerance) << c.what << " " << i;
        std::free(mono);
    }
}

TEST(WavDecoding, BrokenOrEmptyFilesAreRefused) {
    fresh();
    uint32_t frames = 7, rate = 7;
    std::string empty = base + "empty.wav";
    ASSERT_TRUE(wav_write(empty, wav_spec{}));
    EXPECT_EQ(sfx_wav(empty.c_str(), &frames, &rate), nullptr);
    std::string junk = base + "junk.wav";
    write_text(junk, "RIFF\x10\0\0\0WAVEjunkjunkjunk");
    EXPECT_EQ(sfx_wav(junk.c_str(), &frames, &rate), nullptr);
    wav_spec one;
    one.samples = {1, 2};
    std::vector<uint8_t> bytes = wav_build(one);
    bytes[22] = 0; // no channels
    bytes[23] = 0;
    std::string nochan = base + "nochan.wav";
    ASSERT_TRUE(wav_write_bytes(nochan, bytes));
    EXPECT_EQ(sfx_wav(nochan.c_str(), &frames, &rate), nullptr);
    EXPECT_EQ(sfx_wav((base + "absent.wav").c_str(), &frames, &rate), nullptr);
    EXPECT_EQ(frames, 7u);
    EXPECT_EQ(rate, 7u);
}

// ---------------------------------------------------------------------------
// Replacement at key-on

class Replacement : public ::testing::Test {
protected:
    uint64_t engine = 0;
    void SetUp() override {
        fresh();
        spu_write(SPU_CONTROL, 0xC000);
        // the game sample: four blocks, the loop starting at the second, ending with repeat
        put_sample(0x1000, {0, 4, 0, 3}, 5);
        engine = fnv_of(0x1000);
        ramp_wav("engine", 22050, 64); // frame k = 100k
        write_text(base + "sounds/index.txt", hex(engine) + " 22050 engine\n");
        load();
        ASSERT_EQ(sfx_loaded, 1);
    }
    void full_level(int voice) {
        spu_write(8u * (uint32_t)voice + SPU_V_ADSR_HI, 0);
        spu.vc[voice].env_state = SPU_ENV_SUSTAIN;
        spu.vc[voice].env_level = 0x7FFF;
    }
};

TEST_F(Replacement, WavTakesTheVoiceAtKeyOnAndPlaysAtThePitchScaledRate) {
    keyon_at(0, 0x1000, 0x0800); // 0x800 * 44100 / 4096 = 22050 Hz: the WAV's own rate
    const spu_voice& v = spu.vc[0];
    EXPECT_EQ(v.sfx_index, 0);
    EXPECT_EQ(v.pcm, 1u);
    EXPECT_EQ(v.pcm_frames, 64u);
    EXPECT_EQ(v.pcm_rate, 22050u);
    EXPECT_EQ(v.pcm_base_rate, 22050u);
    EXPECT_EQ(v.pcm_loop, 1);
    EXPECT_EQ(v.pcm_loop_start, 28u); // 28 source samples * 22050 / 22050
    full_level(0);
    // half a frame a sample: sample n (from 0) reads position n / 2, value 50n by
    // interpolation; out = (50n * 32767) >> 15 = 50n - 1 for n > 0
    for (int n = 0; n < 6; n++) {
        run(1);
        EXPECT_EQ(v.out, n == 0 ? 0 : 50 * n - 1) << n;
    }
    EXPECT_EQ(v.pcm_pos, 6u * 32768u);
    spu_write(SPU_V_PITCH, 0x1000); // the guest doubles the pitch: a frame a sample
    run(1);
    EXPECT_EQ(v.pcm_pos, 6u * 32768u + 65536u);
    EXPECT_EQ(v.out, 299); // position 3: 300
    EXPECT_EQ(v.counter, 0u); // the ADPCM data is not played meanwhile
    EXPECT_EQ(v.addr, 0x1000u);
}

TEST_F(Replacement, LoopingWavContinuesAtTheSamplesLoopStart) {
    keyon_at(0, 0x1000, 0x1000); // a frame a sample
    full_level(0);
    run(64); // frames 0..63
    EXPECT_EQ(spu.endx, 0u);
    run(1);  // frame 64 is past the end: back to frame 28
    EXPECT_EQ(spu.endx, 1u);
    EXPECT_EQ(spu.vc[0].out, (2800 * 32767) >> 15);
    EXPECT_NE(spu.vc[0].env_state, SPU_ENV_OFF);
    run(36); // 29..63, then 28 again
    EXPECT_EQ(spu.vc[0].out, (2800 * 32767) >> 15);
}

TEST_F(Replacement, OneShotWavStopsTheVoiceWhenItRunsOut) {
    put_sample(0x1000, {0, 0, 0, 1}, 5); // the same sample without repeat: another hash
    write_text(base + "sounds/index.txt", hex(fnv_of(0x1000)) + " 44100 engine\n");
    load();
    keyon_at(0, 0x1000, 0x1000); // base 44100: half a frame a sample at 22050 Hz
    EXPECT_EQ(spu.vc[0].pcm_loop, 0);
    full_level(0);
    run(128);
    EXPECT_NE(spu.vc[0].env_state, SPU_ENV_OFF);
    run(1);
    EXPECT_EQ(spu.vc[0].env_state, SPU_ENV_OFF);
    EXPECT_EQ(spu.vc[0].pcm, 0u);
    EXPECT_EQ(spu.endx, 1u);
}

TEST_F(Replacement, KeyOffReleasesTheReplacementUnderItsEnvelope) {
    keyon_at(0, 0x1000, 0x1000);
    full_level(0);
    spu_write(8 * 0 + SPU_V_ADSR_HI, 0x000B); // linear release: 4096 samples from full
    run(10);
    spu_write(SPU_KEY_OFF_LO, 1);
    run(100);
    EXPECT_EQ(spu.vc[0].env_state, SPU_ENV_RELEASE);
    EXPECT_EQ(spu.vc[0].pcm, 1u);
    EXPECT_EQ(spu.vc[0].env_level, 0x7FFF - 800);
}

TEST(ReplacementLookup, RunsOnlyWhenSomethingUsesIt) {
    fresh();
    put_sample(0x1000, {0, 1}, 9);
    write_text(base + "sounds/index.txt", hex(fnv_of(0x1000)) + " 22050 quiet\n"); // no WAV
    load();
    EXPECT_EQ(sfx_lookup_wanted(), 0);
    keyon_at(0, 0x1000, 0x1000);
    EXPECT_EQ(spu.vc[0].sfx_index, -1);
    setenv("SK_SFXLOG", "1", 1);
    load();
    EXPECT_EQ(sfx_lookup_wanted(), 1);
    ::testing::internal::CaptureStderr();
    keyon_at(0, 0x1000, 0x1000);
    keyon_at(1, 0x1000, 0x1000);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "sfx: quiet\n");
    EXPECT_EQ(spu.vc[0].sfx_index, 0);
    EXPECT_EQ(spu.vc[0].pcm, 0u); // recognised, but the game's own sample plays
}

TEST(ReplacementLookup, EffectsLogWritesOnceOrEveryKeyOn) {
    fresh();
    put_sample(0x1000, {0, 3}, 1);
    put_sample(0x2000, {0, 3}, 2);
    ramp_wav("horn", 22050, 100);
    write_text(base + "sounds/index.txt",
               hex(fnv_of(0x1000)) + " 22050 horn\n" + hex(fnv_of(0x2000)) + " 22050 skid\n");
    setenv("SK_SFXLOG", "2", 1);
    load();
    ::testing::internal::CaptureStderr();
    keyon_at(0, 0x1000, 0x800);
    psx_cycles = 44100 * SPU_CYCLES_PER_SAMPLE + 10;
    keyon_at(1, 0x1000, 0x800);
    keyon_at(2, 0x2000, 0x800);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "sfx t=0.00s: horn  <- WAV\n"
              "sfx: horn  <- WAV de sounds\n"
              "sfx t=1.00s: horn  <- WAV\n"
              "sfx t=1.00s: skid\n"
              "sfx: skid\n");
}

// ---------------------------------------------------------------------------
// Restart rules

enum class after { continues, stopped, restarted };

struct rule_case {
    const char* what;
    const char* restart_txt; // null: no file
    const char* first;       // effect keyed on voice 0
    const char* second;      // effect keyed on voice 1 later
    after voice0;
};
SK_PRINT_CASE(rule_case, what)


const rule_case RULE_CASES[] = {
    {"no rules", nullptr, "engine_a", "engine_a", after::continues},
    {"restart cuts the same sample", "restart engine*\n", "engine_a", "engine_a", after::stopped},
    {"restart leaves other samples", "restart engine*\n", "engine_a", "engine_b", after::continues},
    {"restart all covers effects without WAV", "restart all\n", "skid", "skid", after::stopped},
    {"restart only for the new effect's flag", "restart horn\n", "engine_a", "engine_a", after::continues},
    {"case and comments", "# only a comment\nRESTART Engine_A # trailing words\n", "engine_a", "engine_a", after::stopped},
    {"on restarts playing targets", "on horn -> engine*\n", "engine_a", "horn", after::restarted},
    {"on leaves non-targets", "on horn -> engine_b\n", "engine_a", "horn", after::continues},
    {"on needs the arrow", "on horn engine_a\n", "engine_a", "horn", after::continues},
    {"a rule without targets is not counted", "on horn ->\n", "engine_a", "horn", after::continues},
    {"an uncounted line's slot is reused", "on horn engine_a\non skid -> engine_a\n", "engine_a", "skid", after::restarted},
    {"tokens after a second arrow are targets", "on horn -> engine_b -> engine_a\n", "engine_a", "horn", after::restarted},
    {"an arrow must stand alone", "on\tskid,horn->\t,engine_a\n", "engine_a", "horn", after::continues},
    {"commas separate tokens", "on skid,horn -> engine_a\n", "engine_a", "horn", after::restarted},
    {"on does not restart an effect without WAV", "on horn -> skid\n", "skid", "horn", after::continues},
};

class RestartRules : public ::testing::TestWithParam<rule_case> {};

TEST_P(RestartRules, SecondKeyOnTreatsTheFirstVoiceAsTheRulesSay) {
    const rule_case& c = GetParam();
    fresh();
    spu_write(SPU_CONTROL, 0xC000);
    const char* names[] = {"engine_a", "engine_b", "horn", "skid"};
    std::string index;
    for (int i = 0; i < 4; i++) {
        put_sample(0x1000 * (uint32_t)(i + 1), {0, 3}, (uint8_t)(i + 1)); // looping samples
        index += hex(fnv_of(0x1000 * (uint32_t)(i + 1))) + " 22050 " + names[i] + "\n";
        if (i < 3) ramp_wav(names[i], 22050, 5000);
    }
    write_text(base + "sounds/index.txt", index);
    if (c.restart_txt) write_text(base + "sounds/restart.txt", c.restart_txt);
    load();
    auto addr_of = [&](const char* n) {
        for (int i = 0; i < 4; i++)
            if (std::strcmp(n, names[i]) == 0) return 0x1000u * (uint32_t)(i + 1);
        return 0u;
    };
    keyon_at(0, addr_of(c.first), 0x800);
    run(10);
    uint64_t pos = spu.vc[0].pcm_pos;
    uint32_t counter_block = spu.vc[0].block_pos;
    keyon_at(1, addr_of(c.second), 0x800);
    const spu_voice& v = spu.vc[0];
    switch (c.voice0) {
    case after::continues:
        EXPECT_NE(v.env_state, SPU_ENV_OFF) << c.what;
        EXPECT_EQ(v.pcm_pos, pos) << c.what;
        EXPECT_EQ((uint32_t)v.block_pos, counter_block) << c.what;
        break;
    case after::stopped:
        EXPECT_EQ(v.env_state, SPU_ENV_OFF) << c.what;
        EXPECT_EQ(v.env_level, 0) << c.what;
        EXPECT_EQ(v.pcm, 0u) << c.what;
        break;
    case after::restarted:
        EXPECT_NE(v.env_state, SPU_ENV_OFF) << c.what;
        EXPECT_GT(pos, 0u);
        EXPECT_EQ(v.pcm_pos, 0u) << c.what;
        break;
    }
}

std::string rule_name(const ::testing::TestParamInfo<rule_case>& info) {
    std::string s;
    for (const char* p = info.param.what; *p; p++) s += std::isalnum((unsigned char)*p) ? *p : '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Table, RestartRules, ::testing::ValuesIn(RULE_CASES), rule_name);

TEST(RestartRulesFile, SummaryCountsRestartsRulesTriggersAndTargets) {
    fresh();
    write_text(base + "sounds/index.txt", "1 100 engine_a\n2 100 sub/engine2\n3 100 skid\n4 100 horn\n");
    write_text(base + "sounds/restart.txt",
               "restart skid\n"
               "on horn -> engine*\n"
               "on engine_a horn -> skid\n"
               "something else\n");
    std::string log = load_log();
    // restart: skid; rule 0: trigger horn, targets engine_a, sub/engine2; rule 1: triggers
    // engine_a, horn, target skid
    EXPECT_NE(log.find("sounds: restart.txt: 1 efectos con reinicio, 2 reglas \"on\" (3 disparadores, 3 objetivos en el index)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(sfx_rules_on, 1);
}

TEST(RestartRulesFile, OnlySixteenRulesAndEightPatternsASideCount) {
    fresh();
    std::string index, rules;
    for (int i = 0; i < 20; i++) index += std::to_string(i + 1) + " 100 fx" + std::to_string(i) + "\n";
    write_text(base + "sounds/index.txt", index);
    // 17 rules: the last is ignored; the first has 9 triggers: the ninth is ignored
    rules += "on fx0 fx1 fx2 fx3 fx4 fx5 fx6 fx7 fx8 -> fx19\n";
    for (int r = 1; r < 17; r++) rules += "on fx" + std::to_string(r) + " -> fx19\n";
    write_text(base + "sounds/restart.txt", rules);
    std::string log = load_log();
    // triggers: rule 0 has fx0..fx7 (8), rules 1..15 one each (15): 23; targets: fx19 x 16
    EXPECT_NE(log.find("0 efectos con reinicio, 16 reglas \"on\" (23 disparadores, 16 objetivos en el index)"),
              std::string::npos)
        << log;
}

// ---------------------------------------------------------------------------
// Patterns

TEST(Patterns, MatchTheLastNamePartOrTheWholeNameIgnoringCase) {
    const struct { const char* name; const char* pattern; int match; } cases[] = {
        {"engine_loop", "engine*", 1},
        {"sub/engine2", "engine*", 1},
        {"my_engine", "engine*", 0},
        {"ENGINE_x", "Engine*", 1},
        {"anything/at/all", "*", 1},
        {"skid", "skid", 1},
        {"sub/skid", "skid", 1},
        {"sub/skid", "SUB/SKID", 1},
        {"sub/skid", "sub", 0},
        {"skid2", "skid", 0},
        {"sub/engine", "sub/eng*", 0}, // a prefix pattern looks at the last part only
    };
    for (auto c : cases) EXPECT_EQ(sfx_match(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

} // namespace
