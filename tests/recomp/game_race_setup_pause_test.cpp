// The pause menu over a five-page table, the real pause machine with a fabricated state table
// and spies in the engine's, input's and audio's slots: its life and result, the accept test
// following the state's transitions, latched presses, the input step with its clicks and the
// start-release gate, auto-repeat, the glyph store refusing from its end until emptied, the
// lines built, centred, started and flown in, the frames and free strings drawn, the volume
// texts and band steps, the volume items with their clicks, and the jukebox.
#include <gtest/gtest.h>

#include "runtime/audio/songs.h"
#include "tests/recomp/game_race_setup_pause_support.h"
#include "tests/support/music_folder.h"

using namespace pause_test;
using frontend_test::call;
using frontend_test::state_spec;

namespace {

using strings = std::vector<std::string>;
using events = std::vector<uint32_t>;

// Adds shorthands to the shared fixture. The tests below call guest routines by address, set the
// spies' answers through the fixture's members, and compare logs and guest bytes afterwards. The
// logs keep growing, so a test clears them just before the call it wants to look at.
class PauseMenu : public PauseMenuTest {
protected:
    // Ticks the machine until it reports an end (at most 20 ticks); the result.
    uint32_t run_to_end(void) {
        // The limit turns a machine that does not end into a result of 0, which fails the
        // comparison with 1, 2 or 3 instead of hanging the test.
        for (int i = 0; i < 20; i++) {
            uint32_t r = call(TICK);
            if (r != 0) return r;
        }
        return 0;
    }
    // Writes the stored bytes directly, without the volume services, so nothing appears in the
    // sounds log. Note the order of the arguments: effects, music, announcer.
    void volumes(uint32_t effects, uint32_t music, uint32_t announcer) {
        SB(settings + 2166, effects);
        SB(settings + 2167, music);
        SB(settings + 2170, announcer);
    }
    // Joins the glyph codes rather than reading the planted text, so it shows what the build made
    // of it, upper case included. A released line gives an empty string.
    std::string text_of(uint32_t line) {
        std::string s;
        for (const glyph& g : glyphs(line)) s += (char)g.code;
        return s;
    }
};

// ---------------------------------------------------------------------------
// Life

TEST_F(PauseMenu, TheTickReportsTheResultTheFlagsChose) {
    // Without a flag the result is 1, with the leave flag 2 and with the end flag 3; when both are
    // set the end flag decides.
    struct row {
        const char* what;
        std::vector<uint32_t> setters;
        uint32_t result;
    } rows[] = {
        {"resume", {}, 1},
        {"leave the race", {SET_LEAVE}, 2},
        {"end the race", {SET_END}, 3},
        {"both: the end wins", {SET_LEAVE, SET_END}, 3},
        {"the pages' own leave", {LEAVE_MENU}, 2},
        {"the pages' own end", {END_MENU}, 3},
    };
    for (const row& r : rows) {
        // The three bytes are made dirty first, so the sum of 0 after the open proves that opening
        // clears them. Otherwise a flag from one pause could decide the result of the next.
        SB(RESULT_FLAGS, 1);
        SB(RESULT_FLAGS + 1, 1);
        SB(RESULT_FLAGS + 2, 1);
        // State 0 waits for event 0, which leads to state 1, the final one. Until that event is
        // posted the ticks return 0.
        plant_machine({{{NOTHING_1}, {}, {}, {{0, 1}}}, {{}, {}, {}, {}}}, 1);
        call(OPEN);
        EXPECT_EQ(LBU(RESULT_FLAGS) + LBU(RESULT_FLAGS + 1) + LBU(RESULT_FLAGS + 2), 0u) << r.what;
        EXPECT_EQ(call(TICK), 0u) << r.what << ": running";
        EXPECT_EQ(call(TICK), 0u) << r.what << ": running";
        // The setters must run after the open, which would wipe their flags.
        for (uint32_t s : r.setters) EXPECT_EQ(call(s), 1u);
        call(POST_ZERO);
        EXPECT_EQ(pause_posts.back(), 0u);
        EXPECT_EQ(run_to_end(), r.result) << r.what;
        call(CLOSE);
    }
}

// The spy answers with its argument minus one, so the logged ranges 384 and 240 give 383 and 239.
// The pad argument 0x102 is stored as 2, since the low byte alone is kept.
TEST_F(PauseMenu, RandomPointsAndThePausingPad) {
    EXPECT_EQ(call(RANDOM_X), 383u);
    EXPECT_EQ(call(RANDOM_Y), 239u);
    EXPECT_EQ(engine, (strings{"random 384", "random 240"}));
    call(PAUSING_PAD, 0x102);
    EXPECT_EQ(LBU(PAUSING), 2u);
}

// ---------------------------------------------------------------------------
// Input

TEST_F(PauseMenu, TheAcceptTestFollowsTheStatesTransitions) {
    // State 0 lists events 4 and 9, state 1 lists 6 and 0x8001, and both of those lead back to
    // state 0. State 2 is the final one and is not reached here.
    plant_machine({{{}, {}, {}, {{4, 1}, {9, 1}}}, {{}, {}, {}, {{6, 0}, {0x8001, 0}}}, {{}, {}, {}, {}}}, 2);
    call(OPEN);
    call(TICK);
    struct row {
        uint32_t event, state0, state1;
    } rows[] = {{4, 1, 0}, {9, 1, 0}, {5, 0, 0}, {6, 0, 1}, {0x10004, 1, 0}, {0x8001, 0, 1}, {0xFFFF8001u, 0, 1}};
    for (const row& r : rows) EXPECT_EQ(call(ACCEPTS, r.event), r.state0) << "state 0, event " << r.event;
    call(POST_ZERO); // not listed: stays
    call(TICK);
    R[4] = MACHINE;
    R[5] = 4;
    call(frontend_test::POST_EVENT, MACHINE, 4);
    // A posted event takes effect through ticks, so the machine gets a few before the rows are
    // checked against state 1.
    for (int i = 0; i < 4; i++) call(TICK);
    for (const row& r : rows) EXPECT_EQ(call(ACCEPTS, r.event), r.state1) << "state 1, event " << r.event;
}

TEST_F(PauseMenu, APressCountsOnceUntilReleasedAndStartHasNoLatch) {
    // Each pad and button pair has its own latch. Confirm on pad 1 counts once, then gives 0 while
    // held. The answer 0x100 has a low byte of 0 and so reads as released, which is why the next 1
    // counts as a new press. Start answers 1 on two calls in a row.
    struct step {
        uint32_t pad, button, held, result;
    } steps[] = {
        {1, CONFIRM, 0, 0}, {1, CONFIRM, 1, 1}, {1, CONFIRM, 1, 0}, {0, CONFIRM, 1, 1}, // pads apart
        {1, CONFIRM, 0x100, 0},                                                           // the low byte
        {1, CONFIRM, 1, 1}, {1, LEFT, 1, 1},  {1, LEFT, 1, 0},  {1, CONFIRM, 1, 0},     // buttons apart
        {1, START, 1, 1},   {1, START, 1, 1}, {1, START, 0, 0},
    };
    int n = 0;
    for (const step& s : steps) {
        // Entries stay in the map between steps, so confirm remains held on pad 1 while left is
        // tried, and its last check still gives 0.
        held[{s.pad, s.button}] = s.held;
        EXPECT_EQ(call(NEW_PRESS, s.pad, s.button), s.result) << "step " << n++;
    }
}

TEST_F(PauseMenu, TheInputStepPostsThePausingPadsPressesWithClicks) {
    // The one state leads back to itself for each listed event. The final index 1 names no planted
    // state, so the machine does not end during the test.
    plant_machine({{{}, {}, {}, {{4, 0}, {5, 0}, {3, 0}, {9, 0}, {1, 0}, {6, 0}}}}, 1);
    call(OPEN);
    volumes(200, 100, 50);
    // PAUSING holds the pad's number plus one, so 1 reads pad 0 and 2 reads pad 1. An accepted
    // press sets the effects volume from the record and then clicks, with a sound that depends on
    // the button: down 31, up 32, confirm 33, back 34, right 49. Left would need an event the
    // state doesn't list, so it gives neither post nor click.
    struct frame {
        const char* what;
        uint32_t pausing;
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> held;
        events posts;
        strings sounds;
    } frames[] = {
        {"down on the pausing pad", 1, {{{0, DOWN}, 1}}, {5}, {"effects 200", "click 31"}},
        {"still held", 1, {{{0, DOWN}, 1}}, {}, {}},
        {"the other pad", 1, {{{1, UP}, 1}}, {}, {}},
        {"confirm and back", 1, {{{0, CONFIRM}, 1}, {{0, BACK}, 1}}, {3, 9}, {"effects 200", "click 33", "effects 200", "click 34"}},
        {"left is not listed", 1, {{{0, LEFT}, 1}}, {}, {}},
        {"the second pad paused", 2, {{{1, UP}, 1}, {{1, RIGHT}, 1}}, {4, 1}, {"effects 200", "click 32", "effects 200", "click 49"}},
    };
    for (const frame& f : frames) {
        SB(PAUSING, f.pausing);
        // The whole map is replaced, so a button missing from the new frame is released, while the
        // latches in guest memory carry over from frame to frame. That is how "still held" can
        // expect no post.
        held = f.held;
        pause_posts.clear();
        sounds.clear();
        engine.clear();
        call(INPUT_STEP);
        EXPECT_EQ(pause_posts, f.posts) << f.what;
        EXPECT_EQ(sounds, f.sounds) << f.what;
        EXPECT_EQ(engine, (strings{"pad frame " + std::to_string(f.pausing - 1)})) << f.what;
    }
}

TEST_F(PauseMenu, StartCountsOnlyOnceReleasedWithEveryControllerThere) {
    // The state must list event 6, the one start posts, or the accept test would refuse it and
    // hide the gate tested here.
    plant_machine({{{}, {}, {}, {{6, 0}}}}, 1);
    call(OPEN);
    SB(PAUSING, 1);
    // The reset marks start as not yet released, so the press that opened the menu can't close it
    // at once.
    call(START_RESET);
    // Start is ignored until a frame sees it up (frame 2). From then on it posts on every frame it
    // is held, as frames 3 and 4 show, because it has no latch. In frame 5 it is held with a
    // controller missing, and nothing is posted.
    struct frame {
        uint32_t start, present;
        bool posted;
    } frames[] = {
        {1, 1, false}, // the press that paused, still held
        {1, 1, false}, {0, 1, false}, {1, 1, true}, {1, 1, true}, {1, 0, false}, {0, 1, false}, {1, 1, true},
    };
    int n = 0;
    for (const frame& f : frames) {
        held = {{{0, START}, f.start}};
        pads_present = f.present;
        pause_posts.clear();
        call(INPUT_STEP);
        EXPECT_EQ(pause_posts, f.posted ? events{6} : events{}) << "frame " << n++;
    }
    // Both gate bytes go back to 0, so a start that is still held is ignored again.
    call(START_RESET);
    EXPECT_EQ(LBU(START_RELEASED), 0u);
    EXPECT_EQ(LBU(START_RELEASED + 1), 0u);
    held = {{{0, START}, 1}};
    pause_posts.clear();
    call(INPUT_STEP);
    EXPECT_TRUE(pause_posts.empty()) << "after the reset start must be released again";
}

TEST_F(PauseMenu, LeftAndRightRepeatWhenHeldAlone) {
    // The state lists no events, yet 10 and 11 are expected below: the repeat posts without asking
    // the accept test.
    plant_machine({{{}, {}, {}, {}}}, 1);
    call(OPEN);
    SB(PAUSING, 2);
    // Clears what was remembered of left and right, so frame 1 counts as a fresh press.
    SW(LR_STATE, 0);
    // Frames 1..22 right alone, 23..24 both, 25..26 left alone (pressed while right was held:
    // no press of its own), 27 nothing, 28 left pressed alone.
    for (uint32_t f = 1; f <= 28; f++) {
        held = {{{1, RIGHT}, f <= 24 ? 1u : 0u}, {{1, LEFT}, (f >= 23 && f <= 26) || f == 28 ? 1u : 0u}};
        held[{0, RIGHT}] = 1; // the other pad is not read
        pause_posts.clear();
        call(REPEAT);
        events e = pause_posts;
        events expect;
        // The first press posts at once, the first repeat comes 12 frames later at 13, and further
        // ones follow every 4 frames, at 17 and 21. Frame 25 would be next, but by then right is
        // up. Right posts 10 and left posts 11.
        if (f == 1 || f == 13 || f == 17 || f == 21) expect = {10};
        if (f == 28) expect = {11};
        EXPECT_EQ(e, expect) << "frame " << f;
    }
    held = {{{1, LEFT}, 1}};
    // Left is still held from frame 28, so just its held bit 0x01 is set. Changing to right gives
    // 0x08 for right held, plus 0x10 and 0x02 for the change itself; the next call, with nothing
    // changed, returns 0x08 alone.
    EXPECT_EQ(call(LEFT_RIGHT), 0x01u);
    held = {{{1, RIGHT}, 1}};
    EXPECT_EQ(call(LEFT_RIGHT), 0x08u | 0x10u | 0x02u);
    EXPECT_EQ(call(LEFT_RIGHT), 0x08u);
}

TEST_F(PauseMenu, TheControllerCheckPostsItsAnswer) {
    // Event 7 reports that the controllers are there and 8 that they are not.
    plant_machine({{{}, {}, {}, {{7, 0}, {8, 0}}}}, 1);
    call(OPEN);
    pads_present = 1;
    call(PADS_CHECK);
    pads_present = 0;
    call(PADS_CHECK);
    EXPECT_EQ(pause_posts, (events{7, 8}));
}

// ---------------------------------------------------------------------------
// The glyph store and the lines

TEST_F(PauseMenu, TheGlyphStoreRefusesFromItsEndUntilEmptied) {
    call(ARENA_EMPTY);
    // A block is granted when the new total stays below 2048. After 2000 bytes, 48 more would
    // reach 2048 exactly and is refused, but the counter still moves to 2048, so even 1 byte fails
    // next. From empty, 2047 bytes fit and a request for 0 returns the address just after them.
    // Giving a block back changes nothing; emptying the store is what frees it.
    struct step {
        uint32_t routine, size, result, used;
    } steps[] = {
        {ARENA_TAKE, 1000, ARENA, 1000},      {ARENA_TAKE, 1000, ARENA + 1000, 2000},
        {ARENA_TAKE, 48, 0, 2048},            {ARENA_TAKE, 1, 0, 2049}, // refused ones count
        {ARENA_GIVE, ARENA, 0, 2049},         {ARENA_EMPTY, 0, 0, 0},
        {ARENA_TAKE, 2047, ARENA, 2047},      {ARENA_TAKE, 0, ARENA + 2047, 2047},
        {ARENA_TAKE, 1, 0, 2048},
    };
    int n = 0;
    for (const step& s : steps) {
        uint32_t v = call(s.routine, s.size);
        // Giving and emptying are judged by the counter alone, so their return value is not
        // compared.
        if (s.routine == ARENA_TAKE) { EXPECT_EQ(v, s.result) << "step " << n; }
        EXPECT_EQ(LW(ARENA_USED), s.used) << "step " << n;
        n++;
    }
}

TEST_F(PauseMenu, TheMenuEnterBuildsEveryPageInUpperCaseAndTheLeaveReleasesThem) {
    // Starts with a used store. The planted texts need 94 glyphs of 10 bytes, 940 in all, and 1500
    // + 940 would pass the limit of 2048, so the enter has to empty the store before it builds.
    SW(ARENA_USED, 1500);
    call(MENU_ENTER);
    EXPECT_EQ(LBU(VIBRATION_TIMERS_OFF), 1u);
    EXPECT_EQ(LBU(DIM_TARGET), 128u);
    EXPECT_EQ(LBU(DIM_LEVEL), 0u);
    // Follows where the next block should begin: pages in order, captions before items. The empty
    // caption on page 1 takes 0 bytes, so its pointer equals that of the line after it.
    uint32_t expect_at = ARENA, total = 0;
    for (uint32_t k = 0; k < 5; k++) {
        for (uint32_t list = 0; list < 2; list++) {
            const std::vector<line_spec>& lines = list == 0 ? PAGES[k].captions : PAGES[k].items;
            for (uint32_t i = 0; i < lines.size(); i++) {
                uint32_t line = list == 0 ? caption(k, i) : item(k, i);
                std::string want = PAGE_TEXTS.at(lines[i].line);
                // The planted texts keep their lower-case letters; the glyphs are expected in
                // upper case.
                for (char& c : want) c = (char)toupper((unsigned char)c);
                EXPECT_EQ(LBU(line + 2), want.size()) << k << " " << i;
                EXPECT_EQ(LW(line + 4), expect_at) << "page " << k << " line " << i << ": in page order";
                EXPECT_EQ(text_of(line), want);
                expect_at += 10 * (uint32_t)want.size();
                total += 10 * (uint32_t)want.size();
            }
        }
    }
    EXPECT_EQ(LW(ARENA_USED), total) << "the store was emptied first";
    // A second build of a page keeps what it has.
    uint32_t used = LW(ARENA_USED);
    // The lines already have their pointers, so nothing is taken from the store. Building again
    // without this rule would use up space at each call.
    call(BUILD_PAGE, page_layouts[0]);
    EXPECT_EQ(LW(ARENA_USED), used);
    engine.clear();
    call(MENU_LEAVE);
    EXPECT_EQ(LBU(VIBRATION_TIMERS_OFF), 0u);
    // The pointers must be cleared, since the next enter empties the store and a line that kept
    // its old pointer would not be built again.
    for (uint32_t k = 0; k < 5; k++)
        for (uint32_t i = 0; i < PAGES[k].items.size(); i++) EXPECT_EQ(LW(item(k, i) + 4), 0u);
    for (uint32_t k = 0; k < 5; k++) EXPECT_EQ(LW(caption(k, 0) + 4), 0u);
    // The single lines' builders.
    call(ARENA_EMPTY);
    // These calls work because the leave cleared the pointers; a line that still had one would be
    // left as it was.
    call(BUILD_CAPTION, caption(0, 0));
    call(BUILD_ITEM, item(0, 0));
    EXPECT_EQ(text_of(caption(0, 0)), "PAUSA");
    EXPECT_EQ(text_of(item(0, 0)), "SEGUIR");
    call(RELEASE_PAGE, page_layouts[0]);
    EXPECT_EQ(LW(caption(0, 0) + 4), 0u);
}

TEST_F(PauseMenu, LinesAreCentredAndStartByTheirEntryStyle) {
    // Entering comes first because placing works on glyphs that the build has made.
    call(MENU_ENTER);
    engine.clear();
    for (uint32_t k = 0; k < 5; k++) call(PAGE_ROUTINES[k].place);
    // List 0 means captions and 1 means items. The bounds are those expected after capping, so the
    // item planted with 400 is listed with 384. For the narrow bounds, "VOZ" is 8 + 8 + 12 = 28
    // wide and starts at 150 - 14 = 136.
    struct row {
        const char* what;
        uint32_t page, list, i;
        int32_t left, right;
        uint32_t style;
    } rows[] = {
        {"a caption in place", 0, 0, 0, 0, 384, 0},     {"an item from the right", 0, 1, 0, 0, 384, 1},
        {"a scattered item", 0, 1, 2, 0, 384, 2},      {"a right bound past the screen", 2, 1, 0, 0, 384, 1},
        {"narrow bounds", 2, 1, 2, 100, 200, 1},       {"a kerned pair", 3, 1, 1, 0, 384, 0},
        {"a scattered caption", 4, 0, 0, 0, 384, 2},
    };
    for (const row& r : rows) {
        const line_spec& spec = r.list == 0 ? PAGES[r.page].captions[r.i] : PAGES[r.page].items[r.i];
        uint32_t line = r.list == 0 ? caption(r.page, r.i) : item(r.page, r.i);
        std::vector<int32_t> xs = centred_xs(PAGE_TEXTS.at(spec.line) == "seguir" ? "SEGUIR" : text_of(line), r.left,
                                             r.right);
        std::vector<glyph> g = glyphs(line);
        ASSERT_EQ(g.size(), xs.size()) << r.what;
        for (size_t i = 0; i < g.size(); i++) {
            EXPECT_EQ(g[i].tx, xs[i]) << r.what << " glyph " << i;
            EXPECT_EQ(g[i].ty, spec.y) << r.what;
            // The style decides the starting point and leaves the target alone: 0 starts at the
            // target, 1 starts 384 to its right at the same height, 2 starts at the spy's random
            // point (383, 239).
            if (r.style == 0) {
                EXPECT_EQ(std::make_pair(g[i].x, g[i].y), std::make_pair(g[i].tx, g[i].ty)) << r.what;
            }
            if (r.style == 1) {
                EXPECT_EQ(std::make_pair(g[i].x, g[i].y), std::make_pair(g[i].tx + 384, g[i].ty)) << r.what;
            }
            if (r.style == 2) {
                EXPECT_EQ(std::make_pair(g[i].x, g[i].y), std::make_pair(383, 239)) << r.what;
            }
        }
    }
    EXPECT_EQ((int16_t)LHU(item(2, 0) + 10), 384) << "the bound is kept at the screen's edge";
    // The empty caption of page 1 has nothing to centre, start or draw.
    EXPECT_EQ(LBU(caption(1, 0) + 2), 0u);
    // The empty caption shares its address with this line, so a walk that handled one glyph too
    // many would damage the first glyph here.
    EXPECT_EQ(glyphs(caption(1, 1)).front().code, (uint32_t)'S') << "the next line's glyphs are not written over";
    EXPECT_EQ(glyphs(caption(1, 1)).front().tx, centred_xs("SEGURO", 0, 384).front());
}

TEST_F(PauseMenu, ARefusedBlockIsSkippedByEveryWalk) {
    // With 2040 used, the 50 bytes for "PAUSA" bring the total to 2090 and are refused. The
    // counter keeps growing, so the page's other lines get no block either.
    SW(ARENA_USED, 2040);
    call(BUILD_PAGE, page_layouts[0]);
    EXPECT_EQ(LW(caption(0, 0) + 4), 0u);
    // The count stays at 5 although there is no block, so a walk has to test the pointer and can't
    // rely on the count.
    EXPECT_EQ(LBU(caption(0, 0) + 2), 5u);
    // The longest line of this page has 6 glyphs, 60 bytes, so a walk through a null pointer would
    // write well within these 0x200 bytes.
    std::vector<uint8_t> low = guest_read(0x80000000u, 0x200);
    engine.clear();
    call(PLACE_PAGE, page_layouts[0]);
    call(FLY_IN, page_layouts[0]);
    call(DRAW_PAGE, page_layouts[0], 1);
    EXPECT_EQ(guest_read(0x80000000u, 0x200), low) << "nothing is written at address 0";
    // Colour changes may still be logged; what must not appear is a glyph.
    for (const std::string& e : engine) EXPECT_NE(e.substr(0, 5), "glyph") << e;
}

TEST_F(PauseMenu, TheFlyInStepsByTheClockAndSnapsNearTheTarget) {
    call(MENU_ENTER);
    call(PAGE_ROUTINES[0].place);
    uint32_t line = item(0, 0); // from the right
    int32_t tx = glyphs(line)[0].tx;
    // A clock of 0 stands for no earlier step, so the first call sees a gap of 5000.
    SW(FLYIN_CLOCK, 0);
    // Fractions are in 4096ths and round down, which adds up to a pixel when moving left. From 384
    // away, 384 * 614 / 4096 = 57.6 becomes 58, leaving 326; half of that leaves 163; then 163 *
    // 409 / 4096 = 16.3 becomes 17, leaving 146; and 100 ms covers the rest.
    struct step {
        uint32_t clock;
        int32_t x; // glyph 0 afterwards
    } steps[] = {
        {5000, tx + 384 - 58},        // the first step: 614 / 4096 of the way
        {5050, tx + 326 - 163},       // 50 ms: half of it
        {5400, tx + 163 - 17},        // a long gap: 409 / 4096
        {5500, tx},                   // 100 ms: the whole way
    };
    for (const step& s : steps) {
        clock = s.clock;
        call(FLY_IN, page_layouts[0]);
        EXPECT_EQ(glyphs(line)[0].x, s.x) << s.clock;
        EXPECT_EQ(LW(FLYIN_CLOCK), s.clock);
    }
    // Steps of 17 ms bring every glyph of every page home, the last ten pixels at once.
    for (uint32_t k = 0; k < 5; k++) call(PAGE_ROUTINES[k].place);
    // Each fly-in stores the clock, so a second page moved in the same frame would find no time
    // gone by and stand still. That is why a page runs its 40 steps before the next one begins.
    for (uint32_t k = 0; k < 5; k++) // the fly-in clock is shared: one page at a time
        for (int f = 0; f < 40; f++) {
            clock += 17;
            call(PAGE_ROUTINES[k].fly_in);
        }
    for (uint32_t k = 0; k < 5; k++)
        for (uint32_t i = 0; i < PAGES[k].items.size(); i++)
            for (const glyph& g : glyphs(item(k, i)))
                EXPECT_EQ(std::make_pair(g.x, g.y), std::make_pair(g.tx, g.ty)) << "page " << k << " item " << i;
    // The single-line moves.
    call(PAGE_ROUTINES[0].place);
    // 4096 is the whole way, so a single call brings the item to its target.
    call(MOVE_ITEM, item(0, 0), 4096);
    EXPECT_EQ(glyphs(item(0, 0))[0].x, tx);
    call(START_CAPTION, caption(4, 0));
    // 2048 is half the way. "FIN" has its first target at 192 - 11 = 181, so the glyph goes from
    // 383 to 383 - 101 = 282.
    call(MOVE_CAPTION, caption(4, 0), 2048);
    glyph g = glyphs(caption(4, 0))[0];
    EXPECT_EQ(g.x, 383 + ((g.tx - 383) >> 1));
    call(CENTRE_CAPTION, caption(0, 0));
    call(CENTRE_ITEM, item(0, 1));
    call(START_ITEM, item(0, 1));
}

TEST_F(PauseMenu, PointsAreNearWhenLessThanTenApartBothWays) {
    // Puts x in the low half and y in the high half. The mask keeps the sign bits of a negative x
    // out of y: (-5, -5) becomes 0xFFFBFFFB.
    auto pack = [](int32_t x, int32_t y) { return ((uint32_t)x & 0xFFFF) | ((uint32_t)y << 16); };
    // A difference of 9 is near and 10 is not, and one axis at 10 is enough to fail. The rows with
    // negative values check that the halves are read as signed: -5 and 4 are 9 apart.
    struct row {
        int32_t ax, ay, bx, by;
        uint32_t near;
    } rows[] = {{0, 0, 9, 9, 1},      {0, 0, 10, 0, 0},    {0, 0, 0, -10, 0},  {-5, -5, 4, 4, 1},
                {100, 50, 91, 41, 1}, {-300, 0, -291, 0, 1}, {-300, 0, -290, 0, 0}, {5, 200, 5, 209, 1}};
    for (const row& r : rows)
        EXPECT_EQ(call(NEAR, pack(r.ax, r.ay), pack(r.bx, r.by)), r.near) << r.ax << "," << r.ay << " " << r.bx << "," << r.by;
}

// ---------------------------------------------------------------------------
// Drawing

TEST_F(PauseMenu, AFrameBeginsWithTheViewsAndOneDimStep) {
    // The level rises by 15 and stops at the target, so 120 gives 128 and not 135. Going down, 5
    // becomes 4, a step of 1.
    struct row {
        uint32_t target, level, after;
    } rows[] = {{128, 0, 15}, {128, 120, 128}, {128, 128, 128}, {0, 5, 4}, {0, 0, 0}};
    for (const row& r : rows) {
        SB(DIM_TARGET, r.target);
        SB(DIM_LEVEL, r.level);
        engine.clear();
        call(FRAME_BEGIN);
        EXPECT_EQ(LBU(DIM_LEVEL), r.after);
        // The order matters to this check: three engine calls, the views, and then the dim with
        // the level already stepped.
        EXPECT_EQ(engine, (strings{"engine +88", "engine +12", "engine +20", "views", "dim " + std::to_string(r.after)}));
    }
    engine.clear();
    call(FRAME_END);
    EXPECT_EQ(engine, (strings{"engine +24", "engine +16"}));
    // The target is cleared first, so the 128 found afterwards must come from the call.
    SB(DIM_TARGET, 0);
    call(DIM_TARGET_SET);
    EXPECT_EQ(LBU(DIM_TARGET), 128u);
}

TEST_F(PauseMenu, APageIsDrawnBlueAndWhiteWithOneItemRed) {
    call(MENU_ENTER);
    call(PAGE_ROUTINES[0].place);
    const uint32_t highlight = 2;
    engine.clear();
    // The added 0x100 shows that just the low byte of the highlight is used.
    call(DRAW_PAGE, page_layouts[0], 0x100 + highlight);
    // Captions are drawn in blue and items in white. Red is set right before the highlighted item
    // and white right after it, so the colour doesn't spill over to the next item.
    strings want = {"colour 255 255 255", "colour 0 0 255"};
    auto add = [&want, this](uint32_t line) {
        // Expects the current position rather than the target. Item 2 is scattered and has not
        // flown in yet, so its glyphs are still at (383, 239).
        for (const glyph& g : glyphs(line))
            want.push_back(std::string("glyph ") + (char)g.code + " " + std::to_string(g.x) + " " + std::to_string(g.y));
    };
    add(caption(0, 0));
    want.push_back("colour 255 255 255");
    for (uint32_t i = 0; i < 4; i++) {
        if (i == highlight) want.push_back("colour 255 0 0");
        add(item(0, i));
        if (i == highlight) want.push_back("colour 255 255 255");
    }
    EXPECT_EQ(engine, want);
}

TEST_F(PauseMenu, EveryPagesFramesHighlightTheirItem) {
    call(MENU_ENTER);
    for (uint32_t k = 0; k < 5; k++) {
        call(PAGE_ROUTINES[k].place);
        // Frame i highlights item i. Pages without frames in the table skip this loop and just
        // have their place and fly-in routines run.
        for (uint32_t i = 0; i < PAGE_ROUTINES[k].frames.size(); i++) {
            engine.clear();
            call(PAGE_ROUTINES[k].frames[i]);
            // Guards the fixed index 3 below: the views come after the three engine calls that
            // open a frame.
            ASSERT_GE(engine.size(), 5u);
            EXPECT_EQ(engine[3], "views") << k << " " << i;
            auto red = std::find(engine.begin(), engine.end(), "colour 255 0 0");
            ASSERT_NE(red, engine.end()) << k << " " << i;
            // The first glyph after the red colour must be the first letter of the highlighted
            // item, which ties the colour to the right line.
            EXPECT_EQ((red + 1)->substr(0, 7), std::string("glyph ") + (char)glyphs(item(k, i))[0].code) << k << " " << i;
            EXPECT_EQ(engine.back(), "engine +16") << k << " " << i;
        }
        call(PAGE_ROUTINES[k].fly_in);
    }
}

TEST_F(PauseMenu, FreeStringsAreMeasuredWithPairsAndCentred) {
    const uint32_t S = 0x80050000u;
    guest_write_string(S, "AVAL");
    // 8 + 8 + 8 + 12 - 2 = 34: the pair is counted where A is followed by V, and not for the V
    // followed by A.
    int32_t w = (int32_t)(char_width('A') * 2 + char_width('V') + char_width('L')) + KERN_AV;
    EXPECT_EQ(call(STRING_WIDTH, S), (uint32_t)w);
    guest_write_string(S + 16, "");
    EXPECT_EQ(call(STRING_WIDTH, S + 16), 0u);
    engine.clear();
    // The x passed is the middle of the text, and the colours 0x101 and 0x202 are cut to their low
    // bytes 1 and 2. The text starts at 200 - 17 = 183 and its glyphs fall at 183, 189, 197 and
    // 205.
    widgets_test::call_n(FREE_STRING, {S, 200, 50, 0x101, 0x202, 3});
    int32_t x = 200 - w / 2;
    strings want = {"colour 1 2 3"};
    const std::string s = "AVAL";
    for (size_t i = 0; i < s.size(); i++) {
        want.push_back(std::string("glyph ") + s[i] + " " + std::to_string(x) + " 50");
        x += (int32_t)char_width((uint8_t)s[i]) + (i == 0 ? KERN_AV : 0);
    }
    EXPECT_EQ(engine, want);
}

// ---------------------------------------------------------------------------
// Sound and the jukebox

TEST_F(PauseMenu, VolumesStepToTheNextBandsEdge) {
    // Stepping up goes to the first value of the next band and stepping down to the last value of
    // the band below, so 51 gives 77 or 50. In the lowest band the way down ends at 0 with the
    // flag clear, even from 25 where the value does change. From 26 the result is also 0, but the
    // flag is set. Up has its flag clear at 255.
    struct row {
        uint32_t v, up, up_flag, down, down_flag;
    } rows[] = {{0, 26, 1, 0, 0},     {25, 26, 1, 0, 0},    {26, 51, 1, 0, 1},    {51, 77, 1, 50, 1},
                {229, 230, 1, 203, 1}, {230, 255, 1, 229, 1}, {254, 255, 1, 229, 1}, {255, 255, 0, 254, 1}};
    for (const row& r : rows) {
        // The added 0x100 must not matter: the volume is read as a byte.
        EXPECT_EQ(call(BAND_UP, 0x100 + r.v), r.up) << r.v;
        EXPECT_EQ(LBU(STEP_FLAGS + 1), r.up_flag) << r.v;
        EXPECT_EQ(call(BAND_DOWN, 0x100 + r.v), r.down) << r.v;
        EXPECT_EQ(LBU(STEP_FLAGS), r.down_flag) << r.v;
    }
}

TEST_F(PauseMenu, VolumeItemsApplyAtOnceAndClickOnlyOnChange) {
    struct row {
        const char* what;
        uint32_t routine, effects, music, announcer;
        strings sounds;
        uint32_t effects_after, music_after, announcer_after;
    } rows[] = {
        {"effects up", EFFECTS_UP, 200, 100, 50, {"effects 204", "click 49"}, 204, 100, 50},
        {"effects up at the top", EFFECTS_UP, 255, 100, 50, {}, 255, 100, 50},
        {"effects down", EFFECTS_DOWN, 200, 100, 50, {"effects 178", "click 49"}, 178, 100, 50},
        {"announcer down within the lowest band", ANNOUNCER_DOWN, 200, 100, 20, {"announcer 0"}, 200, 100, 0},
        {"announcer up", ANNOUNCER_UP, 200, 100, 50, {"announcer 51", "click 49"}, 200, 100, 51},
        // The click sounds at the music level; the effects take their own level back.
        {"music down", MUSIC_DOWN, 200, 100, 50, {"effects 76", "music 76", "click 49", "effects 200"}, 200, 76, 50},
        {"music up", MUSIC_UP, 200, 100, 50, {"effects 102", "music 102", "click 49", "effects 200"}, 200, 102, 50},
        {"music up from the top band", MUSIC_UP, 10, 240, 50, {"effects 255", "music 255", "click 49", "effects 10"}, 10, 255, 50},
        {"music down at the bottom", MUSIC_DOWN, 200, 0, 50, {}, 200, 0, 50},
    };
    for (const row& r : rows) {
        volumes(r.effects, r.music, r.announcer);
        sounds.clear();
        call(r.routine);
        EXPECT_EQ(sounds, r.sounds) << r.what;
        // The stored effects volume must be unchanged after a music step, although the effects
        // service was set to the music level for a moment.
        EXPECT_EQ(LBU(settings + 2166), r.effects_after) << r.what;
        EXPECT_EQ(LBU(settings + 2167), r.music_after) << r.what;
        EXPECT_EQ(LBU(settings + 2170), r.announcer_after) << r.what;
    }
}

TEST_F(PauseMenu, TheSoundPageShowsTheVolumesInTensOfPerCent) {
    const uint32_t T = 0x80050000u;
    volumes(255, 25, 128);
    // The texts come in the order effects, announcer, music. Percentages are cut down to tens: 128
    // of 255 is 50.2 and shows 50%, while 25 is 9.8 and shows 0%.
    call(VOLUME_TEXTS, T, T + 8, T + 16);
    EXPECT_EQ(guest_read_string(T), "100%");
    EXPECT_EQ(guest_read_string(T + 8), "50%");
    EXPECT_EQ(guest_read_string(T + 16), "0%");
    call(MENU_ENTER);
    call(PAGE_ROUTINES[2].place);
    // 204 is 80% and 51 is 20% of 255, so the two texts begin with different digits and can be
    // told apart in the log.
    volumes(204, 51, 0);
    struct row {
        uint32_t routine;
        std::string effects_colour, music_colour;
    } rows[] = {{SOUND_FRAMES[0], "colour 255 0 0", "colour 255 255 255"},
                {SOUND_FRAMES[1], "colour 255 255 255", "colour 255 255 255"},
                {SOUND_FRAMES[2], "colour 255 255 255", "colour 255 0 0"}};
    for (const row& r : rows) {
        engine.clear();
        call(r.routine);
        // The two volumes are drawn after the page, each after its colour.
        auto at = std::find(engine.begin(), engine.end(), "glyph 8 " + std::to_string(240 - (int32_t)(char_width('8') + char_width('0') + char_width('%')) / 2) + " 105");
        ASSERT_NE(at, engine.end());
        // The entry just before the first digit must be the colour, which shows that it was set
        // for this text and not left over from the page.
        EXPECT_EQ(*(at - 1), r.effects_colour);
        auto music = std::find(at, engine.end(), "glyph 2 " + std::to_string(240 - (int32_t)(char_width('2') + char_width('0') + char_width('%')) / 2) + " 130");
        ASSERT_NE(music, engine.end());
        EXPECT_EQ(*(music - 1), r.music_colour);
        EXPECT_EQ(engine.back(), "engine +16");
    }
}

TEST_F(PauseMenu, TheJukeboxRestartsNamesAndStepsThroughTheSongs) {
    guest_write_string(0x80051000u, "ARTISTA CINCO");
    guest_write_string(0x80051100u, "TITULO CINCO");
    // The two tables hold one pointer per song, the artist in the first and the title in the
    // second. They lie 0x34 = 52 bytes apart, room for 13 songs, which fits the wrap from 12 to 0
    // below.
    SW(0x800BE8CCu + 4 * 5, 0x80051000u);
    SW(0x800BE900u + 4 * 5, 0x80051100u);
    current_song = 5;
    call(MENU_ENTER);
    call(JUKEBOX_PLACE);
    EXPECT_EQ(sounds, (strings{"song 5"})) << "placing the page restarts the song";
    call(JUKEBOX_FLY_IN);
    for (uint32_t f = 0; f < 2; f++) {
        engine.clear();
        call(JUKEBOX_FRAMES[f]);
        // Collects the letter of each glyph entry, the character at index 6, in drawing order. A
        // name drawn in one go, its spaces included, can then be found as a substring.
        std::string drawn;
        for (const std::string& e : engine)
            if (e.substr(0, 6) == "glyph ") drawn += e[6];
        EXPECT_NE(drawn.find("ARTISTA CINCO"), std::string::npos) << drawn;
        EXPECT_NE(drawn.find("TITULO CINCO"), std::string::npos) << drawn;
        auto red = std::find(engine.begin(), engine.end(), "colour 255 0 0");
        ASSERT_NE(red, engine.end());
        EXPECT_EQ((red + 1)->substr(0, 7), std::string("glyph ") + (char)glyphs(item(3, f))[0].code);
    }
    // A change stops the music before starting the next song. The number wraps at both ends: 12
    // goes on to 0, and 0 goes back to 12.
    struct row {
        uint32_t routine, current;
        strings sounds;
    } rows[] = {{JUKE_NEXT, 5, {"stop", "song 6"}}, {JUKE_NEXT, 12, {"stop", "song 0"}},
                {JUKE_PREVIOUS, 0, {"stop", "song 12"}}, {JUKE_PREVIOUS, 7, {"stop", "song 6"}},
                {MUSIC_STOP, 7, {"stop"}}};
    for (const row& r : rows) {
        current_song = r.current;
        sounds.clear();
        call(r.routine);
        EXPECT_EQ(sounds, r.sounds);
    }
}

TEST_F(PauseMenu, TheJukeboxTakesTheMusicFoldersSongsAndNames) {
    music_folder folder;
    // Entry 16 of the file names song 14 of the menu, and its two parts are drawn in upper case as
    // artist and title.
    write_file(folder.music("songs.txt"), "16 = Grupo - Final\n");
    SetUp(); // the folder's player starts from a fresh guest: the menu's runtime again
    uint32_t regs[32];
    std::memcpy(regs, R, sizeof regs);
    ::testing::internal::CaptureStderr();
    spu_song_names();
    ::testing::internal::GetCapturedStderr();
    std::memcpy(R, regs, sizeof regs); // the names are built outside any guest call
    // Later checks depend on this count: with 15 songs the last one is 14.
    ASSERT_EQ(nsongs, 15);
    current_song = 14;
    call(MENU_ENTER);
    call(JUKEBOX_PLACE);
    EXPECT_EQ(sounds, (strings{"song 14"}));
    engine.clear();
    call(JUKEBOX_FRAMES[0]);
    std::string drawn;
    for (const std::string& e : engine)
        if (e.substr(0, 6) == "glyph ") drawn += e[6];
    EXPECT_NE(drawn.find("GRUPO"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("FINAL"), std::string::npos) << drawn;
    // The wrap follows the new count. Song 12, the last one without the folder, now goes on to 13,
    // and 0 goes back to 14.
    struct row {
        uint32_t routine, current;
        strings sounds;
    } rows[] = {{JUKE_NEXT, 14, {"stop", "song 0"}}, {JUKE_NEXT, 12, {"stop", "song 13"}},
                {JUKE_PREVIOUS, 0, {"stop", "song 14"}}};
    for (const row& r : rows) {
        current_song = r.current;
        sounds.clear();
        call(r.routine);
        EXPECT_EQ(sounds, r.sounds);
    }
}

TEST_F(PauseMenu, TheEmptyCallbacksChangeNothing) {
    // Compares guest memory from 0x80010000 up to 0x80200000, which takes in the menu's data and
    // the glyph store; the first 64 KB are left out.
    std::vector<uint8_t> before = guest_read(0x80000000u + 0x10000, 0x1F0000);
    call(NOTHING_1);
    call(NOTHING_2);
    call(CLOSE);
    call(ARENA_GIVE, ARENA);
    EXPECT_EQ(guest_read(0x80000000u + 0x10000, 0x1F0000), before);
}

} // namespace
