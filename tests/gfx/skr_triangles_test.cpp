// Triangle translation: packing, precise or integer positions, camera depth, limits and
// class bits; the item-icon overlay; the loading-picture and built-in art substitutions
// with a planted recognition state, their absence by default, and the converted textures
// of original-assets mode; the item slots and main-menu captions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/gfx/skr/capture.h"
#include "runtime/shell/settings.h"

namespace {

// Builds a vertex with integer positions only. Zeroing the struct leaves valid and terrain at 0,
// so a triangle made of these takes x and y, and the default z of 0 makes it 2D with no camera
// depth.
gpu_draw_vertex vtx(int32_t x, int32_t y, int32_t u = 0, int32_t v = 0, float z = 0) {
    gpu_draw_vertex d = {};
    d.x = x;
    d.y = y;
    // Red goes in as 0x180 so that the packing test can tell masking from clamping: 0x80 is
    // expected, where a clamp would give 0xFF.
    d.r = 0x180; // only the low byte is kept
    d.g = 0x40;
    d.b = 0x7F;
    d.u = u;
    d.v = v;
    d.z = z;
    return d;
}

// Adds a subpixel position beside the integer one and marks it valid. Tests give px and py values
// that differ from x and y, such as 10.25 against 10, to see which pair was used.
gpu_draw_vertex precise(int32_t x, int32_t y, float px, float py, float z, int terrain = 0) {
    gpu_draw_vertex d = vtx(x, y, 0, 0, z);
    d.px = px;
    d.py = py;
    d.valid = 1;
    d.terrain = terrain;
    return d;
}

// The draw area 0..319 by 0..239 is valid, so triangles are stored. Tests override single fields;
// setting the right edge to -1 or the top to 240 is enough to make the area degenerate.
gpu_draw_state state(bool textured = false) {
    gpu_draw_state s = {};
    s.textured = textured;
    s.clip_left = 0;
    s.clip_top = 0;
    s.clip_right = 319;
    s.clip_bottom = 239;
    return s;
}

// Tris and keys are parallel arrays that share one index. At least one triangle must be stored in
// the current list, since a count of 0 would index element -1.
const skr_triangle& last_tri(void) { return skr_current()->tris[skr_current()->count - 1]; }
const skr_key& last_key(void) { return skr_current()->keys[skr_current()->count - 1]; }

// The translator keeps its lists, recognised pictures and settings in globals, so each test starts
// from a reset capture with HD assets selected and no SK_PRECISE_3D override.
class SkrTri : public ::testing::Test {
protected:
    // The variable is unset before the remembered environment is dropped, so a later read sees it
    // as unset. The log test also relies on a fresh start: it expects its one-time line even when
    // an earlier test in the same process has drawn precise triangles.
    void SetUp() override {
        unsetenv("SK_PRECISE_3D");
        skr_capture_reset();
        skr_forget_environment();
        cfg.original_assets = 0;
    }
    // Both cfg and the process environment outlive the fixture, so values changed by a test are
    // put back here for tests outside this class too.
    void TearDown() override {
        unsetenv("SK_PRECISE_3D");
        skr_capture_reset();
        cfg.original_assets = 0;
    }
};

// Gives nearly every state field a distinct value, so that a swapped or dropped field changes one
// of the packed numbers checked below.
TEST_F(SkrTri, PacksTextureStateColoursAndTheKey) {
    gpu_draw_state s = state(true);
    s.raw = 1;
    s.semi_transparent = 1;
    s.semi_mode = 2;
    s.texture_depth = 1;
    s.tpage_x = 320; // page 5
    s.tpage_y = 256; // + 16
    s.clut_x = 48;   // 3
    s.clut_y = 481;  // 481 * 64
    s.clip_left = 8, s.clip_top = 16, s.clip_right = 263, s.clip_bottom = 207;
    gpu_draw_vertex a = vtx(10, 20, 5, 9), b = vtx(30, 20, 40, 9), c = vtx(10, 50, 5, 60);
    // Only the second corner is marked as terrain. The flags checks further down show that the
    // mark stays with its own vertex and does not spread to the triangle.
    b.terrain = 1;
    skr_tri(a, b, c, s);
    ASSERT_EQ(skr_current()->count, 1);
    const skr_triangle& t = last_tri();
    // mode 1 + 2 + 4 + 2 * 8 + 1 * 32 = 55
    for (const skr_vertex& v : t.v) {
        EXPECT_EQ(v.mode, 55);
        EXPECT_EQ(v.clut, 481 * 64 + 3);
        EXPECT_EQ(v.tpage, 21);
        EXPECT_EQ(v.r, 0x80);
        EXPECT_EQ(v.g, 0x40);
        EXPECT_EQ(v.b, 0x7F);
        EXPECT_EQ(v.a, 255);
        EXPECT_EQ(v.camera_z, 0.0f);
        // u 5..40 -> 5, 39; v 9..60 -> 9, 59
        EXPECT_EQ(v.limits[0], 5);
        EXPECT_EQ(v.limits[1], 9);
        EXPECT_EQ(v.limits[2], 39);
        EXPECT_EQ(v.limits[3], 59);
    }
    EXPECT_EQ(t.v[0].flags, 0);
    EXPECT_EQ(t.v[1].flags, SKR_FLAG_TERRAIN);
    EXPECT_EQ(t.v[1].x, 30.0f);
    EXPECT_EQ(t.v[2].v, 60.0f);
    const skr_key& k = last_key();
    EXPECT_EQ(k.x0, 8);
    EXPECT_EQ(k.y0, 16);
    EXPECT_EQ(k.x1, 263);
    EXPECT_EQ(k.y1, 207);
    // The added one keeps semi-transparent mode 0 distinct from an opaque triangle, whose class is
    // 0.
    EXPECT_EQ(k.cls, 3u); // mode 2 plus one, no depth
    EXPECT_EQ(k.mesh, 0u);
    EXPECT_EQ(skr_current()->home_x0, 8); // routed by the draw area
}

// With u equal to 10 at all three corners, lowering the maximum by one would give 10..9, an empty
// range. The upper limit therefore stays at 10, while v 3..4 still shrinks to 3..3.
TEST_F(SkrTri, EqualTexelCoordinatesKeepTheirLimits) {
    skr_tri(vtx(0, 0, 10, 3), vtx(5, 0, 10, 3), vtx(0, 5, 10, 4), state(true));
    const skr_vertex& v = last_tri().v[0];
    EXPECT_EQ(v.limits[0], 10);
    EXPECT_EQ(v.limits[2], 10);
    EXPECT_EQ(v.limits[1], 3);
    EXPECT_EQ(v.limits[3], 3); // 4 - 1
}

// The choice is made for the triangle as a whole. With two valid corners all three fall back to
// integers, so corner 0 lands on 10 and not 10.25; mixing the two kinds would distort the shape.
TEST_F(SkrTri, PrecisePositionsOnlyWhenAllThreeAreValid) {
    struct Case {
        const char* name;
        bool valid[3];
        const char* precise_env; // null: unset
        bool want_precise;
    };
    const Case cases[] = {
        {"all valid", {true, true, true}, nullptr, true},
        {"two valid", {true, true, false}, nullptr, false},
        {"none valid", {false, false, false}, nullptr, false},
        {"all valid, SK_PRECISE_3D=0", {true, true, true}, "0", false},
    };
    for (const Case& c : cases) {
        skr_capture_reset();
        // The variable changes after the reset and before the draw. The last case needs the
        // setting to be read again by then, because the earlier cases ran with it unset.
        if (c.precise_env) setenv("SK_PRECISE_3D", c.precise_env, 1);
        else unsetenv("SK_PRECISE_3D");
        gpu_draw_vertex v[3] = {precise(10, 20, 10.25f, 20.5f, 5), precise(30, 20, 29.75f, 20.5f, 6),
                                precise(10, 40, 10.25f, 39.5f, 7)};
        // Clears the valid mark but leaves px and py filled in, so a corner that ignored the mark
        // would show up as a fractional position.
        for (int i = 0; i < 3; i++) v[i].valid = c.valid[i];
        skr_tri(v[0], v[1], v[2], state());
        const skr_triangle& t = last_tri();
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(t.v[i].x, c.want_precise ? v[i].px : (float)v[i].x) << c.name;
            EXPECT_EQ(t.v[i].y, c.want_precise ? v[i].py : (float)v[i].y) << c.name;
        }
    }
}

// The integer triangle must print nothing and the three precise ones a single line between them.
// The whole of stderr is compared, so any other message printed while drawing fails the test too.
TEST_F(SkrTri, SubpixelLineIsLoggedOnceWhenPreciseVerticesArrive) {
    testing::internal::CaptureStderr();
    skr_tri(vtx(0, 0), vtx(5, 0), vtx(0, 5), state());
    for (int i = 0; i < 3; i++)
        skr_tri(precise(0, 0, 0, 0, 2), precise(5, 0, 5, 0, 2), precise(0, 5, 0, 5, 2), state());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "cars-3d: subpixel projection active; original geometry, UVs and lighting retained\n");
}

// Depth is kept only if every corner has z of at least 1; otherwise all three are stored as 0 and
// the class has no depth bit. The vertices have no precise position, so depth does not depend on
// one.
TEST_F(SkrTri, CameraDepthNeedsAllThreeCornersAndGivesTheDepthBit) {
    struct Case {
        float z[3];
        bool kept;
    };
    // The values sit around the limit: 1 is accepted, 0.5 is refused even next to two corners at
    // 9, and one corner at 0 discards the depths 5 and 7 of the others.
    const Case cases[] = {{{5, 7, 0}, false}, {{5, 7, 1}, true}, {{0.5f, 9, 9}, false},
                          {{1, 1, 1}, true},  {{0, 0, 0}, false}};
    for (const Case& c : cases) {
        skr_tri(vtx(0, 0, 0, 0, c.z[0]), vtx(5, 0, 0, 0, c.z[1]), vtx(0, 5, 0, 0, c.z[2]), state());
        const skr_triangle& t = last_tri();
        for (int i = 0; i < 3; i++) EXPECT_EQ(t.v[i].camera_z, c.kept ? c.z[i] : 0.0f) << c.z[0];
        EXPECT_EQ(last_key().cls & SKR_CLASS_DEPTH, c.kept ? SKR_CLASS_DEPTH : 0u) << c.z[0];
    }
}

// An area is degenerate when its right edge is left of its left edge (-1 against 0) or its top is
// below its bottom (240 against 239).
TEST_F(SkrTri, DegenerateDrawAreaStoresNothing) {
    gpu_draw_state s = state();
    s.clip_right = -1;
    skr_tri(vtx(0, 0), vtx(5, 0), vtx(0, 5), s);
    s = state();
    s.clip_top = 240;
    skr_tri(vtx(0, 0), vtx(5, 0), vtx(0, 5), s);
    // Looks at every list, not just the current one, so a triangle routed elsewhere would be
    // noticed. An unset home_valid shows that the refused area did not claim a list either.
    for (const skr_command_list& l : skr_lists) {
        EXPECT_EQ(l.home_valid, 0);
        EXPECT_EQ(l.count, 0);
    }
}

// ---------------------------------------------------------------------------
// Item icons

constexpr int32_t ITEM_CLUT_X = 256, ITEM_CLUT_Y = 500, ITEM_PAGE_X = 640, ITEM_PAGE_Y = 256;

// The CLUT and page match the slot set by register_item_slot. Semi mode 1 is always filled in but
// reaches the class, as 2, only when semi is true.
gpu_draw_state item_state(bool semi = false) {
    gpu_draw_state s = state(true);
    s.texture_depth = 1;
    s.clut_x = ITEM_CLUT_X;
    s.clut_y = ITEM_CLUT_Y;
    s.tpage_x = ITEM_PAGE_X;
    s.tpage_y = ITEM_PAGE_Y;
    s.semi_transparent = semi;
    s.semi_mode = 1;
    return s;
}

// Registers slot 3 with the same packed CLUT and page words that item_state leads to; an icon is
// matched by these words, so the two helpers must change together.
void register_item_slot(void) {
    // clut word 500 * 64 + 256 / 16 = 32016; page 640 / 64 + 16 = 26
    skr_ui_items_register(3, 1, 32016, 26 | 0x40); // bits above 5 dropped
}

// An overlay needs a matching enabled slot, 8-bit texels, all three depths exactly 0 and all three
// corners inside one icon rectangle. Each refused case breaks one of these conditions.
TEST_F(SkrTri, TwoDimensionalItemIconInARegisteredSlotIsAnOverlay) {
    register_item_slot();
    EXPECT_EQ(skr_hd_item_slots[3].tpage, 26);
    struct Case {
        const char* name;
        int32_t u[3], v[3];
        float z[3];
        bool semi;
        uint32_t cls;
    };
    // A depth of 0.5 or 0.25 falls between the two rules: it is not 0, so there is no overlay, and
    // it is below 1, so there is no depth bit, which leaves class 0. With z at 3 the triangle is
    // an ordinary 3D one.
    const Case cases[] = {
        {"icon row 1, 2D", {17, 47, 17}, {42, 42, 81}, {0, 0, 0}, false, SKR_CLASS_OVERLAY},
        {"icon row 6, 2D, semi", {48, 78, 48}, {1, 1, 41}, {0, 0, 0}, true, SKR_CLASS_OVERLAY | 2},
        {"first depth 0.5", {17, 47, 17}, {42, 42, 81}, {0.5f, 0, 0}, false, 0},
        {"other depths not 0", {17, 47, 17}, {42, 42, 81}, {0, 0.25f, 0}, false, 0},
        {"third depth not 0", {17, 47, 17}, {42, 42, 81}, {0, 0, 0.25f}, false, 0},
        {"third corner outside the rectangle", {17, 47, 17}, {42, 42, 200}, {0, 0, 0}, false, 0},
        {"3D icon", {17, 47, 17}, {42, 42, 81}, {3, 3, 3}, false, SKR_CLASS_DEPTH},
        {"spans two rectangles", {17, 47, 17}, {40, 40, 50}, {0, 0, 0}, false, 0},
        {"outside every rectangle", {0, 10, 0}, {0, 0, 10}, {0, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        skr_tri(vtx(0, 0, c.u[0], c.v[0], c.z[0]), vtx(9, 0, c.u[1], c.v[1], c.z[1]),
                vtx(0, 9, c.u[2], c.v[2], c.z[2]), item_state(c.semi));
        EXPECT_EQ(last_key().cls, c.cls) << c.name;
    }
    // Another slot's CLUT, another depth, or a cleared slot: never an overlay.
    gpu_draw_state other = item_state();
    // Sixteen pixels further is the next CLUT word, 32017 instead of 32016, the smallest step the
    // packed form can show.
    other.clut_x += 16;
    skr_tri(vtx(0, 0, 17, 42), vtx(9, 0, 47, 42), vtx(0, 9, 17, 81), other);
    EXPECT_EQ(last_key().cls, 0u);
    other = item_state();
    other.texture_depth = 0;
    skr_tri(vtx(0, 0, 17, 42), vtx(9, 0, 47, 42), vtx(0, 9, 17, 81), other);
    EXPECT_EQ(last_key().cls, 0u);
    // Registering with enabled 0 switches the slot off, after which the triangle accepted at the
    // start is drawn as a plain one.
    skr_ui_items_register(3, 0, 0, 0);
    skr_tri(vtx(0, 0, 17, 42), vtx(9, 0, 47, 42), vtx(0, 9, 17, 81), item_state());
    EXPECT_EQ(last_key().cls, 0u);
}

// Slots run from 0 to 7. Indices 8 and -1 lie just outside the array and must write nothing; the
// loop over all slots relies on SetUp having left them disabled.
TEST_F(SkrTri, ItemSlotsAboveSevenAreIgnored) {
    skr_ui_items_register(8, 1, 1, 1);
    skr_ui_items_register(-1, 1, 1, 1);
    for (const skr_item_slot& s : skr_hd_item_slots) EXPECT_EQ(s.enabled, 0);
    skr_ui_font_register(0, 1, 2, 3); // announced, no effect on drawing
    // The CLUT word keeps all its bits, while the page is masked to its low five, so 0xFF becomes
    // 0x1F.
    skr_ui_items_register(7, 1, 0xABCD, 0xFF);
    EXPECT_EQ(skr_hd_item_slots[7].clut, 0xABCD);
    EXPECT_EQ(skr_hd_item_slots[7].tpage, 0x1F);
}

// ---------------------------------------------------------------------------
// Picture substitution

// A full-screen 2D triangle on a 192 x 240 loading picture at VRAM (512, 0), drawn from
// the 8-bit page at x 512: texels u 0..255, v 0..239.
constexpr int32_t PIC_X = 512, PIC_Y = 0;

gpu_draw_state loading_state(bool semi = false) {
    gpu_draw_state s = state(true);
    s.texture_depth = 1;
    s.tpage_x = PIC_X;
    s.tpage_y = PIC_Y;
    s.clut_x = 0;
    s.clut_y = 480;
    s.semi_transparent = semi;
    return s;
}

// A texture of 0 means that no HD picture is loaded at that index; 11 and 13 are arbitrary
// non-zero handles.
const uint32_t loading_textures[3] = {11, 0, 13};

// Stands in for the recognition step by writing its result directly. Only the pointer to the
// texture table is stored, so the table has to outlive the draw. No index data is set, which the
// converted tests add themselves.
void plant_loading(int idx) {
    skr_pictures.loading_active = 1;
    skr_pictures.loading_x = PIC_X;
    skr_pictures.loading_y = PIC_Y;
    skr_pictures.loading_active_idx = idx;
    skr_pictures.loading_count = 3;
    skr_pictures.loading_textures = loading_textures;
}

// The triangle's corners span u 0..255 and v_top..v_bottom. The height rule looks at v_bottom -
// v_top, so the two parameters choose which side of the limit a test is on.
void draw_loading_tri(const gpu_draw_state& s, int32_t v_top = 0, int32_t v_bottom = 239) {
    skr_tri(vtx(0, 0, 0, v_top), vtx(255, 0, 255, v_top), vtx(0, 239, 0, v_bottom), s);
}

TEST_F(SkrTri, NothingIsSubstitutedUntilPicturesAreRecognised) {
    // The default state recognises nothing: loading-screen and full-screen triangles, and
    // the same in original-assets mode, stay as the game drew them.
    for (int original : {0, 1}) {
        cfg.original_assets = original;
        draw_loading_tri(loading_state());
        const skr_triangle& t = last_tri();
        EXPECT_EQ(last_key().cls, 0u);
        EXPECT_EQ(t.v[0].mode, 1 + 32);
        EXPECT_EQ(t.v[1].u, 255.0f);
        EXPECT_EQ(t.v[0].clut, 480 * 64);
    }
    EXPECT_EQ(skr_converted[0].ready, 0);
    EXPECT_EQ(skr_converted[1].ready, 0);
}

// One VRAM pixel holds two 8-bit texels, so the 192-pixel picture is 384 texels wide. Coordinates
// are shifted by the page's distance from the picture, then divided by 384 and 240.
TEST_F(SkrTri, LoadingPictureGoesToTheChosenHdPicture) {
    plant_loading(2);
    draw_loading_tri(loading_state());
    const skr_triangle& t = last_tri();
    // du = 2 * (512 - 512) = 0, dv = 0: (u / 384, v / 240)
    EXPECT_EQ(t.v[1].u, 255.0f / 384.0f);
    EXPECT_EQ(t.v[2].v, 239.0f / 240.0f);
    for (const skr_vertex& v : t.v) {
        // A substituted triangle no longer needs a palette, so its clut field carries the index of
        // the chosen picture.
        EXPECT_EQ(v.clut, 2);
        EXPECT_EQ(v.mode, SKR_MODE_LOADING);
        EXPECT_EQ(v.flags, SKR_FLAG_FULLSCREEN_ART);
        EXPECT_EQ(v.camera_z, 0.0f);
    }
    EXPECT_EQ(last_key().cls, 0u);

    // The picture's right half: page x 640 puts texel 0 at picture texel 2 * 128 = 256.
    gpu_draw_state right = loading_state();
    right.tpage_x = 640;
    right.raw = 1;
    // Stops at u 128 because 256 + 128 = 384 is exactly the right edge, which is still accepted; u
    // 255 would reach 511 and be refused.
    skr_tri(vtx(0, 0, 0, 0), vtx(128, 0, 128, 0), vtx(0, 239, 0, 239), right);
    EXPECT_EQ(last_tri().v[1].u, 384.0f / 384.0f);
    EXPECT_EQ(last_tri().v[0].mode, SKR_MODE_LOADING | SKR_MODE_RAW);
}

// A refused triangle keeps its own texture coordinates, so u stays 255 instead of becoming 255 /
// 384, and the loading bit stays clear.
TEST_F(SkrTri, LoadingPictureRulesRefuseWhatIsNotOnIt) {
    struct Case {
        const char* name;
        int idx;
        bool semi;
        int32_t v_top, v_bottom;
        int32_t page_x;
        float z;
    };
    // The page positions miss by the least possible: 129 pixels right shifts by 258, so u 255
    // lands on 513, past 384; one pixel left shifts by -2, so u 0 lands on -2.
    const Case cases[] = {
        {"HD index without texture", 1, false, 0, 239, PIC_X, 0},
        {"HD index out of range", 3, false, 0, 239, PIC_X, 0},
        {"no HD index", -1, false, 0, 239, PIC_X, 0},
        {"semi-transparent", 2, true, 0, 239, PIC_X, 0},
        {"span of 179 rows", 2, false, 60, 239, PIC_X, 0},
        {"runs past the picture's right edge", 2, false, 0, 239, PIC_X + 128 + 1, 0},
        {"a 3D triangle", 2, false, 0, 239, PIC_X, 2},
        {"negative depth passes, but left of the picture", 2, false, 0, 239, PIC_X - 1, -1},
    };
    for (const Case& c : cases) {
        skr_capture_reset();
        plant_loading(c.idx);
        gpu_draw_state s = loading_state(c.semi);
        s.tpage_x = c.page_x;
        skr_tri(vtx(0, 0, 0, c.v_top, c.z), vtx(255, 0, 255, c.v_top, c.z),
                vtx(0, 239, 0, c.v_bottom, c.z), s);
        EXPECT_EQ(last_tri().v[0].mode & SKR_MODE_LOADING, 0) << c.name;
        EXPECT_EQ(last_tri().v[1].u, 255.0f) << c.name;
    }
    // The span needs 180 rows: 59..239 is enough.
    skr_capture_reset();
    // Index 0 is a valid choice, so a clut of 0 means the first picture here and only the mode
    // tells it from an untouched triangle.
    plant_loading(0);
    draw_loading_tri(loading_state(), 59, 239);
    EXPECT_EQ(last_tri().v[0].mode, SKR_MODE_LOADING);
    EXPECT_EQ(last_tri().v[0].clut, 0);
}

// Built-in art row i: an 8-bit full-screen picture at VRAM (640, 256) of 320 x 240 VRAM
// pixels, shown as a 640 x 240 HD picture.
skr_art_row& plant_art(int i, int kind, int32_t x = 640, int32_t y = 256) {
    skr_art_row& r = skr_pictures.art[i];
    r.depth = 1;
    r.u_offset = 0;
    r.v_offset = 0;
    r.display_w = 640;
    r.display_h = 240;
    r.kind = kind;
    r.upload_w = 320;
    r.upload_h = 240;
    r.active = 1;
    r.x = x;
    r.y = y;
    r.has_texture = 1;
    return r;
}

// Page x 640 equals the planted row's x, giving no shift by default. Semi mode 3 shows up as 4 in
// the class when semi is true.
gpu_draw_state art_state(int32_t page_x = 640, bool semi = false) {
    gpu_draw_state s = state(true);
    s.texture_depth = 1;
    s.tpage_x = page_x;
    s.tpage_y = 256;
    s.clut_y = 490;
    s.semi_transparent = semi;
    s.semi_mode = 3;
    return s;
}

TEST_F(SkrTri, FullScreenArtGoesToItsHdPicture) {
    plant_art(5, 1);
    // Page x 704: du = 2 * (704 - 640) = 128. Texels (0..255, 0..239) -> U (128..383) / 640.
    skr_tri(vtx(0, 0, 0, 0), vtx(255, 0, 255, 0), vtx(0, 239, 0, 239), art_state(704, true));
    const skr_triangle& t = last_tri();
    // The upper half holds the row number plus one, here 5 + 1, so row 0 also gets a non-zero
    // value. The low 4 is semi mode 3 plus one: unlike a loading picture, art may be
    // semi-transparent.
    EXPECT_EQ(last_key().cls, 6u * 0x10000u + 4u + SKR_CLASS_ART);
    EXPECT_EQ(t.v[0].u, 128.0f / 640.0f);
    EXPECT_EQ(t.v[1].u, 383.0f / 640.0f);
    EXPECT_EQ(t.v[2].v, 239.0f / 240.0f);
    for (const skr_vertex& v : t.v) {
        EXPECT_EQ(v.mode, SKR_MODE_ART);
        EXPECT_EQ(v.flags, SKR_FLAG_FULLSCREEN_ART);
        EXPECT_EQ(v.camera_z, 0.0f);
    }
}

TEST_F(SkrTri, ArtRowsNeedRecognitionTextureDepthAndSpan) {
    struct Case {
        const char* name;
        int kind;
        int32_t v_top, v_bottom;
        int active, has_texture, depth;
        bool substituted;
        uint16_t flags;
    };
    const Case cases[] = {
        {"full screen", 1, 0, 239, 1, 1, 1, true, SKR_FLAG_FULLSCREEN_ART},
        {"main menu", 2, 0, 239, 1, 1, 1, true, SKR_FLAG_FULLSCREEN_ART | SKR_FLAG_MENU_ART},
        {"options screen", 3, 0, 239, 1, 1, 1, true, SKR_FLAG_FULLSCREEN_ART | SKR_FLAG_MENU_ART},
        {"a strip of 120 rows", 1, 0, 119, 1, 1, 1, false, 0},
        {"a strip of 120 rows, second half", 1, 120, 239, 1, 1, 1, false, 0},
        {"exactly 200 rows", 1, 39, 239, 1, 1, 1, true, SKR_FLAG_FULLSCREEN_ART},
        {"199 rows", 1, 40, 239, 1, 1, 1, false, 0},
        {"a small icon of 16 rows", 0, 0, 15, 1, 1, 1, true, 0},
        {"not recognised", 1, 0, 239, 0, 1, 1, false, 0},
        {"no HD texture", 1, 0, 239, 1, 0, 1, false, 0},
        {"another colour depth", 1, 0, 239, 1, 1, 0, false, 0},
    };
    for (const Case& c : cases) {
        skr_capture_reset();
        skr_art_row& r = plant_art(0, c.kind);
        r.active = c.active;
        r.has_texture = c.has_texture;
        r.depth = c.depth;
        skr_tri(vtx(0, 0, 0, c.v_top), vtx(255, 0, 255, c.v_top), vtx(0, 239, 0, c.v_bottom),
                art_state());
        // Compares against the whole mask instead of testing for non-zero, so the check also holds
        // if the constant has more than one bit.
        EXPECT_EQ((last_key().cls & SKR_CLASS_ART) == SKR_CLASS_ART, c.substituted) << c.name;
        if (c.substituted) {
            EXPECT_EQ(last_tri().v[0].flags, c.flags) << c.name;
        }
    }
}

// At 4 bits a VRAM pixel holds four texels, so the page's distance counts four times. The row's
// own offsets are then subtracted, since its picture starts 8 texels right of and 4 rows below the
// upload's corner.
TEST_F(SkrTri, FourBitArtUsesFourTexelsAPixelAndItsOffsets) {
    skr_art_row& r = plant_art(7, 0, 100, 0);
    r.depth = 0;
    r.u_offset = 8;
    r.v_offset = 4;
    r.display_w = 64;
    r.display_h = 32;
    gpu_draw_state s = state(true);
    s.texture_depth = 0;
    s.tpage_x = 108; // du = 4 * (108 - 100) - 8 = 24
    s.tpage_y = 0;   // dv = 0 - (4 + 0) = -4
    // u 0..40 -> 24..64 / 64, v 4..36 -> 0..32 / 32: exactly on the picture
    skr_tri(vtx(0, 0, 0, 4), vtx(9, 0, 40, 4), vtx(0, 9, 0, 36), s);
    EXPECT_EQ(last_key().cls, 8u * 0x10000u + SKR_CLASS_ART);
    EXPECT_EQ(last_tri().v[1].u, 1.0f);
    EXPECT_EQ(last_tri().v[2].v, 1.0f);
    // One texel further lies outside.
    skr_tri(vtx(0, 0, 0, 4), vtx(9, 0, 41, 4), vtx(0, 9, 0, 36), s);
    EXPECT_EQ(last_key().cls, 0u);
}

// Three candidates cover the same texels. Art is preferred to the loading picture, and among art
// rows the lowest index wins, so row 3 gives 4 in the upper half and row 9 is not used.
TEST_F(SkrTri, ArtWinsOverTheLoadingPictureAndTheFirstRowWins) {
    plant_loading(0);
    plant_art(3, 1, PIC_X, PIC_Y);
    plant_art(9, 1, PIC_X, PIC_Y);
    gpu_draw_state s = loading_state();
    draw_loading_tri(s);
    EXPECT_EQ(last_key().cls, 4u * 0x10000u + SKR_CLASS_ART);
    EXPECT_EQ(last_tri().v[0].mode, SKR_MODE_ART);
    EXPECT_EQ(last_tri().v[1].u, 255.0f / 640.0f); // art coordinates, not the loading ones
}

TEST_F(SkrTri, SemiTransparentItemIconIsNeverALoadingPicture) {
    // The icon's page holds the loading picture too; opaque it would be substituted.
    register_item_slot();
    // Filled in by hand because plant_loading places the picture at PIC_X, while here it has to
    // share the item page.
    skr_pictures.loading_active = 1;
    skr_pictures.loading_x = ITEM_PAGE_X;
    skr_pictures.loading_y = ITEM_PAGE_Y;
    skr_pictures.loading_active_idx = 0;
    skr_pictures.loading_count = 3;
    skr_pictures.loading_textures = loading_textures;
    // A semi-transparent 2D icon: an overlay, never a loading picture.
    skr_tri(vtx(0, 0, 20, 1), vtx(9, 0, 40, 1), vtx(0, 9, 20, 41), item_state(true));
    EXPECT_EQ(last_key().cls, SKR_CLASS_OVERLAY | 2);
    EXPECT_EQ(last_tri().v[0].mode & SKR_MODE_LOADING, 0);
    // Outside the icons a tall opaque triangle on the same page does get the picture...
    skr_tri(vtx(0, 0, 100, 0), vtx(9, 0, 140, 0), vtx(0, 9, 100, 239), item_state(false));
    EXPECT_EQ(last_tri().v[0].mode, SKR_MODE_LOADING);
    // ...and the same triangle semi-transparent does not.
    skr_tri(vtx(0, 0, 100, 0), vtx(9, 0, 140, 0), vtx(0, 9, 100, 239), item_state(true));
    EXPECT_EQ(last_tri().v[0].mode & SKR_MODE_LOADING, 0);
}

// ---------------------------------------------------------------------------
// Original assets: converted textures

struct upload {
    int kind;
    std::vector<uint8_t> rgba;
    int32_t w, h;
};
// The upload hook is a plain function pointer with no room for context, so it records into this
// global, which SetUp empties for each test.
std::vector<upload> uploads;
void fake_upload(int kind, const uint8_t* rgba, int32_t w, int32_t h) {
    // Copies w * h * 4 bytes, because the pixel pointer belongs to the caller and the tests look
    // at the data after the draw has returned.
    uploads.push_back({kind, std::vector<uint8_t>(rgba, rgba + (size_t)w * h * 4), w, h});
}

// Each word packs two 8-bit indices, low byte first. The array is global because skr_pictures
// holds only a pointer to it.
uint16_t loading_indices[SKR_LOADING_H * SKR_LOADING_W];
uint16_t vanilla_indices[SKR_ART_VANILLA_UPLOAD_H * SKR_ART_VANILLA_UPLOAD_W];

class SkrConverted : public SkrTri {
protected:
    // The base SetUp has to run first: it sets original_assets to 0, which would undo the 1 set
    // here if it came later.
    void SetUp() override {
        SkrTri::SetUp();
        cfg.original_assets = 1;
        uploads.clear();
        skr_pictures.upload_converted = fake_upload;
        // Refilled for every test, since the colour test overwrites the first two words.
        // Multiplying by 7 makes the low and high bytes differ over most of the picture, so
        // swapped bytes or rows are caught.
        for (int i = 0; i < SKR_LOADING_H * SKR_LOADING_W; i++)
            loading_indices[i] = (uint16_t)((i * 7) & 0xFFFF);
        for (int i = 0; i < SKR_ART_VANILLA_UPLOAD_H * SKR_ART_VANILLA_UPLOAD_W; i++)
            vanilla_indices[i] = (uint16_t)(i * 13);
        // CLUT rows 480 and 481: entry n = n, except entry 0 = 0 (transparent) and
        // entry 255 = 0x7FFF (white).
        for (int row : {480, 481})
            for (int n = 0; n < 1024; n++) gpu_vram[row * 1024 + n] = (uint16_t)(n & 0x7FFF);
        // Row 480 alone gets white at entry 255; in row 481 that entry stays 255. The helper
        // clut480 therefore models row 480 only.
        gpu_vram[480 * 1024 + 255] = 0x7FFF;
    }
    void TearDown() override {
        // Clears one VRAM row of 1024 pixels at two bytes each, so the test palettes do not stay
        // behind in the shared memory.
        for (int row : {480, 481}) std::memset(gpu_vram + row * 1024, 0, 2048);
        SkrTri::TearDown();
    }
};

// The colour of VRAM pixel p: 5-bit channels scaled to 0..255 by (c * 255 + 15) / 31.
std::vector<uint8_t> model_colour(uint16_t p) {
    // Pixel value 0 is the transparent one and gets alpha 0; any other value is opaque.
    if (p == 0) return {0, 0, 0, 0};
    // Adding 15, about half of 31, before the division rounds to the nearest value: 1 gives 270 /
    // 31 = 8, and 31 gives 7920 / 31 = 255.
    auto ch = [](int c) { return (uint8_t)((c * 255 + 15) / 31); };
    return {ch(p & 31), ch((p >> 5) & 31), ch((p >> 10) & 31), 255};
}

// What the CLUT at (0, 480) holds for an index (see SetUp).
uint16_t clut480(uint32_t index) { return index == 255 ? 0x7FFF : (uint16_t)index; }

// Checks the pixels, then the caching. The conversion is tied to the CLUT position, so a repeat
// draw uploads nothing, while moving to row 481 or forgetting the result makes one new upload
// each.
TEST_F(SkrConverted, LoadingPictureIsConvertedThroughItsClutOnce) {
    plant_loading(0);
    skr_pictures.loading_indices = loading_indices;
    draw_loading_tri(loading_state());
    ASSERT_EQ(uploads.size(), 1u);
    const upload& u = uploads[0];
    EXPECT_EQ(u.kind, SKR_CONVERTED_LOADING);
    EXPECT_EQ(u.w, 384);
    EXPECT_EQ(u.h, 240);
    // Texel (2k, row) is the low byte of word k of that row, (2k + 1, row) the high byte; the
    // CLUT at (0, 480) maps index n to pixel n.
    for (int row : {0, 17, 239})
        for (int k : {0, 5, 191}) {
            // For row 0 and k 5 the word is 5 * 7 = 35, so texel 10 has index 35 and texel 11
            // index 0, which is transparent. Row 239 with k 191 checks the very last word.
            const uint16_t word = loading_indices[row * 192 + k];
            const uint8_t* lo = &u.rgba[(size_t)(row * 384 + 2 * k) * 4];
            const uint8_t* hi = lo + 4;
            EXPECT_EQ(std::vector<uint8_t>(lo, lo + 4), model_colour(clut480(word & 0xFF)));
            EXPECT_EQ(std::vector<uint8_t>(hi, hi + 4), model_colour(clut480(word >> 8)));
        }
    const skr_triangle& t = last_tri();
    for (const skr_vertex& v : t.v) {
        EXPECT_EQ(v.mode, SKR_MODE_LOADING);
        EXPECT_EQ(v.clut, 0);
        // A converted picture does not get the full-screen art flag that the HD one carries,
        // though mode and coordinates are the same.
        EXPECT_EQ(v.flags, 0);
    }
    EXPECT_EQ(t.v[1].u, 255.0f / 384.0f);
    EXPECT_EQ(last_key().cls, 0u);
    // The same CLUT again: no new conversion. Another CLUT row: made again.
    draw_loading_tri(loading_state());
    EXPECT_EQ(uploads.size(), 1u);
    gpu_draw_state other = loading_state();
    other.clut_y = 481;
    draw_loading_tri(other);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(skr_converted[SKR_CONVERTED_LOADING].clut_y, 481);
    // A new capture makes it again even with the same CLUT.
    skr_converted_forget();
    draw_loading_tri(other);
    EXPECT_EQ(uploads.size(), 3u);
}

TEST_F(SkrConverted, ConvertedColoursFollowTheFiveBitScale) {
    // Index 1 -> pixel 1: r = (1 * 255 + 15) / 31 = 8; index 255 -> 0x7FFF: all 255;
    // index 0 -> pixel 0: transparent black; index 0x60 -> pixel 0x60 (green 3): g = 25.
    plant_loading(0);
    skr_pictures.loading_indices = loading_indices;
    // Low byte first, 0xFF01 gives indices 1 and 255, and 0x6000 gives 0 and 0x60. These are the
    // four texels, 16 bytes in all, compared below.
    loading_indices[0] = 0xFF01;
    loading_indices[1] = 0x6000;
    draw_loading_tri(loading_state());
    ASSERT_EQ(uploads.size(), 1u);
    const std::vector<uint8_t> first(uploads[0].rgba.begin(), uploads[0].rgba.begin() + 16);
    EXPECT_EQ(first, (std::vector<uint8_t>{8, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 25, 0, 255}));
}

// Only the row named by builtin_vanilla_slot is converted. The CLUT row used here, 490, is not
// filled by SetUp, so the test checks the kind, size and placement of the upload and not its
// colours.
TEST_F(SkrConverted, FullScreenPictureIsConvertedForItsRow) {
    plant_art(12, 1);
    skr_pictures.builtin_vanilla_slot = 12;
    skr_pictures.builtin_vanilla_indices = vanilla_indices;
    skr_tri(vtx(0, 0, 0, 0), vtx(255, 0, 255, 0), vtx(0, 239, 0, 239), art_state(704, true));
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].kind, SKR_CONVERTED_ART);
    EXPECT_EQ(uploads[0].w, 640);
    EXPECT_EQ(uploads[0].h, 240);
    EXPECT_EQ(last_key().cls, 0x602F0000u + 4u);
    EXPECT_EQ(last_tri().v[0].u, 128.0f / 640.0f);
    EXPECT_EQ(last_tri().v[0].mode, SKR_MODE_ART);
    EXPECT_EQ(last_tri().v[0].flags, 0);
    // Strips of 120 rows are left alone, and a 4-bit triangle is not examined at all.
    skr_tri(vtx(0, 0, 0, 0), vtx(255, 0, 255, 0), vtx(0, 119, 0, 119), art_state(704));
    EXPECT_EQ(last_key().cls, 0u);
    gpu_draw_state four = art_state(704);
    four.texture_depth = 0;
    skr_tri(vtx(0, 0, 0, 0), vtx(255, 0, 255, 0), vtx(0, 239, 0, 239), four);
    EXPECT_EQ(last_key().cls, 0u);
    // Neither refused triangle caused a conversion: the count is still the one from the first
    // draw.
    EXPECT_EQ(uploads.size(), 1u);
}

// HD textures and a registered item slot are all present, yet nothing is substituted: in this mode
// only captured index data can replace a texture, and item icons get no overlay class.
TEST_F(SkrConverted, HdSubstitutionsAreOffInOriginalAssetsMode) {
    plant_loading(0); // HD texture but no captured indices
    plant_art(2, 1);  // HD art, not the captured row
    register_item_slot();
    draw_loading_tri(loading_state());
    EXPECT_EQ(last_tri().v[0].mode, 1 + 32);
    skr_tri(vtx(0, 0, 0, 0), vtx(255, 0, 255, 0), vtx(0, 239, 0, 239), art_state(704));
    EXPECT_EQ(last_key().cls, 0u);
    skr_tri(vtx(0, 0, 17, 42), vtx(9, 0, 47, 42), vtx(0, 9, 17, 81), item_state());
    EXPECT_EQ(last_key().cls, 0u);
    EXPECT_TRUE(uploads.empty());
}

// ---------------------------------------------------------------------------
TEST_F(SkrTri, MainMenuCaptionsKeepTenOfThirtyOneCharacters) {
    skr_main_menu_begin();
    // Forty characters go in and the first 31 are kept, so the stored text ends at the fourth 0.
    skr_main_menu_text("0123456789012345678901234567890123456789", 304, 120, 42, 1);
    // A null text takes no slot. The first caption plus ten rows makes eleven, of which the last
    // is dropped; if null had counted, caption 9 would hold row 8 at y 600 instead of row 9 at y
    // 660.
    skr_main_menu_text(nullptr, 0, 0, 0, 0);
    for (int i = 1; i < 11; i++) skr_main_menu_text("ROW", 304, 120 + 60.0f * i, 42, 0);
    ASSERT_EQ(skr_menu_caption_count, 10);
    EXPECT_EQ(std::string(skr_menu_captions[0].text), "0123456789012345678901234567890");
    EXPECT_EQ(skr_menu_captions[0].highlighted, 1);
    EXPECT_EQ(skr_menu_captions[9].y, 120 + 60.0f * 9);
    // Beginning a new menu empties the list, so captions do not pile up from one menu to the next.
    skr_main_menu_begin();
    EXPECT_EQ(skr_menu_caption_count, 0);
}

} // namespace
