// The graphics library's control front ends with their back end faked in the operation
// table's slots: what each front end hands to which slot, the reset's state, the rectangle
// check's reports through the print hook, and the renderer's announcement before the
// ordering-table draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gfx/skr/capture.h"
#include "tests/recomp/lib_gpu_support.h"

namespace {

using namespace gpu_lib;

constexpr uint32_t PRINTF = 0x800A2D28u;
constexpr uint32_t START_FRONT = 0x8009FD28u;
constexpr uint32_t GPU_WORD_STUB = 0x800AA47Cu; // A0:49h

constexpr uint32_t T_PRINT = 0x807F0300u;
constexpr uint32_t RECT = 0x80110000u;
constexpr uint32_t OT = 0x80112000u;
constexpr uint32_t PACKET = 0x80113000u;

// The tests tell reports apart by the address of the message string and never compare its text.
constexpr uint32_t FMT_RESET = 0x800CFACCu, FMT_DEBUG = 0x800CFAE0u, FMT_CALLBACK = 0x800CFB20u;
constexpr uint32_t FMT_SYNC = 0x800CFB50u, FMT_BAD = 0x800CFB64u, FMT_RECT = 0x800CFB70u;
constexpr uint32_t FMT_TRACE = 0x800CFB84u, NAME_FILL = 0x800CFB88u, NAME_UPLOAD = 0x800CFBA0u;
constexpr uint32_t FMT_CLEAR = 0x800CFBDCu, FMT_DRAW = 0x800CFBF4u;

// What the print hook received: the format, three values and the fifth argument's word.
struct report {
    // a4 is read from the caller's stack even when a message takes fewer values. Tests of shorter
    // messages copy the received a4 into the expected report, so that it compares equal to itself.
    uint32_t format, a1, a2, a3, a4;
    bool operator==(const report& o) const {
        return format == o.format && a1 == o.a1 && a2 == o.a2 && a3 == o.a3 && a4 == o.a4;
    }
};
std::ostream& operator<<(std::ostream& os, const report& r) {
    return os << std::hex << "{" << r.format << " " << r.a1 << " " << r.a2 << " " << r.a3 << " " << r.a4 << "}";
}
// At file scope so that the fakes can append without a capture; SetUp empties both lists.
std::vector<report> reports;
std::vector<std::string> order; // the calls in the order they came

class GpuControl : public ::testing::Test {
protected:
    // The reset tests also call this by hand, to give each case a fresh sandbox, empty call
    // records and the default fakes. A test that wants another fake for an address must install it
    // afterwards.
    void SetUp() override {
        sandbox_reset();
        plant_operation_table(OP_TABLE, operation_slots());
        plant_messages();
        plant_vram_limits();
        set_limits(1024, 512);
        SW(PRINT_HOOK, T_PRINT);
        reports.clear();
        order.clear();
        sandbox_fake(T_PRINT, [](const sandbox_args& a) {
            // Under the MIPS calling convention a callee may store its four register arguments in
            // the 16 bytes at its caller's stack pointer. A front end that called the hook without
            // a frame of its own would expose its own caller's stack to those stores.
            EXPECT_LT(a.sp, SANDBOX_SP) << "the hook's home slots lie in a frame of the caller's";
            reports.push_back({a.a[0], a.a[1], a.a[2], a.a[3], a.stack(0)});
            order.push_back("print");
        });
        for (uint32_t slot : operation_slots())
            if (slot) sandbox_fake(slot, [slot](const sandbox_args&) {
                    order.push_back(std::to_string(slot));
                    // R[2] is the return-value register. An answer of 0x1480 points to the routine
                    // whose address ends in 480, so one comparison shows which slot answered and
                    // that the front end passed the answer on.
                    R[2] = 0x1000 | (slot & 0xFFF); // an answer that names the slot's routine
                });
    }
    static const std::vector<sandbox_args>& calls(uint32_t addr) { return sandbox_fake_calls(addr); }
    // The casts keep the bit pattern: -1 is stored as 0xFFFF and the reader has to sign-extend it.
    static void rect(int16_t x, int16_t y, int16_t w, int16_t h) {
        SH(RECT, (uint16_t)x);
        SH(RECT + 2, (uint16_t)y);
        SH(RECT + 4, (uint16_t)w);
        SH(RECT + 6, (uint16_t)h);
    }
};

// ---------------------------------------------------------------------------
// Reset

struct reset_case {
    uint32_t level;
    bool banner;
    uint32_t type; // what the queue reset answers
    int16_t width, height;
};
// The low three bits choose the kind of reset: 0, 3 and 5 are full ones, and 5 prints no banner.
// Level 8 counts as 0. The type answered by the queue reset picks the limits, so type 1 gives 1024
// x 1024.
const reset_case full_resets[] = {
    {3, true, 0, 1024, 512}, {0, true, 0, 1024, 512}, {8, true, 1, 1024, 1024}, {5, false, 2, 640, 480},
    {13, false, 2, 640, 480}, // 13 & 7 = 5
};

TEST_F(GpuControl, FullResetClearsTheStateResetsTheQueueAndErasesTheEnvironmentCopies) {
    for (const auto& c : full_resets) {
        SCOPED_TRACE(c.level);
        SetUp();
        // A pattern that is neither 0 nor 0xFF, so that cleared and erased bytes both stand out
        // from untouched ones.
        for (uint32_t i = 0; i < 128; i++) SB(GPU_TYPE + i, 0x55);
        guest_data_plant_values("vram_width_by_type", {1024, 0, 1024, 0, 640, 0});
        sandbox_fake(PRINTF, [](const sandbox_args& a) {
            order.push_back("banner");
            EXPECT_LT(a.sp, SANDBOX_SP);
            EXPECT_EQ(a.a[0], 0x800CFAACu);
            EXPECT_EQ(a.a[1], 0x800C7784u);
            EXPECT_EQ(a.a[2], 0x800C77CCu);
            EXPECT_EQ(LBU(DEBUG_LEVEL), 0x55u) << "before the clear";
        });
        // This fake and the banner's look at DEBUG_LEVEL while they run, which pins the clear
        // between the two calls. The state after the return could not show that.
        sandbox_fake(START_FRONT, [](const sandbox_args&) {
            order.push_back("start");
            EXPECT_EQ(LBU(DEBUG_LEVEL), 0u) << "after the clear";
            R[2] = 0;
        });
        sandbox_fake(GPU_WORD_STUB, [](const sandbox_args&) { order.push_back("a0:49"); });
        uint32_t type = c.type;
        sandbox_fake(QUEUE_RESET, [type](const sandbox_args&) {
            order.push_back("queue reset");
            R[2] = type;
        });
        EXPECT_EQ(call(RESET, c.level), c.type);
        // No print entry is expected although the debug level was 0x55 on entry: a full reset says
        // nothing through the hook.
        std::vector<std::string> expected = {"start", "a0:49", "queue reset"};
        if (c.banner) expected.insert(expected.begin(), "banner");
        EXPECT_EQ(order, expected);
        EXPECT_EQ(calls(GPU_WORD_STUB).at(0).a[0], OP_TABLE & 0xFFFFFFu);
        EXPECT_EQ(calls(QUEUE_RESET).at(0).a[0], c.level) << "the level as passed";
        EXPECT_EQ(LBU(GPU_TYPE), c.type);
        EXPECT_EQ(LBU(QUEUED_MODE), 1u);
        EXPECT_EQ(LBU(DEBUG_LEVEL), 0u);
        EXPECT_EQ(LBU(REVERSE_FLAG), 0u);
        EXPECT_EQ((int16_t)LHU(WIDTH_LIMIT), c.width);
        EXPECT_EQ((int16_t)LHU(HEIGHT_LIMIT), c.height);
        EXPECT_EQ(LW(CALLBACK_PENDING), 0u);
        EXPECT_EQ(LW(DRAW_DONE), 0u);
        // The draw environment's 92 bytes and the display environment's 20, read as one run.
        for (uint32_t i = 0; i < 92 + 20; i++) ASSERT_EQ(LBU(DRAW_ENV_COPY + i), 0xFFu) << i;
        EXPECT_EQ(LW(PRINT_HOOK), T_PRINT) << "outside the cleared range";
        EXPECT_EQ(LW(OP_TABLE_WORD), OP_TABLE);
    }
}

TEST_F(GpuControl, PartialResetLevelsOnlyCancelTheQueue) {
    // Together with the full resets these cover all eight values of the low three bits; 9 is here
    // because 9 & 7 = 1.
    for (uint32_t level : {1u, 2u, 4u, 6u, 7u, 9u}) {
        SCOPED_TRACE(level);
        SetUp();
        SB(DEBUG_LEVEL, 2);
        SB(GPU_TYPE, 0x33);
        EXPECT_EQ(call(RESET, level), 0x1330u) << "the queue reset's answer";
        ASSERT_EQ(calls(QUEUE_RESET).size(), 1u);
        // Whatever the partial level was, the queue reset receives 1, while a full reset hands its
        // level on unmasked, 13 as 13.
        EXPECT_EQ(calls(QUEUE_RESET)[0].a[0], 1u);
        // If nothing was reported, at() throws and gtest records a failure.
        EXPECT_EQ(reports, (std::vector<report>{{FMT_RESET, level, 0, 0, reports.at(0).a4}}));
        EXPECT_EQ(order, (std::vector<std::string>{"print", std::to_string(QUEUE_RESET)}));
        EXPECT_EQ(LBU(GPU_TYPE), 0x33u) << "nothing else changes";
        EXPECT_EQ(LBU(DEBUG_LEVEL), 2u);
    }
    SB(DEBUG_LEVEL, 1);
    reports.clear();
    call(RESET, 2);
    EXPECT_TRUE(reports.empty()) << "level 1 does not trace";
}

// ---------------------------------------------------------------------------
// Debug level, callback, sync

TEST_F(GpuControl, DebugLevelKeepsTheLowByteAndReportsANonZeroOne) {
    SB(GPU_TYPE, 2);
    SB(REVERSE_FLAG, 1);
    SB(DEBUG_LEVEL, 7);
    // The new level decides about the report, not the old 7: the low byte of 0x100 is 0, so
    // nothing is printed, while 0x201 leaves 1 and is reported with the type and the reverse flag.
    EXPECT_EQ(call(SET_DEBUG, 0x100), 7u);
    EXPECT_EQ(LBU(DEBUG_LEVEL), 0u);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(call(SET_DEBUG, 0x201), 0u);
    EXPECT_EQ(LBU(DEBUG_LEVEL), 1u);
    EXPECT_EQ(reports, (std::vector<report>{{FMT_DEBUG, 1, 2, 1, reports.at(0).a4}}));
}

TEST_F(GpuControl, CallbackIsSwappedAndTracedFromLevelTwo) {
    SW(DRAW_DONE, 0x80012345u);
    EXPECT_EQ(call(SET_CALLBACK, 0x8001219Cu), 0x80012345u);
    EXPECT_EQ(LW(DRAW_DONE), 0x8001219Cu);
    EXPECT_TRUE(reports.empty());
    SB(DEBUG_LEVEL, 2);
    // Zero is stored like any other address. The answer is the callback being replaced, the traced
    // value the new one.
    EXPECT_EQ(call(SET_CALLBACK, 0), 0x8001219Cu);
    EXPECT_EQ(reports.at(0).format, FMT_CALLBACK);
    EXPECT_EQ(reports.at(0).a1, 0u);
}

TEST_F(GpuControl, SyncPassesTheModeAndTheAnswer) {
    EXPECT_EQ(call(DRAW_SYNC, 1), 0x1480u);
    EXPECT_EQ(calls(SYNC).at(0).a[0], 1u);
    SB(DEBUG_LEVEL, 3);
    call(DRAW_SYNC, 0);
    EXPECT_EQ(reports.at(0).format, FMT_SYNC);
    // The first entry belongs to the untraced call. In the second call the trace comes before the
    // wait.
    EXPECT_EQ(order, (std::vector<std::string>{std::to_string(SYNC), "print", std::to_string(SYNC)}));
}

// ---------------------------------------------------------------------------
// Rectangle check, fill and upload

struct rect_case {
    int16_t x, y, w, h;
    bool bad; // at debug level 1, limits 1024 x 512
};
// The sums may reach the limit but not pass it: 1023 + 1 = 1024 is good, 1000 + 100 = 1100 is bad.
// Negative corners and zero sizes are bad too.
const rect_case rect_cases[] = {
    {0, 0, 1024, 512, false}, {1000, 0, 100, 10, true}, // x + w > W
    {0, 0, 1025, 1, true},    {0, 513, 1, 1, true},     {0, 500, 1, 13, true}, // y + h > H
    {0, 0, 0, 1, true},       {-1, 0, 1, 1, true},      {0, -1, 1, 1, true},  {0, 0, 1, 0, true},
    {1023, 511, 1, 1, false},
};

TEST_F(GpuControl, RectangleCheckReportsBadRectanglesAtLevelOneAndEveryOneAtLevelTwo) {
    for (const auto& c : rect_cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.w << "," << c.h);
        rect(c.x, c.y, c.w, c.h);
        // The halfwords are signed, so x = -1 must arrive as 0xFFFFFFFF and not as 0xFFFF.
        auto xywh = report{FMT_RECT, (uint32_t)(int32_t)c.x, (uint32_t)(int32_t)c.y, (uint32_t)(int32_t)c.w,
                           (uint32_t)(int32_t)c.h};
        // The levels are matched exactly: 3 is as quiet as 0 here, although the sync front end
        // still traces at 3.
        for (uint32_t level : {0u, 1u, 2u, 3u}) {
            reports.clear();
            SB(DEBUG_LEVEL, level);
            call(CHECK_RECT, NAME_FILL, RECT);
            std::vector<report> expected;
            if (level == 1 && c.bad) expected = {{FMT_BAD, NAME_FILL, 0, 0, 0}, xywh};
            if (level == 2) expected = {{FMT_TRACE, NAME_FILL, 0, 0, 0}, xywh};
            ASSERT_EQ(reports.size(), expected.size()) << level;
            for (size_t i = 0; i < expected.size(); i++) {
                EXPECT_EQ(reports[i].format, expected[i].format);
                EXPECT_EQ(reports[i].a1, expected[i].a1);
                // The first report carries just the name; its remaining fields are leftovers and
                // are not compared.
                if (i == 1) {
                    EXPECT_EQ(reports[i], expected[i]) << "h in the fifth argument";
                }
            }
            // The check reports but does not clamp: the rectangle's little-endian bytes must be as
            // written.
            EXPECT_EQ(guest_read(RECT, 8), (std::vector<uint8_t>{(uint8_t)c.x, (uint8_t)(c.x >> 8), (uint8_t)c.y,
                                                                (uint8_t)(c.y >> 8), (uint8_t)c.w, (uint8_t)(c.w >> 8),
                                                                (uint8_t)c.h, (uint8_t)(c.h >> 8)}));
        }
    }
}

TEST_F(GpuControl, FillQueuesTheFillOperationWithTheRectangleAndTheLowColourBytes) {
    SB(DEBUG_LEVEL, 1);
    rect(1000, 0, 100, 10); // reported, and still queued
    EXPECT_EQ(call(CLEAR_IMAGE, RECT, 0x1FF, 0x1234, 0xFFFFFF56u), 0x1E20u) << "the enqueue's answer";
    ASSERT_EQ(calls(ENQUEUE).size(), 1u);
    const sandbox_args& e = calls(ENQUEUE)[0];
    EXPECT_EQ(e.a[0], FILL);
    EXPECT_EQ(e.a[1], RECT);
    // Eight bytes are the rectangle's four halfwords, which the queue is asked to copy.
    EXPECT_EQ(e.a[2], 8u);
    // 0x1FF, 0x1234 and 0xFFFFFF56 are cut to FF, 34 and 56 and packed with the first colour
    // lowest.
    EXPECT_EQ(e.a[3], 0x5634FFu);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].a1, NAME_FILL);
    EXPECT_TRUE(calls(FILL).empty()) << "the enqueue runs it";
}

TEST_F(GpuControl, UploadQueuesTheUploadOperationWithTheDataAddress) {
    SB(DEBUG_LEVEL, 2);
    rect(0, 0, 16, 16);
    EXPECT_EQ(call(LOAD_IMAGE, RECT, 0x80130000u), 0x1E20u);
    const sandbox_args& e = calls(ENQUEUE).at(0);
    EXPECT_EQ(e.a[0], UPLOAD);
    EXPECT_EQ(e.a[1], RECT);
    // The size covers the rectangle alone; the pixel data are handed on by address.
    EXPECT_EQ(e.a[2], 8u);
    EXPECT_EQ(e.a[3], 0x80130000u);
    EXPECT_EQ(reports.at(0).a1, NAME_UPLOAD);
}

// ---------------------------------------------------------------------------
// Ordering tables and packets

TEST_F(GpuControl, OrderingTableClearEndsTheTableInTheLibrarysEndPacket) {
    SB(DEBUG_LEVEL, 2);
    EXPECT_EQ(call(CLEAR_OT, OT, 2048), OT);
    ASSERT_EQ(calls(OT_CLEAR).size(), 1u);
    EXPECT_EQ(calls(OT_CLEAR)[0].a[0], OT);
    EXPECT_EQ(calls(OT_CLEAR)[0].a[1], 2048u);
    // A tag word holds a length in words in its top byte and a 24-bit link below it. The slot's
    // routine is a fake that writes nothing to the table, so this word and entry 0 come from the
    // front end itself.
    EXPECT_EQ(LW(END_PACKET), 0x040C7878u) << "length 4, on to the second packet";
    EXPECT_EQ(LW(OT), 0x000C788Cu) << "entry 0 leads to the end packet";
    EXPECT_EQ(reports, (std::vector<report>{{FMT_CLEAR, OT, 2048, 0, reports.at(0).a4}}));
}

TEST_F(GpuControl, ImmediatePacketWaitsForTheQueueThenSendsItsWords) {
    // Length 5 with link 0x123456. The link plays no part: the five words sent start right after
    // the tag.
    SW(PACKET, 0x05123456u);
    EXPECT_EQ(call(DRAW_PRIM, PACKET), 0x1D44u);
    EXPECT_EQ(order, (std::vector<std::string>{std::to_string(SYNC), std::to_string(GP0_WORDS)}));
    EXPECT_EQ(calls(SYNC).at(0).a[0], 0u);
    EXPECT_EQ(calls(GP0_WORDS).at(0).a[0], PACKET + 4);
    EXPECT_EQ(calls(GP0_WORDS).at(0).a[1], 5u);
}

// Must show: the renderer hears of the table before anything else happens, then the trace,
// then the enqueue.
TEST_F(GpuControl, OrderingTableDrawAnnouncesTheTableFirstThenTracesThenEnqueues) {
    skr_capture_reset();
    skr_active = 1;
    SB(DEBUG_LEVEL, 2);
    // -1 marks a fake that never ran, as distinct from 0, which would mean it ran before the
    // announcement.
    int seen_at_print = -1, seen_at_enqueue = -1;
    sandbox_fake(T_PRINT, [&](const sandbox_args& a) {
        seen_at_print = skr_expected_count;
        reports.push_back({a.a[0], a.a[1], 0, 0, 0});
    });
    sandbox_fake(ENQUEUE, [&](const sandbox_args&) {
        seen_at_enqueue = skr_expected_count;
        R[2] = 3;
    });
    // Entry 2047 of a 2048-entry table, at 0x113FFC. The links run down towards entry 0, so
    // drawing starts at the top entry. The renderer is given the word-aligned offset within 2 MB,
    // the enqueue the pointer as passed.
    EXPECT_EQ(call(DRAW_OT, 0x00112000u + 4 * 2047), 3u);
    EXPECT_EQ(seen_at_print, 1);
    EXPECT_EQ(seen_at_enqueue, 1);
    ASSERT_EQ(skr_expected_count, 1);
    EXPECT_EQ(skr_expected_ot[0].address, (0x00112000u + 4 * 2047) & 0x1FFFFCu);
    EXPECT_EQ(reports.at(0).format, FMT_DRAW);
    const sandbox_args& e = calls(ENQUEUE).at(0);
    EXPECT_EQ(e.a[0], LINKED_LIST);
    EXPECT_EQ(e.a[1], 0x00112000u + 4 * 2047);
    // Size 0, unlike the 8 bytes of a rectangle: the table is not handed over for copying.
    EXPECT_EQ(e.a[2], 0u);
    EXPECT_EQ(e.a[3], 0u);
    skr_active = 0;
    skr_capture_reset();
}

// The front ends follow the table word: a second table with other routines takes every call.
TEST_F(GpuControl, FrontEndsCallTheRoutinesOfTheTableTheWordNames) {
    constexpr uint32_t OTHER = 0x80108400u;
    std::vector<uint32_t> t(16, 0);
    // Sixteen distinct addresses, so a call through a wrong slot lands in another routine's
    // record.
    for (uint32_t i = 0; i < 16; i++) t[i] = 0x807F1000u + 0x40 * i;
    plant_operation_table(OTHER, t);
    for (uint32_t a : t) sandbox_fake(a, [](const sandbox_args&) { R[2] = 0; });
    rect(0, 0, 8, 8);
    call(CLEAR_IMAGE, RECT, 1, 2, 3);
    call(LOAD_IMAGE, RECT, 0x80130000u);
    call(CLEAR_OT, OT, 4);
    call(DRAW_PRIM, PACKET);
    call(DRAW_OT, OT + 12);
    call(DRAW_SYNC, 1);
    call(RESET, 1);
    auto at = [&](uint32_t slot) { return sandbox_fake_calls(t[slot / 4]); };
    // The three enqueues in call order: the fill from offset 12, the upload from 32 and the
    // ordering table's linked list from 24.
    ASSERT_EQ(at(8).size(), 3u);
    EXPECT_EQ(at(8)[0].a[0], t[12 / 4]);
    EXPECT_EQ(at(8)[1].a[0], t[32 / 4]);
    EXPECT_EQ(at(8)[2].a[0], t[24 / 4]);
    EXPECT_EQ(at(44).size(), 1u);
    // One wait comes from DRAW_PRIM and one from DRAW_SYNC.
    EXPECT_EQ(at(60).size(), 2u);
    EXPECT_EQ(at(20).size(), 1u);
    EXPECT_EQ(at(52).size(), 1u);
    // The first table's routines still have their fakes, so a front end that ignored the table
    // word would leave a call here.
    for (uint32_t slot : operation_slots())
        if (slot) {
            EXPECT_TRUE(calls(slot).empty()) << std::hex << slot;
        }
}

} // namespace
