// The per-frame race audio on doubles of the vehicle simulation's sound parameters and the race
// camera, with every audio service it calls logged: the silenced frame, the event voice's wait,
// the engine value's clamp and bounded step, the order of a car's calls, the surface sounds of
// near cars (online: the local car), the scrape timer, one view or split screen, and the sources
// on track animations; then the event requests, silencing, pause and resume.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/guest/hooks.h"
#include "tests/recomp/game_audio_support.h"

namespace {

using namespace audio_test;

// What the vehicle simulation gives for each car.
struct car_params {
    int32_t pos[3], vel[3], engine, throttle;
    uint8_t surface;
    int32_t level1, level2, reverb;
};
car_params params[6];

void fake_car_parameters(void) {
    // The results go out through guest pointers. As MIPS calls pass four arguments in registers,
    // the car and the first three pointers are in a[0] to a[3] and the other five on the stack;
    // the surface alone is a byte.
    sandbox_fake(CAR_PARAMETERS, [](const sandbox_args& a) {
        const car_params& p = params[a.a[0] % 6];
        for (uint32_t k = 0; k < 3; k++) {
            SW(a.a[1] + 4 * k, (uint32_t)p.pos[k]);
            SW(a.a[2] + 4 * k, (uint32_t)p.vel[k]);
        }
        SW(a.a[3], (uint32_t)p.engine);
        SW(a.stack(0), (uint32_t)p.throttle);
        SB(a.stack(1), p.surface);
        SW(a.stack(2), (uint32_t)p.level1);
        SW(a.stack(3), (uint32_t)p.level2);
        SW(a.stack(4), (uint32_t)p.reverb);
    });
}

// The frame routine runs against logged doubles, so each test reads its effect from the log and
// from the race_car records: the current surface sound at +1, the engine value at +4, the scrape
// timer at +12.
class AudioRaceFrame : public ::testing::Test {
protected:
    void SetUp() override {
        audio_reset();
        for (auto& p : params) p = car_params{{1, 2, 3}, {4, 5, 6}, 5000000, 100, 0, 0, 0, 0};
        fake_car_parameters();
        sandbox_fake(CAMERA_LISTENER, [](const sandbox_args& a) {
            for (uint32_t k = 0; k < 4; k++) {
                SW(a.a[0] + 4 * k, 10 + k);
                SW(a.a[1] + 4 * k, 20 + k);
                SW(a.a[2] + 4 * k, 30 + k);
                SW(a.a[3] + 4 * k, 40 + k);
            }
        });
        log_fake(VOICE_POLL, "poll", 1);
        log_fake(ONE_SHOT, "one_shot", 4);
        log_fake(RACE_RANDOM, "random", 1);
        log_fake(ENGINE_VALUE, "engine", 2);
        log_fake(THROTTLE, "throttle", 2);
        log_fake(REVERB, "reverb", 2);
        log_fake(CAR_POSITION, "position", 5);
        log_fake(CAR_VELOCITY, "velocity", 5);
        log_fake(LOOP_A_STOP, "surface_stop", 1);
        log_fake(LOOP_A_START, "surface", 2);
        log_fake(LOOP_A_LEVEL, "surface_level", 2);
        log_fake(LOOP_B_STOP, "scrape_stop", 1);
        log_fake(LISTENER_POSITION, "listener", 4);
        log_fake(LISTENER_VELOCITY, "listener_velocity", 4);
        log_fake(LISTENER_ORIENTATION, "orientation", 8);
        log_fake(FRAME_3D, "frame_3d", 0);
        log_fake(FRAME_FLAT, "frame_flat", 0);
        log_fake(EMITTER_PLACE, "place", 5);
        // Logged with the animation alone; the position goes out through the second argument and
        // must come back in the emitter's placement as 7, 8, 9, 10.
        log_fake(ANIM_POSITION, "animation", 1, [](const sandbox_args& a) {
            guest_write_words(a.a[1], {7, 8, 9, 10});
            return 0u;
        });
        // Two words per surface kind, at 2 * kind. Kinds 0 and 3 stay zero, which means no sound.
        std::vector<uint32_t> pairs(28, 0);
        pairs[2] = 31; // kind 1: 31 while level 1 leads, 32 while level 2 does
        pairs[3] = 32;
        pairs[4] = 33; // kind 2: 33 only
        guest_data_plant_values("surface_sound_pairs", pairs);
        SB(RACE_CARS, 0);
        SB(RACE_HUMANS, 1);
        SB(SINGLE_VIEW, 1);
        SB(EVENT_IDLE, 1);
        for (uint32_t c = 0; c < 6; c++) {
            SB(race_car(c), c);
            SW(race_car(c) + 12, 1000);
        }
    }
    void TearDown() override { multiplayer_race_mode = 0; }
    // Clearing the log first makes it hold a single frame, which the checks on what is absent rely
    // on.
    void frame(uint32_t dt = 17) {
        audio_log().clear();
        acall(RACE_FRAME, {dt});
    }
    std::vector<std::string> only(const std::string& prefix) {
        std::vector<std::string> out;
        // The prefix is matched with its bracket, so surface does not also pick up surface_stop or
        // surface_level.
        for (const auto& l : audio_log())
            if (l.rfind(prefix + "(", 0) == 0) out.push_back(l);
        return out;
    }
};

TEST_F(AudioRaceFrame, ASilencedRaceOnlyPollsTheVoices) {
    SB(SILENCED, 1);
    SB(RACE_CARS, 2);
    SB(EVENT_IDLE, 0);
    SW(EVENT_TIMER, 5);
    frame();
    EXPECT_EQ(audio_log_text(), "poll(17)\n");
    EXPECT_EQ(LW(EVENT_TIMER), 5u) << "the event timer stands still";
}

TEST_F(AudioRaceFrame, OneCarsCallsInOrderAndTheListenerInOneView) {
    SB(RACE_CARS, 1);
    params[0] = {{100, 200, 300}, {-1, -2, -3}, 5000000, 77, 1, 900, 100, 4096};
    // Starting the engine value at its target keeps the bounded step out of this test.
    SW(race_car(0) + 4, 5000000);
    frame();
    // The parameter fake writes three words of each vector, so the fourth argument is whatever the
    // guest stack holds. The expected text reads it from the routine's frame, 160 bytes below the
    // starting stack pointer, with the vectors at +40 and +56.
    EXPECT_EQ(audio_log_text(),
              "poll(17)\nengine(0,5000000)\nthrottle(0,77)\nreverb(0,4096)\n"
              "position(0,100,200,300," + std::to_string((int32_t)LW(SANDBOX_SP - 160 + 40 + 12)) + ")\n"
              "velocity(0,-1,-2,-3," + std::to_string((int32_t)LW(SANDBOX_SP - 160 + 56 + 12)) + ")\n"
              "surface_stop(0)\nsurface(0,31)\nsurface_level(0,900)\n"
              "listener(10,11,12,13)\nlistener_velocity(20,21,22,23)\norientation(30,31,32,33,40,41,42,43)\nframe_3d()\n");
    EXPECT_EQ(LBU(race_car(0) + 1), 31u);
    EXPECT_EQ(LW(race_car(0) + 12), 1000u - 17u);
}

TEST_F(AudioRaceFrame, TheEngineValueIsClampedAndMovesByABoundedStep) {
    SB(RACE_CARS, 1);
    // A target of 0 is raised to the floor of 4096000. One step covers at most 4090000, so the
    // first frame stops there and the second adds the last 6000.
    params[0].engine = 0;
    frame();
    EXPECT_EQ(only("engine"), std::vector<std::string>{"engine(0,4090000)"}) << "from the race start's 0";
    frame();
    EXPECT_EQ(only("engine"), std::vector<std::string>{"engine(0,4096000)"}) << "0 is taken as 4,096,000";
    // Above the ceiling of 122880000. From 4096000 there are 118784000 to go: 29 steps of 4090000
    // make 118610000 and the 30th adds 174000.
    params[0].engine = 200000000;
    int calls = 0;
    while (LW(race_car(0) + 4) != 122880000u && calls < 40) {
        frame(1 + (uint32_t)calls * 13); // the step does not follow the frame's length
        calls++;
    }
    EXPECT_EQ(calls, 30) << "29 full steps and a smaller one to the top";
}

TEST_F(AudioRaceFrame, TheEventVoicePlaysAfterMoreThan300ms) {
    SB(RACE_CARS, 0);
    SB(EVENT_IDLE, 0);
    SB(EVENT_KIND, 1);
    SW(EVENT_TIMER, 0);
    int call = 0;
    do {
        frame();
        call++;
    } while (only("random").empty() && call < 30);
    EXPECT_EQ(call, 18) << "timer 306 at the 18th call";
    EXPECT_EQ(only("random"), std::vector<std::string>{"random(1)"});
    EXPECT_EQ(LBU(EVENT_IDLE), 1u);
    EXPECT_EQ(LW(EVENT_TIMER), 0u);
    SB(EVENT_IDLE, 0);
    SB(EVENT_KIND, 3);
    // 300 + 1 = 301 is the smallest time past the wait. Kind 3 goes to the one-shot routine with
    // 57, not to the random race sound.
    SW(EVENT_TIMER, 300);
    frame(1);
    EXPECT_EQ(only("one_shot"), std::vector<std::string>{"one_shot(57,1,4096,4096)"});
    frame(500);
    EXPECT_TRUE(only("one_shot").empty()) << "idle: nothing more";
}

TEST_F(AudioRaceFrame, NearCarsFollowTheirSurface) {
    SB(RACE_CARS, 3);
    SB(RACE_HUMANS, 1);
    // Kind 1 with equal levels: the first level has to be above the second to win, so 32 is
    // chosen.
    for (auto& p : params) p.surface = 1, p.level1 = 500, p.level2 = 500;
    frame();
    EXPECT_EQ(only("surface"), (std::vector<std::string>{"surface(0,32)", "surface(1,32)"}))
        << "cars 0 and 1 are near; equal levels take the second sound";
    // The same sound again: only its level.
    params[0].level2 = 700;
    // The second level still leads, so the sound stays 32; the number kept at +1 is what tells the
    // routine that no new start is needed.
    frame();
    EXPECT_TRUE(only("surface").empty());
    EXPECT_EQ(only("surface_level")[0], "surface_level(0,700)");
    // Another sound: a stop first, then the start.
    params[0].level1 = 800;
    frame();
    EXPECT_EQ(only("surface_stop")[0], "surface_stop(0)");
    EXPECT_EQ(only("surface")[0], "surface(0,31)");
    // A kind without sound stops the running one once.
    params[0].surface = 3;
    frame();
    EXPECT_EQ(only("surface_stop")[0], "surface_stop(0)");
    EXPECT_EQ(LBU(race_car(0) + 1), 0u);
    frame();
    EXPECT_TRUE(only("surface_stop").empty()) << "a stopped surface sound is not stopped again";
    // Online only the local car is near.
    multiplayer_race_mode = 1;
    set_online_local_player(1);
    // The stored sounds are cleared so that a start would be logged for each car that counts as
    // near.
    for (uint32_t c = 0; c < 3; c++) SB(race_car(c) + 1, 0);
    params[0].surface = 2;
    params[1].surface = 2;
    // Car 1's first level must lead here: kind 2 has a sound in its first word and 0 in its
    // second.
    params[1].level1 = 600;
    frame();
    EXPECT_EQ(only("surface"), std::vector<std::string>{"surface(1,33)"});
}

TEST_F(AudioRaceFrame, TheScrapeEndsWhenItsTimeRunsOut) {
    SB(RACE_CARS, 1);
    SW(race_car(0) + 12, 200);
    int call = 0;
    do {
        frame();
        call++;
    } while (only("scrape_stop").empty() && call < 30);
    // Eleven frames take 187 from 200. The twelfth sets the 13 left to 0 instead of going below
    // it, and stops the scrape in the same call.
    EXPECT_EQ(call, 12) << "17 is not below the 13 left";
    EXPECT_EQ(LW(race_car(0) + 12), 0u);
    frame();
    EXPECT_EQ(only("scrape_stop").size(), 1u) << "a timer at 0 stops again every frame";
}

TEST_F(AudioRaceFrame, SplitScreenRunsTheFlatUpdateAndStillMovesAnimatedSources) {
    SB(RACE_CARS, 2);
    SB(RACE_HUMANS, 2);
    SB(SINGLE_VIEW, 0);
    constexpr uint32_t LIST = 0x80104000u;
    SB(SOURCE_COUNT, 2);
    SW(SOURCE_LIST, LIST);
    // Four words per source: emitter, whether it rides on an animation, the animation, and the
    // sound to start. Emitter 4 stands still; emitter 6 follows animation 2.
    guest_write_words(LIST, {4, 0, 0, 3, 6, 1, 2, 3});
    frame();
    EXPECT_TRUE(only("position").empty());
    EXPECT_TRUE(only("listener").empty());
    EXPECT_TRUE(only("reverb").empty()) << "two humans: no reverb depth";
    EXPECT_EQ(only("frame_flat").size(), 1u);
    EXPECT_TRUE(only("frame_3d").empty());
    EXPECT_EQ(only("animation"), std::vector<std::string>{"animation(2)"});
    EXPECT_EQ(only("place"), std::vector<std::string>{"place(6,7,8,9,10)"}) << "only the source on an animation";
}

// ---------------------------------------------------------------------------
// Event requests, silencing, pause and resume

TEST_F(AudioRaceFrame, EventRequestsWaitTheirTurn) {
    struct request_case {
        uint8_t idle;
        uint32_t timer, kind;
        bool taken;
    };
    // Kinds 0 to 2 are taken when the event voice is idle and the timer is past 1000, so 1000
    // itself is refused. Kind 3 is taken at once, even over a waiting request. 0x100 and 0x103
    // count as kinds 0 and 3.
    const request_case cases[] = {{1, 1001, 0, true}, {1, 1000, 1, false}, {1, 1001, 2, true}, {0, 5000, 1, false},
                                  {0, 0, 3, true},    {1, 0, 3, true},     {1, 0, 0x100, false}, {1, 2000, 0x103, true}};
    for (const auto& c : cases) {
        SB(EVENT_IDLE, c.idle);
        SW(EVENT_TIMER, c.timer);
        SB(EVENT_KIND, 9);
        acall(EVENT_REQUEST, {c.kind});
        EXPECT_EQ(LBU(EVENT_KIND), c.taken ? (c.kind & 0xFF) : 9u) << c.kind << " " << c.timer;
        EXPECT_EQ(LBU(EVENT_IDLE), c.taken ? 0u : c.idle);
        EXPECT_EQ(LW(EVENT_TIMER), c.taken ? 0u : c.timer);
    }
}

TEST_F(AudioRaceFrame, SilencePauseAndResumeWorkTheCarsAndSources) {
    const uint32_t stops[6] = {ENGINE_STOP, POSITIONAL_STOP, LOOP_A_STOP, LOOP_B_STOP, VARIANT_STOP, SECOND_STOP};
    const char* names[6] = {"engine_stop", "positional_stop", "loop_a_stop", "loop_b_stop", "variant_stop", "second_stop"};
    for (int k = 0; k < 6; k++) log_fake(stops[k], names[k], 1);
    log_fake(EMITTER_SILENCE, "silence", 1);
    log_fake(EMITTER_START, "start", 4);
    log_fake(ENGINE_START, "engine_start", 2);
    log_fake(PAUSE_ALL, "pause", 0);
    log_fake(RESUME, "resume", 0);
    SB(RACE_CARS, 2);
    constexpr uint32_t LIST = 0x80104000u;
    SB(SOURCE_COUNT, 2);
    SW(SOURCE_LIST, LIST);
    guest_write_words(LIST, {4, 0, 0, 3, 6, 1, 2, 13});
    // Two eight-byte entries: emitter 8 with its held flag set and a time of 9, then emitter 9
    // with both at zero. The 9 at offset 4 is not an emitter, so two silences are expected.
    guest_write(RACE_VOICES, std::vector<uint8_t>{8, 1, 0, 0, 9, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}.data(), 16);
    std::string car_stops;
    for (int c = 0; c < 2; c++)
        for (int k = 0; k < 6; k++) car_stops += logged(names[k], {c}) + "\n";
    audio_log().clear();
    // The cars stop first, then the sources, and the general pause comes last; within a car the
    // six stops keep the order of the names array.
    sandbox_call(RACE_PAUSE);
    EXPECT_EQ(audio_log_text(), car_stops + "silence(4)\nsilence(6)\npause()\n") << "the race voices are left alone";
    audio_log().clear();
    // Resuming starts each car's engine and each source again before the general resume. The other
    // car sounds are not started here.
    sandbox_call(RACE_RESUME);
    EXPECT_EQ(audio_log_text(), "engine_start(0,0)\nengine_start(1,0)\nstart(4,3,0,1)\nstart(6,13,0,1)\nresume()\n");
    audio_log().clear();
    // Silencing takes the race voices first and the cars last, and it does not call the general
    // pause.
    sandbox_call(SILENCE);
    EXPECT_EQ(audio_log_text(), "silence(8)\nsilence(9)\nsilence(4)\nsilence(6)\n" + car_stops);
    EXPECT_EQ(LBU(SILENCED), 1u);
    EXPECT_EQ(guest_read(RACE_VOICES, 8), (std::vector<uint8_t>{8, 1, 0, 0, 9, 0, 0, 0})) << "held flags and times stay";
    // Without sources or cars the loops are skipped.
    SB(SOURCE_COUNT, 0);
    SB(RACE_CARS, 0);
    audio_log().clear();
    sandbox_call(RACE_PAUSE);
    sandbox_call(RACE_RESUME);
    EXPECT_EQ(audio_log_text(), "pause()\nresume()\n");
}

} // namespace
