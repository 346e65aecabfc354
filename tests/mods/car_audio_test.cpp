// Custom car audio: the clip file names, WAV files read within their limits (stereo averaged,
// too long or too fast refused with their line), replacements and the clip limit, the voice
// tags and the clip chosen at key-on (the engine layer falling back to the engine), and the
// whole road on the game's own routines: the engine start tags its voices, the game's looped
// key-on and the sound library's key-on keep or drop the tags, the library's flush keys the
// sound processor, which plays the car's clip (heard in the audio dump).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/audio/car_audio_seam.h"
#include "runtime/audio/spu.h"
#include "runtime/guest/hooks.h"
#include "runtime/mods/car_audio.h"
#include "runtime/mods/car_catalog.h"
#include "tests/mods/cars.h"
#include "tests/recomp/game_audio_support.h"
#include "tests/support/fixtures/wav.h"
#include "tests/support/param_print.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int CAR = 41;
constexpr uint32_t MODEL = 0x80160000u, VISUAL = 0x80160100u;

std::vector<int16_t> constant(uint32_t frames, int16_t value, uint16_t channels = 1) {
    return std::vector<int16_t>((size_t)frames * channels, value);
}

struct Folder {
    temp_dir dir;
    std::string wav(const std::string& name, uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples) {
        wav_spec s;
        s.rate = rate;
        s.channels = channels;
        s.samples = samples;
        std::string p = dir.file(name);
        EXPECT_TRUE(wav_write(p, s));
        return p;
    }
};

std::string load_logged(int id, const std::string& folder) {
    ::testing::internal::CaptureStderr();
    car_audio_load(id, folder.c_str());
    return ::testing::internal::GetCapturedStderr();
}

std::vector<car_audio_stored_clip> clips_of(int id) {
    int n = 0;
    const car_audio_stored_clip* c = car_audio_clips(id, &n);
    return std::vector<car_audio_stored_clip>(c, c + n);
}

struct CarAudio : CatalogTest {
    Folder folder;
    void SetUp() override {
        CatalogTest::SetUp();
        car_audio_reset();
        car_audio_set_detach(nullptr);
        unsetenv("SK_CAR_AUDIO_LOG");
    }
    void TearDown() override {
        car_audio_reset();
        unsetenv("SK_CAR_AUDIO_LOG");
        CatalogTest::TearDown();
    }
};

} // namespace

// ---------------------------------------------------------------------------
// File names

struct name_case {
    const char* name;
    int kind, loop, program, tone;
    uint32_t event;
};
[[maybe_unused]] void PrintTo(const name_case& c, std::ostream* os) { *os << c.name; }
struct CarAudioNames : ::testing::TestWithParam<name_case> {};

TEST_P(CarAudioNames, EachFileNameStandsForOneClipKey) {
    const name_case& c = GetParam();
    car_audio_stored_clip clip;
    int r = car_audio_name_clip(c.name, &clip);
    ASSERT_EQ(r, c.kind ? 1 : 0);
    if (!r) return;
    EXPECT_EQ(clip.kind, c.kind);
    EXPECT_EQ(clip.play.loop, c.loop);
    EXPECT_EQ(clip.program, c.program);
    EXPECT_EQ(clip.tone, c.tone);
    EXPECT_EQ(clip.event, c.event);
    EXPECT_EQ(clip.reserved, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CarAudioNames,
    ::testing::Values(name_case{"engine.wav", 1, 1, -1, -1, 0}, name_case{"ENGINE.WAV", 1, 1, -1, -1, 0},
                      name_case{"engine_layer.wav", 2, 1, -1, -1, 0}, name_case{"announce.wav", 3, 0, -1, -1, 0},
                      name_case{"Announcer.Wav", 3, 0, -1, -1, 0}, name_case{"sample_3_07.wav", 4, -1, 3, 7, 0},
                      name_case{"sample_100_27.wav", 4, -1, 100, 27, 0}, name_case{"sample_127_127.wav", 4, -1, 127, 127, 0},
                      name_case{"sample_3_200.wav", 0, 0, 0, 0, 0}, name_case{"sample_128_0.wav", 0, 0, 0, 0, 0},
                      name_case{"sample_3_7.wav.bak", 0, 0, 0, 0, 0}, name_case{"sample_-1_2.wav", 0, 0, 0, 0, 0},
                      name_case{"sample_3.wav", 0, 0, 0, 0, 0}, name_case{"sample__7.wav", 0, 0, 0, 0, 0},
                      name_case{"event_80016078.wav", 5, -1, -1, -1, 0x80016078u},
                      name_case{"EVENT_8001A824.WAV", 5, -1, -1, -1, 0x8001A824u},
                      name_case{"event_123456789.wav", 0, 0, 0, 0, 0}, name_case{"event_.wav", 0, 0, 0, 0, 0},
                      name_case{"event_zz.wav", 0, 0, 0, 0, 0}, name_case{"engine.wav ", 0, 0, 0, 0, 0},
                      name_case{"motor.wav", 0, 0, 0, 0, 0}, name_case{"engine", 0, 0, 0, 0, 0}));

// ---------------------------------------------------------------------------
// Loading

TEST_F(CarAudio, AFoldersClipsLoadInNameOrderAndStereoIsAveraged) {
    folder.wav("ENGINE.WAV", 22050, 1, constant(100, 1000));
    // Left and right averaged, truncated toward zero: (3 + -4) / 2 = 0, (-3 + -4) / 2 = -3.
    folder.wav("sample_3_07.wav", 48000, 2, {3, -4, -3, -4, 32767, 32767, -32768, -32767});
    folder.wav("event_80016078.wav", 8000, 1, constant(8000, 5));
    folder.dir.put("sample_3_7.wav.bak", "x");
    folder.dir.put("notes.txt", "x");
    std::string log = load_logged(CAR, folder.dir.path);
    EXPECT_EQ(log, "car-audio: loaded id=41 ENGINE.WAV (22050 Hz, 100 frames)\n"
                   "car-audio: loaded id=41 event_80016078.wav (8000 Hz, 8000 frames)\n"
                   "car-audio: loaded id=41 sample_3_07.wav (48000 Hz, 4 frames)\n");
    std::vector<car_audio_stored_clip> c = clips_of(CAR);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].kind, CAR_CLIP_ENGINE);
    EXPECT_EQ(c[2].kind, CAR_CLIP_SAMPLE);
    EXPECT_EQ(std::vector<int16_t>(c[2].play.samples, c[2].play.samples + 4), (std::vector<int16_t>{0, -3, 32767, -32767}));
    EXPECT_EQ(car_audio_pcm_bytes(), 2u * (100 + 8000 + 4));

    // The same folder again replaces the clips: the budget does not grow, and the sound
    // processor lets go of the old samples first.
    static int detached;
    detached = 0;
    car_audio_set_detach([] { detached++; });
    load_logged(CAR, folder.dir.path);
    EXPECT_EQ(clips_of(CAR).size(), 3u);
    EXPECT_EQ(car_audio_pcm_bytes(), 2u * (100 + 8000 + 4));
    EXPECT_EQ(detached, 3);
    car_audio_reset();
    EXPECT_EQ(detached, 4);
    EXPECT_TRUE(clips_of(CAR).empty());
    EXPECT_EQ(car_audio_pcm_bytes(), 0u);
}

// The limits of a clip file: each refused file is named and the car keeps the game's sound.
struct limit_case {
    const char* what;
    uint32_t rate;
    uint16_t channels;
    uint32_t frames;
    bool loads;
};
SK_PRINT_CASE(limit_case, what)
struct CarAudioLimits : CarAudio, ::testing::WithParamInterface<limit_case> {};

TEST_P(CarAudioLimits, FilesOutsideTheLimitsAreRefusedWithTheirLine) {
    const limit_case& c = GetParam();
    folder.wav("engine.wav", c.rate, c.channels, constant(c.frames, 7, c.channels));
    std::string log = load_logged(CAR, folder.dir.path);
    if (c.loads) {
        ASSERT_EQ(clips_of(CAR).size(), 1u) << log;
        EXPECT_EQ(clips_of(CAR)[0].play.frames, c.frames);
        EXPECT_EQ(clips_of(CAR)[0].play.rate, c.rate);
    } else {
        EXPECT_EQ(log, "car-audio: invalid/oversized WAV engine.wav; original retained\n");
        EXPECT_TRUE(clips_of(CAR).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CarAudioLimits,
    ::testing::Values(limit_case{"10 s stereo at 48 kHz: 480,000 mono frames", 48000, 2, 480000, true},
                      limit_case{"30 s at 8 kHz", 8000, 1, 240000, true},
                      limit_case{"31 s at 8 kHz", 8000, 1, 248000, false},
                      limit_case{"7999 Hz", 7999, 1, 100, false}, limit_case{"192000 Hz", 192000, 1, 100, true},
                      limit_case{"192001 Hz", 192001, 1, 100, false}, limit_case{"three channels", 44100, 3, 100, false},
                      limit_case{"no frame", 44100, 1, 0, false},
                      limit_case{"22 s at 192 kHz: past 4,194,304 frames", 192000, 1, 4224000, false},
                      limit_case{"4,194,304 frames at 192 kHz", 192000, 1, 4194304, true}));

TEST_F(CarAudio, FilesThatAreNoWavAreRefusedAndUnknownNamesIgnored) {
    folder.dir.put("engine.wav", "RIFF but not really a wave file at all");
    folder.dir.put("sample_1_1.wav", "");
    folder.wav("music.wav", 44100, 1, constant(10, 1));
    std::string log = load_logged(CAR, folder.dir.path);
    EXPECT_EQ(log, "car-audio: invalid/oversized WAV engine.wav; original retained\n"
                   "car-audio: invalid/oversized WAV sample_1_1.wav; original retained\n");
    EXPECT_TRUE(clips_of(CAR).empty());
    EXPECT_EQ(load_logged(CAR, folder.dir.file("missing")), "") << "a folder that is not there";
    EXPECT_EQ(load_logged(300, folder.dir.path), "") << "ids above 255";
}

// A car holds 128 clips; a clip of a new key beyond that is refused, one of a known key still
// replaces.
TEST_F(CarAudio, ACarHoldsAtMost128Clips) {
    for (int p = 0; p < 128; p++) folder.wav("sample_" + std::to_string(p) + "_0.wav", 8000, 1, constant(2, 1));
    folder.wav("sample_1_1.wav", 8000, 1, constant(2, 1));
    std::string log = load_logged(CAR, folder.dir.path);
    EXPECT_EQ(clips_of(CAR).size(), 128u);
    // In name order sample_9_0.wav comes last: the 129th clip.
    size_t at = log.find("car-audio: too many clips for id=41\n");
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(log.find("too many", at + 20), std::string::npos) << "once";
    EXPECT_EQ(log.find("loaded id=41 sample_9_0.wav"), std::string::npos);
    EXPECT_NE(log.find("loaded id=41 sample_1_1.wav"), std::string::npos);
    // Reloading replaces the 128 kept ones and refuses the last again.
    log = load_logged(CAR, folder.dir.path);
    EXPECT_EQ(clips_of(CAR).size(), 128u);
    EXPECT_NE(log.find("too many clips for id=41"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Tags and the clip chosen at key-on

struct CarAudioTags : CarAudio {
    void SetUp() override {
        CarAudio::SetUp();
        // Car slot 0 races car 41 (its model record in the car object table).
        SW(0x8011D3C0u, MODEL);
        SW(MODEL + 16, VISUAL);
        SB(VISUAL + 16, CAR);
        car_audio_install();
    }
    void TearDown() override {
        car_audio_seam_set_defaults();
        spu_hooks_set_defaults();
        CarAudio::TearDown();
    }
    // The registers of a car-sound routine about to key a voice on.
    static void tag(uint32_t voice, uint32_t slot, uint32_t kind, uint32_t program = 0, uint32_t tone = 0,
                    uint32_t event = 0x80016078u, uint32_t ra = 0x80016078u) {
        R[4] = voice;
        R[6] = program;
        R[7] = tone;
        R[31] = ra;
        car_audio_tag(slot, kind, event);
    }
    static const car_audio_clip* take(int voice) { return car_audio_take(voice); }
    // The i-th clip of the car, in load order.
    static const car_audio_clip* clip(size_t i) {
        int n;
        return &car_audio_clips(CAR, &n)[i].play;
    }
};

// The engine start keys two voices: the one on the car's own voice number is the engine, the
// other the layer, which falls back to the engine clip when the car has no layer.
TEST_F(CarAudioTags, EngineVoicesAndTheLayersFallbackToTheEngine) {
    folder.wav("engine.wav", 44100, 1, constant(10, 1));
    load_logged(CAR, folder.dir.path);
    tag(0, 0, 1);
    EXPECT_EQ(car_audio_pending[0].kind, CAR_CLIP_ENGINE);
    tag(6, 0, 1);
    EXPECT_EQ(car_audio_pending[6].kind, CAR_CLIP_LAYER);
    EXPECT_EQ(take(0), clip(0));
    EXPECT_EQ(take(6), clip(0)) << "the layer plays the engine";
    EXPECT_EQ(take(6), nullptr) << "a tag is taken once";
    // With a layer clip the layer plays its own.
    folder.wav("engine_layer.wav", 44100, 1, constant(10, 2));
    load_logged(CAR, folder.dir.path);
    tag(6, 0, 1);
    EXPECT_EQ(take(6), clip(1));
}

// Preferences: a matching sample clip, then the clip of the tag's kind, then a matching event
// clip; sounds of kind 0 get nothing else.
TEST_F(CarAudioTags, SampleBeforeKindBeforeEvent) {
    folder.wav("announce.wav", 44100, 1, constant(10, 1));
    folder.wav("event_80016078.wav", 44100, 1, constant(10, 2));
    folder.wav("sample_5_2.wav", 44100, 1, constant(10, 3));
    folder.wav("engine.wav", 44100, 1, constant(10, 4));
    load_logged(CAR, folder.dir.path); // announce, engine, event, sample
    struct c {
        const char* what;
        uint32_t voice, kind, program, tone, event;
        int clip; // index, -1 none
    };
    for (const c& k : std::vector<c>{{"sample of the tag", 3, 3, 5, 2, 0x80016078u, 3},
                                     {"announcer by kind", 3, 3, 5, 3, 0x80016078u, 0},
                                     {"event of the routine", 3, 0, 1, 1, 0x80016078u, 2},
                                     {"kind 0 of another routine", 3, 0, 1, 1, 0x80016280u, -1},
                                     {"engine by kind on its own voice", 0, 1, 9, 9, 0x80015EBCu, 1}}) {
        tag(k.voice, 0, k.kind, k.program, k.tone, k.event);
        EXPECT_EQ(take((int)k.voice), k.clip < 0 ? nullptr : clip((size_t)k.clip)) << k.what;
    }
}

// The car a slot sounds for: the car object table's model in a race, the players' chosen cars
// in the front end (slots 0 and 1 only); slots 6 and 7 have no row in the table (the words
// after it are the palette rows) and nothing else to go by.
TEST_F(CarAudioTags, TheSlotsCarComesFromTheObjectTableOrThePlayersChoice) {
    folder.wav("engine.wav", 44100, 1, constant(10, 1));
    load_logged(CAR, folder.dir.path);
    constexpr uint32_t PROFILE = 0x80110000u;
    SW(0x800D2768u, PROFILE);
    SB(PROFILE + 32, CAR);
    // Palette words that would read as a model record of car 41 if taken for one.
    SW(0x8011D3C0u + 12 * 6, MODEL);
    SW(0x8011D3C0u + 12 * 7, MODEL);
    struct c {
        uint32_t slot;
        bool custom;
    };
    for (const c& k : std::vector<c>{{0, true}, {1, true}, {2, false}, {6, false}, {7, false}, {8, false}}) {
        tag(k.slot, k.slot, 1);
        EXPECT_EQ(take((int)k.slot) != nullptr, k.custom) << "slot " << k.slot;
    }
    // Without a model the first slot falls back to player 1's choice, a model record outside
    // RAM counts as none.
    SW(0x8011D3C0u, 0x1F801000u);
    tag(0, 0, 1);
    EXPECT_EQ(take(0), nullptr) << "player 1 has no profile";
    SW(0x800D2764u, PROFILE);
    tag(0, 0, 1);
    EXPECT_NE(take(0), nullptr);
    // Voices outside 0..23 are neither tagged nor taken.
    tag(24, 0, 1);
    EXPECT_EQ(take(24), nullptr);
    tag(0xFFFF, 0, 1);
    for (const car_audio_voice_tag& t : car_audio_pending) EXPECT_EQ(t.set, 0);
}

TEST_F(CarAudioTags, TheGuardsDropATagUnlessTheKeyOnComesFromItsCaller) {
    struct c {
        const char* what;
        bool wrapper; // the looped key-on's guard, else the library's
        uint32_t ra;
        bool kept;
    };
    for (const c& k : std::vector<c>{{"looped key-on from the tagging routine", true, 0x80016078u, true},
                                     {"looped key-on from elsewhere", true, 0x80016280u, false},
                                     {"library key-on from the tagging routine", false, 0x80016078u, true},
                                     {"library key-on from the looped key-on", false, 0x8001A8DBu, true},
                                     {"library key-on from just past the looped key-on", false, 0x8001A8DCu, false},
                                     {"library key-on from elsewhere", false, 0x800157F8u, false}}) {
        tag(5, 0, 0);
        R[4] = 5;
        R[31] = k.ra;
        if (k.wrapper) car_audio_before_wrapper();
        else car_audio_before_sdk();
        EXPECT_EQ(car_audio_pending[5].set, k.kept ? 1 : 0) << k.what;
    }
}

TEST_F(CarAudioTags, EveryTaggedKeyOnIsLoggedWhenAsked) {
    folder.wav("engine.wav", 44100, 1, constant(10, 1));
    load_logged(CAR, folder.dir.path);
    setenv("SK_CAR_AUDIO_LOG", "1", 1);
    tag(0, 0, 1, 2, 3, 0x80015EBCu);
    ::testing::internal::CaptureStderr();
    take(0);
    tag(4, 0, 0, 7, 1, 0x80016280u);
    take(4);
    take(4); // no tag: nothing to say
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "car-audio: id=41 slot=0 voice=0 kind=1 sample_2_3.wav event_80015ebc.wav CUSTOM\n"
              "car-audio: id=41 slot=0 voice=4 kind=0 sample_7_1.wav event_80016280.wav ORIGINAL\n");
}

// ---------------------------------------------------------------------------
// On the game's routines, the sound library and the sound processor

namespace {

using namespace audio_test;

constexpr uint32_t BANK_HEADER = 0x80170000u, BANK_SAMPLES = 0x80174000u, NAME = 0x80178000u;

struct CarAudioRoad : ::testing::Test {
    Folder folder;
    void SetUp() override {
        audio_start_library();
        plant_audio_texts();
        std::memset(car_catalog_mem, 0, sizeof car_catalog_mem);
        plant_game_cars();
        car_catalog_init();
        ASSERT_EQ(CatalogTest::add(CAR, "zed", 3, "Zed"), 1);
        car_audio_reset();
        car_audio_install();
        // A bank in slot 0 whose tones play silent sample blocks; effect 0 = tone 0, program 0.
        bank_write(BANK_HEADER, plain_bank(2, 2));
        std::vector<uint8_t> silent(64, 0);
        guest_write(BANK_SAMPLES, silent.data(), (uint32_t)silent.size());
        ASSERT_EQ(sound_call(snd::BANK_OPEN, BANK_HEADER, 0), 0u);
        ASSERT_EQ(sound_call(snd::BANK_TRANSFER, BANK_SAMPLES, 0), 0u);
        ASSERT_EQ(sound_call(snd::BANK_WAIT, 1), 1u);
        guest_write_words(effect(0), {0, 0, 60, 0});
        plant_engine_set(3, "ENG", 60, 0, 0);
        SH(car_record(0) + SET_FIELD, 3);
        SH(car_record(0) + BANK_FIELD, 0);
        SB(HUMAN_CARS, 1);
        SB(LOOP_POOL, 6);
        // Car slot 0 races car 41.
        SW(0x8011D3C0u, MODEL);
        SW(MODEL + 16, VISUAL);
        SB(VISUAL + 16, CAR);
    }
    void TearDown() override {
        car_audio_reset();
        spu_hooks_set_defaults();
        car_audio_seam_set_defaults();
    }
    // The output of n vertical blanks from the audio dump.
    std::vector<int16_t> dumped(int n) {
        std::string path = folder.dir.file("dump.raw");
        setenv("SK_AUDIODUMP", path.c_str(), 1);
        spu_forget_environment();
        for (int i = 0; i < n; i++) audio_next_blank();
        spu_forget_environment();
        unsetenv("SK_AUDIODUMP");
        std::string bytes = read_file(path);
        std::vector<int16_t> out(bytes.size() / 2);
        for (size_t i = 0; i < out.size(); i++) out[i] = (int16_t)((uint8_t)bytes[2 * i] | (uint8_t)bytes[2 * i + 1] << 8);
        return out;
    }
    static int16_t peak(const std::vector<int16_t>& s) {
        int16_t p = 0;
        for (int16_t v : s) p = std::max<int16_t>(p, (int16_t)std::abs(v));
        return p;
    }
};

} // namespace

// The engine start tags both engine voices; the game's looped key-on and the library's key-on
// keep the tags; the library's flush keys the sound processor, which plays the car's engine
// clip on both (the layer has no clip of its own).
TEST_F(CarAudioRoad, AnEngineStartPlaysTheCarsEngineClipOnBothVoices) {
    folder.wav("engine.wav", 44100, 1, constant(44100, 12000));
    ::testing::internal::CaptureStderr();
    car_audio_load(CAR, folder.dir.path.c_str());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(acall(ENGINE_START, {0x100, 0}), 1u);
    EXPECT_EQ(car_audio_pending[0].set, 1);
    EXPECT_EQ(car_audio_pending[6].kind, CAR_CLIP_LAYER);
    // The engine starts silent; the engine update would raise its volumes.
    sound_call(snd::SET_VOLUMES, 0, 127, 127);
    sound_call(snd::SET_VOLUMES, 6, 127, 127);
    std::vector<int16_t> out = dumped(6);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(spu.vc[0].car_clip, 1) << "the engine voice plays the clip";
    EXPECT_EQ(spu.vc[6].car_clip, 1) << "the layer falls back to the engine clip";
    EXPECT_EQ(spu.vc[0].pcm_frames, 44100u);
    EXPECT_EQ(spu.vc[0].pcm_loop, 1);
    EXPECT_GT(peak(out), 1000) << "the clip is heard";
    for (const car_audio_voice_tag& t : car_audio_pending) EXPECT_EQ(t.set, 0) << "every tag was taken";
}

// Without a clip the same engine start plays the game's sample (silent blocks here).
TEST_F(CarAudioRoad, WithoutAClipTheGamesSampleIsPlayed) {
    EXPECT_EQ(acall(ENGINE_START, {0x100, 0}), 1u);
    sound_call(snd::SET_VOLUMES, 0, 127, 127);
    std::vector<int16_t> out = dumped(6);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(spu.vc[0].car_clip, 0);
    EXPECT_LT(peak(out), 100);
}

// A tag left on a voice by a car-sound routine that did not key it on is dropped when another
// routine keys that voice: the one-shot effect's key-on plays the game's sound.
TEST_F(CarAudioRoad, AStaleTagIsDroppedByTheLibrarysKeyOn) {
    folder.wav("event_80016078.wav", 44100, 1, constant(44100, 12000));
    folder.wav("sample_0_0.wav", 44100, 1, constant(44100, 12000));
    ::testing::internal::CaptureStderr();
    car_audio_load(CAR, folder.dir.path.c_str());
    ::testing::internal::GetCapturedStderr();
    // The positional start's tag on voice 14, left without its key-on.
    R[4] = 14;
    R[6] = 0;
    R[7] = 0;
    R[31] = POSITIONAL_START;
    car_audio_tag(0, 0, POSITIONAL_START);
    ASSERT_EQ(car_audio_pending[14].set, 1);
    log_fake(ALLOCATE_VOICE, "allocate", 2, [](const sandbox_args&) { return 14u; });
    SW(EFFECT_VOLUME, 127);
    EXPECT_EQ(acall(ONE_SHOT, {0, 5, 4096}), 1u);
    EXPECT_EQ(car_audio_pending[14].set, 0) << "dropped at the library's key-on";
    dumped(2);
    EXPECT_EQ(spu.vc[14].car_clip, 0);
}

// The engine set-up of a mod car takes its donor's engine template.
TEST_F(CarAudioRoad, TheEngineSetUpOfAModCarUsesItsDonorsTemplate) {
    plant_engine_template(0, "gcar03", 3, 9000, 1000);
    guest_write_string(NAME, "zed");
    EXPECT_EQ(acall(ENGINE_RANGE, {0, NAME}), 1u) << "found through the donor's name";
    guest_write_string(NAME, "nobody");
    EXPECT_EQ(acall(ENGINE_RANGE, {0, NAME}), 0u);
    car_audio_seam_set_defaults();
    guest_write_string(NAME, "zed");
    EXPECT_EQ(acall(ENGINE_RANGE, {0, NAME}), 0u) << "without custom car audio the name stays";
}
