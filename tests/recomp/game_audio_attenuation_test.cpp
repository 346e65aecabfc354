// Distance attenuation, stereo pan and Doppler pitch against a slow model of the Parts' rules
// in 64-bit host arithmetic, over a grid of positions, listener orientations, effect volumes
// and speeds; the Parts' worked values; and the mended Doppler divisor of very fast sources.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/recomp/game_audio_support.h"

namespace {

using namespace audio_test;

// Each test plants a listener and a source in guest memory, calls the game's distance, pan, volume
// or Doppler routine, and compares the answer with a fixed value or with the host functions below.
// model_volume is built from model_distance and model_pan, while model_doppler works from the two
// velocities alone. The routines read the listener at LISTENER and the volume at EFFECT_VOLUME, so
// both must be planted before a call. Pan and volume take the source by address, and the tests
// reuse the one block at POS, so each planting replaces the last.
constexpr uint32_t POS = 0x80100000u;

// ---------------------------------------------------------------------------
// The model

int32_t fx_mul(int64_t a, int64_t b) { return (int32_t)(uint32_t)((uint64_t)((int64_t)(int32_t)a * (int32_t)b) >> 12); }
// A divisor beyond 0x80000 either way gives up its low 12 bits, so 0x80001 divides by 128. Within
// the range the remainder is below 2^19 in size, so shifted by 12 it still fits a signed word: 5 /
// 2 gives 2 * 4096 + 4096 / 2 = 10240. b must not be 0.
int32_t console_fixed_div(int32_t a, int32_t b) {
    if (b < -0x80000 || b > 0x80000) return a / (b >> 12);
    int32_t q = a / b, r = a % b;
    return q * 4096 + (int32_t)((uint32_t)r << 12) / b;
}
struct vec {
    int32_t x, y, z, w;
};
struct listener {
    vec pos, vel, row1, row2;
};

// Scales each axis by 341/4096, rounding down, so -37188 becomes -3096. The differences are taken
// unsigned so that far-apart positions wrap.
int32_t model_distance(const vec& a, const vec& b) {
    int32_t v[3] = {fx_mul((int32_t)((uint32_t)b.x - (uint32_t)a.x), 341), fx_mul((int32_t)((uint32_t)b.y - (uint32_t)a.y), 341),
                    fx_mul((int32_t)((uint32_t)b.z - (uint32_t)a.z), 341)};
    // One axis at the limit settles the answer before the root is taken. 12288000 on an axis
    // scales to exactly 1023000.
    for (int32_t c : v)
        if ((c < 0 ? -(int64_t)c : c) >= 1023000) return 1023000;
    int64_t n = model_length(v[0], v[1], v[2]);
    return n <= 1023000 ? (int32_t)n : 1023000;
}

// The side axis s is the cross product of row 1 and row 2, and the pan is the source's offset
// along it.
int32_t model_pan(const listener& l, const vec& p) {
    const vec& r1 = l.row1;
    const vec& r2 = l.row2;
    int32_t s[3] = {fx_mul(r1.y, r2.z) - fx_mul(r2.y, r1.z), fx_mul(r1.z, r2.x) - fx_mul(r2.z, r1.x),
                    fx_mul(r2.y, r1.x) - fx_mul(r2.x, r1.y)};
    int32_t d[3] = {(int32_t)((uint32_t)p.x - (uint32_t)l.pos.x), (int32_t)((uint32_t)p.y - (uint32_t)l.pos.y),
                    (int32_t)((uint32_t)p.z - (uint32_t)l.pos.z)};
    int32_t dot = (int32_t)((uint32_t)fx_mul(d[0], s[0]) + (uint32_t)fx_mul(d[1], s[1]) + (uint32_t)fx_mul(d[2], s[2]));
    // The bounds sit one short of 3000 * 4096, so the division below yields at most 4095 either
    // way and the clamp continues it at 4096.
    if (dot < -12287999) return -4096;
    if (dot > 12287999) return 4096;
    return dot / 3000;
}

uint32_t model_volume(const listener& l, const vec& p, int32_t effect_volume) {
    int32_t dist = model_distance(l.pos, p);
    if (dist >= 1023000) return 0;
    // Full gain holds up to distance 3096, since (1023000 - 3096) / 249 = 4096; nearer sources
    // would exceed it and are cut.
    int32_t g = (1023000 - dist) / 249;
    if (g > 4096) g = 4096;
    // Maps pan -4096..4096 to a right-hand share of 0..4096; the left gets the rest.
    int32_t b = fx_mul(model_pan(l, p), 2048) + 2048;
    int32_t gl = fx_mul(4096 - b, g), gr = fx_mul(b, g);
    // Left goes in the high byte, right in the low. With pan 2048 and gain 2054 the shares are 513
    // and 1540, which at volume 127 give 15 and 47: 0x0F2F.
    uint32_t left = (uint32_t)(((int64_t)gl * effect_volume) >> 12) & 0xFF;
    uint32_t right = (uint32_t)(((int64_t)gr * effect_volume) >> 12) & 0xFF;
    return left << 8 | right;
}

// Turns both speeds into shares of 4096, takes the ratio of listener to source, and scales the
// base pitch by it. Two bodies at rest give 4096 / 4096, so the base comes back unchanged.
uint32_t model_doppler(const vec& listener_velocity, const vec& v, int16_t base) {
    int32_t sl = (int32_t)model_length(listener_velocity.x, listener_velocity.y, listener_velocity.z) / 13503;
    int32_t ss = (int32_t)model_length(v.x, v.y, v.z) / 13503;
    auto norm = [](vec a) {
        // Only a vector whose three components all exceed 409 is normalised. Negative or
        // single-axis velocities stay raw, which is enough here because only the sign of the dot
        // product is used.
        if (a.x > 409 && a.y > 409 && a.z > 409) {
            int32_t n = (int32_t)model_length(a.x, a.y, a.z);
            a.x = console_fixed_div(a.x, n);
            a.y = console_fixed_div(a.y, n);
            a.z = console_fixed_div(a.z, n);
        }
        return a;
    };
    vec w = norm(listener_velocity), u = norm(v);
    int32_t dot = (int32_t)((uint32_t)fx_mul(w.x, u.x) + (uint32_t)fx_mul(w.y, u.y) + (uint32_t)fx_mul(w.z, u.z));
    int32_t num = dot > 0 ? 4096 - sl : 4096 + sl, den = dot > 0 ? 4096 - ss : 4096 + ss;
    // Must precede the division: a source share of 4096 would otherwise divide by 0, and a larger
    // one would flip the ratio's sign.
    if (den <= 0) return 0;
    int32_t ratio = console_fixed_div(num, den);
    // The result is cut to a signed 16-bit value before it is clamped to 0..127, so the order
    // matters for very large ratios.
    int32_t r = (int16_t)(uint16_t)(uint32_t)(fx_mul((int32_t)base * 4096, ratio) >> 12);
    return r <= 0 ? 0 : r > 127 ? 127 : (uint32_t)r;
}

// ---------------------------------------------------------------------------

void plant_listener(const listener& l) {
    // Four vectors of four words: position at +0, velocity at +16, row 1 at +32 and row 2 at +48.
    guest_write_words(LISTENER, {(uint32_t)l.pos.x, (uint32_t)l.pos.y, (uint32_t)l.pos.z, (uint32_t)l.pos.w,
                                 (uint32_t)l.vel.x, (uint32_t)l.vel.y, (uint32_t)l.vel.z, (uint32_t)l.vel.w,
                                 (uint32_t)l.row1.x, (uint32_t)l.row1.y, (uint32_t)l.row1.z, 0,
                                 (uint32_t)l.row2.x, (uint32_t)l.row2.y, (uint32_t)l.row2.z, 0});
}
void plant_position(const vec& p) { guest_write_words(POS, {(uint32_t)p.x, (uint32_t)p.y, (uint32_t)p.z, (uint32_t)p.w}); }

class AudioAttenuation : public ::testing::Test {
protected:
    void SetUp() override {
        audio_reset();
        plant_length_table();
        SW(EFFECT_VOLUME, 127);
    }
    // The Parts' listener: at the origin, row 1 along z, row 2 along y (side axis -x).
    listener standard() { return {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 4096, 0}, {0, 4096, 0, 0}}; }
    uint32_t volume_of(const vec& p) {
        plant_position(p);
        return acall(ATTENUATION, {POS});
    }
};

TEST_F(AudioAttenuation, ThePartsWorkedValues) {
    plant_listener(standard());
    EXPECT_EQ(volume_of({0, 0, 0, 0}), 0x3F3Fu) << "at the listener: full gain, half each side";
    plant_position({-37188, 0, 0, 0});
    // 3096 by an exact root; the table's root of 3096 squared reads 3095.
    EXPECT_EQ(acall(DISTANCE, {0, 0, 0, 0, (uint32_t)-37188, 0, 0, 0}), 3095u);
    EXPECT_EQ(acall(PAN, {POS}), 12u);
    EXPECT_EQ(volume_of({-6144000, 0, 0, 0}), 0x0F2Fu);
    EXPECT_EQ(volume_of({0, 0, 6144000, 0}), 0x1F1Fu) << "on row 1: no pan";
    // Rounding down takes -12287999 to -1023000 after scaling, so this side falls silent one unit
    // earlier than the positive one.
    EXPECT_EQ(volume_of({-12287999, 0, 0, 0}), 0u);
    EXPECT_EQ(volume_of({12288000, 0, 0, 0}), 0u);
    plant_position({-12288000 * 2, 0, 0, 0});
    EXPECT_EQ(acall(PAN, {POS}), 4096u);
    plant_position({12288000 * 2, 0, 0, 0});
    EXPECT_EQ(acall(PAN, {POS}), (uint32_t)-4096);
    SW(LISTENER + 16, 0);
    EXPECT_EQ(acall(DOPPLER, {0, 0, 0, 0, 64}), 64u) << "both at rest";
    // A share of 410 with a zero dot product gives 4096 * 4096 / 4506 = 3723, and 64 * 3723 / 4096
    // = 58.
    EXPECT_EQ(acall(DOPPLER, {13503 * 410, 0, 0, 0, 64}), 58u) << "ratio 3723";
}

TEST_F(AudioAttenuation, VolumeAndPanFollowTheModelOverAGrid) {
    const int32_t coords[] = {-12288000, -6144000, -1000000, -37188, -5000, 0, 2048, 37188, 600000, 6144000, 12287999};
    const listener listeners[] = {
        standard(),
        {{1000, -2000, 500, 0}, {0, 0, 0, 0}, {4096, 0, 0, 0}, {0, 0, 4096, 0}},
        {{-400000, 30000, 90000, 0}, {0, 0, 0, 0}, {2896, 0, 2896, 0}, {0, 4096, 0, 0}},
    };
    int compared = 0;
    for (const listener& l : listeners) {
        plant_listener(l);
        for (int32_t ev : {127, 64, 1}) {
            SW(EFFECT_VOLUME, (uint32_t)ev);
            for (int32_t x : coords)
                for (int32_t z : coords) {
                    // y is mixed from x and z so that the third axis varies too without a third
                    // loop.
                    vec p{x, (x / 3) ^ (z & 0xFFF), z, 0};
                    SCOPED_TRACE(testing::Message() << ev << ": " << p.x << " " << p.y << " " << p.z);
                    plant_position(p);
                    ASSERT_EQ((int32_t)acall(PAN, {POS}), model_pan(l, p));
                    ASSERT_EQ(acall(DISTANCE, {(uint32_t)l.pos.x, (uint32_t)l.pos.y, (uint32_t)l.pos.z, 0, (uint32_t)p.x,
                                               (uint32_t)p.y, (uint32_t)p.z, 0}),
                              (uint32_t)model_distance(l.pos, p));
                    ASSERT_EQ(volume_of(p), model_volume(l, p, ev));
                    compared++;
                }
        }
    }
    EXPECT_EQ(compared, 3 * 3 * 11 * 11);
}

TEST_F(AudioAttenuation, DopplerFollowsTheModelOverAGridOfSpeeds) {
    // 410 on every axis is the least that gets normalised, and 409 on one axis prevents it. The
    // multiples of 13503 set the speed share directly, up to and past 4096.
    const vec speeds[] = {{0, 0, 0, 0},          {410, 410, 410, 0},         {409, 5000, 5000, 0},
                          {300000, 2000, 900, 0}, {-300000, 2000, 900, 0},    {1000000, 1000000, 1000000, 0},
                          {-40000, -40000, -40000, 0}, {13503 * 410, 0, 0, 0}, {0, 13503 * 2000, 13503 * 2000, 0},
                          {13503 * 4096, 0, 0, 0}, {13503 * 5000, 600, 600, 0}, {6000, 7000, 8000, 0}};
    for (const vec& lv : speeds) {
        guest_write_words(LISTENER + 16, {(uint32_t)lv.x, (uint32_t)lv.y, (uint32_t)lv.z, 0});
        for (const vec& v : speeds)
            for (int16_t base : {64, 0, 127, 30, -5}) {
                SCOPED_TRACE(testing::Message() << lv.x << "," << lv.y << "," << lv.z << " / " << v.x << "," << v.y << ","
                                                << v.z << " base " << base);
                // The 99 and the bits of 0xAB0000 are noise: the model uses neither the velocity's
                // fourth word nor anything above the pitch's low 16 bits.
                ASSERT_EQ(acall(DOPPLER, {(uint32_t)v.x, (uint32_t)v.y, (uint32_t)v.z, 99, (uint32_t)(int32_t)base | 0xAB0000u}),
                          model_doppler(lv, v, base));
            }
    }
}

TEST_F(AudioAttenuation, ASourceTooFastForTheRatioGivesPitchZero) {
    SW(LISTENER + 16, 0);
    // The source's speed share reaches 4096 and beyond: the divisor 4096 - share is 0 or less
    // when both move the same way, and 4096 + share stays positive otherwise.
    guest_write_words(LISTENER + 16, {5000, 5000, 5000, 0});
    // The first speed, 33184972 on each axis, has a length near 57.5 million and so a share near
    // 4256, which makes the divisor about -160.
    for (int32_t speed : {13503 * 4096 * 3 / 5, 13503 * 4096 * 3 / 4, 2000000000})
        EXPECT_EQ(acall(DOPPLER, {(uint32_t)speed, (uint32_t)speed, (uint32_t)speed, 0, 64}), 0u) << speed;
}

} // namespace
