// The worked examples of docs/translated-code.md, written as test functions (T_) and tested
// in the sandbox. The doc quotes these definitions verbatim (a test below checks it).
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <fstream>
#include <sstream>

#include "generated/test_paths.h"
#include "generated/tests/support/guest_data/test_examples.h"
#include "runtime/core/bios.h"
#include "runtime/gfx/precise.h"
#include "runtime/gfx/psx_gte.h"
#include "runtime/guest/fields.h"
#include "runtime/guest/fixed.h"
#include "runtime/guest/gte.h"
#include "tests/support/guest_data.h"
#include "tests/support/recorders.h"
#include "tests/support/sandbox.h"

// ---------------------------------------------------------------------------
// Example 1: a loop with its back-edge charge.

// Adds up a1 words from a0 (the lap times of a race); the total in v0.
void T_sum_words(void) { T_ENTRY(807f0000);
    uint32_t p = R[4], n = R[5], sum = 0;
    CHARGE(4);
    if (n == 0) {
        R[2] = 0;
        CHARGE(3);
        return;
    }
top:
    sum += LW(p);
    p += 4;
    n -= 1;
    CHARGE(6);
    if (n != 0) {
        EVENT_CHECK();
        goto top;
    }
    R[2] = sum;
    CHARGE(3);
}

// ---------------------------------------------------------------------------
// Example 2: a direct call through the callee's slot.

// Clamps a0 to 0..a1 (the shared clamp routine).
void T_clamp(void) { T_ENTRY(807f0200);
    int32_t v = (int32_t)R[4], hi = (int32_t)R[5];
    R[2] = (uint32_t)(v < 0 ? 0 : v > hi ? hi : v);
    CHARGE(7);
}
SK_TEST_SLOT(807f0200, T_clamp);

// Doubles a boost value after clamping it to 1000.
void T_double_clamped(void) { T_ENTRY(807f0100);
    R[5] = 1000;
    CHARGE(4);
    CALL(807f0200);
    R[2] = R[2] << 1;
    CHARGE(3);
}

// ---------------------------------------------------------------------------
// Example 3: a call with a fifth argument on a guest frame.

// The box routine itself; the test fakes it to see what it is given.
void T_draw_box(void) { T_ENTRY(807f0400);
    CHARGE(2);
}
SK_TEST_SLOT(807f0400, T_draw_box);

// Draws the pause box in colour a0: the box routine takes x, y, w, h and the colour.
void T_draw_pause_box(void) { T_ENTRY(807f0300);
    uint32_t colour = R[4];
    uint32_t sp = frame_open(24); // 16 bytes for a0-a3 plus one extra word, 8-aligned
    SW(sp + 16, colour);          // the fifth argument
    R[4] = 32;
    R[5] = 48;
    R[6] = 256;
    R[7] = 144;
    CHARGE(12);
    CALL(807f0400);
    frame_close(sp, 24);
    CHARGE(3);
}

// ---------------------------------------------------------------------------
// Example 4: one routine, two jump-table entries that dispatch to its own labels.

constexpr uint32_t STEP_ADD = 0x807F0540u;
constexpr uint32_t STEP_SUB = 0x807F0580u;

// v0 = a1 op a2, op chosen by bit 0 of a0 through the routine's jump table in guest data
// (a2 holds its address); its two cases are entries of their own.
static void step_body(uint32_t entry) {
    uint32_t target;
    switch (entry) {
    case STEP_ADD: goto add;
    case STEP_SUB: goto sub;
    default: break;
    }
    target = LW(R[7] + 4 * (R[4] & 1));
    CHARGE(5);
    switch (target) {
    case STEP_ADD: goto add; // our own entries: jump to the label
    case STEP_SUB: goto sub;
    default: psx_jump(target); return; // a foreign target leaves through the table
    }
add:
    R[2] = R[5] + R[6];
    CHARGE(3);
    return;
sub:
    R[2] = R[5] - R[6];
    CHARGE(3);
    return;
}
void T_step(void) { T_ENTRY(807f0500); step_body(0x807F0500u); }
void T_step_add(void) { T_ENTRY(807f0540); step_body(STEP_ADD); }
void T_step_sub(void) { T_ENTRY(807f0580); step_body(STEP_SUB); }

// ---------------------------------------------------------------------------
// Example 5: a function that reads executable data from guest memory.

// Writes a0 as eight hexadecimal digits and a terminating zero at a1.
void T_write_hex(void) { T_ENTRY(807f0600);
    uint32_t v = R[4], out = R[5];
    for (int i = 7; i >= 0; i--) {
        SB(out + (uint32_t)i, GET(EXAMPLE_HEX_DIGITS, v & 15));
        v >>= 4;
        CHARGE(7);
        EVENT_CHECK();
    }
    SB(out + 8, 0);
    CHARGE(3);
}

// ---------------------------------------------------------------------------
// Example 6: record fields and the fixed-point product.

// The example car record: each field declared once with its width and sign.
constexpr field<int16_t> CAR_SPEED{0x10};
constexpr field<uint16_t> CAR_GRIP{0x12}; // 4.12: 4096 is full grip

// Scales the speed of the car record at a0 by its grip; v0 = the new speed.
void T_apply_grip(void) { T_ENTRY(807f0900);
    uint32_t car = R[4];
    uint32_t speed = FX_MUL(GET(CAR_SPEED, car), GET(CAR_GRIP, car));
    PUT(CAR_SPEED, car, speed);
    CHARGE(9);
    RETURN(GET(CAR_SPEED, car), 3);
}

// ---------------------------------------------------------------------------
// Example 7: a saved-register frame, a call through a word of guest data, a kernel call.

constexpr uint32_t HOOK_FRAME = 24; // the home slots, then s0 and ra
constexpr uint32_t HOOK_SAVED_S0 = 16;
constexpr uint32_t HOOK_SAVED_RA = 20;

// Calls the lap hook (the routine EXAMPLE_HOOK_WORD names) with the lap number a0 when one is
// set, then enables the event a1 through the kernel (B0:0Ch); v0 = the lap number plus the
// hook's answer, or the lap number alone without a hook.
void T_run_lap_hook(void) { T_ENTRY(807f0a00);
    uint32_t sp = frame_open(HOOK_FRAME);
    frame_save(sp, HOOK_SAVED_S0, 16);
    frame_save(sp, HOOK_SAVED_RA, 31);
    R[16] = R[4]; // the lap survives the calls in s0
    uint32_t event = R[5];
    CHARGE(6);
    if (GET(EXAMPLE_HOOK_WORD) != 0) {
        CHARGE(3);
        CALL_AT(EXAMPLE_HOOK_WORD);
        R[16] += R[2];
    }
    R[4] = event;
    CHARGE(3);
    KERNEL_CALL(KERNEL_B0, 0x0C); // enable the event
    R[2] = R[16];
    frame_restore(sp, HOOK_SAVED_S0, 16);
    frame_restore(sp, HOOK_SAVED_RA, 31);
    frame_close(sp, HOOK_FRAME);
    CHARGE(5);
}

// A kernel call stub: the whole routine is the jump through the table.
void T_enable_event(void) { T_ENTRY(807f0a80); KERNEL_STUB(KERNEL_B0, 0x0C); }

// ---------------------------------------------------------------------------
// Example 8: the geometry coprocessor.

// Projects the vertex at a0 (x, y, z as three halfwords and a pad) with the current
// rotation, translation and projection, and stores its screen position at a1.
void T_project_vertex(void) { T_ENTRY(807f0b00);
    GTE_LOAD(GTE_VXY0, R[4]);
    GTE_LOAD(GTE_VZ0, R[4] + 4);
    GTE(GTE_RTPS);
    GTE_STORE(GTE_SXY2, R[5]);
    CHARGE(5);
}

// ---------------------------------------------------------------------------
// Example 9: views of a record, of a packet and of a frame.

// The example sprite record and the 12-byte tile packet made of it.
constexpr uint32_t SPRITE_BYTES = 8;
constexpr field<uint32_t> SPRITE_XY{0};
constexpr field<uint32_t> SPRITE_COLOUR{4};
constexpr uint32_t TILE_BYTES = 12;
constexpr field<uint32_t> TILE_COLOUR{4}; // its top byte is the command
constexpr field<uint8_t> TILE_COMMAND{7};
constexpr field<uint32_t> TILE_XY{8};
constexpr uint32_t TILE_SEMI = 0x62;

// The queue routine; the test fakes it to see what it is given.
void T_queue_tile(void) { T_ENTRY(807f0e00);
    CHARGE(2);
}
SK_TEST_SLOT(807f0e00, T_queue_tile);

// Makes the tile of the sprite at a0 in the packet at a1, then queues it: the queue routine
// takes the packet and, as its fifth and sixth arguments, the depth a2 and the layer 3.
void T_queue_sprite(void) { T_ENTRY(807f0d00);
    const auto sprite = guest_view_at<SPRITE_BYTES>(R[4]);
    const auto tile = guest_store_view_at<TILE_BYTES>(R[5]);
    const uint32_t depth = R[6];
    WITH_VIEWS((sprite, tile), {
        PUT(TILE_COLOUR, tile, GET(SPRITE_COLOUR, sprite));
        PUT(TILE_COMMAND, tile, TILE_SEMI);
        PUT(TILE_XY, tile, GET(SPRITE_XY, sprite));
    });
    uint32_t sp = frame_open(24);
    const auto args = guest_store_view_at<8, 16>(sp); // the frame's words at 16 and 20
    view_sw(args, 16, depth);
    view_sw(args, 20, 3);
    R[4] = tile;
    CHARGE(14);
    CALL(807f0e00);
    frame_close(sp, 24);
    CHARGE(3);
}

// ---------------------------------------------------------------------------

namespace {

class Examples : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        functable_add(0x807F0000u, T_sum_words);
        functable_add(0x807F0100u, T_double_clamped);
        functable_add_slot(0x807F0200u, &psx_fn_807f0200);
        functable_add(0x807F0300u, T_draw_pause_box);
        functable_add_slot(0x807F0400u, &psx_fn_807f0400);
        functable_add(0x807F0500u, T_step);
        functable_add(STEP_ADD, T_step_add);
        functable_add(STEP_SUB, T_step_sub);
        functable_add(0x807F0600u, T_write_hex);
        functable_add(0x807F0900u, T_apply_grip);
        functable_add(0x807F0A00u, T_run_lap_hook);
        functable_add(0x807F0A80u, T_enable_event);
        functable_add(0x807F0B00u, T_project_vertex);
        functable_add(0x807F0D00u, T_queue_sprite);
        functable_add_slot(0x807F0E00u, &psx_fn_807f0e00);
    }
};

int presents;
void count_present() { presents++; }

// The real kernel, with its calls recorded.
void fresh_kernel_example() {
    bios_install();
    bios_reset();
    kernel_recorder_start(true);
}

TEST_F(Examples, LoopSumsAndTakesTheBlankAtItsBackEdge) {
    presents = 0;
    psx_hooks.host_present = count_present;
    std::vector<uint32_t> laps;
    uint32_t total = 0;
    for (uint32_t i = 0; i < 400; i++) {
        laps.push_back(1000 + i * 7);
        total += 1000 + i * 7;
    }
    guest_write_words(0x80100000u, laps);
    psx_cycles = frame_at - 100; // the blank falls while the loop runs
    R[4] = 0x80100000u;
    R[5] = 400;
    EXPECT_EQ(sandbox_call(0x807F0000u), total);
    EXPECT_EQ(presents, 1);
    EXPECT_GT(psx_cycles, frame_at - 564480u) << "time advanced past the blank";
    R[5] = 0;
    EXPECT_EQ(sandbox_call(0x807F0000u), 0u);
}

TEST_F(Examples, DirectCallGoesThroughTheSlotAndCanBeFaked) {
    R[4] = 5000;
    EXPECT_EQ(sandbox_call(0x807F0100u), 2000u);
    R[4] = (uint32_t)-3;
    EXPECT_EQ(sandbox_call(0x807F0100u), 0u);
    // A fake in the slot sees the arguments and scrambles what a callee may change.
    sandbox_fake(0x807F0200u, [](const sandbox_args& a) { R[2] = a.a[0] + a.a[1]; });
    R[4] = 7;
    EXPECT_EQ(sandbox_call(0x807F0100u), 2014u);
    ASSERT_EQ(sandbox_fake_calls(0x807F0200u).size(), 1u);
    EXPECT_EQ(sandbox_fake_calls(0x807F0200u)[0].a[1], 1000u);
    EXPECT_EQ(sandbox_fake_calls(0x807F0200u)[0].ra, 0x807F0100u) << "ra names the caller";
    functable_restore();
    EXPECT_EQ(psx_fn_807f0200, &T_clamp) << "restore puts the real callee back";
}

TEST_F(Examples, FifthArgumentLiesAtSpPlus16OfTheCallersFrame) {
    sandbox_fake(0x807F0400u);
    R[4] = 0x7FFF;
    sandbox_call(0x807F0300u);
    ASSERT_EQ(sandbox_fake_calls(0x807F0400u).size(), 1u);
    const sandbox_args& a = sandbox_fake_calls(0x807F0400u)[0];
    EXPECT_EQ(a.a[0], 32u);
    EXPECT_EQ(a.a[3], 144u);
    EXPECT_EQ(a.sp, SANDBOX_SP - 24);
    EXPECT_EQ(a.stack(0), 0x7FFFu);
}

TEST_F(Examples, JumpTableEntriesRunInTheHeadsRegisters) {
    guest_data_plant("example_step_table");
    R[7] = guest_data_addr("example_step_table");
    R[4] = 0;
    R[5] = 10;
    R[6] = 3;
    EXPECT_EQ(sandbox_call(0x807F0500u), 13u);
    R[4] = 1;
    EXPECT_EQ(sandbox_call(0x807F0500u), 7u);
    // Each entry is also reachable on its own, as the table's users reach it.
    R[5] = 10;
    R[6] = 3;
    EXPECT_EQ(sandbox_call(STEP_SUB), 7u);
    // A swapped table swaps the operations: the head follows what is planted.
    guest_data_plant_values("example_step_table", {STEP_SUB, STEP_ADD});
    R[4] = 0;
    EXPECT_EQ(sandbox_call(0x807F0500u), 7u);
    // A foreign target leaves through psx_jump.
    sandbox_fake(0x807F0700u, [](const sandbox_args&) { R[2] = 99; });
    guest_data_plant_values("example_step_table", {0x807F0700u, STEP_ADD});
    EXPECT_EQ(sandbox_call(0x807F0500u), 99u);
}

TEST_F(Examples, HexWriterReadsTheDigitsFromGuestMemory) {
    guest_data_plant("example_hex_digits");
    R[4] = 0x1234ABCDu;
    R[5] = 0x80100000u;
    sandbox_call(0x807F0600u);
    EXPECT_EQ(guest_read_string(0x80100000u), "1234abcd");
    // Perturbed plant: other digit characters must appear in the output.
    guest_data_plant_string("example_hex_digits", "ZYXWVUTSRQPONMLK");
    sandbox_call(0x807F0600u);
    EXPECT_EQ(guest_read_string(0x80100000u), "YXWVPONM");
}

TEST_F(Examples, RecordFieldsKeepTheirWidthAndSignAndTheProductIsTheGames) {
    const uint32_t car = EXAMPLE_CARS.at(32); // the second record
    SH(car + 0x10, (uint32_t)-2000);             // a negative speed: LH must sign-extend it
    SH(car + 0x12, 0xC000);                      // grip 12.0 in 4.12: LHU must not
    SH(car + 0x14, 0x7777);                      // the next field is left alone
    R[4] = car;
    EXPECT_EQ(sandbox_call(0x807F0900u), (uint32_t)-24000);
    EXPECT_EQ(LHU(car + 0x10), (uint32_t)(uint16_t)-24000);
    EXPECT_EQ(LHU(car + 0x14), 0x7777u);
    // The product's bits 12..43, as the game takes them from HI and LO.
    EXPECT_EQ(FX_MUL(0x7FFFFFFFu, 0x7FFFFFFFu), 0xFFF00000u) << "cut to 32 bits";
    EXPECT_EQ(FX_MUL((uint32_t)-4096, 4096), (uint32_t)-4096);
    EXPECT_EQ(HI, 0xFFFFFFFFu) << "HI and LO keep the product";
    EXPECT_EQ(FX_MUL16(0x7FFF, 0x7FFF), 0x3FFF0u);
    EXPECT_EQ(FX_MUL16(0x10000, 0x10000), 0u) << "only the low word counts";
    EXPECT_EQ(FX_DIV(1, 0), 0xFFFFFFFFu) << "a zero divisor: the console's -1";
    EXPECT_EQ(FX_DIV(3, 2), 6144u);
}

int lap_hook_calls;
void T_lap_hook(void) { T_ENTRY(807f0c00);
    lap_hook_calls++;
    R[2] = R[4] * 10;
    CHARGE(3);
}

TEST_F(Examples, HookWordIsCalledWithRaNamingTheCallerAndTheKernelGetsItsCall) {
    fresh_kernel_example();
    functable_add(0x807F0C00u, T_lap_hook);
    PUT(EXAMPLE_HOOK_WORD, 0x807F0C00u);
    R[4] = 3;
    R[5] = 0xF1000001u;
    lap_hook_calls = 0;
    EXPECT_EQ(sandbox_call(0x807F0A00u), 33u);
    EXPECT_EQ(lap_hook_calls, 1);
    ASSERT_EQ(kernel_calls().size(), 1u);
    EXPECT_EQ(kernel_calls()[0], kernel_call_of(0xB0, 0x0C, 0xF1000001u));
    PUT(EXAMPLE_HOOK_WORD, 0);
    R[4] = 3;
    R[5] = 0xF1000001u;
    EXPECT_EQ(sandbox_call(0x807F0A00u), 3u) << "no hook: the lap alone";
    EXPECT_EQ(lap_hook_calls, 1);
    // The stub makes the same call and leaves the answer to the kernel.
    kernel_recorder_start(false);
    kernel_recorder_answer(0x1234u);
    R[4] = 0xF1000002u;
    EXPECT_EQ(sandbox_call(0x807F0A80u), 0x1234u);
    EXPECT_EQ(kernel_calls()[0], kernel_call_of(0xB0, 0x0C, 0xF1000002u));
    EXPECT_EQ(kernel_calls()[0].t2, 0xB0u);
}

TEST_F(Examples, ProjectedVertexIsStoredWithItsPreciseTag) {
    gte_reset(); // no register, scale or tagging state of an earlier test in this process
    // Identity rotation, the vertex 1000 ahead, the screen centre at (160, 120), H = 200.
    GTE_SET_CONTROL(GTE_R11R12, 0x1000);
    GTE_SET_CONTROL(GTE_R22R23, 0x1000);
    GTE_SET_CONTROL(GTE_R33, 0x1000);
    GTE_SET_CONTROL(GTE_OFX, 160u << 16);
    GTE_SET_CONTROL(GTE_OFY, 120u << 16);
    GTE_SET_CONTROL(GTE_H, 200);
    guest_write_words(0x80100000u, {(50u << 16) | 100u, 1000u}); // x 100, y 50, z 1000
    gte_depth_enable(1);
    R[4] = 0x80100000u;
    R[5] = 0x80100010u;
    sandbox_call(0x807F0B00u);
    uint32_t sxy = LW(0x80100010u);
    EXPECT_EQ(sxy, GTE_GET(GTE_SXY2));
    EXPECT_NEAR((int)(sxy & 0xFFFF), 180, 1) << "160 + 100 x 200 / 1000";
    EXPECT_NEAR((int)(sxy >> 16), 130, 1) << "120 + 50 x 200 / 1000";
    gte_vertex v;
    ASSERT_TRUE(gte_vertex_memory_lookup(0x80100010u, sxy, &v)) << "the store recorded the precise vertex";
    EXPECT_FLOAT_EQ(v.x, 180.0f);
    EXPECT_FLOAT_EQ(v.y, 130.0f);
    gte_depth_reset();
}

// The tile is made alike through views that hold their runs (RAM on a page written already,
// the scratchpad) and views that do not (a page not written since the marks were cleared, the
// directory window), and the queue routine finds its fifth and sixth arguments at the frame's
// words 16 and 20.
TEST_F(Examples, ViewsOfARecordAPacketAndAFrameTakeTheGuestsOffsets) {
    const struct {
        const char* what;
        uint32_t sprite, tile;
        bool holds;  // the tile's store view holds its run
        bool in_ram; // the tile's stores mark its page
    } cases[] = {
        {"RAM, written already", 0x80100000u, 0x80100100u, true, true},
        {"the tile's page not written yet", 0x80100000u, 0x80105100u, false, true},
        {"the sprite on the scratchpad", 0x1F800100u, 0x80100100u, true, true},
        {"the tile in the directory window", 0x80100000u, 0x80117E40u, false, false},
    };
    sandbox_fake(0x807F0E00u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        guest_write_words(c.sprite, {0x00780040u, 0x00336699u}); // x 64, y 120; the colour
        guest_write_words(c.tile, {0, 0, 0});
        psx_ram_marks_clear();
        if (c.holds) SW(c.tile, 0);
        EXPECT_EQ(guest_store_view_at<TILE_BYTES>(c.tile).host != nullptr, c.holds);
        const size_t calls = sandbox_fake_calls(0x807F0E00u).size();
        R[4] = c.sprite;
        R[5] = c.tile;
        R[6] = 77;
        sandbox_call(0x807F0D00u);
        EXPECT_EQ(LW(c.tile + 4), 0x62336699u);
        EXPECT_EQ(LW(c.tile + 8), 0x00780040u);
        ASSERT_EQ(sandbox_fake_calls(0x807F0E00u).size(), calls + 1);
        const sandbox_args& a = sandbox_fake_calls(0x807F0E00u).back();
        EXPECT_EQ(a.a[0], c.tile);
        EXPECT_EQ(a.stack(0), 77u) << "the fifth argument";
        EXPECT_EQ(a.stack(1), 3u) << "the sixth";
        EXPECT_EQ(psx_ram_dirty[(c.tile & 0x1FFFFFu) >> 12] != 0, c.in_ram) << "the tile's page marked";
    }
}

// A deliberately broken function: it uses s0 without restoring it.
void T_clobbers_s0(void) {
    T_ENTRY(807f0800);
    R[16] = 0;
    CHARGE(3);
}
void T_leaves_sp_low(void) {
    T_ENTRY(807f0840);
    R[29] -= 16;
    CHARGE(3);
}

TEST_F(Examples, SandboxCatchesAClobberedPreservedRegisterAndALostFrame) {
    functable_add(0x807F0800u, T_clobbers_s0);
    functable_add(0x807F0840u, T_leaves_sp_low);
    EXPECT_NONFATAL_FAILURE(sandbox_call(0x807F0800u), "changed preserved register R[16]");
    R[29] = SANDBOX_SP;
    EXPECT_NONFATAL_FAILURE(sandbox_call(0x807F0840u), "left sp at 0x801ffef0");
}

TEST(GuestDataManifest, IsConsistent) {
    EXPECT_TRUE(guest_data_problems().empty()) << ::testing::PrintToString(guest_data_problems());
    EXPECT_FALSE(guest_data_items().empty());
}

// Every code block of the conventions doc is a verbatim part of this file, so the doc's
// examples always compile and pass.
TEST(TranslatedCodeDoc, ExamplesAreQuotedFromTheTests) {
    std::ifstream doc(SK_SOURCE_DIR "/docs/translated-code.md");
    std::ifstream me(SK_SOURCE_DIR "/tests/recomp/translated_code_examples_test.cpp");
    std::stringstream d, m;
    d << doc.rdbuf();
    m << me.rdbuf();
    std::string text = d.str(), source = m.str();
    ASSERT_FALSE(text.empty());
    int blocks = 0;
    size_t at = 0;
    while ((at = text.find("```cpp example\n", at)) != std::string::npos) {
        size_t b = at + 15, e = text.find("```", b);
        ASSERT_NE(e, std::string::npos);
        std::string block = text.substr(b, e - b);
        EXPECT_NE(source.find(block), std::string::npos) << "doc block not in the tests:\n" << block;
        blocks++;
        at = e + 3;
    }
    EXPECT_GE(blocks, 9);
}

} // namespace
