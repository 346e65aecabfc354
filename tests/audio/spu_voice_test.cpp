// The sound processor's voices and registers: ADPCM decoding, loop flags and ENDX,
// envelopes, pitch, modulation, noise, volumes, control bits, transfers and catch-up.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/audio/sounds.h"
#include "runtime/audio/spu.h"
#include "runtime/core/cpu.h"
#include "tests/support/param_print.h"

namespace {

void fresh() {
    psx_core_reset();
    spu_hooks_set_defaults();
    sfx_unload();
    spu_forget_environment();
    spu_mix_forget();
    transition_audio = 0;
    spu_core_restart();
    spu_reset();
}

// n output samples of guest time, in catch-up sized steps.
void run(uint64_t n) {
    while (n > 0) {
        uint64_t k = n > 1000 ? 1000 : n;
        psx_cycles += k * SPU_CYCLES_PER_SAMPLE;
        spu_sync();
        n -= k;
    }
}

void wr(uint32_t index, uint16_t v) { spu_write(index, v); }
void vwr(int voice, uint32_t reg, uint16_t v) { spu_write(8u * (uint32_t)voice + reg, v); }

// A 16-byte ADPCM block; nibbles are given in play order.
std::array<uint8_t, 16> block(uint8_t header, uint8_t flags, const std::array<uint8_t, 28>& n = {}) {
    std::array<uint8_t, 16> b{};
    b[0] = header;
    b[1] = flags;
    for (int i = 0; i < 28; i++) b[2 + i / 2] |= (uint8_t)((n[i] & 15) << (4 * (i & 1)));
    return b;
}

// Uploads bytes through the transfer registers.
void upload(uint32_t addr, const std::vector<uint8_t>& bytes) {
    wr(SPU_TRANSFER_ADDR, (uint16_t)(addr / 8));
    for (size_t i = 0; i < bytes.size(); i += 2)
        wr(SPU_TRANSFER_DATA, (uint16_t)(bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0)));
}
void upload_blocks(uint32_t addr, const std::vector<std::array<uint8_t, 16>>& blocks) {
    std::vector<uint8_t> b;
    for (auto& x : blocks) b.insert(b.end(), x.begin(), x.end());
    upload(addr, b);
}

void enable() { wr(SPU_CONTROL, SPU_CONTROL_ENABLE | SPU_CONTROL_UNMUTE); }

void keyon(int voice) {
    if (voice < 16) wr(SPU_KEY_ON_LO, (uint16_t)(1u << voice));
    else wr(SPU_KEY_ON_HI, (uint16_t)(1u << (voice - 16)));
}

// Holds a voice's envelope at full level (sustain, rising, clamped).
void full_level(int voice) {
    vwr(voice, SPU_V_ADSR_HI, 0);
    spu.vc[voice].env_state = SPU_ENV_SUSTAIN;
    spu.vc[voice].env_level = 0x7FFF;
    spu.vc[voice].env_wait = 0;
}

// A test-name form of a case's description.
template <class T>
std::string case_name(const ::testing::TestParamInfo<T>& info) {
    std::string s;
    for (const char* p = info.param.what; *p; p++) s += std::isalnum((unsigned char)*p) ? *p : '_';
    return s;
}

uint32_t endx() { return spu_read(SPU_ENDX_LO) | (uint32_t)spu_read(SPU_ENDX_HI) << 16; }

// ---------------------------------------------------------------------------
// ADPCM decoding. fpos = {0, 60, 115, 98, 122}, fneg = {0, 0, -52, -55, -60}.
struct decode_case {
    const char* what;
    uint8_t header;
    int32_t hist1, hist2;
    uint8_t n0, n1; // the first two nibbles
    int16_t s0, s1; // the first two decoded samples
};
SK_PRINT_CASE(decode_case, what)


const decode_case DECODE_CASES[] = {
    // 7 << 12 = 28672; 8 << 12 = -32768 as a signed half-word.
    {"filter 0 shift 0", 0x00, 0, 0, 7, 8, 28672, -32768},
    {"filter 0 shift 4", 0x04, 0, 0, 7, 8, 1792, -2048},
    {"filter 0 shift 12", 0x0C, 0, 0, 7, 8, 7, -8},
    // shifts 13..15 act as 9: 28672 >> 9 = 56, -32768 >> 9 = -64
    {"shift 13 acts as 9", 0x0D, 0, 0, 7, 8, 56, -64},
    {"shift 15 acts as 9", 0x0F, 0, 0, 7, 8, 56, -64},
    // filter 1: s0 = 1 + (60*1000 + 32) >> 6 = 1 + 938; s1 = (60*939 + 32) >> 6 = 56372 >> 6 = 880
    {"filter 1", 0x1C, 1000, 500, 1, 0, 939, 880},
    // filter 2: s0 = 1 + (115000 - 26000 + 32) >> 6 = 1 + 1391; s1 = (160080 - 52000 + 32) >> 6 = 1689
    {"filter 2", 0x2C, 1000, 500, 1, 0, 1392, 1689},
    // filter 3: s0 = 1 + (98000 - 27500 + 32) >> 6 = 1 + 1102; s1 = (108094 - 55000 + 32) >> 6 = 830
    {"filter 3", 0x3C, 1000, 500, 1, 0, 1103, 830},
    // filter 4: s0 = 1 + (122000 - 30000 + 32) >> 6 = 1 + 1438; s1 = (175558 - 60000 + 32) >> 6 = 1806
    {"filter 4", 0x4C, 1000, 500, 1, 0, 1439, 1806},
    {"filter 5 acts as 4", 0x5C, 1000, 500, 1, 0, 1439, 1806},
    {"filter 7 acts as 4", 0x7C, 1000, 500, 1, 0, 1439, 1806},
    // negative history rounds down: (-60000 + 32) >> 6 = -937; (60*-937 + 32) >> 6 = -56188 >> 6 = -878
    {"filter 1 negative", 0x1C, -1000, 0, 0, 0, -937, -878},
    // 28672 + (122*32767 + 32) >> 6 = 28672 + 62462 clamps to 32767;
    // then (122*32767 - 60*32767 + 32) >> 6 = 2031586 >> 6 = 31743
    {"clamps high", 0x40, 32767, 0, 7, 0, 32767, 31743},
    // -32768 + (122*-32768 + 32) >> 6 = -32768 - 62464 clamps to -32768;
    // then (122*-32768 - 60*-32768 + 32) >> 6 = -2031584 >> 6 = -31744 (exact: -31743.5 floors)
    {"clamps low", 0x40, -32768, 0, 8, 0, -32768, -31744},
};

class AdpcmDecode : public ::testing::TestWithParam<decode_case> {};

TEST_P(AdpcmDecode, FirstSamplesFollowFilterAndShift) {
    fresh();
    const decode_case& c = GetParam();
    std::array<uint8_t, 28> n{};
    n[0] = c.n0;
    n[1] = c.n1;
    auto b = block(c.header, 0, n);
    std::memcpy(spu.ram + 0x1000, b.data(), 16);
    spu_voice v{};
    v.addr = 0x1008; // inside the block: decoding starts at the block's start
    v.hist1 = c.hist1;
    v.hist2 = c.hist2;
    spu_decode(v);
    EXPECT_EQ(v.block[0], c.s0) << c.what;
    EXPECT_EQ(v.block[1], c.s1) << c.what;
    EXPECT_EQ(v.block_pos, 0);
    EXPECT_EQ(v.hist1, v.block[27]);
    EXPECT_EQ(v.hist2, v.block[26]);
}

INSTANTIATE_TEST_SUITE_P(Table, AdpcmDecode, ::testing::ValuesIn(DECODE_CASES),
                         case_name<decode_case>);

TEST(Adpcm, HistoryCarriesIntoTheNextBlock) {
    fresh();
    std::array<uint8_t, 28> n{};
    n[26] = 1; // 4096
    n[27] = 2; // 8192
    auto b0 = block(0x00, 0, n);
    std::array<uint8_t, 28> z{};
    auto b1 = block(0x1C, 0, z); // filter 1: s0 = (60*8192 + 32) >> 6 = 7680
    std::memcpy(spu.ram + 0x2000, b0.data(), 16);
    std::memcpy(spu.ram + 0x2010, b1.data(), 16);
    spu_voice v{};
    v.addr = 0x2000;
    spu_decode(v);
    EXPECT_EQ(v.hist1, 8192);
    EXPECT_EQ(v.hist2, 4096);
    v.addr = 0x2010;
    spu_decode(v);
    EXPECT_EQ(v.block[0], 7680);
}

// ---------------------------------------------------------------------------
// Loop flags and ENDX. At pitch 0x1000 one source sample is taken per output sample; the
// block after a 28-sample block is entered at the 29th sample of that block.
class Loops : public ::testing::Test {
protected:
    void SetUp() override {
        fresh();
        enable();
        vwr(0, SPU_V_PITCH, 0x1000);
        vwr(0, SPU_V_START, 0x2000 / 8);
        vwr(0, SPU_V_ADSR_HI, 0);
    }
};

TEST_F(Loops, EndWithRepeatJumpsToTheLoopStartOfTheFirstBlock) {
    upload_blocks(0x2000, {block(0, 4), block(0, 0), block(0, 3)});
    keyon(0);
    EXPECT_EQ(spu.vc[0].repeat_addr, 0x2000u); // the first block's loop start, at key-on
    run(28);
    EXPECT_EQ(spu.vc[0].addr, 0x2000u);
    run(1);
    EXPECT_EQ(spu.vc[0].addr, 0x2010u);
    run(28);
    EXPECT_EQ(spu.vc[0].addr, 0x2020u);
    run(27);
    EXPECT_EQ(endx(), 0u);
    run(1); // sample 85 leaves the third block
    EXPECT_EQ(endx(), 1u);
    EXPECT_EQ(spu.vc[0].addr, 0x2000u);
    EXPECT_NE(spu.vc[0].env_state, SPU_ENV_OFF);
    run(200); // ENDX stays set while the loop goes round
    EXPECT_EQ(endx(), 1u);
    EXPECT_NE(spu.vc[0].env_state, SPU_ENV_OFF);
    keyon(0); // only key-on clears it
    EXPECT_EQ(endx(), 0u);
}

TEST_F(Loops, EndWithoutRepeatSilencesTheVoice) {
    upload_blocks(0x2000, {block(0, 0), block(0, 1)});
    keyon(0);
    run(56);
    EXPECT_NE(spu.vc[0].env_state, SPU_ENV_OFF);
    run(1);
    EXPECT_EQ(spu.vc[0].env_state, SPU_ENV_OFF);
    EXPECT_EQ(spu.vc[0].env_level, 0);
    EXPECT_EQ(endx(), 1u);
}

TEST_F(Loops, LaterLoopStartMovesTheRepeatAddressUnlessTheGuestSetIt) {
    upload_blocks(0x2000, {block(0, 0), block(0, 4), block(0, 3)});
    vwr(0, SPU_V_REPEAT, 0x5000 / 8);
    keyon(0);
    EXPECT_EQ(spu.vc[0].repeat_addr, 0x5000u); // from the register at key-on
    run(29);
    EXPECT_EQ(spu.vc[0].repeat_addr, 0x2010u); // the second block's loop start
    run(56);
    EXPECT_EQ(spu.vc[0].addr, 0x2010u);

    keyon(0);
    vwr(0, SPU_V_REPEAT, 0x6000 / 8); // written after key-on: fixed until the next key-on
    EXPECT_EQ(spu_read(8 * 0 + SPU_V_REPEAT), 0x6000 / 8);
    run(85);
    EXPECT_EQ(spu.vc[0].addr, 0x6000u);
}

TEST_F(Loops, SampleRunningOffTheEndOfSoundRamWrapsToItsStart) {
    upload_blocks(0x7FFE0, {block(0, 0), block(0, 0)});
    upload_blocks(0x0, {block(0, 1)});
    vwr(0, SPU_V_START, 0x7FFE0 / 8);
    keyon(0);
    run(57);
    EXPECT_EQ(spu.vc[0].addr, 0u);
    run(28);
    EXPECT_EQ(spu.vc[0].env_state, SPU_ENV_OFF);
    EXPECT_EQ(endx(), 1u);
}

// ---------------------------------------------------------------------------
// Envelopes. A case starts in a state at a level and counts output samples until the
// envelope first shows the wanted state and level.
struct env_case {
    const char* what;
    uint16_t lo, hi;
    int32_t start_state, start_level;
    int32_t want_state, want_level;
    int samples;
};
SK_PRINT_CASE(env_case, what)


const env_case ENV_CASES[] = {
    // shift 0, step 7: 7 * 2^11 = 14336 a sample: 14336, 28672, then 43008 > 0x7FFE
    {"attack linear shift 0", 0x0000, 0, SPU_ENV_ATTACK, 0, SPU_ENV_DECAY, 0x7FFF, 3},
    // shift 11, step 7 each sample: 7k > 32766 first at k = 4681
    {"attack linear shift 11", 0x2C00, 0, SPU_ENV_ATTACK, 0, SPU_ENV_DECAY, 0x7FFF, 4681},
    // shift 12 waits 2, step 7 - 3 = 4: 4k > 32766 at k = 8192, step k at sample 2k - 1
    {"attack linear shift 12 step 4", 0x3300, 0, SPU_ENV_ATTACK, 0, SPU_ENV_DECAY, 0x7FFF, 16383},
    // exponential: steps of 7 each sample while the level is <= 0x6000 (steps 1..3512,
    // the last from 24577 waits 4); steps 3513..4681 then every 4 samples: 3512 + 4 * 1169
    {"attack exponential shift 11", 0xAC00, 0, SPU_ENV_ATTACK, 0, SPU_ENV_DECAY, 0x7FFF, 8188},
    // exponential step 7 - 3 = 4: the level meets 0x6000 exactly after 6144 steps and that
    // step still waits 1 (only above 0x6000 is slow): steps 1..6146 at samples 1..6146, then
    // every 4 samples; 4k > 32766 at k = 8192: 6146 + 4 * 2046
    {"attack exponential at exactly 0x6000", 0xAF00, 0, SPU_ENV_ATTACK, 0, SPU_ENV_DECAY, 0x7FFF, 14330},
    // decay shift 0: -16384 proportional halves (floor): 16383, 8191, 4095, 2047 <= 2048
    {"decay shift 0 to sustain 0", 0x0000, 0, SPU_ENV_DECAY, 0x7FFF, SPU_ENV_SUSTAIN, 2047, 4},
    // sustain level 3 ends at 4 * 2048 = 8192: 16383, 8191
    {"decay shift 0 to sustain 3", 0x0003, 0, SPU_ENV_DECAY, 0x7FFF, SPU_ENV_SUSTAIN, 8191, 2},
    // decay shift 1: L - ceil(L / 4): 24575, 18431, 13823, 10367, 7775, 5831, 4373, 3279,
    // 2459, 1844 <= 2048
    {"decay shift 1 to sustain 0", 0x0010, 0, SPU_ENV_DECAY, 0x7FFF, SPU_ENV_SUSTAIN, 1844, 10},
    // sustain rising linear shift 11 step 7: 7 * 4681 = 32767
    {"sustain rise linear", 0, 0x0B00, SPU_ENV_SUSTAIN, 0, SPU_ENV_SUSTAIN, 0x7FFF, 4681},
    // sustain rising exponential: as the exponential attack, but it stays in sustain
    {"sustain rise exponential", 0, 0x8B00, SPU_ENV_SUSTAIN, 0, SPU_ENV_SUSTAIN, 0x7FFF, 8188},
    // sustain falling linear shift 13 (wait 4), step 3 - 8 = -5: 5k >= 32767 at k = 6554,
    // step k at sample 4(k - 1) + 1
    {"sustain fall linear", 0, 0x4DC0, SPU_ENV_SUSTAIN, 0x7FFF, SPU_ENV_SUSTAIN, 0, 26213},
    // sustain falling exponential shift 0 step -8: halves 2^15-1 -> 2^14-1 ... -> 1 -> 0
    {"sustain fall exponential", 0, 0xC000, SPU_ENV_SUSTAIN, 0x7FFF, SPU_ENV_SUSTAIN, 0, 15},
    // release linear shift 11: 8k >= 32767 at k = 4096
    {"release linear shift 11", 0, 0x000B, SPU_ENV_RELEASE, 0x7FFF, SPU_ENV_OFF, 0, 4096},
    // release linear shift 13 waits 4: step 4096 at sample 4 * 4095 + 1
    {"release linear shift 13", 0, 0x000D, SPU_ENV_RELEASE, 0x7FFF, SPU_ENV_OFF, 0, 16381},
    // release exponential shift 0: halves to 0 in 15 steps
    {"release exponential shift 0", 0, 0x0020, SPU_ENV_RELEASE, 0x7FFF, SPU_ENV_OFF, 0, 15},
};

class Envelope : public ::testing::TestWithParam<env_case> {};

TEST_P(Envelope, ReachesItsLevelAtTheRuleSampleCount) {
    fresh();
    enable();
    const env_case& c = GetParam();
    vwr(0, SPU_V_ADSR_LO, c.lo);
    vwr(0, SPU_V_ADSR_HI, c.hi);
    keyon(0); // silent sound RAM at pitch 0: only the envelope moves
    spu.vc[0].env_state = c.start_state;
    spu.vc[0].env_level = c.start_level;
    int first = -1;
    for (int i = 1; i <= c.samples + 10 && first < 0; i++) {
        run(1);
        if (spu.vc[0].env_state == c.want_state && spu.vc[0].env_level == c.want_level) first = i;
    }
    EXPECT_EQ(first, c.samples) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, Envelope, ::testing::ValuesIn(ENV_CASES), case_name<env_case>);

// High shifts: the level after the first step, the wait until the next one, and the level
// after it (decay shifts 8-15, sustain and release shifts 16-31).
struct env_wait_case {
    const char* what;
    uint16_t lo, hi;
    int32_t state, start_level;
    int32_t first_level;
    uint64_t wait; // samples from one step to the next
    int32_t second_level;
};
SK_PRINT_CASE(env_wait_case, what)


const env_wait_case ENV_WAIT_CASES[] = {
    {"decay shift 8: step -64 proportional, every sample", 0x0080, 0x0000, SPU_ENV_DECAY, 0x7FFF, 32703, 1, 32639},
    {"decay shift 12: waits 2", 0x00C0, 0x0000, SPU_ENV_DECAY, 0x7FFF, 32759, 2, 32751},
    {"decay shift 15: waits 16", 0x00F0, 0x0000, SPU_ENV_DECAY, 0x7FFF, 32759, 16, 32751},
    {"sustain rise linear shift 16: waits 32", 0x0000, 0x1000, SPU_ENV_SUSTAIN, 0x0100, 263, 32, 270},
    {"sustain rise exponential shift 20 above 0x6000: waits 4 x 512", 0x0000, 0x9400, SPU_ENV_SUSTAIN, 0x6800, 26631, 2048, 26638},
    {"sustain fall exponential shift 24: waits 8192", 0x0000, 0xD800, SPU_ENV_SUSTAIN, 0x4000, 16380, 8192, 16376},
    {"sustain fall linear shift 31 step -5: waits 2^20", 0x0000, 0x5FC0, SPU_ENV_SUSTAIN, 0x7FFF, 32762, 1048576, 32757},
    {"release linear shift 16: waits 32", 0x0000, 0x0010, SPU_ENV_RELEASE, 0x7FFF, 32759, 32, 32751},
    {"release exponential shift 23: waits 4096", 0x0000, 0x0037, SPU_ENV_RELEASE, 0x4000, 16380, 4096, 16376},
    {"release linear shift 31: waits 2^20", 0x0000, 0x001F, SPU_ENV_RELEASE, 0x7FFF, 32759, 1048576, 32751},
};

class EnvelopeWait : public ::testing::TestWithParam<env_wait_case> {};

TEST_P(EnvelopeWait, StepsAfterTheShiftsWait) {
    fresh();
    enable();
    const env_wait_case& c = GetParam();
    vwr(0, SPU_V_ADSR_LO, c.lo);
    vwr(0, SPU_V_ADSR_HI, c.hi);
    keyon(0);
    spu.vc[0].env_state = c.state;
    spu.vc[0].env_level = c.start_level;
    run(1);
    EXPECT_EQ(spu.vc[0].env_level, c.first_level) << c.what;
    run(c.wait - 1);
    EXPECT_EQ(spu.vc[0].env_level, c.first_level) << c.what << ": still waiting";
    run(1);
    EXPECT_EQ(spu.vc[0].env_level, c.second_level) << c.what;
    EXPECT_EQ(spu.vc[0].env_state, c.state) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, EnvelopeWait, ::testing::ValuesIn(ENV_WAIT_CASES),
                         case_name<env_wait_case>);

TEST(EnvelopeKeys, KeyOnStartsAttackAndKeyOffReleasesOnlyPlayingVoices) {
    fresh();
    enable();
    vwr(0, SPU_V_ADSR_HI, 0x000B);
    vwr(17, SPU_V_ADSR_HI, 0x000B);
    keyon(0);
    keyon(17);
    EXPECT_EQ(spu.vc[0].env_state, SPU_ENV_ATTACK);
    EXPECT_EQ(spu.vc[17].env_state, SPU_ENV_ATTACK);
    EXPECT_EQ(spu.vc[0].env_level, 0);
    run(100);
    EXPECT_GT(spu_read(8 * 0 + SPU_V_ENV), 0);
    wr(SPU_KEY_OFF_LO, 0x0003);     // voice 1 is off and stays off
    wr(SPU_KEY_OFF_HI, 1u << 1);    // voice 17
    EXPECT_EQ(spu.vc[0].env_state, SPU_ENV_RELEASE);
    EXPECT_EQ(spu.vc[1].env_state, SPU_ENV_OFF);
    EXPECT_EQ(spu.vc[17].env_state, SPU_ENV_RELEASE);
    EXPECT_EQ(spu.vc[0].env_wait, 0);
}

TEST(EnvelopeKeys, EnvelopeRegisterReadCatchesUpFirst) {
    fresh();
    enable();
    vwr(0, SPU_V_ADSR_LO, 0x2C00); // attack +7 a sample
    keyon(0);
    psx_cycles += 10 * SPU_CYCLES_PER_SAMPLE + 767;
    EXPECT_EQ(spu_read(SPU_V_ENV), 70);
}

// ---------------------------------------------------------------------------
// Pitch, modulation, noise

// A sample whose every source value is 28672 (nibble 7, shift 0, filter 0), looping.
void constant_sample(uint32_t addr) {
    std::array<uint8_t, 28> sevens;
    sevens.fill(7);
    upload_blocks(addr, {block(0, 4, sevens), block(0, 3, sevens)});
}

TEST(Pitch, ZeroPitchHoldsTheVoiceWhileItsEnvelopeRuns) {
    fresh();
    enable();
    constant_sample(0x1000);
    vwr(0, SPU_V_START, 0x1000 / 8);
    vwr(0, SPU_V_ADSR_LO, 0x2C00);
    keyon(0);
    run(50);
    EXPECT_EQ(spu.vc[0].block_pos, 0);
    EXPECT_EQ(spu.vc[0].counter, 0u);
    EXPECT_EQ(spu.vc[0].out, 0);
    EXPECT_EQ(spu.vc[0].env_level, 350);
}

TEST(Pitch, PitchesAboveTheLimitPlayAtTheLimit) {
    fresh();
    enable();
    constant_sample(0x1000);
    for (int v = 0; v < 2; v++) vwr(v, SPU_V_START, 0x1000 / 8);
    vwr(0, SPU_V_PITCH, 0x3FFF);
    vwr(1, SPU_V_PITCH, 0xFFFF);
    wr(SPU_KEY_ON_LO, 3);
    run(77);
    EXPECT_EQ(spu.vc[0].counter, spu.vc[1].counter);
    EXPECT_EQ(spu.vc[0].addr, spu.vc[1].addr);
    EXPECT_EQ(spu.vc[0].block_pos, spu.vc[1].block_pos);
    EXPECT_EQ(spu_read(8 * 1 + SPU_V_PITCH), 0xFFFF); // the register keeps what was written
}

TEST(Pitch, ModulatedVoiceFollowsThePreviousVoicesOutput) {
    fresh();
    enable();
    constant_sample(0x1000);
    for (int v = 0; v < 2; v++) {
        vwr(v, SPU_V_START, 0x1000 / 8);
        vwr(v, SPU_V_PITCH, 0x1000);
    }
    wr(SPU_PITCH_MOD_LO, 0x0003); // bit 0 has no effect: voice 0 is never modulated
    wr(SPU_KEY_ON_LO, 3);
    full_level(0);
    full_level(1);
    // Voice 0 outputs 0 in its first sample (it interpolates up from 0), then
    // (28672 * 32767) >> 15 = 28671. Voice 1's step: sample 1 (32768 * 4096) >> 15 = 4096;
    // later ((28671 + 32768) * 4096) >> 15 = 7679. Counters: 4096 -> 1 sample, 0 left;
    // 7679 -> 1, 3583 left; 3583 + 7679 = 11262 -> 2, 3070 left.
    run(3);
    EXPECT_EQ(spu.vc[0].block_pos, 3);
    EXPECT_EQ(spu.vc[1].block_pos, 4);
    EXPECT_EQ(spu.vc[1].counter, 3070u);
}

TEST(Pitch, NoiseModeSilencesAVoiceButItKeepsPlaying) {
    fresh();
    enable();
    constant_sample(0x1000);
    for (int v = 0; v < 2; v++) {
        vwr(v, SPU_V_START, 0x1000 / 8);
        vwr(v, SPU_V_PITCH, 0x1234);
        vwr(v, SPU_V_ADSR_LO, 0x2C00);
    }
    wr(SPU_NOISE_LO, 0x0002);
    wr(SPU_KEY_ON_LO, 3);
    run(300);
    EXPECT_NE(spu.vc[0].out, 0);
    EXPECT_EQ(spu.vc[1].out, 0);
    EXPECT_EQ(spu.vc[1].block_pos, spu.vc[0].block_pos);
    EXPECT_EQ(spu.vc[1].addr, spu.vc[0].addr);
    EXPECT_EQ(spu.vc[1].env_level, spu.vc[0].env_level);
}

// ---------------------------------------------------------------------------
// Volumes and control bits, seen in this vblank's output buffer.
struct volume_case {
    const char* what;
    uint16_t voice_left, main_left;
    int16_t left;
};
SK_PRINT_CASE(volume_case, what)


const volume_case VOLUME_CASES[] = {
    // out = 28671. 0x3FFF: (28671 * 16383) >> 15 = 14334; main 0x3FFF: (16383 * 14334) >> 15 = 7166
    {"full", 0x3FFF, 0x3FFF, 7166},
    {"sweep mode plays at 0x3FFF", 0x8123, 0xC000, 7166},
    // 0x4000 is -16384: (28671 * -16384) >> 15 = -14336 (floor of -14335.5);
    // (16383 * -14336) >> 15 = -7168 (floor of -7167.56)
    {"negative voice volume inverts", 0x4000, 0x3FFF, -7168},
    // 0x7FFF is -1: (28671 * -1) >> 15 = -1; (16383 * -1) >> 15 = -1
    {"volume -1", 0x7FFF, 0x3FFF, -1},
    // main 229: (229 * 14334) >> 15 = 100
    {"main volume scales", 0x3FFF, 229, 100},
    {"zero", 0x0000, 0x3FFF, 0},
};

class Volume : public ::testing::TestWithParam<volume_case> {};

TEST_P(Volume, VolumesFollowTheirRegisterRules) {
    fresh();
    enable();
    const volume_case& c = GetParam();
    constant_sample(0x1000);
    vwr(0, SPU_V_START, 0x1000 / 8);
    vwr(0, SPU_V_PITCH, 0x1000);
    vwr(0, SPU_V_VOL_L, c.voice_left);
    wr(SPU_MAIN_VOL_L, c.main_left);
    keyon(0);
    full_level(0);
    run(2);
    ASSERT_EQ(spu_outn, 2);
    EXPECT_EQ(spu_outb[0], 0);       // the first sample rises from 0
    EXPECT_EQ(spu_outb[2], c.left) << c.what;
    EXPECT_EQ(spu_outb[3], 0);       // right volume 0
}

INSTANTIATE_TEST_SUITE_P(Table, Volume, ::testing::ValuesIn(VOLUME_CASES), case_name<volume_case>);

TEST(Control, DisabledProcessorIsSilentAndHoldsItsVoices) {
    fresh();
    enable();
    constant_sample(0x1000);
    vwr(0, SPU_V_START, 0x1000 / 8);
    vwr(0, SPU_V_PITCH, 0x1000);
    vwr(0, SPU_V_VOL_L, 0x3FFF);
    wr(SPU_MAIN_VOL_L, 0x3FFF);
    keyon(0);
    full_level(0);
    run(5);
    spu_voice before = spu.vc[0];
    wr(SPU_CONTROL, 0);
    spu_outn = 0;
    run(40);
    EXPECT_EQ(spu_outn, 40);
    for (int i = 0; i < 80; i++) EXPECT_EQ(spu_outb[i], 0);
    EXPECT_EQ(std::memcmp(&before, &spu.vc[0], sizeof before), 0);
    enable(); // resumes where it stopped
    run(1);
    EXPECT_EQ(spu.vc[0].block_pos, before.block_pos + 1);
}

TEST(Control, MutedProcessorAdvancesItsVoicesSilently) {
    fresh();
    wr(SPU_CONTROL, SPU_CONTROL_ENABLE);
    constant_sample(0x1000);
    vwr(0, SPU_V_START, 0x1000 / 8);
    vwr(0, SPU_V_PITCH, 0x1000);
    vwr(0, SPU_V_VOL_L, 0x3FFF);
    wr(SPU_MAIN_VOL_L, 0x3FFF);
    keyon(0);
    full_level(0);
    run(10);
    EXPECT_EQ(spu.vc[0].block_pos, 10);
    for (int i = 0; i < 20; i++) EXPECT_EQ(spu_outb[i], 0);
}

// ---------------------------------------------------------------------------
// Registers, transfers, DMA

TEST(Registers, ReadsServeStoredOrDerivedValues) {
    fresh();
    wr(0x1F0, 0xBEEF);      // reverb area: stored only
    wr(SPU_CONTROL, 0xC0FF);
    wr(SPU_TRANSFER_ADDR, 0x1234);
    vwr(5, SPU_V_VOL_L, 0x1111);
    wr(SPU_CD_VOL_L, 0x2222);
    EXPECT_EQ(spu_read(0x1F0), 0xBEEF);
    EXPECT_EQ(spu_read(SPU_CONTROL), 0xC0FF);
    EXPECT_EQ(spu_read(SPU_STATUS), 0x3F);  // SPUCNT & 0x3F
    EXPECT_EQ(spu_read(SPU_TRANSFER_ADDR), 0x1234);
    EXPECT_EQ(spu.taddr, 0x1234u * 8u);
    EXPECT_EQ(spu_read(8 * 5 + SPU_V_VOL_L), 0x1111);
    EXPECT_EQ(spu_read(SPU_CD_VOL_L), 0x2222);
    EXPECT_EQ(spu_read(0x200 + SPU_CONTROL), 0xC0FF); // the index is masked to 9 bits
    spu_write(0x200 + SPU_CD_VOL_R, 0x3333);
    EXPECT_EQ(spu_read(SPU_CD_VOL_R), 0x3333);
}

TEST(Registers, TransferDataStoresHalfWordsAndWrapsAtTheEndOfSoundRam) {
    fresh();
    wr(SPU_TRANSFER_ADDR, 0x7FFF8 / 8);
    for (uint16_t v : {0x1122, 0x3344, 0x5566, 0x7788, 0x99AA}) wr(SPU_TRANSFER_DATA, v);
    EXPECT_EQ(spu.ram[0x7FFF8], 0x22);
    EXPECT_EQ(spu.ram[0x7FFF9], 0x11);
    EXPECT_EQ(spu.ram[0x7FFFE], 0x88);
    EXPECT_EQ(spu.ram[0x7FFFF], 0x77);
    EXPECT_EQ(spu.ram[0x00000], 0xAA);
    EXPECT_EQ(spu.ram[0x00001], 0x99);
    EXPECT_EQ(spu.taddr, 2u);
}

TEST(Registers, DmaCopiesWordsBothWaysAndWraps) {
    fresh();
    wr(SPU_TRANSFER_ADDR, 0x7FFF8 / 8);
    uint8_t words[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    for (auto& w : words) spu_dma(w, 1);
    EXPECT_EQ(spu.ram[0x7FFF8], 1);
    EXPECT_EQ(spu.ram[0x7FFFF], 8);
    EXPECT_EQ(spu.ram[0x00000], 9);
    EXPECT_EQ(spu.ram[0x00003], 12);
    EXPECT_EQ(spu.taddr, 4u);
    wr(SPU_TRANSFER_ADDR, 0x7FFF8 / 8);
    uint8_t back[3][4] = {};
    for (auto& w : back) spu_dma(w, 0);
    EXPECT_EQ(std::memcmp(back, words, sizeof back), 0);
}

// A re-simulation neither writes nor clocks the processor: a read outside any logged tick
// answers its state as the window found it, and the sample count stands.
TEST(Registers, WritesDuringARollbackResimulationAreIgnoredAndReadsDoNotClock) {
    fresh();
    enable();
    vwr(0, SPU_V_ADSR_LO, 0x2C00);
    keyon(0);
    psx_rollback_resim_begin();
    wr(SPU_MAIN_VOL_L, 0x1234);
    wr(SPU_KEY_OFF_LO, 1);
    wr(SPU_TRANSFER_ADDR, 0x100);
    EXPECT_EQ(spu_read(SPU_MAIN_VOL_L), 0);
    EXPECT_EQ(spu.vc[0].env_state, SPU_ENV_ATTACK);
    EXPECT_EQ(spu.taddr, 0u);
    const uint64_t done = spu.done;
    psx_cycles += 3 * SPU_CYCLES_PER_SAMPLE;
    EXPECT_EQ(spu_read(SPU_V_ENV), 0); // no catch-up
    EXPECT_EQ(spu.done, done);
    psx_rollback_resim_end();
    psx_cycles += 3 * SPU_CYCLES_PER_SAMPLE;
    EXPECT_EQ(spu_read(SPU_V_ENV), 21); // outside it, with catch-up
    wr(SPU_MAIN_VOL_L, 0x1234);
    EXPECT_EQ(spu_read(SPU_MAIN_VOL_L), 0x1234);
}

TEST(CatchUp, ProducesAtMostItsBoundAndNothingWhileTheClockIsBehind) {
    fresh();
    psx_cycles += 10000 * SPU_CYCLES_PER_SAMPLE + 500;
    spu_sync();
    EXPECT_EQ(spu_outn, (int)SPU_MAX_CATCHUP);
    EXPECT_EQ(spu.done, 10000u);
    spu_outn = 0;
    psx_cycles = 5000 * SPU_CYCLES_PER_SAMPLE; // a rollback moved the clock back
    spu_sync();
    EXPECT_EQ(spu_outn, 0);
    psx_cycles = 10003 * SPU_CYCLES_PER_SAMPLE;
    spu_sync();
    EXPECT_EQ(spu_outn, 3);
}

TEST(CatchUp, OutputBufferKeepsAtMostItsSizeBetweenVblanks) {
    fresh();
    run(20000);
    EXPECT_EQ(spu_outn, SPU_OUT_FRAMES);
    EXPECT_EQ(spu.done, 20000u);
}

TEST(Reset, KeepsSoundRamAndStartsFromTheCurrentClock) {
    fresh();
    enable();
    upload(0x100, {1, 2, 3, 4});
    keyon(0);
    run(10);
    psx_cycles += 123456;
    spu_reset();
    EXPECT_EQ(spu.ram[0x100], 1);
    EXPECT_EQ(spu.vc[0].env_state, SPU_ENV_OFF);
    EXPECT_EQ(spu_read(SPU_CONTROL), 0);
    EXPECT_EQ(spu.taddr, 0u);
    EXPECT_EQ(spu.done, psx_cycles / SPU_CYCLES_PER_SAMPLE);
    EXPECT_EQ(spu_outn, 0);
    psx_cycles += 768;
    spu_sync();
    EXPECT_EQ(spu_outn, 1); // no burst after the reset
}

TEST(Reset, StateIsAPlainCopyThatRestoresExactly) {
    fresh();
    enable();
    constant_sample(0x1000);
    vwr(0, SPU_V_START, 0x1000 / 8);
    vwr(0, SPU_V_PITCH, 0x0C37);
    vwr(0, SPU_V_ADSR_LO, 0x2C00);
    keyon(0);
    run(100);
    static spu_state saved;
    saved = spu;
    uint64_t cycles = psx_cycles;
    run(500);
    int32_t later = spu.vc[0].env_level;
    spu = saved;
    psx_cycles = cycles;
    run(500);
    EXPECT_EQ(spu.vc[0].env_level, later);
}

} // namespace

namespace {
// Decoded blocks may be remembered; what is decoded must still follow the current bytes
// and history every time.
TEST(AdpcmMemory, DecodingFollowsRewrittenBlocksAndHistory) {
    fresh();
    std::array<uint8_t, 28> n{};
    n[0] = 7;
    auto b = block(0x00, 0, n);
    std::memcpy(spu.ram + 0x1000, b.data(), 16);
    spu_voice v{};
    v.addr = 0x1000;
    spu_decode(v);
    EXPECT_EQ(v.block[0], 28672);
    n[0] = 1;
    b = block(0x00, 0, n);
    std::memcpy(spu.ram + 0x1000, b.data(), 16); // same place, new data
    v.hist1 = v.hist2 = 0;
    spu_decode(v);
    EXPECT_EQ(v.block[0], 4096);
    b = block(0x1C, 0, n); // filter 1 shift 12: the history now matters
    std::memcpy(spu.ram + 0x2000, b.data(), 16);
    v.addr = 0x2000;
    v.hist1 = 0;
    v.hist2 = 0;
    spu_decode(v);
    EXPECT_EQ(v.block[0], 1);
    v.hist1 = 1000; // 1 + (60 * 1000 + 32) >> 6 = 939
    v.hist2 = 0;
    spu_decode(v);
    EXPECT_EQ(v.block[0], 939);
    v.hist1 = 0;
    v.hist2 = 0;
    spu_decode(v);
    EXPECT_EQ(v.block[0], 1);
}
} // namespace
