// Stunt scoring as a table of landings over planted tables (air-time bands, turns at the
// 360-degree edges, two-way turns counted twice, the larger amount, axis 3's half turns,
// combinations through a permuted combination table, the bonus byte's wrap and limit, a
// landing with nothing, a planted slot template); the fifteen combination cases entered
// directly in the head's frame and a foreign combination word followed by the indirect jump;
// the stunt names drawn once a call through the real random draw and formatter, with the
// refusals before any draw, the refused lines and the cut before the HUD record's flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/recomp/game_race_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"

using namespace race_test;

namespace {

constexpr uint32_t SCORING = 0x80080148u, NAME = 0x80080D6Cu, MEMSET = 0x800A435Cu;
constexpr uint32_t NONE_CASE = 0x80080D00u;
// The combination cases and the stunts they name (the none case last).
constexpr uint32_t CASE_ENTRIES[15] = {0x800809CCu, 0x80080A2Cu, 0x800809FCu, 0x80080A5Cu, 0x80080A8Cu,
                                       0x80080ABCu, 0x80080AECu, 0x80080B1Cu, 0x80080B4Cu, 0x80080BACu,
                                       0x80080B7Cu, 0x80080BDCu, 0x80080C0Cu, 0x80080C3Cu, NONE_CASE};
constexpr int CASE_STUNTS[15] = {35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, -1};

constexpr uint32_t OUT_BONUS = 0x80150000u, OUT_STUNT = 0x80150004u, OUT_SCORE = 0x80150008u;
constexpr uint32_t SENTINEL_STUNT = 0x7777;
constexpr uint32_t FOREIGN_CASE = 0x807F0600u;

uint32_t score_of(int id) { return 1000u + 37u * (uint32_t)id; }
uint32_t bonus_of(int id) { return (uint32_t)id % 3; }
// The planted combination table: index i names case (7 i) mod 15.
uint32_t combination_case(uint32_t index) { return CASE_ENTRIES[(7 * index) % 15]; }

class RaceStunts : public RaceRig {
protected:
    void SetUp() override {
        RaceRig::SetUp();
        std::vector<uint32_t> priority(52, 0), bonus(52, 0), score(49, 0), combos(27, 0);
        for (int id = 0; id < 49; id++) {
            priority[id] = (uint32_t)((id * 13) % 49); // permuted ranks
            bonus[id] = bonus_of(id);
            score[id] = score_of(id);
        }
        guest_data_plant_values("stunt_priority_table", priority);
        guest_data_plant_values("stunt_bonus_table", bonus);
        guest_data_plant_values("stunt_score_table", score);
        for (uint32_t i = 0; i < 27; i++) combos[i] = combination_case(i);
        guest_data_plant_values("stunt_combination_table", combos);
        guest_data_plant_values("stunt_slot_template", {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
    }
    // One landing: a0..a3, axis 3's two amounts, the air time.
    void land(const int32_t (&turns)[6], uint32_t air) {
        SB(OUT_BONUS, 0);
        SH(OUT_STUNT, SENTINEL_STUNT);
        SW(OUT_SCORE, 0);
        guest_write_words(SANDBOX_SP + 16, {(uint32_t)turns[4], (uint32_t)turns[5], air, OUT_BONUS, OUT_STUNT, OUT_SCORE});
        call(SCORING, (uint32_t)turns[0], (uint32_t)turns[1], (uint32_t)turns[2], (uint32_t)turns[3]);
    }
};

// The stunt that names a jump of several single stunts: the earliest slot of the highest
// planted rank.
int best_of(const std::vector<int>& slots) {
    int best = slots[0];
    for (size_t s = 1; s < slots.size(); s++) {
        if (slots[s] < 0) continue;
        if (best < 0 || (slots[s] * 13) % 49 > (best * 13) % 49) best = slots[s];
    }
    return best;
}

struct landing {
    const char* what;
    int32_t turns[6]; // axis 1 first, second; axis 2; axis 3
    uint32_t air;
    std::vector<int> added;  // every stunt whose score and bonus add up (two-way ones twice)
    uint32_t air_seconds;    // the air stunt 3's score multiplier (0: not id 3)
    std::vector<int> slots;  // slots 0..3 for the name (-1 empty); empty: a combination
    uint32_t level_index;    // the combination's index, when slots is empty
};

// Must show: the landings table.
const std::vector<landing> LANDINGS = {
    {"nothing: short air time, small turns", {100, -50, 0, 0, 300, 0}, 999, {}, 0, {-1, -1, -1, -1}, 0},
    {"1000 ms: air stunt 0", {0, 0, 0, 0, 0, 0}, 1000, {0}, 0, {0, -1, -1, -1}, 0},
    {"3999 ms: air stunt 2", {0, 0, 0, 0, 0, 0}, 3999, {2}, 0, {2, -1, -1, -1}, 0},
    {"4000 ms: air stunt 3, four seconds", {0, 0, 0, 0, 0, 0}, 4000, {3}, 4, {3, -1, -1, -1}, 0},
    {"9999 ms: nine seconds of score, one bonus", {0, 0, 0, 0, 0, 0}, 9999, {3}, 9, {3, -1, -1, -1}, 0},
    {"axis 1 (315, 0) becomes (360, 45): not beyond 360", {315, 0, 0, 0, 0, 0}, 0, {}, 0, {-1, -1, -1, -1}, 0},
    {"axis 1 (316, 0): stunt 8", {316, 0, 0, 0, 0, 0}, 0, {8}, 0, {-1, 8, -1, -1}, 0},
    {"axis 1 (-316, 0): stunt 4", {-316, 0, 0, 0, 0, 0}, 0, {4}, 0, {-1, 4, -1, -1}, 0},
    {"axis 1 (315, -315): two-way 12, counted twice", {315, -315, 0, 0, 0, 0}, 0, {12, 12}, 0, {-1, 12, -1, -1}, 0},
    {"axis 1 (700, -200): the larger, stunt 9", {700, -200, 0, 0, 0, 0}, 0, {9}, 0, {-1, 9, -1, -1}, 0},
    {"axis 1 (200, -700): the larger, stunt 5", {200, -700, 0, 0, 0, 0}, 0, {5}, 0, {-1, 5, -1, -1}, 0},
    {"axis 1 (-1000, 1000): two-way", {-1000, 1000, 0, 0, 0, 0}, 0, {12, 12}, 0, {-1, 12, -1, -1}, 0},
    {"axis 1 beyond 1440: stunt 11", {1400, 100, 0, 0, 0, 0}, 0, {11}, 0, {-1, 11, -1, -1}, 0},
    {"axis 2 by magnitude (-1100): stunt 32", {0, 0, -1100, 0, 0, 0}, 0, {32}, 0, {-1, -1, 32, -1}, 0},
    {"axis 2 two-way: 34 twice", {0, 0, 400, -400, 0, 0}, 0, {34, 34}, 0, {-1, -1, 34, -1}, 0},
    {"axis 3 545 (590): stunt 14", {0, 0, 0, 0, 545, 0}, 0, {14}, 0, {-1, -1, -1, 14}, 0},
    {"axis 3 2836 (2881): stunt 27", {0, 0, 0, 0, 2836, 0}, 0, {27}, 0, {-1, -1, -1, 27}, 0},
    {"axis 3 two-way at 720: 29 twice", {0, 0, 0, 0, -675, 675}, 0, {29, 29}, 0, {-1, -1, -1, 29}, 0},
    {"axis 3 two-way at 360: 28 twice", {0, 0, 0, 0, -675, 600}, 0, {28, 28}, 0, {-1, -1, -1, 28}, 0},
    {"air, a two-way axis and one level: the highest rank names it", {315, -315, 0, 0, 1300, 0}, 2500,
     {1, 12, 12, 18}, 0, {1, 12, -1, 18}, 0},
    {"levels (0, 0, 5): no combination", {0, 0, 0, 0, 1900, 0}, 1500, {0, 21}, 0, {0, -1, -1, 21}, 0},
    {"levels (1, 0, 3) limited to (1, 0, 2): index 19", {316, 0, 0, 0, 1100, 0}, 1500, {0, 8, 17}, 0, {}, 19},
    {"levels (2, 2, 1): index 17, the none case", {800, 0, 800, 0, 545, 0}, 0, {9, 31, 14}, 0, {}, 17},
    {"levels (4, 4, 8) limited to (2, 2, 2): index 26", {1500, 0, 1500, 0, 3000, 0}, 0, {11, 33, 27}, 0, {}, 26},
    {"levels (1, 1, 0): index 4", {316, 0, 400, 0, 0, 0}, 0, {8, 30}, 0, {}, 4},
    {"a two-way axis gives no level", {315, -315, 400, 0, 0, 0}, 0, {12, 12, 30}, 0, {-1, 12, 30, -1}, 0},
};

TEST_F(RaceStunts, LandingsScoreAndNameTheirStunts) {
    for (const auto& c : LANDINGS) {
        SCOPED_TRACE(c.what);
        land(c.turns, c.air);
        uint32_t score = 0, bonus = 0;
        for (int id : c.added) {
            score += score_of(id) * (id == 3 && c.air_seconds ? c.air_seconds : 1);
            bonus += bonus_of(id);
        }
        int name = -1;
        if (c.slots.empty()) {
            uint32_t entry = combination_case(c.level_index);
            int combo = CASE_STUNTS[(7 * c.level_index) % 15];
            ASSERT_EQ(entry == NONE_CASE, combo < 0);
            if (combo < 0) {
                score = 0;
                bonus = 0;
            } else {
                score += score_of(combo);
                bonus += bonus_of(combo);
                name = combo;
            }
        } else {
            name = best_of(c.slots);
            if (name < 0) score = bonus = 0;
        }
        EXPECT_EQ(LW(OUT_SCORE), score);
        EXPECT_EQ(LBU(OUT_BONUS), (bonus & 0xFF) > 10 ? 10u : bonus & 0xFF);
        EXPECT_EQ(LHU(OUT_STUNT), name < 0 ? SENTINEL_STUNT : (uint32_t)name);
    }
}

// The bonus sum is kept as a byte before the limit of 10: 11..255 give 10, 260 gives 4.
TEST_F(RaceStunts, TheBonusByteWrapsBeforeItsLimit) {
    struct wrap_case {
        uint32_t air_bonus, turn_bonus, want;
    };
    const wrap_case cases[] = {{5, 5, 10}, {6, 5, 10}, {200, 55, 10}, {250, 10, 4}, {255, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.air_bonus + c.turn_bonus);
        std::vector<uint32_t> bonus(52, 0);
        bonus[0] = c.air_bonus;
        bonus[8] = c.turn_bonus;
        guest_data_plant_values("stunt_bonus_table", bonus);
        land({316, 0, 0, 0, 0, 0}, 1200);
        EXPECT_EQ(LBU(OUT_BONUS), c.want);
        EXPECT_EQ(LW(OUT_SCORE), score_of(0) + score_of(8));
    }
}

// A slot template is the executable's: a slot it fills takes part in the naming.
TEST_F(RaceStunts, ThePlantedSlotTemplateIsFollowed) {
    guest_data_plant_values("stunt_slot_template", {0xFFFF, 0xFFFF, 40, 0xFFFF});
    land({0, 0, 0, 0, 0, 0}, 0);
    EXPECT_EQ(LHU(OUT_STUNT), 40u) << "slot 2 holds 40 from the start";
    EXPECT_EQ(LW(OUT_SCORE), 0u) << "nothing was scored";
}

// Each case entered directly in the head's frame, with the sums in s0 and s1: the case's
// stunt, its score and bonus on top of the sums, the bonus limited; the none case zero.
TEST_F(RaceStunts, EachCombinationCaseRunsInTheHeadsFrame) {
    taken_state state;
    void (*memset_real)(void) = *psx_slot(MEMSET);
    sandbox_fake(MEMSET, [&state, memset_real](const sandbox_args& a) {
        R[4] = a.a[0];
        R[5] = a.a[1];
        R[6] = a.a[2];
        memset_real();
        state = take_state();
    });
    land({0, 0, 0, 0, 0, 0}, 0);
    for (uint32_t k = 0; k < 15; k++) {
        SCOPED_TRACE(k);
        SB(OUT_BONUS, 0xEE);
        SH(OUT_STUNT, SENTINEL_STUNT);
        SW(OUT_SCORE, 0xDEADBEEF);
        resume_entry(state, CASE_ENTRIES[k], [] {
            R[16] = 500;
            R[17] = 3;
        });
        if (CASE_STUNTS[k] < 0) {
            EXPECT_EQ(LW(OUT_SCORE), 0u);
            EXPECT_EQ(LBU(OUT_BONUS), 0u);
            EXPECT_EQ(LHU(OUT_STUNT), SENTINEL_STUNT);
        } else {
            EXPECT_EQ(LW(OUT_SCORE), score_of(CASE_STUNTS[k]) + 500);
            EXPECT_EQ(LBU(OUT_BONUS), bonus_of(CASE_STUNTS[k]) + 3);
            EXPECT_EQ(LHU(OUT_STUNT), (uint32_t)CASE_STUNTS[k]);
        }
    }
    // A case with a bonus sum past the limit.
    resume_entry(state, CASE_ENTRIES[0], [] {
        R[16] = 0;
        R[17] = 40;
    });
    EXPECT_EQ(LBU(OUT_BONUS), 10u);
}

// A combination word that names none of the routine's cases is jumped to, in the head's frame
// with its sums; it leaves through that frame.
uint32_t foreign_sums[2];
uint32_t foreign_caller_score_out;
void T_foreign_case(void) { T_ENTRY(807f0600);
    foreign_sums[0] = R[16];
    foreign_sums[1] = R[17];
    uint32_t sp = R[29];
    foreign_caller_score_out = LW(sp + 40 + 36);
    SW(foreign_caller_score_out, 0x12345);
    frame_restore(sp, 28, 16);
    frame_restore(sp, 32, 17);
    frame_restore(sp, 36, 31);
    frame_close(sp, 40);
}

TEST_F(RaceStunts, AForeignCombinationWordIsFollowedByTheIndirectJump) {
    functable_add(FOREIGN_CASE, T_foreign_case);
    std::vector<uint32_t> combos;
    for (uint32_t i = 0; i < 27; i++) combos.push_back(i == 4 ? FOREIGN_CASE : combination_case(i));
    guest_data_plant_values("stunt_combination_table", combos);
    land({316, 0, 400, 0, 0, 0}, 0);
    EXPECT_EQ(foreign_caller_score_out, OUT_SCORE);
    EXPECT_EQ(LW(OUT_SCORE), 0x12345u);
    EXPECT_EQ(foreign_sums[0], score_of(8) + score_of(30));
    EXPECT_EQ(foreign_sums[1], bonus_of(8) + bonus_of(30));
}

// ---------------------------------------------------------------------------
// Stunt names

constexpr uint32_t HUD = 0x800BEAD0u, TEXTS = 0x80133934u;

class RaceStuntNames : public RaceRig {
protected:
    void SetUp() override {
        RaceRig::SetUp();
        plant_buffer_format();
        guest_data_plant_string("stunt_text_format", "<%s>");
        std::vector<uint32_t> index(300, 0);
        uint32_t at = TEXTS;
        for (uint32_t line = 0; line < 40; line++) {
            guest_write_string(at, "line " + std::to_string(line));
            index[line] = at;
            at += 16;
        }
        guest_data_plant_values("menu_text_lines", index);
        std::vector<uint32_t> table(686, 0);
        for (uint32_t id = 0; id < 49; id++) entry(table, id, 1 + id % 6);
        guest_data_plant_values("stunt_text_table", table);
        for (uint32_t b = 0; b < 480; b++) SB(HUD + b, 0xAA);
    }
    // Stunt id's wordings: lines id % 30 + w for w below n.
    static void entry(std::vector<uint32_t>& table, uint32_t id, uint32_t n) {
        table[14 * id] = n;
        table[14 * id + 1] = 0x99;
        for (uint32_t w = 0; w < 6; w++) {
            uint32_t line = id % 30 + w;
            table[14 * id + 2 + 2 * w] = line & 0xFF;
            table[14 * id + 3 + 2 * w] = line >> 8;
        }
    }
    void set_entry(uint32_t id, uint32_t n, uint32_t first_line) {
        uint32_t e = 0x800BF114u + 14 * id;
        SB(e, n);
        for (uint32_t w = 0; w < 6; w++) SH(e + 2 + 2 * w, first_line + w);
    }
    uint32_t name(uint32_t id, uint32_t dest, std::string* err = nullptr) {
        random_bounds.clear();
        random_results.clear();
        testing::internal::CaptureStderr();
        uint32_t v = call(NAME, id, dest);
        std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        return v;
    }
};

// Must show: one draw a call, bounded by the stunt's wordings, and the chosen line printed
// through the format; 48 is the last id, its low 16 bits count.
TEST_F(RaceStuntNames, EachCallDrawsOnceAndPrintsTheDrawnWording) {
    struct name_case {
        uint32_t a0, id;
    };
    const name_case cases[] = {{0, 0}, {5, 5}, {0x10005, 5}, {47, 47}, {48, 48}};
    for (const auto& c : cases) {
        for (int round = 0; round < 6; round++) {
            SCOPED_TRACE(c.a0);
            uint32_t v = name(c.a0, HUD + 8);
            ASSERT_EQ(random_bounds, std::vector<uint32_t>{1 + c.id % 6});
            std::string want = "<line " + std::to_string(c.id % 30 + random_results[0]) + ">";
            EXPECT_EQ(guest_read_string(HUD + 8), want);
            EXPECT_EQ(v, want.size());
        }
    }
}

// Must show: numbers above 48 and entries with no or more than six wordings are refused before
// any draw; a line past the index or not loaded after the draw; nothing is written.
TEST_F(RaceStuntNames, RefusedNumbersEntriesAndLinesWriteNothing) {
    struct refusal {
        const char* what;
        uint32_t a0, wordings, first_line;
        bool draws, logs;
    };
    const refusal cases[] = {
        {"49", 49, 0, 0, false, false},
        {"0xFFFF", 0xFFFF, 0, 0, false, false},
        {"-1", 0xFFFFFFFFu, 0, 0, false, false},
        {"no wordings", 7, 0, 3, false, true},
        {"seven wordings", 7, 7, 3, false, true},
        {"line 300", 7, 1, 300, true, true},
        {"line 0xFFFF", 7, 1, 0xFFFF, true, true},
        {"a line the loader did not fill", 7, 1, 100, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.a0 == 7) set_entry(7, c.wordings, c.first_line);
        std::string err;
        EXPECT_EQ(name(c.a0, HUD + 8, &err), 0u);
        EXPECT_EQ(random_bounds.size(), c.draws ? 1u : 0u);
        EXPECT_EQ(LBU(HUD + 8), 0xAAu) << "nothing written";
        EXPECT_EQ(!err.empty(), c.logs) << err;
    }
}

// A line too long for the HUD record is cut before the record's flag bytes, with one log line;
// the record after it and the flags stay.
TEST_F(RaceStuntNames, ALongLineIsCutBeforeTheRecordsFlagBytes) {
    std::string line(400, 'x');
    guest_write_string(TEXTS + 1024, line);
    std::vector<uint32_t> index = guest_data_read("menu_text_lines");
    index[250] = TEXTS + 1024;
    guest_data_plant_values("menu_text_lines", index);
    set_entry(9, 1, 250);
    struct cut_case {
        uint32_t dest;
        uint32_t room; // bytes to the flag bytes
    };
    const cut_case cases[] = {{HUD + 8, 230}, {HUD + 240 + 20, 218}, {HUD + 237, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dest - HUD);
        for (uint32_t b = 0; b < 480; b++) SB(HUD + b, 0xAA);
        std::string err;
        uint32_t v = name(9, c.dest, &err);
        std::string shown = guest_read_string(c.dest);
        EXPECT_EQ(v, c.room - 1);
        EXPECT_EQ(shown.size(), c.room - 1);
        if (!shown.empty()) {
            EXPECT_EQ(shown[0], '<');
        }
        uint32_t record = HUD + 240 * ((c.dest - HUD) / 240);
        EXPECT_EQ(LBU(record + 238), 0xAAu);
        EXPECT_EQ(LBU(record + 239), 0xAAu);
        for (uint32_t b = 0; b < 480; b++)
            if (HUD + b < c.dest || HUD + b >= c.dest + c.room) {
                ASSERT_EQ(LBU(HUD + b), 0xAAu) << b;
            }
        EXPECT_NE(err.find("stunt: the name of stunt 9 is cut to"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    }
    // At the flag bytes there is no room at all.
    EXPECT_EQ(name(9, HUD + 238), 0u);
    EXPECT_EQ(LBU(HUD + 238), 0xAAu);
}

} // namespace
