// The car visual-state services and the per-race effect tables: the effect bits of each view
// pass, the wreck by mode, the respawn reset, the timed burst's start and end, the body pulse
// on the millisecond clock, the small services, and the tables and effect flag word built at
// race load.
#include "tests/recomp/game_cars_support.h"

#include "runtime/guest/hooks.h"
#include "tests/support/machine_state.h"

namespace {

using namespace cars_test;

constexpr uint32_t COLOUR_REPORT = 0x8002915Cu, LIGHT_LEVEL = 0x8002BAD0u, EFFECT_BITS = 0x8002BB0Cu;
constexpr uint32_t WRECK_SERVICE = 0x80029E10u, RESET = 0x80029F04u, BURST_START = 0x8002AF60u;
constexpr uint32_t BURST_END = 0x8002AFF4u, ACTIVE_FLAG = 0x80021E34u, PULSE_STEP = 0x8002BC04u;
constexpr uint32_t PULSE_RESTART = 0x8002BD48u, PULSES_RESET = 0x8002BBD8u, POOL_FREE = 0x80030F88u;
constexpr uint32_t EMITTERS_OFF = 0x80030F5Cu, RACE_TABLES = 0x80028B34u;
constexpr uint32_t PHASES = 0x8011EC14u, CLOCKS = 0x8011EBF4u, CLOCK = 0x800D23CCu + 0x40;
constexpr uint32_t MODEL = 0x80178000u;
constexpr uint32_t CAR = 2;

struct GameCarsServices : CarsTest {
    uint32_t body = 0;
    void SetUp() override {
        CarsTest::SetUp();
        model_spec m;
        m.body = square_mesh(10, 0);
        std::vector<uint8_t> b = build_model(m);
        guest_write(MODEL, b.data(), (uint32_t)b.size());
        call(RELOCATE, CAR, MODEL);
        body = LW(MODEL + 4);
        SW(slot(CAR, 0), MODEL);
        SW(MODEL + 16, visual(CAR));
        SB(visual(CAR) + 493, CAR);
        SB(visual(CAR) + 494, 1);
        SB(visual(CAR) + 495, 1);
        SW(visual(CAR) + 32, 0xFFFFFFFFu);
        SW(visual(CAR) + 484, 0x80179000u);
        SW(EFFECT_WORD, 0x1FF);
        SW(body + 68, 0x808080);
        call(POOL_SETUP);
    }
    uint32_t v(uint32_t off) { return LBU(visual(CAR) + off); }
};

TEST_F(GameCarsServices, EffectBitsSetTheFadesOnAHumanCarThatIsNotWrecked) {
    struct bits_case {
        uint32_t bits;
        uint8_t own, mode;
        uint32_t body_target, streak_target, palette, pending;
        bool streaks_on;
    } cases[] = {
        {0, 1, 0, 128, 0, 0, 1, false},    {3, 1, 0, 48, 112, 0, 1, true},    {1, 1, 0, 48, 112, 0, 1, false},
        {4, 1, 0, 0x11, 0x22, 1, 1, false}, {8, 1, 0, 0x11, 0x22, 0, 1, false}, {3, 0, 0, 0x11, 0x22, 0x33, 0x44, false},
        {3, 1, 1, 0x11, 0x22, 0x33, 0x44, false},
    };
    for (const auto& c : cases) {
        SB(visual(CAR) + 494, c.own);
        SB(visual(CAR) + 40, c.mode);
        SB(visual(CAR) + 489, 0x11);
        SB(visual(CAR) + 490, 0x22);
        SB(visual(CAR) + 498, 0x33);
        SB(visual(CAR) + 497, 0x44);
        SW(visual(CAR) + 32, 0xFFFFFFDFu);
        call(EFFECT_BITS, 0x100 | CAR, c.bits);
        EXPECT_EQ(v(489), c.body_target) << c.bits << " own " << (int)c.own << " mode " << (int)c.mode;
        EXPECT_EQ(v(490), c.streak_target) << c.bits;
        EXPECT_EQ(v(498), c.palette) << c.bits;
        EXPECT_EQ(v(497), c.pending) << c.bits;
        EXPECT_EQ((LW(visual(CAR) + 32) & 0x20) != 0, c.streaks_on) << c.bits;
    }
}

TEST_F(GameCarsServices, WreckServiceEndsTheBurstThenWrecksByMode) {
    struct wreck_case {
        uint32_t mode;
        uint32_t race_flags, car_flags;
        uint32_t mode_after, colour;
        bool burst;
    } cases[] = {
        {0, 0x1FF, 0xFFFFFFFFu, 1, 0x181818, true},  {1, 0x1FF, 0xFFFFFFFFu, 1, 0x181818, true},
        {2, 0x1FF, 0xFFFFFFFFu, 1, 0x181818, false}, {2, 0x1BF, 0xFFFFFFFFu, 0, 0x808080, false},
        {0, 0x1FF, 0xFFFFFFBFu, 0, 0x808080, false}, {3, 0x1FF, 0xFFFFFFFFu, 0, 0x808080, false},
    };
    for (const auto& c : cases) {
        cars_reset();
        SetUp();
        SW(EFFECT_WORD, c.race_flags);
        SW(visual(CAR) + 32, c.car_flags);
        SB(visual(CAR) + 496, 1);
        SB(visual(CAR) + 492, 9);
        SB(visual(CAR) + 40, 1);
        SW(PHASES + 4 * CAR, 5);
        guest_write_words(SANDBOX_SP + 16, {0x1000});
        call(WRECK_SERVICE, 0x300 | CAR, 0x100 | c.mode, 0x2000, 0x3000);
        EXPECT_EQ(v(496), 0u) << "the burst ended";
        EXPECT_EQ(v(492), 0u);
        EXPECT_EQ((int32_t)LW(PHASES + 4 * CAR), -1) << "the pulse restarted";
        EXPECT_EQ(v(40), c.mode_after) << "mode " << c.mode << " flags " << c.race_flags;
        EXPECT_EQ(LW(body + 68), c.colour) << "mode " << c.mode;
        EXPECT_EQ(LBU(emitter(0) + 58), c.burst ? 5u : 0xFFu) << "mode " << c.mode;
        if (c.burst) {
            EXPECT_EQ(LW(emitter(0) + 20), 0x2000u) << "the vector from the argument area";
            EXPECT_EQ(LW(emitter(0) + 28), 0x1000u);
            EXPECT_EQ(LW(SANDBOX_SP + 8), 0x2000u / 8) << "divided in the caller's area";
        }
    }
    // A car that was wrecked keeps its dark body when a later mode 3 clears its mode.
    SW(body + 68, 0x181818);
    SB(visual(CAR) + 40, 1);
    call(WRECK_SERVICE, CAR, 3, 0, 0);
    EXPECT_EQ(v(40), 0u);
    EXPECT_EQ(LW(body + 68), 0x181818u);
}

TEST_F(GameCarsServices, RespawnResetClearsTheEffectsAndRestoresAWreckedBody) {
    for (uint8_t mode : {1, 0}) {
        for (uint32_t i = 0; i < 64; i++) SH(particle(PUFF_PARTICLES, i) + 38, 100 + i);
        for (uint32_t i = 0; i < 20; i++) SH(particle(SPARK_PARTICLES, i) + 38, 100 + i);
        SH(particle(DEBRIS_PARTICLES, 3) + 38, 77);
        for (uint32_t k = 0; k < 5; k++) SB(emitter(k) + 58, 7);
        SB(visual(CAR) + 40, mode);
        SB(visual(CAR) + 495, 0);
        SB(visual(CAR) + 488, 0x0F);
        SW(body + 68, 0x909090);
        call(RESET, CAR);
        for (uint32_t i = 0; i < 64; i++) ASSERT_EQ(LHU(particle(PUFF_PARTICLES, i) + 38), 0u);
        for (uint32_t i = 0; i < 20; i++) ASSERT_EQ(LHU(particle(SPARK_PARTICLES, i) + 38), 0u);
        EXPECT_EQ(LHU(particle(DEBRIS_PARTICLES, 3) + 38), 77u) << "the debris pool keeps its fragments";
        for (uint32_t k = 0; k < 5; k++) EXPECT_EQ(LBU(emitter(k) + 58), 0xFFu);
        EXPECT_EQ(LW(body + 68), mode ? 0x808080u : 0x909090u) << "only a wrecked car gets the neutral colour back";
        EXPECT_EQ(v(40), 0u);
        EXPECT_EQ(v(495), 1u);
        EXPECT_EQ(v(488), 0u);
    }
}

TEST_F(GameCarsServices, TimedBurstStartsOnAllowedActiveCarsAndEndsKeepingADarkBody) {
    struct start_case {
        uint32_t flags;
        uint8_t active;
        bool starts;
    } cases[] = {{0xFFFFFFFFu, 1, true}, {0xFFFFFF7Fu, 1, false}, {0xFFFFFFFFu, 0, false}};
    for (const auto& c : cases) {
        SW(visual(CAR) + 32, c.flags);
        SB(visual(CAR) + 495, c.active);
        SB(visual(CAR) + 496, 0);
        SB(visual(CAR) + 492, 33);
        SW(visual(CAR) + 36, 0);
        SW(FRAME_COUNTER, 4321);
        call(BURST_START, CAR);
        EXPECT_EQ(v(496), c.starts ? 1u : 0u);
        EXPECT_EQ(LW(visual(CAR) + 36), c.starts ? 4321u : 0u);
        EXPECT_EQ(v(492), c.starts ? 0u : 33u);
    }
    SB(visual(CAR) + 40, 1);
    SW(body + 68, 0x181818);
    call(BURST_END, CAR);
    EXPECT_EQ(v(496), 0u);
    EXPECT_EQ(v(40), 0u);
    EXPECT_EQ(LW(body + 68), 0x181818u) << "the pulse restarts while the car still counts as wrecked";
    call(BURST_END, CAR);
    EXPECT_EQ(LW(body + 68), 0x808080u);
}

TEST_F(GameCarsServices, BodyPulseStepsEveryTwentyMillisecondsOfTheClock) {
    struct pulse_step {
        uint32_t clock;
        int32_t phase;
        uint32_t level; // 0: the colour not touched
        uint32_t kept_clock;
    } steps[] = {
        {1000, 0, 0, 1000},   // a restarted pulse only notes the time
        {1045, 2, 144, 1040}, // two whole steps, 5 ms carried
        {1059, 2, 0, 1040},   // not a whole step yet
        {1060, 3, 152, 1060}, {1060 + 20 * 12, 15, 248, 1300}, {1320, 16, 248, 1320}, {1320 + 20 * 15, 31, 128, 1620},
        {1640, 0, 128, 1640}, {1600, 2, 144, 1680}, // a clock that went back still advances
    };
    SW(body + 68, 0x5A5A5A);
    call(PULSE_RESTART, CAR);
    EXPECT_EQ(LW(body + 68), 0x808080u);
    SW(body + 68, 0x5A5A5A);
    for (const auto& s : steps) {
        SW(CLOCK, s.clock);
        uint32_t before = LW(body + 68);
        call(PULSE_STEP, CAR);
        EXPECT_EQ((int32_t)LW(PHASES + 4 * CAR), s.phase) << s.clock;
        EXPECT_EQ(LW(CLOCKS + 4 * CAR), s.kept_clock) << s.clock;
        EXPECT_EQ(LW(body + 68), s.level ? s.level * 0x010101u : before) << s.clock;
    }
    // A wrecked car's restart leaves its colour; the race reset restarts all six.
    SB(visual(CAR) + 40, 1);
    SW(body + 68, 0x181818);
    call(PULSE_RESTART, CAR);
    EXPECT_EQ(LW(body + 68), 0x181818u);
    for (uint32_t c = 0; c < 6; c++) SW(PHASES + 4 * c, c);
    call(PULSES_RESET);
    for (uint32_t c = 0; c < 6; c++) EXPECT_EQ((int32_t)LW(PHASES + 4 * c), -1);
}

TEST_F(GameCarsServices, SmallServicesReportWhiteStoreTheLightAndTheActiveFlag) {
    guest_write_words(0x80090000u, {0});
    call(COLOUR_REPORT, CAR, 0x80090000u, 0x80090001u, 0x80090002u);
    EXPECT_EQ(LW(0x80090000u), 0x00FFFFFFu);
    call(LIGHT_LEVEL, 0x100 | CAR, 0xFFFFFFF0u);
    EXPECT_EQ(LW(visual(CAR) + 304), 0xFFFFFFF0u);
    call(ACTIVE_FLAG, CAR, 0x100);
    EXPECT_EQ(v(495), 0u);
    call(ACTIVE_FLAG, CAR, 0x7);
    EXPECT_EQ(v(495), 7u);
    // A pool of capacity 0 is not touched.
    SB(PUFF_POOL, 0);
    SH(particle(PUFF_PARTICLES, 0) + 38, 9);
    call(POOL_FREE, PUFF_POOL);
    EXPECT_EQ(LHU(particle(PUFF_PARTICLES, 0) + 38), 9u);
    call(EMITTERS_OFF);
    EXPECT_EQ(LBU(emitter(4) + 58), 0xFFu);
}

// The pool free at once against its rounds one by one (a double in a slot runs them), from one
// machine: pools of 0, 1, 9 and 255 particles, lives on a page not written since the marks were
// cleared and lives running onto such a page (the rounds at once stop there and the written
// loop goes on), a particle whose life lies on the pool's own capacity byte (the rounds stop
// after it), and an event due at the last round's check, as the whole charge ends and just
// after it.
TEST_F(GameCarsServices, PoolFreeAtOnceLeavesWhatItsRoundsLeave) {
    struct free_case {
        const char* what;
        uint32_t capacity, base;
        bool fresh_page;  // every page's mark cleared
        int64_t event_in; // half cycles from the call to the next event, -1: none
        uint32_t written = 0; // a word written after the marks were cleared (its page marked)
    };
    constexpr uint32_t BASE = 0x80170000u, OVER = PUFF_POOL - 38 - 2 * 56;
    const free_case cases[] = {
        {"no particle", 0, BASE, false, -1},
        {"one particle", 1, BASE, false, -1},
        {"nine particles", 9, BASE, false, -1},
        {"the largest pool", 255, BASE, false, -1},
        {"lives on a page not written yet", 9, BASE + 0x10000, true, -1},
        {"lives running onto a page not written yet", 255, BASE, true, -1, BASE},
        {"a life on the pool's capacity", 9, OVER, false, -1},
        // nine rounds of 7 half cycles, then the return's 2
        {"an event due at the last round's check", 9, BASE, false, 63},
        {"an event due as the charge ends", 9, BASE, false, 65},
        {"an event due just after the charge", 9, BASE, false, 66},
    };
    for (const free_case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t w = 0; w < 256 * 14; w++) SW(c.base + 4 * w, 0x5A5A0000u + w);
        SB(PUFF_POOL, c.capacity);
        SW(PUFF_POOL + 4, c.base);
        if (c.fresh_page) psx_ram_marks_clear();
        if (c.written != 0) SW(c.written, LW(c.written));
        const psx_event_count next = psx_next_event;
        if (c.event_in >= 0) psx_next_event.halves = psx_cycles.halves + (uint64_t)c.event_in;
        R[4] = PUFF_POOL;
        machine_state start, rounds;
        EXPECT_EQ(machine_both_ways(POOL_FREE, &start, &rounds), "");
        if (c.base == OVER) {
            // The rounds stop after the one that cleared the capacity.
            const uint32_t fourth = (OVER + 38 + 3 * 56) & 0x1FFFFFu;
            EXPECT_EQ(LBU(PUFF_POOL), 0u);
            EXPECT_EQ(rounds.ram[fourth], start.ram[fourth]);
            EXPECT_EQ(rounds.ram[fourth + 1], start.ram[fourth + 1]);
        }
        psx_next_event = next;
    }
}

// ---------------------------------------------------------------------------

TEST_F(GameCarsServices, RaceTablesSetTheEffectWordByPlayersAndCarSize) {
    struct flags_case {
        uint32_t humans, options, flags;
    } cases[] = {{0, 0, 0x1FF}, {1, 0, 0x1FF}, {2, 0, 0x1FE}, {1, 0x02, 0x05D}, {1, 0x04, 0x05D},
                 {1, 0x06, 0x05D}, {3, 0x04, 0x05C}, {1, 0x20, 0x1FF}};
    for (const auto& c : cases) {
        SW(OPTION_WORD, c.options);
        call(RACE_TABLES, c.humans);
        EXPECT_EQ(LW(EFFECT_WORD), c.flags) << c.humans << " " << c.options;
    }
}

TEST_F(GameCarsServices, RaceTablesPrepareTheEffectMeshesAndQuads) {
    std::vector<uint32_t> columns = {0, 64, 128, 200, 16, 32};
    guest_data_plant_values("shadow_columns", columns);
    std::vector<uint32_t> beam, jets, streak_uv;
    for (uint32_t i = 0; i < 32; i++) beam.push_back(0x40 + i);
    for (uint32_t i = 0; i < 36; i++) jets.push_back((uint32_t)((int32_t)(i + 1) * 4096 * (i % 2 ? -1 : 1)) | (i % 4 == 3 ? 0x7FF : 0));
    for (uint32_t i = 0; i < 16; i++) streak_uv.push_back(0x90 + i);
    guest_data_plant_values("beam_corners", beam);
    guest_data_plant_values("jet_corners", jets);
    guest_data_plant_values("streak_uvs", streak_uv);
    for (uint32_t n : {4u, 15u, 17u}) {
        SH(IMAGE_TABLE + 36 * n + 28, 0x7000 + n);
        SH(IMAGE_TABLE + 36 * n + 30, 0x0100 + n);
    }
    SH(0x8011EC2Cu, 9);
    call(RACE_TABLES, 1);
    EXPECT_EQ(LHU(0x8011EC2Cu), 1u) << "the trail state";
    const uint32_t headers[4][2] = {{0x8011E024u, 4}, {0x8011E064u, 6}, {0x8011E0A4u, 3}, {0x8011E0E4u, 1}};
    for (const auto& h : headers) {
        EXPECT_EQ(LW(h[0] + 40), h[1]);
        EXPECT_EQ(LW(h[0] + 32) | LW(h[0] + 36), 0u);
    }
    // Shadows: car 3's column 200 wraps its right-hand u values.
    const uint32_t quarters[4][4] = {{32, 63, 0, 31}, {0, 31, 0, 31}, {0, 31, 32, 63}, {32, 63, 32, 63}};
    for (uint32_t car : {0u, 3u}) {
        for (uint32_t q = 0; q < 4; q++) {
            uint32_t r = 0x8011E124u + 76 * (4 * car + q);
            uint32_t l = (columns[car] + quarters[q][0]) & 0xFF, rt = (columns[car] + quarters[q][1]) & 0xFF;
            uint32_t t = quarters[q][2], b = quarters[q][3];
            const uint32_t uv[4][2] = {{rt, t}, {l, t}, {l, b}, {rt, b}};
            for (uint32_t k = 0; k < 4; k++) {
                EXPECT_EQ(LBU(r + 8 * k + 6), uv[k][0]) << car << " " << q << " " << k;
                EXPECT_EQ(LBU(r + 8 * k + 7), uv[k][1]);
            }
            EXPECT_EQ(LHU(r + 74), 56u);
            EXPECT_EQ(LW(r + 64) & 0xFFFFFF, 0x606060u);
            EXPECT_EQ(LHU(r + 72), 1u);
        }
    }
    EXPECT_EQ(LBU(0x8011E124u + 76 * 12 + 6), (200u + 63) & 0xFF) << "263 stored as 7";
    // Beams: six records with the table's corners and image 4.
    for (uint32_t n : {0u, 5u}) {
        uint32_t r = 0x8011E844u + 76 * n;
        EXPECT_EQ(guest_read(r, 32), guest_read(0x800BDDF4u, 32));
        EXPECT_EQ(LHU(r + 68), 0x7004u);
        EXPECT_EQ(LHU(r + 70), 0x0104u);
        EXPECT_EQ(LHU(r + 74), 11u);
        EXPECT_EQ(LW(r + 64) & 0xFFFFFF, 0x808080u);
    }
    // Jets: corners in whole units from each record's own table; u and v from the third's
    // first 16 bytes.
    for (uint32_t n = 0; n < 3; n++) {
        uint32_t r = 0x8011EB04u + 76 * n;
        for (uint32_t k = 0; k < 4; k++) {
            for (uint32_t e = 0; e < 3 && 16 * n + 4 * k + e < 36; e++) {
                int32_t w = (int32_t)jets[16 * n + 4 * k + e];
                EXPECT_EQ((int16_t)LHU(r + 8 * k + 2 * e), (int16_t)(w >> 12)) << n << k << e;
            }
            EXPECT_EQ(LBU(r + 8 * k + 6), LBU(0x800BDFFCu + 4 * k));
            EXPECT_EQ(LBU(r + 8 * k + 7), LBU(0x800BDFFCu + 4 * k + 2));
        }
        EXPECT_EQ(LHU(r + 68), 0x700Fu);
        EXPECT_EQ(LHU(r + 74), 52u);
    }
    // Streaks: the u and v bytes of the table's halfwords, image 17.
    for (uint32_t n = 0; n < 3; n++) {
        uint32_t r = 0x8011EA14u + 76 * n;
        for (uint32_t k = 0; k < 4; k++) {
            EXPECT_EQ(LBU(r + 8 * k + 6), 0x90u + 4 * k);
            EXPECT_EQ(LBU(r + 8 * k + 7), 0x92u + 4 * k);
        }
        EXPECT_EQ(LHU(r + 70), 0x0111u);
        EXPECT_EQ(LHU(r + 74), 20u);
    }
}

} // namespace
