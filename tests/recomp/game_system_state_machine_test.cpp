// The game's state machine: sequences of enter, update and leave handlers and transitions
// over machines built in guest memory with test handlers that log their letter and may post
// events or restart the machine; the post's rules; the main-menu hook in front of it; and the
// two routines beside the machine.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/shell/game_hooks.h"
#include "tests/support/sandbox.h"

namespace {

// Builds small state machines in guest memory and runs the guest's own start, tick and post
// routines on them. A test calls build, then start, and compares each tick as one string. The
// handlers the guest calls are host functions that append a letter to tick_log and, through
// actions, may post an event or restart the machine from inside the running tick. Outcomes are
// read straight from the machine's guest fields. The call counts in calls outlive a machine, so
// they are cleared before the next one is run.
constexpr uint32_t START = 0x8006BA60u, TICK = 0x8006BB18u, POST = 0x8006BAACu;
constexpr uint32_t ABOVE_THREE = 0x8006BA48u, NOTHING = 0x8006BA58u;

// Layout as the tests use it: +0 the table, +4 the initial index, +6 the final index, +8 the
// current descriptor, +12 a word the start clears, +16 the final descriptor, +20 the phase, +22
// the waiting event. That makes 24 bytes.
constexpr uint32_t MACHINE = 0x80150000u;
constexpr uint32_t TABLE = 0x80150100u;
constexpr uint32_t STATES = 0x80151000u; // descriptor i at STATES + 0x100 i, its lists after it
constexpr uint32_t HANDLERS = 0x807F1000u; // handler 'a' + k at HANDLERS + 0x10 k

struct state_def {
    std::string enter, update, leave;                // handler letters
    std::vector<std::pair<int16_t, int16_t>> trans;  // event id, target index
    // An explicit count lets a case store a byte that disagrees with the list's real length.
    int enter_count = -1, update_count = -1, leave_count = -1; // -1: the list's length
};

// What handlers do besides logging: post an event (to the machine) or start the machine.
struct action {
    enum { POST_EVENT, RESTART } kind;
    uint32_t event; // the event posted, or the initial index the restart takes
};

std::string tick_log;
// For each letter, what its first, second and later calls do beyond logging.
std::map<char, std::vector<action>> actions;
std::map<char, int> calls;

void on_handler(char c) {
    tick_log += c;
    // The old count picks the action, so call 0 takes the first one. A handler whose list is used
    // up only logs: with posts of 7 and 5 listed, the third call posts nothing.
    int n = calls[c]++;
    auto it = actions.find(c);
    if (it == actions.end() || n >= (int)it->second.size()) return;
    const action& a = it->second[(size_t)n];
    if (a.kind == action::POST_EVENT) {
        // This runs nested in the tick that called the handler, so the event is already waiting
        // when that tick looks for a match.
        guest_call(POST, MACHINE, a.event);
    } else {
        // The start reads its target from the machine's initial index, so the index has to be
        // written first.
        SH(MACHINE + 4, a.event); // the state the start goes to
        guest_call(START, MACHINE);
    }
}

// The letter is a template argument because the registered functions take no parameters.
template <char C> void T_handler(void) { on_handler(C); }
// C runs over offsets from 0, not letters: offset 2 registers the handler for 'c' at HANDLERS +
// 0x20.
template <char... C> void register_handlers(std::integer_sequence<char, C...>) {
    (functable_add(HANDLERS + 0x10u * (uint32_t)C, &T_handler<(char)('a' + C)>), ...);
}

// Returns the address even for an empty list, so the descriptor's pointer is always set and only
// the count says that nothing is there.
uint32_t list_at(uint32_t at, const std::string& letters) {
    for (size_t i = 0; i < letters.size(); i++)
        SW(at + 4 * (uint32_t)i, HANDLERS + 0x10u * (uint32_t)(letters[i] - 'a'));
    return at;
}

// Writes guest memory only; the current state, phase and waiting event have no defined value until
// the start has run.
void build(const std::vector<state_def>& states, int16_t initial, int16_t final_index) {
    SW(MACHINE + 0, TABLE);
    SH(MACHINE + 4, (uint16_t)initial);
    SH(MACHINE + 6, (uint16_t)final_index);
    for (size_t i = 0; i < states.size(); i++) {
        const state_def& s = states[i];
        // Handler lists lie 0x20 bytes apart, which leaves room for eight letters each. The
        // transitions begin at +0x80 and have room for 32 pairs before the next descriptor.
        uint32_t d = STATES + 0x100u * (uint32_t)i;
        SW(TABLE + 4 * (uint32_t)i, d);
        SW(d + 0, list_at(d + 0x20, s.enter));
        SW(d + 4, list_at(d + 0x40, s.update));
        SW(d + 8, list_at(d + 0x60, s.leave));
        SW(d + 12, d + 0x80);
        for (size_t t = 0; t < s.trans.size(); t++) {
            // A transition is four bytes: the event id, then the target index, both halfwords.
            SH(d + 0x80 + 4 * (uint32_t)t, (uint16_t)s.trans[t].first);
            SH(d + 0x82 + 4 * (uint32_t)t, (uint16_t)s.trans[t].second);
        }
        // Only the low byte is kept. A count of 0x80 is -128 to a signed read, which the case with
        // counts of 128 and more relies on.
        SB(d + 16, (uint32_t)(s.enter_count >= 0 ? s.enter_count : (int)s.enter.size()));
        SB(d + 17, (uint32_t)(s.update_count >= 0 ? s.update_count : (int)s.update.size()));
        SB(d + 18, (uint32_t)(s.leave_count >= 0 ? s.leave_count : (int)s.leave.size()));
        SB(d + 19, (uint32_t)s.trans.size());
    }
}

uint32_t state(int i) { return STATES + 0x100u * (uint32_t)i; }
// The inverse of state(); it holds only once the start has stored a descriptor address at +8.
int current_index() { return (int)((LW(MACHINE + 8) - STATES) / 0x100u); }
// As the expected ticks show: 0 runs the enter handlers, 1 the update handlers, 2 the leave
// handlers, and 3 is finished, where the tick's result is 2.
int16_t phase() { return (int16_t)LHU(MACHINE + 20); }
int16_t pending() { return (int16_t)LHU(MACHINE + 22); }

// One tick as "handlers/state/phase/result".
std::string tick() {
    // Cleared here so that the string holds only the handlers of this tick.
    tick_log.clear();
    R[4] = MACHINE;
    // The call must come before the string is put together, since the index and phase are to be
    // those after the tick.
    uint32_t r = sandbox_call(TICK);
    return tick_log + "/" + std::to_string(current_index()) + "/" + std::to_string(phase()) + "/" + std::to_string(r);
}

uint32_t post(uint32_t event) {
    R[4] = MACHINE;
    R[5] = event;
    return sandbox_call(POST);
}

class StateMachine : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        game_hooks_set_defaults();
        // Offsets 0 to 15 give the handlers 'a' to 'p'; a letter beyond these would have no host
        // function behind its address.
        register_handlers(std::make_integer_sequence<char, 16>{});
        actions.clear();
        calls.clear();
    }
    // A test may replace the menu hook in the global table; putting the defaults back keeps it
    // from reaching later tests.
    void TearDown() override { game_hooks_set_defaults(); }
    void start() {
        R[4] = MACHINE;
        sandbox_call(START);
    }
};

// Must show: the machine's sequences as a table. Each tick reads "handlers run/current state
// index/phase after the tick/the tick's result".
struct sequence_case {
    const char* name;
    std::vector<state_def> states;
    int16_t initial, final_index;
    std::map<char, std::vector<action>> actions;
    std::vector<std::string> ticks;
    // For events that come from outside a tick; those in actions are posted by a handler during
    // one.
    std::vector<std::pair<size_t, uint32_t>> posts = {}; // the test posts the event before tick k (from 0)
};

const std::vector<sequence_case>& sequence_cases() {
    // Two cases need a trace. Restart: c, at position 0 of state 2's list, restarts at state 0;
    // the loop goes on at position 1, now in state 0's list, and runs b. Cleared field: event 5
    // matches at position 0 and the waiting event becomes -1; the walk goes on at position 1 of
    // state 1's list, where the id -1 matches, so the machine ends in state 2.
    static const std::vector<sequence_case> cases = {
        {"a state's life: enter once, update per tick, leave on the tick after the event",
         {{"a", "b", "c", {{5, 1}}}, {"d", "e", "", {}}}, 0, 1,
         {{'b', {{action::POST_EVENT, 7}, {action::POST_EVENT, 5}}}},
         {"a/0/1/0", "b/0/1/0", "b/0/2/0", "c/1/0/0", "d/1/1/0", "e/1/2/0", "/1/3/2", "/1/3/2"}},
        {"without enter handlers the state is in update after its first tick; without leave "
         "handlers it is left in the tick its event matched",
         {{"", "a", "", {{5, 1}}}, {"", "b", "", {}}}, 0, 1,
         {{'a', {{action::POST_EVENT, 5}}}},
         {"/0/1/0", "a/1/1/0", "b/1/2/0", "/1/3/2"}},
        {"a state without leave handlers hands over to the next state's enter handlers",
         {{"", "a", "", {{5, 1}}}, {"c", "d", "", {{6, 0}}}, {"x", "", "", {}}}, 0, 2,
         {{'a', {{action::POST_EVENT, 5}}}},
         {"/0/1/0", "a/1/0/0", "c/1/1/0", "d/1/1/0"}},
        {"a machine whose initial state is final finishes on its third tick",
         {{"a", "b", "c", {{5, 0}}}}, 0, 0,
         {{'b', {{action::POST_EVENT, 5}}}},
         {"a/0/1/0", "b/0/2/0", "c/0/3/2", "/0/3/2"}},
        {"an event posted while another waits is dropped, even when the state lists it",
         {{"", "ab", "", {{5, 1}, {6, 2}}}, {"", "c", "", {}}, {"", "d", "", {}}}, 0, 1,
         {{'a', {{action::POST_EVENT, 6}}}, {'b', {{action::POST_EVENT, 5}}}},
         {"/0/1/0", "ab/2/1/0", "d/2/1/0"}},
        {"an event the state does not list is dropped",
         {{"", "a", "", {{5, 1}}}, {"", "b", "", {}}}, 0, 1,
         {{'a', {{action::POST_EVENT, 9}, {action::POST_EVENT, 5}}}},
         {"/0/1/0", "a/0/1/0", "a/1/1/0", "b/1/2/0"}},
        {"an event accepted in a leave handler waits into the next state and is taken at its "
         "first update",
         {{"", "a", "b", {{5, 1}, {6, 2}}}, {"", "c", "", {{6, 2}}}, {"", "d", "", {}}}, 0, 2,
         {{'a', {{action::POST_EVENT, 5}}}, {'b', {{action::POST_EVENT, 6}}}},
         {"/0/1/0", "a/0/2/0", "b/1/1/0", "c/2/1/0", "d/2/2/0"}},
        {"an event accepted in a leave handler that the next state does not list stays pending",
         {{"", "a", "b", {{5, 1}, {6, 2}}}, {"", "c", "", {{7, 2}}}, {"", "", "", {}}}, 0, 2,
         {{'a', {{action::POST_EVENT, 5}}}, {'b', {{action::POST_EVENT, 6}}}, {'c', {{action::POST_EVENT, 7}}}},
         {"/0/1/0", "a/0/2/0", "b/1/1/0", "c/1/1/0", "c/1/1/0"}},
        {"two transitions for the pending event: the first takes effect",
         {{"", "a", "c", {{5, 1}, {5, 2}}}, {"", "b", "", {}}, {"", "d", "", {}}}, 0, 1,
         {{'a', {{action::POST_EVENT, 5}}}},
         {"/0/1/0", "a/0/2/0", "c/1/1/0", "b/1/2/0"}},
        {"counts of 128 and more read as negative: the lists behave as empty",
         {{"a", "b", "c", {{5, 1}}, 0x80, 0xFF, 0x90}, {"d", "e", "", {}, 0x81}}, 0, 1,
         {},
         {"/0/1/0", "/0/1/0", "/1/1/0", "e/1/2/0"},
         {{2, 5}}},
        {"a handler that restarts the machine switches the list the loop goes on in",
         {{"ab", "", "", {}}, {"", "", "", {}}, {"cd", "", "", {}}}, 2, 1,
         {{'c', {{action::RESTART, 0}}}},
         {"cb/0/1/0", "/0/1/0"}},
        {"after a match the walk goes on in the new state's list against the cleared field",
         {{"", "a", "", {{5, 1}}}, {"", "b", "", {{7, 0}, {-1, 2}}}, {"c", "", "", {}}}, 0, 2,
         {{'a', {{action::POST_EVENT, 5}}}},
         {"/0/1/0", "a/2/0/0", "c/2/1/0"}},
    };
    return cases;
}

TEST_F(StateMachine, SequencesOfEnterUpdateLeaveAndEvents) {
    for (const sequence_case& c : sequence_cases()) {
        SCOPED_TRACE(c.name);
        sandbox_reset();
        register_handlers(std::make_integer_sequence<char, 16>{});
        build(c.states, c.initial, c.final_index);
        // Handler behaviour is looked up by call number, so the case's actions and a fresh count
        // belong together.
        actions = c.actions;
        calls.clear();
        start();
        for (size_t t = 0; t < c.ticks.size(); t++) {
            // Posts go in before the tick with the same index: {2, 5} posts event 5 ahead of the
            // third tick.
            for (const auto& p : c.posts)
                if (p.first == t) post(p.second);
            EXPECT_EQ(tick(), c.ticks[t]) << "tick " << t + 1;
        }
    }
}

TEST_F(StateMachine, StartFillsTheMachineAndResetsARunningOne) {
    build({{"a", "b", "", {{5, 1}}}, {"", "", "", {}}, {"", "", "", {}}}, 2, 1);
    // Junk in fields the start must overwrite, so that the values checked below cannot be left
    // over from zeroed memory.
    SW(MACHINE + 12, 0xDEADBEEFu);
    SW(MACHINE + 20, 0x12345678u);
    start();
    EXPECT_EQ(LW(MACHINE + 8), state(2));
    EXPECT_EQ(LW(MACHINE + 12), 0u);
    EXPECT_EQ(LW(MACHINE + 16), state(1));
    EXPECT_EQ(phase(), 0);
    EXPECT_EQ(pending(), -1);
    // A running machine with an event waiting starts over.
    SH(MACHINE + 4, 0);
    start();
    // This tick moves the phase to 1, so the later check for 0 shows that the second start really
    // reset it.
    EXPECT_EQ(tick(), "a/0/1/0");
    EXPECT_EQ(post(5), 0u);
    EXPECT_EQ(pending(), 5);
    start();
    EXPECT_EQ(pending(), -1);
    EXPECT_EQ(phase(), 0);
}

TEST_F(StateMachine, PostTakesOnlyListedSixteenBitIdsOneAtATime) {
    build({{"", "", "", {{5, 1}, {-2, 1}, {0x7FFF, 1}}}, {"", "", "", {}}}, 0, 1);
    start();
    // The low half is 5, which the state lists; comparing only 16 bits would accept it.
    EXPECT_EQ(post(0x10005u), 0u) << "an id that needs more than 16 bits never matches";
    EXPECT_EQ(pending(), -1);
    EXPECT_EQ(post(0xFFFFFFFEu), 0u) << "-2 as a full word matches the sign-extended -2";
    EXPECT_EQ(pending(), -2);
    EXPECT_EQ(post(5), 0u);
    EXPECT_EQ(pending(), -2) << "at most one event waits";
    // Empties the waiting field by hand, since 0xFFFF reads as -1; otherwise the next post would
    // be dropped like the one before.
    SH(MACHINE + 22, 0xFFFF);
    EXPECT_EQ(post(0x7FFF), 0u);
    EXPECT_EQ(pending(), 0x7FFF);
}

TEST_F(StateMachine, UnknownPhaseLeavesTheMachineAlone) {
    build({{"a", "b", "c", {{5, 1}}}, {"", "", "", {}}}, 0, 1);
    start();
    SH(MACHINE + 20, 7);
    // The 24 bytes cover the whole machine, so a write to any of its fields would show.
    std::vector<uint8_t> before = guest_read(MACHINE, 24);
    EXPECT_EQ(tick(), "/0/7/0");
    EXPECT_EQ(guest_read(MACHINE, 24), before);
}

// Must show: the main-menu hook sees every post first, may change the id, or take the event.
int hook_calls;
uint32_t hook_saw_machine, hook_saw_event;
// Gets the post's registers as they stand. A result of 0 lets the post go on with whatever R[5]
// now holds; 1 ends it, with R[2] as its result.
int test_menu_hook(void) {
    hook_calls++;
    hook_saw_machine = R[4];
    hook_saw_event = R[5];
    if (R[5] == 1) {
        R[5] = 26; // the menu's replacement
        return 0;
    }
    if (R[5] == 99) {
        R[2] = 0; // taken
        return 1;
    }
    return 0;
}

TEST_F(StateMachine, MainMenuHookSeesEveryPostFirstAndMayTakeOrReplaceIt) {
    // 99 and 1 are listed as well, so without the hook either would be left waiting; -1 and 26
    // below can therefore only come from the hook.
    build({{"", "", "", {{26, 1}, {99, 1}, {1, 1}}}, {"", "", "", {}}}, 0, 1);
    start();
    game_hooks.main_menu_event = test_menu_hook;
    hook_calls = 0;
    EXPECT_EQ(post(99), 0u);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(hook_saw_machine, MACHINE);
    EXPECT_EQ(hook_saw_event, 99u);
    EXPECT_EQ(pending(), -1) << "the hook took the event: the post did nothing more";
    EXPECT_EQ(post(1), 0u);
    EXPECT_EQ(pending(), 26) << "the post goes on with the replaced id";
    // 26 still waits and 5 is not listed, so this post would be dropped for two reasons, yet the
    // hook is asked.
    EXPECT_EQ(post(5), 0u);
    EXPECT_EQ(hook_calls, 3) << "asked even while an event waits";
    // With the default hook every post goes on unchanged.
    game_hooks_set_defaults();
    SH(MACHINE + 22, 0xFFFF);
    EXPECT_EQ(post(99), 0u);
    EXPECT_EQ(pending(), 99);
}

TEST_F(StateMachine, RoutinesBesideTheMachine) {
    struct row {
        // The argument goes in the second register, not the first. 0xFFFFFFFF gives 4, so the
        // comparison is unsigned.
        uint32_t a1, v0;
    } rows[] = {{0, 0}, {3, 0}, {4, 4}, {0x7FFFFFFFu, 4}, {0xFFFFFFFFu, 4}};
    for (const row& r : rows) {
        R[5] = r.a1;
        EXPECT_EQ(sandbox_call(ABOVE_THREE), r.v0) << r.a1;
    }
    // A marker in the result register shows that the routine writes nothing there.
    R[2] = 0x1234u;
    EXPECT_EQ(sandbox_call(NOTHING), 0x1234u) << "v0 left as it was";
}

} // namespace
