// The voice layer on the real runtime after the library init: the init's state, the
// voice-manager set-up, the sequence tables, bank and program selection, the key-on and
// key-off calls with `sound_busy` and the car-audio hook, the volume law, note to pitch,
// the pitch bend, the state queries, mono, the voice reset, and the flush that sends the
// pending changes (recorded on the bus) and returns silent voices to idle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/audio/car_audio_seam.h"
#include "runtime/audio/spu.h"
#include "runtime/guest/hooks.h"
#include "tests/recomp/lib_sound_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

namespace {

using namespace snd;

// The value -1 in an unsigned register. Refused library calls return it and change nothing the
// tests look at, so a check for it is usually paired with checks on the state left behind.
constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t HEADER = 0x80100000u;
constexpr uint32_t SAMPLES = 0x80140000u;
// Guest addresses at which SetUp registers the two test hooks. A test puts them into the library's
// hook pointers, and the flush then reaches the host functions through them.
constexpr uint32_t T_HOOK_A = 0x807F0100u, T_HOOK_B = 0x807F0140u;

// Record fields.
uint32_t rec16(uint32_t v, uint32_t off) { return LHU(record(v) + off); }
uint32_t rec8(uint32_t v, uint32_t off) { return LBU(record(v) + off); }
uint32_t sh16(uint32_t v, uint32_t off) { return LHU(shadow(v) + off); }
uint32_t pending(uint32_t v) { return LBU(VOICE_PENDING + v); }
// Joins a 24-voice mask that the guest keeps in two halfwords four bytes apart: voices 0 to 15 in
// the first, voices 16 to 23 in the low byte of the second. Voice 20, for example, is bit 4 of the
// second halfword and bit 20 of the result.
uint32_t pair(uint32_t low) { return ((LHU(low + 4) & 0xFF) << 16) | LHU(low); }

// Writes to the sound processor (a vertical blank may add others to the bus).
std::vector<bus_access> spu_writes(void) {
    std::vector<bus_access> out;
    for (const auto& w : bus_writes())
        if (w.addr >= SPU && w.addr < SPU + 0x400) out.push_back(w);
    return out;
}

// The test bank: program 0 with a plain tone, a noise tone, an empty tone and a tone that
// feeds the reverb; program 1 without tones; program 2 quieter and panned.
bank_spec test_bank(void) {
    bank_spec b;
    b.volume = 127;
    bank_program p0;
    bank_tone plain;
    plain.sample = 1;
    plain.centre_note = 60;
    // The low five bits of this word hold the release, here 3. The release adjustment test adds to
    // them: 3 + 20 = 23 turns 0x5FC3 into 0x5FD7.
    plain.envelope2 = 0x5FC3;
    bank_tone noise;
    // Sample number 255 selects noise instead of a sample. The centre note then sets the noise
    // clock, so note 61 against centre 48 gives clock 13.
    noise.sample = 255;
    noise.centre_note = 48;
    bank_tone empty;
    empty.sample = 0;
    bank_tone wet;
    wet.sample = 2;
    wet.flags = 4;
    wet.centre_note = 72;
    wet.centre_fine = 10;
    p0.tones = {plain, noise, empty, wet};
    bank_program p1;
    bank_program p2;
    p2.volume = 100;
    p2.pan = 30;
    bank_tone quiet;
    quiet.sample = 3;
    quiet.volume = 64;
    quiet.pan = 100;
    p2.tones = {quiet};
    b.programs = {p0, p1, p2};
    // Sizes count units of 8 bytes and entry 0 belongs to no sample. Sample 1 therefore starts at
    // the block itself and sample 2 starts 100 * 8 = 800 bytes later.
    b.sizes = {0, 100, 50, 70};
    return b;
}

// One entry per hook call in call order: 0xA00 or 0xB00 plus the voice number from a0, so 0xB09
// means hook B for voice 9.
std::vector<uint32_t> hook_calls;
void T_hook_a(void) { T_ENTRY(807f0100); hook_calls.push_back(0xA00 + R[4]); }
void T_hook_b(void) { T_ENTRY(807f0140); hook_calls.push_back(0xB00 + R[4]); }

// What the car-audio seam saw.
struct seam_seen {
    uint32_t a0, ra, busy, shadow_pitch;
    int calls;
} seam;
// Copies the machine state at the moment of the hook instead of checking it here, so the test can
// show afterwards that the key-on had not yet taken the busy word or written a new pitch.
void seam_fake(void) {
    seam.calls++;
    seam.a0 = R[4];
    seam.ra = R[31];
    seam.busy = LW(BUSY);
    seam.shadow_pitch = LHU(shadow(R[4] & 0xFF) + 4);
}

class SoundVoices : public ::testing::Test {
protected:
    // The hooks are registered and the recorders emptied before the library init runs. The bus
    // record is cleared after it, so each test starts from an initialised library and sees only
    // writes made later.
    void SetUp() override {
        sound_recorded_reset();
        functable_add(T_HOOK_A, T_hook_a);
        functable_add(T_HOOK_B, T_hook_b);
        hook_calls.clear();
        seam = {};
        R[2] = sandbox_call(LIBRARY_INIT);
        init_result = R[2];
        bus_writes().clear();
    }
    // One test installs its own seam function. The seam outlives the fixture object, so it must be
    // put back or the following tests would still call that function.
    void TearDown() override { car_audio_seam_set_defaults(); }
    uint32_t init_result = 0;

    uint32_t call(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        return sound_call(fn, a0, a1, a2, a3);
    }
    // A bank opened into slot, its samples sent and waited for.
    void open_bank(uint32_t slot, const bank_spec& b) {
        bank_write(HEADER + 0x8000 * slot, b);
        ASSERT_EQ(call(BANK_OPEN, HEADER + 0x8000 * slot, slot), slot);
        ASSERT_EQ(call(BANK_TRANSFER, SAMPLES, slot), slot);
        ASSERT_EQ(call(BANK_WAIT, 1), 1u);
        bus_writes().clear();
    }
    // The guest calling convention passes four arguments in registers and the rest on the stack
    // from sp + 16, behind the space kept for the first four. Note, fine and the two volumes must
    // therefore be stored before the call.
    uint32_t key_on(uint32_t voice, uint32_t bank, uint32_t program, uint32_t tone, uint32_t note,
                    uint32_t fine = 0, uint32_t left = 127, uint32_t right = 127) {
        SW(SANDBOX_SP + 16, note);
        SW(SANDBOX_SP + 20, fine);
        SW(SANDBOX_SP + 24, left);
        SW(SANDBOX_SP + 28, right);
        return call(KEY_ON, voice, bank, program, tone);
    }
    // Asks the guest's own routine, so tests that compare a stored pitch with this result check
    // that the right note and centre were used, not the tables.
    uint32_t pitch_of(uint32_t note, uint32_t fine, uint32_t centre, uint32_t centre_fine) {
        return call(NOTE_TO_PITCH, note, fine, centre, centre_fine);
    }
};

// ---------------------------------------------------------------------------
// Init and set-up

TEST_F(SoundVoices, LibraryInitLeavesEveryVoiceIdleAndTheLibraryInStereo) {
    EXPECT_EQ(init_result, 60u);
    for (uint32_t v = 0; v < 24; v++) {
        SCOPED_TRACE(v);
        EXPECT_EQ(rec16(v, 0), 0u) << "sample";
        EXPECT_EQ(rec16(v, 2), 24u) << "reset marker";
        EXPECT_EQ(rec16(v, 4), 0u) << "pitch";
        EXPECT_EQ(rec16(v, 16), 0xFFFFu) << "owner";
        EXPECT_EQ(rec16(v, 22), 255u) << "tone";
        EXPECT_EQ(rec8(v, 10), 64u);
        EXPECT_EQ(rec8(v, 29), 0u) << "state";
        EXPECT_EQ(rec16(v, 54), 0u) << "key-on volume";
        EXPECT_EQ(pending(v), 0u);
        EXPECT_EQ(spu_register(16 * v + 0), 0u);
        EXPECT_EQ(spu_register(16 * v + 4), 0x1000u);
        EXPECT_EQ(spu_register(16 * v + 6), 0x200u);
        EXPECT_EQ(spu_register(16 * v + 8), 0x80FFu);
        EXPECT_EQ(spu_register(16 * v + 10), 0x4000u);
    }
    EXPECT_EQ(LBU(VOICE_COUNT), 24u);
    EXPECT_EQ(LW(BUSY), 0u);
    EXPECT_EQ(LW(TICK_RATE), 60u);
    EXPECT_EQ(LW(SEQ_USED), 0u);
    EXPECT_EQ(LHU(MONO_WORD), 0u);
    EXPECT_EQ(LHU(PROGRAM_LIMIT), 128u);
    EXPECT_EQ(LHU(CURRENT_VOICE), 23u) << "the set-up's last key-off";
    EXPECT_EQ(LW(ALLOC_TABLE), LIBRARY_ALLOC_TABLE);
    EXPECT_EQ(LW(LIBRARY_ALLOC_TABLE), 0x40001010u);
    EXPECT_EQ(LW(REVERB_RECORD), 0u);
    EXPECT_EQ(LHU(REVERB_RECORD + 8), 0x3FFFu);
    EXPECT_EQ(LHU(REVERB_RECORD + 10), 0x3FFFu);
    EXPECT_EQ(LHU(BANK_COUNT), 0u);
    for (uint32_t s = 0; s < 16; s++) EXPECT_EQ(LBU(BANK_STATE + s), 0u);
    // Covers 0x800 bytes, or 512 words. ASSERT stops at the first word that is not zero, which
    // keeps a broken clear from reporting hundreds of failures.
    for (uint32_t a = 0x801428ACu; a < 0x801430ACu; a += 4) ASSERT_EQ(LW(a), 0u) << std::hex << a;
    EXPECT_EQ(pair(KEYOFF_LOW), 0u);
    EXPECT_EQ(pair(KEYON_LOW), 0u);
    EXPECT_EQ(spu_register(MAIN_L), 0x3FFFu) << "the control table's values";
    EXPECT_EQ(LW(TRANSFER_DONE), 1u);
}

TEST_F(SoundVoices, ControlTableIsCopiedUnchanged) {
    std::vector<uint32_t> t(16);
    // Sixteen different values, so a swapped or skipped halfword shows up. Entries 4 to 7 land at
    // offsets 0x188 to 0x18E, the key-on and key-off registers.
    for (uint32_t i = 0; i < 16; i++) t[i] = 0x100 + i;
    t[4] = t[5] = t[6] = t[7] = 0; // no key-on or key-off
    guest_data_plant_values("sound_control_table", t);
    bus_writes().clear();
    sandbox_call(VOICE_LAYER_INIT);
    std::vector<bus_access> want;
    for (uint32_t i = 0; i < 16; i++) want.push_back({SPU + 0x180 + 2 * i, t[i], 2});
    std::vector<bus_access> got = bus_writes();
    // The set-up goes on writing after the table, so only the first 16 accesses are compared. With
    // fewer than 16, the padding entries would make the comparison fail.
    got.resize(16);
    EXPECT_EQ(got, want);
}

TEST_F(SoundVoices, ASecondInitGivesTheSameState) {
    // SetUp has already run the init once, so these copies hold the state after the first init.
    // The third range ends where the large cleared block begins.
    std::vector<uint8_t> records = guest_read(VOICE_RECORD, 24 * 56);
    std::vector<uint8_t> masks = guest_read(REVERB_LOW, 0x20);
    std::vector<uint8_t> words = guest_read(0x801427BCu, 0x801428ACu - 0x801427BCu);
    sandbox_call(LIBRARY_INIT);
    EXPECT_EQ(guest_read(VOICE_RECORD, 24 * 56), records);
    EXPECT_EQ(guest_read(REVERB_LOW, 0x20), masks);
    EXPECT_EQ(guest_read(0x801427BCu, 0x801428ACu - 0x801427BCu), words);
}

// The closing flush of the set-up keys off voices 16 to 23 only: the set-up clears the
// pending key-offs of voices 0 to 15 and not those of 16 to 23.
TEST_F(SoundVoices, VoiceSetUpFlushKeysOffTheHighVoicesOnly) {
    bus_writes().clear();
    call(VOICE_SETUP, 24);
    EXPECT_EQ(bus_writes_to(SPU + KOFF), (std::vector<bus_access>{{SPU + KOFF, 0, 2}}));
    EXPECT_EQ(bus_writes_to(SPU + KOFF_H), (std::vector<bus_access>{{SPU + KOFF_H, 0xFF, 2}}));
    EXPECT_EQ(bus_writes_to(SPU + KON), (std::vector<bus_access>{{SPU + KON, 0, 2}}));
}

struct count_case {
    uint32_t arg, count;
};

TEST_F(SoundVoices, VoiceSetUpTakesTheLowByteAsTheVoiceCount) {
    // The low byte is taken and then limited to 24. 30 becomes 24, 0xFFFFFFFF has the low byte 255
    // and also becomes 24, and 0 is accepted and sets up no voice.
    const count_case cases[] = {{24, 24}, {30, 24}, {0xFFFFFFFFu, 24}, {0x118, 24}, {10, 10}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        for (uint32_t v = 0; v < 24; v++) {
            // Marks each voice in its record and in its pitch register, so a voice at or above the
            // count can be told from one that was set up. With count 10, voices 10 to 23 must keep
            // both marks.
            SH(record(v) + 16, 0x1234);
            spu.reg[8 * v + 2] = 0x2222;
        }
        // Leaves a bank slot in use and a bank counted. The set-up must clear both, even when the
        // voice count is 0.
        SB(BANK_STATE + 3, 2);
        SH(BANK_COUNT, 1);
        bus_writes().clear();
        call(VOICE_SETUP, c.arg);
        EXPECT_EQ(LBU(VOICE_COUNT), c.count);
        for (uint32_t v = 0; v < 24; v++) {
            EXPECT_EQ(rec16(v, 16), v < c.count ? 0xFFFFu : 0x1234u) << v;
            EXPECT_EQ(spu_register(16 * v + 4), v < c.count ? 0x1000u : 0x2222u) << v;
        }
        EXPECT_EQ(LBU(BANK_STATE + 3), 0u);
        EXPECT_EQ(LHU(BANK_COUNT), 0u);
        EXPECT_EQ(bus_writes_to(SPU + KON).size(), 1u) << "the flush ran";
        // Voices 0 to 15 get no key-off (their pending bits are cleared before the flush).
        EXPECT_EQ(bus_writes_to(SPU + KOFF).back().value, 0u);
    }
}

TEST_F(SoundVoices, SequenceTablesMarkTheSetsThatDoNotExist) {
    SW(SEQ_USED, 0x1);
    // The arguments are the track table, the number of sets and the tracks per set. Each of the 32
    // bits in SEQ_USED stands for a set, and those of sets that do not exist are marked as used so
    // they cannot be handed out.
    call(SEQ_SETUP, GAME_TRACKS, 1, 1);
    EXPECT_EQ(LW(SEQ_SLOTS), GAME_TRACKS);
    EXPECT_EQ(LW(SEQ_USED), 0xFFFFFFFFu) << "bits 1 to 31 set, bit 0 kept";
    EXPECT_EQ(LHU(SEQ_COUNT), 1u);
    EXPECT_EQ(LHU(SEQ_TRACKS), 1u);
    // LB sign-extends, so a stored byte of 0xFF reads as 0xFFFFFFFF here.
    EXPECT_EQ(LB(GAME_TRACKS + 34), 0xFFFFFFFFu);
    for (uint32_t off : {88u, 90u, 92u, 94u}) EXPECT_EQ(LHU(GAME_TRACKS + off), 127u);
    EXPECT_EQ(LW(GAME_TRACKS + 152), 0u);

    SW(SEQ_USED, 0);
    call(SEQ_SETUP, GAME_TRACKS, 32, 2);
    EXPECT_EQ(LW(SEQ_USED), 0u) << "32 sets: no bit";
    // A track record takes 176 bytes, so with two tracks per set the last slot lies 31 * 2 * 176 =
    // 10912 bytes behind the first.
    EXPECT_EQ(LW(SEQ_SLOTS + 4 * 31), GAME_TRACKS + 31 * 2 * 176);

    SW(SEQ_USED, 0);
    SW(SEQ_SLOTS, 0x5555);
    call(SEQ_SETUP, GAME_TRACKS, 0, 1);
    EXPECT_EQ(LW(SEQ_USED), 0xFFFFFFFFu);
    EXPECT_EQ(LW(SEQ_SLOTS), 0x5555u) << "no slot address";
    EXPECT_EQ(LHU(SEQ_COUNT), 0u);
}

// More than 32 sets would write slot addresses over the voice state behind the table.
TEST_F(SoundVoices, SequenceTablesWriteNoMoreThan32Slots) {
    // A mark in the voice state behind the slot table. An unlimited loop over 40 sets would
    // overwrite it with a slot address.
    SH(0x801431D0u, 0xABCD);
    // With 0 tracks per set the distance between sets is 0, so slot 31 holds the table's base
    // address. The call also writes no slot beyond that one.
    call(SEQ_SETUP, GAME_TRACKS, 40, 0);
    EXPECT_EQ(LHU(0x801431D0u), 0xABCDu);
    EXPECT_EQ(LW(SEQ_SLOTS + 4 * 31), GAME_TRACKS);
}

// ---------------------------------------------------------------------------
// Selection

TEST_F(SoundVoices, SelectionNeedsAnOpenBankAndAProgramBelowTheLimit) {
    open_bank(2, test_bank());
    // State 2 is not the state of an open bank, so bank 3 must be refused just like bank 5, whose
    // state is 0.
    SB(BANK_STATE + 3, 2);
    // Three marks for the selection pointers. A refused selection must leave the earlier one
    // whole, because later calls go on reading through these pointers.
    SW(SEL_HEADER, 0x1111);
    SW(SEL_PROGRAMS, 0x2222);
    SW(SEL_TONES, 0x3333);
    const struct {
        uint32_t bank, program;
    } refused[] = {{16, 0}, {0xFFF2, 0}, {3, 0}, {5, 0}, {2, 128}, {2, 0x7FFF}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.bank);
        EXPECT_EQ(call(SELECT, r.bank, r.program), NONE);
        EXPECT_EQ(LW(SEL_HEADER), 0x1111u);
        EXPECT_EQ(LW(SEL_PROGRAMS), 0x2222u);
        EXPECT_EQ(LW(SEL_TONES), 0x3333u);
    }
    EXPECT_EQ(call(SELECT, 2, 2), 0u);
    EXPECT_EQ(LW(SEL_HEADER), HEADER + 0x10000);
    EXPECT_EQ(LW(SEL_PROGRAMS), HEADER + 0x10000 + 32);
    // The header takes 32 bytes and is followed by 128 program entries of 16 bytes, so the tones
    // start 32 + 2048 = 2080 bytes into the bank, however few programs it uses.
    EXPECT_EQ(LW(SEL_TONES), HEADER + 0x10000 + 32 + 16 * 128);
    EXPECT_EQ(LBU(CONTEXT + 1), 2u);
    EXPECT_EQ(LBU(CONTEXT + 6), 2u);
    EXPECT_EQ(LBU(CONTEXT + 7), 1u) << "program 2's tone block (program 1 has none)";
}

// ---------------------------------------------------------------------------
// Key-on

struct pan_case {
    uint32_t left, right, volume, pan;
};

TEST_F(SoundVoices, KeyOnVolumeAndPanComeFromTheTwoVolumes) {
    open_bank(0, test_bank());
    // The louder side becomes the volume and the ratio becomes the pan. For 100 and 50 the pan is
    // 50 * 64 / 100 = 32, and the mirrored case gives 127 - 32 = 95. Equal volumes give 64, and so
    // do two zeros, where a plain ratio would divide by zero.
    const pan_case cases[] = {{100, 100, 100, 64}, {100, 50, 100, 32}, {50, 100, 100, 95}, {0, 0, 0, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left * 1000 + c.right);
        EXPECT_EQ(key_on(4, 0, 0, 0, 60, 0, c.left, c.right), 4u);
        EXPECT_EQ(LBU(CONTEXT + 4), c.volume);
        EXPECT_EQ(LBU(CONTEXT + 5), c.pan);
        EXPECT_EQ(rec16(4, 54), c.volume);
        EXPECT_EQ(LW(BUSY), 0u);
    }
}

TEST_F(SoundVoices, KeyOnPreparesTheVoiceForTheNextFlush) {
    open_bank(0, test_bank());
    // Plants an old "silent" reading for all voices and a waiting key-off for voice 5. The key-on
    // must remove voice 5 from both, or the next flush could stop the new note or count it as
    // silent.
    SW(SILENCE_RING + 4 * 3, 0xFFFFFFFFu);
    SH(KEYOFF_LOW, 1u << 5);
    bus_writes().clear();
    EXPECT_EQ(key_on(5, 0, 0, 0, 62, 0, 127, 127), 5u);
    EXPECT_TRUE(spu_writes().empty()) << "nothing reaches the sound processor before the flush";
    // Owner 33 marks a voice keyed by a direct call. The pitch bend accepts only voices with this
    // owner, and the volume law leaves out the track volumes for it.
    EXPECT_EQ(rec16(5, 16), 33u);
    EXPECT_EQ(rec16(5, 24), 0u) << "bank";
    EXPECT_EQ(rec16(5, 20), 0u) << "program";
    EXPECT_EQ(rec16(5, 18), 0u) << "tone block";
    EXPECT_EQ(rec16(5, 0), 1u) << "sample";
    EXPECT_EQ(rec16(5, 14), 62u) << "note";
    EXPECT_EQ(rec8(5, 29), 1u) << "keyed on";
    EXPECT_EQ(rec16(5, 2), 0u) << "reset marker";
    EXPECT_EQ(rec16(5, 22), 0u) << "tone";
    EXPECT_EQ(rec16(5, 6), 0x7FFFu) << "sounding until the flush reads its level";
    uint32_t pitch = pitch_of(62, 0, 60, 0);
    EXPECT_EQ(rec16(5, 4), pitch);
    EXPECT_EQ(sh16(5, 4), pitch);
    // Full scale is 127 * 129 = 16383, the value that both sides reach when each volume is 127 and
    // each pan is in the middle.
    EXPECT_EQ(sh16(5, 0), 16383u);
    EXPECT_EQ(sh16(5, 2), 16383u);
    uint32_t base = LW(BANK_MEMORY);
    // The sound processor takes sample addresses in units of 8 bytes, hence the division.
    EXPECT_EQ(sh16(5, 6), base / 8) << "sample 1 starts at the block (size 0 before it)";
    EXPECT_EQ(sh16(5, 8), 0x80FFu);
    EXPECT_EQ(sh16(5, 10), 0x5FC3u);
    // All six pending bits: 3 for the two volumes, 4 for the pitch, 8 for the sample start, and 16
    // and 32 for the two envelope words.
    EXPECT_EQ(pending(5), 0x3Fu);
    EXPECT_EQ(pair(KEYON_LOW), 1u << 5);
    EXPECT_EQ(pair(KEYOFF_LOW), 0u) << "the key-on takes the voice out of the key-offs";
    EXPECT_EQ(LW(SILENCE_RING + 4 * 3), ~(1u << 5));
    EXPECT_EQ(pair(REVERB_LOW), 0u);
    // A tone with the reverb flag feeds the reverb; a later key-on without it stops that.
    key_on(5, 0, 0, 3, 72);
    EXPECT_EQ(pair(REVERB_LOW), 1u << 5);
    EXPECT_EQ(sh16(5, 6), (base + 800) / 8) << "sample 2 after sample 1's 800 bytes";
    key_on(5, 0, 0, 0, 60);
    EXPECT_EQ(pair(REVERB_LOW), 0u);
}

TEST_F(SoundVoices, KeyOnCallsTheCarAudioHookFirstWithTheCallersRegisters) {
    open_bank(0, test_bank());
    car_audio_seam.before_keyon = seam_fake;
    // An old pitch in the image. If the hook ran after the key-on had stored its own pitch, it
    // would not read 0x4444.
    SH(shadow(6) + 4, 0x4444);
    SW(SANDBOX_SP + 16, 60);
    SW(SANDBOX_SP + 24, 127);
    SW(SANDBOX_SP + 28, 127);
    R[4] = 6;
    R[5] = 0;
    R[6] = 0;
    R[7] = 0;
    EXPECT_EQ(sandbox_call(KEY_ON), 6u);
    EXPECT_EQ(seam.calls, 1);
    EXPECT_EQ(seam.a0, 6u);
    EXPECT_EQ(seam.ra, 0u) << "the key-on's return address: the sandbox calls with ra 0";
    EXPECT_EQ(seam.busy, 0u) << "before anything else";
    EXPECT_EQ(seam.shadow_pitch, 0x4444u);
    // Also a refused key-on calls it.
    SW(BUSY, 1);
    EXPECT_EQ(key_on(6, 0, 0, 0, 60), NONE);
    EXPECT_EQ(seam.calls, 2);
}

TEST_F(SoundVoices, TheCarAudioSeamsDefaultChangesNothing) {
    car_audio_seam_set_defaults();
    uint32_t regs[32];
    // Gives the registers different values, so that a changed register or two swapped ones would
    // be noticed.
    for (int r = 0; r < 32; r++) regs[r] = R[r] = 0x1000u * (uint32_t)r + 7;
    std::vector<uint8_t> ram = guest_read(0x80140000u, 0x4000);
    car_audio_before_sdk();
    for (int r = 0; r < 32; r++) EXPECT_EQ(R[r], regs[r]) << r;
    EXPECT_EQ(guest_read(0x80140000u, 0x4000), ram);
}

struct refusal_case {
    const char* what;
    uint32_t busy, voice, bank, program, tone;
    // A key-on that finds the library busy must leave the word at 1, since it belongs to another
    // call. A key-on refused for another reason has taken the word itself and must give it back as
    // 0.
    uint32_t busy_after;
};

TEST_F(SoundVoices, RefusedKeyOnsChangeNoVoice) {
    open_bank(0, test_bank());
    const refusal_case cases[] = {
        {"busy", 1, 3, 0, 0, 0, 1},       {"voice 24", 0, 24, 0, 0, 0, 0},   {"bank 16", 0, 3, 16, 0, 0, 0},
        {"bank not open", 0, 3, 5, 0, 0, 0}, {"empty tone", 0, 3, 0, 0, 2, 0}, {"program 128", 0, 3, 0, 128, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SW(BUSY, c.busy);
        std::vector<uint8_t> records = guest_read(VOICE_RECORD, 24 * 56);
        // The 24 register images of 16 bytes and the 28 bytes behind them, so a half-finished
        // key-on that had already marked registers as pending would be found.
        std::vector<uint8_t> shadow_before = guest_read(VOICE_SHADOW, 24 * 16 + 4 + 24);
        std::vector<uint8_t> masks = guest_read(REVERB_LOW, 0x20);
        EXPECT_EQ(key_on(c.voice, c.bank, c.program, c.tone, 60), NONE);
        EXPECT_EQ(LW(BUSY), c.busy_after);
        EXPECT_EQ(guest_read(VOICE_RECORD, 24 * 56), records);
        EXPECT_EQ(guest_read(VOICE_SHADOW, 24 * 16 + 4 + 24), shadow_before);
        EXPECT_EQ(guest_read(REVERB_LOW, 0x20), masks);
    }
}

TEST_F(SoundVoices, NoiseKeyOnTakesTheNoiseFromEveryOtherVoiceAndSetsTheClockAtOnce) {
    open_bank(0, test_bank());
    // Voice 9 is reserved and voice 8 is not, though both are marked as noise. The pair shows that
    // taking over the noise skips reserved voices, while voice 10, which plays a sample, keeps its
    // state 1.
    SW(RESERVED_VOICES, 1u << 9);
    SB(record(8) + 29, 2);
    SB(record(9) + 29, 2);
    SB(record(10) + 29, 1);
    SH(NOISE_LOW, 1u << 8);
    // The top two control bits are set beforehand and must survive. The clock goes in at bit 8, so
    // 13 << 8 = 0xD00 and the register receives 0xCD00.
    spu.reg[CONTROL / 2] = 0xC000;
    bus_writes().clear();
    EXPECT_EQ(key_on(3, 0, 0, 1, 61), 3u);
    EXPECT_EQ(spu_writes(), (std::vector<bus_access>{{SPU + CONTROL, 0xC000 | (13u << 8), 2}}))
        << "the clock (61 - 48) & 63, nothing else";
    EXPECT_EQ(rec8(3, 29), 2u);
    EXPECT_EQ(rec16(3, 4), 10u);
    EXPECT_EQ(rec8(8, 29), 0u) << "the other noise voice loses its mark";
    EXPECT_EQ(rec8(9, 29), 2u) << "a reserved voice keeps it";
    EXPECT_EQ(rec8(10, 29), 1u);
    EXPECT_EQ(pair(NOISE_LOW), 1u << 3) << "only this voice";
    EXPECT_EQ(pending(3) & 0x4, 0u) << "the pitch is not touched";
    EXPECT_EQ(pending(3) & 0x3, 0x3u);
    EXPECT_EQ(pair(KEYON_LOW), 1u << 3);
}

TEST_F(SoundVoices, TheSecondKeyOnOfAVoiceBeforeAFlushWins) {
    open_bank(0, test_bank());
    key_on(7, 0, 0, 0, 60, 0, 127, 127);
    // Bank 2 is not open yet, so this key-on is refused and the first one stays. The same sequence
    // is repeated below with an open bank, where the second key-on really replaces the first.
    key_on(7, 2, 2, 0, 65, 0, 50, 50);
    EXPECT_EQ(call(SELECT, 2, 2), NONE) << "bank 2 is not open";
    open_bank(1, test_bank());
    key_on(7, 0, 0, 0, 60, 0, 127, 127);
    key_on(7, 1, 2, 0, 65, 0, 50, 50);
    EXPECT_EQ(rec16(7, 24), 1u);
    EXPECT_EQ(rec16(7, 14), 65u);
    EXPECT_LT(sh16(7, 0), 16383u) << "the second key-on's volume";
    EXPECT_EQ(pair(KEYON_LOW), 1u << 7);
    bus_writes().clear();
    sandbox_call(FLUSH);
    // Two key-ons of one voice set the same bit, so the flush sends a single key-on with the
    // values stored last.
    EXPECT_EQ(bus_writes_to(SPU + KON), (std::vector<bus_access>{{SPU + KON, 1u << 7, 2}}));
}

// ---------------------------------------------------------------------------
// Key-off

TEST_F(SoundVoices, KeyOffQueuesTheVoiceEvenWhenItIsSilent) {
    SW(BUSY, 1);
    EXPECT_EQ(call(KEY_OFF, 3), NONE);
    EXPECT_EQ(pair(KEYOFF_LOW), 0u);
    SW(BUSY, 0);
    EXPECT_EQ(call(KEY_OFF, 24), NONE);
    EXPECT_EQ(LW(BUSY), 0u);
    // Makes voice 20 look as if it were sounding and waiting for a key-on. Its key-on bit is bit 4
    // of the high halfword, because 20 - 16 = 4.
    SH(record(20) + 0, 9);
    SH(record(20) + 4, 0x1234);
    SB(record(20) + 29, 1);
    SH(KEYON_HIGH, 1u << 4);
    EXPECT_EQ(call(KEY_OFF, 20), 0u);
    EXPECT_EQ(rec16(20, 0), 0u);
    EXPECT_EQ(rec16(20, 4), 0u);
    EXPECT_EQ(rec8(20, 29), 0u);
    EXPECT_EQ(pair(KEYOFF_LOW), 1u << 20);
    EXPECT_EQ(pair(KEYON_LOW), 0u) << "the key-off takes it out of the key-ons";
    EXPECT_EQ(LW(BUSY), 0u);
}

struct order_case {
    const char* what;
    bool off_first;
    uint32_t kon, koff;
};

// The flush writes key-offs before key-ons, so a voice left in both masks would start sounding
// even if the key-off came last. Each call must therefore take the voice out of the other mask.
// The flush empties both masks, so the second case starts fresh.
TEST_F(SoundVoices, KeyOnAndKeyOffBeforeOneFlushSendOnlyTheLast) {
    open_bank(0, test_bank());
    const order_case cases[] = {{"key-on, then key-off", false, 0, 1u << 2}, {"key-off, then key-on", true, 1u << 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.off_first) call(KEY_OFF, 2);
        key_on(2, 0, 0, 0, 60);
        if (!c.off_first) call(KEY_OFF, 2);
        bus_writes().clear();
        sandbox_call(FLUSH);
        EXPECT_EQ(bus_writes_to(SPU + KON), (std::vector<bus_access>{{SPU + KON, c.kon, 2}}));
        EXPECT_EQ(bus_writes_to(SPU + KOFF), (std::vector<bus_access>{{SPU + KOFF, c.koff, 2}}));
    }
}

// ---------------------------------------------------------------------------
// Volumes, reverb sends, states, mono

TEST_F(SoundVoices, SetVolumesGoesStraightIntoTheImage) {
    SW(BUSY, 1); // not looked at
    EXPECT_EQ(call(SET_VOLUMES, 9, 127, 0), 0u);
    EXPECT_EQ(sh16(9, 0), 0x3FFFu);
    EXPECT_EQ(sh16(9, 2), 0u);
    EXPECT_EQ(pending(9), 3u);
    EXPECT_EQ(call(SET_VOLUMES, 24, 1, 1), NONE);
    EXPECT_EQ(call(SET_VOLUMES, 0x10009, 64, 1), 0u) << "the low 16 bits name the voice";
    // Each volume is multiplied by 129, which maps 0 to 127 onto 0 to 16383. 64 gives 8256 and 1
    // gives 129, with no pan or bank volume applied.
    EXPECT_EQ(sh16(9, 0), 64u * 129);
    EXPECT_EQ(sh16(9, 2), 129u);
    EXPECT_EQ(rec16(9, 54), 0u) << "the key-on volume is not changed";
}

TEST_F(SoundVoices, ReverbSendChangesOnlyTheNamedVoices) {
    SH(REVERB_LOW, 0x0002);
    SH(REVERB_HIGH, 0x0080);
    // The first argument names the voices to change and the second gives their new bits. The old
    // mask 0x800002 loses bits 0 and 23, which leaves 0x000002, and then gains bit 0, which gives
    // 0x000003.
    EXPECT_EQ(call(REVERB_SEND, 0x800001, 0x000001), 0u);
    EXPECT_EQ(pair(REVERB_LOW), 0x000003u) << "voice 0 on, voice 23 off, voice 1 kept";
}

// The two queries number the states differently. Keyed on with a level is 1 by mask but 0 by
// number, and keyed on but silent is 3 by mask but 1 by number, so their answers must not be
// mixed.
struct state_case {
    uint32_t keyed, level, by_mask;
    uint32_t state_field, by_number;
};

TEST_F(SoundVoices, StateQueriesReadTheProcessorOrTheRecord) {
    // An empty mask and a mask with only bit 24 name no voice, so both are refused.
    EXPECT_EQ(call(STATE_BY_MASK, 0), NONE);
    EXPECT_EQ(call(STATE_BY_MASK, 0x1000000), NONE);
    EXPECT_EQ(call(STATE_BY_NUMBER, 24), NONE);
    const state_case cases[] = {
        {1, 100, 1, 1, 0}, {1, 0, 3, 1, 1}, {0, 100, 2, 0, 2}, {0, 0, 0, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.by_mask);
        SW(KEYED_ON, c.keyed << 1);
        spu.vc[1].env_state = SPU_ENV_OFF; // the level stays as planted
        spu.vc[1].env_level = (int32_t)c.level;
        EXPECT_EQ(call(STATE_BY_MASK, 0x6), c.by_mask) << "voice 1, the lowest of the mask";
        SB(record(5) + 29, c.state_field);
        SH(record(5) + 6, c.level);
        EXPECT_EQ(call(STATE_BY_NUMBER, 5), c.by_number);
    }
}

TEST_F(SoundVoices, MonoAndStereoSwitchTheWord) {
    EXPECT_EQ(sandbox_call(MONO), 1u);
    EXPECT_EQ(LHU(MONO_WORD), 1u);
    // The stereo call returns nothing. A mark in v0 shows that it leaves the register alone,
    // unlike the mono call, which answers 1.
    R[2] = 0x5A5A;
    psx_call(STEREO);
    EXPECT_EQ(R[2], 0x5A5Au) << "v0 left as it was";
    EXPECT_EQ(LHU(MONO_WORD), 0u);
}

TEST_F(SoundVoices, VoiceResetLeavesReservedVoicesAlone) {
    open_bank(0, test_bank());
    for (uint32_t v = 0; v < 24; v++) key_on(v, 0, 0, 0, 60);
    sandbox_call(FLUSH);
    // Reserved only after all voices have been keyed on and flushed, so voice 19 holds a real note
    // that the reset could destroy.
    SW(RESERVED_VOICES, 1u << 19);
    std::vector<uint8_t> rec19 = guest_read(record(19), 56);
    // The same odd pitch goes into a reserved and an unreserved voice. Voice 19 must keep 0x1357,
    // while voice 3 must go back to 0x1000.
    spu.reg[8 * 19 + 2] = 0x1357;
    spu.reg[8 * 3 + 2] = 0x1357;
    sandbox_call(VOICE_RESET);
    EXPECT_EQ(guest_read(record(19), 56), rec19);
    EXPECT_EQ(spu_register(16 * 19 + 4), 0x1357u);
    for (uint32_t v = 0; v < 24; v++) {
        if (v == 19) continue;
        SCOPED_TRACE(v);
        EXPECT_EQ(rec16(v, 2), 24u);
        EXPECT_EQ(rec16(v, 6), 0u);
        // The reset leaves 255 as the owner, whereas the set-up leaves 0xFFFF. Code that looks for
        // a free voice by its owner has to know both.
        EXPECT_EQ(rec16(v, 16), 255u);
        EXPECT_EQ(rec16(v, 18), 0u);
        EXPECT_EQ(rec16(v, 20), 0u);
        EXPECT_EQ(rec16(v, 22), 255u);
        EXPECT_EQ(rec16(v, 54), 0u);
        EXPECT_EQ(spu_register(16 * v + 4), 0x1000u) << "the defaults at once";
        EXPECT_EQ(spu_register(16 * v + 6), 0x200u);
    }
    EXPECT_EQ(pair(KEYOFF_LOW), 0xFFFFFFu & ~(1u << 19)) << "the key-offs wait for the flush";
}

// ---------------------------------------------------------------------------
// Volume law

struct law_case {
    const char* what;
    uint32_t bank, volume, program, tone;
    uint32_t tone_pan, program_pan, keyon_pan;
    uint32_t mono, owner, track_left, track_right;
    uint32_t left, right;
};
// Volume 100 gives 16383 * 100 / 127 = 12900. A pan below 64 scales the right side by pan / 63, so
// 32 gives 12900 * 32 / 63 = 6552, and a pan from 64 up scales the left by (127 - pan) / 63.
// Divisions round down. For a track voice the right side is 16383 * 64 / 127 = 8256, squared and
// divided by 16383, which is 4160.
const law_case law_cases[] = {
    {"full scale", 127, 127, 127, 127, 64, 64, 64, 0, 33, 0, 0, 16383, 16383},
    {"key-on volume 100", 127, 100, 127, 127, 64, 64, 64, 0, 33, 0, 0, 12900, 12900},
    {"pan 32 lowers the right", 127, 100, 127, 127, 64, 64, 32, 0, 33, 0, 0, 12900, 6552},
    {"pan 95 lowers the left", 127, 100, 127, 127, 64, 64, 95, 0, 33, 0, 0, 6552, 12900},
    {"pans 63 and 64 keep both", 127, 127, 127, 127, 63, 64, 63, 0, 33, 0, 0, 16383, 16383},
    {"three pans in turn", 127, 127, 127, 127, 0, 127, 64, 0, 33, 0, 0, 0, 0},
    {"mono takes the louder", 127, 100, 127, 127, 64, 64, 32, 1, 33, 0, 0, 12900, 12900},
    {"mono, right louder", 127, 100, 127, 127, 64, 64, 95, 1, 33, 0, 0, 12900, 12900},
    {"bank and program volumes", 64, 127, 100, 127, 64, 64, 64, 0, 33, 0, 0, 6500, 6500},
    {"a track voice: its volumes and the square law", 127, 127, 127, 127, 64, 64, 64, 0, 0x0000, 127, 64, 16383, 4160},
    {"a track voice in mono", 127, 127, 127, 127, 64, 64, 64, 1, 0x0000, 127, 64, 16383, 16383},
};

TEST_F(SoundVoices, VolumeLawFollowsVolumesPansMonoAndTheSquareLaw) {
    open_bank(0, test_bank());
    // Gives slot 0 its track address. The rows with owner 0x0000 read their volumes through that
    // slot, at offsets 88 and 90 of the track record.
    call(SEQ_SETUP, GAME_TRACKS, 1, 1);
    for (const auto& c : law_cases) {
        SCOPED_TRACE(c.what);
        // The inputs are stored straight into the bank header and the context, without a key-on,
        // so each row sets its pans and volumes independently of the test bank.
        SB(HEADER + 24, c.bank);
        SB(CONTEXT + 4, c.volume);
        SB(CONTEXT + 10, c.program);
        SB(CONTEXT + 13, c.tone);
        SB(CONTEXT + 14, c.tone_pan);
        SB(CONTEXT + 11, c.program_pan);
        SB(CONTEXT + 5, c.keyon_pan);
        SH(MONO_WORD, c.mono);
        SH(CONTEXT_OWNER, c.owner);
        SH(GAME_TRACKS + 88, c.track_left);
        SH(GAME_TRACKS + 90, c.track_right);
        SW(SEL_HEADER, HEADER);
        // The sample finish works on the current voice, so it has to be set first. The noise
        // finish below takes its voice as an argument.
        SH(CURRENT_VOICE, 11);
        call(SAMPLE_FINISH, 1, 0x1234);
        EXPECT_EQ(sh16(11, 0), c.left);
        EXPECT_EQ(sh16(11, 2), c.right);
        EXPECT_EQ(sh16(11, 4), 0x1234u);
        EXPECT_EQ(rec16(11, 4), 0x1234u);
        // The noise finish applies the same law.
        call(NOISE_FINISH, 12);
        EXPECT_EQ(sh16(12, 0), c.left);
        EXPECT_EQ(sh16(12, 2), c.right);
    }
}

// ---------------------------------------------------------------------------
// Note to pitch through the executable's tables

// The tables' meaning, worked with floor division: the fine step and semitone from the
// centre, the octave relative to two above it, rounded half up.
uint32_t table_pitch(int32_t note, int32_t fine, int32_t centre, int32_t centre_fine) {
    // Loaded on the first call and kept for the rest of the run, so a table planted by a test does
    // not show here. The test that plants one works out its expected pitch directly.
    static const std::vector<uint32_t> sem = sound_semitone_table(), fin = sound_fine_table();
    int32_t total = (note - centre) * 128 + fine + centre_fine;
    // C++ division rounds towards zero, so negative totals need their own branch. For -1 plain
    // division would give semitone 0 and fine step -1, an index in front of the table.
    int32_t s = total >= 0 ? total / 128 : -((-total + 127) / 128);
    int32_t h = total - 128 * s;
    int32_t o = s >= 0 ? s / 12 : -((-s + 11) / 12);
    int32_t k = s - 12 * o, r = o - 2;
    // From 24 semitones above the centre the result is the fixed ceiling 0x3FFF and the tables are
    // not used. It also guarantees a shift of at least 1 below, which the rounding term needs.
    if (r >= 0) return 0x3FFF;
    uint32_t x = sem[(size_t)k] * fin[(size_t)h];
    uint32_t down = (uint32_t)-r;
    return (((x >> 16) + (1u << (down - 1))) >> down) & 0xFFFF;
}

TEST_F(SoundVoices, NoteToPitchFollowsTheSemitoneAndFineTables) {
    EXPECT_EQ(pitch_of(60, 0, 60, 0), ((32768u * 32768u >> 16) + 2) >> 2) << "at the centre";
    EXPECT_EQ(pitch_of(84, 0, 60, 0), 0x3FFFu) << "24 semitones up";
    EXPECT_EQ(pitch_of(100, 0, 60, 0), 0x3FFFu);
    EXPECT_EQ(pitch_of(60, 0xFFFFFFFFu, 60, 0), table_pitch(59, 127, 60, 0)) << "fine -1: one semitone less, step 127";
    // The highest sum is 21 semitones plus 254 fine steps, still below 24 semitones, so the loop
    // stays under the ceiling, which is checked separately above. Negative fine values and a high
    // centre fine make the sum cross semitone and octave borders in both directions.
    for (int32_t note = 0; note < 84; note += 3)
        for (int32_t fine = -128; fine < 128; fine += 17)
            for (int32_t cf : {0, 37, 127}) {
                SCOPED_TRACE(note * 100000 + fine * 100 + cf);
                ASSERT_EQ(pitch_of((uint32_t)note, (uint32_t)fine, 60, (uint32_t)cf), table_pitch(note, fine, 60, cf));
            }
}

TEST_F(SoundVoices, NoteToPitchReadsThePlantedTables) {
    std::vector<uint32_t> sem = sound_semitone_table();
    // Half of the usual first entry. The product gives 8192 instead of 16384 and the pitch 2048
    // instead of 4096, so the routine must be reading the table from guest memory.
    sem[0] = 0x4000;
    guest_data_plant_values("sound_semitone_pitch", sem);
    EXPECT_EQ(pitch_of(60, 0, 60, 0), ((0x4000u * 32768u >> 16) + 2) >> 2);
}

// ---------------------------------------------------------------------------
// Pitch bend

struct bend_case {
    uint32_t bend, note, fine;
};

TEST_F(SoundVoices, PitchBendMovesByTheTonesRanges) {
    open_bank(0, test_bank());
    key_on(3, 0, 0, 0, 60);
    // 64 is the middle and the range is two semitones each way. Upwards the distance is divided by
    // 63: for 96 that is 32 * 2 = 64, one semitone with 1 left over, and 128 / 63 = 2 fine steps.
    // Downwards the result lies one fine step lower than the even value, so 0 gives note 57 with
    // fine 127 instead of note 58.
    const bend_case cases[] = {{64, 60, 0}, {127, 62, 0}, {0, 57, 127}, {96, 61, 2}, {32, 58, 127}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bend);
        // The key-on left all six bits pending. Clearing them shows that the bend marks only the
        // pitch, bit 4.
        SB(VOICE_PENDING + 3, 0);
        SW(SANDBOX_SP + 16, c.bend);
        EXPECT_EQ(call(PITCH_BEND, 3, 0, 0), 0u);
        EXPECT_EQ(sh16(3, 4), pitch_of(c.note, c.fine, 60, 0));
        EXPECT_EQ(pending(3), 4u);
        EXPECT_EQ(LHU(CURRENT_VOICE), 3u);
    }
    // Another bank or program, or a voice keyed by someone else: nothing changes.
    SB(VOICE_PENDING + 3, 0);
    SW(SANDBOX_SP + 16, 127);
    // Bank 1 is opened so that the refusal below comes from the voice playing bank 0, not from a
    // closed bank.
    open_bank(1, test_bank());
    EXPECT_EQ(call(PITCH_BEND, 3, 1, 0), NONE);
    EXPECT_EQ(call(PITCH_BEND, 3, 0, 2), NONE);
    SH(record(3) + 16, 0x0102);
    EXPECT_EQ(call(PITCH_BEND, 3, 0, 0), NONE);
    EXPECT_EQ(pending(3), 0u);
    // The routine itself answers 1 or 0.
    SH(record(3) + 16, 33);
    SW(SANDBOX_SP + 16, 64);
    // Here the caller passes the owner as the second argument. 33 matches the voice's record and
    // 34 does not. A mismatch gives 0, not -1.
    EXPECT_EQ(call(BEND, 3, 33, 0, 0), 1u);
    EXPECT_EQ(call(BEND, 3, 34, 0, 0), 0u);
}

// ---------------------------------------------------------------------------
// Voice set-up for a tone

TEST_F(SoundVoices, VoicePrepareTakesTheSampleStartAndTheReleaseAdjustment) {
    open_bank(0, test_bank());
    call(SELECT, 0, 0);
    uint32_t programs = LW(SEL_PROGRAMS);
    // Sample starts are kept in pairs at the end of the program entries. Samples 3 and 4 share
    // entry 1, the odd number at offset 12 and the even one at 14.
    SH(programs + 16 * 1 + 12, 0x0303); // sample 3
    SH(programs + 16 * 1 + 14, 0x0404); // sample 4
    const struct {
        uint32_t sample, adjust, start, envelope2;
    } cases[] = {{3, 0, 0x0303, 0x5FC3}, {4, 0, 0x0404, 0x5FC3}, {3, 20, 0x0303, 0x5FD7}, {3, 40, 0x0303, 0x5FDF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample * 100 + c.adjust);
        SH(CONTEXT + 22, c.sample);
        SB(CONTEXT + 12, 0); // tone 0: envelope 2 0x5FC3, release 3
        SH(RELEASE_ADJUST, c.adjust);
        SH(CURRENT_VOICE, 14);
        SB(VOICE_PENDING + 14, 0);
        // A set bit means the voice was read as silent. The set-up must clear this voice's bit in
        // all 16 slots, or old readings could return the new note to idle, and it must leave the
        // other voices' bits alone.
        for (uint32_t i = 0; i < 16; i++) SW(SILENCE_RING + 4 * i, 0xFFFFFFFFu);
        sandbox_call(VOICE_PREPARE);
        EXPECT_EQ(sh16(14, 6), c.start);
        EXPECT_EQ(sh16(14, 8), 0x80FFu);
        EXPECT_EQ(sh16(14, 10), c.envelope2);
        EXPECT_EQ(pending(14), 8u | 16u | 32u);
        EXPECT_EQ(rec16(14, 6), 0x7FFFu);
        for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(LW(SILENCE_RING + 4 * i), ~(1u << 14));
    }
}

// ---------------------------------------------------------------------------
// The flush

TEST_F(SoundVoices, FlushWritesOnlyThePendingRegisters) {
    SH(shadow(2) + 0, 0x111);
    SH(shadow(2) + 2, 0x222);
    SB(VOICE_PENDING + 2, 3);
    SH(shadow(5) + 4, 0x0555);
    SB(VOICE_PENDING + 5, 4);
    SH(shadow(6) + 6, 0x0300);
    SB(VOICE_PENDING + 6, 8);
    SH(shadow(7) + 8, 0x1234);
    SH(shadow(7) + 10, 0x5678);
    SB(VOICE_PENDING + 7, 16 | 32);
    bus_writes().clear();
    sandbox_call(FLUSH);
    std::vector<bus_access> voice_writes;
    // Keeps only the 24 voice blocks of 16 bytes, 0x180 in all. The flush also writes the key and
    // mode registers behind them, which are not part of this check.
    for (const auto& w : bus_writes())
        if (w.addr >= SPU && w.addr < SPU + 0x180) voice_writes.push_back(w);
    EXPECT_EQ(voice_writes, (std::vector<bus_access>{{SPU + 32 + 0, 0x111, 2},
                                                     {SPU + 32 + 2, 0x222, 2},
                                                     {SPU + 80 + 4, 0x0555, 2},
                                                     {SPU + 96 + 6, 0x0300, 2},
                                                     {SPU + 112 + 8, 0x1234, 2},
                                                     {SPU + 112 + 10, 0x5678, 2}}));
    for (uint32_t v = 0; v < 24; v++) EXPECT_EQ(pending(v), 0u);
}

TEST_F(SoundVoices, FlushSendsKeyOffBeforeKeyOnAndTheManagedVoicesBits) {
    // Must come before the masks are planted, because the set-up ends with a flush of its own that
    // would send and clear them.
    call(VOICE_SETUP, 20); // voices 20 to 23 are not managed
    SH(KEYOFF_LOW, 0x0003);
    SH(KEYON_LOW, 0x000C);
    SH(KEYON_HIGH, 0x0001);
    SH(REVERB_LOW, 0x00F0);
    SH(REVERB_HIGH, 0x00FF);
    SH(NOISE_LOW, 0x0100);
    spu.reg[REVERB / 2] = 0x0F0F;
    // The flush has to merge its masks with the register. Bits 4 to 7 of the high halfword belong
    // to voices 20 to 23 and keep what the register already held.
    spu.reg[REVERB_H / 2] = 0x00F0; // voices 20 to 23 keep theirs
    spu.reg[NOISE / 2] = 0x0001;
    spu.reg[NOISE_H / 2] = 0x0080;
    bus_writes().clear();
    sandbox_call(FLUSH);
    std::vector<bus_access> keys;
    for (const auto& w : bus_writes())
        if (w.addr >= SPU + KON && w.addr <= SPU + KOFF_H) keys.push_back(w);
    EXPECT_EQ(keys, (std::vector<bus_access>{{SPU + KOFF, 0x0003, 2},
                                             {SPU + KOFF_H, 0, 2},
                                             {SPU + KON, 0x000C, 2},
                                             {SPU + KON_H, 0x0001, 2}}));
    EXPECT_EQ(spu_register(REVERB), 0x00F0u);
    EXPECT_EQ(spu_register(REVERB_H), 0xFFu) << "voices 16 to 19 from the library, 20 to 23 kept";
    EXPECT_EQ(spu_register(NOISE), 0x0100u);
    // The library's noise mask has no high voice set, so the remaining bit 7, voice 23, can only
    // come from the old register value.
    EXPECT_EQ(spu_register(NOISE_H), 0x0080u);
    EXPECT_EQ(pair(KEYOFF_LOW), 0u);
    EXPECT_EQ(pair(KEYON_LOW), 0u);
    // The noise mask is used up by a flush, while the reverb mask is kept and sent again by each
    // later flush.
    EXPECT_EQ(pair(NOISE_LOW), 0u);
    EXPECT_EQ(pair(REVERB_LOW), 0xFF00F0u) << "the reverb voices stay";
}

TEST_F(SoundVoices, FlushCallsTheVoiceHooksOfVoicesWithHookBlocks) {
    SW(0x80143924u, T_HOOK_A);
    SW(0x80143920u, T_HOOK_B);
    // A value other than 0 at offset 30 asks for hook A and at offset 42 for hook B. Voice 12 has
    // both, and the expected list shows voices in rising order with A before B.
    SH(record(4) + 30, 1);
    SH(record(9) + 42, 1);
    SH(record(12) + 30, 1);
    SH(record(12) + 42, 1);
    sandbox_call(FLUSH);
    EXPECT_EQ(hook_calls, (std::vector<uint32_t>{0xA04, 0xB09, 0xA0C, 0xB0C}));
}

// Levels read 0 in ring slots 0 to 14 return a voice to idle; the noise voice first loses
// its noise bit. The ring's slot 15 takes no part.
TEST_F(SoundVoices, SilentVoicesReturnToIdleAfterFifteenRingSlots) {
    SB(record(1) + 29, 1);
    SB(record(2) + 29, 2);
    SB(record(3) + 29, 1);
    spu.vc[3].env_state = SPU_ENV_OFF; // the level stays as planted
    spu.vc[3].env_level = 0x100;
    spu.reg[NOISE / 2] = 0x0004;
    SW(SILENCE_INDEX, 15); // the next flush writes slot 0
    // These 14 flushes fill slots 0 to 13. A voice must stay in its state until slot 14 has been
    // filled as well, so a short pause in the sound does not free it.
    for (int i = 0; i < 14; i++) {
        sandbox_call(FLUSH);
        ASSERT_EQ(rec8(1, 29), 1u) << "after " << i + 1 << " silent ticks";
    }
    bus_writes().clear();
    sandbox_call(FLUSH); // slot 14
    EXPECT_EQ(rec8(1, 29), 0u);
    EXPECT_EQ(rec8(2, 29), 0u);
    EXPECT_EQ(rec8(3, 29), 1u) << "a sounding voice stays";
    EXPECT_EQ(rec16(3, 6), 0x100u) << "its level read back";
    // Voice 2 was marked as noise, so its bit, 0x0004, must leave the register. The first noise
    // write of this flush is the one checked, since the flush may write the register again later.
    EXPECT_EQ(bus_writes_to(SPU + NOISE).front(), (bus_access{SPU + NOISE, 0, 2})) << "noise off for the noise voice";
    // With the check off, a silent voice keeps its state.
    SB(record(1) + 29, 1);
    SB(SILENCE_CHECK_OFF, 1);
    for (int i = 0; i < 16; i++) sandbox_call(FLUSH);
    EXPECT_EQ(rec8(1, 29), 1u);
}

TEST_F(SoundVoices, SixteenSilentFlushesFromAnyPlaceReturnAVoiceToIdle) {
    for (uint32_t start = 0; start < 16; start++) {
        SCOPED_TRACE(start);
        SW(SILENCE_INDEX, start);
        // Empties the ring so that readings from the previous round do not count. Sixteen flushes
        // then write each slot once, so slots 0 to 14 are all filled whatever the starting index.
        for (uint32_t i = 0; i < 16; i++) SW(SILENCE_RING + 4 * i, 0);
        SB(record(1) + 29, 1);
        for (int i = 0; i < 16; i++) sandbox_call(FLUSH);
        EXPECT_EQ(rec8(1, 29), 0u);
    }
}

} // namespace
