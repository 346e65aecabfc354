// The memory-card message box on the real card layer and card library over test-made card
// images: the busy message's rows and one displayed frame, never highlighted, before every
// call of the card module; the nine pages' rows from a table with their captions for slot 2,
// the scanning pages' scan and load before their rows; a caption longer than an item cut;
// and the card steps: both slots enabled, the chosen one disabled, the scan's events and the
// slot that holds the save, slot 0 first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_frontend_support.h"

using namespace frontend_test;

namespace {

// Drives the card message box through guest addresses: each test starts the front end anew with a
// fixed set of text lines, sets flags such as the chosen slot in guest memory, runs a routine and
// reads the result back. The busy message and the pages write into the same box layout, so a row
// left over from an earlier message shows up when all six rows are compared. Calls of the card
// module are watched by a fake that passes them on. The card steps are judged by the events they
// post, which have to be cleared before the next step is judged.
constexpr uint32_t SLOT_ENABLED = 0x800D0F28u, SLOT_STATUS = 0x800D26B4u;
constexpr uint32_t STATUS_SERVICE = 0x80024F38u, SCAN_SERVICE = 0x80024C68u;
// The rows lie 26 apart except the last, which sits 27 below its neighbour (259 to 286), so a
// fixed step would not give these positions.
constexpr int32_t ROW_Y[6] = {155, 181, 207, 233, 259, 286};

item_view plain(const std::string& text, uint32_t row) { return {text, 320, ROW_Y[row], 0, 0, 1, 0, 255, 255, 255}; }
// Differs from a plain row in its seventh value, 1 instead of 0, and in the style and grey the
// caller picks; the one grey fills the last three values alike.
item_view choice(const std::string& text, uint32_t row, uint32_t grey, int32_t style = 1) {
    return {text, 320, ROW_Y[row], style, 0, 1, 1, grey, grey, grey};
}

class FrontEndCardBox : public ::testing::Test {
protected:
    frontend_runtime fe;
    std::vector<std::string> order; // "frame" and "status" in the order they came
    void SetUp() override { fe.start({}, FRONT_END_LINES); }
    void TearDown() override { fe.stop(); }
    std::vector<item_view> box_rows(void) const {
        std::vector<item_view> v;
        for (uint32_t i = 0; i < 6; i++) v.push_back(item_at(fe.layouts.box, i));
        return v;
    }
    // Rows 4 and 5 are choices even in the busy message, but at the full 255, where YES and NO on
    // the pages have 127.
    static std::vector<item_view> busy_rows(void) {
        std::vector<item_view> v;
        for (uint32_t i = 0; i < 6; i++) v.push_back(i < 4 ? plain("BUSY " + std::to_string(i), i) : choice("BUSY " + std::to_string(i), i, 255));
        return v;
    }
};

TEST_F(FrontEndCardBox, TheCardLayerDrawsOneBusyFrameBeforeEveryCardCall) {
    card_image c;
    c.add_file(frontend_runtime::save_name(), {1}, frontend_runtime::save_file(5, pattern_bytes(2180, 1), {}));
    fe.insert_card(0, c);
    int frames = 0;
    // The routine is taken from its slot before the fake replaces it; taken afterwards, the fake
    // would call itself without end.
    void (*status)(void) = *psx_slot(STATUS_SERVICE);
    sandbox_fake(STATUS_SERVICE, [this, &frames, status](const sandbox_args& a) {
        // The local count is the one seen at the previous card call, so exactly one new frame is
        // demanded, neither none nor two. The equal totals checked after the call add that no
        // frame follows the last card call.
        EXPECT_EQ(fe.frame_ends, frames + 1) << "one displayed frame before each call";
        frames = fe.frame_ends;
        order.push_back("status");
        // The card routine takes its arguments from registers 4 to 7, so they are set from the
        // captured copy before the call is passed on.
        for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
        status();
    });
    uint32_t code = call(CARD_STATUS, 0);
    EXPECT_EQ(code, 0u) << "the card holds the game's save";
    EXPECT_GE(order.size(), 2u) << "the card module was busy at least once";
    EXPECT_EQ(fe.frame_ends, (int)order.size());
    EXPECT_EQ(box_rows(), busy_rows());
    ASSERT_EQ(fe.draws.size(), order.size());
    for (const auto& d : fe.draws) {
        EXPECT_EQ(d.layout, fe.layouts.box);
        EXPECT_EQ(d.item, 0xFFFFFFFFu) << "no row highlighted";
        EXPECT_EQ(d.option, 0xFFFFFFFFu);
        EXPECT_EQ(d.hidden, 0u);
    }
    // The busy message is laid out: its glyphs were rebuilt and placed (row 0 centred on 320).
    uint32_t item = LW(fe.layouts.box + 4);
    EXPECT_EQ(LBU(item + 24), 6u) << "six glyphs of BUSY 0";
    // The halfword is loaded unsigned; the cast keeps a negative position from reading as a large
    // one.
    EXPECT_LT((int16_t)LHU(LW(item + 28) + 6), 320) << "placed left of the centre";
}

struct page_case {
    const char* what;
    uint32_t page;
    std::vector<item_view> rows;
    // Set for the pages that touch the cards before writing their rows; it decides which
    // highlight, frame count and slot status are expected.
    bool scans;
};
std::vector<page_case> page_cases(void) {
    return {
        {"the first page", PAGES[0],
         {plain("-", 0), plain("INTRO", 1), plain("CHECKING", 2), plain("-", 3), choice("YES", 4, 127), choice("BACK", 5, 127)}, false},
        {"the slot question", PAGES[1],
         {plain("SLOT:2", 0), plain("FORMAT?", 1), plain("CHECKING", 2), plain("ALL LOST", 3), choice("OK", 4, 127, 0),
          choice("NO", 5, 127, 0)}, false},
        {"the lines page", PAGES[2],
         {plain("L221", 0), plain("L222", 1), plain("PLEASE", 2), plain("WAIT", 3), choice("OK", 4, 127), choice("NO", 5, 127)}, false},
        {"the slot lines page", PAGES[3],
         {plain("SLOT 2", 0), plain("L252", 1), plain("L253", 2), plain("L254", 3), choice("OK", 4, 127), choice("NO", 5, 127)}, false},
        {"the card error page", PAGES[4],
         {plain("SLOT:2", 0), plain("ERROR", 1), plain("HINT", 2), plain("-", 3), choice("YES", 4, 127), choice("NO", 5, 127)}, false},
        {"the slot choice page", PAGES[5],
         {plain("SLOT 2", 0), plain("L225", 1), plain("L226", 2), plain("L227", 3), choice("NO", 4, 127), choice("YES", 5, 127)}, false},
        {"the missing card page", PAGES[6],
         {plain("SLOT:2", 0), plain("MISSING", 1), plain("HINT", 2), plain("-", 3), choice("YES", 4, 127), choice("NO", 5, 127)}, false},
        {"the scanning page", PAGES[7],
         {plain("SCAN", 0), plain("SLOT:2", 1), plain("SCAN 2", 2), plain("SCAN 3", 3), choice("-", 4, 255), choice("BACK", 5, 127)}, true},
        {"the rescanning page", PAGES[8],
         {plain("RESCAN", 0), plain("CARD 2", 1), plain("SCAN 2", 2), plain("SCAN 3", 3), choice("-", 4, 255), choice("BACK", 5, 127)}, true},
    };
}

TEST_F(FrontEndCardBox, EveryPageWritesItsSixRowsWithTheChosenSlotsNumber) {
    for (const page_case& p : page_cases()) {
        SCOPED_TRACE(p.what);
        // Slots count from 0 in memory and from 1 in the captions, so 1 here gives SLOT:2.
        SB(CHOSEN_SLOT, 1);
        SB(ROW_HIGHLIGHT, 4);
        // Fills the box with BUSY 0 to BUSY 5, so a row the page leaves out keeps a text that no
        // table entry has.
        call(BUSY_ROWS);
        fe.frame_ends = 0;
        // A marker the scan overwrites: it turns to 1 on the scanning pages and has to survive on
        // the others, which shows that those ran no scan.
        SW(SLOT_STATUS, 0xAAAA);
        sandbox_call(p.page);
        EXPECT_EQ(box_rows(), p.rows) << "every row rewritten, the busy message's too";
        EXPECT_EQ(LBU(ROW_HIGHLIGHT), p.scans ? 5u : 4u);
        if (p.scans) {
            EXPECT_GT(fe.frame_ends, 0) << "the scan and the load showed the busy message";
            EXPECT_EQ(LW(SLOT_STATUS), 1u) << "the scan found no card in slot 0";
        } else {
            EXPECT_EQ(fe.frame_ends, 0);
            EXPECT_EQ(LW(SLOT_STATUS), 0xAAAAu);
        }
    }
}

TEST_F(FrontEndCardBox, ACaptionLongerThanAnItemIsCutToItsTwentyFourCharacters) {
    // The caption has 36 characters, and the first 24 end with the hyphen after CARD.
    plant_text_lines({{85, "A-VERY-LONG-MEMORY-CARD-SLOT-CAPTION"}});
    SB(CHOSEN_SLOT, 0);
    ::testing::internal::CaptureStderr();
    sandbox_call(PAGES[1]);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(item_at(fe.layouts.box, 0).text, "A-VERY-LONG-MEMORY-CARD-");
    EXPECT_NE(log.find("frontend: a text formatted"), std::string::npos) << log;
}

TEST_F(FrontEndCardBox, TheCardStepsEnableDisableScanAndFindTheSlotWithTheSave) {
    // Both flags start at 0, so the ones read afterwards can only come from the enable step.
    SB(SLOT_ENABLED, 0);
    SB(SLOT_ENABLED + 1, 0);
    sandbox_call(SLOTS_ENABLE);
    EXPECT_EQ(LBU(SLOT_ENABLED), 1u);
    EXPECT_EQ(LBU(SLOT_ENABLED + 1), 1u);
    SB(CHOSEN_SLOT, 1);
    sandbox_call(SLOT_DISABLE);
    EXPECT_EQ(LBU(SLOT_ENABLED), 1u);
    EXPECT_EQ(LBU(SLOT_ENABLED + 1), 0u);

    // The scan: 12 when every card holds the game's save, else 13.
    card_image c;
    c.add_file(frontend_runtime::save_name(), {1}, frontend_runtime::save_file(5, pattern_bytes(2180, 1), {}));
    fe.insert_card(0, c);
    sandbox_call(CARD_SCAN_STEP);
    EXPECT_EQ(posted(), std::vector<uint32_t>{12});
    clear_pending();
    posted().clear();
    // Puts a card without the save in place of the first one, which turns the scan's event from 12
    // to 13.
    fe.insert_card(0);
    sandbox_call(CARD_SCAN_STEP);
    EXPECT_EQ(posted(), std::vector<uint32_t>{13});

    // The slot with the save, from the last scan's statuses: slot 0 first.
    struct row {
        uint32_t status0, status1, enabled1;
        uint32_t event, chosen;
    } rows[] = {{16, 16, 1, 14, 0}, {0, 16, 1, 14, 1}, {16, 0, 1, 14, 0}, {0, 4, 1, 13, 9}, {0, 16, 0, 13, 9}};
    // A slot is taken when its status is 16 and it is enabled: 16/16 gives slot 0, 0/16 gives slot
    // 1 with event 14, but the same 0/16 with slot 1 disabled gives event 13. When no slot is
    // found the marker 9 stays in the chosen slot.
    for (const row& r : rows) {
        posted().clear();
        clear_pending();
        SB(SLOT_ENABLED, 1);
        SB(SLOT_ENABLED + 1, r.enabled1);
        SW(SLOT_STATUS, r.status0);
        SW(SLOT_STATUS + 4, r.status1);
        SB(CHOSEN_SLOT, 9);
        sandbox_call(SAVE_SLOT_FIND);
        EXPECT_EQ(posted(), std::vector<uint32_t>{r.event}) << r.status0 << "/" << r.status1;
        EXPECT_EQ(LBU(CHOSEN_SLOT), r.chosen) << r.status0 << "/" << r.status1;
    }
}

} // namespace
