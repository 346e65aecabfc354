// The counted guest lists and the pick-up types: lists as call sequences with their
// invariants after every call, types registered from test-made files behind the real file
// system, refused (missing, short or long file, duplicate name, the random name, a name too
// long for its buffers), their ids, random draws with a fixed seed and resolves.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/recomp/game_pickups_support.h"
#include "tests/recomp/game_system_support.h"
#include "tests/support/param_print.h"
#include "tests/support/recorders.h"

using namespace pickups_test;
using game_system::call;

namespace {

constexpr uint32_t DATA = 0x80108000u; // the test's data records and names
// Data records 16 bytes apart. The list tests plant nothing in them and compare their addresses.
inline uint32_t record(uint32_t k) { return DATA + 0x10 * k; }

class PickupLists : public PickupsTest {
protected:
    void SetUp() override { start(); }
};

// One step of a sequence: add or remove data record `item`, then the list from its head.
struct list_step {
    char op; // '+' add, '-' remove
    uint32_t item;
    uint32_t answer;                  // the add's result
    std::vector<uint32_t> items;      // the data records, first to last
    std::vector<uint32_t> counts;     // their counts
};
// A sequence run on a list of its own; each step's expected state builds on the step before.
struct list_case {
    const char* what;
    std::vector<list_step> steps;
};

// A new node goes in at the head, and an add answers with the node's count after it: 1 for a new
// node, 2 for the first repeat. A node leaves the list when its count reaches 0.
TEST_F(PickupLists, CallSequencesKeepTheListsInvariants) {
    // In the last case, removing 4 takes the first node and removing 1 the last. Adding 1 again
    // puts it in front, giving 1, 3, 2, so that removing 3 then takes a middle node.
    const list_case cases[] = {
        {"three adds walk newest first",
         {{'+', 1, 1, {1}, {1}}, {'+', 2, 1, {2, 1}, {1, 1}}, {'+', 3, 1, {3, 2, 1}, {1, 1, 1}}}},
        {"a repeated add is counted on its node, each remove counts it off",
         {{'+', 1, 1, {1}, {1}},
          {'+', 1, 2, {1}, {2}},
          {'-', 1, 0, {1}, {1}},
          {'-', 1, 0, {}, {}},
          {'-', 1, 0, {}, {}}}},
        {"removing data that is not listed changes nothing",
         {{'+', 1, 1, {1}, {1}}, {'-', 2, 0, {1}, {1}}}},
        {"removing the first, the last and the middle node relinks the rest",
         {{'+', 1, 1, {1}, {1}},
          {'+', 2, 1, {2, 1}, {1, 1}},
          {'+', 3, 1, {3, 2, 1}, {1, 1, 1}},
          {'+', 4, 1, {4, 3, 2, 1}, {1, 1, 1, 1}},
          {'-', 4, 0, {3, 2, 1}, {1, 1, 1}},
          {'-', 1, 0, {3, 2}, {1, 1}},
          {'+', 1, 1, {1, 3, 2}, {1, 1, 1}},
          {'-', 3, 0, {1, 2}, {1, 1}},
          {'-', 2, 0, {1}, {1}},
          {'-', 1, 0, {}, {}}}},
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t head = call(LIST_CREATE);
        ASSERT_NE(head, 0u);
        EXPECT_EQ(LW(head), 0u);
        for (size_t s = 0; s < c.steps.size(); s++) {
            const list_step& st = c.steps[s];
            SCOPED_TRACE("step " + std::to_string(s));
            // Only an add's answer is compared; the 0 in the remove steps is a filler.
            if (st.op == '+') EXPECT_EQ(call(LIST_ADD, head, record(st.item)), st.answer);
            else call(LIST_REMOVE, head, record(st.item));
            std::vector<uint32_t> want;
            for (uint32_t i : st.items) want.push_back(record(i));
            EXPECT_EQ(list_items(head), want);
            EXPECT_EQ(list_counts(head), st.counts);
            if (!want.empty()) {
                uint32_t last = LW(head);
                while (LW(last + 8) != 0) last = LW(last + 8);
                EXPECT_EQ(LW(LW(head) + 4), 0u) << "the first node has no previous";
                EXPECT_EQ(LW(last + 8), 0u);
            }
        }
        // The first and third cases still hold nodes here, so the free must give back the nodes as
        // well as the head for the check after the loop to pass.
        call(LIST_FREE, head);
    }
    EXPECT_TRUE(outstanding().empty()) << "every node and head given back";
}

TEST_F(PickupLists, FreeingAListKeepsItsDataAndFreeDataReleasesThem) {
    uint32_t head = call(LIST_CREATE);
    uint32_t a = call(HEAP_ALLOC, 40), b = call(HEAP_ALLOC, 40);
    call(LIST_ADD, head, a);
    call(LIST_ADD, head, b);
    // The second add of `a` raises its count and makes no new node, so this list has two nodes for
    // three adds.
    call(LIST_ADD, head, a);
    call(LIST_FREE, head);
    EXPECT_EQ(outstanding(), (std::vector<uint32_t>{a, b})) << "only the data stay";

    head = call(LIST_CREATE);
    call(LIST_ADD, head, a);
    call(LIST_ADD, head, b);
    // The data must be released before the list, since the nodes are what lead to them. The check
    // below compares the pointers still held in the nodes and does not read the freed blocks.
    call(LIST_FREE_DATA, head);
    EXPECT_EQ(list_items(head), (std::vector<uint32_t>{b, a})) << "the nodes stay for the list's free";
    call(LIST_FREE, head);
    EXPECT_TRUE(outstanding().empty());
}

TEST_F(PickupLists, AHeapWithoutRoomLeavesTheListOrTheDataOutWithALogLine) {
    // Requests are told apart by size: a list head is one word, 4 bytes, and a node is 16.
    // Refusing one size makes just that step fail.
    refuse = [](uint32_t bytes) { return bytes == 4; };
    ::testing::internal::CaptureStderr();
    uint32_t none = call(LIST_CREATE);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(none, 0u);
    EXPECT_NE(log.find("pickups: no heap for a list"), std::string::npos) << log;
    // A list that is not there takes nothing and gives nothing back.
    EXPECT_EQ(call(LIST_ADD, 0, record(1)), 0u);
    call(LIST_REMOVE, 0, record(1));
    call(LIST_FREE_DATA, 0);
    call(LIST_FREE, 0);

    refuse = nullptr;
    uint32_t head = call(LIST_CREATE);
    call(LIST_ADD, head, record(1));
    refuse = [](uint32_t bytes) { return bytes == 16; };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call(LIST_ADD, head, record(2)), 0u);
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("not listed"), std::string::npos) << log;
    EXPECT_EQ(list_items(head), std::vector<uint32_t>{record(1)});
    // Works while nodes are still refused, because a repeated add needs no new block.
    EXPECT_EQ(call(LIST_ADD, head, record(1)), 2u) << "a listed one is still counted";
}

// ---------------------------------------------------------------------------
// Types

class PickupTypes : public PickupsTest {
protected:
    // The list is created after start() has put the heap recorder in place, so its head counts as
    // one block in outstanding().
    void start_with(const std::vector<data_file_member>& files) {
        start(files);
        SW(TYPE_LIST, call(LIST_CREATE));
    }
    // Follows the list, so the names come newest first.
    std::vector<std::string> registered(void) {
        std::vector<std::string> names;
        for (uint32_t t : list_items(LW(TYPE_LIST))) names.push_back(guest_read_string(t, 44));
        return names;
    }
    // Resolves an instance at DATA whose name pointer names `name`.
    uint32_t resolve(const std::string& name) {
        // The instance needs no more than its first word, the name pointer. Both it and the name
        // overwrite what a test put at DATA and DATA + 0x100.
        guest_write_string(DATA + 0x100, name);
        SW(DATA, DATA + 0x100);
        return call(RESOLVE, DATA);
    }
    // Lists types planted straight into guest memory, newest first as registration would.
    uint32_t list_planted(const std::vector<std::string>& names) {
        // Records lie 0x100 apart, which leaves room for their 180 bytes. Each call starts again
        // at the same address, so a second call in one test overwrites records that the first one
        // listed. The result is the next free address.
        uint32_t at = 0x80110000u;
        for (const std::string& n : names) {
            plant_type(at, type_spec(n));
            call(LIST_ADD, LW(TYPE_LIST), at);
            at += 0x100;
        }
        return at;
    }
};

// The package knows a file by its name in capitals without the dot: "gyro.PUP" is found as
// GYROPUP.
data_file_member file_of(const std::string& name, const type_spec& t) { return {name, type_file(t)}; }

TEST_F(PickupTypes, RegistersEachNameOnceAndRefusesTheRest) {
    std::vector<uint8_t> short_file = type_file(type_spec("sticky"));
    // 100 and 200 bytes lie on either side of the 180 that a type file must have. Both are refused
    // with the same "short type file" text, since that message is given for any wrong size.
    short_file.resize(100);
    std::vector<uint8_t> long_file = type_file(type_spec("steel"));
    long_file.resize(200, 0xEE);
    start_with({file_of("GYROPUP", type_spec("gyro")), file_of("BOINGPUP", type_spec("boing")),
                {"STICKYPUP", short_file}, {"STEELPUP", long_file}});
    struct registration {
        const char* name;
        uint32_t answer;
        const char* console; // what the console shows after the call (opens and messages)
    };
    // An empty console shows that a duplicate or the random name is refused before a file is
    // opened, whatever its case. For "rubber" the last line is the planted pick-up message, and
    // the lines before it come from the file system.
    const registration steps[] = {
        {"gyro", 1, "open gyro.PUP\n"},
        {"GYRO", 0, ""},
        {"Gyro", 0, ""},
        {"random", 0, ""},
        {"RaNdOm", 0, ""},
        {"boing", 1, "open boing.PUP\n"},
        {"rubber", 0, "open rubber.PUP\nno file RUBBER.PUP\ncannot open rubber.PUP\nno type file rubber.PUP\n"},
        {"sticky", 0, "open sticky.PUP\nshort type file sticky.PUP\n"},
        {"steel", 0, "open steel.PUP\nshort type file steel.PUP\n"},
    };
    for (const registration& r : steps) {
        SCOPED_TRACE(r.name);
        // Cleared at every step, so each expected text covers one call.
        kernel_console().clear();
        guest_write_string(DATA, r.name);
        EXPECT_EQ(call(TYPE_REGISTER, DATA, 0), r.answer);
        EXPECT_EQ(kernel_console(), r.console);
    }
    EXPECT_EQ(registered(), (std::vector<std::string>{"boing", "gyro"}));
    EXPECT_EQ(outstanding().size(), 5u) << "the list head, two nodes and two records; the refused types freed";
}

// Checks that a good file arrives byte for byte, and that one a single byte too short leaves the
// target untouched.
TEST_F(PickupTypes, TheLoaderReadsTheRecordWholeAndRefusesOtherSizesWithoutReading) {
    type_spec t("handling");
    t.duration = 7;
    t.flags = 0x1000010;
    t.scales[5] = 2048;
    std::vector<uint8_t> bytes = type_file(t);
    std::vector<uint8_t> short_file(bytes.begin(), bytes.begin() + 179);
    start_with({{"HANDLINGPUP", bytes}, {"SHORTPUP", short_file}});
    // A filler that shows what was written: the good load must replace all 180 bytes, and the
    // refused one further down must leave each 0xCC in place.
    for (uint32_t i = 0; i < 180; i++) SB(DATA + 0x200 + i, 0xCC);
    guest_write_string(DATA, "handling");
    EXPECT_EQ(call(TYPE_LOAD, DATA, DATA + 0x200), 1u);
    std::vector<uint8_t> got(180);
    for (uint32_t i = 0; i < 180; i++) got[i] = (uint8_t)LBU(DATA + 0x200 + i);
    EXPECT_EQ(got, bytes);

    for (uint32_t i = 0; i < 180; i++) SB(DATA + 0x200 + i, 0xCC);
    guest_write_string(DATA, "short");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call(TYPE_LOAD, DATA, DATA + 0x200), 0u);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("holds 179 bytes"), std::string::npos) << log;
    for (uint32_t i = 0; i < 180; i++) ASSERT_EQ(LBU(DATA + 0x200 + i), 0xCCu) << "nothing read at " << i;
}

TEST_F(PickupTypes, NamesTooLongForTheirBuffersNeitherLoadNorResolve) {
    start_with({});
    // A 16-character name makes a 20-character file name: it is looked for; 17 make 21, 20 make
    // 24 characters, one more than the loader's buffer holds.
    guest_write_string(DATA, std::string(17, 'q'));
    kernel_console().clear();
    // Refused because the package has no such file, not because of the length. With 20 characters
    // the refusal comes earlier, before a file is opened, which is why the console stays empty
    // there.
    EXPECT_EQ(call(TYPE_REGISTER, DATA, 0), 0u);
    EXPECT_NE(kernel_console().find("no type file"), std::string::npos) << "a 21-character file name is looked up";
    guest_write_string(DATA, std::string(20, 'q'));
    kernel_console().clear();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call(TYPE_REGISTER, DATA, 0), 0u);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(kernel_console(), "") << "nothing opened";
    EXPECT_NE(log.find("longer than 23 characters"), std::string::npos) << log;
    EXPECT_TRUE(registered().empty());

    // Name equality: 127 characters compare, 128 equal nothing, and nothing is written past
    // the routine's frame.
    for (uint32_t i = 0; i < 64; i++) SB(SANDBOX_SP + i, 0x5A);
    const std::pair<uint32_t, uint32_t> lengths[] = {{127, 1}, {128, 0}, {300, 0}};
    for (auto [n, equal] : lengths) {
        // Small letters against capitals, so the 127-character pair is equal only if case is
        // ignored. The 0x400 between the two names leaves room for the longest, 300 characters.
        guest_write_string(DATA, std::string(n, 'x'));
        guest_write_string(DATA + 0x400, std::string(n, 'X'));
        EXPECT_EQ(call(NAMES_EQUAL, DATA, DATA + 0x400), equal) << n;
    }
    for (uint32_t i = 0; i < 64; i++) ASSERT_EQ(LBU(SANDBOX_SP + i), 0x5Au) << "the caller's stack at +" << i;

    // Resolve copies at most 79 characters; a longer name is no type, however it is listed.
    uint32_t at = 0x80110000u;
    for (uint32_t n : {79u, 80u}) {
        plant_type(at, type_spec());
        // Written over an otherwise default record, the name runs past its 44-byte field into the
        // fields behind it. A reader that goes on to the terminating zero still sees its whole
        // length.
        guest_write_string(at, std::string(n, 'r'));
        call(LIST_ADD, LW(TYPE_LIST), at);
        EXPECT_EQ(resolve(std::string(n, 'R')), n == 79 ? at : 0u) << n;
        at += 0x100;
    }
    for (uint32_t i = 0; i < 64; i++) ASSERT_EQ(LBU(SANDBOX_SP + i), 0x5Au) << "the caller's stack at +" << i;
}

TEST_F(PickupTypes, IdsOfTheTwelveNamesAnyCase) {
    start_with({});
    const std::pair<const char*, uint32_t> ids[] = {
        {"turbo", 1}, {"BRAKES", 2}, {"Handling", 3}, {"gyro", 4}, {"sticky", 5}, {"random", 6},
        {"magnet", 7}, {"boing", 8}, {"STEEL", 9}, {"rubber", 10}, {"4x4", 11}, {"shield", 12},
        {"turbo2", 0}, {"", 0},        {"ghost", 0}};
    for (auto [name, id] : ids) {
        guest_write_string(DATA, name);
        EXPECT_EQ(call(NAME_ID, DATA), id) << name;
        // The same name goes through both routes: NAME_ID gets a bare string, TYPE_ID a type
        // record that has the name in its first field.
        plant_type(DATA + 0x100, type_spec(name));
        EXPECT_EQ(call(TYPE_ID, DATA + 0x100), id) << name;
    }
    // The ids follow the names the executable holds.
    guest_data_plant_string("pickup_name_3", "grip");
    guest_data_plant_string("pickup_name_11", "gyr");
    guest_write_string(DATA, "GRIP");
    EXPECT_EQ(call(NAME_ID, DATA), 3u);
    // The old name no longer has an id, which shows that the lookup compares with the planted
    // strings and not with a fixed list.
    guest_write_string(DATA, "handling");
    EXPECT_EQ(call(NAME_ID, DATA), 0u);
    // 12 is tried before 11: a name that both would match takes 12.
    guest_data_plant_string("pickup_name_12", "gyr");
    guest_write_string(DATA, "gyr");
    EXPECT_EQ(call(NAME_ID, DATA), 12u);
}

TEST_F(PickupTypes, ARandomPickupDrawsEveryTypeButTheExcludedOnes) {
    start_with({});
    // "Ghost" and "DECOY" differ in case from the planted excluded names, so the exclusion has to
    // ignore case for the count of three below to hold.
    list_planted({"gyro", "Ghost", "boing", "sticky", "DECOY"});
    std::map<std::string, int> seen;
    for (int i = 0; i < 600; i++) {
        uint32_t t = resolve(i % 2 ? "random" : "RANDOM");
        ASSERT_NE(t, 0u);
        seen[guest_read_string(t, 44)]++;
    }
    EXPECT_EQ(seen.size(), 3u);
    for (const char* n : {"gyro", "boing", "sticky"}) {
        EXPECT_GT(seen[n], 140) << n; // 200 each when even
        EXPECT_LT(seen[n], 260) << n;
    }
    // The draw is the game's random number modulo the five types, the list walked to it.
    SW(SEED, 0x13579BDFu);
    uint32_t r = call(RANDOM_BELOW, 5);
    // The same seed again, so that the draw inside RANDOM_NAME repeats the number just stored in
    // r.
    SW(SEED, 0x13579BDFu);
    call(RANDOM_NAME, DATA + 0x200);
    // The list runs newest first: "gyro" was added first and is therefore at index 4, and "DECOY",
    // added last, at index 0.
    const char* order[5] = {"DECOY", "sticky", "boing", "Ghost", "gyro"};
    EXPECT_EQ(guest_read_string(DATA + 0x200, 44), order[r]);
}

TEST_F(PickupTypes, ARandomPickupWithNothingToDrawResolvesToNoType) {
    start_with({});
    uint32_t draws = 0;
    void (*real_random)(void) = *psx_slot(RANDOM_BELOW);
    // Counts the draws on their way to the real generator. The bound goes back into R[4], because
    // the real routine takes its argument from there.
    sandbox_fake(RANDOM_BELOW, [&](const sandbox_args& a) {
        draws++;
        R[4] = a.a[0];
        real_random();
    });
    EXPECT_EQ(resolve("random"), 0u) << "no types";
    call(RANDOM_NAME, DATA + 0x200);
    EXPECT_EQ(LBU(DATA + 0x200), 0u) << "an empty name";
    // Every name here is excluded, one of them twice in different case. A resolve that simply drew
    // again until it found an allowed type would never return.
    list_planted({"ghost", "decoy", "GHOST"});
    EXPECT_EQ(resolve("Random"), 0u) << "only excluded types";
    EXPECT_EQ(draws, 0u) << "nothing drawn modulo 0 or for ever";
    // This lands on the address of the first "ghost", so that record turns into "gyro" and its
    // node is counted twice. The other two stay excluded, which leaves "gyro" as the one possible
    // answer.
    list_planted({"gyro"});
    EXPECT_EQ(guest_read_string(resolve("random"), 44), "gyro");
}

TEST_F(PickupTypes, ResolveFindsTheNewestTypeOfTheName) {
    start_with({});
    // Two types, so the next free address is 0x80110200, used below for the record with the
    // overlong name.
    uint32_t end = list_planted({"gyro", "boing"});
    EXPECT_EQ(resolve("GYRO"), 0x80110000u);
    EXPECT_EQ(resolve("Boing"), 0x80110100u);
    EXPECT_EQ(resolve("sticky"), 0u);
    SW(DATA, 0);
    EXPECT_EQ(call(RESOLVE, DATA), 0u) << "an instance without a name";
    // A type file whose name field runs past its 44 bytes is drawn cut within them.
    plant_type(end, type_spec());
    // Sixty characters overrun the 44-byte name field, and the terminating zero comes at +60.
    for (uint32_t i = 0; i < 60; i++) SB(end + i, 'z');
    SB(end + 60, 0);
    // A new list with this record alone, so whatever number is drawn must lead to it.
    SW(TYPE_LIST, call(LIST_CREATE));
    call(LIST_ADD, LW(TYPE_LIST), end);
    for (uint32_t i = 0; i < 64; i++) SB(DATA + 0x200 + i, 0x77);
    call(RANDOM_NAME, DATA + 0x200);
    // The name is cut to 43 characters, which with the terminating zero fill 44 bytes. The 0x77
    // filler from +44 on must therefore be intact.
    EXPECT_EQ(guest_read_string(DATA + 0x200, 64), std::string(43, 'z'));
    for (uint32_t i = 44; i < 64; i++) EXPECT_EQ(LBU(DATA + 0x200 + i), 0x77u) << i;
    // The drawn name has 43 characters and the listed one 60, so comparing them finds no match.
    EXPECT_EQ(resolve("random"), 0u) << "a cut name matches no type";
}

TEST_F(PickupTypes, ATypeTheHeapHasNoRoomForIsLeftOutWithALogLine) {
    start_with({file_of("GYROPUP", type_spec("gyro"))});
    // 180 bytes is the size of a type record, so the list and its nodes still get their blocks.
    refuse = [](uint32_t bytes) { return bytes == 180; };
    guest_write_string(DATA, "gyro");
    kernel_console().clear();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call(TYPE_REGISTER, DATA, 0), 0u);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no heap for the type \"gyro\""), std::string::npos) << log;
    EXPECT_EQ(kernel_console(), "") << "no file read into nothing";
    EXPECT_TRUE(registered().empty());
    // A node the heap cannot give leaves the record given back.
    refuse = [](uint32_t bytes) { return bytes == 16; };
    ::testing::internal::CaptureStderr();
    // Here the record is allocated and the file can be read, but the 16-byte node is refused. The
    // record has to go back to the heap, or outstanding() would show two blocks instead of the
    // list head alone.
    EXPECT_EQ(call(TYPE_REGISTER, DATA, 0), 0u);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(registered().empty());
    EXPECT_EQ(outstanding().size(), 1u) << "only the list head";
    refuse = nullptr;
    // The same name registers once there is room, so neither failed attempt left it behind as a
    // duplicate.
    EXPECT_EQ(call(TYPE_REGISTER, DATA, 0), 1u);
}

TEST_F(PickupTypes, TheRaceLoadHookAnswersOne) {
    start_with({});
    EXPECT_EQ(call(RACE_LOAD_HOOK), 1u);
}

} // namespace
