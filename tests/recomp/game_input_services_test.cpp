// The input service table and the services behind it: the installer and remover word for
// word; the logical-button tests, the record reader and the button assignment with planted
// and permuted dispatch tables (and a foreign target followed as an indirect jump); the
// assignment's refusals and the button names; the map copies at every alignment; the small
// services.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/recomp/game_input_support.h"

using namespace input_test;

namespace {

// Slot +0 and slot +48 entries: first byte, second byte, either byte, never.
constexpr uint32_t ANY_ENTRIES[4] = {0x8001AC28u, 0x8001ACD8u, 0x8001ADC8u, 0x8001AEB0u};
// Both entry arrays are in the order of enum kind, so a kind value cast to an index picks the
// matching entry. Reordering either one without the enum would plant the wrong test.
constexpr uint32_t ONE_ENTRIES[4] = {0x8001AF28u, 0x8001AFA0u, 0x8001B034u, 0x8001B0CCu};
// The two heads stand in slots +0 and +48, words 0 and 12 of SLOTS. The first asks both ports at
// once, the second asks one player's port.
constexpr uint32_t ANY_HELD = 0x8001ABE8u, PLAYER_HELD = 0x8001AEBCu;
constexpr uint32_t READER = 0x8001B170u;
// The reader's field entries in record-offset order, then the button entry.
constexpr uint32_t FIELD_ENTRIES[13] = {0x8001B290u, 0x8001B260u, 0x8001B320u, 0x8001B2F0u, 0x8001B1A0u,
                                        0x8001B1D0u, 0x8001B200u, 0x8001B230u, 0x8001B2C0u, 0x8001B350u,
                                        0x8001B380u, 0x8001B3B0u, 0x8001B3E0u};
// Offsets 0 to 14 step by two because those fields are 16-bit values, while 16 to 20 are single
// bytes. The reader returns one byte in either case, so a 16-bit field yields its low byte.
constexpr uint32_t FIELD_OFFSETS[13] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 17, 18, 19, 20};
constexpr uint32_t READER_BUTTON = 0x8001B410u;
// NAME_FIRST and NAME_SECOND are dispatch targets inside BUTTON_NAME. They differ in the name
// chosen for the same mask: bit 5 gives name 5 through the first and name 13 through the second.
constexpr uint32_t BUTTON_NAME = 0x8001B528u, NAME_SECOND = 0x8001B55Cu, NAME_FIRST = 0x8001B5A8u;
constexpr uint32_t ASSIGN = 0x8001B640u, ASSIGN_FIRST = 0x8001B688u, ASSIGN_SECOND = 0x8001B6CCu;
constexpr uint32_t NAME_OF_MASK = 0x8001ABB0u;
constexpr uint32_t CONSTANT_TWO = 0x8001B754u, TABLE_WORD = 0x8001B75Cu, SELECT_READ = 0x8001B77Cu;
constexpr uint32_t SELECT_WRITE = 0x8001B798u, CONSTANT_ONE = 0x8001BAF4u, PLAYERS_READY = 0x8001BCA4u;
constexpr uint32_t COPY_IN = 0x8001BAFCu, COPY_OUT = 0x8001BBD0u, DEFAULTS = 0x8001BD18u;
// Address at which the tests register their own jump targets. It must differ from the real
// dispatch entries, or a planted word would not count as foreign.
constexpr uint32_t T_TARGET = 0x807F0200u;

// The 21 services in slot order.
const std::vector<uint32_t> SLOTS = {0x8001ABE8u, 0x8001B0ECu, 0x8001B170u, 0x8001B528u, 0x8001B640u, 0x8001B754u,
                                     0x8001B75Cu, 0x8001B77Cu, 0x8001B798u, 0x8001B7B4u, 0x8001B934u, 0x8001BAF4u,
                                     0x8001AEBCu, 0x8001BCA4u, 0x8001BAFCu, 0x8001BBD0u, 0x8001BD18u, 0x8001D494u,
                                     0x8001D548u, 0x8001D578u, 0x8001D5A8u};

// Base fixture: each test starts from a reset sandbox with the online-race mode off. The mode is a
// host variable rather than guest memory, so it is cleared by hand both before and after, and a
// test that sets it cannot change the next one.
class InputServices : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        multiplayer_race_mode = 0;
    }
    void TearDown() override { multiplayer_race_mode = 0; }
};

// ---------------------------------------------------------------------------
// The table

TEST_F(InputServices, TheInstallerWritesTheTwentyOneServicesWordForWord) {
    // Marker words directly below and above the table. The table is 21 words, 84 bytes, so a write
    // one slot too far in either direction changes a marker.
    SW(SERVICE_TABLE - 4, 0x11111111u);
    SW(SERVICE_TABLE + 84, 0x22222222u);
    for (uint32_t i = 0; i < 21; i++) SW(SERVICE_TABLE + 4 * i, 0x8005FB6Cu); // the default stub
    // The second round installs over an already installed table and must give the same words and
    // the same result.
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(call(INSTALL), 1u);
        for (uint32_t i = 0; i < 21; i++) EXPECT_EQ(LW(SERVICE_TABLE + 4 * i), SLOTS[i]) << "slot +" << 4 * i;
    }
    EXPECT_EQ(LW(SERVICE_TABLE - 4), 0x11111111u);
    EXPECT_EQ(LW(SERVICE_TABLE + 84), 0x22222222u);
}

TEST_F(InputServices, TheRemoverClearsTheTableThroughTheCLibrary) {
    SW(SERVICE_TABLE - 4, 0x11111111u);
    SW(SERVICE_TABLE + 84, 0x22222222u);
    call(INSTALL);
    EXPECT_EQ(call(REMOVE), 1u) << "the real memset";
    for (uint32_t i = 0; i < 21; i++) EXPECT_EQ(LW(SERVICE_TABLE + 4 * i), 0u);
    EXPECT_EQ(LW(SERVICE_TABLE - 4), 0x11111111u);
    EXPECT_EQ(LW(SERVICE_TABLE + 84), 0x22222222u);

    // Its frame: 24 bytes with ra at sp+16.
    sandbox_fake(MEMSET, [](const sandbox_args& a) {
        // The stack pointer and the saved return address are checked inside the fake, while the
        // remover's frame is still live. After the return that frame is gone.
        EXPECT_EQ(a.sp, SANDBOX_SP - 24);
        EXPECT_EQ(LW(a.sp + 16), 0x8000ABCDu);
        EXPECT_EQ(a.a[0], SERVICE_TABLE);
        EXPECT_EQ(a.a[1], 0u);
        EXPECT_EQ(a.a[2], 84u);
    });
    // The registers are set by hand and the routine is entered with psx_call, so that the return
    // address is a known value which the fake can look for on the stack and the test can find
    // restored afterwards.
    R[29] = SANDBOX_SP;
    R[31] = 0x8000ABCDu;
    psx_call(REMOVE);
    EXPECT_EQ(R[2], 1u);
    EXPECT_EQ(R[29], SANDBOX_SP);
    EXPECT_EQ(R[31], 0x8000ABCDu);
    EXPECT_EQ(sandbox_fake_calls(MEMSET).size(), 1u);
}

// ---------------------------------------------------------------------------
// Logical-button tests

enum kind { FIRST, SECOND, EITHER, NEVER };

// The slow model: is logical button k held on port p by the test kind.
bool model_held(uint32_t p, uint32_t k, kind t) {
    // The expected answer is worked out from the receive buffer and the button map alone, without
    // the dispatch tables, so it stays independent of the code being tested.
    uint32_t b = buffer(p);
    // Status 0xFF means that no pad answered on the port, and then nothing is held, whatever the
    // button bytes contain.
    if (LBU(b) == 0xFF || t == NEVER) return false;
    // The map comes from the port's select byte, not from the port number, so both ports can share
    // one map.
    uint32_t m = mask(LBU(SELECT + p), k);
    // A pressed button is a 0 bit, hence the inversion. It is done at full width, which also sets
    // the bits above bit 7: mask 0x100 against an idle byte 0xFF gives 0x100 & 0xFFFFFF00, not
    // zero, so such a mask counts as held.
    bool first = (m & ~LBU(b + 2)) != 0, second = (m & ~LBU(b + 3)) != 0;
    // For a twist controller (id 0x23) the second-byte test ignores the mask and reads the second
    // analogue byte, where 0xFF is the released position. The other kinds still use its button
    // bytes.
    if (t == SECOND && LBU(b + 1) == 0x23) return LBU(b + 5) != 0xFF;
    return t == FIRST ? first : t == SECOND ? second : first || second;
}

// Gives each of the 28 logical buttons a test kind in both dispatch tables, so slot +0 and slot
// +48 can be checked against the same model.
void plant_tests(const std::vector<kind>& kinds) {
    for (uint32_t k = 0; k < 28; k++) {
        SW(ANY_DISPATCH + 4 * k, ANY_ENTRIES[kinds[k]]);
        SW(ONE_DISPATCH + 4 * k, ONE_ENTRIES[kinds[k]]);
    }
}

// Masks of one or two buttons spread over both bytes, and one with a bit above bit 7.
void plant_test_maps(void) {
    for (uint32_t m = 0; m < 2; m++)
        for (uint32_t k = 0; k < 28; k++) {
            // Multiplying by 5 spreads neighbouring buttons over the byte, and the map number
            // shifts the result, so the two maps differ. For m = 1, k = 3 the bit is 18 % 8 = 2,
            // and as k divides by 3 bit 5 is added: mask 0x24. Button 27 is tested first because
            // it divides by 3 too.
            uint32_t bit = (k * 5 + m * 3) % 8;
            set_mask(m, k, k == 27 ? 0x100u : k % 3 == 0 ? (1u << bit) | (1u << ((bit + 3) % 8)) : 1u << bit);
        }
}

TEST_F(InputServices, ButtonTestsFollowTheirPlantedAndPermutedTables) {
    // Slot +48 calls the seeding routine before it tests, so the routine is faked here to keep the
    // test to the button logic.
    sandbox_fake(RANDOM_SEED);
    plant_test_maps();
    // The second table gives each button another kind than the first: k % 4 of 0, 1, 2, 3 becomes
    // 1, 0, 3, 2. Code with the kinds built in instead of read from the table would pass the first
    // round and fail the second.
    std::vector<kind> kinds(28), permuted(28);
    for (uint32_t k = 0; k < 28; k++) {
        kinds[k] = (kind)(k % 4);
        permuted[k] = (kind)((k * 3 + 1) % 4);
    }
    struct pads_case {
        const char* what;
        pad_state port0, port1;
        uint8_t select0, select1;
    };
    // The select bytes vary along with the pads, so that separate maps, a shared map and crossed
    // maps all occur. A pad given as 0xFF alone is an empty port.
    const pads_case cases[] = {
        {"both digital", {0x00, 0x41, UP | CROSS}, {0x00, 0x41, LEFT | L1}, 0, 1},
        {"only port 1, with map 1", {0xFF}, {0x00, 0x73, 0x0F0F}, 0, 1},
        {"both ports on map 0", {0x00, 0x41, 0x00F0}, {0x00, 0x41, 0xF000}, 0, 0},
        {"twist on port 0, analogue byte in", {0x00, 0x23, 0, {128, 0x80, 0, 0}}, {0xFF}, 1, 0},
        {"twist on port 0, analogue byte out", {0x00, 0x23, 0xFFFF, {128, 0xFF, 0, 0}}, {0x00, 0x41, 0}, 0, 0},
        {"no pads", {0xFF}, {0xFF}, 0, 0},
        {"everything held", {0x00, 0x41, 0xFFFF}, {0x00, 0x41, 0xFFFF}, 1, 1},
    };
    for (const auto* table : {&kinds, &permuted}) {
        plant_tests(*table);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            plant_pad(0, c.port0);
            plant_pad(1, c.port1);
            SB(SELECT, c.select0);
            SB(SELECT + 1, c.select1);
            for (uint32_t k = 0; k < 28; k++) {
                kind t = (*table)[k];
                // Slot +0 has no player argument: a button held on either port is enough.
                bool either = model_held(0, k, t) || model_held(1, k, t);
                // The bits above the low byte are noise. The service has to take the button as a
                // byte, or 0x300 | k would count as a button beyond the table.
                ASSERT_EQ(call(ANY_HELD, 0x300 | k), either ? 1u : 0u) << "slot +0, button " << k;
                for (uint32_t p = 0; p < 2; p++)
                    ASSERT_EQ(call(PLAYER_HELD, 0x100 | p, 0x200 | k), model_held(p, k, t) ? 1u : 0u)
                        << "slot +48, player " << p << " button " << k;
            }
        }
    }
    // Every entry was reached; a mask bit above bit 7 counts as held on any present pad.
    plant_pad(0, {0x00, 0x41, 0});
    // Button 27 carries mask 0x100 in both maps and port 0 has nothing pressed, so the answer 1
    // can come only from the bit above bit 7.
    plant_tests(std::vector<kind>(28, FIRST));
    EXPECT_EQ(call(ANY_HELD, 27), 1u);
    EXPECT_EQ(call(PLAYER_HELD, 0, 27), 1u);
}

TEST_F(InputServices, LogicalButtonsBeyondTwentySevenAreNeverHeldAndStillReseed) {
    plant_test_maps();
    // With every button of both pads down and each table word set to the either-byte test, a 0 can
    // only come from the range check on the button number.
    plant_tests(std::vector<kind>(28, EITHER));
    plant_pad(0, {0x00, 0x41, 0xFFFF});
    plant_pad(1, {0x00, 0x41, 0xFFFF});
    sandbox_fake(RANDOM_SEED);
    EXPECT_EQ(call(ANY_HELD, 28), 0u);
    // The low byte 200 is what gets checked, and it is beyond 27 as well. Slot +0 does not seed,
    // so the two calls to it add nothing to the count below.
    EXPECT_EQ(call(ANY_HELD, 0x100 | 200), 0u);
    EXPECT_EQ(call(PLAYER_HELD, 0, 200), 0u);
    EXPECT_EQ(call(PLAYER_HELD, 1, 28), 0u);
    EXPECT_EQ(sandbox_fake_calls(RANDOM_SEED).size(), 2u) << "slot +48 seeds the generator at every call";
    EXPECT_EQ(call(PLAYER_HELD, 1, 3), 1u);
    EXPECT_EQ(sandbox_fake_calls(RANDOM_SEED).size(), 3u);
}

// The seed comes from the frame clock (the system core's seeding routine, here a stand-in
// that reads the clock through the frame manager): equal clocks, equal seeds.
TEST_F(InputServices, SlotFortyEightSeedsFromTheFrameClockBeforeTesting) {
    static std::vector<uint32_t> seeds;
    // The vector is static and outlives the test, so it is emptied in case the test is repeated in
    // the same process.
    seeds.clear();
    sandbox_fake(RANDOM_SEED, [](const sandbox_args&) {
        seeds.push_back(LW(FRAME_CLOCK));
        // The fake runs on the head's stack pointer. s0 is register 16, so the value expected in
        // the frame is 0xC0DE1110, which shows that the head saved the caller's s0 before calling
        // the seeding routine.
        EXPECT_EQ(LW(R[29] + 16), 0xC0DE0000u + 16 * 0x111u) << "s0 saved in the frame at +16";
    });
    plant_tests(std::vector<kind>(28, FIRST));
    plant_pad(0, {0x00, 0x41, 0});
    for (uint32_t now : {340u, 340u, 357u}) {
        SW(FRAME_CLOCK, now);
        call(PLAYER_HELD, 0, 4);
    }
    EXPECT_EQ(seeds, (std::vector<uint32_t>{340, 340, 357}));
}

// A table word that names none of the entries is followed as an indirect jump, in the head's
// registers (slot +0) or its frame (slot +48).
struct taken_registers {
    uint32_t a1, a2, t0, s0, s1, s2, sp;
};
// Global because the jump targets take no arguments and have no other way to hand back what they
// saw. Each target fills the fields that matter for its head and zeroes the others.
taken_registers taken;
void T_any_target(void) {
    taken = {R[5], R[6], R[8], 0, 0, 0, R[29]};
    // A value that the real button tests cannot return, since they answer 0 or 1. Slot +0 leaves
    // no frame to undo, so this target can simply return to the head's caller.
    R[2] = 0x77;
}
void T_one_target(void) {
    taken = {0, 0, 0, R[16], R[17], R[18], R[29]};
    // The head arrives by a jump, not a call, so the target must do the head's epilogue: restore
    // s0 to s2 and ra, then drop the 32-byte frame. Without this the caller would get back a wrong
    // stack pointer and wrong saved registers.
    uint32_t sp = R[29];
    R[16] = LW(sp + 16);
    R[17] = LW(sp + 20);
    R[18] = LW(sp + 24);
    R[31] = LW(sp + 28);
    R[29] = sp + 32;
    R[2] = 0x88;
}

TEST_F(InputServices, AForeignTableWordIsFollowedInTheHeadsState) {
    plant_tests(std::vector<kind>(28, FIRST));
    // The two ports get different controller ids, so that a mix-up of a1 and t0 would show.
    plant_pad(0, {0x00, 0x73});
    plant_pad(1, {0x00, 0x23});
    sandbox_fake(RANDOM_SEED);
    functable_add(T_TARGET, T_any_target);
    SW(ANY_DISPATCH + 4 * 9, T_TARGET);
    // Only the low byte, 9, selects the table word, while a2 must still hold the whole argument
    // 0x4409 when the target is reached.
    EXPECT_EQ(call(ANY_HELD, 0x4409), 0x77u);
    EXPECT_EQ(taken.a2, 0x4409u) << "a2 keeps a0";
    EXPECT_EQ(taken.a1, 0x73u);
    EXPECT_EQ(taken.t0, 0x23u);

    functable_add(T_TARGET + 0x100, T_one_target);
    SW(ONE_DISPATCH + 4 * 5, T_TARGET + 0x100);
    // Low bytes 1 and 5 select player and button. The frame registers s0 and s1 keep the arguments
    // unmasked, so an entry that uses them has to mask them itself.
    EXPECT_EQ(call(PLAYER_HELD, 0x101, 0x305), 0x88u) << "the canaries show the frame was the head's";
    EXPECT_EQ(taken.s0, 0x101u);
    EXPECT_EQ(taken.s1, 0x305u);
    EXPECT_EQ(taken.s2, 0x23u) << "port 1's controller id";
    EXPECT_EQ(taken.sp, SANDBOX_SP - 32);
}

// Each entry entered itself, as a foreign head's dispatch would: slot +0's entries on the
// registers its head leaves (a2 the button, a1 and t0 the ports' ids, which they trust over
// the buffers), slot +48's in its head's frame, taken while the head runs.
TEST_F(InputServices, TheTestEntriesRunInTheirHeadsState) {
    plant_test_maps();
    // All table words name the never-held entry, so a 1 below can only come from the entry entered
    // directly.
    plant_tests(std::vector<kind>(28, NEVER));
    plant_pad(0, {0x00, 0x41, RIGHT | CIRCLE, {128, 0x80, 0, 0}});
    plant_pad(1, {0x00, 0x41, DOWN | L2});
    SB(SELECT + 1, 1);
    for (uint32_t k = 0; k < 28; k++) {
        for (int t = 0; t < 4; t++) {
            SCOPED_TRACE(::testing::Message() << "button " << k << " entry " << t);
            R[6] = 0x700 | k;
            R[5] = 0x41;
            R[8] = 0x41;
            bool want = model_held(0, k, (kind)t) || model_held(1, k, (kind)t);
            ASSERT_EQ(sandbox_call(ANY_ENTRIES[t]), want ? 1u : 0u);
        }
    }
    // The id comes from a1: port 0 answers as a twist controller, from its analogue byte.
    set_mask(0, 3, 0);
    set_mask(1, 3, 0);
    R[6] = 3;
    R[5] = 0x23;
    R[8] = 0x41;
    EXPECT_EQ(sandbox_call(ANY_ENTRIES[SECOND]), 1u);

    static taken_state state;
    // The state is taken inside the seeding call because the head's frame is complete there and
    // the dispatch has not happened yet. Each entry is later resumed from this one snapshot.
    sandbox_fake(RANDOM_SEED, [](const sandbox_args&) { state = take_state(); });
    call(PLAYER_HELD, 1, 5);
    functable_restore();
    for (uint32_t p = 0; p < 2; p++)
        for (uint32_t k = 0; k < 28; k++)
            for (int t = 0; t < 4; t++) {
                SCOPED_TRACE(::testing::Message() << "player " << p << " button " << k << " entry " << t);
                // The last argument overwrites s0, s1 and s2 with the player, button and
                // controller id of this round. One snapshot, taken for player 1 and button 5, thus
                // serves all combinations.
                uint32_t v = resume_entry(state, ONE_ENTRIES[t], [p, k] {
                    R[16] = 0x300 | p;
                    R[17] = 0x400 | k;
                    R[18] = LBU(buffer(p) + 1);
                });
                ASSERT_EQ(v, model_held(p, k, (kind)t) ? 1u : 0u);
            }
}

// ---------------------------------------------------------------------------
// The record reader

TEST_F(InputServices, TheReaderFollowsItsPlantedAndPermutedTable) {
    for (uint32_t p = 0; p < 2; p++)
        for (uint32_t i = 0; i < 21; i++) SB(record(p) + i, 0x40 + 0x20 * p + i);
    // Replaces the bytes at offsets 8 and 9 by 0xFF and 0x01, so that a reader returning the whole
    // 16-bit value would differ from one returning its low byte.
    SH(record(0) + 8, 0x01FF);
    plant_race_map(0);
    // The race map fills masks 0 to 12 only, and kind 13 needs one as well. UP is held, so the
    // button entry answers 1 at kind 13 in the first round, but 0 at kind 0 in the second, where
    // the mask is LEFT.
    set_mask(0, 13, UP);
    plant_pad(0, {0x00, 0x41, UP});
    plant_pad(1, {0xFF});
    std::vector<uint32_t> table(FIELD_ENTRIES, FIELD_ENTRIES + 13);
    table.push_back(READER_BUTTON);
    for (int round = 0; round < 2; round++) {
        // Reversal moves the button entry from kind 13 to kind 0 and field entry 12 to kind 1,
        // which must then read offset 20. The kind itself no longer tells which field is read.
        if (round == 1) std::reverse(table.begin(), table.end());
        guest_data_plant_values("input_reader_dispatch", table);
        for (uint32_t k = 0; k < 14; k++) {
            for (uint32_t p = 0; p < 2; p++) {
                SCOPED_TRACE(::testing::Message() << "round " << round << " kind " << k << " player " << p);
                R[4] = 0x500 | p;
                R[5] = 0x600 | k;
                uint32_t v = sandbox_call(READER);
                if (table[k] == READER_BUTTON) {
                    // Player 1 has no pad: 1. Player 0: the kind's mask against the first byte.
                    uint32_t m = mask(0, k);
                    EXPECT_EQ(v, p == 1 ? 1u : (m & ~LBU(buffer(0) + 2)) != 0 ? 1u : 0u);
                } else {
                    // Finds which field the planted word stands for. The expected offset thus
                    // follows the table and not the kind.
                    size_t e = std::find(FIELD_ENTRIES, FIELD_ENTRIES + 13, table[k]) - FIELD_ENTRIES;
                    EXPECT_EQ(v, LBU(record(p) + FIELD_OFFSETS[e]));
                    // The field entries also leave the base of the records in a0 and the player,
                    // cut to a byte, in v1. These registers are checked along with the result.
                    EXPECT_EQ(R[4], RECORDS);
                    EXPECT_EQ(R[3], p);
                }
            }
        }
    }
    // After the reversal, kind 4 holds field entry 9. The entry for offset 8 is put back to read
    // the value planted there.
    SW(READER_DISPATCH + 4 * 4, FIELD_ENTRIES[4]);
    EXPECT_EQ(call(READER, 0, 4), 0xFFu) << "the low byte of the 16-bit value 0x01FF";
}

// The reader's entries entered themselves: the player in a2, the kind in a1.
TEST_F(InputServices, TheReaderEntriesRunOnTheirHeadsRegisters) {
    for (uint32_t i = 0; i < 21; i++) SB(record(1) + i, 0xA0 + i);
    plant_race_map(1);
    SB(SELECT + 1, 1);
    plant_pad(1, {0x00, 0x41, RIGHT});
    for (uint32_t e = 0; e < 13; e++) {
        // Bits above the low byte are set in the player, and v1 must come back as plain 1, so the
        // entry does the masking itself.
        R[6] = 0x101;
        R[5] = 0x202;
        EXPECT_EQ(sandbox_call(FIELD_ENTRIES[e]), 0xA0u + FIELD_OFFSETS[e]) << e;
        EXPECT_EQ(R[4], RECORDS);
        EXPECT_EQ(R[3], 1u);
    }
    R[6] = 1;
    R[5] = 1; // logical button 1 is right on the race map
    EXPECT_EQ(sandbox_call(READER_BUTTON), 1u);
    R[6] = 1;
    R[5] = 0;
    EXPECT_EQ(sandbox_call(READER_BUTTON), 0u);
    unplug(1);
    R[6] = 1;
    EXPECT_EQ(sandbox_call(READER_BUTTON), 1u) << "no pad: 1";
}

TEST_F(InputServices, KindsFromFourteenTestEitherButtonByte) {
    plant_race_map(0);
    // Each mask is a single bit that is down in at most one byte. 0x20 matches circle in the
    // second byte while right is up, and 0x10 matches up in the first byte while triangle is up.
    // START's 0x08 finds neither start nor R1 down.
    set_mask(1, 14, CIRCLE >> 8);
    set_mask(1, 15, UP);
    set_mask(1, 16, START);
    SB(SELECT + 1, 1);
    plant_pad(1, {0x00, 0x41, CIRCLE | UP});
    EXPECT_EQ(call(READER, 1, 14), 1u) << "second byte";
    EXPECT_EQ(call(READER, 1, 15), 1u) << "first byte";
    EXPECT_EQ(call(READER, 1, 16), 0u);
    unplug(1);
    EXPECT_EQ(call(READER, 1, 15), 0u) << "no pad: 0";
}

TEST_F(InputServices, DuringAnOnlineRaceTheReaderWorksOnPlayerZero) {
    for (uint32_t i = 0; i < 21; i++) {
        SB(record(0) + i, 0x10 + i);
        SB(record(1) + i, 0x90 + i);
    }
    std::vector<uint32_t> table(FIELD_ENTRIES, FIELD_ENTRIES + 13);
    table.push_back(READER_BUTTON);
    guest_data_plant_values("input_reader_dispatch", table);
    // The two maps and pads disagree on button 20, and the records differ by 0x80 at each offset,
    // so an answer taken from player 1's record would not equal player 0's.
    set_mask(0, 20, UP);
    set_mask(1, 20, DOWN);
    plant_pad(0, {0x00, 0x41, UP});
    plant_pad(1, {0x00, 0x41, 0});
    multiplayer_race_mode = 1;
    for (uint32_t k : {0u, 4u, 8u, 12u, 13u, 20u}) {
        SCOPED_TRACE(k);
        uint32_t zero = call(READER, 0, k);
        EXPECT_EQ(call(READER, 1, k), zero);
    }
    // Pins the shared answer to 1, as two equal zeros would also have passed the comparison in the
    // loop.
    EXPECT_EQ(call(READER, 1, 20), 1u);
}

TEST_F(InputServices, TheReaderFollowsAForeignWordWithPlayerAndKindInItsRegisters) {
    functable_add(T_TARGET, T_any_target);
    SW(READER_DISPATCH + 4 * 6, T_TARGET);
    EXPECT_EQ(call(READER, 0x201, 0x306), 0x77u);
    EXPECT_EQ(taken.a2, 0x201u) << "a2 = the player";
    EXPECT_EQ(taken.a1, 0x306u) << "a1 = the kind";
}

// ---------------------------------------------------------------------------
// Button assignment and names

constexpr uint32_t NAMES = 0x80160000u;
void plant_names(void) {
    std::vector<uint32_t> words(16);
    for (uint32_t i = 0; i < 16; i++) {
        // Names are 16 bytes apart. The longest, "button 15", needs ten bytes with its terminator,
        // so they cannot overlap.
        words[i] = NAMES + 16 * i;
        guest_write_string(words[i], "button " + std::to_string(i));
    }
    guest_data_plant_values("button_name_table", words);
    guest_data_plant("empty_string");
}
std::string name_of(uint32_t v0) { return guest_read_string(v0); }

// Fixture for learning and naming buttons: readable names, dispatch tables alternating between the
// two button bytes, and mask 0x40 everywhere, so an unchanged mask is named "button 6" or "button
// 14" depending on the byte.
class Assignment : public InputServices {
protected:
    void SetUp() override {
        InputServices::SetUp();
        plant_names();
        // Logical buttons 0..13: even ones first-byte controls, odd ones second-byte.
        for (uint32_t k = 0; k < 14; k++) {
            SW(NAME_DISPATCH + 4 * k, k % 2 ? NAME_SECOND : NAME_FIRST);
            SW(ASSIGN_DISPATCH + 4 * k, k % 2 ? ASSIGN_SECOND : ASSIGN_FIRST);
        }
        for (uint32_t m = 0; m < 2; m++)
            for (uint32_t k = 0; k < 28; k++) set_mask(m, k, 0x40);
        // Status 0 here says that the pad was already present at the last frame input. The
        // assignment refuses a pad whose last status is 0xFF.
        for (uint32_t p = 0; p < 2; p++) SB(LAST_STATUS + p, 0x00);
        SB(SELECT + 1, 1);
    }
};

TEST_F(Assignment, HeldButtonsBecomeTheMaskAndAreNamedByTheirLowestBit) {
    struct assign_case {
        const char* what;
        uint32_t player, button;
        uint16_t held;
        uint32_t result, stored; // stored: the mask after (0x40 = unchanged)
        const char* name;
    };
    // Names follow the lowest set bit, plus 8 for second-byte controls. UP | LEFT stores 0x90,
    // lowest bit 4, "button 4"; L1 | R1 stores 0x0C, lowest bit 2, "button 10". UP on button 7
    // counts as nothing held because that control looks at the second byte.
    const assign_case cases[] = {
        {"up and left on a first-byte control", 0, 2, UP | LEFT, 1, 0x90, "button 4"},
        {"start with up is refused", 0, 2, START | UP, 0, 0x40, "button 6"},
        {"select alone is refused", 1, 4, SELECT_BUTTON, 0, 0x40, "button 6"},
        {"L3 is refused", 1, 0, L3 | RIGHT, 0, 0x40, "button 6"},
        {"L1 and R1 on a second-byte control", 1, 3, L1 | R1, 1, 0x0C, "button 10"},
        {"start is fine on a second-byte control", 0, 5, START | TRIANGLE, 1, 0x10, "button 12"},
        {"nothing held", 0, 7, UP, 0, 0x40, "button 14"},
        {"logical button 14 is not assigned", 0, 14, UP, 0, 0x40, "button 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the 0x40 masks and the tables for each case, so that no case sees a mask learnt
        // by the one before.
        SetUp();
        plant_pad(c.player, {0x00, 0x41, c.held});
        EXPECT_EQ(call(ASSIGN, 0x100 | c.player, 0x200 | c.button), c.result);
        EXPECT_EQ(mask(c.player, c.button), c.stored);
        EXPECT_EQ(name_of(call(BUTTON_NAME, c.player, c.button)), c.name);
    }
}

TEST_F(Assignment, TheSelectByteAndTheLastStatusDecide) {
    SB(SELECT + 1, 0);
    plant_pad(1, {0x00, 0x41, DOWN});
    EXPECT_EQ(call(ASSIGN, 1, 4), 1u);
    EXPECT_EQ(mask(0, 4), (uint32_t)DOWN) << "player 1 with select byte 0 writes map 0";
    EXPECT_EQ(mask(1, 4), 0x40u);
    // The pad itself is present and UP is held, so the stored status of the last frame is what
    // causes the refusal, and the old mask must survive it.
    SB(LAST_STATUS, 0xFF);
    plant_pad(0, {0x00, 0x41, UP});
    EXPECT_EQ(call(ASSIGN, 0, 2), 0u) << "a pad plugged in since the last frame input is refused";
    EXPECT_EQ(mask(0, 2), 0x40u);
}

TEST_F(Assignment, NamesFollowTheirTablesAndFirstByteMasksBeyondThirteen) {
    set_mask(0, 20, 0x20);
    EXPECT_EQ(name_of(call(BUTTON_NAME, 0, 20)), "button 5") << "logical buttons 14..27 name first-byte masks";
    // The same mask 0x20 as on button 20, but button 3 goes through the second-byte entry: bit 5
    // plus 8 gives name 13.
    set_mask(0, 3, 0x20);
    EXPECT_EQ(name_of(call(BUTTON_NAME, 0, 3)), "button 13");
    SW(NAME_DISPATCH + 4 * 3, NAME_FIRST);
    EXPECT_EQ(name_of(call(BUTTON_NAME, 0, 3)), "button 5") << "the table decides";
    SW(ASSIGN_DISPATCH + 4 * 3, ASSIGN_FIRST);
    // Buttons are down in both bytes. The first byte gives 0x20, while learning from the second
    // would have stored 0x02 for R2.
    plant_pad(0, {0x00, 0x41, RIGHT | R2});
    EXPECT_EQ(call(ASSIGN, 0, 3), 1u);
    EXPECT_EQ(mask(0, 3), (uint32_t)RIGHT) << "learnt from the first byte";

    functable_add(T_TARGET, T_any_target);
    SW(ASSIGN_DISPATCH + 4 * 6, T_TARGET);
    EXPECT_EQ(call(ASSIGN, 0x300, 0x406), 0x77u);
    EXPECT_EQ(taken.a1, 0x406u);
    // A foreign naming entry runs in slot +12's frame and leaves through it.
    functable_add(T_TARGET + 0x100, [] {
        // The naming head keeps a 24-byte frame with ra at +16. The target is jumped to, so it has
        // to reload ra and release the frame before returning.
        taken.sp = R[29];
        R[31] = LW(R[29] + 16);
        R[29] += 24;
        R[2] = 0x99;
    });
    SW(NAME_DISPATCH + 4 * 8, T_TARGET + 0x100);
    EXPECT_EQ(call(BUTTON_NAME, 1, 8), 0x99u);
    EXPECT_EQ(taken.sp, SANDBOX_SP - 24);
}

// The assignment entries take the player in a0 and the button in a1; the naming entries
// run in their head's frame, taken while the head names a button beyond 13.
TEST_F(Assignment, TheAssignmentAndNamingEntriesRunInTheirHeadsState) {
    plant_pad(1, {0x00, 0x41, UP | R1});
    // Button 5 is a second-byte control in the table, yet entering the first-byte entry directly
    // must learn UP from the first byte. The entry decides, not the button number.
    EXPECT_EQ(call(ASSIGN_FIRST, 1, 0x305), 1u);
    EXPECT_EQ(mask(1, 5), (uint32_t)UP);
    EXPECT_EQ(call(ASSIGN_SECOND, 1, 0x306), 1u);
    EXPECT_EQ(mask(1, 6), (uint32_t)(R1 >> 8));
    static taken_state state;
    // A button beyond 13 skips the naming table and reaches this routine straight from the head,
    // so the snapshot holds the frame that the naming entries expect.
    sandbox_fake(NAME_OF_MASK, [](const sandbox_args&) { state = take_state(); });
    call(BUTTON_NAME, 1, 20);
    functable_restore();
    // Uses the mask learnt above: button 5 holds UP, 0x10, whose lowest bit is 4. Button 6 below
    // holds 0x08, bit 3, and the second-byte entry adds 8 to reach "button 11".
    EXPECT_EQ(name_of(resume_entry(state, NAME_FIRST, [] {
                  R[4] = 1;
                  R[5] = 5;
              })),
              "button 4");
    EXPECT_EQ(name_of(resume_entry(state, NAME_SECOND, [] {
                  R[4] = 1;
                  R[5] = 6;
              })),
              "button 11");
}

// The console routine never finishes for a mask of 0, which a damaged profile on a card can
// carry; the scan stops after 32 bits and such a mask, like one without any of the sixteen
// named bits, is named by the game's empty string.
TEST_F(Assignment, MasksWithoutANamedBitGetTheEmptyString) {
    struct name_case {
        uint32_t mask, bit;
        const char* name;
    };
    for (const name_case c : {name_case{1, 0, "button 0"}, {0x8000, 15, "button 15"}, {0x18000, 15, "button 15"},
                              {0x10000, 16, ""}, {0x80000000u, 31, ""}, {0, 32, ""}}) {
        SCOPED_TRACE(c.mask);
        R[4] = c.mask;
        uint32_t v = sandbox_call(NAME_OF_MASK);
        // The scan leaves the index of the lowest set bit in a1. 0x18000 has bits 15 and 16 and
        // stops at 15, which still has a name; 0x10000 gives 16, past the sixteen names; mask 0
        // runs through to 32.
        EXPECT_EQ(R[5], c.bit);
        EXPECT_EQ(R[3], NAME_TABLE);
        EXPECT_EQ(name_of(v), c.name);
        if (!*c.name) {
            // The address is compared too, because equal text alone would accept an empty string
            // anywhere in memory.
            EXPECT_EQ(v, EMPTY_STRING);
        }
    }
    set_mask(0, 21, 0);
    EXPECT_EQ(call(BUTTON_NAME, 0, 21), EMPTY_STRING) << "slot +12 of an empty mask ends";
}

// ---------------------------------------------------------------------------
// Map storage and small services

std::vector<uint8_t> pattern(uint32_t seed) {
    // One whole map: 28 masks and one further word, 116 bytes. Neighbouring bytes differ by 7 or
    // 8, so a copy that is shifted or swaps bytes does not match.
    std::vector<uint8_t> v(116);
    for (uint32_t i = 0; i < 116; i++) v[i] = (uint8_t)(seed + 7 * i + (i >> 3));
    return v;
}

TEST_F(InputServices, MapsCopyInAndOutAtEveryAlignment) {
    const uint32_t BUF = 0x80170000u;
    for (uint32_t align = 0; align < 4; align++) {
        SCOPED_TRACE(align);
        // A different seed for each alignment keeps the map left by the previous round from
        // passing as the new copy.
        const std::vector<uint8_t> bytes = pattern(align * 31 + 5);
        // Guard bytes around the buffer stay.
        for (uint32_t i = 0; i < 124; i++) SB(BUF + i, 0xEE);
        guest_write(BUF + align, bytes.data(), 116);
        EXPECT_EQ(call(COPY_IN, BUF + align, 0x101), 1u);
        EXPECT_EQ(guest_read(map(1), 116), bytes);
        // The buffer is wiped before copying out, so the bytes compared next must come from the
        // map and not from the earlier write.
        for (uint32_t i = 0; i < 124; i++) SB(BUF + i, 0xEE);
        EXPECT_EQ(call(COPY_OUT, BUF + align, 1), 1u);
        EXPECT_EQ(guest_read(BUF + align, 116), bytes);
        for (uint32_t i = 0; i < align; i++) EXPECT_EQ(LBU(BUF + i), 0xEEu);
        // Even at alignment 3 the map ends at byte 119 of 124, which leaves five guard bytes to
        // show a write past the end.
        for (uint32_t i = align + 116; i < 124; i++) EXPECT_EQ(LBU(BUF + i), 0xEEu);
    }
    // Player 0 out, player 1 in: a copy, vibration switch included; player 0's map stays.
    const std::vector<uint8_t> zero = pattern(99);
    guest_write(map(0), zero.data(), 116);
    // The unaligned buffer carries the map from one player to the other. Both maps are compared
    // afterwards, so a copy in the wrong direction would show.
    call(COPY_OUT, BUF + 3, 0);
    call(COPY_IN, BUF + 3, 1);
    EXPECT_EQ(guest_read(map(1), 116), zero);
    EXPECT_EQ(guest_read(map(0), 116), zero);
}

TEST_F(InputServices, TheDefaultMapRestoresOnePlayer) {
    std::vector<uint32_t> defaults(29);
    for (uint32_t i = 0; i < 29; i++) defaults[i] = 0xD0000000u + i;
    guest_data_plant_values("default_button_map", defaults);
    const std::vector<uint8_t> zero = pattern(3);
    guest_write(map(0), zero.data(), 116);
    // The low byte of 0x301 selects player 1. Player 0's map holds a pattern and must come through
    // unchanged.
    EXPECT_EQ(call(DEFAULTS, 0x301), 1u);
    for (uint32_t i = 0; i < 29; i++) EXPECT_EQ(LW(map(1) + 4 * i), defaults[i]);
    EXPECT_EQ(guest_read(map(0), 116), zero);
}

TEST_F(InputServices, TheSmallServicesAnswerTheirWords) {
    EXPECT_EQ(call(CONSTANT_TWO), 2u);
    EXPECT_EQ(call(CONSTANT_ONE), 1u);
    guest_data_plant_values("input_word_table", {10, 20, 30});
    // The index is the low byte, 2, so the third word is read and a0 is left pointing at it, 8
    // bytes into the table.
    R[4] = 0x102;
    EXPECT_EQ(sandbox_call(TABLE_WORD), 30u);
    EXPECT_EQ(R[4], WORD_TABLE + 8);
    // A larger index reads on past the table, into the executable's data that follows.
    SW(WORD_TABLE + 12, 40);
    R[4] = 0x103;
    EXPECT_EQ(sandbox_call(TABLE_WORD), 40u);
    EXPECT_EQ(R[4], WORD_TABLE + 12);
    R[4] = 0x101;
    R[5] = 0x101;
    EXPECT_EQ(sandbox_call(SELECT_WRITE), 1u);
    EXPECT_EQ(LBU(SELECT + 1), 1u);
    R[4] = 1;
    EXPECT_EQ(sandbox_call(SELECT_READ), 1u);
    EXPECT_EQ(R[4], SELECT + 1);
    // Both arguments are cut to a byte: value 0x200 stores 0, and the read with 0x200 then looks
    // up player 0.
    EXPECT_EQ(call(SELECT_WRITE, 0, 0x200), 1u);
    EXPECT_EQ(call(SELECT_READ, 0x200), 0u);
}

TEST_F(InputServices, TheControllersOfAllHumanPlayersMustBeConnected) {
    struct ready_case {
        uint32_t players;
        uint8_t status0, status1;
        uint32_t ready;
    };
    // One player needs port 0 only, and two need both ports. Counts of 0 and 3 answer ready even
    // with both ports empty, so neither port is looked at for them.
    const ready_case cases[] = {
        {1, 0x00, 0xFF, 1}, {1, 0xFF, 0x00, 0}, {2, 0x00, 0x00, 1}, {2, 0x00, 0xFF, 0},
        {2, 0xFF, 0x00, 0}, {0, 0xFF, 0xFF, 1}, {3, 0xFF, 0xFF, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.players << " " << (int)c.status0 << " " << (int)c.status1);
        const uint32_t n = c.players;
        // The player count is captured by value and returned in v0, which lets each case choose it
        // without setting up the real routine's data.
        sandbox_fake(PLAYER_COUNT, [n](const sandbox_args& a) {
            EXPECT_EQ(LW(a.sp + 16), 0x8000BEEFu) << "ra saved at sp+16 of a 24-byte frame";
            EXPECT_EQ(a.sp, SANDBOX_SP - 24);
            R[2] = n;
        });
        SB(buffer(0), c.status0);
        SB(buffer(1), c.status1);
        R[29] = SANDBOX_SP;
        R[31] = 0x8000BEEFu;
        psx_call(PLAYERS_READY);
        EXPECT_EQ(R[2], c.ready);
        EXPECT_EQ(R[29], SANDBOX_SP);
    }
}

} // namespace
