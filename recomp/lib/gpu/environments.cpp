// Display and draw environments: the display environment turned into GP1 display words
// (start, ranges, mode), sending only what changed since the last one applied; the draw
// environment turned into a packet of GP0 environment words, either into the game's buffer
// or into the record's own packet area and queued; the builders of the single environment
// words; and the default fillers of both records.
#include "recomp/lib/gpu/library_state.h"
#include "recomp/lib/gpu/records.h"
#include "runtime/guest/guest.h"

namespace {

constexpr uint32_t TPAGE_MASK = 0x9FFu;
constexpr uint32_t DITHER_BIT = 0x200u;

constexpr uint32_t GP1_DISPLAY_START = 0x05000000u;
constexpr uint32_t GP1_H_RANGE = 0x06000000u;
constexpr uint32_t GP1_V_RANGE = 0x07000000u;
constexpr uint32_t GP1_MODE = 0x08000000u;
constexpr uint32_t MODE_50HZ = 0x08, MODE_24BIT = 0x10, MODE_INTERLACE = 0x20, MODE_REVERSE = 0x80;
constexpr uint32_t MODE_320 = 0x01, MODE_368 = 0x40, MODE_512 = 0x02, MODE_640 = 0x03;
constexpr uint32_t MODE_480_LINES = 0x24; // 480 lines, interlaced
constexpr uint32_t VIDEO_50HZ = 1;

// The television picture, in GPU clock units across and lines down.
constexpr int32_t H_START = 608, H_UNIT = 10, H_DEFAULT = 2560, H_MIN = 500, H_MAX = 3290, H_SPAN_MIN = 80;
constexpr int32_t V_START_60 = 16, V_START_50 = 19, V_DEFAULT = 240, V_MIN = 16, V_SPAN_MIN = 2;
constexpr int32_t V_START_MAX_60 = 256, V_START_MAX_50 = 310, V_END_MAX_60 = 258, V_END_MAX_50 = 312;
// Display widths up to each bound take the mode's resolution class.
constexpr int32_t W_256 = 280, W_320 = 352, W_368 = 400, W_512 = 560;
constexpr int32_t LINES_60 = 256, LINES_50 = 288; // taller pictures are interlaced 480 lines

constexpr uint32_t PACKET_PLAIN = 6; // environment words alone
constexpr uint32_t PACKET_FILLED = 9; // and the background fill's three

// Default draw environment: texture page 10 (x 640, y 0, 4-bit), dithered.
constexpr uint32_t DEFAULT_TPAGE = 10;

// The corner of the drawing area, clamped to the VRAM limits.
uint32_t corner_word(uint32_t command, uint32_t ax, uint32_t ay) {
    int32_t x = (int16_t)ax, y = (int16_t)ay;
    int32_t w1 = (int16_t)GET(VRAM_WIDTH_LIMIT) - 1, h1 = (int16_t)GET(VRAM_HEIGHT_LIMIT) - 1;
    uint32_t xv = x < 0 ? 0 : (x > w1 ? (uint32_t)w1 & 0x3FF : (uint32_t)x & 0x3FF);
    uint32_t yv = y < 0 ? 0 : (y > h1 ? ((uint32_t)h1 << 10) & 0xFFC00 : ((uint32_t)y << 10) & 0xFFC00);
    CHARGE(16);
    return command | xv | yv;
}

uint32_t offset_word(uint32_t x, uint32_t y) { return GP0_OFFSET | (x & 0x7FF) | (y & 0x7FF) << 11; }

bool rects_equal(field_array<int16_t> f, uint32_t a, uint32_t b) {
    for (uint32_t i = 0; i < 4; i++) {
        CHARGE(6);
        if (GET(f, a, i) != GET(f, b, i)) return false;
    }
    return true;
}

} // namespace

// The record applied becomes the current copy (forward byte copy).
static void keep_current(uint32_t caller, uint32_t copy, uint32_t record, uint32_t size) {
    const uint32_t sk_self = caller;
    R[4] = copy;
    R[5] = record;
    R[6] = size;
    CHARGE(5);
    CALL(800a5e80);
    R[2] = record;
    CHARGE(3);
}

// One GP1 word through the operation table.
static void send_gp1(uint32_t word) {
    constexpr uint32_t sk_self = 0x800A0A4Cu;
    R[4] = word;
    CHARGE(4);
    CALL_AT(operation(OP_GP1));
}

// The video mode (0 for 60 Hz, 1 for 50 Hz), also kept in the display record's byte 18.
static uint32_t read_video_mode(uint32_t caller, uint32_t d) {
    const uint32_t sk_self = caller;
    CHARGE(2);
    CALL(800aa48c);
    uint32_t mode = R[2] & 0xFF;
    if (d != 0) PUT(DISP_VIDEO_MODE, d, mode);
    CHARGE(2);
    return mode;
}

// The draw environment's packet at p: the six environment words, and with a background
// fill its three words, a flat rectangle relative to the drawing offset, or a VRAM fill where
// `vram_fill` allows one and the area is 64-pixel aligned. v0 = the length written.
static void draw_packet(uint32_t caller, bool vram_fill) {
    const uint32_t sk_self = caller;
    uint32_t p = R[4], env = R[5];
    uint32_t x = GET(DRAW_CLIP_X, env), y = GET(DRAW_CLIP_Y, env);
    uint32_t w = GET(DRAW_CLIP_W, env), h = GET(DRAW_CLIP_H, env);
    uint32_t ox = GET(DRAW_OFFSET_X, env), oy = GET(DRAW_OFFSET_Y, env);
    R[4] = x;
    R[5] = y;
    CHARGE(10);
    CALL(800a135c);
    PUT(PACKET_WORD, p, 0, R[2]);
    R[4] = (uint32_t)(int16_t)(x + w - 1);
    R[5] = (uint32_t)(int16_t)(y + h - 1);
    CHARGE(8);
    CALL(800a13f4);
    PUT(PACKET_WORD, p, 1, R[2]);
    PUT(PACKET_WORD, p, 2, offset_word(ox, oy));
    R[4] = GET(DRAW_ON_DISPLAY, env);
    R[5] = GET(DRAW_DITHER, env);
    R[6] = GET(DRAW_TPAGE, env);
    CHARGE(12);
    CALL(800a133c);
    PUT(PACKET_WORD, p, 3, R[2]);
    R[4] = env + DRAW_WINDOW;
    CHARGE(3);
    CALL(800a14a8);
    PUT(PACKET_WORD, p, 4, R[2]);
    PUT(PACKET_WORD, p, 5, GP0_MASK_OFF);
    uint32_t length = PACKET_PLAIN;
    CHARGE(6);
    if (GET(DRAW_FILL, env) != 0) {
        // The fill's size is clamped to the VRAM limits, its position is not.
        int32_t fw = (int16_t)w, fh = (int16_t)h;
        int32_t w1 = (int16_t)GET(VRAM_WIDTH_LIMIT) - 1, h1 = (int16_t)GET(VRAM_HEIGHT_LIMIT) - 1;
        fw = fw < 0 ? 0 : (fw > w1 ? w1 : fw);
        fh = fh < 0 ? 0 : (fh > h1 ? h1 : fh);
        uint32_t colour = GET(DRAW_FILL_R, env) | GET(DRAW_FILL_G, env) << 8 | GET(DRAW_FILL_B, env) << 16;
        uint32_t size = (uint32_t)fh << 16 | ((uint32_t)fw & 0xFFFF);
        CHARGE(22);
        if (vram_fill && (x & 63) == 0 && ((uint32_t)fw & 63) == 0) {
            PUT(PACKET_WORD, p, 6, GP0_FILL | colour);
            PUT(PACKET_WORD, p, 7, y << 16 | (x & 0xFFFF));
        } else {
            PUT(PACKET_WORD, p, 6, GP0_RECTANGLE | colour);
            PUT(PACKET_WORD, p, 7, (y - oy) << 16 | ((x - ox) & 0xFFFF));
        }
        PUT(PACKET_WORD, p, 8, size);
        length = PACKET_FILLED;
        CHARGE(8);
    }
    PUT(PACKET_LENGTH, p, length);
    R[2] = length;
    CHARGE(4);
}

// Applies the draw environment a0: its packet, built into its own packet area and ended,
// is queued (the queue copies it), and the record becomes the current draw environment.
// v0 = a0.
void F_800a098c(void) { ENTRY(800a098c);
    uint32_t env = R[4];
    if (tracing()) gpu_report(sk_self, GRAPHICS_DRAW_ENV_FORMAT, env);
    uint32_t packet = env + DRAW_PACKET;
    R[4] = packet;
    R[5] = env;
    CHARGE(4);
    CALL(800a10cc);
    PUT(PACKET_TAG, packet, GET(PACKET_TAG, packet) | PACKET_END);
    R[4] = LW(operation(OP_LINKED_LIST));
    R[5] = packet;
    R[6] = DRAW_PACKET_SIZE;
    R[7] = 0;
    CHARGE(12);
    CALL_AT(operation(OP_ENQUEUE));
    keep_current(sk_self, DRAW_ENV_COPY, env, DRAW_ENV_SIZE);
}

// Applies the display environment a0: the display start always, the horizontal and vertical
// ranges when the screen area changed, the display mode when the flags or the display area
// changed (against the current copy), then the record becomes the current one. v0 = a0.
void F_800a0a4c(void) { ENTRY(800a0a4c);
    const auto d = guest_view_at<20>(R[4]);
    if (tracing()) gpu_report(sk_self, GRAPHICS_DISPLAY_ENV_FORMAT, d);
    send_gp1(GP1_DISPLAY_START | (GET(DISP_X, d) & 0x3FF) | (GET(DISP_Y, d) & 0x3FF) << 10);
    CHARGE(2);
    if (!rects_equal(DISP_SCREEN, d, DISPLAY_ENV_COPY)) {
        uint32_t video = read_video_mode(sk_self, d);
        int32_t sx = (int16_t)GET(DISP_SCREEN_X, d), sy = (int16_t)GET(DISP_SCREEN_Y, d);
        int32_t sw = (int16_t)GET(DISP_SCREEN_W, d), sh = (int16_t)GET(DISP_SCREEN_H, d);
        int32_t x1 = H_START + H_UNIT * sx;
        int32_t x2 = sw == 0 ? x1 + H_DEFAULT : x1 + H_UNIT * sw;
        int32_t y1 = sy + (video != 0 ? V_START_50 : V_START_60);
        int32_t y2 = sh == 0 ? y1 + V_DEFAULT : y1 + sh;
        x1 = x1 < H_MIN ? H_MIN : (x1 > H_MAX ? H_MAX : x1);
        if (x2 < x1 + H_SPAN_MIN) x2 = x1 + H_SPAN_MIN;
        else if (x2 > H_MAX) x2 = H_MAX;
        int32_t y1_max = video != 0 ? V_START_MAX_50 : V_START_MAX_60;
        int32_t y2_max = video != 0 ? V_END_MAX_50 : V_END_MAX_60;
        if (y1 < V_MIN) y1 = V_MIN;
        else if (y1 > y1_max) y1 = y1_max;
        if (y2 < y1 + V_SPAN_MIN) y2 = y1 + V_SPAN_MIN;
        else if (y2 > y2_max) y2 = y2_max;
        CHARGE(40);
        send_gp1(GP1_H_RANGE | ((uint32_t)x1 & 0xFFF) | ((uint32_t)x2 & 0xFFF) << 12);
        send_gp1(GP1_V_RANGE | ((uint32_t)y1 & 0x3FF) | ((uint32_t)y2 & 0x3FF) << 10);
    }
    bool same = GET(DISP_FLAGS, d) == GET(DISP_FLAGS, DISPLAY_ENV_COPY) && rects_equal(DISP_AREA, d, DISPLAY_ENV_COPY);
    CHARGE(6);
    if (!same) {
        uint32_t video = read_video_mode(sk_self, d);
        uint32_t mode = GP1_MODE;
        if (video == VIDEO_50HZ) mode |= MODE_50HZ;
        if (GET(DISP_24BIT, d) != 0) mode |= MODE_24BIT;
        if (GET(DISP_INTERLACE, d) != 0) mode |= MODE_INTERLACE;
        if (GET(REVERSE_FLAG) != 0) mode |= MODE_REVERSE;
        int32_t w = (int16_t)GET(DISP_W, d), h = (int16_t)GET(DISP_H, d);
        if (w <= W_256) {
        } else if (w <= W_320) {
            mode |= MODE_320;
        } else if (w <= W_368) {
            mode |= MODE_368;
        } else if (w <= W_512) {
            mode |= MODE_512;
        } else {
            mode |= MODE_640;
        }
        if (h > (GET(DISP_VIDEO_MODE, d) != 0 ? LINES_50 : LINES_60)) mode |= MODE_480_LINES;
        CHARGE(30);
        send_gp1(mode);
    }
    keep_current(sk_self, DISPLAY_ENV_COPY, d, DISPLAY_ENV_SIZE);
}

// The draw-mode packet at a0: length 2, the draw-mode word from a1 (drawing into the
// displayed area), a2 (dither) and a3 (texture page), then the texture-window word of the
// rectangle in the fifth argument (0, a no-operation word, for none). v0 = that word.
void F_800a0e80(void) { ENTRY(800a0e80);
    uint32_t p = R[4], window = LW(R[29] + 16);
    PUT(PACKET_LENGTH, p, 2);
    R[4] = R[5];
    R[5] = R[6];
    R[6] = R[7] & 0xFFFF;
    CHARGE(8);
    CALL(800a133c);
    PUT(PACKET_WORD, p, 0, R[2]);
    R[4] = window;
    CHARGE(3);
    CALL(800a14a8);
    PUT(PACKET_WORD, p, 1, R[2]);
    CHARGE(3);
}

// The game's draw-environment packet at a0 from the environment a1; a background fill is
// always a flat rectangle. v0 = the length.
void F_800a0ed4(void) { ENTRY(800a0ed4); draw_packet(sk_self, false); }

// The packet of an applied draw environment: a background fill whose x and width are
// multiples of 64 is a VRAM fill. v0 = the length.
void F_800a10cc(void) { ENTRY(800a10cc); draw_packet(sk_self, true); }

// v0 = the draw-mode word: a0 drawing into the displayed area, a1 dither, a2 texture page.
void F_800a133c(void) { ENTRY(800a133c);
    uint32_t word = GP0_DRAW_MODE | (R[6] & TPAGE_MASK);
    if (R[5] != 0) word |= DITHER_BIT;
    if (R[4] != 0) word |= DRAW_ON_DISPLAY_BIT;
    R[2] = word;
    CHARGE(9);
}

// v0 = the drawing area's top-left word for (a0, a1), clamped to the VRAM limits.
void F_800a135c(void) { ENTRY(800a135c);
    R[2] = corner_word(GP0_AREA_TOP_LEFT, R[4], R[5]);
    CHARGE(2);
}

// v0 = the drawing area's bottom-right word for (a0, a1), clamped to the VRAM limits.
void F_800a13f4(void) { ENTRY(800a13f4);
    R[2] = corner_word(GP0_AREA_BOTTOM_RIGHT, R[4], R[5]);
    CHARGE(2);
}

// v0 = the drawing-offset word for (a0, a1).
void F_800a148c(void) { ENTRY(800a148c);
    R[2] = offset_word(R[4], R[5]);
    CHARGE(7);
}

// v0 = the texture-window word of the rectangle a0, 0 for none. The rectangle's four values
// are taken into a frame of the routine's own first.
void F_800a14a8(void) { ENTRY(800a14a8);
    const auto rect = guest_view_at<8>(R[4]);
    CHARGE(2);
    if (rect == 0) {
        R[2] = 0;
        CHARGE(2);
        return;
    }
    uint32_t sp = frame_open(16);
    SW(sp + 0, GET(RECT_X, rect) & 0xFF);
    SW(sp + 4, GET(RECT_Y, rect) & 0xFF);
    SW(sp + 8, GET(RECT_W, rect));
    SW(sp + 12, GET(RECT_H, rect));
    uint32_t mask_x = SRA(0u - LW(sp + 8), 3) & 31, mask_y = SRA(0u - LW(sp + 12), 3) & 31;
    uint32_t off_x = LW(sp + 0) >> 3, off_y = LW(sp + 4) >> 3;
    frame_close(sp, 16);
    R[2] = GP0_WINDOW | mask_x | mask_y << 5 | off_x << 10 | off_y << 15;
    CHARGE(28);
}

// Fills the draw environment a0 with the defaults for the area a1, a2, a3 and the fifth
// argument (x, y, w, h): clip and offset from it, no texture window, texture page 10,
// dithered, no background fill, and drawing into the displayed area for one field's height.
// v0 = a0.
void F_800a37dc(void) { ENTRY(800a37dc);
    uint32_t env = R[4], x = R[5], y = R[6], w = R[7], h = LW(R[29] + 16);
    uint32_t video = read_video_mode(sk_self, 0);
    PUT(DRAW_CLIP_X, env, x);
    PUT(DRAW_CLIP_Y, env, y);
    PUT(DRAW_CLIP_W, env, w);
    PUT(DRAW_CLIP_H, env, h);
    PUT(DRAW_OFFSET_X, env, x);
    PUT(DRAW_OFFSET_Y, env, y);
    for (uint32_t i = 0; i < 4; i++) SH(env + DRAW_WINDOW + 2 * i, 0);
    PUT(DRAW_TPAGE, env, DEFAULT_TPAGE);
    PUT(DRAW_DITHER, env, 1);
    PUT(DRAW_FILL, env, 0);
    PUT(DRAW_FILL_R, env, 0);
    PUT(DRAW_FILL_G, env, 0);
    PUT(DRAW_FILL_B, env, 0);
    PUT(DRAW_ON_DISPLAY, env, (int32_t)h <= (video != 0 ? LINES_50 : LINES_60) ? 1 : 0);
    R[2] = env;
    CHARGE(30);
}

// Fills the display environment a0 with the display area a1, a2, a3 and the fifth argument
// (x, y, w, h), the default screen area and all four flags 0 (progressive, 15-bit). v0 = a0.
void F_800a3890(void) { ENTRY(800a3890);
    uint32_t d = R[4];
    PUT(DISP_X, d, R[5]);
    PUT(DISP_Y, d, R[6]);
    PUT(DISP_W, d, R[7]);
    PUT(DISP_H, d, LW(R[29] + 16));
    for (uint32_t i = 0; i < 4; i++) PUT(DISP_SCREEN, d, i, 0);
    PUT(DISP_FLAGS, d, 0);
    R[2] = d;
    CHARGE(16);
}
