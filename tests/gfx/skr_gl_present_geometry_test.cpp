// The presentation's sizes, without a context: the internal frame for a display and the
// settings, the window box with its letter or pillar boxes, and the widened bounds the
// custom-track drawing asks for.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/gfx/skr/gl.h"
#include "runtime/gfx/skr/present.h"
#include "runtime/shell/settings.h"

namespace {
class SkrPresentGeometry : public ::testing::Test {
protected:
    void SetUp() override {
        settings_reset();
        skr_draw_hooks_set_defaults();
    }
};

constexpr gpu_display D320 = {0, 0, 320, 240, 0, 1};
} // namespace

// Box = (x, y, width, height). The target aspect a is 4/3, 16/9 (1.7777778), 21/9
// (2.3333333) or W/H; W/H > a gives width lround(a x H) centred, else height lround(W / a).
TEST_F(SkrPresentGeometry, WindowBoxPutsBarsOnTheLongSide) {
    struct {
        int aspect, w, h;
        int32_t box[4];
    } cases[] = {
        {1, 1280, 720, {0, 0, 1280, 720}},   // 16:9 in 16:9: 1280 / 1.7777778 = 720
        {0, 1280, 720, {160, 0, 960, 720}},  // 4:3 in 16:9: 720 x 4/3 = 960, (1280-960)/2
        {0, 640, 480, {0, 0, 640, 480}},     // 4:3 in 4:3: 640 / 1.3333334 = 479.99997
        {1, 640, 480, {0, 60, 640, 360}},    // 16:9 in 4:3: 640 / 1.7777778 = 360, (480-360)/2
        {2, 2560, 1080, {0, 0, 2560, 1080}}, // the window's own aspect fills it
        {3, 2560, 1080, {20, 0, 2520, 1080}}, // 21:9: 1080 x 2.3333333 = 2520
        {2, 0, 0, {0, 0, 0, 0}},              // no drawable: nothing to box
    };
    for (const auto& c : cases) {
        int32_t box[4] = {-1, -1, -1, -1};
        skr_window_box(c.aspect, c.w, c.h, box);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(box[i], c.box[i]) << "aspect " << c.aspect << " " << c.w << "x" << c.h << " [" << i << "]";
    }
}

// Classic look, resolution 0 (the window's lines): height = max(lines, drawable height) and
// at least the display's; width lround(height x r) with widening, else the display's shape.
TEST_F(SkrPresentGeometry, FrameSizeFollowsAspectAndLook) {
    struct {
        int aspect, preset, res, dw, dh;
        gpu_display d;
        int fw, fh;
    } cases[] = {
        {0, SETTINGS_PRESET_CLASSIC, 0, 1280, 720, D320, 960, 720},  // 320 x 720 / 240
        {1, SETTINGS_PRESET_CLASSIC, 0, 1280, 720, D320, 1280, 720}, // 720 x 1.7777778 = 1280
        {3, SETTINGS_PRESET_CLASSIC, 0, 1280, 720, D320, 1680, 720}, // 720 x 2.3333333 = 1680
        // aspect 2 on 2560 x 1080: r = 2.3703704, lround(1080 x 2.370...) = 2560
        {2, SETTINGS_PRESET_CLASSIC, 0, 2560, 1080, D320, 2560, 1080},
        // a display taller than the drawable: at least D.height lines
        {0, SETTINGS_PRESET_CLASSIC, 0, 200, 150, {0, 0, 320, 240, 0, 1}, 320, 240},
        // zero-sized display: no widening, width 1 (D.height < 1), height from the drawable
        {1, SETTINGS_PRESET_CLASSIC, 0, 640, 480, {0, 0, 0, 0, 0, 1}, 1, 480},
    };
    for (const auto& c : cases) {
        cfg.aspect = c.aspect;
        cfg.preset = c.preset;
        cfg.res = c.res;
        int fw = 0, fh = 0;
        skr_frame_size(c.d, c.dw, c.dh, &fw, &fh);
        EXPECT_EQ(fw, c.fw) << "aspect " << c.aspect << " " << c.dw << "x" << c.dh;
        EXPECT_EQ(fh, c.fh) << "aspect " << c.aspect << " " << c.dw << "x" << c.dh;
    }
}

// Modern and Custom take the resolution's lines even below the window's; Classic and
// Performance never go below the window.
TEST_F(SkrPresentGeometry, ModernLookTakesFewerLinesThanTheWindow) {
    int res = -1;
    for (int i = 0; i < SETTINGS_RESS; i++)
        if (ress[i].lines > 240 && ress[i].lines < 1080) res = i;
    ASSERT_GE(res, 0);
    const int lines = ress[res].lines;
    cfg.aspect = 0;
    cfg.res = res;
    for (int preset : {SETTINGS_PRESET_MODERN, SETTINGS_PRESET_CUSTOM, SETTINGS_PRESET_CLASSIC,
                       SETTINGS_PRESET_PERFORMANCE}) {
        cfg.preset = preset;
        int fw = 0, fh = 0;
        skr_frame_size(D320, 1920, 1080, &fw, &fh);
        const bool own_lines =
            preset == SETTINGS_PRESET_MODERN || preset == SETTINGS_PRESET_CUSTOM;
        EXPECT_EQ(fh, own_lines ? lines : 1080) << preset;
        EXPECT_EQ(fw, std::lround(320.0 * fh / 240.0)) << preset;
    }
}

namespace {
void drawable_2560x1080(int* w, int* h) {
    *w = 2560;
    *h = 1080;
}
} // namespace

// 16:9 widens 320 to 426.66666 (x1.3333333), centred: -53.333..373.333. Aspect 2 on 2560 x
// 1080: k = 2.3703704 / 1.3333334 = 1.7777777, width 568.88885, x0 = -124.44443.
TEST_F(SkrPresentGeometry, WorldBoundsWidenTheRectangleAroundItsCentre) {
    skr_draw_hooks.drawable_size = drawable_2560x1080;
    const int32_t r[4] = {0, 0, 320, 240};
    struct {
        int aspect;
        float x0, y0, x1, y1;
    } cases[] = {
        {0, 0, 0, 320, 240},
        {1, -53.333328f, 0, 373.333328f, 240},
        {2, -124.44443f, 0, 444.44443f, 240},
        {3, -120.0f, 0, 440.0f, 240}, // 320 x 1.7499999 = 560
    };
    for (const auto& c : cases) {
        cfg.aspect = c.aspect;
        float x0, y0, x1, y1;
        skr_world_bounds(r, &x0, &y0, &x1, &y1);
        EXPECT_NEAR(x0, c.x0, 0.01f) << c.aspect;
        EXPECT_NEAR(y0, c.y0, 0.01f) << c.aspect;
        EXPECT_NEAR(x1, c.x1, 0.01f) << c.aspect;
        EXPECT_NEAR(y1, c.y1, 0.01f) << c.aspect;
    }
}
