// The contact sounds of the physics step: a car body's impact and scrape sounds by the contact
// speed and the surface (new contacts, going ones, a change of surface, a surface without
// sounds), and the collision sound of a body pair by the relative speed's thresholds, with the
// velocity difference formed from the bodies' motion blocks; nothing while silenced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/recomp/game_audio_support.h"

namespace {

using namespace audio_test;

constexpr uint32_t RECORD = 0x80100000u, PAIR = 0x80100040u;
constexpr uint32_t BODY_A = 0x80100100u, BODY_B = 0x80100200u;
constexpr uint32_t MOTION_A = 0x80100400u, MOTION_B = 0x80100600u;
constexpr uint32_t ACTOR_LOW = 0x80102000u, ACTOR_HIGH = 0x80103000u;

// The actor's contact speed whose product with 232 (shifted by 12) is x.
int32_t speed_for(int32_t x) { return (int32_t)(((int64_t)x * 4096 + 231) / 232); }

class AudioImpacts : public ::testing::Test {
protected:
    void SetUp() override {
        audio_reset();
        log_fake(SECOND_START, "impact", 3);
        log_fake(LOOP_B_START, "scrape", 2);
        log_fake(LOOP_B_STOP, "scrape_stop", 1);
        log_fake(LOOP_B_LEVEL, "scrape_level", 2);
        log_fake(VARIANT_START, "collision", 3);
        // Surface kinds: 1 impact 5 and scrape 6; 2 scrape 7 only; 3 nothing.
        std::vector<uint32_t> pairs(28, 0);
        pairs[2] = 5;
        pairs[3] = 6;
        pairs[5] = 7;
        guest_data_plant_values("contact_sound_pairs", pairs);
        SW(RECORD, BODY_A);
        SW(BODY_A + 104, ACTOR_LOW);
        SB(ACTOR_LOW, 2); // car 2
    }
    uint32_t contact(uint32_t surface, int32_t speed) {
        SB(RECORD + 36, surface);
        SW(ACTOR_LOW + 316, (uint32_t)speed);
        return acall(CONTACT_SOUND, {RECORD});
    }
};

TEST_F(AudioImpacts, TheContactSpeedGivesTheScrapeLevel) {
    struct level_case {
        int32_t x, level;
    };
    // The contact speed is x x 4096 / 232 (x the clamped 20.12 product).
    for (const level_case c : {level_case{0, 819}, level_case{-500000, 819}, level_case{81920, 819}, level_case{204800, 2048},
                               level_case{409600, 4096}, level_case{1000000, 4096}, level_case{300000, 3000}}) {
        SW(race_car(2) + 12, 0);
        audio_log().clear();
        contact(3, speed_for(c.x));
        EXPECT_EQ(audio_log().back(), logged("scrape_level", {2, c.level})) << c.x;
    }
}

TEST_F(AudioImpacts, ANewContactPlaysTheImpactAndStartsTheScrape) {
    contact(1, speed_for(300000));
    EXPECT_EQ(audio_log_text(), "impact(2,5,3000)\nscrape(2,6)\nscrape_level(2,3000)\n");
    EXPECT_EQ(LBU(race_car(2) + 8), 6u);
    EXPECT_EQ(LW(race_car(2) + 12), 200u);
    // The contact goes on: no impact, the same scrape kept, the time renewed.
    SW(race_car(2) + 12, 50);
    audio_log().clear();
    contact(1, 0);
    EXPECT_EQ(audio_log_text(), "scrape_level(2,819)\n");
    EXPECT_EQ(LW(race_car(2) + 12), 200u);
    // Another surface: the old scrape stops and the new one starts, still no impact.
    audio_log().clear();
    contact(2, 0);
    EXPECT_EQ(audio_log_text(), "scrape_stop(2)\nscrape(2,7)\nscrape_level(2,819)\n");
    // A surface without a scrape only stops the old one.
    audio_log().clear();
    contact(3, 0);
    EXPECT_EQ(audio_log_text(), "scrape_stop(2)\nscrape_level(2,819)\n");
    EXPECT_EQ(LBU(race_car(2) + 8), 0u);
    // A new contact on a surface without sounds sets the time and sends the level.
    SW(race_car(2) + 12, 0);
    audio_log().clear();
    contact(3, 0);
    EXPECT_EQ(audio_log_text(), "scrape_level(2,819)\n");
    EXPECT_EQ(LW(race_car(2) + 12), 200u);
}

TEST_F(AudioImpacts, ABodyWithoutAnActorOrASilencedRaceMakesNoSound) {
    SW(BODY_A + 104, 0);
    contact(1, 0);
    SW(BODY_A + 104, ACTOR_LOW);
    SB(SILENCED, 1);
    contact(1, 0);
    SW(PAIR, BODY_A);
    SW(PAIR + 4, BODY_B);
    SW(BODY_B + 104, ACTOR_HIGH);
    acall(COLLISION_SOUND, {PAIR});
    EXPECT_TRUE(audio_log().empty());
    EXPECT_EQ(LW(race_car(2) + 12), 0u) << "silenced: the state is not touched";
}

TEST_F(AudioImpacts, TheRelativeSpeedChoosesTheCollisionKindAndLevel) {
    static int32_t speed;
    sandbox_fake(VECTOR_LENGTH, [](const sandbox_args&) { R[2] = (uint32_t)speed; });
    SW(PAIR, BODY_A);
    SW(PAIR + 4, BODY_B);
    SW(BODY_B + 104, ACTOR_HIGH);
    SB(ACTOR_HIGH, 4);
    struct speed_case {
        int32_t speed;
        uint32_t kind;
        int32_t level;
    };
    const speed_case cases[] = {{720890, 0, 0},     {720891, 2, 2053},   {1441779, 2, 4107}, {1441780, 3, 1640},
                                {3604449, 3, 4100}, {3604450, 4, 1564},  {9437184, 4, 4096}, {-5, 0, 0}};
    for (const auto& c : cases) {
        audio_log().clear();
        speed = c.speed;
        acall(COLLISION_SOUND, {PAIR});
        if (c.kind == 0) {
            EXPECT_TRUE(audio_log().empty()) << c.speed;
        } else {
            EXPECT_EQ(audio_log_text(), logged("collision", {4, (int32_t)c.kind, c.level}) + "\n") << c.speed;
        }
    }
}

TEST_F(AudioImpacts, TheCollisionTakesTheVelocityDifferenceAndTheHigherActor) {
    plant_length_table();
    static std::vector<int32_t> seen;
    void (*length)(void) = *psx_slot(VECTOR_LENGTH);
    sandbox_fake(VECTOR_LENGTH, [length](const sandbox_args& a) {
        seen = {(int32_t)LW(a.a[0]), (int32_t)LW(a.a[0] + 4), (int32_t)LW(a.a[0] + 8)};
        R[4] = a.a[0];
        R[29] = a.sp;
        length();
    });
    SW(PAIR, BODY_A);
    SW(PAIR + 4, BODY_B);
    SW(BODY_A + 104, ACTOR_HIGH);
    SW(BODY_B + 104, ACTOR_LOW);
    SB(ACTOR_HIGH, 5);
    SW(BODY_A + 100, MOTION_A);
    guest_write_words(MOTION_A + 252, {3000000, 100, (uint32_t)-200});
    SW(BODY_B + 100, MOTION_B);
    guest_write_words(MOTION_B + 252, {1000000, 300, 50});
    acall(COLLISION_SOUND, {PAIR});
    EXPECT_EQ(seen, (std::vector<int32_t>{2000000, -200, -250}));
    ASSERT_EQ(audio_log().size(), 1u);
    EXPECT_EQ(audio_log()[0].substr(0, 14), "collision(5,3,") << "the actor at the higher address";
    // A car against a body without motion block: its own velocity, negated as body B.
    SW(BODY_A + 100, 0);
    acall(COLLISION_SOUND, {PAIR});
    EXPECT_EQ(seen, (std::vector<int32_t>{-1000000, -300, -50}));
}

} // namespace
