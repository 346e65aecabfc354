// A scripted race of 85 frames on the real audio, race voices, emitters, track animations and
// surface triggers, with doubles of the race clock, the vehicle simulation's sound parameters,
// the race camera and the pick-ups' stop of a trigger's held sounds: a trigger's held sound
// that follows its animated object and stops at the run's end, a scrape, an event request, a
// pause and its resume, and the silencing at the race's end. The calls are compared with a
// golden log built from the Parts' rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "tests/recomp/game_audio_support.h"

namespace {

using namespace audio_test;

constexpr uint32_t TRIGGERS = 0x80105000u, STATES = 0x80105100u, ACTOR = 0x80106000u;
constexpr uint32_t CONTACT = 0x80107000u, BODY = 0x80107100u;
constexpr uint32_t START_CLOCK = 1000, FRAME_MS = 25;
constexpr uint32_t TOUCH_FRAME = 2, SCRAPE_FRAME = 10, EVENT_FRAME = 50, PAUSE_FRAME = 70, SILENCE_FRAME = 80;
constexpr uint32_t FRAMES = 85;

uint32_t race_clock;

// The pick-ups' stop of trigger a0's held sounds, as its Part has it.
void trigger_stop(const sandbox_args& a) {
    audio_log().push_back(logged("trigger_stop", {(int32_t)a.a[0]}));
    uint32_t r = LW(TRIGGER_RECORDS) + 12 * a.a[0], s = LW(TRIGGER_STATES) + 2 * a.a[0];
    uint32_t flags = LHU(r);
    if ((flags & 0x12) != 0x12) return;
    if (LBU(s) != 255) guest_call(VOICE_STOP, LBU(s));
    if ((flags & 4) && LBU(s + 1) != 255) guest_call(VOICE_STOP, LBU(s + 1));
}

// The golden log from the Parts' rules.
std::vector<std::string> golden(void) {
    std::vector<std::string> g;
    uint32_t scrape_left = 0, event_timer = (uint32_t)-1;
    for (uint32_t f = 1; f <= FRAMES; f++) {
        const bool silenced = f > SILENCE_FRAME;
        if (f == PAUSE_FRAME + 1) {
            g.push_back("engine(0,0)");
            g.push_back("resume()");
        }
        // The animation tick: the run of one segment (1000 ms) started at the touch moves the
        // held sound with its object (x = key 1's 409600 times the fraction of the segment).
        if (f > TOUCH_FRAME && f <= TOUCH_FRAME + 40) {
            uint32_t n = f - TOUCH_FRAME;
            if (n < 40) {
                int64_t fraction = (int64_t)(2 * FRAME_MS * n) * 4096 / 2000;
                g.push_back(logged("place", {0, (int32_t)(100 * fraction), 0, 0, 0}));
            } else {
                g.push_back("trigger_stop(0)");
                g.push_back("silence(0)");
                g.push_back("stop(0)");
            }
        }
        if (f == TOUCH_FRAME) {
            g.push_back("silence(0)");
            g.push_back("place(0,0,0,0,0)");
            g.push_back("start(0,4,1,1)");
        }
        if (f == SCRAPE_FRAME) {
            g.push_back("impact(0,5,819)");
            g.push_back("scrape(0,6)");
            scrape_left = 200;
        }
        if (f == EVENT_FRAME) event_timer = 0;
        // The per-frame race audio.
        if (!silenced) {
            if (event_timer != (uint32_t)-1) {
                event_timer += FRAME_MS;
                if (event_timer > 300) {
                    g.push_back("random(1)");
                    event_timer = (uint32_t)-1;
                }
            }
            if (FRAME_MS < scrape_left) {
                scrape_left -= FRAME_MS;
            } else {
                g.push_back("scrape_stop(0)");
                scrape_left = 0;
            }
        }
        if (f == PAUSE_FRAME) {
            g.push_back("scrape_stop(0)"); // the fourth of the car's six stops
            g.push_back("pause()");
        }
        if (f == SILENCE_FRAME) {
            g.push_back("silence(0)");
            g.push_back("silence(1)");
            g.push_back("scrape_stop(0)");
        }
    }
    return g;
}

TEST(AudioScriptedRace, CallsMatchTheGoldenLog) {
    audio_start_library();
    plant_audio_texts();
    install_engine_table();
    audio_heap_reset();
    plant_maths_tables();
    fake_bank_loader();
    sandbox_fake(snd::KEY_ON, [](const sandbox_args& a) { R[2] = a.a[0]; }); // no bank is really open
    for (uint32_t i = 0; i < 42; i++) plant_engine_template(i, i == 0 ? "CARA" : "UNUSED", 0, 800000, 100000);
    for (uint32_t j = 0; j < 22; j++) plant_engine_set(j, "ENG", 60, 10, 90);
    guest_data_plant_values("loop_b_voices", {22, 23});
    guest_data_plant_values("emitter_case_table", {EMITTER_CASES[0], EMITTER_CASES[1], EMITTER_CASES[2], EMITTER_CASES[3],
                                                   EMITTER_CASES[4], EMITTER_CASES[5], EMITTER_CASES[0]});
    std::vector<uint32_t> contact_pairs(28, 0);
    contact_pairs[2] = 5;
    contact_pairs[3] = 6;
    guest_data_plant_values("contact_sound_pairs", contact_pairs);
    for (uint32_t i = 0; i < 12; i++) SH(emitter(i), 0xFFFF);
    plant_race_setup("TRACKA", 1, {{"CARA", 1}});
    plant_level({}, {{2000,
                      {{0, 0, 0, 0, 0, 0, 4096}, {409600, 0, 0, 0, 0, 0, 4096}, {819200, 0, 0, 0, 0, 0, 4096}},
                      0,
                      0}});
    // The track's one trigger: animation 0, one segment, a held sound of kind 4 at full volume.
    SW(TRIGGER_COUNT, 1);
    SW(TRIGGER_RECORDS, TRIGGERS);
    SW(TRIGGER_STATES, STATES);
    guest_write(TRIGGERS, std::vector<uint8_t>{0x12, 0, 0, 0, 0, 0, 1, 0, 4, 0, 255, 0}.data(), 12);
    SH(STATES, 0);
    SW(ACTOR + 4, 1);
    SW(CONTACT, BODY);
    SB(CONTACT + 36, 1);
    SW(BODY + 104, ACTOR);
    // The doubles.
    race_clock = START_CLOCK;
    sandbox_fake(RACE_CLOCK, [](const sandbox_args&) { R[2] = race_clock; });
    sandbox_fake(RACE_STATE_WORD, [](const sandbox_args&) { R[2] = 0; });
    sandbox_fake(CAR_PARAMETERS, [](const sandbox_args& a) {
        for (uint32_t k = 0; k < 3; k++) {
            SW(a.a[1] + 4 * k, 1000 * k);
            SW(a.a[2] + 4 * k, 0);
        }
        SW(a.a[3], 6000000);
        SW(a.stack(0), 4096);
        SB(a.stack(1), 0);
        SW(a.stack(2), 0);
        SW(a.stack(3), 0);
        SW(a.stack(4), 0);
    });
    sandbox_fake(CAMERA_LISTENER, [](const sandbox_args& a) {
        for (uint32_t k = 0; k < 16; k++) SW(a.a[k / 4] + 4 * (k % 4), 0);
        SW(a.a[2] + 8, 4096);
        SW(a.a[3] + 4, 4096);
    });
    sandbox_fake(TRIGGER_STOP, trigger_stop);
    // The race start, as the race module runs it.
    ASSERT_EQ(acall(RACE_START_A, {SETUP_RECORD}), 1u);
    ASSERT_EQ(sandbox_call(ANIM_SETUP), 1u);
    ASSERT_EQ(acall(ANIM_MARK, {0}), 1u) << "the track loader marks the trigger's animation";
    SW(ANIM_LAST_TICK, START_CLOCK);
    ASSERT_EQ(sandbox_call(RACE_START_B), 1u);
    ASSERT_EQ(LBU(race_voice(0)), 0u);
    ASSERT_EQ(LBU(race_voice(1)), 1u);
    log_through(EMITTER_START, "start", 4);
    log_through(EMITTER_PLACE, "place", 5);
    log_through(EMITTER_SILENCE, "silence", 1);
    log_through(EMITTER_STOP, "stop", 1);
    log_through(SECOND_START, "impact", 3);
    log_through(LOOP_B_START, "scrape", 2);
    log_through(LOOP_B_STOP, "scrape_stop", 1);
    log_through(RACE_RANDOM, "random", 1);
    log_through(PAUSE_ALL, "pause", 0);
    log_through(RESUME, "resume", 0);
    log_through(ENGINE_START, "engine", 2);
    audio_log().clear();
    for (uint32_t f = 1; f <= FRAMES; f++) {
        race_clock = START_CLOCK + FRAME_MS * f;
        if (f == PAUSE_FRAME + 1) sandbox_call(RACE_RESUME);
        sandbox_call(ANIM_TICK);
        if (f == TOUCH_FRAME) acall(TRIGGER_TOUCH, {0, ACTOR});
        if (f == TOUCH_FRAME + 5) acall(TRIGGER_TOUCH, {0, ACTOR}); // during the run: nothing
        if (f == SCRAPE_FRAME) acall(CONTACT_SOUND, {CONTACT});
        if (f == EVENT_FRAME) acall(EVENT_REQUEST, {1});
        acall(RACE_FRAME, {FRAME_MS});
        if (f == PAUSE_FRAME) sandbox_call(RACE_PAUSE);
        if (f == SILENCE_FRAME) sandbox_call(SILENCE);
    }
    std::vector<std::string> want = golden();
    EXPECT_EQ(audio_log(), want);
    if (audio_log() != want) {
        for (size_t i = 0; i < audio_log().size() && i < want.size(); i++)
            if (audio_log()[i] != want[i]) {
                ADD_FAILURE() << "first difference at call " << i << ": " << audio_log()[i] << " / " << want[i];
                break;
            }
    }
    EXPECT_EQ(LBU(STATES), 0u) << "the trigger's held sound took race voice 0";
    EXPECT_EQ(LBU(race_voice(0) + 1), 0u) << "stopped: no longer held";
    EXPECT_EQ(LBU(SILENCED), 1u);
}

} // namespace
