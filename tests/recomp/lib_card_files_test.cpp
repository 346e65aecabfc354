// The memory-card library's file commands and synchronous calls on the real runtime, with
// test-made card images in a temporary folder: a save's round trip (create, write header and
// data, read back, the image file changed once the card is quiet), listings, creation and
// format, and the failures: refused starts, missing file, no card, a card file that cannot be
// written (no error for the game), positioning and transfers the kernel never agrees to, and
// names too long for a path.
#include <sys/stat.h>

#include "tests/recomp/lib_card_test.h"
#include "tests/support/card_files.h"

using namespace card_test;

namespace {

constexpr uint32_t READ_BUF = 0x80140000u;
const char* const SAVE = "BESLES-00000SKARNEL";

class CardFiles : public CardLibrary {
protected:
    // Reads the console and the log around a call.
    std::string logged;
    template <typename F> uint32_t logging(F f) {
        ::testing::internal::CaptureStderr();
        uint32_t v = f();
        logged = ::testing::internal::GetCapturedStderr();
        return v;
    }
};

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int count_of(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

// ---------------------------------------------------------------------------
// A save's round trip, as the save module makes it.

TEST_F(CardFiles, SaveRoundTripThroughTheLibrary) {
    insert_card();
    boot();
    const std::string old_card = card_image().str();
    EXPECT_EQ(create(0x00, SAVE, 1), 0u);
    card_image want;
    want.add_file(SAVE, {1});
    EXPECT_TRUE(memory() == want.str()) << "the created file is on the card";
    EXPECT_TRUE(read_file(path) == old_card) << "the image file waits for the save's end";

    std::vector<uint8_t> header = pattern(512, 1), data = pattern(7680, 2);
    guest_write(BUF, header.data(), 512);
    EXPECT_EQ(write(0x00, SAVE, BUF, 0, 512), 1u);
    sync_answer a{};
    EXPECT_EQ(blanks_until_reported(20, &a), 6u) << "a write finishes at the 6th blank";
    EXPECT_EQ(a.command, 4u);
    EXPECT_EQ(a.result, 0u);
    want.add_file(SAVE, {1}, header);
    EXPECT_TRUE(memory() == want.str()) << "the header reached the card";

    guest_write(BUF + 512, data.data(), 7680);
    EXPECT_EQ(write(0x00, SAVE, BUF + 512, 512, 7680), 1u);
    EXPECT_EQ(blanks_until_reported(20, &a), 6u);
    EXPECT_EQ(a.result, 0u);
    std::vector<uint8_t> whole = concat(header, data);
    want.add_file(SAVE, {1}, whole);
    EXPECT_TRUE(memory() == want.str()) << "the data area at offset 512";
    EXPECT_TRUE(read_file(path) == old_card) << "12 blanks between the writes: not yet quiet";
    for (int k = 0; k < 31; k++) next_blank();
    EXPECT_TRUE(read_file(path) == want.str()) << "the whole save, once the card is quiet";

    std::vector<uint8_t> zero(8192, 0);
    guest_write(READ_BUF, zero.data(), 8192);
    EXPECT_EQ(read(0x00, SAVE, READ_BUF, 0, 8192), 1u);
    EXPECT_EQ(blanks_until_reported(20, &a), 6u) << "a read finishes at the 6th blank";
    EXPECT_EQ(a.command, 3u);
    EXPECT_EQ(a.result, 0u);
    EXPECT_EQ(guest_read(READ_BUF, 8192), whole);
    EXPECT_EQ((int32_t)word("card_fd"), -1) << "closed";
    EXPECT_EQ(word("card_read_errors"), 0u) << "cleared by the read";
    EXPECT_EQ(word("card_write_errors"), 0u);
    EXPECT_EQ(count_calls(0xB0, 0x32), 5) << "one open a command, with the creation's two";
    EXPECT_EQ(count_calls(0xB0, 0x36), 4);
}

TEST_F(CardFiles, FirstReadAfterTheInitialisationReportsANewCardAndTransfersNothing) {
    card_image c;
    c.add_file(SAVE, {1}, pattern(8192, 4));
    insert_card(c);
    boot();
    std::vector<uint8_t> zero(8192, 0);
    guest_write(READ_BUF, zero.data(), 8192);
    EXPECT_EQ(read(0x00, SAVE, READ_BUF, 0, 8192), 1u);
    EXPECT_EQ(finish(), 3u);
    EXPECT_EQ(guest_read(READ_BUF, 8192), zero);
    EXPECT_EQ(count_calls(0xB0, 0x32), 0) << "the file was not opened";
    EXPECT_EQ(read(0x00, SAVE, READ_BUF, 100, 256), 1u) << "an offset need not be whole frames";
    EXPECT_EQ(finish(), 0u);
    std::vector<uint8_t> all = pattern(8192, 4);
    EXPECT_EQ(guest_read(READ_BUF, 256), std::vector<uint8_t>(all.begin() + 100, all.begin() + 356));
}

// ---------------------------------------------------------------------------
// Refused starts: one message each, a1 to a3 as the caller gave them, nothing recorded.

struct refusal_case {
    const char* what;
    uint32_t length;
    std::string text;
};

TEST_F(CardFiles, ReadAndWriteStartsRefuseBusyOpenAndLengthAlike) {
    const refusal_case cases[] = {
        {"busy", 512, "transfer busy\n"},
        {"file open", 512, std::string("open ") + SAVE + "\n"},
        {"length", 100, std::string("length ") + SAVE + "\n"},
    };
    for (uint32_t start : {READ, WRITE}) {
        for (const refusal_case& rc : cases) {
            SCOPED_TRACE(std::string(rc.what) + (start == READ ? " read" : " write"));
            SetUp();
            insert_card();
            boot();
            std::string what = rc.what;
            if (what == "busy") call(CHECK, 0x00);
            if (what == "file open") set("card_fd", 0);
            kernel_console().clear();
            std::vector<uint8_t> before = guest_read(guest_data_addr("card_known_mask"), 0x80);
            guest_write_string(NAME, SAVE);
            EXPECT_EQ(call6(start, 0x00, NAME, BUF, 0, rc.length), 0u);
            EXPECT_EQ(kernel_console(), rc.text);
            EXPECT_EQ(guest_read(guest_data_addr("card_known_mask"), 0x80), before) << "nothing recorded";
            TearDown();
        }
    }
}

TEST_F(CardFiles, LengthsOfWholeFramesAreAcceptedZeroIncluded) {
    card_image c;
    c.add_file(SAVE, {1}, pattern(8192, 6));
    insert_card(c);
    boot();
    set("card_known_mask", 1);
    guest_write(BUF, pattern(7680, 9).data(), 7680);
    EXPECT_EQ(write(0x00, SAVE, BUF, 512, 0), 1u);
    EXPECT_EQ(finish(), 0u);
    EXPECT_TRUE(read_file(path) == c.str()) << "nothing moved";
    EXPECT_EQ(write(0x00, SAVE, BUF, 512, 7680), 1u);
    EXPECT_EQ(finish(), 0u);
}

// ---------------------------------------------------------------------------
// Failures of the steps.

TEST_F(CardFiles, MissingFileEndsWithFiveAndTheNextReadIsAccepted) {
    insert_card();
    boot();
    set("card_known_mask", 1);
    EXPECT_EQ(read(0x00, "NOSUCHFILE", BUF, 0, 128), 1u);
    sync_answer a{};
    EXPECT_EQ(blanks_until_reported(20, &a), 4u) << "the open fails right after the check";
    EXPECT_EQ(a.result, 5u);
    EXPECT_LT((int32_t)word("card_fd"), 0);
    EXPECT_EQ(count_calls(0xB0, 0x36), 0) << "nothing to close";
    EXPECT_EQ(read(0x00, "NOSUCHFILE", BUF, 0, 128), 1u) << "a negative descriptor is no open file";
    EXPECT_EQ(finish(), 5u);
}

TEST_F(CardFiles, ReadAndWriteOnAnEmptyPortReportNoCard) {
    insert_card();
    boot();
    EXPECT_EQ(read(0x10, SAVE, BUF, 0, 128), 1u);
    EXPECT_EQ(finish(), 1u);
    EXPECT_EQ(write(0x10, SAVE, BUF, 0, 128), 1u);
    EXPECT_EQ(finish(), 1u);
    EXPECT_EQ(count_calls(0xB0, 0x32), 0);
}

// The card file cannot be written: that is no error for the game, whose card (in memory)
// took the save; the write ends with 0 and no retry, and the failure is logged once, when the
// card has been quiet, not at every one of the save's writes.
TEST_F(CardFiles, AWriteTheCardFileCannotTakeIsNoErrorForTheGame) {
    std::string folder = dir.file("profile");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    path = folder + "/memcard1.mcd";
    setenv("SK_MEMCARD", path.c_str(), 1);
    insert_card();
    boot();
    EXPECT_EQ(create(0x00, SAVE, 1), 0u);
    ASSERT_EQ(run_command("rm -rf " + folder), 0);
    std::vector<uint8_t> header = pattern(512, 1);
    guest_write(BUF, header.data(), 512);
    EXPECT_EQ(write(0x00, SAVE, BUF, 0, 512), 1u);
    uint32_t result = logging([&] {
        uint32_t r = finish();
        for (int k = 0; k < 31; k++) next_blank();
        return r;
    });
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(count_calls(0xB0, 0x35), 1) << "no retry";
    EXPECT_EQ(word("card_write_errors"), 0u);
    EXPECT_EQ(count_of(logged, "mcd: no se puede escribir " + path + ": No such file or directory\n"), 1)
        << logged;
    card_image want;
    want.add_file(SAVE, {1}, header);
    EXPECT_TRUE(memory() == want.str()) << "the card keeps the save";
}

// The kernel never reports a negative position (it clamps it to 0): a few tries, then the
// file is closed and the read ends with 2, with one log line. The console routine would ask
// for ever inside the vertical-blank interrupt.
TEST_F(CardFiles, PositioningTheKernelNeverReportsEndsAfterAFewTries) {
    card_image c;
    c.add_file(SAVE, {1}, pattern(8192, 4));
    insert_card(c);
    boot();
    set("card_known_mask", 1);
    EXPECT_EQ(read(0x00, SAVE, BUF, 0xFFFFFF00u, 128), 1u);
    uint32_t result = logging([&] { return finish(); });
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(count_calls(0xB0, 0x33), 4);
    EXPECT_EQ(count_calls(0xB0, 0x34), 0) << "nothing transferred";
    EXPECT_EQ(card_requests().back(), "B0:36(2)") << "closed";
    EXPECT_EQ((int32_t)word("card_fd"), -1);
    EXPECT_EQ(count_of(logged, "card: "), 1);
    EXPECT_EQ(read(0x00, SAVE, BUF, 0, 128), 1u) << "the library is free again";
    EXPECT_EQ(finish(), 0u);
}

TEST_F(CardFiles, TransferTheKernelNeverTakesEndsAfterAFewTries) {
    card_image c;
    c.add_file(SAVE, {1}, pattern(8192, 4));
    insert_card(c);
    boot();
    set("card_known_mask", 1);
    sandbox_fake(0x800B2254u, [](const sandbox_args&) { R[2] = 0xFFFFFFFFu; });
    EXPECT_EQ(read(0x00, SAVE, BUF, 0, 128), 1u);
    uint32_t result = logging([&] { return finish(); });
    EXPECT_EQ(result, 2u);
    ASSERT_EQ(sandbox_fake_calls(0x800B2254u).size(), 4u);
    EXPECT_EQ(sandbox_fake_calls(0x800B2254u)[0].a[1], BUF);
    EXPECT_EQ(sandbox_fake_calls(0x800B2254u)[0].a[2], 128u);
    EXPECT_EQ(count_calls(0xB0, 0x36), 1);
    EXPECT_EQ(count_of(logged, "card: "), 1);
}

// A name that does not fit the 32-byte path (more than 26 characters after the five of the
// prefix) is refused with one log line and touches neither the path nor the callback word
// behind it; 26 characters fill the path exactly.
TEST_F(CardFiles, NamesTooLongForThePathAreRefused) {
    insert_card();
    boot();
    set("card_known_mask", 1);
    call(SET_CALLBACK, T_COMPLETION);
    std::string fits(26, 'N'), too_long(27, 'L');
    std::vector<uint8_t> path_before = guest_read(guest_data_addr("card_path"), 36);
    for (uint32_t start : {READ, WRITE}) {
        guest_write_string(NAME, too_long);
        EXPECT_EQ(logging([&] { return call6(start, 0x00, NAME, BUF, 0, 128); }), 0u);
        EXPECT_EQ(count_of(logged, "card: nombre de archivo demasiado largo"), 1);
        EXPECT_EQ(guest_read(guest_data_addr("card_path"), 36), path_before);
        EXPECT_EQ(word("card_command"), 0u);
    }
    EXPECT_EQ(logging([&] { return list(0x00, too_long, ENTRIES, COUNT, 0, 15); }), 0xFFFFFFFFu);
    EXPECT_EQ(count_of(logged, "demasiado largo"), 1);
    EXPECT_EQ(logging([&] { return create(0x00, too_long, 1); }), 0xFFFFFFFFu);
    EXPECT_EQ(count_of(logged, "demasiado largo"), 1);
    EXPECT_EQ(count_calls(0xB0, 0x32), 0);
    EXPECT_EQ(count_calls(0xB0, 0x42), 0);

    EXPECT_EQ(read(0x00, fits, BUF, 0, 128), 1u);
    EXPECT_EQ(guest_read_string(guest_data_addr("card_path"), 40), "bu00:" + fits);
    EXPECT_EQ(word("card_completion_callback"), T_COMPLETION);
    EXPECT_EQ(finish(), 5u);
    EXPECT_EQ(completions.size(), 1u) << "the callback word survived";
}

// ---------------------------------------------------------------------------
// Listing

card_image six_saves() {
    card_image c;
    for (uint32_t i = 0; i < 6; i++) c.add_file("BESLES-" + std::to_string(i), {i + 1}, pattern(64, i));
    c.add_file("OTHER", {7});
    return c;
}

TEST_F(CardFiles, ListingStoresTheEntriesFromTheFirstIndexUpToTheMaximum) {
    insert_card(six_saves());
    boot();
    std::vector<uint8_t> fill(200, 0xEE);
    guest_write(ENTRIES, fill.data(), 200);
    SW(COUNT, 0xEEEEEEEEu);
    EXPECT_EQ(list(0x00, "BESLES*", ENTRIES, COUNT, 2, 3), 0u);
    EXPECT_EQ(LW(COUNT), 3u);
    for (uint32_t i = 0; i < 3; i++) {
        uint32_t e = ENTRIES + 40 * i;
        EXPECT_EQ(guest_read_string(e, 20), "BESLES-" + std::to_string(i + 2));
        EXPECT_EQ(LW(e + 24), 8192u);
        EXPECT_EQ(LW(e + 32), i + 3) << "the first directory frame";
    }
    EXPECT_EQ(guest_read(ENTRIES + 120, 80), std::vector<uint8_t>(80, 0xEE)) << "no fourth entry";
    EXPECT_EQ(count_calls(0xB0, 0x42), 1);
    EXPECT_EQ(count_calls(0xB0, 0x43), 4) << "five entries found";
    EXPECT_EQ(count_calls(0xA0, 0xAC), 0) << "no directory reload";

    EXPECT_EQ(list(0x00, "BESLES*", 0, COUNT, 0, 15), 0u);
    EXPECT_EQ(LW(COUNT), 0u) << "no array: nothing counted";
    EXPECT_EQ(list(0x00, "*", ENTRIES, COUNT, 0, 15), 0u);
    EXPECT_EQ(LW(COUNT), 7u);
    EXPECT_EQ(guest_read_string(ENTRIES + 6 * 40, 20), "OTHER");
    SW(COUNT, 0xEEEEEEEEu);
    EXPECT_EQ(list(0x00, "*", ENTRIES, COUNT, 3, -3), 0u);
    EXPECT_EQ(LW(COUNT), 0u) << "first index + maximum <= 0 searches nothing";
    EXPECT_EQ(list(0x00, "*", ENTRIES, 0, 0, 15), 0u) << "no count pointer";
}

// No match: the directory is reloaded with the accept command; a reload that reports a new
// card is tried again, one that succeeds ends the search with nothing found. The known-card
// bit the listing sets is the one of the previous command's slot (here port 2's), not a0's.
TEST_F(CardFiles, ListingWithoutAMatchReloadsTheDirectory) {
    insert_card();
    boot();
    call(CHECK, 0x10);
    EXPECT_EQ(finish(), 1u);
    call(SET_CALLBACK, T_COMPLETION);
    kernel_calls().clear();
    SW(COUNT, 0xEEEEEEEEu);
    EXPECT_EQ(list(0x00, "BESLES*", ENTRIES, COUNT, 0, 15), 0u);
    EXPECT_EQ(LW(COUNT), 0u);
    EXPECT_EQ(word("card_known_mask"), 0x10001u) << "port 2's bit from the slot word, port 1's from the accepts";
    EXPECT_EQ(count_calls(0xA0, 0xAC), 2) << "a new card first, then the reload that succeeds";
    EXPECT_EQ(count_calls(0xB0, 0x42), 2);
    EXPECT_TRUE(completions.empty()) << "the callback is set aside during the reloads";
    EXPECT_EQ(word("card_completion_callback"), T_COMPLETION) << "and put back";
    EXPECT_EQ(sync(1).v0, 0xFFFFFFFFu) << "the accepts were collected";

    kernel_calls().clear();
    EXPECT_EQ(list(0x00, "BESLES*", ENTRIES, COUNT, 0, 15), 0u);
    EXPECT_EQ(count_calls(0xA0, 0xAC), 1) << "a known card: one reload";
}

TEST_F(CardFiles, ListingOfAnEmptyPortGivesUpAfterSixteenReloads) {
    insert_card();
    boot();
    SW(COUNT, 0xEEEEEEEEu);
    EXPECT_EQ(list(0x10, "*", ENTRIES, COUNT, 0, 15), 1u);
    EXPECT_EQ(LW(COUNT), 0xEEEEEEEEu) << "no count stored";
    EXPECT_EQ(count_calls(0xA0, 0xAB), 16);
    EXPECT_EQ(count_calls(0xB0, 0x42), 16);
}

// A reload that cannot start its accept (another command started meanwhile) prints the busy
// diagnostic and waits for that command; its result counts as the reload's.
TEST_F(CardFiles, ListingReloadWaitsForACommandThatStartedMeanwhile) {
    insert_card();
    boot();
    set("card_known_mask", 1);
    sandbox_fake(0x800B2274u, [](const sandbox_args&) {
        R[4] = 0x10;
        R[31] = 0;
        psx_call(CHECK); // a check of port 2 starts before the reload
        R[2] = 0;
    });
    EXPECT_EQ(list(0x00, "*", ENTRIES, COUNT, 0, 15), 1u);
    EXPECT_EQ(count_of(kernel_console(), "busy 0\n"), 16);
    EXPECT_EQ(count_calls(0xA0, 0xAC), 0) << "no accept of its own";
}

// ---------------------------------------------------------------------------
// Creation and format

TEST_F(CardFiles, CreationReportsExistingFullAndMissingCards) {
    card_image c;
    c.add_file(SAVE, {1}, pattern(8192, 8));
    for (uint32_t f = 2; f <= 15; f++) c.add_file("F" + std::to_string(f), {f});
    insert_card(c);
    boot();
    EXPECT_EQ(create(0x00, SAVE, 1), 6u);
    EXPECT_TRUE(read_file(path) == c.str()) << "left as it was";
    EXPECT_EQ(count_calls(0xA0, 0xAC), 0);
    EXPECT_EQ(create(0x00, "NEWFILE", 1), 7u) << "no free block; the card answers";
    EXPECT_EQ(count_calls(0xA0, 0xAC), 1);
    EXPECT_EQ(create(0x10, "NEWFILE", 1), 1u) << "no card in port 2";
    EXPECT_EQ(word("card_known_mask") & 0x10000u, 0u);
}

TEST_F(CardFiles, FormatReturnsItsResultAndLeavesAnEmptyCard) {
    insert_card(six_saves());
    boot();
    EXPECT_EQ(call(FORMAT, 0x00), 0u);
    card_files_written_after_quiet();
    EXPECT_TRUE(read_file(path) == card_image().str());
    EXPECT_EQ(list(0x00, "*", ENTRIES, COUNT, 0, 15), 0u);
    EXPECT_EQ(LW(COUNT), 0u);
    EXPECT_EQ(call(FORMAT, 0x10), 2u) << "no card image: the kernel's error event";
    std::vector<uint32_t> prefixes;
    for (const kernel_call& k : kernel_calls())
        if (k.vector == 0xB0 && k.fn == 0x41) prefixes.push_back(k.raw[0]);
    ASSERT_EQ(prefixes.size(), 2u);
    EXPECT_EQ(prefixes[0], SANDBOX_SP - 88 + 16) << "the prefix in the format's frame";
    EXPECT_EQ(guest_read_string(prefixes[1], 8), "bu10:");
    EXPECT_EQ(word("card_command"), 0u) << "the format starts no command";
}

TEST_F(CardFiles, SynchronousCallsRefuseWhileACommandRuns) {
    insert_card();
    boot();
    set("card_known_mask", 0);
    call(CHECK, 0x10);
    kernel_console().clear();
    EXPECT_EQ(list(0x00, "*", ENTRIES, COUNT, 0, 15), 0xFFFFFFFFu);
    EXPECT_EQ(create(0x00, SAVE, 1), 0xFFFFFFFFu);
    EXPECT_EQ(call(FORMAT, 0x00), 0xFFFFFFFFu);
    EXPECT_EQ(kernel_console(), "transfer busy\ntransfer busy\ntransfer busy\n");
    EXPECT_EQ(word("card_known_mask"), 0u) << "untouched";
    EXPECT_EQ(count_calls(0xB0, 0x41), 0);
    EXPECT_EQ(finish(), 1u);
}

} // namespace
