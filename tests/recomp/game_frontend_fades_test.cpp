// The screen fade through the real frame-tint service and the real state machine's post:
// each mode from a table of start levels with the tints it sends, its one event 10 and the
// mode already idle at the post; the reset that leaves the tint as shown; the time split of
// the time readouts; and the backdrop's random variant with its name cut to its buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_frontend_support.h"
#include "tests/support/param_print.h"

using namespace frontend_test;

namespace {

// The grey shown for a level, in whole numbers: 51 gives 26, 75 gives 37 + 1 = 38, 127 gives 64
// and 255 gives 128. Levels up to 50 are cut to 0, so the grey jumps from 0 to 26 between 50 and
// 51.
uint32_t grey_of(uint32_t level) { return level <= 50 ? 0 : level / 2 + 1; }

class FrontEndFades : public ::testing::Test {
protected:
    light_runtime rt;
    // The mode byte as it stood inside each post. Reading it after a step could not tell a mode
    // cleared before the post from one cleared just after it.
    std::vector<uint32_t> mode_at_post;
    void SetUp() override {
        rt.start();
        on_post([this](uint32_t) { mode_at_post.push_back(LBU(FADE_MODE)); });
    }
    // Steps the fade `frames` times; the tints sent.
    std::vector<std::string> steps(int frames) {
        // The log is emptied first, so the result holds what these frames sent and nothing from a
        // start routine or an earlier call.
        rt.log.clear();
        for (int f = 0; f < frames; f++) sandbox_call(FADE_STEP);
        return rt.log;
    }
};

// Builds the expected log. A log line carries the fade level, while the tint word in guest memory
// carries the grey made from it, so the tests check the two separately.
std::vector<std::string> tints(std::initializer_list<uint32_t> levels) {
    std::vector<std::string> v;
    for (uint32_t l : levels) v.push_back("tint " + std::to_string(l));
    return v;
}

struct fade_case {
    const char* what;
    uint32_t start_routine, start_level;
    std::vector<std::string> shown; // every tint until and with the arrival
    uint32_t arrival, leaving;
};
// GoogleTest finds this by argument lookup and prints the case's words on a failure instead of the
// raw bytes of the struct.
void PrintTo(const fade_case& c, std::ostream* os) { *os << c.what; }

class FrontEndFadeModes : public FrontEndFades, public ::testing::WithParamInterface<fade_case> {};

TEST_P(FrontEndFadeModes, SendTheirTintsAndPostTheEndOnceWithTheModeIdle) {
    const fade_case& c = GetParam();
    SB(FADE_LEVEL, c.start_level);
    // The flag is seeded with the opposite of what the case expects, so a start routine that does
    // not write it fails at the next check.
    SB(FADE_LEAVING, 1 - c.leaving);
    sandbox_call(c.start_routine);
    EXPECT_EQ(LBU(FADE_LEAVING), c.leaving);
    EXPECT_EQ(LBU(FADE_LEVEL), c.start_level) << "a start keeps the level";
    std::vector<std::string> shown;
    int frames = 0;
    // The longest case in the table takes 11 frames. The bound of 40 ends a fade that does not
    // post, and the checks after the loop then fail instead of the test hanging.
    while (posted().empty() && frames < 40) {
        std::vector<std::string> one = steps(1);
        shown.insert(shown.end(), one.begin(), one.end());
        frames++;
        if (posted().empty()) {
            EXPECT_NE(LBU(FADE_MODE), 0u) << "still running after frame " << frames;
        }
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(posted(), std::vector<uint32_t>{10});
    EXPECT_EQ(mode_at_post, std::vector<uint32_t>{0}) << "the mode is idle before the post";
    EXPECT_EQ(pending(), 10);
    EXPECT_EQ(LBU(FADE_LEVEL), c.arrival);
    uint32_t g = grey_of(c.arrival);
    // The multiplication copies the grey into the three low bytes and leaves the top byte zero:
    // level 255 gives 0x808080, level 127 gives 0x404040.
    EXPECT_EQ(LW(TINT_WORD), g * 0x010101u);
    // Arrived: later steps send nothing and post nothing.
    EXPECT_TRUE(steps(3).empty());
    EXPECT_EQ(posted().size(), 1u);
}

// A step moves the level by 25 toward the target, and a step that would pass the target lands on
// it. From 229 the fade shows 254 and then 255, while from 240 it goes straight to 255. The half
// fade works from both sides: 101 goes up to 126 and then 127, 153 goes down to 128 and then 127.
INSTANTIATE_TEST_SUITE_P(
    Table, FrontEndFadeModes,
    ::testing::Values(
        fade_case{"up from black: ten steps of 25, then full", FADE_UP, 0,
                  tints({25, 50, 75, 100, 125, 150, 175, 200, 225, 250, 255}), 255, 0},
        fade_case{"up from 240 arrives at once", FADE_UP, 240, tints({255}), 255, 0},
        fade_case{"up from 229 takes one more step", FADE_UP, 229, tints({254, 255}), 255, 0},
        fade_case{"up from full arrives at once", FADE_UP, 255, tints({255}), 255, 0},
        fade_case{"down from full", FADE_DOWN, 255, tints({230, 205, 180, 155, 130, 105, 80, 55, 30, 5, 0}), 0, 1},
        fade_case{"down from 20 arrives at once", FADE_DOWN, 20, tints({0}), 0, 1},
        fade_case{"down from 26 takes one more step", FADE_DOWN, 26, tints({1, 0}), 0, 1},
        fade_case{"half from full", FADE_HALF, 255, tints({230, 205, 180, 155, 130, 127}), 127, 1},
        fade_case{"half from black", FADE_HALF, 0, tints({25, 50, 75, 100, 125, 127}), 127, 1},
        fade_case{"half from 127 arrives at once", FADE_HALF, 127, tints({127}), 127, 1},
        fade_case{"half from 101 steps to 126 first", FADE_HALF, 101, tints({126, 127}), 127, 1},
        fade_case{"half from 153 steps to 128 first", FADE_HALF, 153, tints({128, 127}), 127, 1}),
    [](const ::testing::TestParamInfo<fade_case>& i) { return "case" + std::to_string(i.index); });

TEST_F(FrontEndFades, IdleAndUnknownModesDoNothingAndLevelsUpToFiftyShowBlack) {
    for (uint32_t mode : {0u, 4u, 200u}) {
        SB(FADE_MODE, mode);
        SB(FADE_LEVEL, 100);
        // The three colour bytes differ, which no grey from a fade can give, so a write of the
        // tint by an idle step would show.
        SW(TINT_WORD, 0x00123456u);
        EXPECT_TRUE(steps(3).empty()) << mode;
        EXPECT_EQ(LBU(FADE_LEVEL), 100u);
        EXPECT_EQ(LW(TINT_WORD), 0x00123456u);
    }
    EXPECT_TRUE(posted().empty());
    // Levels 25 and 50 are black on screen; 75 is grey 38.
    SB(FADE_LEVEL, 0);
    // The level is set to 0 before the start because a start keeps the level it finds, and the
    // loop above left it at 100.
    sandbox_call(FADE_UP);
    steps(1);
    EXPECT_EQ(LW(TINT_WORD), 0u);
    steps(1);
    EXPECT_EQ(LBU(FADE_LEVEL), 50u);
    EXPECT_EQ(LW(TINT_WORD), 0u);
    steps(1);
    EXPECT_EQ(LW(TINT_WORD), 38u * 0x010101u);
}

TEST_F(FrontEndFades, AResetLeavesTheTintShownUntilTheNextStartedStep) {
    SB(FADE_LEVEL, 200);
    sandbox_call(FADE_DOWN);
    steps(1);
    uint32_t shown = LW(TINT_WORD);
    // One step takes 200 to 175, and 175 / 2 + 1 is 88, so the word holds 0x585858.
    EXPECT_EQ(shown, grey_of(175) * 0x010101u);
    sandbox_call(FADE_RESET);
    EXPECT_EQ(LBU(FADE_MODE), 0u);
    EXPECT_EQ(LBU(FADE_LEVEL), 0u);
    EXPECT_EQ(LBU(FADE_LEAVING), 0u);
    EXPECT_TRUE(steps(2).empty());
    EXPECT_EQ(LW(TINT_WORD), shown);
    sandbox_call(FADE_UP);
    // The first tint is 25 because the reset cleared the level. Had it kept 175, this step would
    // have sent 200.
    EXPECT_EQ(steps(1), tints({25}));
    // A start while another fade runs takes over from the level reached.
    sandbox_call(FADE_HALF);
    // The fade up had reached 25, which lies below 127, so the half fade climbs to 50 from there.
    EXPECT_EQ(steps(1), tints({50}));
}

TEST(FrontEndTimeSplit, MinutesSecondsAndHundredthsTruncate) {
    sandbox_reset();
    struct row {
        uint32_t ms, minutes, seconds, hundredths;
    } rows[] = {
        {0, 0, 0, 0},
        {1999, 0, 1, 99},
        {59999, 0, 59, 99},
        {60000, 1, 0, 0},
        {3599999, 59, 59, 99},
        {3600000, 60, 0, 0},
        {0xFFFFFFFFu, (0xFFFFFFFFu / 1000 / 60) & 0xFFFF, (0xFFFFFFFFu / 1000) % 60, 29}, // unsigned, 16-bit minutes
    };
    // In the last row 4294967295 ms is 4294967 whole seconds, or 71582 minutes and 47 seconds. The
    // minutes keep their low 16 bits, 71582 - 65536 = 6046, and the remaining 295 ms give 29
    // hundredths.
    for (const row& r : rows) {
        EXPECT_EQ(call(TIME_MINUTES, r.ms), r.minutes) << r.ms;
        EXPECT_EQ(call(TIME_SECONDS, r.ms), r.seconds) << r.ms;
        EXPECT_EQ(call(TIME_HUNDREDTHS, r.ms), r.hundredths) << r.ms;
    }
}

class FrontEndBackdrops : public FrontEndFades {
protected:
    std::vector<std::string> loaded;
    void SetUp() override {
        FrontEndFades::SetUp();
        plant_front_end_texts();
        // The table entry is pointed at the address faked below, so a load made through the table
        // arrives in the fake.
        SW(SYSTEM_TABLE + 152, 0x80015648u);
        sandbox_fake(0x80015648u, [this](const sandbox_args& a) {
            // The name is copied during the call, so a later call that reuses the guest buffer
            // cannot change what was recorded.
            loaded.push_back(guest_read_string(a.a[0], 64));
            R[2] = 1;
        });
    }
};

TEST_F(FrontEndBackdrops, AVariantOneToThreeFromTheRandomServiceNamesTheSet) {
    const uint32_t name = 0x80100000u;
    guest_write_string(name, "GARAGE");
    std::vector<uint32_t> draws;
    // The routine in the slot must be fetched before the fake is installed, so that the wrapper
    // below calls the real one and not itself.
    void (*random)(void) = *psx_slot(0x800145F0u);
    sandbox_fake(0x800145F0u, [&draws, random](const sandbox_args& a) {
        EXPECT_EQ(a.a[0], 3u) << "a draw below 3";
        // The real routine takes its argument from register 4 and leaves its result in register 2,
        // so the limit is put back before the call and the draw is read after it.
        R[4] = a.a[0];
        random();
        draws.push_back(R[2]);
    });
    for (int k = 0; k < 12; k++) call(BACKDROP, name);
    ASSERT_EQ(loaded.size(), 12u);
    bool seen[3] = {false, false, false};
    for (size_t k = 0; k < loaded.size(); k++) {
        // This stops the test on a bad draw, since the value is used below as an index into three
        // flags. Draws 0 to 2 name the sets GARAGE1 to GARAGE3.
        ASSERT_LT(draws[k], 3u);
        EXPECT_EQ(loaded[k], "GARAGE" + std::to_string(draws[k] + 1));
        seen[draws[k]] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << "all three variants come up";
}

TEST_F(FrontEndBackdrops, ANameLongerThanItsBufferIsCutToFifteenCharacters) {
    const uint32_t name = 0x80100000u;
    const uint32_t after = 0x80100100u;
    guest_write_string(name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    SW(after, 0xA5A5A5A5u);
    ::testing::internal::CaptureStderr();
    call(BACKDROP, name);
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(loaded.size(), 1u);
    // The 26 letters and the variant digit would make 27 characters. The cut falls after the O, so
    // the digit is lost as well.
    EXPECT_EQ(loaded[0], "ABCDEFGHIJKLMNO");
    EXPECT_NE(log.find("frontend: a text formatted"), std::string::npos) << log;
    EXPECT_EQ(LW(after), 0xA5A5A5A5u);
}

} // namespace
