// The intro movie's decoding: placing decoded sound by its time stamps (gaps, overlaps,
// negative times, the 64 MiB limit), the audio callback and the playback clock, and
// damaged or hostile clips, which are logged and skipped so start-up goes on. The
// damaged clips play in a window of SDL's dummy video driver: no X server is needed.
#include <gtest/gtest.h>

#include <SDL.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/platform/movie.h"
#include "runtime/shell/intro.h"
#include "tests/support/fifo.h"
#include "tests/support/fixtures/movie.h"
#include "tests/support/tempdir.h"

namespace {
bool has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

std::string hex(int code) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08lx", (unsigned long)(uint32_t)code);
    return b;
}

// ---------------------------------------------------------------------------
// Sound placement, mono 16-bit at 1,000 frames a second: a frame is 2 bytes and 1 ms
// (10,000 units).
struct placed {
    int64_t time;
    int frames;
    uint8_t value; // every byte of the piece
};
struct placement_case {
    const char* what;
    std::vector<placed> pieces;
    std::string want; // one character a byte: '0' silence, else the piece's value as a digit
};

std::string bytes_of(const intro_audio_state& a) {
    std::string s;
    for (uint32_t i = 0; i < a.size; i++) s += (char)('0' + a.pcm[i]);
    return s;
}

TEST(IntroDecode, SoundIsPlacedByItsTimeStamps) {
    const placement_case cases[] = {
        {"one piece at zero", {{0, 2, 1}}, "1111"},
        {"pieces in a row", {{0, 2, 1}, {20000, 1, 2}}, "111122"},
        {"a gap is filled with silence", {{0, 1, 1}, {30000, 1, 2}}, "11000022"},
        {"overlap with what is stored is dropped", {{0, 3, 1}, {10000, 3, 2}}, "11111122"},
        {"a piece wholly inside is dropped", {{0, 3, 1}, {10000, 1, 2}}, "111111"},
        {"a negative time drops that many leading frames", {{-20000, 3, 1}}, "11"},
        {"a negative time past the piece drops it all", {{-50000, 3, 1}, {0, 1, 2}}, "22"},
        {"a late piece starts where its time says", {{40000, 1, 3}}, "0000000033"},
    };
    for (const placement_case& c : cases) {
        intro_audio_state a{};
        a.rate = 1000;
        a.frame_bytes = 2;
        for (const placed& p : c.pieces) {
            std::vector<uint8_t> b((size_t)p.frames * 2, p.value);
            ASSERT_EQ(intro_audio_place(&a, p.time, b.data(), b.size()), 0) << c.what;
        }
        EXPECT_EQ(bytes_of(a), c.want) << c.what;
        EXPECT_GE(a.capacity, a.size) << c.what;
        intro_free_state(nullptr, &a);
    }
}

TEST(IntroDecode, PartialSampleFramesAreCutOff) {
    intro_audio_state a{};
    a.rate = 1000;
    a.frame_bytes = 4; // stereo
    std::vector<uint8_t> b(7, 5);
    ASSERT_EQ(intro_audio_place(&a, 0, b.data(), b.size()), 0);
    EXPECT_EQ(a.size, 4u);
    intro_free_state(nullptr, &a);
}

TEST(IntroDecode, SoundPastSixtyFourMebibytesIsRefused) {
    // 1,000,000 frames a second, 2 bytes a frame: 4 MiB pieces one after the other.
    intro_audio_state a{};
    a.rate = 1000000;
    a.frame_bytes = 2;
    const size_t piece = 4u << 20;
    std::vector<uint8_t> b(piece, 7);
    int64_t t = 0;
    int pieces = 0, rc = 0;
    while ((rc = intro_audio_place(&a, t, b.data(), b.size())) == 0 && pieces < 40) {
        pieces++;
        t += (int64_t)(piece / 2) * 10; // 10 units a frame
    }
    EXPECT_EQ(rc, PLATFORM_MOVIE_NO_MEMORY);
    EXPECT_EQ(pieces, 16);
    EXPECT_EQ(a.size, INTRO_AUDIO_MAX);
    EXPECT_LE(a.capacity, INTRO_AUDIO_MAX);
    intro_free_state(nullptr, &a);
}

TEST(IntroDecode, TimeStampsThatLieAreRefusedWithoutOverflow) {
    intro_audio_state a{};
    a.rate = 48000;
    a.frame_bytes = 4;
    std::vector<uint8_t> b(64, 1);
    ASSERT_EQ(intro_audio_place(&a, 0, b.data(), b.size()), 0);
    // Far in the future: refused as damage, not 64 MiB of silence or a wrapped position.
    EXPECT_EQ(intro_audio_place(&a, 11 * PLATFORM_MOVIE_UNITS, b.data(), b.size()), PLATFORM_MOVIE_BAD_TYPE);
    EXPECT_EQ(intro_audio_place(&a, INT64_MAX, b.data(), b.size()), PLATFORM_MOVIE_BAD_TYPE);
    // Far in the past: all of it lies before the start.
    EXPECT_EQ(intro_audio_place(&a, INT64_MIN, b.data(), b.size()), 0);
    EXPECT_EQ(a.size, 64u);
    // Nine seconds on is a gap of silence like any other.
    EXPECT_EQ(intro_audio_place(&a, 9 * PLATFORM_MOVIE_UNITS, b.data(), b.size()), 0);
    EXPECT_EQ(a.size, 9u * 48000 * 4 + 64);
    intro_free_state(nullptr, &a);
}

// ---------------------------------------------------------------------------
uint64_t clock_ns;
uint64_t test_now(void) { return clock_ns; }
uint64_t test_frequency(void) { return 1000000000u; }
void test_sleep(uint32_t ms) { clock_ns += (uint64_t)ms * 1000000u; }

TEST(IntroDecode, CallbackCopiesTheSoundThenSilenceAndTheClockLagsOneBlock) {
    intro_time = {test_now, test_frequency, test_sleep};
    intro_audio_state a{};
    a.rate = 1000;
    a.frame_bytes = 2;
    std::vector<uint8_t> b(300, 9); // 150 frames
    ASSERT_EQ(intro_audio_place(&a, 0, b.data(), b.size()), 0);
    a.last_block = 100; // as the device reported
    EXPECT_EQ(intro_audio_clock(&a, 0, test_frequency()), 0) << "before the first callback";

    std::vector<uint8_t> out(200, 0xEE);
    clock_ns = 1000000000u;
    intro_audio_callback(&a, out.data(), 200);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[199], 9);
    EXPECT_EQ(a.frames_before, 0u);
    EXPECT_EQ(a.last_block, 100u);
    // Within the first block nothing has been heard yet.
    EXPECT_EQ(intro_audio_clock(&a, clock_ns + 50000000u, test_frequency()), 0);

    clock_ns += 100000000u;
    intro_audio_callback(&a, out.data(), 200);
    EXPECT_EQ(out[99], 9) << "the last 50 frames of sound";
    EXPECT_EQ(out[100], 0) << "then silence";
    EXPECT_EQ(out[199], 0);
    EXPECT_EQ(a.read_pos, 300u);
    EXPECT_EQ(a.frames_before, 100u);
    // 25 ms into the second block: 125 frames played, one block of latency off.
    EXPECT_EQ(intro_audio_clock(&a, clock_ns + 25000000u, test_frequency()), 250000);
    // The clock never runs past the block the device has.
    EXPECT_EQ(intro_audio_clock(&a, clock_ns + 900000000u, test_frequency()), 1000000);
    EXPECT_EQ(intro_silent_clock(5, 5 + 40000000u, test_frequency()), 400000);
    intro_free_state(nullptr, &a);
    intro_time_set_defaults();
}

// ---------------------------------------------------------------------------
std::vector<int> presented;
void count_present(const uint32_t* picture, int width, int) {
    presented.push_back(picture ? movie_frame_number(picture, width) : -1);
}

class IntroDamage : public ::testing::Test {
protected:
    void SetUp() override {
        presented.clear();
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("intro", 0, 0, 64, 64, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        intro_time = {test_now, test_frequency, test_sleep};
    }
    void TearDown() override {
        intro_time_set_defaults();
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        ::unsetenv("SDL_VIDEODRIVER");
    }
    int play(const std::string& path, std::string* log) {
        ::testing::internal::CaptureStderr();
        int r = intro_play(window, path.c_str(), count_present);
        *log = ::testing::internal::GetCapturedStderr();
        return r;
    }
    std::string good_clip(const movie_spec& spec = movie_spec{}) {
        std::string path = dir.file("good.mp4");
        EXPECT_EQ(movie_write(path, spec), "");
        return read_file(path);
    }
    temp_dir dir;
    SDL_Window* window = nullptr;
};
} // namespace

TEST_F(IntroDamage, MissingFileIsLoggedAndSkipped) {
    std::string log;
    EXPECT_EQ(play(dir.file("resources/Intro.mp4"), &log), 0);
    EXPECT_EQ(log, "intro: " + dir.file("resources/Intro.mp4") + " missing; continuing\n");
    EXPECT_TRUE(presented.empty());
}

// A FIFO, a folder or a device in the movie's place is no movie: missing, at once (the
// start-up never waits for a writer), and the reader itself refuses to open one.
TEST_F(IntroDamage, FifoFolderOrDeviceAsTheMovieIsMissingAtOnce) {
    struct row {
        const char* what;
        std::string make; // shell command run in the folder
    } rows[] = {{"FIFO", "mkfifo Intro.mp4"}, {"folder", "mkdir Intro.mp4"},
                {"link to /dev/zero", "ln -s /dev/zero Intro.mp4"}};
    for (const row& r : rows) {
        const std::string path = dir.file("Intro.mp4");
        ASSERT_EQ(run_command("cd '" + dir.path + "' && rm -rf Intro.mp4 && " + r.make), 0) << r.what;
        std::string log;
        int result = -2;
        // A reader that waits for a writer waits until the helper opens one, for ever without
        // it; the bound only has to be far above an open's time on a loaded machine (the
        // first open loads the movie libraries).
        EXPECT_TRUE(finishes_within(10000, {path}, [&] { result = play(path, &log); })) << r.what;
        EXPECT_EQ(result, 0) << r.what;
        EXPECT_EQ(log, "intro: " + path + " missing; continuing\n") << r.what;
        platform_movie* reader = nullptr;
        EXPECT_TRUE(finishes_within(10000, {path}, [&] {
            EXPECT_LT(platform_movie_open(path.c_str(), 1, &reader), 0) << r.what;
        })) << r.what;
        EXPECT_EQ(reader, nullptr) << r.what;
    }
    EXPECT_TRUE(presented.empty());
}

TEST_F(IntroDamage, TruncatedOrCorruptedClipLogsTheDecodeErrorAndGoesOn) {
    std::string good = good_clip();
    struct damage {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut in half", good.substr(0, good.size() / 2)},
        {"cut after the header", good.substr(0, 40)},
        {"empty", ""},
        {"header overwritten", std::string(64, '\xAB') + good.substr(64)},
        {"not a movie", std::string(5000, 'x')},
    };
    for (const damage& d : cases) {
        presented.clear();
        std::string path = dir.put("damaged.mp4", d.bytes);
        std::string log;
        EXPECT_EQ(play(path, &log), 0) << d.what;
        EXPECT_TRUE(has(log, "intro: frames=0, status=error\n")) << d.what << "\n" << log;
        EXPECT_TRUE(has(log, "intro: decode error 0x")) << d.what << "\n" << log;
        EXPECT_TRUE(has(log, "; continuing\nintro: late frames dropped=0\n")) << d.what << "\n" << log;
        EXPECT_TRUE(presented.empty() || presented.back() == -1) << d.what;
    }
}

TEST_F(IntroDamage, BytesFlippedInsideTheMoviePlayOrFailButNeverOverrun) {
    std::string good = good_clip();
    for (size_t at : {good.size() / 5, good.size() / 3, good.size() / 2, good.size() - 200}) {
        std::string bad = good;
        for (size_t i = at; i < at + 64 && i < bad.size(); i++) bad[i] = (char)(bad[i] ^ 0x5A);
        std::string path = dir.put("flipped.mp4", bad);
        std::string log;
        presented.clear();
        EXPECT_EQ(play(path, &log), 0) << at;
        EXPECT_TRUE(has(log, "status=finished\n") || has(log, "status=error\n")) << at << "\n" << log;
        EXPECT_TRUE(has(log, "intro: late frames dropped=")) << log;
    }
}

TEST_F(IntroDamage, PictureWiderThan4096IsRefusedBeforeAnyBufferIsSized) {
    movie_spec spec;
    spec.width = 4112;
    spec.height = 16;
    spec.frames = 2;
    spec.audio = false;
    std::string path = dir.file("wide.mp4");
    ASSERT_EQ(movie_write(path, spec), "");
    std::string log;
    EXPECT_EQ(play(path, &log), 0);
    EXPECT_TRUE(has(log, "intro: format update failed " + hex(PLATFORM_MOVIE_BAD_ARGUMENT) + "\n")) << log;
    EXPECT_TRUE(has(log, "intro: decode error " + hex(PLATFORM_MOVIE_BAD_ARGUMENT) + "; continuing\n")) << log;
    EXPECT_FALSE(has(log, "video format RGB32")) << log;
}

TEST_F(IntroDamage, PicturesWhoseTimeStampsJumpAnHourAheadEndTheMovie) {
    movie_spec spec;
    spec.raw_bottom_up = true;
    spec.audio = false;
    spec.gap_at = 30;
    spec.gap_seconds = 3600;
    std::string path = dir.file("jump.mov");
    ASSERT_EQ(movie_write(path, spec), "");
    std::string log;
    uint64_t before = clock_ns;
    EXPECT_EQ(play(path, &log), 0);
    ASSERT_EQ(presented.size(), 31u) << log;
    EXPECT_EQ(presented[29], 29);
    EXPECT_TRUE(has(log, "intro: frames=30, status=error\n")) << log;
    EXPECT_TRUE(has(log, "intro: decode error " + hex(PLATFORM_MOVIE_BAD_TYPE) + "; continuing\n")) << log;
    EXPECT_LT(clock_ns - before, 2000000000u) << "it did not wait for the hour";
}
