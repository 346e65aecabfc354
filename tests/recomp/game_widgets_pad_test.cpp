// Pad presses turned into menu events over many frames, through the real input service
// (frame input and held buttons from planted receive buffers and button maps) and the real
// state machine's post: the latch, the enable mask, click sounds and events in one log, the
// code histories, the combined translator, the held query, the idle event, the one-second
// tick, the wait for release and the step-finished event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_input_support.h"
#include "tests/recomp/game_widgets_support.h"

using namespace widgets_test;
using input_test::pad_state;
using input_test::plant_pad;

namespace {

// One word per logical button, holding the address of the code that tests it: against the pad's
// first button byte, against the second, or not at all.
constexpr uint32_t ONE_DISPATCH = 0x800CDA4Cu;
constexpr uint32_t ONE_FIRST = 0x8001AF28u, ONE_SECOND = 0x8001AFA0u, ONE_NEVER = 0x8001B0CCu;
// Each button map is 29 words, 116 bytes, with a mask per logical button; the two bytes at SELECT
// give players 1 and 2 their maps.
constexpr uint32_t MAPS = 0x8011B3D8u, SELECT = 0x800D0C60u, TIMERS_OFF = 0x800D24F6u;
// A button's latch is at LATCHES + 14 * player + button - 14, so player 1's confirm, button 18, is
// at offset 4. A history is eight characters and a terminator.
constexpr uint32_t LATCHES = 0x800BFE2Cu, HISTORY_P1 = 0x80136C70u, HISTORY_P2 = 0x80136C80u;
constexpr uint32_t LAST_PRESS = 0x800D2738u, TICK = 0x800D273Cu;
constexpr uint32_t DESCRIPTOR = 0x80100000u, TRANSITIONS = 0x80100100u;

using namespace input_test; // the pad bits

// Logical buttons 14..26 on the pad: the directions and start on the first byte, the rest
// on the second (as the byte's own bits).
struct mapping {
    uint32_t logical, mask, kind;
};
// A mask covers one byte, so buttons in the upper half of the pad word are shifted down by 8 and
// paired with the second-byte test. Without the shift their bits would lie outside that byte.
const mapping MENU_MAP[] = {
    {14, UP, ONE_FIRST},          {15, DOWN, ONE_FIRST},        {16, LEFT, ONE_FIRST},
    {17, RIGHT, ONE_FIRST},       {18, CROSS >> 8, ONE_SECOND}, {19, TRIANGLE >> 8, ONE_SECOND},
    {20, L1 >> 8, ONE_SECOND},    {21, R1 >> 8, ONE_SECOND},    {22, L2 >> 8, ONE_SECOND},
    {23, R2 >> 8, ONE_SECOND},    {24, SQUARE >> 8, ONE_SECOND}, {25, CIRCLE >> 8, ONE_SECOND},
    {26, START, ONE_FIRST},
};
const uint32_t MENU_EVENTS[] = {0, 1, 2, 3, 4, 5, 10, 24, 25, 26, 27, 28, 29, 37, 46, 47, 48, 49, 74, 99, 100};

class PadEvents : public ::testing::Test {
protected:
    toolkit_runtime rt;
    uint32_t clock = 1000;
    void SetUp() override {
        sandbox_reset();
        multiplayer_race_mode = 0;
        rt.fill_services();
        call(INPUT_INSTALL);
        // All buttons start as never pressed with empty masks, so that only those in MENU_MAP can
        // react.
        for (uint32_t k = 0; k < 28; k++) SW(ONE_DISPATCH + 4 * k, ONE_NEVER);
        for (uint32_t m = 0; m < 2; m++)
            for (uint32_t k = 0; k < 29; k++) SW(MAPS + 116 * m + 4 * k, 0);
        for (const auto& e : MENU_MAP) {
            SW(ONE_DISPATCH + 4 * e.logical, e.kind);
            for (uint32_t m = 0; m < 2; m++) SW(MAPS + 116 * m + 4 * e.logical, e.mask);
        }
        SB(SELECT, 0);
        SB(SELECT + 1, 1);
        SB(TIMERS_OFF, 1);
        // The state machine's current state lists every menu event.
        SW(GAME_MACHINE + 8, DESCRIPTOR);
        SH(GAME_MACHINE + 22, 0xFFFF);
        SW(DESCRIPTOR + 12, TRANSITIONS);
        // The descriptor's count byte has to match the list: each entry is four bytes, the event
        // number and then a halfword that is simply its index here.
        SB(DESCRIPTOR + 19, (uint32_t)std::size(MENU_EVENTS));
        for (size_t i = 0; i < std::size(MENU_EVENTS); i++) {
            SH(TRANSITIONS + 4 * (uint32_t)i, MENU_EVENTS[i]);
            SH(TRANSITIONS + 4 * (uint32_t)i + 2, (uint32_t)i);
        }
        // The real routine is fetched before the fake takes its slot; fetched afterwards, the fake
        // would call itself.
        void (*post)(void) = *psx_slot(POST_EVENT);
        sandbox_fake(POST_EVENT, [this, post](const sandbox_args& a) {
            EXPECT_EQ(a.a[0], GAME_MACHINE);
            rt.log.push_back("event " + std::to_string(a.a[1]));
            // The real post reads its arguments from registers 4 and 5, so they are set again
            // before it runs. Logging here, in the list that also gets the sounds, shows that a
            // click comes before its event.
            R[4] = a.a[0];
            R[5] = a.a[1];
            post();
        });
        pads(0, 0);
        SW(FRAME_CLOCK_WORD, clock);
    }
    void TearDown() override { multiplayer_race_mode = 0; }
    static void pads(uint16_t p1, uint16_t p2) {
        plant_pad(0, pad_state{0x00, 0x41, p1});
        plant_pad(1, pad_state{0x00, 0x41, p2});
    }
    // One frame: the pads, 17 ms, the call; the log of the frame and the machine's pending
    // event (then taken, as the machine's tick would).
    struct result {
        std::vector<std::string> log;
        int32_t pending;
        uint32_t v0;
    };
    // The pads and the clock must be in place before the call. The pending event is read as
    // signed, so an empty 0xFFFF appears as -1.
    result frame(uint16_t p1, uint16_t p2, uint32_t routine, uint32_t a0 = 0, uint32_t a1 = 0) {
        pads(p1, p2);
        clock += 17;
        SW(FRAME_CLOCK_WORD, clock);
        rt.log.clear();
        uint32_t v0 = call(routine, a0, a1);
        result r{rt.log, (int16_t)LHU(GAME_MACHINE + 22), v0};
        // Emptying the pending slot is needed between frames: the machine keeps the first event
        // posted, so a leftover one would block the next frame's.
        SH(GAME_MACHINE + 22, 0xFFFF);
        return r;
    }
};

using log_t = std::vector<std::string>;

// The frames form one sequence, because latches and histories carry over. A button fires once and
// must be released before it fires again, even if its mask was 0 when it went down. The return
// value is 1 when a press was handled, which includes code button 20 although it posts nothing.
TEST_F(PadEvents, AScriptedPadThroughTheTranslators) {
    struct script_frame {
        const char* what;
        uint16_t p1, p2;
        uint32_t routine, a0, a1;
        log_t log;
        int32_t pending;
        uint32_t v0;
    } script[] = {
        {"confirm pressed", CROSS, 0, TRANSLATE_1, 0x7F, 0, {"sound 50", "event 26"}, 26, 1},
        {"confirm held", CROSS, 0, TRANSLATE_1, 0x7F, 0, {}, -1, 0},
        {"released", 0, 0, TRANSLATE_1, 0x7F, 0, {}, -1, 0},
        {"pressed again", CROSS, 0, TRANSLATE_1, 0x7F, 0, {"sound 50", "event 26"}, 26, 1},
        {"up and down at once: the machine keeps the first", UP | DOWN, 0, TRANSLATE_1, 0x7F, 0,
         {"sound 46", "event 24", "sound 47", "event 25"}, 24, 1},
        {"right, left and back in the fixed order", RIGHT | LEFT | TRIANGLE, 0, TRANSLATE_1, 0x7F, 0,
         {"sound 51", "event 74", "sound 49", "event 47", "sound 48", "event 46"}, 74, 1},
        {"start", START, 0, TRANSLATE_1, 0x7F, 0, {"sound 50", "event 1"}, 1, 1},
        {"", 0, 0, TRANSLATE_1, 0x7F, 0, {}, -1, 0},
        {"mask 0: no event, but the latch is used up", CROSS, 0, TRANSLATE_1, 0, 0, {}, -1, 0},
        {"enabled now, still held: nothing", CROSS, 0, TRANSLATE_1, 0x7F, 0, {}, -1, 0},
        {"only up enabled", CROSS | DOWN | UP, 0, TRANSLATE_1, 0x01, 0, {"sound 46", "event 24"}, 24, 1},
        {"", 0, 0, TRANSLATE_1, 0, 0, {}, -1, 0},
        {"code button 22 with mask 0: event 3, no sound", L2, 0, TRANSLATE_1, 0, 0, {"event 3"}, 3, 1},
        {"code button 23: event 99", R2, 0, TRANSLATE_1, 0, 0, {"event 99"}, 99, 1},
        {"code button 20: no event", L1, 0, TRANSLATE_1, 0, 0, {}, -1, 1},
        {"", 0, 0, TRANSLATE_2, 0x7F, 0, {}, -1, 0},
        {"player 2's back posts 0", 0, TRIANGLE, TRANSLATE_2, 0x7F, 0, {"sound 51", "event 0"}, 0, 1},
        {"player 2's confirm, start and codes", 0, CROSS | START | L2 | R2, TRANSLATE_2, 0x7F, 0,
         {"sound 50", "event 29", "sound 50", "event 2", "event 4", "event 100"}, 29, 1},
        {"", 0, 0, TRANSLATE_BOTH, 0x7F, 0x7F, {}, -1, 0},
        {"both press: player 1's only", CROSS, CROSS, TRANSLATE_BOTH, 0x7F, 0x7F, {"sound 50", "event 26"}, 26, 1},
        {"player 2's press is seen a frame late", CROSS, CROSS, TRANSLATE_BOTH, 0x7F, 0x7F, {"sound 50", "event 29"}, 29, 1},
        {"player 2 under its own mask", 0, UP, TRANSLATE_BOTH, 0x7F, 0x10000, {}, -1, 0},
    };
    // In the combined frames player 2 is translated only when player 1 returns 0. With both
    // pressing confirm, player 1 posts 26 and player 2's latch stays clear; a frame later player 1
    // is merely holding, so player 2's press still counts as new and posts 29.
    for (const auto& f : script) {
        result r = frame(f.p1, f.p2, f.routine, f.a0, f.a1);
        EXPECT_EQ(r.log, f.log) << f.what;
        EXPECT_EQ(r.pending, f.pending) << f.what;
        EXPECT_EQ(r.v0, f.v0) << f.what;
    }
    EXPECT_EQ(guest_read_string(HISTORY_P1), "") << "never cleared: it starts with zero bytes";
    // Code characters enter on the right and push the others left: L2, R2 and L1 added 3, 4 and 1,
    // which leaves five zero bytes in front, so the history reads as an empty string.
    EXPECT_EQ(guest_read(HISTORY_P1, 9), (std::vector<uint8_t>{0, 0, 0, 0, 0, '3', '4', '1', 0}));
    EXPECT_EQ(guest_read(HISTORY_P2, 9), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, '3', '4', 0}));
    EXPECT_EQ(LBU(LATCHES + 18 - 14), 0u) << "player 1's confirm latch, released";
    EXPECT_EQ(LBU(LATCHES + 14 + 14 - 14), 1u) << "player 2's up: latched under its mask of 0";
}

TEST_F(PadEvents, CodeHistoriesAndTheHeldQuery) {
    EXPECT_EQ(sandbox_call(HISTORY_1), HISTORY_P1);
    EXPECT_EQ(sandbox_call(HISTORY_2), HISTORY_P2);
    // A marker in the terminator's place shows that clearing writes eight bytes only. The append
    // puts the terminator back, as the string read after the three codes ends after eight
    // characters.
    SB(HISTORY_P1 + 8, 0x5A);
    sandbox_call(HISTORY_CLEAR_1);
    EXPECT_EQ(guest_read(HISTORY_P1, 9), (std::vector<uint8_t>{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0x5A}))
        << "eight spaces, the terminator's byte stays";
    for (uint16_t code : {L1, R1, L2}) {
        frame(code, 0, TRANSLATE_1, 0);
        frame(0, 0, TRANSLATE_1, 0);
    }
    EXPECT_EQ(guest_read_string(HISTORY_P1), "     123");
    sandbox_call(HISTORY_CLEAR_2);
    // Only the low byte of the player counts, so 0x100 means 0. The oldest character, a space,
    // drops off the left.
    call(HISTORY_APPEND, 0x100, 'Z') ;
    EXPECT_EQ(guest_read_string(HISTORY_P1), "    123Z") << "a player byte of 0 is player 1";
    call(HISTORY_APPEND, 1, '6');
    EXPECT_EQ(guest_read_string(HISTORY_P2), "       6");
    // Held: the low byte of the input service's answer, no latch touched.
    pads(CROSS, 0);
    SB(LATCHES + 4, 0);
    // Both arguments are cut to a byte: 0x100 is player 0 and 0x112 is button 18, confirm.
    EXPECT_NE(call(HELD, 0x100, 0x112), 0u);
    EXPECT_EQ(call(HELD, 1, 18), 0u);
    EXPECT_EQ(LBU(LATCHES + 4), 0u);
    // The latch makes the difference between these two calls, not the passing of a frame: the
    // first sets it, the second finds it set. Had the held query set it, the first would return 0
    // as well.
    EXPECT_EQ(call(NEWLY_PRESSED, 0, 18), 1u);
    EXPECT_EQ(call(NEWLY_PRESSED, 0, 18), 0u);
}

TEST_F(PadEvents, IdleEventOneSecondTicksAndTheWaitForRelease) {
    // A handled press stamps the last-press word; code buttons do not.
    frame(CROSS, 0, TRANSLATE_1, 0x7F);
    uint32_t pressed_at = clock;
    EXPECT_EQ(LW(LAST_PRESS), pressed_at);
    frame(0, 0, TRANSLATE_1, 0x7F);
    frame(L1, 0, TRANSLATE_1, 0x7F);
    EXPECT_EQ(LW(LAST_PRESS), pressed_at);
    int idle_events = 0, idle_frames = 0;
    // Frames are 17 ms apart, so the first one past 30000 is at 30005 and the loop's last is at
    // 30107, seven calls in all. The event repeats because the check does not restart the wait.
    while (clock - pressed_at < 30100) {
        result r = frame(0, 0, IDLE_CHECK);
        if (!r.log.empty()) {
            EXPECT_EQ(r.log, log_t{"event 37"});
            EXPECT_GT(clock - pressed_at, 29999u);
            idle_events++;
        }
        idle_frames++;
    }
    EXPECT_GE(idle_events, 5) << "offered on every call once 30 s have passed";
    EXPECT_LE(idle_events, 7);
    frame(START, 0, TRANSLATE_1, 0x40);
    EXPECT_TRUE(frame(0, 0, IDLE_CHECK).log.empty()) << "the handled press restarts the wait";

    // One-second ticks: about one a second; a stall gives one.
    sandbox_call(SECOND_TICK_START);
    EXPECT_EQ(LW(TICK), clock);
    std::vector<uint32_t> tick_frames;
    for (int i = 1; i <= 200; i++)
        if (!frame(0, 0, SECOND_TICK).log.empty()) tick_frames.push_back((uint32_t)i);
    // 58 frames are 986 ms and 59 are 1003, so the tick comes on the 59th and the count starts
    // over.
    EXPECT_EQ(tick_frames, (std::vector<uint32_t>{59, 118, 177})) << "59 frames of 17 ms pass 1000";
    clock += 5000;
    // The tick is stamped with the current time, so a stall of five seconds yields one event and
    // no catching up in the next frame.
    EXPECT_EQ(frame(0, 0, SECOND_TICK).log, log_t{"event 5"});
    EXPECT_TRUE(frame(0, 0, SECOND_TICK).log.empty());

    // The wait for release: any menu button of either pad holds it.
    for (uint16_t held : {START, L2, CIRCLE, UP})
        EXPECT_TRUE(frame(0, held, WAIT_RELEASE).log.empty()) << held;
    EXPECT_TRUE(frame(RIGHT, 0, WAIT_RELEASE).log.empty());
    // With no mapped button down the wait ends and posts event 10, which the step-finished routine
    // below posts as well.
    EXPECT_EQ(frame(SELECT_BUTTON, 0, WAIT_RELEASE).log, log_t{"event 10"}) << "select is no menu button";
    result r = frame(0, 0, STEP_FINISHED);
    EXPECT_EQ(r.log, log_t{"event 10"});
    EXPECT_EQ(r.pending, 10);
    EXPECT_EQ(r.v0, 0u);
}

} // namespace
