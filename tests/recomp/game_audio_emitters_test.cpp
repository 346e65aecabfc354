// The 12 sound emitters: the claim, position and volume, the start by kind (plain and held,
// the bank switch at kind 10, the case table followed as planted and permuted, a foreign table
// word run in the start's frame, each case entry entered from the start's state), the stop and
// the silence, and the mended indexes above 11 that reach nothing outside the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/audio/car_audio_seam.h"
#include "tests/recomp/game_audio_support.h"
#include "tests/support/recorders.h"

namespace {

using namespace audio_test;

constexpr uint32_t NONE = 0xFFFFFFFFu;
// T_foreign is registered under this address, so a jump through the planted table word can reach
// it.
constexpr uint32_t T_FOREIGN = 0x807F0200u;

// The case entries by what they play: tone, program, note.
struct case_sound {
    uint32_t entry, tone, program, note;
};
// The order is that of kinds 10 to 15, and kind 16 uses the first entry again. Tests compare the
// tag's event with these entry addresses, so both must change together.
const case_sound case_sounds[6] = {{0x80016F6Cu, 0, 7, 60}, {0x80016F94u, 8, 3, 68}, {0x80016FC4u, 0, 4, 60},
                                   {0x80016FF4u, 1, 4, 61}, {0x80017024u, 2, 4, 50}, {0x80017054u, 2, 4, 62}};

// A foreign word in the case table: what it found of the start's state, and it leaves through
// the start's frame.
struct foreign_seen {
    uint32_t s0, s1, s2, sp;
} foreign;
// The start jumps here with its frame still open, so this function has to do the start's epilogue
// itself: restore s0 to s3 and ra from the stack, then drop the 40 bytes. Without that the caller
// would get back wrong registers and a shifted stack. The 0x77 in v0 marks that this exit was
// taken.
void T_foreign(void) { T_ENTRY(807f0200);
    foreign = {R[16], R[17], R[18], R[29]};
    uint32_t sp = R[29];
    for (int k = 0; k < 4; k++) R[16 + k] = LW(sp + 16 + 4 * (uint32_t)k);
    R[31] = LW(sp + 32);
    R[29] = sp + 40;
    R[2] = 0x77;
}

// Each tag is packed into one word: owner in the top four bits, kind in the next four, and the
// event's low 24 bits. Owner 2, kind 0 and event 0x80016F6C become 0x20016F6C.
std::vector<uint32_t> tag_events;

class AudioEmitters : public ::testing::Test {
protected:
    // The left level is in the high byte and the right in the low one. The fakes read these three
    // members at call time, so a test changes an answer just by assigning.
    uint32_t packed = 127 << 8 | 64;
    uint32_t voice = 13;
    uint32_t alive = 0;

    void SetUp() override {
        audio_reset();
        plant_audio_texts();
        for (uint32_t i = 0; i < 12; i++) {
            // A voice of 0xFFFF marks an entry as free.
            SH(emitter(i), 0xFFFF);
            SW(emitter(i) + 32, 0);
        }
        std::vector<uint32_t> table;
        // Seven words serve six sounds; k % 6 makes the seventh repeat the first, so kinds 10 and
        // 16 play alike.
        for (uint32_t k = 0; k < 7; k++) table.push_back(case_sounds[k % 6].entry);
        guest_data_plant_values("emitter_case_table", table);
        log_fake(ATTENUATION, "att", 1, [this](const sandbox_args&) { return packed; });
        log_fake(ALLOCATE_VOICE, "allocate", 2, [this](const sandbox_args&) { return voice; });
        log_fake(snd::KEY_ON, "key_on", 8, [](const sandbox_args& a) { return a.a[0]; });
        log_fake(LOOPED_KEY_ON, "looped", 9, [](const sandbox_args& a) { return a.a[0]; });
        // The argument is the address of the entry's voice field, so the fake logs the halfword
        // found there; a free entry shows as -1.
        sandbox_fake(POLL_BY_REF, [this](const sandbox_args& a) {
            audio_log().push_back(logged("alive", {(int16_t)LHU(a.a[0])}));
            R[2] = alive;
        });
        log_fake(POLL_BY_NUMBER, "busy", 1, [this](const sandbox_args&) { return alive; });
        functable_add(T_FOREIGN, T_foreign);
        tag_events.clear();
        car_audio_seam.tag = [](uint32_t owner, uint32_t kind, uint32_t event) {
            tag_events.push_back(owner << 28 | kind << 24 | (event & 0xFFFFFF));
        };
    }
    void TearDown() override { car_audio_seam_set_defaults(); }
    // Clearing the log first leaves it with this start's calls alone.
    uint32_t start(uint32_t index, uint32_t kind, uint32_t priority, uint32_t held) {
        audio_log().clear();
        return acall(EMITTER_START, {index, kind, priority, held});
    }
};

TEST_F(AudioEmitters, ClaimAnswersTheFirstFreeEntryAndMarksNothing) {
    EXPECT_EQ(sandbox_call(EMITTER_CLAIM), 0u);
    // A claim does not reserve anything. An entry stops being free only when a voice is stored in
    // it, so two claims in a row share one entry.
    EXPECT_EQ(sandbox_call(EMITTER_CLAIM), 0u) << "no held start between: the same entry";
    for (uint32_t i = 0; i < 5; i++) SH(emitter(i), i);
    EXPECT_EQ(sandbox_call(EMITTER_CLAIM), 5u);
    for (uint32_t i = 0; i < 12; i++) SH(emitter(i), 3);
    // 255 means that all twelve are taken, and it comes with the console line below.
    EXPECT_EQ(sandbox_call(EMITTER_CLAIM), 255u);
    EXPECT_EQ(kernel_console(), "no free emitter\n");
}

TEST_F(AudioEmitters, PositionAndVolumeAreStored) {
    EXPECT_EQ(acall(EMITTER_PLACE, {0x107, 1, 2, 3, 4}), 1u);
    EXPECT_EQ(acall(EMITTER_LEVEL, {7, 2056}), 1u);
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(LW(emitter(7) + 16 + 4 * k), k + 1);
    EXPECT_EQ(LW(emitter(7) + 32), 2056u);
}

// An @ in the calls stands for the address of the emitter's position, filled in by the test. The
// fields ending in _after and the sound fields are read back from the entry; an event of 0 means
// that no tag may be sent.
struct start_case {
    const char* what;
    uint32_t kind, held;
    const char* calls;
    uint32_t result;
    uint32_t voice_after, bank, program, note, tone_after, held_after;
    uint32_t event;
};
// Kinds up to 9 play bank 2 with the kind as tone and 60 + kind as note, so kind 3 gives note 63.
// From 10 on the table decides, in bank 0. Kinds 17 and -1 still allocate a voice and write their
// note, 77 and 59, but key nothing on and answer 0. Only a held start keeps the voice in the
// entry.
const start_case start_cases[] = {
    {"held kind 3", 3, 1, "alive(-1)\nallocate(1,5)\nlooped(13,2,0,3,63,64,0,0,5)\n", 1, 13, 2, 0, 63, 3, 1, 0x16E54},
    {"plain kind 3", 3, 0, "allocate(0,5)\natt(@)\nkey_on(13,2,0,3,63,64,127,64)\n", 1, 0xFFFF, 2, 0, 63, 0, 0,
     0x16E54},
    {"kind 9, the last of bank 2", 9, 2, "alive(-1)\nallocate(1,5)\nlooped(13,2,0,9,69,64,0,0,5)\n", 1, 13, 2, 0, 69, 9, 2,
     0x16E54},
    {"kind 10, the first case", 10, 1, "alive(-1)\nallocate(1,5)\nlooped(13,0,7,0,60,64,0,0,5)\n", 1, 13, 0, 7, 60, 0, 1,
     0x16F6C},
    {"kind 16, the seventh word", 16, 0, "allocate(0,5)\natt(@)\nkey_on(13,0,7,0,60,64,127,64)\n", 1, 0xFFFF, 0, 7,
     60, 0, 0, 0x16F6C},
    {"kind 17", 17, 0, "allocate(0,5)\n", 0, 0xFFFF, 0, 0x5555, 77, 0, 0, 0},
    {"kind -1", NONE, 0, "allocate(0,5)\n", 0, 0xFFFF, 0, 0x5555, 59, 0, 0, 0},
};

TEST_F(AudioEmitters, StartChoosesTheSoundByKind) {
    for (const auto& c : start_cases) {
        SCOPED_TRACE(c.what);
        uint32_t e = emitter(2);
        SH(e, 0xFFFF);
        SH(e + 2, 0);
        // The marker 0x5555 shows whether the program field was written; it survives for the kinds
        // that have no sound.
        SH(e + 8, 0x5555);
        SB(e + 12, 0);
        // At 4096 the attenuation's 127 and 64 pass through unchanged.
        SW(e + 32, 4096);
        tag_events.clear();
        // The extra high bits must be dropped: 0x105 is priority 5, and only the low byte of the
        // held argument is stored.
        EXPECT_EQ(start(2, c.kind, 0x105, c.held | 0x300), c.result);
        std::string want = c.calls;
        size_t at = want.find('@');
        if (at != std::string::npos) want.replace(at, 1, std::to_string((int32_t)(e + 16)));
        EXPECT_EQ(audio_log_text(), want);
        EXPECT_EQ(LHU(e), c.voice_after);
        EXPECT_EQ(LHU(e + 4), c.bank);
        EXPECT_EQ(LHU(e + 8), c.program);
        EXPECT_EQ(LHU(e + 6), c.note);
        EXPECT_EQ(LHU(e + 2), c.tone_after) << "the tone of a successful held start";
        EXPECT_EQ(LBU(e + 12), c.held_after);
        if (c.event) {
            EXPECT_EQ(tag_events, std::vector<uint32_t>{0x20000000u | c.event}) << "owner 2, kind 0, the entry that ran";
        } else {
            EXPECT_TRUE(tag_events.empty());
        }
    }
}

TEST_F(AudioEmitters, StartWithoutAVoiceOrOnAnAliveHeldEntryPlaysNothing) {
    // A held start polls the entry's old voice before it allocates. If that voice is alive, the
    // start answers 1 and leaves it alone, so repeating the call does not restart the sound.
    alive = 1;
    SH(emitter(4), 9);
    EXPECT_EQ(start(4, 3, 0, 1), 1u);
    EXPECT_EQ(audio_log_text(), "alive(9)\n") << "the running sound goes on untouched";
    alive = 0;
    voice = 0xFF;
    // With no voice to be had, the answer is still 1, but kind 11 has already put its note 68 in
    // the entry.
    EXPECT_EQ(start(4, 11, 0, 1), 1u);
    EXPECT_EQ(audio_log_text(), "alive(9)\nallocate(1,0)\n");
    EXPECT_EQ(LHU(emitter(4) + 6), 68u) << "the case's fields are written all the same";
    voice = 0;
    EXPECT_EQ(start(4, 3, 0, 0), 1u) << "voice 0 keys nothing on";
    EXPECT_EQ(audio_log_text(), "allocate(0,0)\n");
    voice = 13;
    log_fake(LOOPED_KEY_ON, "looped", 9, [](const sandbox_args&) { return NONE; });
    // The entry is freed first, so the checks below show that a refused key-on stores neither a
    // voice nor the held byte.
    SH(emitter(4), 0xFFFF);
    EXPECT_EQ(start(4, 3, 0, 1), 0u);
    EXPECT_EQ(LHU(emitter(4)), 0xFFFFu);
    EXPECT_EQ(LBU(emitter(4) + 12), 0u);
}

TEST_F(AudioEmitters, TheCaseTableIsFollowedAsPlanted) {
    // Kinds 10..16 in a permuted order, one case twice, one word foreign.
    const uint32_t order[7] = {5, 3, 0, 4, 1, 2, 3};
    std::vector<uint32_t> table;
    for (uint32_t k = 0; k < 7; k++) table.push_back(case_sounds[order[k]].entry);
    // The foreign word takes the place of kind 15, whose case would have been order[5].
    table[5] = T_FOREIGN;
    guest_data_plant_values("emitter_case_table", table);
    for (uint32_t k = 0; k < 7; k++) {
        SCOPED_TRACE(10 + k);
        // Each held start leaves its voice and held byte in entry 1, so both are reset before the
        // next kind.
        SB(emitter(1) + 12, 0);
        SH(emitter(1), 0xFFFF);
        uint32_t r = start(1, 10 + k, 0, 1);
        if (k == 5) {
            EXPECT_EQ(r, 0x77u) << "the foreign word ran";
            EXPECT_EQ(foreign.s0, 1u) << "the index in s0";
            EXPECT_EQ(foreign.s1, 13u) << "the voice in s1";
            EXPECT_EQ(foreign.s2, 1u) << "the held byte in s2";
            // The stack pointer is 40 below the sandbox's own, the same 40 bytes that T_foreign
            // gives back.
            EXPECT_EQ(foreign.sp, SANDBOX_SP - 40) << "in the start's frame";
            continue;
        }
        const case_sound& s = case_sounds[order[k]];
        EXPECT_EQ(r, 1u);
        EXPECT_EQ(audio_log().back(), logged("looped", {13, 0, (int32_t)s.program, (int32_t)s.tone, (int32_t)s.note, 64, 0, 0, 0}));
    }
}

TEST_F(AudioEmitters, EveryCaseEntryRunsFromTheStartsState) {
    taken_state state{};
    // The state is taken inside the allocation call, when the start has its frame and saved
    // registers set up but has not yet chosen a sound. Each case entry can then be resumed from
    // that one point.
    sandbox_fake(ALLOCATE_VOICE, [&state](const sandbox_args&) {
        state = take_state();
        R[2] = 13;
    });
    // Half the level halves both sides of the attenuation, 127 to 63 and 64 to 32, as the expected
    // key-ons show.
    SW(emitter(6) + 32, 2048);
    start(6, 3, 0, 0);
    EXPECT_EQ(state.regs[16], 6u);
    for (const case_sound& s : case_sounds) {
        SCOPED_TRACE(s.entry);
        audio_log().clear();
        tag_events.clear();
        // Two things must be supplied before resuming: s1, since the state was taken before the
        // allocation had answered, and bank 0, since a start of kind 3 stores bank 2 while the
        // cases play from bank 0.
        uint32_t r = resume_entry(state, s.entry, [] {
            R[17] = 13; // the allocation's answer
            SH(emitter(6) + 4, 0);
        });
        EXPECT_EQ(r, 1u);
        EXPECT_EQ(audio_log().back(), logged("key_on", {13, 0, (int32_t)s.program, (int32_t)s.tone, (int32_t)s.note, 64, 63, 32}));
        // The event is the address of the case that ran, so each sound can be told apart by its
        // tag.
        EXPECT_EQ(tag_events, std::vector<uint32_t>{0x60000000u | (s.entry & 0xFFFFFF)});
    }
}

TEST_F(AudioEmitters, StopReleasesHeldAndKeysOffPlainVoices) {
    log_fake(LOOPED_KEY_OFF, "release", 1);
    log_fake(snd::KEY_OFF, "key_off", 1);
    struct stop_case {
        uint8_t held;
        uint32_t alive;
        const char* calls;
    };
    // The held byte selects the pair of calls: a held voice is polled through its address and
    // released, a plain one is polled by number and keyed off. A voice that has already ended gets
    // neither, but the entry is freed in all four cases.
    const stop_case cases[] = {{1, 1, "alive(8)\nrelease(8)\n"}, {1, 0, "alive(8)\n"},
                               {0, 1, "busy(8)\nkey_off(8)\n"},  {0, 0, "busy(8)\n"}};
    for (const auto& c : cases) {
        audio_log().clear();
        alive = c.alive;
        SH(emitter(3), 8);
        SB(emitter(3) + 12, c.held);
        // A value other than zero, so that the clearing of the level can be seen.
        SW(emitter(3) + 32, 999);
        acall(EMITTER_STOP, {3});
        EXPECT_EQ(audio_log_text(), c.calls);
        EXPECT_EQ(LHU(emitter(3)), 0xFFFFu);
        EXPECT_EQ(LW(emitter(3) + 32), 0u);
        EXPECT_EQ(LBU(emitter(3) + 12), c.held) << "the held byte stays";
    }
}

TEST_F(AudioEmitters, SilenceSetsAnAliveVoicesVolumeToZero) {
    log_fake(snd::SET_VOLUMES, "volume", 3);
    SH(emitter(0), 11);
    alive = 1;
    EXPECT_EQ(acall(EMITTER_SILENCE, {0}), 1u);
    alive = 0;
    EXPECT_EQ(acall(EMITTER_SILENCE, {0}), 1u);
    // The second call finds the voice dead and sends no volume, yet still answers 1.
    EXPECT_EQ(audio_log_text(), "alive(11)\nvolume(11,0,0)\nalive(11)\n");
    EXPECT_EQ(LHU(emitter(0)), 11u) << "the voice keeps running";
}

TEST_F(AudioEmitters, AnIndexAboveElevenReachesNothingOutsideTheTable) {
    // The bytes after the table are the listener's: they must not change.
    for (uint32_t a = EMITTERS + 12 * 36; a < EMITTERS + 12 * 36 + 256; a++) SB(a, 0xA5);
    // The copy covers the twelve entries of 36 bytes as well as the 256 bytes behind them, so a
    // write wrapped back into the table would show too.
    std::vector<uint8_t> before = guest_read(EMITTERS, 12 * 36 + 256);
    // With polls answering alive, a stop or silence that got past the index check would go on to
    // make calls, and the log would show them.
    alive = 1;
    log_fake(snd::SET_VOLUMES, "volume", 3);
    log_fake(snd::KEY_OFF, "key_off", 1);
    // 12 is the first index out of range, and 0x1FF has the low byte 255, the answer of a failed
    // claim. A caller may therefore pass that answer straight on: the start returns 0, and the
    // place, level and silence calls do nothing and return 1.
    for (uint32_t index : {12u, 200u, 255u, 0x1FFu}) {
        SCOPED_TRACE(index);
        audio_log().clear();
        EXPECT_EQ(start(index, 3, 0, 1), 0u);
        EXPECT_EQ(acall(EMITTER_PLACE, {index, 1, 2, 3, 4}), 1u);
        EXPECT_EQ(acall(EMITTER_LEVEL, {index, 4096}), 1u);
        EXPECT_EQ(acall(EMITTER_SILENCE, {index}), 1u);
        acall(EMITTER_STOP, {index});
        EXPECT_TRUE(audio_log().empty()) << audio_log_text();
    }
    EXPECT_EQ(guest_read(EMITTERS, 12 * 36 + 256), before);
    // The low byte of 0x10B is 11, the last valid entry, so the limit applies after the upper bits
    // are dropped.
    EXPECT_EQ(start(0x10B, 3, 0, 1), 1u) << "the index is the low byte: 11";
}

} // namespace
