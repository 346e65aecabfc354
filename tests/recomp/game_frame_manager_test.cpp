// The frame manager on the graphics library's real routines: packet allocation and its
// budget, insertion into the build buffer's table, frame begin and end, the 2D frame swap,
// the setters, the clear colour by level name, and display init's calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_frame_support.h"

// The frame manager's wait (its header's names clash with the tests' own).
void frame_wait_while_two_queued(void);

using namespace frame_test;

namespace {

// SetUp leaves one player and flipping enabled, and some tests run it again in mid-test to restore
// that state for their next case. The two helpers work as a pair: scribble fills a table with
// links no clear would write, so cleared can only pass after a real clear, and a surviving
// 0x00ABCDEF shows that a table was left alone.
class FrameManager : public ::testing::Test {
protected:
    void SetUp() override {
        gpu_lib::runtime_reset();
        guest_data_plant_values("library_end_packet", {0, 0x00E00001u, 0x00E00002u, 0x00E00003u, 0x00E00004u});
        guest_data_plant_values("library_second_packet", {0x01FFFFFFu, 0x00E00005u, 0, 0, 0});
        plant_frame_tables();
        fake_players(1);
        SB(FLIP_ENABLED, 1);
    }
    // Every entry of a table linked to the one below, entry 0 to the library's end packet.
    static bool cleared(uint32_t b) {
        // Only the low 24 bits are compared, because an entry's top byte holds a packet length and
        // not part of the link.
        if (link_of(entry(b, 0)) != (gpu_lib::END_PACKET & 0x00FFFFFFu)) return false;
        for (uint32_t e = 1; e < 2048; e++)
            if (link_of(entry(b, e)) != (entry(b, e - 1) & 0x00FFFFFFu)) return false;
        return true;
    }
    static void scribble(uint32_t b) {
        for (uint32_t e = 0; e < 2048; e++) SW(entry(b, e), 0x00ABCDEFu);
    }
};

TEST_F(FrameManager, AllocationTakesFromTheBudgetOrGivesNothing) {
    struct alloc_case {
        uint32_t left, size, result, left_after;
    };
    // Refusal leaves both the budget and the pointer as they were. Size 0 with nothing left still
    // succeeds and returns the pointer, so a result of 0 means refusal. Sizes are compared
    // unsigned: 0xFFFFFFFF read as -1 would fit into 5, yet it has to be refused.
    const alloc_case cases[] = {
        {100, 40, PB0 + 0x1000, 60}, {100, 100, PB0 + 0x1000, 0}, {100, 101, 0, 100},
        {0, 0, PB0 + 0x1000, 0},     {5, 0xFFFFFFFFu, 0, 5},       {0xFFFFFFF0u, 0x80000000u, PB0 + 0x1000, 0x7FFFFFF0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        SW(PACKET_POINTER, PB0 + 0x1000);
        SW(BYTES_LEFT, c.left);
        EXPECT_EQ(call(ALLOCATE, c.size), c.result);
        EXPECT_EQ(LW(BYTES_LEFT), c.left_after);
        // The sum wraps at 32 bits: in the last case 0x80155000 + 0x80000000 gives 0x00155000.
        EXPECT_EQ(LW(PACKET_POINTER), PB0 + 0x1000 + (c.result ? c.size : 0));
    }
}

TEST_F(FrameManager, PacketsGoIntoTheBuildBuffersTableAtTheViewsDepth) {
    // packets_at stops at the address of the entry below, so both tables must be cleared chains
    // before anything is inserted.
    for (uint32_t b = 0; b < 2; b++) call(gpu_lib::CLEAR_OT, ot(b), 2048);
    const uint32_t P = 0x80140000u;
    for (uint32_t i = 0; i < 4; i++) SW(P + 16 * i, 0x03000000u); // length bytes 3
    SW(BUILD_INDEX, 1);
    // The view's base is added to the depth: depth 5 lands in entry 1029, and depth 2000 in 3024.
    SW(VIEW_BASE, 1024);
    call(INSERT_DEPTH, 5, P);
    call(INSERT_DEPTH, 5, P + 16);
    call(INSERT_DEPTH, 2000, P + 32); // not clamped: past the table's last entry
    call(INSERT_FRONT, P + 48);
    EXPECT_EQ(packets_at(1, 1029), (std::vector<uint32_t>{P + 16, P})) << "the last inserted is drawn first";
    EXPECT_EQ(LW(P) >> 24, 3u) << "lengths stay";
    // The chain runs from the highest entry down to entry 0, so a packet here is drawn last, over
    // the others. The view's base of 1024 is not added for this insertion.
    EXPECT_EQ(packets_at(1, 0), (std::vector<uint32_t>{P + 48}));
    // OT1 + 4 * 3024 is 0x80154F40, which lies in the tests' packet buffer 0, so the link is read
    // by its address.
    EXPECT_EQ(link_of(ot(1) + 4 * 3024), (P + 32) & 0x00FFFFFFu);
    EXPECT_TRUE(cleared(0)) << "the other buffer is untouched";
}

TEST_F(FrameManager, FrameBeginWaitsForRoomThenStartsTheBuildBuffer) {
    struct begin_case {
        uint32_t players, shown, quads, top;
    };
    // No player or one gives a top of 1023, and two or more give 2039. The background goes two
    // entries below that, at 1021 or 2037. The last case hides the background and expects no quads
    // although three are counted.
    for (const begin_case c : {begin_case{1, 1, 3, 1023}, {0, 1, 2, 1023}, {2, 1, 5, 2039}, {4, 1, 1, 2039}, {1, 0, 3, 1023}}) {
        SCOPED_TRACE(::testing::Message() << c.players << " players, " << c.quads << " quads");
        // This must come before fake_players, since SetUp itself sets the count back to one.
        SetUp();
        fake_players(c.players);
        for (uint32_t b = 0; b < 2; b++) scribble(b);
        SW(BUILD_INDEX, 1);
        // The 7 and the 9 are junk that frame begin has to replace with the full budget and the
        // start of packet buffer 1.
        SW(BYTES_LEFT, 7);
        SW(PACKET_POINTER, 9);
        guest_write(START_BYTES, "\x01\x02\x03", 3);
        SB(BACKGROUND_SHOWN, c.shown);
        SW(QUAD_COUNT, c.quads);
        SW(TINT, 0x00405060u);
        // There are two sets of five 40-byte quads, one set for each buffer, so buffer 1's begin
        // at QUADS + 200. The length byte starts as 7 so that the 9 expected below can only come
        // from frame begin.
        for (uint32_t i = 0; i < 10; i++) SW(QUADS + 40 * i, 0x07000000u | i);
        call(FRAME_BEGIN);
        EXPECT_EQ(LBU(BUILDING + 1), 1u);
        EXPECT_EQ(LBU(BUILDING), 0u);
        EXPECT_EQ(LW(BYTES_LEFT), 132600u);
        // The tests' packet buffers lie 0x21000 (135168) bytes apart, so the whole budget of
        // 132600 fits before the next one.
        EXPECT_EQ(LW(PACKET_POINTER), PB1);
        EXPECT_EQ(guest_read(START_BYTES, 3), (std::vector<uint8_t>{0, 0, 0}));
        EXPECT_EQ(LW(OT0 + 4 * 5), 0x00ABCDEFu) << "buffer 0's table is not cleared";
        std::vector<uint32_t> linked;
        // Inserting at the front reverses the order, as linking does: with three quads the
        // expected chain is quad 2, quad 1, quad 0.
        for (uint32_t i = 0; i < (c.shown ? c.quads : 0); i++) linked.insert(linked.begin(), QUADS + 200 + 40 * i);
        EXPECT_EQ(packets_at(1, c.top - 2), linked) << "the background behind everything";
        for (uint32_t i = 0; i < linked.size(); i++) {
            uint32_t q = QUADS + 200 + 40 * i;
            EXPECT_EQ(LW(q + 4) & 0x00FFFFFFu, 0x405060u) << "the tint";
            // A 40-byte quad is ten words, and the length leaves out the link word, which makes 9.
            EXPECT_EQ(LBU(q + 3), 9u);
            EXPECT_EQ(LBU(q + 7), 0x2Cu);
        }
        EXPECT_EQ(LW(QUADS + 4), 0u) << "buffer 0's quads are not touched";
        // Everything else of the table is a clear chain.
        for (uint32_t e = 1; e < 2048; e++) {
            // The background's entry is skipped only if quads were linked there; with the
            // background hidden it has to be a plain link as well.
            if (e != c.top - 2 || linked.empty()) {
                ASSERT_EQ(link_of(entry(1, e)), entry(1, e - 1) & 0x00FFFFFFu) << "entry " << e;
            }
        }
    }
}

TEST_F(FrameManager, FrameEndQueuesTheBufferOrDropsTheFrame) {
    // Ending buffer 0 moves its mark from the building byte to the ended byte, raises the queued
    // count and turns the build index to 1. The second half of the test therefore works on the
    // bytes at + 1.
    SW(BUILD_INDEX, 0);
    SB(BUILDING, 1);
    EXPECT_EQ(call(FRAME_END), 1u);
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(build_index(), 1u);
    EXPECT_EQ(LBU(ENDED), 1u);
    EXPECT_EQ(LBU(BUILDING), 0u);

    // Disabled: the frame is dropped and the next frame begin clears the same buffer again.
    SB(FLIP_ENABLED, 0);
    SB(BUILDING + 1, 1);
    EXPECT_EQ(call(FRAME_END), 0u);
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(build_index(), 1u);
    EXPECT_EQ(LBU(ENDED + 1), 0u);
    EXPECT_EQ(LBU(BUILDING + 1), 1u);
    // The scribble makes sure that the clear seen afterwards is this frame begin's work. With only
    // one frame queued, frame begin does not have to wait.
    scribble(1);
    call(FRAME_BEGIN);
    EXPECT_TRUE(cleared(1));
}

// A wait with two frames queued ends when something lowers the count: here a vertical-blank
// callback of the test's own, taken at the wait's back-edges.
int retire_after;
void T_retire(void) {
    T_ENTRY(807f0300);
    // The count is tested first, so a vertical blank that comes while fewer than two frames are
    // queued does not use up one of the three.
    if (LW(QUEUED) == 2 && --retire_after == 0) SW(QUEUED, 1);
}

TEST_F(FrameManager, FrameBeginAndTheSwapWaitWhileTwoFramesAreQueued) {
    functable_add(0x807F0300u, T_retire);
    call(0x8009FDB8u, 0x807F0300u); // slot 4 of the vertical-blank table
    for (uint32_t routine : {FRAME_BEGIN, SWAP_2D}) {
        SCOPED_TRACE(::testing::Message() << std::hex << routine);
        // Both routines thus reach their wait with a count of 2: frame begin finds it there, and
        // the swap raises 1 to 2 itself.
        SW(QUEUED, routine == SWAP_2D ? 1 : 2); // the swap queues its own frame first
        retire_after = 3;
        uint64_t start = psx_cycles;
        call(routine);
        EXPECT_EQ(retire_after, 0) << "the third vertical blank let it go";
        EXPECT_EQ(queued(), 1u);
        // The first vertical blank may come at any moment after the start, so only the two whole
        // periods between the first and the third are certain. One period is 33868800 / 60 =
        // 564480 cycles.
        EXPECT_GT(psx_cycles - start, 2 * 564480u);
    }
}

// The console's wait, pass by pass: the count read, then 510 passes of the delay loop, each
// charged and followed by an event check.
void wait_pass_by_pass(void) {
    // The count is read once a round, before the delay. If a callback lowers it during the 510
    // passes, the loop still finishes them and leaves only at the next read, so the leaving time
    // depends on where in a round the vertical blank fell.
    for (;;) {
        CHARGE(3);
        if (LW(QUEUED) != 2) return;
        for (uint32_t i = 0; i < 510; i++) BACKEDGE(3);
    }
}

// The vertical-blank callback that lowers the count at its third call, noting the cycle and
// half cycle of every call.
std::vector<uint64_t> blanks;
void T_retire_noted(void) {
    T_ENTRY(807f0340);
    // Twice the cycle plus the half makes one whole number of half cycles, so two runs can be
    // compared exactly. It is noted before the count is changed, and also for calls that change
    // nothing.
    blanks.push_back(2 * psx_cycles + psx_instruction_half);
    if (LW(QUEUED) == 2 && --retire_after == 0) SW(QUEUED, 1);
}

// The wait takes each vertical blank at the cycle and half cycle at which the console's loop,
// pass by pass, takes it, and leaves at the same cycle: from either half cycle and from
// several places between two vertical blanks, on a fresh machine each time.
TEST_F(FrameManager, TheWaitTakesEachVerticalBlankWhereThePassByPassLoopTakesIt) {
    struct seen {
        std::vector<uint64_t> blanks;
        uint64_t end;
    };
    // Runs one wait from a chosen starting point. The clock is moved on by the skew first, and
    // only then are the half cycle, the count and the countdown set, so nothing that happens
    // during the skew can disturb them.
    auto run = [this](void (*wait)(void), uint64_t skew, uint32_t half) {
        SetUp();
        functable_add(0x807F0340u, T_retire_noted);
        call(0x8009FDB8u, 0x807F0340u); // slot 4 of the vertical-blank table
        const uint64_t base = psx_cycles;
        while (psx_cycles < base + skew) BACKEDGE(2);
        psx_instruction_half = half;
        SW(QUEUED, 2);
        retire_after = 3;
        // Drops whatever was noted during the setup and the skew, so the list holds the wait's own
        // vertical blanks.
        blanks.clear();
        wait();
        return seen{blanks, 2 * psx_cycles + psx_instruction_half};
    };
    // The small skews shift the start by single cycles against the delay loop, and 300000 is a
    // little over half a vertical-blank period. Each pair is run through both waits.
    for (uint64_t skew : {0ull, 1ull, 2ull, 7ull, 1001ull, 300000ull})
        for (uint32_t half : {0u, 1u}) {
            SCOPED_TRACE(::testing::Message() << "skew " << skew << ", half " << half);
            seen model = run(wait_pass_by_pass, skew, half);
            seen wait = run(frame_wait_while_two_queued, skew, half);
            // Without this, two empty lists would compare equal and the test would pass having
            // seen nothing.
            ASSERT_GE(model.blanks.size(), 3u) << "three vertical blanks came";
            EXPECT_EQ(wait.blanks, model.blanks);
            EXPECT_EQ(wait.end, model.end);
            EXPECT_EQ(LW(QUEUED), 1u);
        }
}

TEST_F(FrameManager, TheSwapQueuesTheFrameAndStartsTheNextWithTheBackgroundAt1021) {
    fake_players(2);
    for (uint32_t b = 0; b < 2; b++) scribble(b);
    SB(BACKGROUND_SHOWN, 1);
    SW(QUAD_COUNT, 1);
    SW(BYTES_LEFT, 17);
    // The pointer is set partway into buffer 1, so the disabled swap has to keep it there and the
    // enabled one has to bring it back to PB1.
    SW(PACKET_POINTER, PB1 + 64);

    // Disabled: nothing queued, nothing cleared, the same budget.
    SB(FLIP_ENABLED, 0);
    call(SWAP_2D);
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(build_index(), 0u);
    EXPECT_EQ(LW(BYTES_LEFT), 17u);
    EXPECT_EQ(LW(PACKET_POINTER), PB1 + 64);
    EXPECT_EQ(LW(OT0), 0x00ABCDEFu);

    SB(FLIP_ENABLED, 1);
    SB(BUILDING, 1);
    call(SWAP_2D);
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(build_index(), 1u);
    EXPECT_EQ(LW(BYTES_LEFT), 132600u);
    EXPECT_EQ(LW(PACKET_POINTER), PB1);
    // With two players frame begin would link the background at 2037; the swap uses 1021
    // regardless.
    EXPECT_EQ(packets_at(1, 1021), (std::vector<uint32_t>{QUADS + 200})) << "at 1021 whatever the players";
    // Frame end would have cleared this byte and set the ended one; the swap queues the frame
    // without touching either.
    EXPECT_EQ(LBU(BUILDING), 1u) << "the building and queued bytes are left alone";
    EXPECT_EQ(LBU(ENDED), 0u);
    EXPECT_EQ(LW(OT0), 0x00ABCDEFu);
}

TEST_F(FrameManager, TheSettersKeepTheirWords) {
    // Only the low byte counts, and it is repeated in three channels: 0x1A7 becomes 0xA7A7A7. The
    // clear colour and the level word are cut to their low bytes in the same way.
    call(SET_TINT, 0x1A7);
    EXPECT_EQ(LW(TINT), 0xA7A7A7u);
    call(SET_CLEAR, 0x112, 0x234, 0x356);
    EXPECT_EQ(guest_read(CLEAR_COLOUR, 3), (std::vector<uint8_t>{0x12, 0x34, 0x56}));
    call(LEVEL_WORD_SET, 0x1234);
    EXPECT_EQ(LW(LEVEL_WORD), 0x34u);
    call(UNREAD_SET);
    EXPECT_EQ(LBU(UNREAD), 1u);
    SW(0x80140000u, 0x11223344u);
    SW(0x80140004u, 0x99887766u);
    // Besides storing both words, this call takes the clear colour from the second one's three low
    // bytes, lowest first: 0x99887766 gives 0x66, 0x77, 0x88. The 0x99 is not used for the colour.
    call(KEEP_WORDS, 0x80140000u, 0x80140004u);
    EXPECT_EQ(LW(KEPT), 0x11223344u);
    EXPECT_EQ(LW(KEPT + 4), 0x99887766u);
    EXPECT_EQ(guest_read(CLEAR_COLOUR, 3), (std::vector<uint8_t>{0x66, 0x77, 0x88}));
    SW(CLOCK, 123456);
    EXPECT_EQ(call(FRAME_CLOCK), 123456u);
}

TEST_F(FrameManager, TheClearColourFollowsTheLevelName) {
    plant_console_output();
    const char* names[5] = {"ice", "snow", "cave", "dusk", "glare"};
    // Five slots of eight bytes, padded with zeros; replacing as many characters as the name has
    // keeps the string at 40 bytes.
    std::string slots(40, '\0');
    for (int i = 0; i < 5; i++) slots.replace(8 * i, std::string(names[i]).size(), names[i]);
    guest_write(LEVEL_NAMES, slots.data(), 40);
    struct name_case {
        const char* name;
        uint8_t rgb[3];
    };
    // Whole names are compared: "glar" is a beginning of one slot's name and "dusky" runs on past
    // another's, and both get black.
    const name_case cases[] = {{"ice", {56, 88, 144}},   {"snow", {56, 88, 144}},    {"cave", {0, 0, 0}},
                               {"dusk", {120, 59, 106}}, {"glare", {240, 246, 255}}, {"glar", {0, 0, 0}},
                               {"dusky", {0, 0, 0}},     {"", {0, 0, 0}}};
    const uint32_t NAME = 0x80140100u;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The nines show that an unknown name writes black and does not merely leave the old
        // colour.
        guest_write(CLEAR_COLOUR, "\x09\x09\x09", 3);
        guest_write_string(NAME, c.name);
        call(CLEAR_BY_NAME, NAME);
        EXPECT_EQ(guest_read(CLEAR_COLOUR, 3), std::vector<uint8_t>(c.rgb, c.rgb + 3));
    }
    // Other names in the slots: the slots decide, first equal one first.
    slots.assign(40, '\0');
    for (int i = 0; i < 5; i++) slots.replace(8 * i, 4, "same");
    guest_write(LEVEL_NAMES, slots.data(), 40);
    guest_write_string(NAME, "same");
    call(CLEAR_BY_NAME, NAME);
    EXPECT_EQ(guest_read(CLEAR_COLOUR, 3), (std::vector<uint8_t>{56, 88, 144}));
}

TEST_F(FrameManager, TheFullScreen2DFrameStartIsSystemServiceSlot160) {
    // Static because a lambda without captures, which can be used as a plain function pointer,
    // cannot reach an ordinary local. The reset on the next line matters if the test is run again
    // in the same process.
    static int started;
    started = 0;
    functable_add(0x807F0400u, [] { started++; });
    SW(SYSTEM_SERVICES + 160, 0x807F0400u);
    call(FRAME_2D);
    EXPECT_EQ(started, 1);
}

// Display init's calls in their order with their arguments, and the state it leaves.
TEST_F(FrameManager, DisplayInitMakesItsGeometryAndLibraryCallsAndInstallsTheCallback) {
    struct seen_call {
        const char* what;
        uint32_t addr;
        // How many arguments to record: the first four come from the registers and the rest from
        // the stack, which only the six of the debug stream need.
        int args;
    };
    const seen_call order[] = {
        {"geometry init", 0x800A2B20u, 0},   {"graphics reset", 0x800A0370u, 1}, {"debug level", 0x800A04E4u, 1},
        {"rotation", 0x800A35FCu, 1},        {"translation", 0x800A35BCu, 1},    {"light matrix", 0x800A2D68u, 1},
        {"light colour", 0x800A2E28u, 1},    {"background", 0x800A2E08u, 3},     {"debug font", 0x800A2E98u, 2},
        {"debug stream", 0x800A2F38u, 6},    {"message stream", 0x800A2E58u, 1}, {"table clear", 0x800A0814u, 2},
        {"screen", SCREEN_ENVS, 1},          {"projection", PROJECTION_SETUP, 3}, {"vblank callback", 0x8009FDB8u, 1},
        {"display reset", DISPLAY_RESET, 0},
    };
    static std::vector<std::pair<std::string, std::vector<uint32_t>>> calls;
    calls.clear();
    for (const auto& o : order) {
        // The fake captures its own copy of the row, so it does not depend on the loop variable
        // after this pass.
        const seen_call copy = o;
        sandbox_fake(o.addr, [copy](const sandbox_args& a) {
            std::vector<uint32_t> v;
            for (int i = 0; i < copy.args; i++) v.push_back(i < 4 ? a.a[i] : a.stack(i - 4));
            calls.push_back({copy.what, v});
            // The debug stream's answer of 3 is followed through init: it must be kept in
            // DEBUG_STREAM and handed on to the message stream call.
            R[2] = copy.addr == 0x800A2F38u ? 3 : 0;
        });
    }
    // The 128 bytes cover the whole frame state, so a zero found below was written by init and a
    // field still holding 0x5A was not touched. INIT_WORDS lies outside that block and is filled
    // separately.
    guest_write(STATE, std::string(128, '\x5A').data(), 128);
    for (uint32_t i = 0; i < 3; i++) SW(INIT_WORDS + 4 * i, 0xFFFFFFFFu);
    // This has to follow the fill, because the build index lies inside the filled block.
    SW(BUILD_INDEX, 0);
    call(DISPLAY_INIT);
    // There are 17 calls for 16 fakes, as the one table-clear fake records a call for each
    // ordering table.
    const std::vector<std::pair<std::string, std::vector<uint32_t>>> want = {
        {"geometry init", {}},
        {"graphics reset", {3}},
        {"debug level", {0}},
        {"rotation", {VIEW_DEFAULTS}},
        {"translation", {VIEW_DEFAULTS}},
        {"light matrix", {LIGHT_DEFAULTS}},
        {"light colour", {LIGHT_COLOUR_DEFAULTS}},
        {"background", {32, 32, 32}},
        {"debug font", {960, 0}},
        {"debug stream", {16, 16, 304, 224, 0, 1200}},
        {"message stream", {3}},
        {"table clear", {OT0, 2048}},
        {"table clear", {OT1, 2048}},
        {"screen", {1}},
        {"projection", {}}, // a2 only: the angle
        {"vblank callback", {VBLANK_CB}},
        {"display reset", {}},
    };
    // The loop below indexes calls by want's size, so a different count has to stop the test here.
    ASSERT_EQ(calls.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(calls[i].first, want[i].first) << i;
        if (want[i].first != "projection") {
            EXPECT_EQ(calls[i].second, want[i].second) << want[i].first;
        } else {
            // The angle is in radians times 4096: pi / 3 * 4096 = 4289.3.
            EXPECT_EQ(calls[i].second[2], 4289u) << "about 60 degrees";
        }
    }
    EXPECT_EQ(LW(DEBUG_STREAM), 3u);
    EXPECT_EQ(LW(TINT), 0x808080u);
    EXPECT_EQ(LHU(SCREEN_WIDTH), 384u);
    EXPECT_EQ(LW(BYTES_LEFT), 132600u);
    EXPECT_EQ(LW(PACKET_POINTER), PB0);
    for (uint32_t a : {VBLANKS, SPARE, QUEUED, BUILD_INDEX, LEVEL_WORD, VIEW_FRAMES, CLOCK, QUAD_COUNT})
        EXPECT_EQ(LW(a), 0u) << std::hex << a;
    for (uint32_t a : {BUILDING, BUILDING + 1, ENDED, ENDED + 1, PRESENTING, START_BYTES, START_BYTES + 1,
                       START_BYTES + 2, INIT_BYTE, BACKGROUND_SHOWN, CLEAR_COLOUR, CLEAR_COLOUR + 1, CLEAR_COLOUR + 2})
        EXPECT_EQ(LBU(a), 0u) << std::hex << a;
    for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(LW(INIT_WORDS + 4 * i), 0u);
    // The display reset is a fake in this test, so the fill is still there.
    EXPECT_EQ(LW(HOLD), 0x5A5A5A5Au) << "the hold count is the display reset's";
}

} // namespace
