// The card library's steps: every entry of the accept, read and write steps resumed in its
// head's state; the jump tables followed as planted (swapped words, a word that names no
// entry of the body); states beyond the tables; and the retry paths that this system's kernel
// never takes (error reports, a new-card event, several events at once), with the kernel's
// card-state and directory calls faked to deliver them.
#include <cstring>

#include "tests/recomp/lib_card_test.h"

using namespace card_test;

namespace {

constexpr uint32_t CTX = 0x80125000u;
constexpr uint32_t RESUMER = 0x807F0800u;
constexpr uint32_t T_FOREIGN = 0x807F0900u;
constexpr uint32_t CARD_STATE_STUB = 0x800B21C4u;
constexpr uint32_t DIRECTORY_STUB = 0x800B2214u;
constexpr uint32_t OPEN_STUB = 0x800B2224u;
constexpr uint32_t CLOSE_STUB = 0x800B2234u;
constexpr uint32_t SEEK_STUB = 0x800B2244u;
constexpr uint32_t READ_STUB = 0x800B2254u;
constexpr uint32_t WRITE_STUB = 0x800B2264u;

// Card events as the kernel delivers them: the flags of both classes.
enum ev { END, ERROR, TIMEOUT, NEW, ERROR_AND_TIMEOUT };
void deliver(ev e) {
    uint32_t flags = guest_data_addr("card_event_flags");
    auto raise = [&](uint32_t i) {
        SW(flags + 4 * i, 1);
        SW(flags + 16 + 4 * i, 1);
    };
    switch (e) {
    case END: raise(0); break;
    case ERROR: raise(1); break;
    case TIMEOUT: raise(2); break;
    case NEW: raise(3); break;
    case ERROR_AND_TIMEOUT: raise(1), raise(2); break;
    }
}

// ---------------------------------------------------------------------------
// Entries resumed in the head's state

struct entry_case {
    const char* what;
    uint32_t entry;
    std::function<void()> adjust;
    uint32_t v0, state;
};

class CardSteps : public ::testing::Test {
public:
    void SetUp() override {
        guest_runtime_reset();
        kernel_recorder_start(true);
        plant_console_output();
        plant_card_library_data();
    }
    static uint32_t word(const char* name) { return guest_data_read(name).at(0); }
    static void set(const char* name, uint32_t v) { SW(guest_data_addr(name), v); }

    // Runs the head at state 0 and takes its state inside the push of the card check.
    static taken_state head_state(uint32_t head) {
        taken_state t{};
        sandbox_fake(PUSH, [&t](const sandbox_args&) { t = take_state(); });
        SW(CTX, 0);
        R[4] = CTX;
        sandbox_call(head);
        sandbox_fake(PUSH);
        return t;
    }
    void run_entries(uint32_t head, const std::vector<entry_case>& cases) {
        taken_state t = head_state(head);
        uint32_t saved_s0;
        std::memcpy(&saved_s0, t.stack.data() + 16, 4);
        EXPECT_EQ(saved_s0, 0xC0DE0000u + 16 * 0x111u) << "the caller's s0 saved at the frame's +16";
        EXPECT_EQ(t.regs[16], CTX) << "the context in s0";
        for (const entry_case& c : cases) {
            SCOPED_TRACE(c.what);
            for (uint32_t i = 0; i < 8; i++) SW(guest_data_addr("card_event_flags") + 4 * i, 0);
            EXPECT_EQ(resume_entry(t, c.entry, c.adjust, RESUMER), c.v0);
            EXPECT_EQ(LW(CTX), c.state);
        }
    }
    void transfer_entries(uint32_t head, const uint32_t* entries, uint32_t transfer_stub, const char* errors);
};

TEST_F(CardSteps, AcceptEntriesResumeInTheHeadsFrame) {
    sandbox_fake(DIRECTORY_STUB);
    sandbox_fake(0x800B21D4u);
    run_entries(ACCEPT_STEP, {
        {"state 0", ACCEPT_ENTRIES[0], [] { SW(CTX, 99); }, 0, 10},
        {"state 10, known card", ACCEPT_ENTRIES[1], [] { SW(CTX, 10); set("card_result", 0); }, 0, 30},
        {"state 10, new card", ACCEPT_ENTRIES[1], [] { SW(CTX, 10); set("card_result", 3); }, 0, 21},
        {"state 10, no card", ACCEPT_ENTRIES[1], [] { SW(CTX, 10); set("card_result", 1); }, 1, 10},
        {"state 21, nothing yet", ACCEPT_ENTRIES[2], [] { SW(CTX, 21); }, 0, 21},
        {"state 21, then 30", ACCEPT_ENTRIES[2], [] { SW(CTX, 21); deliver(END); }, 0, 31},
        {"state 30", ACCEPT_ENTRIES[3], [] { SW(CTX, 30); }, 0, 31},
        {"state 31, end", ACCEPT_ENTRIES[4], [] { SW(CTX, 31); set("card_accept_new_card", 1); deliver(END); }, 1, 31},
        {"common exit", ACCEPT_ENTRIES[5], [] { SW(CTX, 5); }, 0, 5},
    });
    EXPECT_EQ(word("card_result"), 3u) << "state 31 after a new card";
    EXPECT_EQ(sandbox_fake_calls(DIRECTORY_STUB).size(), 2u);
    EXPECT_EQ(sandbox_fake_calls(0x800B21D4u).size(), 1u);
}


void CardSteps::transfer_entries(uint32_t head, const uint32_t* entries, uint32_t transfer_stub,
                                 const char* errors) {
    sandbox_fake(SEEK_STUB, [](const sandbox_args&) { R[2] = LW(guest_data_addr("card_offset")); });
    sandbox_fake(transfer_stub, [](const sandbox_args&) { R[2] = 0; });
    sandbox_fake(OPEN_STUB, [](const sandbox_args&) { R[2] = 3; });
    sandbox_fake(CLOSE_STUB);
    SW(guest_data_addr("card_offset"), 512);
    run_entries(head, {
        {"state 0", entries[0], [] { SW(CTX, 7); }, 0, 10},
        {"state 10, the check failed", entries[1], [] { SW(CTX, 10); SW(guest_data_addr("card_result"), 1); }, 1, 10},
        {"state 10, then 11", entries[1], [] { SW(CTX, 10); SW(guest_data_addr("card_result"), 0); }, 0, 20},
        {"state 11", entries[2], [] { SW(CTX, 11); }, 0, 20},
        {"state 20", entries[3], [] { SW(CTX, 20); }, 0, 30},
        {"state 30, nothing yet", entries[4], [] { SW(CTX, 30); }, 0, 30},
        {"state 30, end", entries[4], [] { SW(CTX, 30); deliver(END); }, 1, 30},
        {"common exit", entries[5], [] { SW(CTX, 3); }, 0, 3},
    });
    EXPECT_EQ(LW(guest_data_addr(errors)), 0u) << "cleared by state 0";
    EXPECT_EQ(sandbox_fake_calls(transfer_stub).size(), 1u);
    EXPECT_EQ(sandbox_fake_calls(CLOSE_STUB).size(), 1u);
    EXPECT_EQ((int32_t)LW(guest_data_addr("card_fd")), -1);
    EXPECT_EQ(sandbox_fake_calls(OPEN_STUB).at(0).a[1], 0x8001u) << "read access, asynchronous";
}

TEST_F(CardSteps, ReadEntriesResumeInTheHeadsFrame) {
    transfer_entries(READ_STEP, READ_ENTRIES, READ_STUB, "card_read_errors");
}

TEST_F(CardSteps, WriteEntriesResumeInTheHeadsFrame) {
    transfer_entries(WRITE_STEP, WRITE_ENTRIES, WRITE_STUB, "card_write_errors");
    EXPECT_EQ(word("card_read_errors"), 0x55u) << "the read's count is not the write's";
}

TEST_F(CardSteps, HeadsIgnoreStatesBeyondTheirTables) {
    const struct {
        uint32_t head, state;
    } cases[] = {{ACCEPT_STEP, 32},       {ACCEPT_STEP, 0xFFFFFFFFu}, {READ_STEP, 31},  {WRITE_STEP, 31},
                 {WRITE_STEP, 0x80000000u}, {CHECK_STEP, 5},            {CHECK_STEP, 12}, {CHECK_STEP, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        kernel_calls().clear();
        SW(CTX, c.state);
        R[4] = CTX;
        EXPECT_EQ(sandbox_call(c.head), 0u) << c.head << " " << c.state;
        EXPECT_EQ(LW(CTX), c.state);
        EXPECT_TRUE(kernel_calls().empty());
    }
}

// ---------------------------------------------------------------------------
// The tables followed as planted, on the real runtime

class CardTables : public CardLibrary {};

// The accept's table with the words of states 0 and 30 exchanged: a fresh accept loads the
// directory first, then finds state 1's word, the common exit, at every blank.
TEST_F(CardTables, SwappedAcceptWordsRouteTheStepAsPlanted) {
    insert_card();
    boot();
    std::vector<uint32_t> t = jump_table(32, ACCEPT_STATES, ACCEPT_ENTRIES, 5);
    std::swap(t[0], t[30]);
    guest_data_plant_values("card_accept_table", t);
    call(ACCEPT, 0x00);
    next_blank();
    EXPECT_EQ(card_requests(), std::vector<std::string>{"A0:AC(0)"});
    EXPECT_EQ(word("card_step_contexts"), 1u) << "30's code adds one to the state";
    next_blank();
    next_blank();
    EXPECT_EQ(card_requests().size(), 1u);
    EXPECT_EQ(sync(1).v0, 0u) << "still running";
}

// The read's table with the words of states 11 and 30 exchanged: after the open the file is
// positioned (state 11 follows 10 inside the body), then state 20 transfers and sets 30,
// whose word now positions again: the read never evaluates its event.
TEST_F(CardTables, SwappedReadWordsRouteTheStepAsPlanted) {
    card_image c;
    c.add_file("SAVE", {1}, pattern(8192, 1));
    insert_card(c);
    boot();
    set("card_known_mask", 1);
    std::vector<uint32_t> t = jump_table(31, TRANSFER_STATES, READ_ENTRIES, 5);
    std::swap(t[11], t[30]);
    guest_data_plant_values("card_read_table", t);
    read(0x00, "SAVE", BUF, 0, 128);
    for (int k = 0; k < 6; k++) next_blank();
    EXPECT_EQ(card_requests(), (std::vector<std::string>{"A0:AB(0)", "B0:32(80142680,8001)", "B0:33(2,0,0)",
                                                         "B0:34(2,80110000,80)", "B0:33(2,0,0)"}));
    EXPECT_EQ(word("card_step_contexts"), 20u);
}

// A word that names no entry of the body is followed through the dispatch table, with the
// head's frame open: the read's state-0 word planted with the write's state-0 entry runs
// the write's state 0 (its error count cleared), and the read goes on from its own state 10.
TEST_F(CardTables, ForeignWordsAreFollowedThroughTheDispatchTable) {
    insert_card();
    boot();
    std::vector<uint32_t> t = jump_table(31, TRANSFER_STATES, READ_ENTRIES, 5);
    t[0] = WRITE_ENTRIES[0];
    guest_data_plant_values("card_read_table", t);
    uint32_t i = psx_find(WRITE_ENTRIES[0]);
    ASSERT_NE(i, 0xFFFFFFFFu);
    uint32_t entered = psx_prof(i);
    set("card_read_errors", 0x55);
    set("card_write_errors", 0x66);
    read(0x00, "NOFILE", BUF, 0, 128);
    next_blank();
    EXPECT_EQ(psx_prof(i), entered + 1);
    EXPECT_EQ(word("card_write_errors"), 0u);
    EXPECT_EQ(word("card_read_errors"), 0x55u);
    EXPECT_EQ(word("card_step_contexts"), 10u);
    EXPECT_EQ(finish(), 3u) << "the read's own state 10 with the check's result";
}

// A test routine in the accept's state-0 word: it sees the context in s0 and the head's
// frame at sp, and leaves through that frame as the body's own exit does.
uint32_t foreign_s0, foreign_ra_slot;
void T_foreign(void) { T_ENTRY(807f0900);
    foreign_s0 = R[16];
    uint32_t sp = R[29];
    foreign_ra_slot = LW(sp + 20);
    R[16] = LW(sp + 16);
    R[31] = LW(sp + 20);
    R[29] = sp + 24;
    R[2] = 1;
}

TEST_F(CardTables, AForeignWordRunsInTheHeadsFrame) {
    insert_card();
    boot();
    functable_add(T_FOREIGN, T_foreign);
    std::vector<uint32_t> t = jump_table(32, ACCEPT_STATES, ACCEPT_ENTRIES, 5);
    t[0] = T_FOREIGN;
    guest_data_plant_values("card_accept_table", t);
    call(SET_CALLBACK, T_COMPLETION);
    call(ACCEPT, 0x00);
    next_blank();
    EXPECT_EQ(foreign_s0, guest_data_addr("card_step_contexts"));
    EXPECT_EQ(foreign_ra_slot, 0x800B2140u) << "the run-top routine called the head";
    ASSERT_EQ(completions.size(), 1u) << "the accept finished at its first blank";
    EXPECT_EQ(completions[0].command, 2u);
    EXPECT_EQ(completions[0].result, 0u);
    EXPECT_EQ(sync(1).v0, 1u);
}

// ---------------------------------------------------------------------------
// Retry paths

class CardRetries : public CardLibrary {
protected:
    std::vector<ev> script;
    size_t next = 0;
    // The stub at addr answers with the scripted events, one a call, then the end event.
    void answer_with(uint32_t addr, std::vector<ev> events) {
        script = std::move(events);
        next = 0;
        sandbox_fake(addr, [this](const sandbox_args&) {
            deliver(next < script.size() ? script[next] : END);
            next++;
            R[2] = 1;
        });
    }
};

std::vector<ev> errors(int n, ev then) {
    std::vector<ev> v((size_t)n, ERROR);
    v.push_back(then);
    return v;
}

TEST_F(CardRetries, CheckAsksAgainAfterErrorReportsUpToFifteenTimes) {
    insert_card();
    boot();
    answer_with(CARD_STATE_STUB, errors(15, END));
    call(CHECK, 0x00);
    EXPECT_EQ(finish(), 3u) << "the 16th answer was the end event";
    EXPECT_EQ(next, 16u);
    EXPECT_EQ(word("card_check_errors"), 15u);

    set("card_known_mask", 1);
    answer_with(CARD_STATE_STUB, errors(16, END));
    call(CHECK, 0x00);
    EXPECT_EQ(finish(), 2u) << "the 16th error report ends it";
    EXPECT_EQ(next, 16u);
    EXPECT_EQ(word("card_known_mask"), 0u) << "a card given up on is forgotten";
}

struct check_event_case {
    ev event;
    uint32_t result, known_after;
};

TEST_F(CardRetries, CheckEventsOfOtherKernelsMapAsTheStatusSays) {
    const check_event_case cases[] = {{NEW, 3, 1}, {TIMEOUT, 1, 0}, {ERROR_AND_TIMEOUT, 0x8003, 0}};
    insert_card();
    boot();
    for (const auto& c : cases) {
        set("card_known_mask", 1);
        answer_with(CARD_STATE_STUB, {c.event});
        call(CHECK, 0x00);
        EXPECT_EQ(finish(), c.result);
        EXPECT_EQ(word("card_known_mask"), c.known_after);
    }
}

// The accept starts again from its check after an error report of its directory load and
// keeps its count: the 16th report ends it with 2. A fresh accept starts counting at 0.
TEST_F(CardRetries, AcceptRestartsAfterDirectoryErrorsAndKeepsItsCount) {
    insert_card();
    boot();
    set("card_known_mask", 1);
    answer_with(DIRECTORY_STUB, errors(15, END));
    call(ACCEPT, 0x00);
    EXPECT_EQ(finish(400), 0u);
    EXPECT_EQ(next, 16u);
    EXPECT_EQ(count_calls(0xA0, 0xAB), 16) << "a new check at every restart";
    EXPECT_EQ(word("card_accept_errors"), 15u);

    answer_with(DIRECTORY_STUB, errors(16, END));
    call(ACCEPT, 0x00);
    EXPECT_EQ(finish(400), 2u);
    EXPECT_EQ(next, 16u);
    EXPECT_EQ(word("card_accept_errors"), 16u);
    EXPECT_EQ(word("card_accept_status"), 1u);

    answer_with(DIRECTORY_STUB, errors(15, END));
    call(ACCEPT, 0x00);
    EXPECT_EQ(finish(400), 0u) << "counted from 0 again";
}

TEST_F(CardRetries, AcceptReportsDirectoryEventsAsTheyCome) {
    const struct {
        ev event;
        uint32_t result;
    } cases[] = {{NEW, 4}, {TIMEOUT, 1}, {ERROR_AND_TIMEOUT, 0x8003}};
    insert_card();
    boot();
    for (const auto& c : cases) {
        set("card_known_mask", 1);
        answer_with(DIRECTORY_STUB, {c.event});
        call(ACCEPT, 0x00);
        EXPECT_EQ(finish(), c.result);
        EXPECT_EQ(word("card_known_mask"), 1u) << "a directory load's failure leaves the mask";
    }
}

} // namespace
