// The time steps per channel on the real frame clock, the guarded showcase draw, the
// backdrop through the real texture-set service over a test-made data file, one transition
// frame of glyphs and objects, the layout frame's step and the entry into its label loop,
// and the model registry's sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gfx/gpu.h"
#include "tests/recomp/game_widgets_support.h"
#include "tests/support/recorders.h"

using namespace widgets_test;

namespace {

// Each clock address is the base of a table of 32-bit stamps, four bytes per channel or layout
// index, so the motion step keeps channel 2's last time at STEP_CLOCK + 8. A stamp of 0 counts as
// no earlier call.
constexpr uint32_t STEP_CLOCK = 0x800BFDDCu, PULSE_CLOCK = 0x800BFE04u, TRANSITION_CLOCK = 0x80136B98u;
// The registry is 32 words of name addresses, 128 bytes, so it ends at 0x80136B98, exactly where
// the transition stamps begin: a store to slot 32 would overwrite the stamp of layout 0. SENTINEL
// is itself the value written into freed slots.
constexpr uint32_t REGISTRY = 0x80136B18u, REGISTRY_COUNT = 0x800D1088u, SENTINEL = 0x800D108Cu;
constexpr uint32_t BACKGROUND_SHOWN = 0x800D23CCu + 0x35;

class Steps : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        // The routines reach both services through the system table, so their addresses are
        // planted there. The clock service runs for real and takes its time from FRAME_CLOCK_WORD;
        // the draw is a fake that only records its arguments.
        SW(SYSTEM_TABLE + 184, FRAME_CLOCK_SERVICE);
        SW(SYSTEM_TABLE + 180, SHOWCASE_DRAW_SERVICE);
        sandbox_fake(SHOWCASE_DRAW_SERVICE);
    }
    // The clock word must be set before the call: the step comes from the difference between it
    // and the channel's stamp, and the call then replaces that stamp.
    static uint32_t at(uint32_t routine, uint32_t channel, uint32_t clock) {
        SW(FRAME_CLOCK_WORD, clock);
        return call(routine, channel);
    }
};

// Steps are fractions of 4096, rounded down: motion is ms * 4096 / 100 and pulse is ms * 4096 /
// 1000, so 17 ms gives 696 and 69. Past 100 ms motion falls back to 409; past 500 ms pulse stays
// at 2048. The difference is unsigned: 0xFFFFFFF0 to 4 is 20 ms, giving 819 and 81, while a clock
// one millisecond back looks like a huge gap.
TEST_F(Steps, MotionAndPulseStepsFromTheFrameClock) {
    struct step_case {
        const char* what;
        uint32_t previous, now, motion, pulse;
    } cases[] = {
        {"same millisecond", 1000, 1000, 0, 0},
        {"one frame", 1000, 1017, 696, 69},
        {"50 ms", 1000, 1050, 2048, 204},
        {"100 ms", 1000, 1100, 4096, 409},
        {"101 ms", 1000, 1101, 409, 413},
        {"250 ms", 1000, 1250, 409, 1024},
        {"500 ms", 1000, 1500, 409, 2048},
        {"501 ms", 1000, 1501, 409, 2048},
        {"a clock that went back", 1000, 999, 409, 2048},
        {"a wrap of the clock", 0xFFFFFFF0u, 4, 819, 81},
    };
    for (const auto& c : cases) {
        // Both stamps are planted again for each case because the previous calls replaced them.
        // They are not 0, so no case takes the first-call path.
        SW(STEP_CLOCK + 4 * 2, c.previous);
        SW(PULSE_CLOCK + 4 * 2, c.previous);
        EXPECT_EQ(at(MOTION_STEP, 2, c.now), c.motion) << c.what;
        EXPECT_EQ(at(PULSE_STEP, 2, c.now), c.pulse) << c.what;
        EXPECT_EQ(LW(STEP_CLOCK + 8), c.now) << c.what;
        EXPECT_EQ(LW(PULSE_CLOCK + 8), c.now) << c.what;
    }
}

// With a stamp of 0 both routines return the fixed step 614 instead of measuring time. That is the
// motion step for 15 ms (15 * 4096 / 100 = 614.4), but the pulse routine uses the same number.
TEST_F(Steps, FirstCallsChannelsAndTheChannelsLowByte) {
    EXPECT_EQ(at(MOTION_STEP, 3, 5000), 614u);
    EXPECT_EQ(LW(STEP_CLOCK + 12), 5000u);
    EXPECT_EQ(at(PULSE_STEP, 3, 5000), 614u);
    EXPECT_EQ(LW(PULSE_CLOCK + 12), 5000u);
    EXPECT_EQ(LW(STEP_CLOCK + 16), 0u) << "channel 4 untouched";
    EXPECT_EQ(at(MOTION_STEP, 259, 5017), 696u) << "259 is channel 3";
    // 0x103 is channel 3 again. The motion call at 5017 left the pulse stamp at 5000, so 34 ms
    // have passed here: 34 * 4096 / 1000 = 139. With a shared stamp it would be 17 ms and 69.
    EXPECT_EQ(at(PULSE_STEP, 0x103, 5034), 139u);
    EXPECT_EQ(at(PULSE_STEP, 4, 5034), 614u) << "channel 4's first call";
    // A first call that reads a clock of 0 stores 0: the next call is a first call again.
    EXPECT_EQ(at(MOTION_STEP, 7, 0), 614u);
    EXPECT_EQ(at(MOTION_STEP, 7, 17), 614u);
}

// The slot is the argument's low byte read as signed: 0x17F becomes 127 and is drawn, while 0x80
// and 0x1FF become -128 and -1 and are skipped.
TEST_F(Steps, TheShowcaseSlotIsDrawnOnlyWhenNotNegative) {
    struct slot_case {
        uint32_t arg;
        bool drawn;
        uint32_t slot;
    } cases[] = {{0, true, 0}, {0x7F, true, 127}, {0x80, false, 0}, {0xFF, false, 0}, {0x17F, true, 127}, {0x1FF, false, 0}};
    for (const auto& c : cases) {
        size_t before = sandbox_fake_calls(SHOWCASE_DRAW_SERVICE).size();
        call(SHOWCASE_SLOT_DRAW, c.arg);
        const auto& calls = sandbox_fake_calls(SHOWCASE_DRAW_SERVICE);
        // The fake's call list grows over the cases, so the count is compared with the one taken
        // before the call. It has to be an ASSERT, since back() on an empty list is undefined.
        ASSERT_EQ(calls.size(), before + (c.drawn ? 1 : 0)) << c.arg;
        if (c.drawn) {
            EXPECT_EQ(calls.back().a[0], c.slot) << c.arg;
        }
    }
}

// An 8-bit TIM of 8 x 2 pixels with a 256-colour palette.
std::vector<uint8_t> backdrop_tim(void) {
    std::vector<uint8_t> f;
    auto w32 = [&f](uint32_t v) {
        for (int i = 0; i < 4; i++) f.push_back((uint8_t)(v >> (8 * i)));
    };
    auto w16 = [&f](uint32_t v) {
        f.push_back((uint8_t)v);
        f.push_back((uint8_t)(v >> 8));
    };
    // The TIM header: the id 0x10, then flags 0x09 for 8-bit pixels with a palette block in front
    // of the image.
    w32(0x10);
    w32(0x09);
    // A block's length counts its own 12-byte header too: 256 colours of two bytes make 12 + 512.
    w32(12 + 512);
    w16(0), w16(0), w16(256), w16(1);
    for (int i = 0; i < 256; i++) w16((uint32_t)i * 3);
    w32(12 + 32);
    // The width is in 16-bit VRAM words, so 8 one-byte pixels are 4. The file places the image at
    // 0, 0, yet the test finds it at column 640: the load decides the place, not the file.
    w16(0), w16(0), w16(4), w16(2);
    for (int i = 0; i < 32; i++) f.push_back((uint8_t)(i * 5 + 1));
    return f;
}

TEST(WidgetsBackdrop, TheBackdropLoadsThroughTheTextureSetServiceAndIsDropped) {
    toolkit_runtime rt;
    rt.start({{"MENUBACKTIM", backdrop_tim()}});
    guest_builder b;
    uint32_t name = b.string("MENUBACK");
    // Cleared first, so that pixels left by an earlier test cannot satisfy the check below.
    std::memset(gpu_vram, 0, sizeof gpu_vram);
    EXPECT_EQ(call(BACKDROP_LOAD, name), 1u);
    EXPECT_EQ(LBU(BACKGROUND_SHOWN), 1u);
    // Image byte i is i * 5 + 1, so the first two pixels are 1 and 6, packed into one VRAM word
    // with the left pixel in the low byte.
    EXPECT_EQ(gpu_vram[640], (uint16_t)(1 | 6 << 8)) << "the first two pixels at the backdrop's place";
    EXPECT_EQ(sandbox_call(BACKDROP_DROP), 0u);
    EXPECT_EQ(LBU(BACKGROUND_SHOWN), 0u);
    rt.stop();
}

// ---------------------------------------------------------------------------
// One transition frame

struct glyph_case {
    const char* what;
    int16_t x, y, tx, ty;
    uint32_t step;
    int16_t want_x, want_y;
};

// Each axis moves by (target - position) * step >> 12 when the target is larger: 640 * 696 >> 12
// is 108, so -540 becomes -432. A glyph already past its target, or one whose move comes out as 0,
// is set on the target. That is why step 0 lands, and why 5 short lands (5 * 696 is below 4096)
// while 6 short moves by 1.
TEST(WidgetsTransitions, GlyphsApproachFromTheLeftAndLandAtOnceFromTheRight) {
    sandbox_reset();
    const glyph_case cases[] = {
        {"640 left of its target", -540, 50, 100, 50, 696, -432, 50},
        {"640 right of its target", 740, 50, 100, 50, 696, 100, 50},
        {"above its target", 10, -100, 10, 100, 696, 10, -67},
        {"below its target", 10, 300, 10, 100, 696, 10, 100},
        {"on its target", 10, 10, 10, 10, 696, 10, 10},
        {"5 short: a move of 0 lands", 95, 50, 100, 50, 696, 100, 50},
        {"6 short moves 1", 94, 50, 100, 50, 696, 95, 50},
        {"step 0 lands", -540, -540, 100, 100, 0, 100, 100},
        {"step 4096 lands", -540, -540, 100, 100, 4096, 100, 100},
        {"step 409", -540, 50, 100, 50, 409, -477, 50},
    };
    guest_builder b;
    for (uint32_t routine : {MOVE_ITEM, MOVE_LABEL, MOVE_OPTION}) {
        for (const auto& c : cases) {
            b = guest_builder();
            layout_spec spec;
            spec.items = {{"AB"}};
            spec.labels = {{"AB"}};
            spec.options = {{"AB"}};
            uint32_t layout = build_layout(b, spec);
            uint32_t rec = routine == MOVE_ITEM ? LW(layout + 4) : routine == MOVE_LABEL ? LW(layout + 12) : LW(layout + 20);
            // An item keeps its glyph pointer at offset 28, a label or option at offset 4. The
            // glyph records are 10 bytes, with x, y and then the target x, y as signed halfwords
            // from offset 2.
            uint32_t glyphs = LW(rec + (routine == MOVE_ITEM ? 28 : 4));
            for (uint32_t i = 0; i < 2; i++) {
                SH(glyphs + 10 * i + 2, (uint16_t)c.x);
                SH(glyphs + 10 * i + 4, (uint16_t)c.y);
                SH(glyphs + 10 * i + 6, (uint16_t)c.tx);
                SH(glyphs + 10 * i + 8, (uint16_t)c.ty);
            }
            call(routine, rec, c.step);
            for (uint32_t i = 0; i < 2; i++) {
                EXPECT_EQ((int16_t)LHU(glyphs + 10 * i + 2), c.want_x) << c.what << " " << std::hex << routine;
                EXPECT_EQ((int16_t)LHU(glyphs + 10 * i + 4), c.want_y) << c.what;
                EXPECT_EQ((int16_t)LHU(glyphs + 10 * i + 6), c.tx) << c.what;
            }
        }
    }
}

TEST(WidgetsTransitions, ObjectsApproachAndNeverSnap) {
    sandbox_reset();
    struct object_case {
        const char* what;
        int32_t value, target;
        uint32_t step;
        int32_t want;
    } cases[] = {
        {"1000 below with step 409", 0, 1000, 409, 99},
        {"from above", 1000, 0, 409, 900},
        {"5 below: a move of 0 stays", 95, 100, 696, 95},
        {"1 above moves 1", 101, 100, 696, 100},
        {"step 4096 lands", -2048000, 2048500, 4096, 2048500},
        {"a long way: the product on 64 bits", -2048000, 2048500, 696, -2048000 + (int32_t)(((int64_t)4096500 * 696) >> 12)},
        {"step 0 stays", 7, 1000, 0, 7},
    };
    uint32_t state = 0x80070000u;
    for (const auto& c : cases) {
        for (uint32_t k = 0; k < 3; k++) {
            SW(state + 4 * k, (uint32_t)c.value);
            SW(state + 16 + 4 * k, (uint32_t)c.target);
            SW(state + 32 + 4 * k, (uint32_t)c.value);
            SW(state + 48 + 4 * k, (uint32_t)c.target);
        }
        // The word between the three values and their targets must survive: a loop running over
        // four words instead of three would change it.
        SW(state + 12, 0xAAAA);
        // This halfword pair has the target first and the moving value second, the reverse of the
        // word groups. The mask keeps both non-negative as int16_t, so their difference fits in
        // the calculation below.
        SH(state + 64, (uint16_t)(c.target & 0x7FFF));
        SH(state + 66, (uint16_t)(c.value & 0x7FFF));
        call(MOVE_OBJECT, state, c.step);
        for (uint32_t k = 0; k < 3; k++) {
            EXPECT_EQ((int32_t)LW(state + 4 * k), c.want) << c.what;
            EXPECT_EQ((int32_t)LW(state + 32 + 4 * k), c.want) << c.what;
        }
        EXPECT_EQ(LW(state + 12), 0xAAAAu);
        int16_t s = (int16_t)(c.value & 0x7FFF), t = (int16_t)(c.target & 0x7FFF);
        EXPECT_EQ((int16_t)LHU(state + 66), (int16_t)(s + (int16_t)(((int64_t)(t - s) * c.step) >> 12))) << c.what;
    }
}

// ---------------------------------------------------------------------------
// The layout frame

class LayoutFrame : public ::testing::Test {
protected:
    guest_builder b;
    uint32_t layout = 0;
    std::vector<std::string> order;
    void SetUp() override {
        sandbox_reset();
        SW(SYSTEM_TABLE + 184, FRAME_CLOCK_SERVICE);
        layout_spec spec;
        spec.items = {{"A"}, {"B"}};
        spec.labels = {{"C"}, {"D"}, {"E"}};
        spec.options = {{"F"}};
        spec.objects = {{"G"}, {"H"}};
        layout = build_layout(b, spec);
        for (uint32_t routine : {MOVE_ITEM, MOVE_LABEL, MOVE_OPTION, MOVE_OBJECT}) {
            // The fakes stand in for the four move routines, so a frame leaves an ordered list of
            // routine, record and step, and no record is really moved.
            sandbox_fake(routine, [this, routine](const sandbox_args& a) {
                char text[40];
                std::snprintf(text, sizeof text, "%x %x %u", routine & 0xFFFF, a.a[0], a.a[1]);
                order.push_back(text);
            });
        }
    }
    // Returns the step as the first moved element received it, parsed from the last field of the
    // first entry. 0xFFFFFFFF means that nothing was moved, which keeps an empty layout apart from
    // a step of 0.
    uint32_t frame(uint32_t index, uint32_t clock) {
        order.clear();
        SW(FRAME_CLOCK_WORD, clock);
        call(TRANSITION, layout, index);
        if (order.empty()) return 0xFFFFFFFFu;
        return (uint32_t)std::stoul(order[0].substr(order[0].rfind(' ') + 1));
    }
    std::string entry(uint32_t routine, uint32_t rec, uint32_t step) {
        char text[40];
        std::snprintf(text, sizeof text, "%x %x %u", routine & 0xFFFF, rec, step);
        return text;
    }
};

// The lists run in the order items, labels, options, objects, with records of 44, 24 and 68 bytes
// for items, labels and objects. One step is worked out per frame and handed to all of them.
TEST_F(LayoutFrame, EveryElementOfTheFourListsGetsTheLayoutsStep) {
    EXPECT_EQ(frame(4, 1000), 614u) << "the first frame";
    EXPECT_EQ(LW(TRANSITION_CLOCK + 16), 1000u);
    uint32_t items = LW(layout + 4), labels = LW(layout + 12), options = LW(layout + 20), states = LW(layout + 40);
    EXPECT_EQ(order, (std::vector<std::string>{
                         entry(MOVE_ITEM, items, 614), entry(MOVE_ITEM, items + 44, 614),
                         entry(MOVE_LABEL, labels, 614), entry(MOVE_LABEL, labels + 24, 614),
                         entry(MOVE_LABEL, labels + 48, 614), entry(MOVE_OPTION, options, 614),
                         entry(MOVE_OBJECT, states, 614), entry(MOVE_OBJECT, states + 68, 614)}));
    // Each row builds on the stamp left by the row before it, so the order matters: 1117 is 100 ms
    // after 1017 and gives 4096, 1218 is 101 ms later and gives 409, and 1200 lies before 1218 and
    // also gives 409.
    struct frame_case {
        uint32_t clock, step;
    } frames[] = {{1017, 696}, {1017, 0}, {1117, 4096}, {1218, 409}, {1200, 409}, {1250, 2048}};
    for (const auto& f : frames) EXPECT_EQ(frame(4, f.clock), f.step) << f.clock;
    EXPECT_EQ(frame(260, 1267), 696u) << "the index modulo 256";
    EXPECT_EQ(LW(TRANSITION_CLOCK + 16), 1267u);
    EXPECT_EQ(frame(5, 1267), 614u) << "another layout's own stamp";
    // Counts of 0: only the stamp moves.
    for (uint32_t off : {0u, 8u, 16u, 32u}) SB(layout + off, 0);
    // No move routine runs with empty lists, but index 6 still gets its stamp at offset 24, so the
    // next frame would measure from 2000.
    EXPECT_EQ(frame(6, 2000), 0xFFFFFFFFu);
    EXPECT_EQ(LW(TRANSITION_CLOCK + 24), 2000u);
}

// The label-list loop's entry continues the frame with the layout, step and position the
// head holds, and leaves through the head's frame.
TEST_F(LayoutFrame, TheLabelLoopEntryContinuesInTheHeadsFrame) {
    taken_state state{};
    bool taken = false;
    uint32_t labels = LW(layout + 12);
    // Replaces the fixture's label fake with one that also saves the machine state while the
    // second label is being moved, in the middle of the loop. The flag keeps the first snapshot.
    sandbox_fake(MOVE_LABEL, [&](const sandbox_args& a) {
        order.push_back(entry(MOVE_LABEL, a.a[0], a.a[1]));
        if (!taken && a.a[0] == labels + 24) {
            state = take_state();
            taken = true;
        }
    });
    frame(4, 1000);
    ASSERT_TRUE(taken);
    // Registers 16 to 18 carry the layout, the step and the label index across the calls. The
    // index is 1 because the snapshot was taken at the second label.
    EXPECT_EQ(state.regs[16], layout);
    EXPECT_EQ(state.regs[17], 614u);
    EXPECT_EQ(state.regs[18], 1u);
    order.clear();
    // The index is raised to 2 before entering the loop, so the first label moved is the third, at
    // labels + 48. The rest of the frame follows with the saved step of 614.
    resume_entry(state, TRANSITION_LABEL_LOOP, [] { R[18] = 2; });
    uint32_t options = LW(layout + 20), states = LW(layout + 40);
    EXPECT_EQ(order, (std::vector<std::string>{entry(MOVE_LABEL, labels + 48, 614), entry(MOVE_OPTION, options, 614),
                                               entry(MOVE_OBJECT, states, 614), entry(MOVE_OBJECT, states + 68, 614)}));
}

// ---------------------------------------------------------------------------
// The model registry

class Registry : public ::testing::Test {
protected:
    guest_builder b;
    std::vector<sandbox_args> binds;
    void SetUp() override {
        sandbox_reset();
        SB(REGISTRY_COUNT, 0);
        // Every slot gets its own marker value, so the tests can tell a slot that was never
        // written from one that was cleared.
        for (uint32_t i = 0; i < 32; i++) SW(REGISTRY + 4 * i, 0xDEAD0000u + i);
        SW(SYSTEM_TABLE + 172, SHOWCASE_BIND_SERVICE);
        sandbox_fake(SHOWCASE_BIND_SERVICE, [this](const sandbox_args& a) {
            // The recorded arguments are the slot index and the name's address; the 1 put into
            // register 2 is the service's return value.
            binds.push_back(a);
            R[2] = 1;
        });
    }
    uint32_t name(const std::string& s) { return b.string(s); }
    int32_t add(uint32_t n) { return (int32_t)call(REGISTRY_ADD, n); }
    int32_t find(uint32_t n) { return (int32_t)call(REGISTRY_FIND, n); }
    std::vector<std::string> names() {
        std::vector<std::string> v;
        for (uint32_t i = 0; i < LBU(REGISTRY_COUNT); i++) v.push_back(guest_read_string(LW(REGISTRY + 4 * i)));
        return v;
    }
};

// Names are compared by text, but the registry stores the caller's address, so the string must
// stay in place while it is registered. Adding returns the new index, or -1 for a name already
// there.
TEST_F(Registry, AddFindRemoveAndEmpty) {
    uint32_t a = name("CAR_A"), bb = name("CAR_B"), c = name("CAR_C"), a2 = name("CAR_A");
    EXPECT_EQ(find(a), -1) << "an empty registry finds nothing";
    call(REGISTRY_REMOVE, a);
    EXPECT_EQ(LBU(REGISTRY_COUNT), 0u);
    EXPECT_EQ(add(a), 0);
    EXPECT_EQ(add(bb), 1);
    EXPECT_EQ(add(c), 2);
    EXPECT_EQ(add(bb), -1) << "a registered name";
    EXPECT_EQ(LBU(REGISTRY_COUNT), 3u);
    EXPECT_EQ(LW(REGISTRY), a) << "the caller's address is kept";
    EXPECT_EQ(find(a2), 0) << "another address with the same text";
    EXPECT_EQ(find(c), 2);
    call(REGISTRY_REMOVE, bb);
    EXPECT_EQ(names(), (std::vector<std::string>{"CAR_A", "CAR_C"}));
    // Removal closes the gap: CAR_C moves from slot 2 to slot 1, and the freed last slot receives
    // the sentinel. Indices returned earlier are therefore stale after a removal.
    EXPECT_EQ(LW(REGISTRY + 8), SENTINEL);
    EXPECT_EQ(find(c), 1);
    call(REGISTRY_REMOVE, name("CAR_Z"));
    EXPECT_EQ(LBU(REGISTRY_COUNT), 2u) << "no match changes nothing";
    sandbox_call(REGISTRY_EMPTY);
    EXPECT_EQ(LBU(REGISTRY_COUNT), 0u);
    EXPECT_EQ(LW(REGISTRY), SENTINEL);
    EXPECT_EQ(LW(REGISTRY + 4), SENTINEL);
    // Slot 2 already held the sentinel from the removal. Emptying cleared the two slots in use,
    // and slot 3 still has its marker.
    EXPECT_EQ(LW(REGISTRY + 8), SENTINEL);
    EXPECT_EQ(LW(REGISTRY + 12), 0xDEAD0003u) << "only the entries in use";
    EXPECT_EQ(add(c), 0);
    call(REGISTRY_REMOVE, c);
    EXPECT_EQ(LBU(REGISTRY_COUNT), 0u);
    EXPECT_EQ(LW(REGISTRY), SENTINEL) << "the only entry removed";
}

// The third call uses a new address with the text of the first, so the add fails and the bind is
// skipped; a bind gets the index that the add returned.
TEST_F(Registry, AddAndBindBindsOnlyANewName) {
    uint32_t a = name("CAR_A"), bb = name("CAR_B");
    call(REGISTRY_ADD_BIND, a);
    call(REGISTRY_ADD_BIND, bb);
    call(REGISTRY_ADD_BIND, name("CAR_A"));
    ASSERT_EQ(binds.size(), 2u);
    EXPECT_EQ(binds[0].a[0], 0u);
    EXPECT_EQ(binds[0].a[1], a);
    EXPECT_EQ(binds[1].a[0], 1u);
    EXPECT_EQ(binds[1].a[1], bb);
}

TEST_F(Registry, AFullRegistryRefusesTheThirtyThirdName) {
    // A marker in the word right after slot 31, to show that the refused names are not stored
    // there.
    SW(TRANSITION_CLOCK, 0x12345678u);
    for (int i = 0; i < 32; i++) ASSERT_EQ(add(name("M" + std::to_string(i))), i);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(add(name("M32")), -1);
    call(REGISTRY_ADD_BIND, name("M33"));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("registry is full"), std::string::npos) << log;
    EXPECT_EQ(LBU(REGISTRY_COUNT), 32u);
    EXPECT_EQ(LW(TRANSITION_CLOCK), 0x12345678u) << "the word after the table";
    EXPECT_TRUE(binds.empty()) << "nothing bound past the showcase list";
    EXPECT_EQ(find(name("M31")), 31);
    // A duplicate and a full table both return -1, so the result alone does not tell a caller
    // which of them happened.
    EXPECT_EQ(add(name("M5")), -1) << "a registered name in a full registry";
}

} // namespace
