// The memory-card library's check and accept commands on the real runtime: a card image on
// port 1 in a temporary folder, none on port 2; the steps run from the stepper in
// vertical-blank slot 7 of the interrupt manager, and the card events arrive inside the
// kernel's card calls. Commands finish at the blank their steps need and are reported once.
#include "tests/recomp/lib_card_test.h"
#include "tests/support/wait_compare.h"

using namespace card_test;

namespace {

class CardCommands : public CardLibrary {};

TEST_F(CardCommands, CheckOfPortOneReportsANewCardThenAKnownOne) {
    insert_card();
    boot();
    EXPECT_EQ(sync(1).v0, 0xFFFFFFFFu) << "nothing started";

    EXPECT_EQ(call(CHECK, 0x00), 1u);
    sync_answer running = sync(1);
    EXPECT_EQ(running.v0, 0u);
    EXPECT_EQ(running.command, 1u);
    EXPECT_EQ(running.result, 0u);
    sync_answer a{};
    EXPECT_EQ(blanks_until_reported(10, &a), 2u) << "the check finishes at the 2nd blank";
    EXPECT_EQ(a.command, 1u);
    EXPECT_EQ(a.result, 3u) << "a card the library did not know yet";
    EXPECT_EQ(sync(1).v0, 0xFFFFFFFFu) << "reported once";
    EXPECT_EQ(word("card_known_mask") & 1u, 1u);

    EXPECT_EQ(call(CHECK, 0x00), 1u);
    EXPECT_EQ(blanks_until_reported(10, &a), 2u);
    EXPECT_EQ(a.result, 0u) << "now a known card";
    EXPECT_EQ(card_requests(), (std::vector<std::string>{"A0:AB(0)", "A0:AB(0)"}));
}

TEST_F(CardCommands, CheckOfAnEmptyPortReportsNoCardAndForgetsIt) {
    insert_card();
    boot();
    set("card_known_mask", 0x10001u);
    EXPECT_EQ(call(CHECK, 0x10), 1u);
    sync_answer a{};
    EXPECT_EQ(blanks_until_reported(10, &a), 2u);
    EXPECT_EQ(a.result, 1u) << "the kernel's time-out: no card";
    EXPECT_EQ(word("card_known_mask"), 1u) << "bit 16 cleared, port 1's bit kept";
    EXPECT_EQ(word("card_check_status"), 2u);
}

// An accept of a known card loads the directory and nothing else; a new card first has its
// new-card state cleared (B0:50h, then B0:4Eh reads sector 63 into guest RAM from 0). Both
// finish at the 6th blank.
struct accept_case {
    const char* name;
    bool known;
    uint32_t result;
    std::vector<std::string> requests;
};

TEST_F(CardCommands, AcceptsMakeExactlyTheirKernelRequests) {
    const accept_case cases[] = {
        {"known", true, 0, {"A0:AB(0)", "A0:AC(0)"}},
        {"new", false, 3, {"A0:AB(0)", "B0:50(0)", "B0:4E(0,3f,0)", "A0:AC(0)"}},
    };
    card_image c;
    c.add_file("BESLES-SAVE", {1}, pattern(100, 3));
    for (const accept_case& ac : cases) {
        SCOPED_TRACE(ac.name);
        SetUp();
        insert_card(c);
        boot();
        if (ac.known) set("card_known_mask", 1);
        std::vector<uint8_t> low(128, 0xCC);
        guest_write(0, low.data(), 128);
        EXPECT_EQ(call(ACCEPT, 0x00), 1u);
        sync_answer a{};
        EXPECT_EQ(blanks_until_reported(20, &a), 6u) << "the accept finishes at the 6th blank";
        EXPECT_EQ(a.command, 2u);
        EXPECT_EQ(a.result, ac.result);
        EXPECT_EQ(card_requests(), ac.requests);
        EXPECT_EQ(word("card_accept_new_card"), ac.known ? 0u : 1u);
        std::vector<uint8_t> sector(c.frame(63), c.frame(63) + 128);
        EXPECT_EQ(guest_read(0, 128), ac.known ? low : sector);
        EXPECT_EQ(word("card_known_mask"), 1u);
        TearDown();
    }
}

TEST_F(CardCommands, AcceptOfAMissingCardEndsAtItsCheck) {
    insert_card();
    boot();
    EXPECT_EQ(call(ACCEPT, 0x10), 1u);
    sync_answer a{};
    EXPECT_EQ(blanks_until_reported(20, &a), 4u) << "accept, check, check, and the accept ends";
    EXPECT_EQ(a.result, 1u);
    EXPECT_EQ(card_requests(), std::vector<std::string>{"A0:AB(10)"}) << "no directory load";
}

// A start while any command is pending is refused with the busy text and the slot; the
// pending command goes on undisturbed. Once it has finished a new one is accepted even before
// the synchronisation call has reported it; the unreported result is lost.
TEST_F(CardCommands, StartsWhileACommandIsPendingAreRefused) {
    insert_card();
    boot();
    EXPECT_EQ(call(CHECK, 0x00), 1u);
    EXPECT_EQ(call(ACCEPT, 0x10), 0u);
    EXPECT_EQ(call(CHECK, 0x10), 0u);
    EXPECT_EQ(kernel_console(), "busy 10\nbusy 10\n");
    EXPECT_EQ(word("card_command"), 1u);
    EXPECT_EQ(word("card_slot"), 0u);
    next_blank();
    EXPECT_EQ(call(ACCEPT, 0x00), 0u) << "still pending after one blank";
    next_blank();
    EXPECT_EQ(word("card_finished"), 1u);
    EXPECT_EQ(call(ACCEPT, 0x00), 1u) << "finished, not yet reported";
    EXPECT_EQ(word("card_finished"), 0u) << "the check's report is lost";
    sync_answer a = sync(1);
    EXPECT_EQ(a.v0, 0u);
    EXPECT_EQ(a.command, 2u);
    EXPECT_EQ(finish(), 0u) << "the lost check made the card known";
}

// The waiting synchronisation returns at the blank that ends the command, after the
// completion callback has run; a pointer argument of 0 is skipped.
TEST_F(CardCommands, WaitingSynchronisationReturnsAtTheFinishingBlankAfterTheCallback) {
    insert_card();
    boot();
    EXPECT_EQ(call(SET_CALLBACK, T_COMPLETION), 0u);
    uint32_t b0 = blanks();
    EXPECT_EQ(call(ACCEPT, 0x00), 1u);
    SW(OUT_RESULT, 0xEEEEEEEEu);
    EXPECT_EQ(call(SYNC, 0, 0, OUT_RESULT), 1u);
    EXPECT_EQ(LW(OUT_RESULT), 3u);
    EXPECT_EQ(blanks(), b0 + 6);
    EXPECT_LT(psx_cycles - (frame_at - PSX_VBLANK_CYCLES), 20000u) << "right after that blank";
    EXPECT_EQ(completions, (std::vector<completion>{{2, 3, b0 + 6}}));
    EXPECT_EQ(sync(0).v0, 0xFFFFFFFFu) << "reported once, also in wait mode";
}

// The check's sub-step under an accept ends without publishing: only the accept's end does.
TEST_F(CardCommands, ThePushedCheckEndsWithoutFinishingTheAccept) {
    insert_card();
    boot();
    call(SET_CALLBACK, T_COMPLETION);
    call(ACCEPT, 0x00);
    for (int k = 0; k < 3; k++) next_blank();
    EXPECT_EQ(word("card_step_top"), 0u) << "the check has been taken off, the accept stays";
    EXPECT_EQ(word("card_finished"), 0u);
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(word("card_result"), 3u) << "the check's result so far";
    for (int k = 0; k < 3; k++) next_blank();
    EXPECT_EQ(completions.size(), 1u);
}

// The known-card bit of the check's slot uses the slot's low five bits.
TEST_F(CardCommands, KnownCardBitsFollowTheSlotsLowFiveBits) {
    insert_card();
    boot();
    set("card_known_mask", 0);
    call(CHECK, 0x20); // port bit 4 is 0: port 1 answers; bit 0 of the mask
    EXPECT_EQ(finish(), 3u);
    EXPECT_EQ(word("card_known_mask"), 1u);
}

// The waiting synchronisation and the event waits inside the steps, charged a stretch at a
// time, take every event at the cycle and half cycle where their loops run out pass by pass
// take it, end at the same cycle and leave the same guest state: from either half cycle and
// from places early and late between two blanks, on a fresh machine each time.
TEST_F(CardCommands, WaitingSynchronisationEndsWhereItsLoopRunOutEnds) {
    const std::pair<uint64_t, uint32_t> starts[] = {{0, 0}, {7, 1}, {300001, 0}, {300001, 1}};
    for (const auto& start : starts) {
        const uint64_t skew = start.first;
        const uint32_t half = start.second;
        SCOPED_TRACE(::testing::Message() << "skew " << skew << ", half " << half);
        auto prepare = [&] {
            TearDown();
            SetUp();
            insert_card();
            boot();
            call(SET_CALLBACK, T_COMPLETION);
            completions.clear();
            const uint64_t base = psx_cycles;
            while (psx_cycles < base + skew) BACKEDGE(2);
            psx_instruction_half = half;
            call(ACCEPT, 0x00);
        };
        wait_outcome loop = expect_same_wait(prepare, [] { EXPECT_EQ(call(SYNC, 0, OUT_COMMAND, OUT_RESULT), 1u); });
        EXPECT_GE(loop.events.size(), 6u) << "the accept's six blanks came";
        EXPECT_EQ(LW(OUT_RESULT), 3u);
    }
}

} // namespace
