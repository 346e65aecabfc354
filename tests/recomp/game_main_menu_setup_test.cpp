// The two-player car set-up on the front end's runtime with the real car catalogue: the routes
// and enter variants, both players stepping over the ends of the game's car ids (a mod car
// reachable only through the main menu's catalogue steps), confirm refused for a car that
// cannot be chosen, back, the all-confirmed event, the page timer and the load requests (also
// across the clock's wrap, and losing to the one pending event), the input's masks, alternation
// and hold-to-repeat, the texts and lists, the bars, the draw step with the placeholder model,
// the preview places, the slides, the leave and the cancel.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/mods/car_catalog.h"
#include "runtime/settings/settings_model.h"
#include "tests/recomp/game_input_support.h"
#include "tests/recomp/game_main_menu_support.h"
#include "tests/support/functable_edit.h"

using namespace main_menu_test;

namespace {

constexpr uint32_t PREVIEW_SCALE_TARGETS = PREVIEW_TARGET_SCALE;
constexpr uint32_t FADE_UP = 0x8008AD7Cu, FADE_DOWN = 0x8008AD90u, BACKDROP_LOAD = 0x800836C0u;
// The layout, slot and slide routines below are not replaced by doubles in these tests. They are
// wrapped by spy, so their real effect still happens while their arguments are recorded.
constexpr uint32_t LAYOUT_ENTER = 0x8008318Cu, LAYOUT_LEAVE = 0x800831BCu, LAYOUT_SETTLE = 0x80083278u;
constexpr uint32_t LAYOUT_SLIDE = 0x80082E48u, SLOT_RESET = 0x80084780u;

// A preview slot as the tests read it: target scale, position (pivot) and target.
struct slot_view {
    // The scale is fixed point with 4096 as 1, so 8192 is twice the size and 6144 is 1.5. The
    // places are in the units that plane returns, not in the virtual coordinates the case tables
    // are written in.
    int32_t scale, x, y, target_x, target_y;
    bool operator==(const slot_view& o) const {
        return scale == o.scale && x == o.x && y == o.y && target_x == o.target_x && target_y == o.target_y;
    }
};
// The test library finds this operator by the argument's namespace and uses it to print both slots
// when a comparison fails. Without it a mismatch would show as raw bytes.
std::ostream& operator<<(std::ostream& os, const slot_view& v) {
    return os << "{scale " << v.scale << " at " << v.x << "," << v.y << " to " << v.target_x << "," << v.target_y
              << "}";
}
slot_view slot(uint32_t s) {
    // Scales lie one word per slot, while positions and targets take 16 bytes per slot with x in
    // the first word and y in the second. Slot 1's target y is therefore at PREVIEW_TARGETS + 20.
    return {(int32_t)LW(PREVIEW_SCALE_TARGETS + 4 * s), (int32_t)LW(PREVIEW_POSITIONS + 16 * s),
            (int32_t)LW(PREVIEW_POSITIONS + 16 * s + 4), (int32_t)LW(PREVIEW_TARGETS + 16 * s),
            (int32_t)LW(PREVIEW_TARGETS + 16 * s + 4)};
}
// A marker for words that a routine is expected to leave alone. A word that still reads 0x5EED
// after the call was not given a new value, so the tables can state what is untouched as well as
// what is written.
constexpr int32_t KEPT = 0x5EED;
// Call this after the set-up and directly before the routine under test. Anything in between that
// writes a slot would remove the marks and make a kept value look changed.
void mark_slots(void) {
    for (uint32_t s = 0; s < 2; s++) {
        SW(PREVIEW_SCALE_TARGETS + 4 * s, KEPT);
        for (uint32_t k = 0; k < 2; k++) {
            SW(PREVIEW_POSITIONS + 16 * s + 4 * k, KEPT);
            SW(PREVIEW_TARGETS + 16 * s + 4 * k, KEPT);
        }
    }
}
// A slot view from virtual places (-1: the marked value kept).
slot_view expect_slot(int32_t scale, int32_t x, int32_t y, int32_t tx, int32_t ty) {
    // The sign of x alone decides for the pair: with x at -1 both words are expected to hold the
    // mark and y is not looked at. The target pair below follows tx in the same way.
    std::pair<int32_t, int32_t> p = x < 0 ? std::make_pair(KEPT, KEPT) : plane((uint32_t)x, (uint32_t)y);
    std::pair<int32_t, int32_t> t = tx < 0 ? std::make_pair(KEPT, KEPT) : plane((uint32_t)tx, (uint32_t)ty);
    return {scale, p.first, p.second, t.first, t.second};
}

// Records the calls of a landed routine and runs it (sandbox_fake_calls lists them).
std::map<uint32_t, void (*)(void)> spied;
void spy(uint32_t addr) {
    // A second wrap would read the recording double out of the slot as the real routine and
    // forward to it instead of to the game's code. The early return lets a test call spy inside
    // its case loop.
    if (spied.count(addr)) return;
    // The routine's pointer has to be read before sandbox_fake replaces the slot's entry, and the
    // lambda keeps it by value.
    void (*real)(void) = *psx_slot(addr);
    spied[addr] = real;
    sandbox_fake(addr, [real](const sandbox_args& a) {
        // The real routine takes its arguments from the registers, so the four recorded ones are
        // put back in R[4] to R[7] before it runs. Arguments on the stack are not restored here.
        for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
        real();
    });
}
// The calls a spied routine had since `from`.
std::vector<sandbox_args> calls_since(uint32_t addr, size_t from) {
    // The recorded list grows over the whole test, so a caller notes its size before the step it
    // checks and passes that as `from`. The result is a copy, which later calls do not change.
    const std::vector<sandbox_args>& all = sandbox_fake_calls(addr);
    return std::vector<sandbox_args>(all.begin() + (long)from, all.end());
}

uint32_t car_of(uint32_t p) { return LBU((p == 0 ? PROFILE_1 : PROFILE_2) + PROFILE_CAR_AT); }
void set_car(uint32_t p, uint32_t id) { SB((p == 0 ? PROFILE_1 : PROFILE_2) + PROFILE_CAR_AT, id); }
void lock_car(uint32_t p, uint32_t id) {
    // The cars that may be chosen are one bit each in two words: ids below 32 in the low word, the
    // others in the high one. For car 40 this clears bit 8 of the high word, for car 9 bit 9 of
    // the low word.
    uint32_t at = (p == 0 ? PROFILE_1 : PROFILE_2) + (id < 32 ? PROFILE_CARS_LOW_AT : PROFILE_CARS_HIGH_AT);
    SW(at, LW(at) & ~(1u << (id % 32)));
}
// Field f of car c in the catalogue's text table: a text that names both.
std::string field_text(uint32_t c, uint32_t f) { return "C" + std::to_string(c) + "F" + std::to_string(f); }
void plant_fields(uint32_t c) {
    // A car's row is 100 bytes, five texts of 20 bytes each, so field 3 of car 7 is at 760 from
    // the table's start. The planted texts such as C7F3 fit their 20 bytes with the end mark. The
    // table's address goes through car_catalog_relocate, so the texts land where the catalogue
    // keeps the table.
    for (uint32_t f = 0; f < 5; f++) guest_write_string(car_catalog_relocate(CAR_TEXT_TABLE) + 100 * c + 20 * f, field_text(c, f));
}
// The runtime's numbered texts read as L and their number in these tests, so line(97) is the text
// a car that cannot be chosen shows in place of its name.
std::string line(uint32_t n) { return "L" + std::to_string(n); }

// The fixture starts the runtime in the original look and lists ALL_EVENTS for the machine. The
// tests below call single routines in the sandbox and read back the bytes they leave, so a test
// sets the player count, confirmed bytes and cars it depends on.
class CarSetupScreen : public ::testing::Test {
protected:
    menu_runtime mr;
    std::string placeholder;
    void SetUp() override {
        mr.start(1);
        machine_listing(ALL_EVENTS);
        // The map is a global and outlives a test. If it kept its entries, spy would return early
        // in the next test and leave the routine unrecorded there.
        spied.clear();
        machine_listing(ALL_EVENTS);
        // The text is read from the game's data and not spelled out, so the list expectations
        // follow whatever that data holds.
        placeholder = guest_read_string(guest_data_addr("placeholder_text"));
    }
    void TearDown() override { mr.stop(); }
    std::vector<uint32_t> run(uint32_t routine) {
        // Posts are recorded even when the machine refuses them, and one event left pending would
        // make it refuse the next. Clearing both first makes the returned list this call's own and
        // lets pending() be read for this call afterwards.
        posted().clear();
        clear_pending();
        sandbox_call(routine);
        return posted();
    }
    std::vector<std::string> column(uint32_t p) const {
        std::vector<std::string> v;
        uint32_t layout = p == 0 ? mr.setup_1 : mr.setup_2;
        for (uint32_t k = 0; k < 3; k++) {
            item_view i = item_at(layout, k);
            // The colour is folded into the text, so one comparison covers both: a red value of
            // 100 marks the entry as grey, and any other value adds nothing.
            v.push_back(i.text + (i.red == 100 ? " (grey)" : ""));
        }
        return v;
    }
    int sounds(uint32_t id) const {
        int n = 0;
        // Whole log lines are compared, so id 5 does not also count the sound lines of 53. Clear
        // the log first when a count must belong to a single step.
        for (const std::string& l : mr.fe.rt.log) n += l == "sound " + std::to_string(id);
        return n;
    }
};

// ---------------------------------------------------------------------------
// Routes, enter, previews

TEST_F(CarSetupScreen, TheRoutesPostByPlayerCountAndConfirmation) {
    // The entry route tells one player from two by 86 and 87. In the second route two players give
    // 54 while player 1 is the one locked in and 55 while it is player 2; one player still
    // choosing gives 55 as well.
    struct route_case {
        uint32_t routine, players, confirmed_1, confirmed_2, event;
    } cases[] = {
        {SETUP_ROUTE, 1, 0, 0, 86},   {SETUP_ROUTE, 2, 0, 0, 87},   {FIRST_ROUTE, 1, 0, 1, 92},
        {FIRST_ROUTE, 2, 1, 0, 93},   {SECOND_ROUTE, 2, 1, 0, 54},  {SECOND_ROUTE, 2, 0, 1, 55},
        {SECOND_ROUTE, 1, 0, 0, 55},
    };
    for (const route_case& c : cases) {
        SB(PLAYER_COUNT, c.players);
        SB(CONFIRMED, c.confirmed_1);
        SB(CONFIRMED + 1, c.confirmed_2);
        EXPECT_EQ(run(c.routine), std::vector<uint32_t>{c.event})
            << std::hex << c.routine << std::dec << " players " << c.players;
    }
    // Every player locked in: 88 (one player needs only player 1; any other count nothing).
    struct all_case {
        uint32_t players, confirmed_1, confirmed_2;
        bool posts;
    } all[] = {{1, 1, 0, true}, {1, 0, 1, false}, {2, 1, 0, false}, {2, 0, 1, false}, {2, 1, 1, true}, {3, 1, 1, false}};
    for (const all_case& c : all) {
        SB(PLAYER_COUNT, c.players);
        SB(CONFIRMED, c.confirmed_1);
        SB(CONFIRMED + 1, c.confirmed_2);
        // An empty expectation matters as much as the 88: two players with a single one locked in
        // must post nothing, or the screen would be left while the other is still choosing.
        EXPECT_EQ(run(ALL_CONFIRMED), c.posts ? std::vector<uint32_t>{88} : std::vector<uint32_t>{})
            << c.players << " players, " << c.confirmed_1 << c.confirmed_2;
    }
    EXPECT_TRUE(run(SETUP_NOTHING).empty());
}

TEST_F(CarSetupScreen, TheEnterVariantsKeepTheCarsAndPlaceThePreviews) {
    struct enter_case {
        const char* what;
        uint32_t routine, players;
        std::string backdrop;
        slot_view slots[2];
        uint32_t fresh[2]; // players whose confirmed, page and list bytes are set afresh
        uint32_t layouts;  // layouts laid out
    };
    // Both variants grow the car to 6144, which is 1.5, and set the position equal to the target,
    // so the car appears in place without travelling. With one player slot 1 must keep its marks.
    const enter_case cases[] = {
        {"one player", SETUP_ONE, 1, "SETUP1",
         {expect_slot(6144, 375, 425, 375, 425), expect_slot(KEPT, -1, -1, -1, -1)}, {1, 0}, 1},
        {"two players", SETUP_TWO, 2, "SETUP2",
         {expect_slot(6144, 375, 610, 375, 610), expect_slot(6144, 625, 610, 625, 610)}, {1, 1}, 2},
    };
    for (const enter_case& c : cases) {
        SCOPED_TRACE(c.what);
        SB(PLAYER_COUNT, c.players);
        set_car(0, 12);
        set_car(1, 40);
        for (uint32_t p = 0; p < 2; p++) {
            // The value 9 is neither 0 nor 1, the values an enter variant writes, so a byte that
            // still reads 9 was left alone. With one player this is how player 2's bytes are shown
            // to be untouched.
            SB(CONFIRMED + p, 9);
            SB(main_menu_test::PAGES + p, 9);
            SB(LIST_STALE + p, 9);
        }
        // Set to 1 beforehand so that the 0 expected after the call can come only from the enter
        // routine starting its fade.
        SB(FADE_LEAVING, 1);
        mark_slots();
        mr.fe.texture_sets.clear();
        spy(LAYOUT_ENTER);
        size_t from = sandbox_fake_calls(LAYOUT_ENTER).size();
        run(c.routine);
        // Both players' cars are remembered, player 2's 40 also when one player enters. These two
        // bytes are what SETUP_CANCEL later copies back into the profiles.
        EXPECT_EQ(LBU(ENTRY_CARS), 12u);
        EXPECT_EQ(LBU(ENTRY_CARS + 1), 40u);
        for (uint32_t p = 0; p < 2; p++) {
            EXPECT_EQ(slot(p), c.slots[p]) << "slot " << p;
            // A fresh player starts not locked in, on page 1 and with a stale list, so the next
            // list step writes the neighbours at once.
            EXPECT_EQ(LBU(CONFIRMED + p), c.fresh[p] ? 0u : 9u) << p;
            EXPECT_EQ(LBU(main_menu_test::PAGES + p), c.fresh[p] ? 1u : 9u) << p;
            EXPECT_EQ(LBU(LIST_STALE + p), c.fresh[p] ? 1u : 9u) << p;
        }
        EXPECT_EQ(LBU(FADE_LEAVING), 0u) << "the fade up started";
        ASSERT_EQ(mr.fe.texture_sets.size(), 1u);
        // The comparison stops after six characters, so any variant of the backdrop whose name
        // starts this way passes.
        EXPECT_EQ(mr.fe.texture_sets[0].substr(0, 6), c.backdrop);
        std::vector<sandbox_args> laid = calls_since(LAYOUT_ENTER, from);
        // One layout is entered for one player and two for two, player 1's first.
        ASSERT_EQ(laid.size(), c.layouts);
        EXPECT_EQ(laid[0].a[0], mr.setup_1);
        if (c.layouts == 2) { EXPECT_EQ(laid[1].a[0], mr.setup_2); }
    }
}

TEST_F(CarSetupScreen, PreviewsRestartAndLoadedCarsTakeTheirPlaces) {
    struct place_case {
        const char* what;
        uint32_t routine, players, ready[2];
        slot_view slots[2];
    };
    // A restart writes scale, target and reset. Player 1 alone keeps its position and so moves to
    // (410, 525), while with two players position and target are equal and the car stands still at
    // once. The routines for a loaded car write the target alone, and do so only when that
    // player's ready byte is set.
    const place_case cases[] = {
        {"player 1 alone restarts in front, grown to 2", PREVIEW_RESTART[0], 1, {0, 0},
         {expect_slot(8192, -1, -1, 410, 525), expect_slot(KEPT, -1, -1, -1, -1)}},
        {"player 1 beside player 2, grown to 1.75", PREVIEW_RESTART[0], 2, {0, 0},
         {expect_slot(7168, 325, 610, 325, 610), expect_slot(KEPT, -1, -1, -1, -1)}},
        {"player 2 restarts on its side", PREVIEW_RESTART[1], 2, {0, 0},
         {expect_slot(KEPT, -1, -1, -1, -1), expect_slot(7168, 675, 610, 675, 610)}},
        {"player 1's loaded car alone", LOADED_PLACE[0], 1, {1, 0},
         {expect_slot(KEPT, -1, -1, 325, 525), expect_slot(KEPT, -1, -1, -1, -1)}},
        {"player 1's loaded car beside", LOADED_PLACE[0], 2, {1, 0},
         {expect_slot(KEPT, -1, -1, 325, 610), expect_slot(KEPT, -1, -1, -1, -1)}},
        {"player 1's car not loaded stays", LOADED_PLACE[0], 2, {0, 1},
         {expect_slot(KEPT, -1, -1, -1, -1), expect_slot(KEPT, -1, -1, -1, -1)}},
        {"player 2's loaded car", LOADED_PLACE[1], 2, {0, 1},
         {expect_slot(KEPT, -1, -1, -1, -1), expect_slot(KEPT, -1, -1, 675, 610)}},
        {"player 2's car not loaded stays", LOADED_PLACE[1], 2, {1, 0},
         {expect_slot(KEPT, -1, -1, -1, -1), expect_slot(KEPT, -1, -1, -1, -1)}},
    };
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.what);
        SB(PLAYER_COUNT, c.players);
        SB(READY, c.ready[0]);
        SB(READY + 1, c.ready[1]);
        mark_slots();
        // The wrap is made in the first round and the later calls return early. The count taken
        // next separates this case's resets from those of earlier rows.
        spy(SLOT_RESET);
        size_t from = sandbox_fake_calls(SLOT_RESET).size();
        sandbox_call(c.routine);
        for (uint32_t s = 0; s < 2; s++) EXPECT_EQ(slot(s), c.slots[s]) << "slot " << s;
        if (c.routine == PREVIEW_RESTART[0] || c.routine == PREVIEW_RESTART[1]) {
            std::vector<sandbox_args> resets = calls_since(SLOT_RESET, from);
            ASSERT_EQ(resets.size(), 1u) << "the slot's motion reset";
            // The argument is the slot number, so a restart of player 2 that reset slot 0 would be
            // caught here even when the places came out right.
            EXPECT_EQ(resets[0].a[0], c.routine == PREVIEW_RESTART[0] ? 0u : 1u);
        }
    }
}

// ---------------------------------------------------------------------------
// Cars, confirm and back

TEST_F(CarSetupScreen, BothPlayersStepTheGamesCarsAcrossTheEnds) {
    // The game's own ids run from 0 to 40 and the steps wrap at both ends: previous from 0 gives
    // 40, next from 40 gives 0. From 77, above that range, next goes to 0 but previous just
    // subtracts one and gives 76.
    SB(PLAYER_COUNT, 2);
    struct step_case {
        uint32_t player, routine, before, after;
    } cases[] = {
        {0, SETUP_PREVIOUS[0], 0, 40}, {0, SETUP_NEXT[0], 40, 0},  {0, SETUP_NEXT[0], 12, 13},
        {1, SETUP_PREVIOUS[1], 0, 40}, {1, SETUP_NEXT[1], 40, 0},  {1, SETUP_PREVIOUS[1], 7, 6},
        // A mod car in the profile: next goes back to the game's first car, previous one down.
        {0, SETUP_NEXT[0], 77, 0},     {1, SETUP_PREVIOUS[1], 77, 76},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "player " << c.player + 1 << " from " << c.before);
        set_car(c.player, c.before);
        // The other player gets a car that no row steps to, so a step on the wrong profile shows
        // up as something other than 20.
        set_car(1 - c.player, 20);
        SB(LIST_STALE + c.player, 0);
        SB(CONFIRMED + c.player, 0);
        EXPECT_TRUE(run(c.routine).empty());
        EXPECT_EQ(car_of(c.player), c.after);
        EXPECT_EQ(car_of(1 - c.player), 20u) << "the other player's car is its own";
        // Stepping marks the list stale, since its three names depend on the car. CAR_LISTS clears
        // the byte once it has written them.
        EXPECT_EQ(LBU(LIST_STALE + c.player), 1u);
        // Once locked in, nothing.
        SB(CONFIRMED + c.player, 1);
        // The byte is put back to 0 so that a locked-in step which changed nothing but still
        // marked the list would fail below.
        SB(LIST_STALE + c.player, 0);
        sandbox_call(c.routine);
        EXPECT_EQ(car_of(c.player), c.after);
        EXPECT_EQ(LBU(LIST_STALE + c.player), 0u);
    }
    // A registered mod car is never reached here, while the main menu's catalogue steps reach it.
    ::testing::internal::CaptureStderr();
    // Id 41 is the first after the game's own cars, which makes it the car a catalogue step
    // reaches from 40. Stderr is captured around the call so that anything the registration prints
    // stays out of the test's output.
    ASSERT_EQ(car_catalog_register(41, "modx", 3, "MOD X"), 1);
    ::testing::internal::GetCapturedStderr();
    set_car(0, 40);
    SB(CONFIRMED, 0);
    sandbox_call(SETUP_NEXT[0]);
    // The set-up's step still wraps from 40 to 0 although car 41 is now registered.
    EXPECT_EQ(car_of(0), 0u);
    set_car(0, 40);
    sandbox_call(CAR_1_NEXT);
    EXPECT_EQ(car_of(0), 41u) << "the main menu's next car is the catalogue's";
}

TEST_F(CarSetupScreen, OnlyACarThatMayBeChosenIsLockedIn) {
    plant_fields(9);
    struct confirm_case {
        const char* what;
        uint32_t routine, player, players, car;
        bool locked_car, confirmed;
        slot_view slots[2];
    };
    // Locking in brings the car to scale 4096, which is 1, and gives it a new target while its
    // position is kept, so it travels there. A refusal and player 2's confirm in a one-player game
    // leave the slots as they were.
    const confirm_case cases[] = {
        {"player 1's car", SETUP_CONFIRM[0], 0, 1, 9, false, true,
         {expect_slot(4096, -1, -1, 325, 650), expect_slot(KEPT, -1, -1, -1, -1)}},
        {"player 2's car", SETUP_CONFIRM[1], 1, 2, 9, false, true,
         {expect_slot(KEPT, -1, -1, -1, -1), expect_slot(4096, -1, -1, 675, 650)}},
        {"player 1's car that cannot be chosen", SETUP_CONFIRM[0], 0, 1, 9, true, false,
         {expect_slot(KEPT, -1, -1, -1, -1), expect_slot(KEPT, -1, -1, -1, -1)}},
        {"player 2's car that cannot be chosen", SETUP_CONFIRM[1], 1, 2, 9, true, false,
         {expect_slot(KEPT, -1, -1, -1, -1), expect_slot(KEPT, -1, -1, -1, -1)}},
        {"player 2 alone: nothing", SETUP_CONFIRM[1], 1, 1, 9, false, false,
         {expect_slot(KEPT, -1, -1, -1, -1), expect_slot(KEPT, -1, -1, -1, -1)}},
    };
    for (const confirm_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row runs on a restarted runtime, so a car locked by one row cannot refuse the next.
        // The machine's listing and car 9's texts have to be set up again after the start.
        mr.stop();
        mr.start(1);
        machine_listing(ALL_EVENTS);
        plant_fields(9);
        SB(PLAYER_COUNT, c.players);
        set_car(c.player, c.car);
        if (c.locked_car) lock_car(c.player, c.car);
        SB(CONFIRMED + c.player, 0);
        SB(main_menu_test::PAGES + c.player, 1);
        mark_slots();
        // The sounds are counted from the log, so whatever the start put there is dropped first.
        mr.fe.rt.log.clear();
        EXPECT_TRUE(run(c.routine).empty());
        EXPECT_EQ(LBU(CONFIRMED + c.player), c.confirmed ? 1u : 0u);
        for (uint32_t s = 0; s < 2; s++) EXPECT_EQ(slot(s), c.slots[s]) << "slot " << s;
        bool refused = c.locked_car;
        // Sound 53 belongs to the refusal. Player 2's confirm in a one-player game also locks
        // nothing in, but it must stay silent, which tells the two cases apart.
        EXPECT_EQ(sounds(53), refused ? 1 : 0);
        if (refused) {
            EXPECT_EQ(column(c.player), (std::vector<std::string>{line(97), line(236), line(237)}))
                << "the texts of a car that cannot be chosen, written again";
        }
    }
}

TEST_F(CarSetupScreen, BackUnlocksOrLeaves) {
    struct back_case {
        const char* what;
        uint32_t routine, player, confirmed;
        std::vector<uint32_t> events;
        slot_view slots[2];
    };
    // Unlocking posts 10 for either player and grows the car back to 7168, which is 1.75, at a new
    // target. While still choosing, player 1 posts 91 instead, but player 2 posts 10 again, with
    // no change to the slot.
    const back_case cases[] = {
        {"player 1 locked in: unlocked", SETUP_BACK[0], 0, 1, {10},
         {expect_slot(7168, -1, -1, 390, 610), expect_slot(KEPT, -1, -1, -1, -1)}},
        {"player 1 choosing: away", SETUP_BACK[0], 0, 0, {91},
         {expect_slot(KEPT, -1, -1, -1, -1), expect_slot(KEPT, -1, -1, -1, -1)}},
        {"player 2 locked in: unlocked", SETUP_BACK[1], 1, 1, {10},
         {expect_slot(KEPT, -1, -1, -1, -1), expect_slot(7168, -1, -1, 610, 610)}},
        {"player 2 choosing: 10 all the same", SETUP_BACK[1], 1, 0, {10},
         {expect_slot(KEPT, -1, -1, -1, -1), expect_slot(KEPT, -1, -1, -1, -1)}},
    };
    for (const back_case& c : cases) {
        SCOPED_TRACE(c.what);
        SB(PLAYER_COUNT, 2);
        SB(CONFIRMED + c.player, c.confirmed);
        SB(LIST_STALE + c.player, 0);
        mark_slots();
        EXPECT_EQ(run(c.routine), c.events);
        EXPECT_EQ(LBU(CONFIRMED + c.player), 0u);
        // The expected byte equals the confirmed byte from before the call: unlocking needs the
        // neighbours listed again, while a back pressed during choosing leaves the list as it is.
        EXPECT_EQ(LBU(LIST_STALE + c.player), c.confirmed);
        for (uint32_t s = 0; s < 2; s++) EXPECT_EQ(slot(s), c.slots[s]) << "slot " << s;
    }
}

TEST_F(CarSetupScreen, LeavingEmptiesThePreviewsAndCancelPutsTheCarsBack) {
    for (uint32_t players : {1u, 2u}) {
        SCOPED_TRACE(players);
        SB(PLAYER_COUNT, players);
        SB(FADE_LEAVING, 0);
        mark_slots();
        spy(LAYOUT_LEAVE);
        size_t from = sandbox_fake_calls(LAYOUT_LEAVE).size();
        sandbox_call(SETUP_LEAVE);
        EXPECT_EQ(slot(0), expect_slot(0, -1, -1, 500, 500));
        // The previews shrink to scale 0 towards the middle from wherever they are, so the
        // positions keep their marks. With one player slot 1 is not written at all.
        EXPECT_EQ(slot(1), players == 2 ? expect_slot(0, -1, -1, 500, 500) : expect_slot(KEPT, -1, -1, -1, -1));
        std::vector<sandbox_args> out = calls_since(LAYOUT_LEAVE, from);
        // Both layouts are left even in a one-player game, unlike the previews, which follow the
        // player count.
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].a[0], mr.setup_1);
        EXPECT_EQ(out[1].a[0], mr.setup_2);
        EXPECT_EQ(LBU(FADE_LEAVING), 1u) << "the fade down started";
    }
    // The values differ from both profiles' cars and from each other, so a cancel that swapped the
    // players or copied in the wrong direction would fail. Cars 3 and 33 also lie on either side
    // of id 32.
    SB(ENTRY_CARS, 3);
    SB(ENTRY_CARS + 1, 33);
    set_car(0, 40);
    set_car(1, 0);
    sandbox_call(SETUP_CANCEL);
    EXPECT_EQ(car_of(0), 3u);
    EXPECT_EQ(car_of(1), 33u);
}

TEST_F(CarSetupScreen, TheLayoutsSlideAndSettlePlayerOnesFirst) {
    // The wraps keep the real slide and settle running. Nothing in this test calls them earlier,
    // so the recorded lists are compared whole without a starting count.
    spy(LAYOUT_SLIDE);
    spy(LAYOUT_SETTLE);
    sandbox_call(SETUP_SLIDES);
    sandbox_call(SETUP_SETTLE);
    const std::vector<sandbox_args>& slides = sandbox_fake_calls(LAYOUT_SLIDE);
    ASSERT_EQ(slides.size(), 2u);
    EXPECT_EQ(slides[0].a[0], mr.setup_1);
    // The second argument differs per layout, 10 for player 1's and 11 for player 2's, and must
    // stay paired with its layout.
    EXPECT_EQ(slides[0].a[1], 10u);
    EXPECT_EQ(slides[1].a[0], mr.setup_2);
    EXPECT_EQ(slides[1].a[1], 11u);
    const std::vector<sandbox_args>& settled = sandbox_fake_calls(LAYOUT_SETTLE);
    ASSERT_EQ(settled.size(), 2u);
    EXPECT_EQ(settled[0].a[0], mr.setup_1);
    EXPECT_EQ(settled[1].a[0], mr.setup_2);
}

// ---------------------------------------------------------------------------
// The timers

TEST_F(CarSetupScreen, DescriptionPagesTurnThreeSecondsAfterTheirStamps) {
    // The stamps lie a second apart, so the two players' pages fall due at different times and can
    // be checked one by one.
    SB(PLAYER_COUNT, 2);
    mr.set_clock(50000);
    sandbox_call(PAGE_STAMP[0]);
    mr.set_clock(51000);
    sandbox_call(PAGE_STAMP[1]);
    EXPECT_EQ(LW(PAGE_STAMPS), 50000u);
    EXPECT_EQ(LW(PAGE_STAMPS + 4), 51000u);
    SB(main_menu_test::PAGES, 1);
    SB(main_menu_test::PAGES + 1, 7); // anything but 0 turns to 0
    // The page turns when more than 3000 ms have passed: 53000 - 50000 is exactly 3000 and does
    // nothing, 53001 turns player 1's page. At 54001 player 2's 3001 ms are over too, and player 1
    // turns again, because its stamp is still 50000.
    struct tick {
        uint32_t clock;
        std::vector<uint32_t> events;
        uint32_t pages[2];
    } ticks[] = {{53000, {}, {1, 7}}, {53001, {89}, {0, 7}}, {54001, {89, 90}, {1, 0}}};
    for (const tick& t : ticks) {
        mr.set_clock(t.clock);
        EXPECT_EQ(run(PAGE_TIMER), t.events) << t.clock;
        EXPECT_EQ(LBU(main_menu_test::PAGES), t.pages[0]) << t.clock;
        EXPECT_EQ(LBU(main_menu_test::PAGES + 1), t.pages[1]) << t.clock;
    }
    // Since the timer leaves the stamp alone, a page that is due turns again on each further call.
    // It is PAGE_STAMP, run separately, that starts a new three seconds.
    EXPECT_EQ(LW(PAGE_STAMPS), 50000u) << "the timer renews no stamp";
    // One player: player 2's page stands still.
    SB(PLAYER_COUNT, 1);
    EXPECT_EQ(run(PAGE_TIMER), std::vector<uint32_t>{89});
    EXPECT_EQ(LBU(main_menu_test::PAGES + 1), 0u);
    // Both due in one call: the second post loses to the one pending event, both pages turn.
    SB(PLAYER_COUNT, 2);
    posted().clear();
    clear_pending();
    sandbox_call(PAGE_TIMER);
    EXPECT_EQ(posted(), (std::vector<uint32_t>{89, 90}));
    EXPECT_EQ(pending(), -1) << "89 and 90 are not the machine's events here";
    machine_listing({89, 90});
    // Player 2's page went from 0 to 1 in the call before and goes back to 0 here. The byte is
    // changed whether or not the machine accepts the 90, so page and event can part ways when both
    // are due in one call.
    sandbox_call(PAGE_TIMER);
    EXPECT_EQ(pending(), 89);
    EXPECT_EQ(LBU(main_menu_test::PAGES + 1), 0u) << "player 2's page turned although its event was refused";
}

TEST_F(CarSetupScreen, AStampJustBeforeTheClockWrapsWaitsItsWholePeriod) {
    // The sum stamp + period wraps to a small number that the clock is past at once.
    struct wrap_case {
        // The same checks run on both timers. stamp_word is the word each one measures from, and
        // event is what it posts once its period is over.
        uint32_t routine, stamp_word, period, event;
    } cases[] = {{PAGE_TIMER, PAGE_STAMPS, 3000, 89}, {LOAD_REQUESTS, REQUEST_TIMES, 1500, 50}};
    for (const wrap_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.routine);
        SB(PLAYER_COUNT, 1);
        SB(CONFIRMED, 0);
        SB(READY, 0);
        // This is 4294966295. Adding 3000 gives 1999 after the wrap, so a test of the clock
        // against stamp + period would fire at once. The unsigned difference clock - stamp stays
        // right across the wrap: at clock 2000 it is 3001.
        const uint32_t stamp = 0xFFFFFFFFu - 1000;
        SW(c.stamp_word, stamp);
        mr.set_clock(stamp + 10);
        EXPECT_TRUE(run(c.routine).empty()) << "10 ms after the stamp";
        mr.set_clock(stamp + c.period); // past the wrap
        EXPECT_TRUE(run(c.routine).empty()) << "the period not yet over";
        // One millisecond past the period, the first moment at which the timers may post. Together
        // with the step before, it fixes the comparison as strictly greater.
        mr.set_clock(stamp + c.period + 1);
        EXPECT_EQ(run(c.routine), std::vector<uint32_t>{c.event});
    }
}

TEST_F(CarSetupScreen, LoadRequestsRepeatWhileChoosingAndNeverForACarThatCannotBeChosen) {
    // A request needs a player in the game who is not locked in and whose model is not ready. The
    // stamped column is kept apart from the events because a car that cannot be chosen still
    // renews its stamp, though no load is asked for.
    struct request_case {
        const char* what;
        uint32_t players, confirmed[2], ready[2];
        bool locked_2;
        std::vector<uint32_t> events;
        bool stamped[2];
    } cases[] = {
        {"both choosing", 2, {0, 0}, {0, 0}, false, {50, 51}, {true, true}},
        {"one player", 1, {0, 0}, {0, 0}, false, {50}, {true, false}},
        {"player 1 locked in, player 2's ready", 2, {1, 0}, {0, 1}, false, {}, {false, false}},
        {"player 2's car cannot be chosen: stamped, not asked for", 2, {0, 0}, {1, 0}, true, {}, {false, true}},
    };
    for (const request_case& c : cases) {
        SCOPED_TRACE(c.what);
        mr.stop();
        mr.start(1);
        machine_listing(ALL_EVENTS);
        if (c.locked_2) lock_car(1, car_of(1));
        SB(PLAYER_COUNT, c.players);
        for (uint32_t p = 0; p < 2; p++) {
            SB(CONFIRMED + p, c.confirmed[p]);
            SB(READY + p, c.ready[p]);
            // With both stamps at 1000, clock 2500 is exactly 1500 ms later and too early, and
            // 2501 is the first due time. A word still at 1000 afterwards shows that the player
            // was passed over.
            SW(REQUEST_TIMES + 4 * p, 1000);
        }
        mr.set_clock(2500);
        EXPECT_TRUE(run(LOAD_REQUESTS).empty()) << "1500 ms is not more than the period";
        mr.set_clock(2501);
        EXPECT_EQ(run(LOAD_REQUESTS), c.events);
        for (uint32_t p = 0; p < 2; p++)
            EXPECT_EQ(LW(REQUEST_TIMES + 4 * p), c.stamped[p] ? 2501u : 1000u) << "player " << p + 1;
    }
    // Every 1.5 s until the model is ready, on the machine that takes 50: the second post of
    // a call loses to the first.
    machine_listing({50, 51});
    SB(PLAYER_COUNT, 2);
    // The last row took away player 2's right to its car, and no restart follows it. Setting the
    // whole low word allows the car again, so that 51 is posted in this part.
    SW(PROFILE_2 + PROFILE_CARS_LOW_AT, 0xFFFFFFFFu);
    for (uint32_t p = 0; p < 2; p++) {
        SB(CONFIRMED + p, 0);
        SB(READY + p, 0);
        SW(REQUEST_TIMES + 4 * p, 1000);
    }
    posted().clear();
    clear_pending();
    sandbox_call(LOAD_REQUESTS);
    EXPECT_EQ(posted(), (std::vector<uint32_t>{50, 51}));
    // One call posts for both players, but the machine keeps a single event, so player 1's 50 wins
    // and player 2's 51 is lost for this round.
    EXPECT_EQ(pending(), 50);
}

// ---------------------------------------------------------------------------
// Input

class CarSetupInput : public CarSetupScreen {
protected:
    // Pairs of player number, 1 or 2, and the mask handed to that player's handler, in the order
    // of the calls.
    std::vector<std::pair<uint32_t, uint32_t>> inputs;
    // Replaces both handlers, so SETUP_INPUT can be checked for whom it calls, in what order and
    // with which mask, without any pad being read. Tests that need real presses leave this out.
    void fake_players(void) {
        sandbox_fake(SETUP_PLAYER_INPUT[0], [this](const sandbox_args& a) { inputs.push_back({1, a.a[0]}); });
        sandbox_fake(SETUP_PLAYER_INPUT[1], [this](const sandbox_args& a) { inputs.push_back({2, a.a[0]}); });
    }
    // Runs one player's handler with both pads held, a call per 17 ms frame, and returns the
    // events with their time since the start. The loop ends before `ms`, so 17 gives one call and
    // 20 gives two, at 0 and 17. The clock stays advanced for the next hold, and so do the
    // handler's delays.
    std::vector<std::pair<uint32_t, uint32_t>> hold(uint32_t routine, uint32_t mask, uint16_t p1, uint16_t p2,
                                                    uint32_t ms) {
        std::vector<std::pair<uint32_t, uint32_t>> got;
        uint32_t start = mr.clock;
        set_pads(p1, p2);
        while (mr.clock - start < ms) {
            posted().clear();
            // Without this the first event would stay pending through the hold. Clearing it per
            // frame gives each frame's post the same starting conditions.
            clear_pending();
            R[4] = mask;
            sandbox_call(routine);
            for (uint32_t e : posted()) got.push_back({mr.clock - start, e});
            mr.set_clock(mr.clock + 17);
        }
        return got;
    }
};

TEST_F(CarSetupInput, MasksByPlayersAndConfirmationAndTheOrderAlternates) {
    fake_players();
    using inputs_t = std::vector<std::pair<uint32_t, uint32_t>>;
    // A player alone gets 0x70 while choosing and no call once locked in. With two, choosing gives
    // player 1 0x30 and player 2 0x10, and being locked in gives either one 0x20. The order byte
    // names who goes first, 0 for player 1, and flips only in the two-player rows.
    struct mask_case {
        uint32_t players, confirmed[2], order;
        inputs_t inputs;
        uint32_t order_after;
    } cases[] = {
        {1, {0, 0}, 0, {{1, 0x70}}, 0},
        {1, {1, 0}, 0, {}, 0},
        {2, {0, 0}, 0, {{1, 0x30}, {2, 0x10}}, 1},
        {2, {1, 1}, 1, {{2, 0x20}, {1, 0x20}}, 0},
        {2, {1, 0}, 0, {{1, 0x20}, {2, 0x10}}, 1},
    };
    for (const mask_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.players << " players, " << c.confirmed[0] << c.confirmed[1]);
        SB(PLAYER_COUNT, c.players);
        SB(CONFIRMED, c.confirmed[0]);
        SB(CONFIRMED + 1, c.confirmed[1]);
        SB(SETUP_ORDER, c.order);
        inputs.clear();
        sandbox_call(SETUP_INPUT);
        EXPECT_EQ(inputs, c.inputs);
        EXPECT_EQ(LBU(SETUP_ORDER), c.order_after);
    }
    // The byte flips each frame; nothing at all while either model loads.
    SB(PLAYER_COUNT, 2);
    SB(CONFIRMED, 0);
    SB(CONFIRMED + 1, 0);
    // The last row left the order byte at 1, so player 2 goes first in the first of these four
    // frames.
    std::vector<uint32_t> firsts;
    for (int frame = 0; frame < 4; frame++) {
        inputs.clear();
        sandbox_call(SETUP_INPUT);
        firsts.push_back(inputs.at(0).first);
    }
    EXPECT_EQ(firsts, (std::vector<uint32_t>{2, 1, 2, 1}));
    for (uint32_t p = 0; p < 2; p++) {
        SB(LOADING + p, 1);
        SB(READY + p, 0);
        inputs.clear();
        // The byte must stand still as well while a model loads. If it flipped on frames without
        // input, the turn would depend on how long the load took.
        uint32_t order = LBU(SETUP_ORDER);
        sandbox_call(SETUP_INPUT);
        EXPECT_TRUE(inputs.empty()) << "player " << p + 1 << "'s model loads";
        EXPECT_EQ(LBU(SETUP_ORDER), order);
        SB(LOADING + p, 0);
    }
}

TEST_F(CarSetupInput, BothConfirmInOneFrameAndTheFirstHandledWins) {
    SB(PLAYER_COUNT, 2);
    SB(CONFIRMED, 0);
    SB(CONFIRMED + 1, 0);
    std::vector<int32_t> winners;
    for (int frame = 0; frame < 2; frame++) {
        set_pads(input_test::CROSS, input_test::CROSS);
        posted().clear();
        clear_pending();
        sandbox_call(SETUP_INPUT);
        // Both handlers post in the same frame, but the machine keeps the first event, so whoever
        // has the turn wins. 26 is player 1's confirm and 29 is player 2's.
        EXPECT_EQ(posted().size(), 2u) << "both presses are posted";
        winners.push_back(pending());
        set_pads(0, 0);
        sandbox_call(SETUP_INPUT); // released: two frames, so the next press comes on the other turn
        sandbox_call(SETUP_INPUT);
    }
    EXPECT_EQ(winners, (std::vector<int32_t>{26, 29})) << "the turns alternate";
    // Player 2's back is not translated before it locks in; player 1's start never with two.
    set_pads(input_test::START, input_test::TRIANGLE);
    posted().clear();
    clear_pending();
    sandbox_call(SETUP_INPUT);
    EXPECT_TRUE(posted().empty());
    // A model loading: neither player's presses count.
    set_pads(0, 0);
    // A frame with nothing held comes in between, so the two crosses below are new presses and the
    // loading model is what keeps them from being posted.
    sandbox_call(SETUP_INPUT);
    SB(LOADING + 1, 1);
    SB(READY + 1, 0);
    set_pads(input_test::CROSS, input_test::CROSS);
    posted().clear();
    sandbox_call(SETUP_INPUT);
    EXPECT_TRUE(posted().empty());
}

TEST_F(CarSetupInput, HeldUpAndDownRepeatAtTheFrontEndsDelays) {
    // The first repeat comes after more than 500 ms and the later ones after more than 250 ms,
    // rounded up to whole frames: 30 frames are 510 ms, and 15 frames more are 255 ms, which gives
    // 765, 1020 and 1275.
    std::vector<std::pair<uint32_t, uint32_t>> got = hold(SETUP_PLAYER_INPUT[0], 0, input_test::DOWN, 0, 1300);
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 25}, {510, 25}, {765, 25}, {1020, 25}, {1275, 25}}));
    EXPECT_EQ(LBU(HOLD_REPEAT), 1u);
    got = hold(SETUP_PLAYER_INPUT[1], 0, 0, input_test::UP, 100);
    EXPECT_EQ(got, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 27}}));
    // The hold before moved the clock by six frames, 102 ms, so both frames of this one fall
    // inside the first delay. Up and down share the delay, and changing direction does not restart
    // it.
    got = hold(SETUP_PLAYER_INPUT[1], 0, 0, input_test::DOWN, 20);
    EXPECT_TRUE(got.empty()) << "player 2's delay runs on from its up";
    // Released: player 1 resets its delay every time, player 2 only after a repeat.
    hold(SETUP_PLAYER_INPUT[0], 0, 0, 0, 17);
    EXPECT_EQ(LW(KEY_DELAYS), 0u);
    EXPECT_EQ(LBU(HOLD_REPEAT), 0u);
    // An arbitrary value no release has seen yet. It shows whether one more frame without up or
    // down writes the word again.
    SW(KEY_DELAYS, 99);
    hold(SETUP_PLAYER_INPUT[0], 0, 0, 0, 17);
    EXPECT_EQ(LW(KEY_DELAYS), 0u) << "player 1: every frame neither is held";
    hold(SETUP_PLAYER_INPUT[1], 0, 0, 0, 17);
    EXPECT_EQ(LW(KEY_DELAYS + 4), 0u);
    EXPECT_EQ(LBU(HOLD_REPEAT + 1), 0u);
    // The release before set player 2's repeat byte to 0. With that byte clear its handler leaves
    // the delay alone, so this 99 is still there after another idle frame.
    SW(KEY_DELAYS + 4, 99);
    hold(SETUP_PLAYER_INPUT[1], 0, 0, 0, 17);
    EXPECT_EQ(LW(KEY_DELAYS + 4), 99u) << "player 2: only after a repeat";
    // Confirm and back come through the translator under the mask; up and down never do.
    std::vector<std::pair<uint32_t, uint32_t>> confirm = hold(SETUP_PLAYER_INPUT[0], 0x10, input_test::CROSS, 0, 17);
    EXPECT_EQ(confirm, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 26}}));
    // The cross is let go for a frame, so that the triangle in the next hold stands alone as a new
    // press.
    hold(SETUP_PLAYER_INPUT[0], 0x10, 0, 0, 17);
    std::vector<std::pair<uint32_t, uint32_t>> masked = hold(SETUP_PLAYER_INPUT[0], 0x10, input_test::TRIANGLE, 0, 17);
    EXPECT_TRUE(masked.empty()) << "back is not in the mask";
    // While its model loads a player's handler reads nothing.
    hold(SETUP_PLAYER_INPUT[1], 0, 0, 0, 17);
    // The handler checks the load on its own, apart from the check in SETUP_INPUT, so a direct
    // call with up and an allowed confirm must post nothing too.
    SB(LOADING + 1, 1);
    SB(READY + 1, 0);
    EXPECT_TRUE(hold(SETUP_PLAYER_INPUT[1], 0x10, 0, input_test::UP | input_test::CROSS, 17).empty());
}

// ---------------------------------------------------------------------------
// Texts

TEST_F(CarSetupScreen, CarTextsShowTheNameAndThePageEachPlayerIsOn) {
    plant_fields(5);
    plant_fields(7);
    // The two players read their page byte in opposite ways: page 0 shows fields 1 and 2 for
    // player 1 but 3 and 4 for player 2. Since entering sets both pages to 1, two players start on
    // different halves of the description.
    struct text_case {
        const char* what;
        uint32_t player, page;
        bool locked;
        std::vector<std::string> texts;
    } cases[] = {
        {"player 1, page 0: fields 1 and 2", 0, 0, false, {field_text(5, 0), field_text(5, 1), field_text(5, 2)}},
        {"player 1, page 1: fields 3 and 4", 0, 1, false, {field_text(5, 0), field_text(5, 3), field_text(5, 4)}},
        {"player 2, page 0: fields 3 and 4", 1, 0, false, {field_text(7, 0), field_text(7, 3), field_text(7, 4)}},
        {"player 2, page 1: fields 1 and 2", 1, 1, false, {field_text(7, 0), field_text(7, 1), field_text(7, 2)}},
        {"player 2's car cannot be chosen", 1, 1, true, {line(97), line(236), line(237)}},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t layout = c.player == 0 ? mr.setup_1 : mr.setup_2;
        // The lock is not undone inside the loop, so a row for the same player after a locked one
        // would also see a car that cannot be chosen. That is why the locked row stands last.
        if (c.locked) lock_car(c.player, car_of(c.player));
        SB(main_menu_test::PAGES + c.player, c.page);
        SB(CONFIRMED + c.player, 0);
        sandbox_call(CAR_TEXTS[c.player]);
        EXPECT_EQ(column(c.player), c.texts);
        item_view first = item_at(layout, 0), last = item_at(layout, 2);
        // The columns differ only in x, 194 against 444. The first text is at y 370 and the third
        // at 420 for both players.
        EXPECT_EQ(first.x, c.player == 0 ? 194 : 444);
        EXPECT_EQ(first.y, 370);
        EXPECT_EQ(last.y, 420);
        EXPECT_EQ(first.red, 255u);
    }
    // Locked in: nothing is written (the page turned, the texts stay).
    SW(PROFILE_1 + PROFILE_CARS_LOW_AT, 0xFFFFFFFFu);
    SB(CONFIRMED, 0);
    SB(main_menu_test::PAGES, 0);
    sandbox_call(CAR_TEXTS[0]);
    SB(CONFIRMED, 1);
    SB(main_menu_test::PAGES, 1);
    sandbox_call(CAR_TEXTS[0]);
    EXPECT_EQ(column(0), (std::vector<std::string>{field_text(5, 0), field_text(5, 1), field_text(5, 2)}));
}

TEST_F(CarSetupScreen, ListsShowTheNeighboursOnceStaleAndTheLockedInCarAlways) {
    // Cars 0 and 7 get texts of their own, so the two sources can be told apart: the list of
    // neighbours shows the catalogue's name even for car 0, while a locked-in car shows field 0 of
    // the text table.
    plant_fields(0);
    plant_fields(7);
    const std::string grey = " (grey)";
    auto name = [](uint32_t c) {
        return std::string("GAME CAR ") + (c < 10 ? "0" : "") + std::to_string(c);
    };
    SB(PLAYER_COUNT, 1);
    set_car(0, 0);
    lock_car(0, 1);
    SB(CONFIRMED, 0);
    SB(LIST_STALE, 1);
    sandbox_call(CAR_LISTS);
    EXPECT_EQ(column(0), (std::vector<std::string>{name(40) + grey, name(0), line(97) + grey}))
        << "car 40, car 0, and car 1 that cannot be chosen";
    EXPECT_EQ(LBU(LIST_STALE), 0u);
    EXPECT_EQ(column(1), (std::vector<std::string>(3, placeholder + grey))) << "no player 2";
    // Not stale: the list is left as it is.
    set_car(0, 20);
    sandbox_call(CAR_LISTS);
    // The profile now says car 20, but the stale byte was cleared by the call before, so the old
    // names stay. Code that changes a car has to set the byte as well.
    EXPECT_EQ(column(0)[1], name(0));
    // Two players: player 2 like player 1; a locked-in player's car between placeholders.
    SB(PLAYER_COUNT, 2);
    set_car(0, 7);
    // Player 1's stale byte is still 0 here. The column is rewritten all the same, because a
    // locked-in car is written on each call without looking at that byte.
    SB(CONFIRMED, 1);
    set_car(1, 40);
    SB(CONFIRMED + 1, 0);
    SB(LIST_STALE + 1, 1);
    sandbox_call(CAR_LISTS);
    EXPECT_EQ(column(0), (std::vector<std::string>{placeholder + grey, field_text(7, 0), placeholder + grey}));
    // Player 2 stands at the other end: after car 40 the next neighbour wraps to car 0.
    EXPECT_EQ(column(1), (std::vector<std::string>{name(39) + grey, name(40), name(0) + grey}));
    EXPECT_EQ(item_at(mr.setup_2, 1).x, 444);
}

// ---------------------------------------------------------------------------
// Bars and drawing

struct glyph {
    uint32_t x, y, r, g, b;
};
std::vector<glyph> glyphs;

// Replaces the character routine, so the bars can be counted without drawing. The position comes
// from the third and fourth arguments and the colour from the stack, and the first argument's low
// byte must be 153, the one glyph the bars are made of.
void record_glyphs(void) {
    glyphs.clear();
    sandbox_fake(CHARACTER, [](const sandbox_args& a) {
        EXPECT_EQ(a.a[0] & 0xFF, 153u);
        glyphs.push_back({a.a[2], a.a[3], a.stack(1), a.stack(2), a.stack(3)});
    });
}

TEST_F(CarSetupScreen, BarsDrawTheirGlyphCountsInTheirColours) {
    record_glyphs();
    // The first three bytes draw value / 5 + 1 glyphs: 4 gives 1, 5 gives 2 and 255 gives 52. The
    // last byte is a signed class with 12 * (class + 1) glyphs, so 0 gives 12 and 3 gives 48. 0xFF
    // is -1 and stops the whole drawing, while 0xFE is -2 and drops the class row alone.
    struct bar_case {
        const char* what;
        uint8_t bytes[4];
        uint32_t counts[4];
        uint32_t class_colour[3];
    } cases[] = {
        {"all zero: one glyph a row, twelve green", {0, 0, 0, 0}, {1, 1, 1, 12}, {78, 176, 83}},
        {"all full: 52 a row, 48 pink", {255, 255, 255, 3}, {52, 52, 52, 48}, {240, 70, 180}},
        {"class 1 yellow", {4, 5, 10, 1}, {1, 2, 3, 24}, {246, 246, 36}},
        {"class 2 red", {9, 0, 0, 2}, {2, 1, 1, 36}, {240, 40, 40}},
        {"a class above 3 grey", {0, 0, 0, 4}, {1, 1, 1, 60}, {127, 127, 127}},
        {"no bars for a car that cannot be chosen", {0, 0, 0, 0xFF}, {0, 0, 0, 0}, {0, 0, 0}},
        {"a negative class below -1: rows only", {0, 0, 0, 0xFE}, {1, 1, 1, 0}, {0, 0, 0}},
    };
    const uint32_t row_y[4] = {104, 131, 158, 185};
    const uint32_t row_colour[3][3] = {{240, 0, 20}, {0, 240, 20}, {20, 0, 240}};
    for (const bar_case& c : cases) {
        SCOPED_TRACE(c.what);
        glyphs.clear();
        // The four bytes travel in one word with the first in the lowest byte. The class in the
        // top byte is cast before its shift, since 0xFF moved up by 24 does not fit a signed int.
        R[4] = c.bytes[0] | c.bytes[1] << 8 | c.bytes[2] << 16 | (uint32_t)c.bytes[3] << 24;
        R[5] = 200;
        sandbox_call(BARS);
        uint32_t counts[4] = {0, 0, 0, 0};
        for (const glyph& g : glyphs) {
            int row = -1;
            for (int r = 0; r < 4; r++)
                if (g.y == row_y[r]) row = r;
            ASSERT_GE(row, 0) << g.y;
            // A row's count before this glyph gives its expected place, so a gap, a repeat or a
            // wrong order fails. The 52nd glyph of a full row is at 200 + 3 * 51 = 353.
            EXPECT_EQ(g.x, 200 + 3 * counts[row]) << "glyphs in order every 3";
            const uint32_t* colour = row < 3 ? row_colour[row] : c.class_colour;
            EXPECT_EQ((std::vector<uint32_t>{g.r, g.g, g.b}), (std::vector<uint32_t>{colour[0], colour[1], colour[2]}));
            counts[row]++;
        }
        for (int r = 0; r < 4; r++) EXPECT_EQ(counts[r], c.counts[r]) << "row " << r;
    }
    // Both players' bars: player 1 in the middle alone, side by side with two.
    sandbox_fake(BARS);
    // Consecutive values from 10 to 17 make the packed words readable: bytes 10 to 13 become
    // 0x0D0C0B0A for player 1 and bytes 14 to 17 become 0x11100F0E for player 2.
    for (uint32_t k = 0; k < 8; k++) SB(RATINGS + k, 10 + k);
    SB(PLAYER_COUNT, 1);
    sandbox_call(BOTH_BARS);
    SB(PLAYER_COUNT, 2);
    sandbox_call(BOTH_BARS);
    const std::vector<sandbox_args>& calls = sandbox_fake_calls(BARS);
    // One call for the single player at x 350, then two for the pair at 99 and 369.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].a[0], 0x0D0C0B0Au);
    EXPECT_EQ(calls[0].a[1], 350u);
    EXPECT_EQ(calls[1].a[1], 99u);
    EXPECT_EQ(calls[2].a[0], 0x11100F0Eu);
    EXPECT_EQ(calls[2].a[1], 369u);
}

// The drawing and service routines are replaced by doubles that add a word to one shared list, so
// a test compares the whole sequence of a frame at once. SETUP_DRAW's own decisions and the
// preview drawer's pulse channels still run for real.
class CarSetupDraw : public CarSetupScreen {
protected:
    std::vector<std::string> order;
    struct model_call {
        uint32_t slot;
        int32_t x, y, z, rx, ry, rz, size;
    };
    std::vector<model_call> models;
    void SetUp() override {
        CarSetupScreen::SetUp();
        sandbox_fake(FRAME_BEGIN, [this](const sandbox_args&) { order.push_back("begin"); });
        sandbox_fake(FADE_STEP, [this](const sandbox_args&) { order.push_back("fade"); });
        sandbox_fake(LAYOUT_DRAW, [this](const sandbox_args& a) {
            // The layouts are named by the number the screen uses for them, 10 and 11. The fourth
            // stack argument is the flag that hides a layout while the screen is being left.
            order.push_back(std::string("layout ") + (a.a[0] == mr.setup_1 ? "10" : a.a[0] == mr.setup_2 ? "11" : "?") +
                            (a.stack(3) ? " hidden" : ""));
            EXPECT_EQ((int32_t)a.a[1], -1);
            EXPECT_EQ((int32_t)a.a[2], -1);
        });
        sandbox_fake(SERVICE_CAR_DRAW, [this](const sandbox_args& a) { order.push_back("car " + std::to_string(a.a[0])); });
        sandbox_fake(SERVICE_MODEL_POLL, [this](const sandbox_args& a) {
            order.push_back("poll " + std::to_string(a.a[0]));
            // The answer goes back in R[2], where the caller reads a result. A single flag serves
            // both slots, so in one frame the polled loads either all complete or all stay open.
            R[2] = polls_ready ? 1 : 0;
        });
        sandbox_fake(SERVICE_PICTURE_DRAW, [this](const sandbox_args& a) {
            order.push_back("picture " + std::to_string(a.a[0]) + " " + std::to_string(a.a[1]) + " " +
                            std::to_string(a.a[2]));
        });
        sandbox_fake(BOTH_BARS, [this](const sandbox_args&) { order.push_back("bars"); });
        sandbox_fake(FRAME_END, [this](const sandbox_args&) { order.push_back("end"); });
        // The placeholder's channels (6 and 7) answer the test's step; the preview drawer's
        // own channels run the real pulse step.
        void (*real_pulse)(void) = *psx_slot(PULSE_STEP);
        sandbox_fake(PULSE_STEP, [this, real_pulse](const sandbox_args& a) {
            // Channels below 6 go on to the real step, with the argument put back first because
            // the double was entered in between. They are not added to the list, so the expected
            // order holds the placeholder's channels alone.
            if ((a.a[0] & 0xFF) < 6) {
                R[4] = a.a[0];
                real_pulse();
                return;
            }
            order.push_back("pulse " + std::to_string(a.a[0]));
            R[2] = pulse;
        });
        sandbox_fake(MODEL_DRAW, [this](const sandbox_args& a) {
            order.push_back("placeholder");
            models.push_back({a.a[0], (int32_t)a.a[1], (int32_t)a.a[2], (int32_t)a.a[3], (int32_t)a.stack(0),
                              (int32_t)a.stack(1), (int32_t)a.stack(2), (int32_t)a.stack(3)});
        });
        // Something else is added to the registry first, so the placeholder is not the first model
        // added here. A draw that skipped the search by name would then pass a different slot.
        R[4] = mr.fe.b.string("DECOY");
        sandbox_call(REGISTRY_ADD);
        R[4] = mr.fe.b.string(guest_read_string(guest_data_addr("placeholder_model_name")));
        placeholder_slot = sandbox_call(REGISTRY_ADD) & 0xFF;
    }
    // The value the pulse double returns for the placeholder's channels, where 4096 stands for a
    // whole second.
    uint32_t pulse = 2048;
    bool polls_ready = false;
    uint32_t placeholder_slot = 0;
};

TEST_F(CarSetupDraw, TheFrameDrawsEachPlayersCarByItsState) {
    // A ready car is drawn, a loading one is polled, and a picture appears only for a player whose
    // car is not ready. When a poll succeeds, ready becomes 1, loading and the picture byte become
    // 0, and neither car nor picture is drawn in that frame. Player 2's bytes are ignored in a
    // one-player game.
    struct draw_case {
        const char* what;
        uint32_t players, leaving;
        bool locked[2];
        uint32_t ready[2], loading[2], data[2];
        bool polls_ready;
        std::vector<std::string> order;
        uint32_t ready_after[2], loading_after[2], data_after[2];
    } cases[] = {
        {"one player ready: car, no picture", 1, 0, {false, false}, {1, 1}, {0, 0}, {1, 1}, false,
         {"begin", "fade", "layout 10", "layout 11", "car 0", "bars", "end"}, {1, 1}, {0, 0}, {1, 1}},
        {"one player loading: the picture alone", 1, 0, {false, false}, {0, 0}, {1, 0}, {1, 0}, false,
         {"begin", "fade", "layout 10", "layout 11", "poll 0", "picture 0 95 85", "bars", "end"}, {0, 0}, {1, 0},
         {1, 0}},
        {"two players, both loading, player 2's completes", 2, 0, {false, false}, {0, 0}, {1, 1}, {1, 1}, true,
         {"begin", "fade", "layout 10", "layout 11", "poll 0", "poll 1", "bars", "end"}, {1, 1}, {0, 0}, {0, 0}},
        {"two players, pictures side by side", 2, 0, {false, false}, {0, 0}, {0, 0}, {1, 1}, false,
         {"begin", "fade", "layout 10", "layout 11", "picture 0 95 120", "picture 1 350 120", "bars", "end"},
         {0, 0}, {0, 0}, {1, 1}},
        {"player 2's car cannot be chosen: the placeholder", 2, 0, {false, true}, {1, 0}, {0, 0}, {1, 1}, false,
         {"begin", "fade", "layout 10", "layout 11", "car 0", "pulse 7", "placeholder", "bars", "end"}, {1, 0},
         {0, 0}, {1, 1}},
        {"leaving: no placeholder, picture or bars", 2, 1, {true, true}, {1, 0}, {0, 0}, {1, 1}, false,
         {"begin", "fade", "layout 10 hidden", "layout 11 hidden", "car 0", "end"}, {1, 0}, {0, 0}, {1, 1}},
    };
    for (const draw_case& c : cases) {
        SCOPED_TRACE(c.what);
        SB(PLAYER_COUNT, c.players);
        SB(FADE_LEAVING, c.leaving);
        for (uint32_t p = 0; p < 2; p++) {
            set_car(p, p == 0 ? 5 : 7);
            // The rows share one runtime, so a lock made by an earlier row is lifted here before
            // this row's own locks are applied. Cars 5 and 7 both lie in the low word.
            SW((p == 0 ? PROFILE_1 : PROFILE_2) + PROFILE_CARS_LOW_AT, 0xFFFFFFFFu);
            if (c.locked[p]) lock_car(p, car_of(p));
            SB(READY + p, c.ready[p]);
            SB(LOADING + p, c.loading[p]);
            SB(DATA_PRESENT + p, c.data[p]);
        }
        polls_ready = c.polls_ready;
        order.clear();
        sandbox_call(SETUP_DRAW);
        EXPECT_EQ(order, c.order);
        for (uint32_t p = 0; p < 2; p++) {
            EXPECT_EQ(LBU(READY + p), c.ready_after[p]) << p;
            EXPECT_EQ(LBU(LOADING + p), c.loading_after[p]) << p;
            EXPECT_EQ(LBU(DATA_PRESENT + p), c.data_after[p]) << p;
        }
    }
}

TEST_F(CarSetupDraw, ALoadThatCompletesPlacesTheCarAndResetsTheRepeat) {
    // With two players a completed load sends the car to the place SETUP_TWO gave it, and with one
    // player the target is left alone. The position and the scale keep their marks in every row.
    struct place_case {
        uint32_t player, players;
        int32_t x, y; // -1: not placed
    } cases[] = {{0, 1, -1, -1}, {0, 2, 375, 610}, {1, 2, 625, 610}};
    polls_ready = true;
    for (const place_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "player " << c.player + 1 << ", " << c.players << " players");
        SB(PLAYER_COUNT, c.players);
        // Both models count as ready at first, then the row's player alone is set back to loading.
        // The other player's slot is therefore not polled and cannot complete in the same frame.
        for (uint32_t p = 0; p < 2; p++) {
            SB(READY + p, 1);
            SB(LOADING + p, 0);
        }
        SB(READY + c.player, 0);
        SB(LOADING + c.player, 1);
        // A delay left over from before the load would hold back the first step after it.
        // Completing the load has to bring this word back to 0.
        SW(KEY_DELAYS + 4 * c.player, 250);
        mark_slots();
        sandbox_call(SETUP_DRAW);
        EXPECT_EQ(LBU(READY + c.player), 1u);
        EXPECT_EQ(LW(KEY_DELAYS + 4 * c.player), 0u);
        EXPECT_EQ(slot(c.player), c.x < 0 ? expect_slot(KEPT, -1, -1, -1, -1) : expect_slot(KEPT, -1, -1, c.x, c.y));
    }
}

TEST_F(CarSetupDraw, ThePlaceholderModelTurnsAndNeverStaysPastAFullTurn) {
    SB(PLAYER_COUNT, 1);
    lock_car(0, car_of(0));
    // The angle grows by pulse * 5147 >> 12, so 2048 adds 2573 and 614 adds 771. A full turn is
    // 25736, about 2 pi times 4096, and is taken off while the angle is above it: 25000 + 2573
    // becomes 1837, and three full turns come down to exactly one.
    struct turn_case {
        uint32_t players, player;
        int32_t angle_before;
        uint32_t pulse;
        int32_t angle_after;
    } cases[] = {
        {1, 0, 0, 2048, 2573},               // half a second: 0.2 pi
        {1, 0, 25000, 2048, 25000 + 2573 - 25736},
        {1, 0, 25736, 0, 25736},              // not above a full turn: kept
        {2, 1, 100, 614, 100 + (614 * 5147 >> 12)},
        {2, 1, 3 * 25736, 0, 25736},          // a damaged angle comes down within one call
    };
    for (const turn_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "player " << c.player + 1 << " from " << c.angle_before);
        SB(PLAYER_COUNT, c.players);
        // Each player in the game needs a locked car here, because the placeholder is drawn in
        // place of a car that cannot be chosen. The number of recorded models then equals the
        // player count.
        for (uint32_t p = 0; p < 2; p++) lock_car(p, car_of(p));
        SB(FADE_LEAVING, 0);
        SW(PLACEHOLDER_ANGLES + 4 * c.player, (uint32_t)c.angle_before);
        pulse = c.pulse;
        models.clear();
        sandbox_call(SETUP_DRAW);
        EXPECT_EQ((int32_t)LW(PLACEHOLDER_ANGLES + 4 * c.player), c.angle_after);
        ASSERT_EQ(models.size(), c.players);
        // The placeholders are drawn in player order, so the player's number is the index in the
        // list.
        const model_call& m = models[c.player];
        std::pair<int32_t, int32_t> at =
            plane(c.player == 0 ? 310 : 700, c.players == 1 ? 450 : 625);
        EXPECT_EQ(m.slot, placeholder_slot);
        EXPECT_EQ(m.x, at.first);
        EXPECT_EQ(m.y, at.second);
        EXPECT_EQ(m.z, 0);
        EXPECT_EQ(m.rx, -5680);
        EXPECT_EQ(m.ry, 0);
        // The model is drawn with the angle as it stands after this frame's step and wrap, not
        // with the one from before the call.
        EXPECT_EQ(m.rz, c.angle_after);
        EXPECT_EQ(m.size, 8192);
    }
    // Without the placeholder in the registry nothing is drawn, yet the turn goes on.
    guest_write_string(guest_data_addr("placeholder_model_name"), "ABSENT");
    SB(PLAYER_COUNT, 1);
    SW(PLACEHOLDER_ANGLES, 0);
    pulse = 2048;
    models.clear();
    sandbox_call(SETUP_DRAW);
    EXPECT_TRUE(models.empty());
    // The angle moved by the same 2573 as in the first row, so the turn is stepped whether or not
    // the search for the model succeeds.
    EXPECT_EQ(LW(PLACEHOLDER_ANGLES), 2573u);
}

} // namespace
