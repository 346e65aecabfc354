// Road-aligned frames and the follow filter: turns bounded per update (onto a bank, a U-turn,
// an upside-down target), targets that cannot be used, the motion filter and its reset by a
// jump; and the fixed-order transcendental functions they are computed with.
#include <cmath>

#include "runtime/tracks/track_frames.h"
#include "runtime/tracks/track_math.h"
#include "tests/tracks/made_tracks.h"

namespace {

double angle(const float a[3], const float b[3]) {
    const double d = (double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2];
    const double la = std::sqrt((double)a[0] * a[0] + (double)a[1] * a[1] + (double)a[2] * a[2]);
    const double lb = std::sqrt((double)b[0] * b[0] + (double)b[1] * b[1] + (double)b[2] * b[2]);
    return std::acos(std::max(-1.0, std::min(1.0, d / (la * lb))));
}

track_road_frame level(void) {
    track_road_frame f;
    std::memset(&f, 0, sizeof f);
    const float fw[3] = {0, 1, 0}, up[3] = {0, 0, 1};
    track_camera_frame_update(&f, fw, up, 0);
    return f;
}

} // namespace

TEST(TrackMath, MatchesTheCLibraryClosely) {
    for (double x = -20; x <= 20; x += 0.0137) {
        EXPECT_NEAR(track_sin(x), std::sin(x), 4e-16) << x;
        EXPECT_NEAR(track_cos(x), std::cos(x), 4e-16) << x;
    }
    for (double c = -1; c <= 1; c += 0.00731) EXPECT_NEAR(track_acos(c), std::acos(c), 1e-15) << c;
    EXPECT_DOUBLE_EQ(track_acos(1), 0);
    EXPECT_NEAR(track_acos(-1), M_PI, 1e-15);
    for (double y = -3; y <= 3; y += 0.37)
        for (double x = -3; x <= 3; x += 0.41) EXPECT_NEAR(track_atan2(y, x), std::atan2(y, x), 1e-15) << y << " " << x;
    EXPECT_EQ(track_atan2(0, 0), 0);
    EXPECT_NEAR(track_atan2(1, 0), M_PI / 2, 1e-16);
    EXPECT_NEAR(track_atan2(0, -1), M_PI, 1e-15);
    EXPECT_NEAR(track_atan2(1e300, 1e-300), M_PI / 2, 1e-16);
    for (double x : {1e-300, 0.001, 0.5, 1.0, 2.0, 10.0, 100.0, 12345.678, 1e300})
        EXPECT_NEAR(track_log10(x), std::log10(x), 1e-14 * std::max(1.0, std::fabs(std::log10(x)))) << x;
    EXPECT_TRUE(std::isnan(track_log10(0)));
    EXPECT_TRUE(std::isnan(track_sin(INFINITY)));
}

TEST(TrackFrames, RotateIsRodrigues) {
    const float x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
    float out[3];
    rotate(out, x, z, (float)(M_PI / 2));
    EXPECT_NEAR(out[0], 0, 1e-7);
    EXPECT_NEAR(out[1], 1, 1e-7);
    EXPECT_NEAR(out[2], 0, 1e-7);
    const float v[3] = {1, 2, 3};
    rotate(out, v, z, 0.3f);
    EXPECT_NEAR(out[2], 3, 1e-6); // the part along the axis stays
    EXPECT_NEAR(out[0] * out[0] + out[1] * out[1], 5, 1e-5);
}

// The first update sets the frame (forward projected into the road plane); force 0 leaves a
// set frame alone; targets that cannot be used leave it alone too.
TEST(TrackFrames, FirstUpdateAndUnusableTargets) {
    track_road_frame f;
    std::memset(&f, 0, sizeof f);
    const float fw[3] = {0, 2, 1}, up[3] = {0, 0, 3};
    track_camera_frame_update(&f, fw, up, 0);
    EXPECT_EQ(f.valid, 1u);
    EXPECT_FLOAT_EQ(f.up[2], 1);
    EXPECT_FLOAT_EQ(f.forward[1], 1);
    EXPECT_FLOAT_EQ(f.forward[2], 0);
    const track_road_frame set = f;
    const float other[3] = {1, 0, 0};
    track_camera_frame_update(&f, other, up, 0);
    EXPECT_EQ(std::memcmp(&f, &set, sizeof f), 0);
    const float zero[3] = {0, 0, 0}, nan[3] = {0, NAN, 1}, tiny[3] = {1e-7f, 0, 0};
    for (const float* bad_up : {zero, nan, tiny}) {
        track_camera_frame_update(&f, other, bad_up, 1);
        EXPECT_EQ(std::memcmp(&f, &set, sizeof f), 0);
    }
    for (const float* bad_forward : {zero, nan}) {
        track_camera_frame_update(&f, bad_forward, up, 1);
        EXPECT_EQ(std::memcmp(&f, &set, sizeof f), 0);
    }
    // A forward along the up of a frame not set yet cannot be taken.
    track_road_frame fresh;
    std::memset(&fresh, 0, sizeof fresh);
    track_camera_frame_update(&fresh, up, up, 1);
    EXPECT_EQ(fresh.valid, 0u);
    // For a set frame its own forward stands in.
    track_camera_frame_update(&f, up, up, 1);
    EXPECT_FLOAT_EQ(f.forward[1], 1);
}

// Onto a 30 degree bank: the up turns by 15 % of the remaining angle, at most 0.15 rad per
// update, and reaches the bank's normal.
TEST(TrackFrames, BankTurnsTheUpByBoundedSteps) {
    for (double degrees : {30.0, 90.0}) {
        track_road_frame f = level();
        const double a = degrees * M_PI / 180;
        const float bank[3] = {0, (float)-std::sin(a), (float)std::cos(a)};
        const float fw[3] = {0, 1, 0};
        double remaining = a;
        for (int i = 0; i < 200; i++) {
            const track_road_frame before = f;
            track_camera_frame_update(&f, fw, bank, 1);
            const double turned = angle(before.up, f.up);
            EXPECT_LE(turned, 0.15 + 1e-6) << degrees << " step " << i;
            if (remaining > 1e-3) { // below that the stored floats decide
                EXPECT_NEAR(turned, std::min(0.15 * remaining, 0.15), 1e-5) << degrees << " step " << i;
            }
            remaining = angle(f.up, bank);
            EXPECT_NEAR(angle(f.forward, f.up), M_PI / 2, 1e-5); // the forward stays in the road plane
        }
        EXPECT_LT(remaining, 1e-3) << degrees;
    }
}

// Turning round on the spot: the forward follows by at most 0.15 rad per update.
TEST(TrackFrames, UTurnIsBoundedPerUpdate) {
    track_road_frame f = level();
    const float back[3] = {0, -1, 0}, up[3] = {0, 0, 1};
    int steps = 0;
    while (angle(f.forward, back) > 1e-3 && steps < 500) {
        const track_road_frame before = f;
        track_camera_frame_update(&f, back, up, 1);
        const double turned = angle(before.forward, f.forward);
        EXPECT_LE(turned, 0.15 + 1e-6);
        if (steps < 10) {
            EXPECT_NEAR(turned, 0.15, 1e-6) << steps; // far from the target: the limit
        }
        EXPECT_NEAR(f.up[2], 1, 1e-6);
        steps++;
    }
    EXPECT_LT(steps, 500);
    EXPECT_GT(steps, (int)(M_PI / 0.15));
}

// An up exactly opposite the frame's: the frame rolls 0.15 rad about its forward per update.
TEST(TrackFrames, UpsideDownTargetRollsAboutTheForward) {
    track_road_frame f = level();
    const float down[3] = {0, 0, -1}, fw[3] = {0, 1, 0};
    track_camera_frame_update(&f, fw, down, 1);
    EXPECT_NEAR(f.up[0], std::sin(0.15), 1e-6);
    EXPECT_NEAR(f.up[2], std::cos(0.15), 1e-6);
    EXPECT_NEAR(f.forward[1], 1, 1e-6);
    // From then on the roll continues towards the target.
    for (int i = 0; i < 60; i++) track_camera_frame_update(&f, fw, down, 1);
    EXPECT_LT(angle(f.up, down), 0.01);
}

// The follow filter: speed and position low-pass, harder when airborne; a jump of more than
// 5000 resets it instead of gliding.
TEST(TrackFrames, MotionFilterAndJump) {
    track_camera_motion m;
    std::memset(&m, 0, sizeof m);
    const float a[3] = {100, 0, 0};
    track_camera_motion_update(&m, a, 1);
    EXPECT_EQ(m.valid, 1u);
    EXPECT_FLOAT_EQ(m.position[0], 100);
    EXPECT_FLOAT_EQ(m.speed, 0);
    const float b[3] = {200, 0, 0};
    track_camera_motion_update(&m, b, 1);
    EXPECT_FLOAT_EQ(m.speed, 10);
    EXPECT_FLOAT_EQ(m.position[0], 118);
    EXPECT_FLOAT_EQ(m.last[0], 200);
    const float c[3] = {300, 0, 0};
    track_camera_motion_update(&m, c, 0);
    EXPECT_FLOAT_EQ(m.speed, 19);
    EXPECT_FLOAT_EQ(m.position[0], 118 + (300 - 118) * 0.35f);
    const float edge[3] = {5300, 0, 0}; // exactly 5000 away: filtered
    track_camera_motion_update(&m, edge, 1);
    EXPECT_LT(m.position[0], 5300);
    const float jump[3] = {10301, 0, 0}; // 5001 away: reset
    EXPECT_EQ(track_camera_motion_update(&m, jump, 1), &m);
    EXPECT_FLOAT_EQ(m.position[0], 10301);
    EXPECT_FLOAT_EQ(m.speed, 0);
    const track_camera_motion before = m;
    const float bad[3] = {NAN, 0, 0};
    track_camera_motion_update(&m, bad, 1);
    EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
    EXPECT_EQ(track_camera_motion_update(nullptr, a, 1), nullptr);
}
