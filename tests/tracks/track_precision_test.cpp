// Transform precision on the geometry library's real matrix times long vector routine:
// out-of-range vectors repaired in 64 bits with floor rounding into the output words and
// registers 8..10, in-range calls and calls off a custom track left to the routine, the bad
// addresses that leave it alone; the race view's capture bounds and its composition with the
// game's camera; the car view repair only on a matching product. And the race state: when a
// custom track is in force, and the actor slots.
#include "runtime/tracks/track_precision_repair.h"
#include "tests/tracks/track_runtime.h"

using namespace track_runtime_test;

namespace {

constexpr uint32_t APPLY_MATRIX_LV = 0x800A2BA8u;
constexpr uint32_t MATRIX = 0x80170000u, VECTOR = 0x80170020u, OUT = 0x80170040u;
constexpr uint32_t SCRATCH = 0x1F800000u;

struct Precision : GuestTrack {
    void SetUp() override {
        GuestTrack::SetUp();
        in_force_made(make_track(square(-100, -100, 100, 100, 0)));
    }
    void matrix(uint32_t at, const std::array<int16_t, 9>& m) {
        for (int i = 0; i < 9; i++) SH(at + 2 * i, (uint16_t)m[i]);
    }
    // The routine on (m, v): the three output words.
    std::array<int32_t, 3> apply(const std::array<int16_t, 9>& m, const std::array<int32_t, 3>& v,
                                 uint32_t mat = MATRIX, uint32_t vec = VECTOR, uint32_t out = OUT) {
        matrix(mat, m);
        for (int i = 0; i < 3; i++) SW(vec + 4 * i, (uint32_t)v[i]);
        for (int i = 0; i < 3; i++) SW(out + 4 * i, 0xDEADBEEFu);
        R[4] = mat;
        R[5] = vec;
        R[6] = out;
        EXPECT_EQ(sandbox_call(APPLY_MATRIX_LV), out);
        return {word(out), word(out + 4), word(out + 8)};
    }
    static std::array<int32_t, 3> exact(const std::array<int16_t, 9>& m, const std::array<int32_t, 3>& v) {
        std::array<int32_t, 3> r;
        for (int i = 0; i < 3; i++) {
            int64_t s = 0;
            for (int j = 0; j < 3; j++) s += (int64_t)m[3 * i + j] * v[j];
            // Floor division by 4096, written without a shift.
            int64_t q = s / 4096;
            if (s % 4096 != 0 && s < 0) q--;
            r[i] = (int32_t)(uint32_t)(uint64_t)q;
        }
        return r;
    }
};

const std::array<int16_t, 9> IDENTITY = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
const std::array<int16_t, 9> ODD = {4095, 1, -1, -3, 2048, 7, 100, -4096, 5};

} // namespace

TEST_F(Precision, OutOfRangeVectorsAreRepairedWithFloorRounding) {
    struct {
        const char* what;
        std::array<int16_t, 9> m;
        std::array<int32_t, 3> v;
    } cases[] = {
        {"0x40000000 on the identity", IDENTITY, {0x40000000, 0, 0}},
        {"one past the range below", IDENTITY, {0, -0x40000000, 5}},
        {"negative results round down", ODD, {-0x40000001, 3, -7}},
        {"all three out", ODD, {INT32_MIN, INT32_MAX, -0x7FFFFFF0}},
        {"a result past 32 bits keeps its low word", {-32768, -32768, -32768, 0, 0, 0, 0, 0, 0},
         {INT32_MIN, INT32_MIN, INT32_MIN}},
    };
    for (const auto& c : cases) {
        const std::array<int32_t, 3> got = apply(c.m, c.v);
        const std::array<int32_t, 3> want = exact(c.m, c.v);
        EXPECT_EQ(got, want) << c.what;
        for (int i = 0; i < 3; i++) EXPECT_EQ((int32_t)R[8 + i], want[i]) << c.what << " register " << 8 + i;
    }
    EXPECT_EQ(apply(IDENTITY, {0x40000000, 0, 0})[0], 0x40000000);
}

// Within range the routine's own results stand (and they are the exact ones); off a custom
// track, or with addresses outside guest memory, an out-of-range vector keeps the routine's
// result, which differs from the exact product.
TEST_F(Precision, InRangeCallsAndRefusalsAreLeftToTheRoutine) {
    const std::array<int32_t, 3> in_range = {0x3FFFFFFF, -0x3FFFFFFF, 12345};
    EXPECT_EQ(apply(ODD, in_range), exact(ODD, in_range));
    const std::array<int32_t, 3> far = {0x40000000, 0, 0};
    // The same call off a custom track: the routine's own value.
    tracks::loaded = 0;
    const std::array<int32_t, 3> own = apply(IDENTITY, far);
    EXPECT_NE(own, exact(IDENTITY, far));
    tracks::loaded = 1;
    ASSERT_EQ(apply(IDENTITY, far), exact(IDENTITY, far));
    // The matrix in the scratchpad at its last whole place; one byte further it is refused.
    EXPECT_EQ(apply(IDENTITY, far, SCRATCH + 0x3EE), exact(IDENTITY, far));
    struct {
        const char* what;
        uint32_t mat, vec, out;
    } refused[] = {
        {"a matrix past the scratchpad", SCRATCH + 0x3EF, VECTOR, OUT},
        {"a matrix past RAM", 0x801FFFEFu, VECTOR, OUT},
        {"an output past the scratchpad", MATRIX, VECTOR, SCRATCH + 0x3F5},
    };
    track_precision_record rec{};
    SW(VECTOR, 0x40000000);
    for (const auto& c : refused) {
        rec.active = 1;
        track_repair_begin(&rec, c.mat, c.vec, c.out);
        EXPECT_EQ(rec.active, 0u) << c.what;
    }
    // A null output, vector or matrix is never repaired.
    track_repair_begin(&rec, MATRIX, VECTOR, 0);
    EXPECT_EQ(rec.active, 0u);
    track_repair_begin(&rec, MATRIX, 0, OUT);
    EXPECT_EQ(rec.active, 0u);
    track_repair_begin(&rec, 0, VECTOR, OUT);
    EXPECT_EQ(rec.active, 0u);
}

// SK_TRACK_STATS=0 is off for every line it governs, as every switch is at 0.
TEST_F(Precision, TrackStatsAtZeroLogsNothing) {
    for (const char* off : {"0", ""}) {
        setenv("SK_TRACK_STATS", off, 1);
        EXPECT_FALSE(track_stats_on()) << off;
        ::testing::internal::CaptureStderr();
        apply(IDENTITY, {0x40000000, 0, 0});
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << off;
    }
    setenv("SK_TRACK_STATS", "1", 1);
    EXPECT_TRUE(track_stats_on());
    unsetenv("SK_TRACK_STATS");
}

// The correction line once per process, with SK_TRACK_STATS.
TEST_F(Precision, CorrectionLineIsLoggedOnce) {
    setenv("SK_TRACK_STATS", "1", 1);
    ::testing::internal::CaptureStderr();
    apply(IDENTITY, {0x40000000, 0, 0});
    apply(IDENTITY, {0x40000000, 0, 0});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "track-precision: ApplyMatrixLV high-coordinate correction active\n");
    unsetenv("SK_TRACK_STATS");
}

// ---------------------------------------------------------------------------
// Race view

namespace {

constexpr uint32_t VIEW = 0x80171000u;

void plant_view(uint32_t at, const std::array<int16_t, 9>& rot, const std::array<int32_t, 3>& t) {
    for (int i = 0; i < 9; i++) SH(at + 2 * i, (uint16_t)rot[i]);
    for (int i = 0; i < 3; i++) SW(at + 20 + 4 * i, (uint32_t)t[i]);
}

} // namespace

TEST_F(Precision, ViewCaptureBoundsAndComposition) {
    struct {
        uint32_t address;
        int valid;
    } cases[] = {
        {VIEW, 1}, {SCRATCH + 992, 1}, {SCRATCH + 993, 0}, {0x801FFFE0u, 1}, {0x801FFFE1u, 0}, {0, 0},
    };
    double m[9], t[3];
    for (const auto& c : cases) {
        if (c.address) plant_view(c.address, IDENTITY, {1, 2, 3});
        track_repair_view_capture(VIEW); // valid before, cleared by the next capture
        track_repair_view_capture(c.address);
        EXPECT_EQ(track_precision_view_read(m, t), c.valid) << std::hex << c.address;
    }
    // The game's camera A, a times the race view B, b doubled: A B / 2048, a / 4096 + A b / 2048.
    const std::array<int16_t, 9> A = {0, -4096, 0, 4096, 0, 0, 0, 0, 2048};
    for (int i = 0; i < 9; i++) SH(GAME_CAMERA_MATRIX + 2 * i, (uint16_t)A[i]);
    SW(GAME_CAMERA_TRANSLATION, 4096 * 10);
    SW(GAME_CAMERA_TRANSLATION + 4, (uint32_t)-4096);
    SW(GAME_CAMERA_TRANSLATION + 8, 0);
    plant_view(VIEW, {2048, 0, 0, 0, 1024, 0, 0, 0, -4096}, {2048, -4096, 6144});
    track_repair_view_capture(VIEW);
    ASSERT_EQ(track_precision_view_read(m, t), 1);
    const double want_m[9] = {0, -0.5, 0, 1, 0, 0, 0, 0, -1};
    for (int i = 0; i < 9; i++) EXPECT_DOUBLE_EQ(m[i], want_m[i]) << i;
    EXPECT_DOUBLE_EQ(t[0], 10 + 2);
    EXPECT_DOUBLE_EQ(t[1], -1 + 1);
    EXPECT_DOUBLE_EQ(t[2], 0 + 1.5);
    // Refusals: no outputs, off a custom track, after the reset.
    EXPECT_EQ(track_precision_view_read(nullptr, t), 0);
    tracks::loaded = 0;
    EXPECT_EQ(track_precision_view_read(m, t), 0);
    track_repair_view_capture(VIEW);
    tracks::loaded = 1;
    EXPECT_EQ(track_precision_view_read(m, t), 0) << "a capture off a custom track clears the view";
    track_repair_view_capture(VIEW);
    track_precision_view_reset();
    EXPECT_EQ(track_precision_view_read(m, t), 0);
}

// The car view repair: only for a car body whose view rotation is exactly the game's product
// of the race view and the part's rotation; the translation recomputed in 64 bits.
TEST_F(Precision, CarViewRepairOnlyOnAMatchingProduct) {
    constexpr uint32_t PART = 0x80172000u, CAR_VIEW = 0x80172100u, MODEL = 0x80172200u;
    const std::array<int16_t, 9> B = {4096, 0, 0, 0, 0, -4096, 0, 4096, 0};
    const std::array<int32_t, 3> b = {0x30000000, -0x30000000, 100};
    plant_view(VIEW, B, b);
    track_repair_view_capture(VIEW);
    const std::array<int16_t, 9> P = {0, 4096, 0, -4096, 0, 0, 0, 0, 4096};
    const std::array<int32_t, 3> p = {0x20000000, 7, -3};
    // The product B P / 4096 as the game computed it.
    std::array<int16_t, 9> BP;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            int64_t s = 0;
            for (int k = 0; k < 3; k++) s += (int64_t)B[3 * r + k] * P[3 * k + c];
            BP[3 * r + c] = (int16_t)(s >> 12);
        }
    std::array<int32_t, 3> want;
    for (int j = 0; j < 3; j++) {
        int64_t s = 8192 * (int64_t)b[j];
        for (int k = 0; k < 3; k++) s += (int64_t)B[3 * j + k] * p[k];
        want[j] = (int32_t)(s >> 12);
    }
    struct {
        const char* what;
        bool body, matching;
        bool repaired;
    } cases[] = {
        {"a car body with the game's product", true, true, true},
        {"one entry off", true, false, false},
        {"not a car body", false, true, false},
    };
    setenv("SK_TRACK_STATS", "1", 1);
    for (const auto& c : cases) {
        for (uint32_t k = 0; k < GAME_CAR_OBJECT_WORDS; k++) SW(GAME_CAR_OBJECTS + 4 * k, 0);
        SW(GAME_CAR_OBJECTS + 4 * 5, MODEL);
        SW(MODEL + CAR_MODEL_BODY, c.body ? PART : PART + 64);
        plant_view(PART, P, p);
        std::array<int16_t, 9> r = BP;
        if (!c.matching) r[4]++;
        plant_view(CAR_VIEW, r, {11, 22, 33});
        ::testing::internal::CaptureStderr();
        track_repair_car_queue(PART, CAR_VIEW);
        const std::string log = ::testing::internal::GetCapturedStderr();
        const std::array<int32_t, 3> got = {word(CAR_VIEW + 20), word(CAR_VIEW + 24), word(CAR_VIEW + 28)};
        if (c.repaired) {
            EXPECT_EQ(got, want) << c.what;
            char line[200];
            std::snprintf(line, sizeof line,
                          "track-precision: CAR view repaired part=%08x old=0.003 0.005 0.008 new=%.3f %.3f %.3f\n",
                          PART, want[0] / 4096.0, want[1] / 4096.0, want[2] / 4096.0);
            EXPECT_EQ(log, line);
        } else {
            EXPECT_EQ(got, (std::array<int32_t, 3>{11, 22, 33})) << c.what;
            EXPECT_EQ(log, "") << c.what;
        }
    }
    // The same part as its view, or no race view: nothing.
    plant_view(CAR_VIEW, BP, {11, 22, 33});
    SW(MODEL + CAR_MODEL_BODY, PART);
    track_repair_car_queue(CAR_VIEW, CAR_VIEW);
    track_precision_view_reset();
    track_repair_car_queue(PART, CAR_VIEW);
    EXPECT_EQ(word(CAR_VIEW + 20), 11);
    unsetenv("SK_TRACK_STATS");
}

// ---------------------------------------------------------------------------
// Race state

TEST_F(Precision, InForceNeedsTheMeshAndTriangles) {
    EXPECT_EQ(track_state_active(), 1);
    EXPECT_EQ(track_mods_geometry(), &tracks::world);
    tracks::loaded = 0;
    EXPECT_EQ(track_state_active(), 0);
    EXPECT_EQ(track_mods_geometry(), nullptr);
    tracks::loaded = 1;
    const uint32_t n = tracks::world.triangle_count;
    tracks::world.triangle_count = 0;
    EXPECT_EQ(track_state_active(), 0);
    EXPECT_EQ(track_mods_geometry(), nullptr);
    tracks::world.triangle_count = n;
    EXPECT_STREQ(track_mods_status(), "Copy GLB files into mods/tracks, then choose a model");
}

TEST(TrackSlots, LookupClaimsTheFirstFreeSlotAndANinthActorGetsNone) {
    track_state_forget();
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(track_slot(ACTOR + 2352 * i), (int)i);
    EXPECT_EQ(track_slot(ACTOR + 2352 * 3), 3);
    EXPECT_EQ(track_slot(0x80100000u), -1);
    EXPECT_EQ(track_slot_find(0x80100000u), -1);
    tracks::slot_owner[2] = 0;
    EXPECT_EQ(track_slot_find(0x80100000u), -1);
    EXPECT_EQ(track_slot(0x80100000u), 2);
    EXPECT_EQ(track_slot_find(0x80100000u), 2);
    struct {
        uint32_t actor;
        bool ok;
    } addresses[] = {{0, false}, {0x80128FCCu, true}, {0x00128FCCu, true}, {0x801FF6D0u, true},
                     {0x801FF6D1u, false}, {0x1F800000u, false}};
    for (const auto& a : addresses) EXPECT_EQ(track_actor_address(a.actor), a.ok) << std::hex << a.actor;
}
