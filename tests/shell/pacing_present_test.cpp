// The software path's picture: the displayed VRAM area converted to ARGB (15- and 24-bit,
// the width and height caps, wrapping rows and columns) and the BMP dumps.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

#include "runtime/platform/clock.h"
#include "runtime/shell/pacing.h"
#include "runtime/shell/save_notice.h"
#include "runtime/shell/shell.h"
#include "tests/support/tempdir.h"

namespace {
std::vector<uint16_t> vram(1024 * 512);
std::vector<uint32_t> out(SHELL_TEX_W * SHELL_TEX_H);

// Slow model of a 15-bit pixel: five bits a channel, red lowest, each moved to the top of
// its ARGB byte.
uint32_t argb15(uint16_t p) {
    uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    return 0xFF000000u | (r * 8) << 16 | (g * 8) << 8 | (b * 8);
}
uint8_t vram_byte(int row, uint32_t byte) {
    uint16_t w = vram[(size_t)row * 1024 + (byte >> 1)];
    return (byte & 1) ? (uint8_t)(w >> 8) : (uint8_t)w;
}
} // namespace

TEST(PacingPresent, FifteenBitDisplayConvertsItsAreaWithWrappingColumnsAndRows) {
    for (size_t i = 0; i < vram.size(); i++) vram[i] = (uint16_t)(i * 2654435761u >> 7);
    struct row {
        gpu_display d;
        int want_w, want_h;
    } rows[] = {
        {{0, 0, 320, 240, 0, 1}, 320, 240},
        {{100, 50, 368, 240, 0, 1}, 368, 240}, // 368 wide stays 368 wide
        {{900, 400, 256, 200, 0, 1}, 256, 200}, // columns wrap at 1024, rows at 512
        {{0, 0, 700, 700, 0, 1}, 640, 512},    // capped at 640 x 512
    };
    for (const row& r : rows) {
        std::fill(out.begin(), out.end(), 0x12345678u);
        pacing_convert_display(vram.data(), &r.d, out.data());
        for (int y = 0; y < SHELL_TEX_H; y++)
            for (int x = 0; x < SHELL_TEX_W; x++) {
                uint32_t got = out[(size_t)y * SHELL_TEX_W + x];
                if (x < r.want_w && y < r.want_h) {
                    uint16_t p = vram[(size_t)((r.d.y + y) % 512) * 1024 + (r.d.x + x) % 1024];
                    ASSERT_EQ(got, argb15(p)) << r.d.x << "," << r.d.y << " at " << x << "," << y;
                } else {
                    ASSERT_EQ(got, 0x12345678u) << "written outside " << x << "," << y;
                }
            }
    }
}

TEST(PacingPresent, TwentyFourBitDisplayTakesThreeBytesPerPixelWrappingAt2048) {
    for (size_t i = 0; i < vram.size(); i++) vram[i] = (uint16_t)(i * 40503u + 17);
    // x = 1000: byte 2000 of the row, so pixel 20 already starts past byte 2047 and wraps.
    gpu_display d{1000, 10, 368, 4, 1, 1};
    pacing_convert_display(vram.data(), &d, out.data());
    for (int y = 0; y < 4; y++)
        for (int k = 0; k < 368; k++) {
            uint32_t at = 2000 + 3 * (uint32_t)k;
            uint32_t want = 0xFF000000u | (uint32_t)vram_byte(10 + y, at % 2048) << 16 |
                            (uint32_t)vram_byte(10 + y, (at + 1) % 2048) << 8 |
                            vram_byte(10 + y, (at + 2) % 2048);
            ASSERT_EQ(out[(size_t)y * SHELL_TEX_W + k], want) << k << "," << y;
        }
}

TEST(PacingPresent, VramAndPictureDumpsAreReadableBitmaps) {
    temp_dir t;
    for (size_t i = 0; i < vram.size(); i++) vram[i] = (uint16_t)i;
    std::vector<uint32_t> whole(1024 * 512);
    pacing_convert_vram(vram.data(), whole.data());
    EXPECT_EQ(whole[5], argb15(5));
    EXPECT_EQ(whole[1024 * 511 + 1023], argb15((uint16_t)(1024 * 511 + 1023)));
    std::string path = t.file("v.bmp");
    ASSERT_EQ(pacing_write_bmp(path.c_str(), whole.data(), 1024, 512, 1024), 0);
    SDL_Surface* s = SDL_LoadBMP(path.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 1024);
    EXPECT_EQ(s->h, 512);
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    ASSERT_NE(c, nullptr);
    const uint32_t* px = static_cast<const uint32_t*>(c->pixels);
    EXPECT_EQ(px[3 * (c->pitch / 4) + 7] | 0xFF000000u, argb15(3 * 1024 + 7));
    SDL_FreeSurface(c);
    SDL_FreeSurface(s);
    // A picture narrower than its rows (the 640-pixel frame) is cut to its width.
    std::vector<uint32_t> frame(SHELL_TEX_W * 4, 0xFF0000FFu);
    ASSERT_EQ(pacing_write_bmp(t.file("f.bmp").c_str(), frame.data(), 368, 4, SHELL_TEX_W), 0);
    s = SDL_LoadBMP(t.file("f.bmp").c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 368);
    SDL_FreeSurface(s);
    EXPECT_EQ(pacing_write_bmp(t.file("no/such/dir.bmp").c_str(), frame.data(), 4, 4, 4), -1);
}

namespace {
std::vector<uint32_t> lobby_canvas;
const uint32_t* lobby_frame(void) { return lobby_canvas.data(); }
uint32_t lobby_version(void) { return 1; }
} // namespace

// The software path with the lobby shown: the game picture fills the target, its preview
// region is copied into the canvas's frame, and the canvas (transparent here) goes on top.
TEST(PacingPresent, SoftwareLobbyShowsTheGamePictureBehindTheCanvasAndInItsFrame) {
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, SHELL_LOBBY_W, SHELL_LOBBY_H, 32,
                                                         SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(target, nullptr);
    ren = SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(ren, nullptr) << SDL_GetError();
    tex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, SHELL_TEX_W,
                            SHELL_TEX_H);
    ASSERT_NE(tex, nullptr);
    shell_set_defaults();
    use_gl = 0;
    core_loading = 0;
    lobby_canvas.assign((size_t)SHELL_LOBBY_W * SHELL_LOBBY_H, 0u);
    shell_online.menu_frame = lobby_frame;
    shell_online.menu_version = lobby_version;
    std::fill(std::begin(frame_rgba), std::end(frame_rgba), 0xFF2040E0u);
    const gpu_display d = {0, 0, 320, 240, 0, 1};
    show(&d, nullptr);
    auto at = [&](int x, int y) {
        return static_cast<const uint32_t*>(target->pixels)[(size_t)y * (target->pitch / 4) + x] &
               0xFFFFFFu;
    };
    EXPECT_EQ(at(100, 100), 0x2040E0u) << "the game picture behind the canvas";
    EXPECT_EQ(at(850, 420), 0x2040E0u) << "inside the preview frame";
    shell_set_defaults();
    SDL_DestroyRenderer(ren); // its textures with it
    ren = nullptr;
    tex = nullptr;
    SDL_FreeSurface(target);
}

// The software path with a card that could not be written: the notice's band and text at the
// bottom of the 4:3 target, over the game picture, which shows above it.
TEST(PacingPresent, SoftwareNoticeOfAFileNotWrittenIsShownOverTheGamePicture) {
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, SHELL_LOGICAL_W, SHELL_LOGICAL_H, 32,
                                                         SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(target, nullptr);
    ren = SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(ren, nullptr) << SDL_GetError();
    tex = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, SHELL_TEX_W,
                            SHELL_TEX_H);
    ovl = SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, SHELL_OVL_W,
                            SHELL_OVL_H);
    ASSERT_TRUE(tex && ovl);
    SDL_SetTextureBlendMode(ovl, SDL_BLENDMODE_BLEND);
    shell_set_defaults();
    use_gl = 0;
    core_loading = 0;
    std::fill(std::begin(frame_rgba), std::end(frame_rgba), 0xFF2040E0u);
    save_notice_reset();
    save_notice_written(SAVE_NOTICE_CARD1, "memcard1.mcd", ENOSPC, platform_monotonic_ms());
    const gpu_display d = {0, 0, 320, 240, 0, 1};
    show(&d, nullptr);
    save_notice_reset();
    auto at = [&](int x, int y) {
        return static_cast<const uint32_t*>(target->pixels)[(size_t)y * (target->pitch / 4) + x] &
               0xFFFFFFu;
    };
    int amber = 0;
    for (int y = SHELL_LOGICAL_H * 400 / 480; y < SHELL_LOGICAL_H; y++)
        for (int x = 0; x < SHELL_LOGICAL_W; x++) amber += at(x, y) == 0xFFC040u;
    EXPECT_GT(amber, 100) << "the notice's text";
    EXPECT_EQ(at(700, 300), 0x2040E0u) << "the game picture above the notice";
    shell_set_defaults();
    SDL_DestroyRenderer(ren);
    ren = nullptr;
    tex = ovl = nullptr;
    SDL_FreeSurface(target);
}
