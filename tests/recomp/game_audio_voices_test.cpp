// The game's voice book: the allocation from the two pools (free voice first, takeover of a
// strictly lower priority, pool bounds), both busy polls against every library answer and
// book state, the mended polls of numbers without a book entry, the looped key-on and key-off,
// the per-frame voice poll, and on the real sound library the key-on seen by the poll by
// number at once and by the poll by reference only from the library's next tick.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/audio/car_audio_seam.h"
#include "runtime/audio/spu.h"
#include "tests/recomp/game_audio_support.h"
#include "tests/support/recorders.h"

namespace {

using namespace audio_test;

// The library's -1 as an unsigned word; its low byte, 255, is what the allocation test compares.
constexpr uint32_t NONE = 0xFFFFFFFFu;

// The library's voice status as a model: the answer of the mask status and of the numbered
// status per voice.
std::map<uint32_t, uint32_t> mask_status, number_status;
// Counting the questions lets a test prove that a routine decided without asking the library.
int mask_asks, number_asks;

// Call it after audio_reset and before filling the maps. A voice without an entry answers 0 by
// mask and 3 by number, and voices above 23 answer NONE.
void model_library(void) {
    mask_status.clear();
    number_status.clear();
    mask_asks = number_asks = 0;
    sandbox_fake(snd::STATE_BY_MASK, [](const sandbox_args& a) {
        mask_asks++;
        uint32_t v = 0;
        while (v < 32 && !(a.a[0] & (1u << v))) v++;
        // The voice is the lowest bit set, so a mask of 0x2000 asks about voice 13. An empty mask
        // leaves v at 32 and gives NONE.
        R[2] = v > 23 ? NONE : (mask_status.count(v) ? mask_status[v] : 0);
    });
    sandbox_fake(snd::STATE_BY_NUMBER, [](const sandbox_args& a) {
        number_asks++;
        uint32_t v = (uint16_t)a.a[0];
        R[2] = v > 23 ? NONE : (number_status.count(v) ? number_status[v] : 3);
    });
    log_fake(snd::KEY_OFF, "key_off", 1);
}

// ---------------------------------------------------------------------------
// Allocation

struct allocation_case {
    const char* what;
    // The two bytes set the pool bounds: the looped pool runs from loop_first up to but not
    // including effect_first, and the one-shot pool from effect_first through 19.
    uint8_t loop_first, effect_first;
    uint32_t pool, priority;
    std::vector<uint32_t> busy;                     // voices the library reports sounding (one-shot pool)
    std::vector<std::pair<uint32_t, uint32_t>> held; // voice, priority in the book (claimed for the looped pool)
    uint32_t want;
    const char* key_offs;
};
// "Lowest" in these names refers to the voice number, not the priority. With a request of 9
// against 12:9, 13:5 and 14:1, voice 12 is equal and stays, and 13 is taken as the first strictly
// lower one although 14 holds less.
const allocation_case allocation_cases[] = {
    {"the one-shot pool past 19 has no voice", 6, 20, 0, 9, {}, {}, NONE, ""},
    {"an empty looped pool has no voice", 0, 0, 1, 9, {}, {}, NONE, ""},
    {"a free voice wins over a lower priority", 0, 12, 0, 9, {12, 13}, {{12, 5}, {13, 1}}, 14, ""},
    {"the lowest lower priority is taken over and keyed off", 0, 12, 0, 9,
     {12, 13, 14, 15, 16, 17, 18, 19}, {{12, 9}, {13, 5}, {14, 1}}, 13, "key_off(13)\n"},
    {"the same priority takes nothing", 0, 16, 0, 4, {16, 17, 18, 19}, {{16, 4}, {17, 4}, {18, 4}, {19, 4}}, NONE, ""},
    {"voice 0 is taken over without a key-off", 0, 0, 0, 3,
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, {{0, 1}, {1, 1}}, 0, ""},
    {"the looped pool takes the first unclaimed voice", 12, 16, 1, 9, {}, {{12, 0}, {13, 0}}, 14, ""},
    {"a claimed lower priority of the looped pool is keyed off", 12, 14, 1, 9, {}, {{12, 5}, {13, 1}}, 12,
     "key_off(12)\n"},
    {"voices 20..23 are never handed out", 0, 18, 0, 9, {18, 19}, {{18, 9}, {19, 9}}, NONE, ""},
};

TEST(AudioVoices, AllocationTakesAFreeVoiceFirstThenTheLowestLowerPriority) {
    for (const auto& c : allocation_cases) {
        SCOPED_TRACE(c.what);
        audio_reset();
        model_library();
        SB(LOOP_POOL, c.loop_first);
        SB(EFFECT_POOL, c.effect_first);
        // Voices not listed keep the model's default mask status of 0, which counts as free.
        for (uint32_t v : c.busy) mask_status[v] = 1;
        for (const auto& h : c.held) {
            SB(PRIORITY + h.first, h.second);
            // The looped pool judges a voice by its claimed byte in the book, whereas the one-shot
            // pool asks the library; a held looped voice therefore needs this mark.
            if (c.pool) SB(CLAIMED + h.first, 1);
        }
        // The snapshot spans 64 bytes from the claimed table on, so the check after the call also
        // catches a claim written for the chosen voice.
        std::vector<uint8_t> book = guest_read(CLAIMED, 64);
        // Both arguments carry bits above their low byte that must be dropped: 0x309 has to act as
        // priority 9. Only the low byte of the answer is compared, so no voice reads as 255.
        EXPECT_EQ(acall(ALLOCATE_VOICE, {c.pool | 0x100, c.priority | 0x300}) & 0xFF, c.want & 0xFF);
        EXPECT_EQ(audio_log_text(), c.key_offs);
        if (c.effect_first > 19) {
            EXPECT_EQ(mask_asks, 0) << "no voice is polled";
        }
        EXPECT_EQ(guest_read(CLAIMED, 64), book) << "the allocation claims nothing and records no priority";
    }
}

// ---------------------------------------------------------------------------
// The polls

struct poll_case {
    // State 1 means keyed on but not yet heard, 2 heard sounding, 0 finished. That is why status 3
    // is still busy in state 1, where the key-on may be pending, but ends the voice in state 2.
    uint32_t status, state_before, busy, state_after;
};
// The poll by reference against the mask status.
const poll_case by_ref_cases[] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 2, 0, 2}, {1, 0, 1, 2}, {1, 1, 1, 2}, {1, 2, 1, 2},
    {2, 0, 0, 0}, {2, 1, 0, 0}, {2, 2, 0, 0}, {3, 0, 0, 0}, {3, 1, 1, 1}, {3, 2, 0, 0},
    {NONE, 1, 0, 1}, {7, 2, 0, 2},
};
// The poll by number against the numbered status.
const poll_case by_number_cases[] = {
    {0, 0, 1, 2}, {0, 1, 1, 2}, {1, 0, 0, 0}, {1, 1, 1, 1}, {1, 2, 0, 0}, {2, 1, 0, 0},
    {2, 2, 0, 0}, {3, 0, 0, 0}, {3, 1, 1, 1}, {3, 2, 0, 0}, {NONE, 1, 0, 0}, {9, 2, 0, 0},
};

TEST(AudioVoices, PollByReferenceFollowsTheMaskStatusAndTheBook) {
    audio_reset();
    model_library();
    constexpr uint32_t FIELD = 0x80100000u;
    for (const auto& c : by_ref_cases) {
        SCOPED_TRACE(testing::Message() << "status " << (int32_t)c.status << ", state " << c.state_before);
        mask_status[9] = c.status;
        SB(PLAY_STATE + 9, c.state_before);
        // This poll takes the address of a halfword holding the voice, not the voice itself.
        SH(FIELD, 9);
        EXPECT_EQ(acall(POLL_BY_REF, {FIELD}), c.busy);
        EXPECT_EQ(LBU(PLAY_STATE + 9), c.state_after);
    }
}

TEST(AudioVoices, PollByNumberFollowsTheNumberedStatusAndTheBook) {
    audio_reset();
    model_library();
    for (const auto& c : by_number_cases) {
        SCOPED_TRACE(testing::Message() << "status " << (int32_t)c.status << ", state " << c.state_before);
        number_status[9] = c.status;
        SB(PLAY_STATE + 9, c.state_before);
        // Bits above the low halfword are set on purpose: 0x70009 must reach voice 9 and its book
        // entry.
        EXPECT_EQ(acall(POLL_BY_NUMBER, {0x70009}), c.busy) << "the voice is the low halfword";
        EXPECT_EQ(LBU(PLAY_STATE + 9), c.state_after);
    }
}

TEST(AudioVoices, NumbersWithoutABookEntryAreFreeAndWriteNothing) {
    audio_reset();
    model_library();
    constexpr uint32_t FIELD = 0x80100000u;
    // The bytes around the book, where the console routines wrote for such numbers.
    for (uint32_t v = 0; v < 24; v++) mask_status[v] = 1, number_status[v] = 0;
    // The fill covers the book itself and a margin on both sides, so a write through an
    // out-of-range index changes a byte that the last loop inspects.
    for (uint32_t a = CLAIMED - 32; a < PLAY_STATE + 96; a++) SB(a, 0x5A);
    for (int32_t v : {-1, -2, -20, 24, 31, 40, 60}) {
        SCOPED_TRACE(v);
        // The store keeps the low 16 bits, so -1 lies in memory as 0xFFFF and has to be read back
        // as a negative number.
        SH(FIELD, (uint32_t)v);
        EXPECT_EQ(acall(POLL_BY_REF, {FIELD}), 0u);
        EXPECT_EQ(acall(POLL_BY_NUMBER, {(uint32_t)v}), 0u);
    }
    // Zero questions show that these numbers are turned away before the library is asked, not just
    // answered as free afterwards.
    EXPECT_EQ(mask_asks, 0);
    EXPECT_EQ(number_asks, 0);
    SH(FIELD, 61);
    EXPECT_EQ(acall(POLL_BY_REF, {FIELD}), 1u) << "numbers above 60 read as busy";
    for (uint32_t a = CLAIMED - 32; a < PLAY_STATE + 96; a++) ASSERT_EQ(LBU(a), 0x5Au) << std::hex << a;
}

TEST(AudioVoices, LoopedKeyOnMarksTheBookBeforeTheKeyOnEvenWhenRefused) {
    audio_reset();
    // Static storage lets the captureless hook and double append to the same list, which thereby
    // records their order.
    static std::vector<uint32_t> seen; // book entries and hook order at the key-on
    seen.clear();
    // 0xB000 tags the hook's entry. The claimed byte noted beside it is still 0, which shows that
    // the hook runs before the book is written.
    car_audio_seam.before_wrapper = [] { seen.push_back(0xB000 + R[4]); seen.push_back(LBU(CLAIMED + 5)); };
    sandbox_fake(snd::KEY_ON, [](const sandbox_args& a) {
        seen.push_back(LBU(CLAIMED + 5));
        seen.push_back(LBU(PRIORITY + 5));
        seen.push_back(LBU(PLAY_STATE + 5));
        for (int i = 0; i < 4; i++) seen.push_back(a.a[i]);
        for (int i = 0; i < 4; i++) seen.push_back(a.stack(i));
        // The low halfword is 0xFFFF under a non-zero upper half, so the wrapper must sign-extend
        // from 16 bits to return -1.
        R[2] = 0x1234FFFFu;
    });
    // The ninth argument is the priority, and 0x107 is stored as 7 because the book keeps a byte.
    EXPECT_EQ(acall(LOOPED_KEY_ON, {5, 4, 3, 2, 62, 64, 100, 90, 0x107}), NONE) << "-1 from 16 bits";
    // In order: the hook tag and its claimed byte, the book at the key-on (claimed 1, priority 7,
    // state 1), then the four register and four stack arguments passed on unchanged.
    EXPECT_EQ(seen, (std::vector<uint32_t>{0xB005, 0, 1, 7, 1, 5, 4, 3, 2, 62, 64, 100, 90}));
    // The refused key-on does not undo the book: the voice stays claimed until a key-off.
    EXPECT_EQ(LBU(CLAIMED + 5), 1u);
    EXPECT_EQ(LBU(PRIORITY + 5), 7u);
    EXPECT_EQ(LBU(PLAY_STATE + 5), 1u);
    // The hook belongs to a global seam, so it is put back for the tests that follow.
    car_audio_seam_set_defaults();
}

TEST(AudioVoices, LoopedKeyOffClearsTheBookBeforeTheKeyOff) {
    audio_reset();
    SB(CLAIMED + 6, 1);
    SB(PRIORITY + 6, 9);
    SB(PLAY_STATE + 6, 2);
    static uint32_t at_key_off;
    sandbox_fake(snd::KEY_OFF, [](const sandbox_args&) {
        // Three book bytes are packed into one word, so a single comparison with zero proves that
        // all of them were cleared before the library call.
        at_key_off = LBU(CLAIMED + 6) | LBU(PRIORITY + 6) << 8 | LBU(PLAY_STATE + 6) << 16;
        R[2] = NONE;
    });
    EXPECT_EQ(acall(LOOPED_KEY_OFF, {6}), NONE);
    EXPECT_EQ(at_key_off, 0u);
}

TEST(AudioVoices, VoicePollWalksTheLoopedPoolByReferenceAndTheOneShotPoolByNumber) {
    struct pools {
        uint8_t loop_first, effect_first;
        const char* polls;
    };
    // With bounds 6 and 16, voices 6 to 15 go by reference and 16 to 19 by number. Equal bounds of
    // 3 leave the looped pool empty, so all of 3 to 19 go by number.
    const pools cases[] = {
        {6, 16, "ref(6)\nref(7)\nref(8)\nref(9)\nref(10)\nref(11)\nref(12)\nref(13)\nref(14)\nref(15)\n"
                "number(16)\nnumber(17)\nnumber(18)\nnumber(19)\n"},
        {3, 3, "number(3)\nnumber(4)\nnumber(5)\nnumber(6)\nnumber(7)\nnumber(8)\nnumber(9)\nnumber(10)\n"
               "number(11)\nnumber(12)\nnumber(13)\nnumber(14)\nnumber(15)\nnumber(16)\nnumber(17)\nnumber(18)\n"
               "number(19)\n"},
    };
    for (const auto& c : cases) {
        audio_reset();
        // The argument is a pointer, so the double reads the halfword behind it at once; the same
        // address may hold another voice by the next call.
        sandbox_fake(POLL_BY_REF, [](const sandbox_args& a) { audio_log().push_back(logged("ref", {(int16_t)LHU(a.a[0])})); });
        log_fake(POLL_BY_NUMBER, "number", 1);
        SB(LOOP_POOL, c.loop_first);
        SB(EFFECT_POOL, c.effect_first);
        EXPECT_EQ(acall(VOICE_POLL, {77}), 0u);
        EXPECT_EQ(audio_log_text(), c.polls);
    }
}

// ---------------------------------------------------------------------------
// On the real library

TEST(AudioVoices, TheMaskStatusSeesAKeyOnOnlyFromTheNextTick) {
    audio_start_library();
    // The bank's header and samples go to separate guest buffers, and opening, transfer and
    // waiting must each succeed before a voice can be keyed on.
    bank_write(0x80100000u, plain_bank());
    std::vector<uint8_t> samples = looping_samples();
    guest_write(0x80140000u, samples.data(), (uint32_t)samples.size());
    ASSERT_EQ(acall(snd::BANK_OPEN, {0x80100000u, 0}), 0u);
    ASSERT_EQ(acall(snd::BANK_TRANSFER, {0x80140000u, 0}), 0u);
    ASSERT_EQ(acall(snd::BANK_WAIT, {1}), 1u);
    audio_next_blank();
    constexpr uint32_t FIELD = 0x80100F00u;
    SH(FIELD, 5);
    EXPECT_EQ(acall(LOOPED_KEY_ON, {5, 0, 0, 0, 60, 0, 127, 127, 3}), 5u);
    // This is the table's row of status 0 in state 1: the answer is free, but the state stays 1 so
    // that a later poll can still see the voice start.
    EXPECT_EQ(acall(POLL_BY_REF, {FIELD}), 0u) << "the processor has not seen the key-on yet";
    EXPECT_EQ(LBU(PLAY_STATE + 5), 1u) << "and the book is left alone";
    audio_next_blank(); // the tick sends the key-on
    EXPECT_EQ(acall(POLL_BY_REF, {FIELD}), 1u);
    EXPECT_EQ(LBU(PLAY_STATE + 5), 2u) << "heard sounding";
    acall(LOOPED_KEY_OFF, {5});
    EXPECT_EQ(LBU(CLAIMED + 5), 0u);
    // The key-off has already cleared the state. Setting it back to 2 lets the next poll show that
    // it clears the entry itself.
    SB(PLAY_STATE + 5, 2);
    audio_next_blank(); // the key-off reaches the processor: the voice releases
    EXPECT_EQ(acall(POLL_BY_REF, {FIELD}), 0u) << "a releasing voice is finished";
    EXPECT_EQ(LBU(PLAY_STATE + 5), 0u);
    // The voice manager's record shows a key-on from the call itself.
    EXPECT_EQ(acall(LOOPED_KEY_ON, {6, 0, 0, 0, 60, 0, 127, 127, 3}), 6u);
    // No blank is run between the key-on and this poll, unlike for voice 5 above.
    EXPECT_EQ(acall(POLL_BY_NUMBER, {6}), 1u) << "busy before any tick";
}

} // namespace
