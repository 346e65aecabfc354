// The memory-card module over a scripted card library: the scan, status check, read and write
// results for every answer the library gives (no card, card error, a full card, a new card,
// library codes with bit 0x8000), the attempts and how they settle, the vote, the bounds of
// the waits for an answer that never comes, the handler tables followed as planted (and a
// word that names no handler), the display hold of the read and the write, and the format.
#include "tests/recomp/game_saves_test.h"
#include "tests/support/recorders.h"

using namespace saves_test;

namespace {

// Fixture for the module's tests. SetUp rebuilds the sandbox, the module's planted data, the faked
// neighbours and the scripted library. Tests that loop over cases call SetUp again at the top of
// each round, so no counter, flag or recorded start leaks from one case into the next.
class CardModule : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        plant_saves_data();
        install_neighbours();
        install_scripted_library();
    }
    // Replaces whatever is left of the script, so a test that runs several operations in a row can
    // give each one its own answers.
    static void answers(std::initializer_list<uint32_t> a) { lib.answers = a; }
    // The default of five matches the number of attempts after which a run of non-zero answers is
    // settled. An answer of 0 ends an operation at once, so scripts for code 0 hold a single
    // entry.
    static std::vector<uint32_t> repeat(uint32_t code, int n = 5) { return std::vector<uint32_t>((size_t)n, code); }
    // Calls the service n times; the last answer.
    static uint32_t calls_of(uint32_t addr, uint32_t a0, uint32_t a1, int n) {
        // Unlike run_service, this stops after a fixed number of calls whatever they answer, so a
        // test can look at an operation that is still answering 128. With n at 0 the result is 0.
        uint32_t v = 0;
        for (int i = 0; i < n; i++) v = call(addr, a0, a1);
        return v;
    }
    static int starts_of(uint32_t routine) {
        int n = 0;
        for (const library_start& s : lib.starts) n += s.routine == routine;
        return n;
    }
    // Every call held the display once and released it before returning.
    static void expect_held_per_call(int calls) {
        // Comparing the whole sequence is stricter than counting: two calls must give exactly
        // "HRHR", so a nested "HHRR" fails although its holds and releases balance.
        std::string want;
        for (int i = 0; i < calls; i++) want += "HR";
        EXPECT_EQ(nb.hold_events, want);
        EXPECT_EQ(nb.hold_depth, 0);
    }
};

// A listing entry under a foreign name: it takes up blocks on the card but must not be found as
// the save. The default size is one block.
std::pair<std::string, int32_t> other(int32_t size = BLOCK) { return {"BISLPS-00001OTHER", size}; }
std::pair<std::string, int32_t> ours(void) { return {SAVE_NAME, BLOCK}; }

// ---------------------------------------------------------------------------
// Boot, format and slot +108

TEST_F(CardModule, BootStartsTheLibraryAndForgetsBothSaves) {
    // Both indexes start at values other than -1, so the checks at the end prove that boot wrote
    // them.
    set_word("card_save_index", 0, 3);
    set_word("card_save_index", 1, 7);
    // The 0x55 is there to show that the 0 reaching LIB_INIT is set by boot itself and is not the
    // caller's argument passed through.
    call(BOOT, 0x55);
    ASSERT_EQ(sandbox_fake_calls(LIB_INIT).size(), 1u);
    EXPECT_EQ(sandbox_fake_calls(LIB_INIT)[0].a[0], 0u);
    EXPECT_EQ(sandbox_fake_calls(LIB_START).size(), 1u);
    EXPECT_EQ((int32_t)word_of("card_save_index", 0), -1);
    EXPECT_EQ((int32_t)word_of("card_save_index", 1), -1);
}

TEST_F(CardModule, FormatAnswersOneOnlyWhenTheCardWasFormatted) {
    set_word("card_save_index", 1, 4);
    // The two answer conventions are opposite: the library's 0 means success and becomes the
    // service's 1, while another answer such as 2 becomes 0. Only the successful format forgets
    // the save index, because only then is the file gone.
    lib.format_answers = {0};
    EXPECT_EQ(call(FORMAT, 1), 1u);
    EXPECT_EQ(sandbox_fake_calls(LIB_FORMAT).at(0).a[0], 0x10u) << "slot 1 is port 0x10";
    EXPECT_EQ((int32_t)word_of("card_save_index", 1), -1);

    set_word("card_save_index", 0, 2);
    lib.format_answers = {2};
    EXPECT_EQ(call(FORMAT, 0), 0u);
    EXPECT_EQ(word_of("card_save_index", 0), 2u) << "a failed format keeps the index";
    EXPECT_EQ(call(FORMAT, 2), 0u);
    EXPECT_EQ(sandbox_fake_calls(LIB_FORMAT).size(), 2u) << "no format for slot 2";
    EXPECT_EQ(call(SLOT_108, 5), 1u);
}

// ---------------------------------------------------------------------------
// The vote

TEST_F(CardModule, VoteTakesTheMostFrequentAnswerAndTheSmallestOnATie) {
    // Codes are folded before they are counted. In {0x8001, 0x8001, 0x8004, 1, 1} the three
    // library codes become three 2s and beat the two 1s; counted separately, 0x8001 and 1 would
    // tie at two each and 1 would win. The entries with 128 and 129 pin the border: 128 keeps its
    // own count, 129 is already folded into 2.
    const struct {
        std::vector<uint32_t> words;
        uint32_t settled;
    } cases[] = {
        {{1, 1, 2, 2, 5}, 1},
        {{0, 1, 2, 3, 4}, 0},
        {{4, 3, 2, 1, 5}, 1},
        {{5, 5, 4, 4, 4}, 4},
        {{7, 7, 7, 6, 6}, 7},
        {{128, 128, 128, 3, 3}, 128},
        {{0x8001, 0x8001, 0x8004, 1, 1}, 2},  // library codes count as card errors
        {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 2},
        {{129, 129, 1, 1, 3}, 1},             // 129 is a card error: 2 and 1 tie
        {{0x8002, 0x8002, 0x8002, 0, 0}, 2},
    };
    constexpr uint32_t WORDS = 0x80150000u;
    for (const auto& c : cases) {
        guest_write_words(WORDS, c.words);
        // Guards the word behind the five in both directions. A stray write would change it, and a
        // stray read would count it as one more card error: {1, 1, 2, 2, 5} would then hold three
        // 2s and settle on 2 in place of 1.
        guest_write_words(WORDS + 20, {0xDEADBEEFu});
        EXPECT_EQ(call(VOTE, WORDS), c.settled) << c.words[0] << " " << c.words[4];
        EXPECT_EQ(LW(WORDS + 20), 0xDEADBEEFu);
        for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(LW(WORDS + 4 * i), c.words[i]) << "the words are only read";
    }
}

// ---------------------------------------------------------------------------
// Scan and status results

struct result_case {
    const char* what;
    std::vector<uint32_t> answers;
    std::vector<std::pair<std::string, int32_t>> listing;
    uint32_t result;
    // Zero-based position of the save in the listing, or -1 when no save was found.
    int32_t index; // the slot's save index afterwards
    // One more than the number of answers, because a call that takes an answer also starts the
    // next attempt. For {3, 0} the first call starts, the second takes the 3 and starts again, and
    // the third takes the 0 and returns the result.
    int calls;
};

// Runs the scan or the status check of `slot` to its result for each case: one start of the
// library per attempt, polls only, the counter and the slot's flag afresh afterwards.
template <size_t N>
void expect_results(uint32_t service, uint32_t slot, uint32_t start, const std::string& op, const result_case (&cases)[N]) {
    for (const result_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same four steps as the fixture's SetUp, spelled out because this is a free function
        // without access to that protected member.
        sandbox_reset();
        plant_saves_data();
        install_neighbours();
        install_scripted_library();
        lib.answers.assign(c.answers.begin(), c.answers.end());
        lib.listing = c.listing;
        int calls = 0;
        EXPECT_EQ(run_service(service, slot, 0, &calls), c.result);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ((int32_t)word_of("card_save_index", slot), c.index);
        int starts = 0;
        for (const library_start& s : lib.starts) {
            // Only the operation's own start routine is counted as an attempt, but the port is
            // checked on every recorded start, whichever routine it names.
            starts += s.routine == start;
            EXPECT_EQ(s.port, slot * 16);
        }
        EXPECT_EQ(starts, (int)c.answers.size()) << "one start per attempt";
        for (uint32_t m : lib.sync_modes) EXPECT_EQ(m, 1u) << "only polls";
        // The planted words are found by name: with op as "scan" these are scan_attempts, one
        // counter, and scan_pending, which has an element per slot. A leftover in either would
        // make the next operation begin in the middle.
        EXPECT_EQ(word_of((op + "_attempts").c_str()), 0u) << "settled: the counter starts afresh";
        EXPECT_EQ(word_of((op + "_pending").c_str(), slot), 0u);
    }
}

TEST_F(CardModule, ScanResultsFollowTheSettledAnswer) {
    // Fifteen blocks fill a card. The listing of fourteen foreign files plus the save is just as
    // full, yet must give 0 with index 14, since a save that exists needs no free room.
    std::vector<std::pair<std::string, int32_t>> full((size_t)15, other());
    std::vector<std::pair<std::string, int32_t>> fourteen((size_t)14, other());
    fourteen.push_back(ours());
    // Seven files of two blocks make 14, and the last one, a block plus 3000 bytes, adds one whole
    // block. That gives 15 and therefore no room.
    std::vector<std::pair<std::string, int32_t>> truncated((size_t)7, other(2 * BLOCK));
    truncated.push_back(other(BLOCK + 3000));
    // Two paths lead to a result. An answer of 0 runs the listing straight away, which gives 0 for
    // a found save, 4 for room and 8 for a full card. Other answers are collected until there are
    // five, and the vote's winner picks the result: 1 gives 1, 2 gives 0x20, 3 gives 2 and 4 gives
    // 0x10. So {1, 2, 0} never reaches a vote and ends at its third answer.
    const result_case cases[] = {
        {"no card", repeat(1), {}, 1, -1, 6},
        {"card error", repeat(2), {}, 0x20, -1, 6},
        {"a new card at every attempt", repeat(3), {}, 2, -1, 6},
        {"a new-card event in the directory load", repeat(4), {}, 0x10, -1, 6},
        {"library codes with bit 0x8000 are card errors", repeat(0x8001), {}, 0x20, -1, 6},
        {"mostly library codes", {0x8004, 1, 0x8004, 1, 0x8004}, {}, 0x20, -1, 6},
        {"mixed answers", {1, 1, 2, 2, 5}, {}, 1, -1, 6},
        {"first contact, then the save third in the listing", {3, 0}, {other(), other(), ours()}, 0, 2, 3},
        {"a card without the save and with room", {0}, {other()}, 4, -1, 2},
        {"an empty card", {0}, {}, 4, -1, 2},
        {"fifteen blocks of other games", {0}, full, 8, -1, 2},
        {"fourteen blocks of others and the save", {0}, fourteen, 0, 14, 2},
        {"a size that is not whole blocks counts its whole ones", {0}, truncated, 8, -1, 2},
        {"an answer of 0 at the third attempt", {1, 2, 0}, {ours()}, 0, 0, 4},
    };
    expect_results(SCAN, 0, LIB_ACCEPT, "scan", cases);
    EXPECT_EQ(nb.hold_events, "") << "the scan holds no display";
}

TEST_F(CardModule, StatusResultsComeFromFixedTests) {
    // Codes 4 and 5 give 0, the same result as a found save; only the index, which stays at -1,
    // tells the two apart. The scan differs here, as its code 4 gives 0x10.
    const result_case cases[] = {
        {"no card", repeat(1), {}, 1, -1, 6},
        {"card error", repeat(2), {}, 0x20, -1, 6},
        {"new card", repeat(3), {}, 2, -1, 6},
        {"code 4 gives no bits", repeat(4), {}, 0, -1, 6},
        {"code 5 gives no bits", repeat(5), {}, 0, -1, 6},
        {"library codes are card errors", repeat(0x8002), {}, 0x20, -1, 6},
        {"a present card runs the listing", {3, 0}, {other(), ours()}, 0, 1, 3},
        {"no save and room", {0}, {}, 4, -1, 2},
        {"no save and no room", {0}, std::vector<std::pair<std::string, int32_t>>((size_t)15, other()), 8, -1, 2},
    };
    expect_results(STATUS, 1, LIB_CHECK, "status", cases);
}

// The listing gives up (its directory reloads failed) and leaves the count word alone: the
// scan counts no records, whatever its frame held before.
TEST_F(CardModule, AListingThatGivesUpCountsNoFiles) {
    lib.listing_gives_up = true;
    answers({0});
    EXPECT_EQ(call(SCAN, 0), 128u);
    constexpr uint32_t FRAME = 648; // the count word at +28, the records from +32
    // The stale records go in between the two calls, at the stack address where the second call
    // opens its frame. They describe a card full of foreign files, so a scan that trusted the old
    // count word of 15 would answer 8 rather than 4.
    uint32_t sp = SANDBOX_SP - FRAME;
    SW(sp + 28, 15);
    for (uint32_t i = 0; i < 15; i++) {
        guest_write_string(sp + 32 + 40 * i, "BOTHER");
        SW(sp + 32 + 40 * i + 24, BLOCK);
    }
    EXPECT_EQ(call(SCAN, 0), 4u) << "no save, and the card's 15 blocks free";
    EXPECT_EQ(lib.listings, 1);
}

TEST_F(CardModule, SlotsOfTwoOrMoreAnswerAtOnceAndTouchNothing) {
    // This range covers the module's own words, including the phase address passed to the
    // continuation below, so the comparison afterwards shows that an invalid slot is not used as
    // an index into them.
    std::vector<uint8_t> before = guest_read(0x800D0D6Cu, 0x2C);
    // The early answer differs by service: scan and status say 1, the read says 0, and the write
    // and its continuation say 0x20. A caller cannot tell the read's 0 for a bad slot from a
    // successful read.
    EXPECT_EQ(call(SCAN, 2), 1u);
    EXPECT_EQ(call(STATUS, 0xFFFFFFFFu), 1u);
    EXPECT_EQ(call(READ, 2, DEST), 0u);
    EXPECT_EQ(call(WRITE, 3, IMAGE), 0x20u);
    nb.hold_depth = 1; // the continuation releases the first phase's hold
    EXPECT_EQ(call(CONTINUATION, 2, 0x800D0D90u, IMAGE), 0x20u);
    EXPECT_EQ(nb.hold_depth, 0);
    EXPECT_TRUE(lib.starts.empty());
    EXPECT_TRUE(lib.sync_modes.empty());
    EXPECT_EQ(guest_read(0x800D0D6Cu, 0x2C), before);
    EXPECT_EQ(nb.hold_events, "HRHRR") << "read and write hold and release; the continuation releases";
}

TEST_F(CardModule, ScanStartsAgainWhileTheLibraryRefuses) {
    // The scan checks whether its start was taken and repeats it within the same call, so a
    // refusal costs no attempt. The read does not look at this, and its refused start is tested
    // separately further down.
    lib.refusals = 3;
    answers({0});
    EXPECT_EQ(call(SCAN, 0), 128u);
    EXPECT_EQ(lib.refused, 3);
    EXPECT_EQ(starts_of(LIB_ACCEPT), 4) << "three refused, the fourth taken, in one call";
    EXPECT_EQ(call(SCAN, 0), 4u);
}

// ---------------------------------------------------------------------------
// The read

struct read_case {
    const char* what;
    std::vector<uint32_t> answers;
    uint32_t result;
    bool copied;
};

TEST_F(CardModule, ReadResultsFollowItsTable) {
    // Result 0 covers three outcomes: a completed read, code 4 and a code past the table. The
    // copied column is what separates them, since only the settled 0 may touch the destination.
    const read_case cases[] = {
        {"read", {0}, 0, true},
        {"read after a new card", {3, 0}, 0, true},
        {"no card", repeat(1), 1, false},
        {"card error", repeat(2), 0x20, false},
        {"new card", repeat(3), 2, false},
        {"code 4: the tail", repeat(4), 0, false},
        {"no save file", repeat(5), 4, false},
        {"library codes are card errors, nothing copied", repeat(0x8001), 0x20, false},
        {"code 6 is past the table", repeat(6), 0, false},
    };
    std::vector<uint8_t> file = pattern_bytes(BLOCK, 3);
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        lib.file = file;
        lib.answers.assign(c.answers.begin(), c.answers.end());
        // Filling the destination with 0xEE makes an untouched buffer recognisable, so a failed
        // read can be shown to leave it whole.
        std::vector<uint8_t> junk(IMAGE_SIZE, 0xEE);
        guest_write(DEST, junk.data(), IMAGE_SIZE);
        int calls = 0;
        EXPECT_EQ(run_service(READ, 1, DEST, &calls), c.result);
        EXPECT_EQ(calls, (int)c.answers.size() + 1);
        expect_held_per_call(calls);
        // The image lies behind the 512-byte header of the file, so the expected bytes run from
        // 512 up to 512 + IMAGE_SIZE, although the library loads the full block.
        std::vector<uint8_t> want = c.copied ? std::vector<uint8_t>(file.begin() + 512, file.begin() + 512 + IMAGE_SIZE) : junk;
        EXPECT_EQ(guest_read(DEST, IMAGE_SIZE), want);
        ASSERT_FALSE(lib.starts.empty());
        const library_start& s = lib.starts[0];
        EXPECT_EQ(s.port, 0x10u);
        EXPECT_EQ(guest_read_string(s.a1), SAVE_NAME);
        EXPECT_EQ(s.a3, 0u) << "from the file's start";
        EXPECT_EQ(s.fifth, BLOCK) << "the whole block";
        EXPECT_EQ(lib.sync_modes.front(), 1u) << "the start's own poll";
        EXPECT_EQ(lib.sync_modes.back(), 0u) << "a pending answer is waited for";
        EXPECT_EQ(word_of("read_attempts"), 0u);
        EXPECT_EQ(word_of("read_pending", 1), 0u);
    }
}

// ---------------------------------------------------------------------------
// Waits for an answer that never comes

TEST_F(CardModule, AReadStartTheLibraryRefusedEndsAfterTheBoundedAsks) {
    lib.file = pattern_bytes(BLOCK, 5);
    lib.refusals = 1; // the first start is refused, and the read does not look
    // The refused start does not use up this answer. It stays queued while the first attempt is
    // lost, and the second attempt's start, made in the second call, is the one that receives it
    // in the third.
    answers({0});
    EXPECT_EQ(call(READ, 0, DEST), 128u);
    EXPECT_EQ(lib.sync_modes, (std::vector<uint32_t>{1, 1, 1, 1})) << "four polls, then the flag is set";
    EXPECT_EQ(word_of("read_pending", 0), 1u);
    lib.sync_modes.clear();
    EXPECT_EQ(call(READ, 0, DEST), 128u);
    EXPECT_EQ(lib.sync_modes, (std::vector<uint32_t>{0, 0, 0, 0, 1})) << "four waits, then the next attempt";
    EXPECT_EQ(word_of("read_results", 0), 2u) << "the lost attempt counts as a card error";
    EXPECT_EQ(word_of("read_attempts"), 1u);
    EXPECT_EQ(call(READ, 0, DEST), 0u) << "the second attempt reads";
    std::vector<uint8_t> f = lib.file;
    EXPECT_EQ(guest_read(DEST, IMAGE_SIZE), std::vector<uint8_t>(f.begin() + 512, f.begin() + 512 + IMAGE_SIZE));
}

TEST_F(CardModule, APendingFlagWithNothingBehindItCountsAsAFailedAttempt) {
    // Each operation is given a pending flag while the library is idle. All four must ask a
    // limited number of times, record the lost answer as a 2 and move on, instead of waiting for
    // ever.
    const struct {
        uint32_t routine;
        const char* pending;
        const char* attempts;
        const char* results;
    } ops[] = {{SCAN, "scan_pending", "scan_attempts", "scan_results"},
               {STATUS, "status_pending", "status_attempts", "status_results"},
               {READ, "read_pending", "read_attempts", "read_results"},
               {WRITE, "write_pending", "write_attempts", "write_results"}};
    for (const auto& op : ops) {
        SCOPED_TRACE(op.pending);
        SetUp();
        set_word(op.pending, 0, 1);
        // With three attempts done, the lost answer belongs in element 3 and the new attempt in
        // element 4. Both hold 7 beforehand, so the 2 and the 0 found later must have been written
        // by this call.
        set_word(op.attempts, 0, 3);
        set_word(op.results, 3, 7);
        set_word(op.results, 4, 7);
        uint32_t v = call(op.routine, 0, IMAGE);
        EXPECT_EQ(v, 128u) << "the fifth attempt starts";
        EXPECT_EQ(word_of(op.results, 3), 2u) << "the lost answer is a card error";
        EXPECT_EQ(word_of(op.results, 4), 0u) << "cleared for the new attempt";
        EXPECT_EQ(word_of(op.attempts), 4u);
        EXPECT_EQ(word_of(op.pending, 0), 1u) << "set again by the new start";
        int asks = 0;
        // Scan and status ask with mode 1, read and write with mode 0. For the first two the new
        // start's own poll has the same mode and is counted too, which is why the check is for at
        // least four.
        for (uint32_t m : lib.sync_modes) asks += m == (op.routine == SCAN || op.routine == STATUS ? 1u : 0u);
        EXPECT_GE(asks, 4);
        EXPECT_EQ(lib.starts.size(), 1u);
    }
    // With the attempts used up the lost answer settles the operation.
    SetUp();
    set_word("scan_pending", 1, 1);
    // Four attempts are used up, so the lost answer fills the fifth element. The vote then sees
    // {1, 1, 1, 1, 2} and settles on 1 without another start.
    set_word("scan_attempts", 0, 4);
    for (uint32_t i = 0; i < 4; i++) set_word("scan_results", i, 1);
    EXPECT_EQ(call(SCAN, 1), 1u) << "four no-card answers and a card error settle on no card";
    EXPECT_TRUE(lib.starts.empty());
    EXPECT_EQ(word_of("scan_pending", 1), 0u);
}

TEST_F(CardModule, TheContinuationEndsAWaitForAWriteThatWasNeverStarted) {
    // The header phase's 128 exit leaves the phase at 1 with nothing under way.
    set_word("write_phase", 0, 1);
    EXPECT_EQ(call(WRITE, 0, IMAGE), 128u);
    EXPECT_EQ(lib.sync_modes.size(), 5u) << "four waits, then the header write's poll";
    EXPECT_EQ(word_of("continuation_attempts"), 1u);
    ASSERT_EQ(lib.written.size(), 1u) << "the header written again";
    EXPECT_EQ(lib.written[0].size(), 512u);
    EXPECT_EQ(lib.written[0][0], 0x53u);
    // Answers that never come run out the tries; the card-error handler ends the phase.
    lib.answers.clear();
    lib.running = false;
    // A counter of 4 leaves one attempt. With nothing running and no answers queued it is lost as
    // well, and the call has to end the operation and put both the phase and the counter back to
    // 0.
    set_word("continuation_attempts", 0, 4);
    EXPECT_EQ(call(WRITE, 0, IMAGE), 0x20u);
    EXPECT_EQ(word_of("write_phase", 0), 0u);
    EXPECT_EQ(word_of("continuation_attempts"), 0u);
}

// ---------------------------------------------------------------------------
// The write

struct write_case {
    const char* what;
    std::vector<uint32_t> answers;
    std::vector<uint32_t> creations;
    uint32_t result;
    int calls;
    // The first phase tries to write the data before it knows whether the file exists, so its
    // attempts count as data writes. A first save therefore has six: five that miss and the one
    // after the header.
    int created, header_writes, data_writes;
};

TEST_F(CardModule, WriteResultsFollowItsTables) {
    // The first phase ends on a 0 or after five answers. A settled 5 creates the file, trying up
    // to five times within one call, and starts the header write; that one's 0 starts the data
    // write. Each later phase has five attempts of its own. "The header write fails, then works"
    // takes five 5s, a 2 and a 0 for the header, and a 0 for the data: eight answers, nine calls,
    // two header writes and six data writes.
    const write_case cases[] = {
        {"an existing save", {0}, {}, 0, 2, 0, 0, 1},
        {"a first save: five misses, the creation, the header and the data", {5, 5, 5, 5, 5, 0, 0}, {}, 0, 8, 1, 1, 6},
        {"no room: five creations fail", repeat(5), {7, 7, 7, 7, 7}, 0x20, 6, 5, 0, 5},
        {"created at the third try", {5, 5, 5, 5, 5, 0, 0}, {7, 1}, 0, 8, 3, 1, 6},
        {"no card", repeat(1), {}, 1, 6, 0, 0, 5},
        {"card error", repeat(2), {}, 0x20, 6, 0, 0, 5},
        {"library codes are card errors, never written", repeat(0x8001), {}, 0x20, 6, 0, 0, 5},
        {"new card", repeat(3), {}, 2, 6, 0, 0, 5},
        {"code 6 is past the table", repeat(6), {}, 0, 6, 0, 0, 5},
        {"the header write answers no card five times", {5, 5, 5, 5, 5, 1, 1, 1, 1, 1}, {}, 1, 11, 1, 5, 5},
        {"the header write fails, then works", {5, 5, 5, 5, 5, 2, 0, 0}, {}, 0, 9, 1, 2, 6},
        {"the data write errs five times", {5, 5, 5, 5, 5, 0, 2, 2, 2, 2, 2}, {}, 0x20, 12, 1, 1, 10},
        {"the data write answers 3 five times", {5, 5, 5, 5, 5, 0, 3, 3, 3, 3, 3}, {}, 0x10, 12, 1, 1, 10},
        {"the data write answers 5 five times", {5, 5, 5, 5, 5, 0, 5, 5, 5, 5, 5}, {}, 8, 12, 1, 1, 10},
        {"the header write gives library codes: a card error", {5, 5, 5, 5, 5, 0x8001, 0x8001, 0x8004, 0x8001, 0x8001}, {}, 0x20, 11, 1, 5, 5},
        {"the data write gives library codes: a card error", {5, 5, 5, 5, 5, 0, 0x8001, 0x8001, 0x8001, 0x8001, 0x8002}, {}, 0x20, 12, 1, 1, 10},
    };
    std::vector<uint8_t> image = pattern_bytes(IMAGE_SIZE, 9);
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        lib.answers.assign(c.answers.begin(), c.answers.end());
        lib.create_answers.assign(c.creations.begin(), c.creations.end());
        guest_write(IMAGE, image.data(), IMAGE_SIZE);
        int calls = 0;
        EXPECT_EQ(run_service(WRITE, 1, IMAGE, &calls), c.result);
        EXPECT_EQ(calls, c.calls);
        expect_held_per_call(calls);
        EXPECT_EQ(lib.creations, c.created);
        int headers = 0, data = 0;
        for (size_t i = 0; i < lib.starts.size(); i++) {
            // Starts and written buffers are matched by index, which works because every start in
            // these runs is a library write.
            const library_start& s = lib.starts[i];
            EXPECT_EQ(s.routine, LIB_WRITE);
            EXPECT_EQ(s.port, 0x10u);
            EXPECT_EQ(guest_read_string(s.a1), SAVE_NAME);
            // The file offset tells the two kinds of write apart: the header is 512 bytes at 0 and
            // the data 7680 bytes at 512, which together fill the block.
            if (s.a3 == 0) {
                headers++;
                EXPECT_EQ(s.fifth, 512u);
                EXPECT_EQ(lib.written[i][0], 0x53u) << "a built header";
            } else {
                data++;
                EXPECT_EQ(s.a3, 512u);
                EXPECT_EQ(s.fifth, 7680u);
                std::vector<uint8_t> want = image;
                want.resize(7680, 0); // the rest of the data area is cleared
                EXPECT_EQ(lib.written[i], want);
            }
        }
        EXPECT_EQ(headers, c.header_writes);
        EXPECT_EQ(data, c.data_writes);
        EXPECT_EQ(word_of("write_phase", 1), 0u);
        EXPECT_EQ(word_of("write_attempts"), 0u);
        EXPECT_EQ(word_of("continuation_attempts"), 0u);
        // The header is built anew for each attempt, so a header write that is repeated once opens
        // six files rather than three.
        EXPECT_EQ(nb.opened.size(), 3u * (size_t)c.header_writes) << "the icon files at every header";
    }
}

TEST_F(CardModule, WriteCreatesTheFileWithOneBlockOfItsName) {
    lib.answers = {5, 5, 5, 5, 5};
    // The first call only starts an attempt and the next five take the answers. The sixth call is
    // thus the one that settles on 5, creates the file and starts the header write, and stopping
    // there leaves the phase visible.
    EXPECT_EQ(calls_of(WRITE, 0, IMAGE, 6), 128u);
    const auto& c = sandbox_fake_calls(LIB_CREATE);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].a[0], 0u);
    EXPECT_EQ(guest_read_string(c[0].a[1]), SAVE_NAME);
    EXPECT_EQ(c[0].a[2], 1u);
    EXPECT_EQ(word_of("write_phase", 0), 1u) << "the header write is under way";
}

TEST_F(CardModule, WritesStaleStackNoMore) {
    // A dirty stack under the routine: the data area still carries zeros behind the image.
    std::vector<uint8_t> dirt(40000, 0xCC);
    guest_write(SANDBOX_SP - 40000, dirt.data(), 40000);
    std::vector<uint8_t> image = pattern_bytes(IMAGE_SIZE, 4);
    guest_write(IMAGE, image.data(), IMAGE_SIZE);
    answers({5, 5, 5, 5, 5, 0, 0});
    run_service(WRITE, 0, IMAGE);
    ASSERT_EQ(lib.written.size(), 7u);
    for (const std::vector<uint8_t>& w : lib.written) {
        // Header writes are 512 bytes long and are skipped. The six data writes must all carry the
        // image followed by zeros, those of the first phase included.
        if (w.size() != 7680) continue;
        EXPECT_EQ(std::vector<uint8_t>(w.begin(), w.begin() + IMAGE_SIZE), image);
        EXPECT_EQ(std::vector<uint8_t>(w.begin() + IMAGE_SIZE, w.end()), std::vector<uint8_t>(7680 - IMAGE_SIZE, 0));
    }
}

// ---------------------------------------------------------------------------
// The tables followed as planted

struct routed {
    uint32_t handler, result;
};

TEST_F(CardModule, ScanTableRoutesTheSettledCodeAsPlanted) {
    // Every handler is planted at every code, one changed word at a time. The result must follow
    // the handler and not the code, which shows that the table is really read and the routing is
    // not fixed.
    const routed cases[] = {{SCAN_NEW_CARD, 2}, {SCAN_LISTING, 4}, {SCAN_16, 0x10}, {SCAN_32, 0x20}, {SCAN_1, 1}};
    for (uint32_t code = 0; code < 5; code++) {
        for (const routed& r : cases) {
            SetUp();
            std::vector<uint32_t> t = scan_table();
            t[code] = r.handler;
            guest_data_plant_values("scan_handler_table", t);
            // Code 0 settles on its first answer, while the others need five equal ones to win the
            // vote.
            lib.answers.assign(code == 0 ? 1 : 5, code);
            set_word("card_save_index", 0, 9);
            EXPECT_EQ(run_service(SCAN, 0), r.result) << code << " " << std::hex << r.handler;
            EXPECT_EQ(lib.listings, r.handler == SCAN_LISTING ? 1 : 0);
        }
    }
}

TEST_F(CardModule, ReadTableRoutesTheSettledCodeAsPlanted) {
    // READ_COPY and READ_TAIL both answer 0, so the loop also checks the destination. The copy has
    // to run even for a code that normally means failure, when the table says so.
    const routed cases[] = {{READ_COPY, 0}, {READ_1, 1}, {READ_32, 0x20}, {READ_2, 2}, {READ_4, 4}, {READ_TAIL, 0}};
    for (uint32_t code = 0; code < 6; code++) {
        for (const routed& r : cases) {
            SetUp();
            std::vector<uint32_t> t = read_table();
            t[code] = r.handler;
            guest_data_plant_values("read_handler_table", t);
            lib.file = pattern_bytes(BLOCK, 6);
            lib.answers.assign(code == 0 ? 1 : 5, code);
            std::vector<uint8_t> junk(IMAGE_SIZE, 0xEE);
            guest_write(DEST, junk.data(), IMAGE_SIZE);
            int calls = 0;
            EXPECT_EQ(run_service(READ, 0, DEST, &calls), r.result) << code << " " << std::hex << r.handler;
            expect_held_per_call(calls);
            bool copied = guest_read(DEST, IMAGE_SIZE) != junk;
            EXPECT_EQ(copied, r.handler == READ_COPY);
        }
    }
}

TEST_F(CardModule, WriteTablesRouteTheirCodesAsPlanted) {
    const routed first[] = {{WRITE_TAIL, 0}, {WRITE_1, 1}, {WRITE_32, 0x20}, {WRITE_2, 2}, {WRITE_CREATE, 128}};
    for (uint32_t code = 0; code < 6; code++) {
        for (const routed& r : first) {
            SetUp();
            std::vector<uint32_t> t = write_table();
            t[code] = r.handler;
            guest_data_plant_values("write_handler_table", t);
            lib.answers.assign(code == 0 ? 1 : 5, code);
            // The exact number of calls is given because WRITE_CREATE answers 128. Running on to a
            // final result would carry the write into its later phases and hide the state checked
            // here.
            uint32_t v = calls_of(WRITE, 0, IMAGE, code == 0 ? 2 : 6);
            if (r.handler == WRITE_CREATE) {
                EXPECT_EQ(v, 128u);
                EXPECT_EQ(word_of("write_phase", 0), 1u);
                EXPECT_EQ(lib.creations, 1);
            } else {
                EXPECT_EQ(v, r.result) << code << " " << std::hex << r.handler;
                EXPECT_EQ(lib.creations, 0);
            }
        }
    }
    // The header phase's table and the data phase's exits, by the answer the phase ends on.
    const routed second[] = {{HEADER_WRITTEN, 128}, {HEADER_1, 1}, {HEADER_32, 0x20}, {HEADER_16, 0x10},
                             {HEADER_8, 8},         {DATA_0, 0},   {DATA_1, 1},       {DATA_16, 0x10},
                             {DATA_8, 8},           {DATA_32, 0x20}, {EXIT_128, 128}};
    // Index 7 is the last word of these eight-entry tables. An answer of 0 ends a phase at once,
    // so its counter starts at 0; for 1 and 7 the counter is set to 4, which makes this answer the
    // last one and lets its own code pick the entry.
    for (uint32_t answer : {0u, 1u, 7u}) {
        for (const routed& r : second) {
            for (bool header_phase : {true, false}) {
                SetUp();
                std::vector<uint32_t> t = header_phase ? header_table() : data_table();
                t[answer] = r.handler;
                guest_data_plant_values(header_phase ? "header_handler_table" : "data_exit_table", t);
                set_word("write_phase", 0, header_phase ? 1 : 2);
                set_word("continuation_attempts", 0, answer == 0 ? 0 : 4);
                lib.answer = answer;
                lib.running = true; // the write the previous call started
                uint32_t v = call(WRITE, 0, IMAGE);
                SCOPED_TRACE(std::to_string(answer) + (header_phase ? " header " : " data ") + std::to_string(r.handler));
                EXPECT_EQ(v, r.result);
                uint32_t phase = word_of("write_phase", 0);
                // Who clears the phase depends on the route. The header handlers with a final
                // result clear it themselves. The data exits do not, because the data phase clears
                // it before following its table; reached from the header table, they leave it at
                // 1. HEADER_WRITTEN sets it to 2 from either table.
                bool ends = r.handler == HEADER_1 || r.handler == HEADER_32 || r.handler == HEADER_16 || r.handler == HEADER_8;
                if (r.handler == HEADER_WRITTEN) {
                    EXPECT_EQ(phase, 2u);
                }
                else if (!header_phase || ends) EXPECT_EQ(phase, 0u);
                else EXPECT_EQ(phase, 1u);
                EXPECT_EQ(lib.written.size(), r.handler == HEADER_WRITTEN ? 1u : 0u);
                EXPECT_EQ(nb.hold_events, "HR");
            }
        }
    }
}

// Test routines in a handler word: they see the head's registers and frame and leave
// through one of the head's own entries.
uint32_t foreign_s0, foreign_s1, foreign_sp;
// R[16] and R[29] are s0 and sp in the MIPS register convention. The jump continues at an address
// inside the scan, which closes the frame that the scan opened, so this routine must leave the
// stack pointer alone.
void T_foreign_scan(void) { T_ENTRY(807f1000);
    foreign_s0 = R[16];
    foreign_sp = R[29];
    psx_jump(0x80024EF4u);
}
void T_foreign_read(void) { T_ENTRY(807f1100);
    foreign_s0 = R[16];
    foreign_s1 = R[17];
    // The read keeps its result bits in s2. Setting a bit no regular handler gives and leaving
    // through the tail makes 0x40 the service's answer, which proves that the tail returns this
    // register.
    R[18] |= 0x40;
    psx_jump(0x800253D0u);
}
void T_foreign_write(void) { T_ENTRY(807f1200);
    foreign_s0 = R[16];
    foreign_s1 = R[17];
    // Same method as for the read, with 0x400 as the marker bit for the write's first phase.
    R[18] |= 0x400;
    psx_jump(0x8002569Cu);
}
void T_foreign_continuation(void) { T_ENTRY(807f1300);
    foreign_s0 = R[16];
    foreign_s1 = R[17];
    psx_jump(0x8002594Cu);
}

TEST_F(CardModule, WordsThatNameNoHandlerAreFollowedThroughTheDispatchTable) {
    // The routines have to be registered under their addresses before a table names them, since a
    // word that matches no known handler is looked up there.
    functable_add(0x807F1000u, T_foreign_scan);
    functable_add(0x807F1100u, T_foreign_read);
    functable_add(0x807F1200u, T_foreign_write);
    functable_add(0x807F1300u, T_foreign_continuation);

    guest_data_plant_values("scan_handler_table", {0x807F1000u, 0x807F1000u, 0x807F1000u, 0x807F1000u, 0x807F1000u});
    answers({2, 2, 2, 2, 2});
    EXPECT_EQ(run_service(SCAN, 1), 0x10u) << "the planted routine went on at the 0x10 handler";
    EXPECT_EQ(foreign_s0, 1u) << "the slot in s0";
    EXPECT_LT(foreign_sp, SANDBOX_SP) << "inside the head's frame";

    std::vector<uint32_t> t(6, 0x807F1100u);
    guest_data_plant_values("read_handler_table", t);
    nb.hold_events.clear();
    answers({0});
    EXPECT_EQ(run_service(READ, 0, DEST), 0x40u);
    EXPECT_EQ(foreign_s0, 0u);
    EXPECT_EQ(foreign_s1, DEST);
    EXPECT_EQ(nb.hold_events, "HRHR");

    guest_data_plant_values("write_handler_table", std::vector<uint32_t>(6, 0x807F1200u));
    answers({0});
    EXPECT_EQ(run_service(WRITE, 1, IMAGE), 0x400u);
    EXPECT_EQ(foreign_s0, 1u);
    EXPECT_EQ(foreign_s1, IMAGE);

    guest_data_plant_values("data_exit_table", std::vector<uint32_t>(8, 0x807F1300u));
    // Phase 2 takes the call straight to the data phase's exit table, and the answer of 0 ends
    // that phase at once.
    set_word("write_phase", 1, 2);
    lib.answer = 0;
    lib.running = true;
    EXPECT_EQ(call(WRITE, 1, IMAGE), 0x10u);
    EXPECT_EQ(foreign_s0, 1u);
    // The phase is one byte per slot, so slot 1 lies one byte after the start of write_phase.
    EXPECT_EQ(foreign_s1, guest_data_addr("write_phase") + 1) << "the phase byte's address in s1";
}

// ---------------------------------------------------------------------------
// Every entry resumed in its head's state: the head is stopped inside its wait for the
// library's answer, with its frame open and its registers set, and each entry then ends the
// routine from there (the canary check shows that it closed the head's frame and restored
// the caller's registers).

constexpr uint32_t RESUMER = 0x807F0800u;

struct entry_case {
    uint32_t entry, v0;
};

// Runs `head` with an attempt pending so that it asks the library for the answer, and takes
// its state in that call.
taken_state state_in_wait(uint32_t head, const char* pending, uint32_t a0, uint32_t a1, uint32_t a2 = 0) {
    taken_state t{};
    // The pending flag makes the head ask for an answer before it does anything else, so the state
    // is taken with the frame open and the arguments already in their saved registers.
    set_word(pending, a0 & 1, 1);
    sandbox_fake(LIB_SYNC, [&t](const sandbox_args&) {
        t = take_state();
        R[2] = 0; // still working: the head returns 128
    });
    EXPECT_EQ(call(head, a0, a1, a2), 128u);
    // The fake above holds a reference to the local t. The scripted library has to take its place
    // before this function returns, and the resumed entries need its answers anyway.
    install_scripted_library();
    return t;
}

TEST_F(CardModule, ScanEntriesEndTheScanFromItsFrame) {
    taken_state t = state_in_wait(SCAN, "scan_pending", 1, 0);
    EXPECT_EQ(t.regs[16], 1u) << "the slot in s0";
    const entry_case cases[] = {{SCAN_NEW_CARD, 2}, {SCAN_LISTING, 0}, {SCAN_16, 0x10}, {SCAN_32, 0x20}, {SCAN_1, 1}};
    for (const entry_case& c : cases) {
        // The planted 6 separates three behaviours: the new-card entry forgets the save, the
        // listing stores the position it found, and the remaining entries leave the index alone.
        set_word("card_save_index", 1, 6);
        lib.listing = {{SAVE_NAME, BLOCK}};
        EXPECT_EQ(resume_entry(t, c.entry, nullptr, RESUMER), c.v0) << std::hex << c.entry;
        int32_t index = (int32_t)word_of("card_save_index", 1);
        EXPECT_EQ(index, c.entry == SCAN_NEW_CARD ? -1 : c.entry == SCAN_LISTING ? 0 : 6);
    }
    EXPECT_EQ(lib.listings, 1);
}

TEST_F(CardModule, ReadEntriesEndTheReadFromItsFrame) {
    taken_state t = state_in_wait(READ, "read_pending", 0, DEST);
    EXPECT_EQ(t.regs[17], DEST) << "the destination in s1";
    const entry_case cases[] = {{READ_COPY, 0}, {READ_1, 1}, {READ_32, 0x20}, {READ_2, 2}, {READ_4, 4}, {READ_TAIL, 0}};
    for (const entry_case& c : cases) {
        nb.hold_events.clear();
        // The head was stopped after it had taken its hold. A depth of 1 recreates that for each
        // resumed entry, which then owes exactly one release.
        nb.hold_depth = 1;
        EXPECT_EQ(resume_entry(t, c.entry, nullptr, RESUMER), c.v0) << std::hex << c.entry;
        EXPECT_EQ(nb.hold_events, "R") << "every way out releases the display";
    }
    // Six entries were resumed but only READ_COPY may copy. The source address also fixes the
    // frame layout: the file buffer starts 24 bytes above the stack pointer and the image 512
    // bytes into it.
    EXPECT_EQ(sandbox_fake_calls(WORD_COPY).size(), 1u);
    EXPECT_EQ(sandbox_fake_calls(WORD_COPY)[0].a[0], DEST);
    EXPECT_EQ(sandbox_fake_calls(WORD_COPY)[0].a[2], 728u) << "2,912 bytes in words";
    EXPECT_EQ(sandbox_fake_calls(WORD_COPY)[0].a[1], t.sp + 24 + 512) << "behind the header in the buffer";
}

TEST_F(CardModule, WriteEntriesEndTheFirstPhaseFromItsFrame) {
    taken_state t = state_in_wait(WRITE, "write_pending", 1, IMAGE);
    EXPECT_EQ(t.regs[16], 1u);
    EXPECT_EQ(t.regs[17], IMAGE);
    const entry_case cases[] = {{WRITE_1, 1}, {WRITE_32, 0x20}, {WRITE_2, 2}, {WRITE_TAIL, 0}, {WRITE_CREATE, 128}};
    for (const entry_case& c : cases) {
        nb.hold_depth = 1;
        EXPECT_EQ(resume_entry(t, c.entry, nullptr, RESUMER), c.v0) << std::hex << c.entry;
        EXPECT_EQ(nb.hold_depth, 0);
    }
    EXPECT_EQ(word_of("write_phase", 1), 1u) << "the creation started the header write";
    // Of the five entries only WRITE_CREATE starts a write, and it is the header; the data has to
    // wait for a later call.
    ASSERT_EQ(lib.written.size(), 1u);
    EXPECT_EQ(lib.written[0].size(), 512u);
}

TEST_F(CardModule, ContinuationEntriesEndTheContinuationFromItsFrame) {
    taken_state t{};
    uint32_t phase = guest_data_addr("write_phase");
    // The state is captured here directly rather than through state_in_wait, because the
    // continuation is called with the phase byte's address and needs no pending flag to reach its
    // wait.
    sandbox_fake(LIB_SYNC, [&t](const sandbox_args&) {
        t = take_state();
        R[2] = 0;
    });
    nb.hold_depth = 1;
    EXPECT_EQ(call(CONTINUATION, 0x100, phase, IMAGE), 128u) << "slot 0: the low byte";
    install_scripted_library();
    EXPECT_EQ(t.regs[16], 0u);
    EXPECT_EQ(t.regs[17], phase);
    EXPECT_EQ(t.regs[18], IMAGE);
    // The phase is set to 1 before each entry, so phase_after shows what the entry itself does to
    // it: the header's final results clear it, HEADER_WRITTEN moves it to 2, and the data exits
    // and EXIT_128 leave it at 1.
    const struct {
        uint32_t entry, v0, phase_after;
    } cases[] = {{HEADER_WRITTEN, 128, 2}, {HEADER_1, 1, 0}, {HEADER_32, 0x20, 0}, {HEADER_16, 0x10, 0},
                 {HEADER_8, 8, 0},         {DATA_0, 0, 1},   {DATA_1, 1, 1},      {DATA_16, 0x10, 1},
                 {DATA_8, 8, 1},           {DATA_32, 0x20, 1}, {EXIT_128, 128, 1}};
    for (const auto& c : cases) {
        set_word("write_phase", 0, 1);
        nb.hold_depth = 1;
        EXPECT_EQ(resume_entry(t, c.entry, nullptr, RESUMER), c.v0) << std::hex << c.entry;
        EXPECT_EQ(word_of("write_phase", 0), c.phase_after) << std::hex << c.entry;
        EXPECT_EQ(nb.hold_depth, 0);
    }
    ASSERT_EQ(lib.written.size(), 1u) << "the data write of the header handler";
    EXPECT_EQ(lib.starts[0].a3, 512u);
}

} // namespace
