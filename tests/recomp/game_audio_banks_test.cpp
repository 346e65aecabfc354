// Sound banks from a test-made data file through the real file system, heap and sound
// library: a bank that loads, every failure with its result and console message, the header
// block's life (freed once across a failed load and its close), the menus' bank set, and the
// effect table built from planted definitions in both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/recomp/game_audio_support.h"
#include "tests/support/recorders.h"

namespace {

using namespace audio_test;

// The tests load banks by name through the game's own loader and check the answer, the console
// text, the heap traffic and the header table. SetUp wraps the file open, read and close and the
// sample transfer: each wrapper forwards to the routine it replaced, but can count calls, shorten
// a read or refuse a transfer. The recorded allocations and frees then show who owns each block:
// the sample block lives only during the load, while the header block stays in HEADER_BLOCKS until
// the bank is closed. The effect table test needs no files and runs outside the fixture.
constexpr uint32_t NONE = 0xFFFFFFFFu;
constexpr uint32_t NAME = 0x80101000u;
// Planted in table entries so that a word nobody wrote can be told from one that was cleared to 0.
constexpr uint32_t STALE = 0xDEADBEEFu;

class AudioBanks : public ::testing::Test {
protected:
    audio_files files;
    std::map<uint32_t, std::string> handle_names;
    std::string short_file; // the file whose read answers one byte short
    int opens = 0, closes = 0;
    bool refuse_transfer = false;

    void SetUp() override {
        audio_start_library();
        plant_audio_texts();
        bank_spec bad = plain_bank();
        bad.id = 0x12345678u; // the library refuses a header that is no bank
        // The two flags after the samples say whether the header file and the sample file exist,
        // so NOHEAD lacks the first and NOSAMP the second.
        files.build({{"SFX", plain_bank(2, 3), looping_samples(8)},
                     {"NOHEAD", plain_bank(), looping_samples(), false, true},
                     {"NOSAMP", plain_bank(), looping_samples(), true, false},
                     {"BADHEAD", bad, looping_samples()},
                     {"SETA", plain_bank(), looping_samples()},
                     {"MENUFX", plain_bank(), looping_samples()}});
        record_heap();
        // The slot must be read before the fake is installed; afterwards it would lead back to the
        // fake and the call would never end.
        void (*open)(void) = *psx_slot(FS_OPEN);
        sandbox_fake(FS_OPEN, [this, open](const sandbox_args& a) {
            std::string name = guest_read_string(a.a[0]);
            // The routine takes its arguments from the registers, so they are put back from the
            // captured call, with the stack pointer and return address, before forwarding.
            R[4] = a.a[0];
            R[29] = a.sp;
            R[31] = a.ra;
            open();
            if (R[2] != NONE) {
                // Remembers which file a handle belongs to, because the read wrapper sees only the
                // handle. A handle given out again takes the newer name.
                handle_names[R[2]] = name;
                opens++;
            }
        });
        void (*read)(void) = *psx_slot(FS_READ);
        sandbox_fake(FS_READ, [this, read](const sandbox_args& a) {
            for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
            R[29] = a.sp;
            R[31] = a.ra;
            read();
            // The data has been read in full; only the returned count is lowered, which is what
            // the loader sees as a short read.
            if (handle_names[a.a[0]] == short_file) R[2] -= 1;
        });
        void (*close)(void) = *psx_slot(FS_CLOSE);
        sandbox_fake(FS_CLOSE, [this, close](const sandbox_args& a) {
            closes++;
            R[4] = a.a[0];
            close();
        });
        void (*transfer)(void) = *psx_slot(snd::BANK_TRANSFER);
        sandbox_fake(snd::BANK_TRANSFER, [this, transfer](const sandbox_args& a) {
            // Answers -1 without reaching the library, so the loader has an opened bank whose
            // samples were never sent.
            if (refuse_transfer) {
                R[2] = NONE;
                return;
            }
            R[4] = a.a[0];
            R[5] = a.a[1];
            R[29] = a.sp;
            R[31] = a.ra;
            transfer();
        });
        for (uint32_t i = 0; i < 10; i++) SW(HEADER_BLOCKS + 4 * i, STALE);
        // Drops what the set-up printed, so a test finds only its own messages.
        kernel_console().clear();
    }
    uint32_t load(const std::string& name, uint32_t id) {
        guest_write_string(NAME, name);
        // The extra bits 0x300 check that the loader uses just the low byte of the id: bank 4 is
        // passed as 0x304 and must still answer 4.
        return acall(BANK_LOAD, {NAME, id | 0x300});
    }
    // No heap block was given to the free twice.
    void expect_no_double_free() {
        // Zero addresses are left out, and sorting puts equal ones side by side. An address the
        // heap handed out twice would also count, so the list has to be cleared whenever the heap
        // is reset.
        std::vector<uint32_t> f;
        for (uint32_t a : heap_frees())
            if (a != 0) f.push_back(a);
        std::sort(f.begin(), f.end());
        EXPECT_EQ(std::adjacent_find(f.begin(), f.end()), f.end()) << "a block freed twice";
    }
};

TEST_F(AudioBanks, ABankLoadsIntoTheLibraryWithItsHeaderKept) {
    EXPECT_EQ(load("SFX", 4), 4u);
    EXPECT_EQ(kernel_console().find("refused"), std::string::npos);
    ASSERT_EQ(heap_allocs().size(), 2u);
    uint32_t header = heap_allocs()[0], samples = heap_allocs()[1];
    // Entries are one word each, so bank 4 has its header address at 4 * 4 = 16.
    EXPECT_EQ(LW(HEADER_BLOCKS + 16), header);
    std::vector<uint8_t> bytes = bank_header_bytes(plain_bank(2, 3));
    bytes.resize(32);
    EXPECT_EQ(guest_read(header, 32), bytes) << "the header file's head as read";
    EXPECT_EQ(heap_frees(), std::vector<uint32_t>{samples}) << "the sample block goes once in sound memory";
    EXPECT_EQ(LBU(snd::BANK_STATE + 4), 1u) << "open with its samples sent";
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(closes, 2);
    // The close gives the bank and its header back; only the id's low byte counts, for the
    // library's close as for the header's entry.
    acall(BANK_CLOSE_GAME, {0x104});
    EXPECT_EQ(LBU(snd::BANK_STATE + 4), 0u) << "the library's bank 4 closed";
    EXPECT_EQ(heap_frees().back(), header);
    EXPECT_EQ(LW(HEADER_BLOCKS + 16), 0u);
    // The entry is now 0, so closing the same bank again must not free the header a second time.
    acall(BANK_CLOSE_GAME, {4});
    expect_no_double_free();
}

// One way for a load to fail, with the trace it must leave. The allocation count takes in a
// refused request, which is why the case without heap expects 1 allocation and 0 frees.
struct failure_case {
    const char* what;
    const char* bank;
    const char* short_file;
    bool refuse_transfer, no_heap;
    const char* message;
    uint32_t allocations, frees;
    bool header_kept; // the entry still holds the (allocated) header block
};
// The rows follow the load from the header file to the transfer. Up to the header read at most one
// block exists; once the sample block is there too, a failure must free both.
const failure_case failures[] = {
    {"missing header file", "NOHEAD", "", false, false, "no header NOHEAD\n", 0, 0, false},
    {"no heap block for the header", "SFX", "", false, true, "no header block SFX\n", 1, 0, false},
    {"header read short", "SFX", "SFX.VH", false, false, "header short SFX\n", 1, 1, false},
    {"missing sample file", "NOSAMP", "", false, false, "no samples NOSAMP\n", 1, 0, true},
    {"sample file read short", "SFX", "SFX.VB", false, false, "samples short SFX\n", 2, 2, false},
    {"library refuses the bank", "BADHEAD", "", false, false, "open refused BADHEAD\n", 2, 2, false},
    {"library refuses the transfer", "SFX", "", true, false, "xfer refused SFX\n", 2, 2, false},
};

TEST_F(AudioBanks, EveryFailureAnswersMinusOneWithItsMessageAndFreesEachBlockOnce) {
    for (const auto& c : failures) {
        SCOPED_TRACE(c.what);
        // The lists and the heap start afresh for each case, so the counts and the duplicate check
        // cover one load only.
        heap_allocs().clear();
        heap_frees().clear();
        audio_heap_reset();
        short_file = c.short_file;
        opens = closes = 0;
        refuse_transfer = c.refuse_transfer;
        heap_refuses() = c.no_heap;
        SW(HEADER_BLOCKS + 8, STALE);
        kernel_console().clear();
        EXPECT_EQ(load(c.bank, 2), NONE);
        EXPECT_NE(kernel_console().find(c.message), std::string::npos) << kernel_console();
        EXPECT_EQ(heap_allocs().size(), c.allocations);
        // Counted before the close further down, which may free the kept header and add to the
        // list.
        EXPECT_EQ(heap_frees().size(), c.frees);
        EXPECT_EQ(opens, closes) << "every file opened is closed";
        uint32_t entry = LW(HEADER_BLOCKS + 8);
        // Without an allocation the entry keeps STALE. With a missing sample file it holds the
        // header block, and in the other cases it must read 0, the refused allocation included.
        uint32_t want_entry = c.allocations == 0 ? STALE : c.header_kept ? heap_allocs()[0] : 0u;
        EXPECT_EQ(entry, want_entry) << "written at the allocation; a freed block leaves no address behind";
        // The bank's close after the failure frees nothing a second time.
        acall(BANK_CLOSE_GAME, {2});
        expect_no_double_free();
        if (c.header_kept) {
            EXPECT_EQ(heap_frees().back(), heap_allocs()[0]) << "the kept block goes with the close";
        }
        heap_refuses() = false;
    }
}

TEST_F(AudioBanks, ANameTooLongForTheFileNameBufferOrAnIdPastTheTableIsRefused) {
    // Bank ids run from 0 to 9, so entry 10 would land at +40, and the planted word shows whether
    // the refused load wrote there.
    SW(HEADER_BLOCKS + 40, STALE); // the word after the table (the player input records')
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(load(std::string(300, 'A'), 1), NONE);
    EXPECT_EQ(load("SFX", 10), NONE);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("audio: sound bank name too long (id 1)"), std::string::npos);
    EXPECT_NE(log.find("audio: sound bank 10 is outside the table of 10"), std::string::npos);
    EXPECT_EQ(LW(HEADER_BLOCKS + 40), STALE);
    // Both refusals come before any file is opened or block requested.
    EXPECT_EQ(opens, 0);
    EXPECT_TRUE(heap_allocs().empty());
}

TEST_F(AudioBanks, TheMenuBankSetLoadsTheSetAsBankOneThenTheMenuEffects) {
    std::vector<uint32_t> names;
    // Only set 2 names a bank that exists, so the choice of set decides whether the first load
    // succeeds.
    for (uint32_t s = 0; s < 6; s++) {
        guest_write_string(NAME + 16 * s, s == 2 ? "SETA" : "MISSING");
        names.push_back(NAME + 16 * s);
    }
    guest_data_plant_values("bank_set_names", names);
    plant_effect_sources({{5, 6, 70, 0}, {1, 2, 3, 9}});
    std::vector<std::string> loads;
    void (*real)(void) = *psx_slot(BANK_LOAD);
    sandbox_fake(BANK_LOAD, [&loads, real](const sandbox_args& a) {
        loads.push_back(guest_read_string(a.a[0]) + "/" + std::to_string(a.a[1]));
        R[4] = a.a[0];
        R[5] = a.a[1];
        R[29] = a.sp;
        R[31] = a.ra;
        real();
    });
    // 0x102 must pick set 2, as the low byte alone counts. The recorded ids show the set going in
    // as bank 1 and the effects as bank 0.
    EXPECT_EQ(acall(MENU_BANK_SET, {0x102}), 1u);
    EXPECT_EQ(loads, (std::vector<std::string>{"SETA/1", "MENUFX/0"}));
    EXPECT_EQ(LW(effect(9) + 8), 3u) << "the table copied in mode 0";
    loads.clear();
    EXPECT_EQ(acall(MENU_BANK_SET, {3}), 0u);
    EXPECT_EQ(loads, std::vector<std::string>{"MISSING/1"}) << "the menu effects bank is not tried";
    guest_data_plant_string("menu_effects_bank_name", "GONE");
    // Bank 1 is still open from the first call, so it is closed before the same set is loaded into
    // it again.
    acall(BANK_CLOSE_GAME, {1});
    loads.clear();
    EXPECT_EQ(acall(MENU_BANK_SET, {2}), 0u);
    EXPECT_EQ(loads, (std::vector<std::string>{"SETA/1", "GONE/0"})) << "bank 1 stays open";
    EXPECT_EQ(LBU(snd::BANK_STATE + 1), 1u);
}

// A source record holds tone, program, note and effect id in that order, and the build places it
// in the table by its id. Every entry is filled beforehand with values of its own, so an untouched
// one can be recognised: entry 3 must still read 103.
TEST(AudioEffectTable, DefinitionsAreCopiedOrRewrittenForOneProgram) {
    audio_reset();
    // Record order is free: id 7 twice (the earlier wins), id 12, id 2; the others have no
    // definition and keep what the table holds.
    plant_effect_sources({{1, 1, 61, 30}, {9, 5, 70, 12}, {4, 4, 64, 7}, {6, 6, 66, 7}, {2, 8, 50, 2}});
    for (uint32_t k = 0; k < 61; k++) guest_write_words(effect(k), {100 + k, 200, 300, 400});
    acall(EFFECT_TABLE_BUILD, {0x100});
    EXPECT_EQ(guest_read(effect(12), 16), guest_read(EFFECT_SOURCES + 16, 16)) << "mode 0 copies";
    EXPECT_EQ(LW(effect(7)), 4u);
    EXPECT_EQ(LW(effect(3)), 103u) << "no definition: unchanged";
    // In this mode each defined effect ends up with program 0 and a note 60 above its tone: id 12
    // goes from tone 9, program 5, note 70 to 3, 0, 63.
    acall(EFFECT_TABLE_BUILD, {1});
    struct want {
        uint32_t id, tone, program, note;
    };
    for (const want w : {want{12, 3, 0, 63}, want{2, 2, 0, 62}, want{7, 4, 0, 64}, want{30, 1, 0, 61}}) {
        SCOPED_TRACE(w.id);
        EXPECT_EQ(LW(effect(w.id)), w.tone);
        EXPECT_EQ(LW(effect(w.id) + 4), w.program);
        EXPECT_EQ(LW(effect(w.id) + 8), w.note);
        EXPECT_EQ(LW(effect(w.id) + 12), w.id);
    }
    // The last of the 61 entries has no definition and keeps its 100 + 60 through both builds.
    EXPECT_EQ(LW(effect(60)), 160u);
}

} // namespace
