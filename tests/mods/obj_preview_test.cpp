// The OBJ car preview: models built in the test from rectangles placed in the picture's own
// view (so the test knows which pixels each covers), drawn pixel for pixel with the depth
// test, the 15-bit colours, textures (alpha either side of the cut, the texel at a texture's
// edge, the budget of decoded textures), the scale limits of both axes, flat and empty
// pictures, and the run-length stream stored in the car catalog (an oversized one logged).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/mods/car_catalog.h"
#include "runtime/mods/obj_preview.h"
#include "tests/mods/cars.h"
#include "tests/support/fixtures/png.h"
#include "tests/support/param_print.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int W = OBJ_PREVIEW_WIDTH, H = OBJ_PREVIEW_HEIGHT;

// The model point whose view coordinates are (X, Y) at view depth D: the view's three rows
// solved by Cramer's rule.
obj_corner at_view(double X, double Y, double D, float u = 0, float v = 0) {
    const double m[3][3] = {{-0.85, 0, 0.5}, {0.15, 0.95, -0.25}, {0.5, 0.1, 0.85}};
    auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double rhs[3] = {X, Y, D};
    double d = det(m), out[3];
    for (int col = 0; col < 3; col++) {
        double a[3][3];
        std::memcpy(a, m, sizeof a);
        for (int r = 0; r < 3; r++) a[r][col] = rhs[r];
        out[col] = det(a) / d;
    }
    return {(float)out[0], (float)out[1], (float)out[2], u, v};
}

struct test_model {
    std::vector<obj_triangle> tris;
    std::vector<obj_material> mats;
    int material(float r, float g, float b, const std::string& texture = "") {
        obj_material m;
        std::memset(&m, 0, sizeof m);
        m.diffuse_r = r;
        m.diffuse_g = g;
        m.diffuse_b = b;
        std::snprintf(m.texture, sizeof m.texture, "%s", texture.c_str());
        mats.push_back(m);
        return (int)mats.size() - 1;
    }
    void triangle(obj_corner a, obj_corner b, obj_corner c, int mat) {
        obj_triangle t;
        std::memset(&t, 0, sizeof t);
        t.c[0] = a;
        t.c[1] = b;
        t.c[2] = c;
        t.material = mat;
        tris.push_back(t);
    }
    // A rectangle of the view (X0..X1, Y0..Y1) at depth D as two triangles; all its corners
    // carry the texture coordinate (u, v).
    void rect(double x0, double y0, double x1, double y1, double d, int mat, float u = 0.5f, float v = 0.5f) {
        obj_corner a = at_view(x0, y0, d, u, v), b = at_view(x1, y0, d, u, v), c = at_view(x1, y1, d, u, v),
                   e = at_view(x0, y1, d, u, v);
        triangle(a, b, c, mat);
        triangle(a, c, e, mat);
    }
    obj_model model() {
        obj_model m;
        std::memset(&m, 0, sizeof m);
        m.triangles = tris.data();
        m.triangle_count = (uint32_t)tris.size();
        m.materials = mats.data();
        m.material_count = (uint32_t)mats.size();
        return m;
    }
};

std::vector<uint16_t> render(test_model& t, int* ok = nullptr) {
    std::vector<uint16_t> img(OBJ_PREVIEW_PIXELS, 0x5A5A);
    obj_model m = t.model();
    int r = obj_preview_render(&m, img.data());
    if (ok) *ok = r;
    return img;
}

std::vector<uint8_t> encode(const std::vector<uint16_t>& img) {
    std::vector<uint8_t> out(OBJ_PREVIEW_ENCODED_BYTES);
    out.resize(obj_preview_encode(img.data(), out.data()));
    return out;
}

uint16_t word_at(const std::vector<uint8_t>& b, size_t i) { return (uint16_t)(b[2 * i] | b[2 * i + 1] << 8); }

// The columns and rows that hold drawn pixels.
void extent(const std::vector<uint16_t>& img, int* cols, int* rows) {
    int c0 = W, c1 = -1, r0 = H, r1 = -1;
    for (int r = 0; r < H; r++)
        for (int c = 0; c < W; c++)
            if (img[r * W + c]) {
                c0 = std::min(c0, c);
                c1 = std::max(c1, c);
                r0 = std::min(r0, r);
                r1 = std::max(r1, r);
            }
    *cols = c1 - c0 + 1;
    *rows = r1 - r0 + 1;
}

constexpr uint16_t ORANGE = 31 | 16 << 5; // kd (1, 0.5, 0): red 31, green trunc(15.5 + 0.5)

// A back rectangle filling the room (X 0..170, Y 0..52: scale 1, columns 11..180, rows
// 6..57) and a black one nearer the viewer in its middle (columns 61..110, rows 28..47),
// listed first so that the depth test, not the order, keeps it in front.
test_model two_rectangles(void) {
    test_model t;
    int orange = t.material(1, 0.5f, 0), black = t.material(0, 0, 0);
    t.rect(50, 10, 100, 30, 10, black);
    t.rect(0, 0, 170, 52, 0, orange);
    t.rect(20, 5, 40, 45, -10, black); // behind the back rectangle: hidden
    return t;
}

uint16_t expected_pixel(int c, int r) {
    if (c >= 61 && c <= 110 && r >= 28 && r <= 47) return OBJ_PREVIEW_OPAQUE_BLACK;
    if (c >= 11 && c <= 180 && r >= 6 && r <= 57) return ORANGE;
    return 0;
}

struct PreviewTest : CatalogTest {
    void SetUp() override {
        CatalogTest::SetUp();
        ASSERT_EQ(add(41, "objcar", 3, "Obj Car"), 1);
    }
    std::vector<uint8_t> stored(int id) {
        uint32_t n = car_catalog_preview_size(id);
        return std::vector<uint8_t>(car_preview_mem + CAR_PREVIEW_SLOT * id, car_preview_mem + CAR_PREVIEW_SLOT * id + n);
    }
};

} // namespace

TEST_F(PreviewTest, ThePictureIsTheModelsNearestSurfacesPixelForPixel) {
    test_model t = two_rectangles();
    int ok = 0;
    std::vector<uint16_t> img = render(t, &ok);
    ASSERT_EQ(ok, 1);
    int wrong = 0;
    for (int r = 0; r < H; r++)
        for (int c = 0; c < W; c++)
            if (img[r * W + c] != expected_pixel(c, r) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << c << "," << r << " is " << std::hex << img[r * W + c] << " not "
                              << expected_pixel(c, r);
    EXPECT_EQ(wrong, 0);

    // The stream: a run of 6 rows and 11 columns, then each row's pixels with the runs between
    // them, a final run to the end; stored for the car through the catalog.
    std::vector<uint8_t> rle = encode(img);
    EXPECT_EQ(rle.size(), 2u * (52 * 170) + 4u * 53);
    EXPECT_EQ(word_at(rle, 0), 0xFFFFu);
    EXPECT_EQ(word_at(rle, 1), 6u * 192 + 11);
    for (int i = 0; i < 170; i++) ASSERT_EQ(word_at(rle, 2 + i), ORANGE) << i;
    EXPECT_EQ(word_at(rle, 172), 0xFFFFu);
    EXPECT_EQ(word_at(rle, 173), 22u) << "11 columns after the row, 11 before the next";
    size_t last = rle.size() / 2;
    EXPECT_EQ(word_at(rle, last - 2), 0xFFFFu);
    EXPECT_EQ(word_at(rle, last - 1), 11u + 6 * 192);
    // Row 28 (the 23rd drawn row) holds 50 black pixels from column 61.
    size_t row28 = 2 + 22 * (170 + 2);
    EXPECT_EQ(word_at(rle, row28 + 49), ORANGE);
    EXPECT_EQ(word_at(rle, row28 + 50), OBJ_PREVIEW_OPAQUE_BLACK);
    EXPECT_EQ(word_at(rle, row28 + 99), OBJ_PREVIEW_OPAQUE_BLACK);
    EXPECT_EQ(word_at(rle, row28 + 100), ORANGE);

    obj_model m = t.model();
    obj_preview_set(41, &m);
    EXPECT_EQ(stored(41), rle);
    car_catalog_tick();
    EXPECT_EQ(LW(CATALOG + 0x1000 + 16 * 41), rle.size());
    EXPECT_EQ(LW(CATALOG + 0x1000 + 16 * 41 + 4), 0x1E000000u + 41 * 0x8000);
}

// The tighter of the two limits decides the scale.
struct scale_case {
    const char* what;
    double x_range, y_range;
    int cols, rows;
};
SK_PRINT_CASE(scale_case, what)
struct PreviewScale : ::testing::TestWithParam<scale_case> {};

TEST_P(PreviewScale, TheTighterLimitDecidesTheScale) {
    test_model t;
    t.rect(0, 0, GetParam().x_range, GetParam().y_range, 0, t.material(1, 1, 1));
    int ok = 0, cols = 0, rows = 0;
    std::vector<uint16_t> img = render(t, &ok);
    ASSERT_EQ(ok, 1);
    extent(img, &cols, &rows);
    EXPECT_EQ(cols, GetParam().cols);
    EXPECT_EQ(rows, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Limits, PreviewScale,
                         ::testing::Values(scale_case{"X twice Y: 52 rows, 104 columns", 2, 1, 104, 52},
                                           scale_case{"X four times Y: 170 columns, 42.5 rows", 4, 1, 170, 42},
                                           scale_case{"Y above X: 52 rows", 1, 2, 26, 52},
                                           scale_case{"tiny model scaled up", 0.002, 0.001, 104, 52}));

// Without a picture nothing is stored: a model flat in the view, or an empty one.
TEST_F(PreviewTest, AFlatOrEmptyModelStoresNoPictureAndTheOldOneStays) {
    std::vector<uint8_t> old = preview_with_pixels(10);
    ASSERT_EQ(car_catalog_set_preview(41, old.data(), (uint32_t)old.size()), 1);
    test_model flat;
    int white = flat.material(1, 1, 1);
    // Every corner at X = 5: no width.
    flat.triangle(at_view(5, 0, 0), at_view(5, 10, 1), at_view(5, 20, 3), white);
    flat.triangle(at_view(5, 1, 0), at_view(5, 2, 7), at_view(5, 3, 9), white);
    int ok = 1;
    std::vector<uint16_t> img = render(flat, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(img[0], 0x5A5Au) << "the image is left alone";
    obj_model m = flat.model();
    obj_preview_set(41, &m);
    test_model none;
    m = none.model();
    obj_preview_set(41, &m);
    EXPECT_EQ(stored(41), old);
}

// A model with width and height whose triangles cover no pixel (all of them degenerate) draws
// the empty picture: one transparent run.
TEST_F(PreviewTest, APictureWithoutPixelsIsOneTransparentRun) {
    test_model t;
    int white = t.material(1, 1, 1);
    t.triangle(at_view(0, 0, 0), at_view(10, 10, 0), at_view(20, 20, 0), white); // a line
    int ok = 0;
    std::vector<uint16_t> img = render(t, &ok);
    ASSERT_EQ(ok, 1);
    std::vector<uint8_t> rle = encode(img);
    EXPECT_EQ(rle, (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0x30}));
    obj_model m = t.model();
    obj_preview_set(41, &m);
    EXPECT_EQ(stored(41), rle);
}

// Channels: kd x 31 rounded half up per channel; an opaque black pixel keeps the mask bit.
TEST(PreviewColours, ChannelsArePackedRoundedWithBlackAsTheMaskBit) {
    struct c {
        float r, g, b;
        uint16_t pixel;
    };
    for (const c& k : std::vector<c>{{0, 0, 0, 0x8000}, {1, 1, 1, 0x7FFF}, {0.5f, 0, 0, 16}, {0.48f, 0, 0, 15},
                                     {0, 0.02f, 0, 1 << 5}, {0, 0, 0.01f, 0x8000}, {0, 0, 0.02f, 1 << 10}}) {
        test_model t;
        t.rect(0, 0, 170, 52, 0, t.material(k.r, k.g, k.b));
        std::vector<uint16_t> img = render(t);
        EXPECT_EQ(img[30 * W + 96], k.pixel) << k.r << " " << k.g << " " << k.b;
    }
}

// ---------------------------------------------------------------------------
// Textures

struct PreviewTextures : PreviewTest {
    temp_dir dir;
    // A texture of w x h RGBA pixels.
    std::string texture(const std::string& name, uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
        png_spec s;
        s.width = w;
        s.height = h;
        s.colour = 6;
        s.samples = rgba;
        std::string path = dir.file(name);
        EXPECT_TRUE(png_write(path, png_build(s)));
        return path;
    }
};

// A texel's alpha below 128 lets what lies behind show; at 128 the texel colours the pixel.
TEST_F(PreviewTextures, AlphaBelowTheCutShowsWhatIsBehind) {
    for (uint8_t alpha : {127, 128}) {
        test_model t;
        int back = t.material(0, 0, 1);
        int front = t.material(1, 1, 1, texture("a" + std::to_string(alpha) + ".png", 1, 1, {255, 0, 0, alpha}));
        t.rect(0, 0, 170, 52, 10, front);
        t.rect(0, 0, 170, 52, 0, back);
        std::vector<uint16_t> img = render(t);
        EXPECT_EQ(img[30 * W + 96], alpha < 128 ? (uint16_t)(31 << 10) : (uint16_t)31) << (int)alpha;
    }
}

// The texel colour multiplies the material's; the texture repeats; a coordinate just below an
// integer takes the last column, not the one past the row.
TEST_F(PreviewTextures, TexelsMultiplyTheColourRepeatAndStayInsideTheTexture) {
    std::string two = texture("two.png", 2, 1, {255, 0, 0, 255, 0, 255, 0, 255});
    struct c {
        float u;
        uint16_t pixel;
    };
    // 0.5 x 31 + 0.5 = 16 in the texel's channel.
    for (const c& k : std::vector<c>{{0.25f, 16}, {0.75f, 16 << 5}, {1.25f, 16}, {-0.25f, 16 << 5},
                                     {-1e-8f, 16 << 5}, {0.99999994f, 16 << 5}}) {
        test_model t;
        t.rect(0, 0, 170, 52, 0, t.material(0.5f, 0.5f, 0.5f, two), k.u, 0.5f);
        std::vector<uint16_t> img = render(t);
        EXPECT_EQ(img[30 * W + 96], k.pixel) << k.u;
    }
    // A texture that does not load leaves the plain colour.
    test_model t;
    t.rect(0, 0, 170, 52, 0, t.material(0.5f, 0.5f, 0.5f, dir.file("missing.png")));
    EXPECT_EQ(render(t)[30 * W + 96], 16 | 16 << 5 | 16 << 10);
}

// At most 64 MiB of decoded textures are held: two materials whose texture (32 MiB decoded,
// loaded once for each) fills the budget are textured, the next one is dropped and its
// material drawn plain.
TEST_F(PreviewTextures, TexturesBeyondTheBudgetAreDroppedAndDrawnPlain) {
    std::vector<uint8_t> half((size_t)4096 * 2048 * 4, 0);
    for (size_t i = 0; i < half.size(); i += 4) {
        half[i + 1] = 255; // green
        half[i + 3] = 255;
    }
    png_spec s;
    s.width = 4096;
    s.height = 2048;
    s.samples = std::move(half);
    s.level = 1;
    std::string full = dir.file("half.png");
    ASSERT_TRUE(png_write(full, png_build(s)));
    std::string small = texture("small.png", 1, 1, {0, 0, 255, 255});
    test_model t;
    t.rect(0, 0, 60, 52, 0, t.material(1, 1, 1, full));
    t.rect(60, 0, 110, 52, 0, t.material(1, 1, 0, full));
    t.rect(110, 0, 170, 52, 0, t.material(1, 0, 0, small));
    std::vector<uint16_t> img = render(t);
    EXPECT_EQ(img[30 * W + 40], 31 << 5) << "the first texture is held";
    EXPECT_EQ(img[30 * W + 100], 31 << 5) << "the second fills the budget";
    EXPECT_EQ(img[30 * W + 160], 31) << "the third passes it: plain red";
}

// ---------------------------------------------------------------------------
// Storing

// Any picture is encoded; one whose encoding passes 32 KiB (a checkerboard over the whole
// picture takes 36,864 bytes) keeps the car's previous preview and says so.
TEST_F(PreviewTest, AnOversizedEncodingIsLoggedAndTheOldPreviewKept) {
    std::vector<uint8_t> old = preview_with_pixels(3);
    ASSERT_EQ(car_catalog_set_preview(41, old.data(), (uint32_t)old.size()), 1);
    std::vector<uint16_t> board(OBJ_PREVIEW_PIXELS, 0);
    for (uint32_t i = 0; i < OBJ_PREVIEW_PIXELS; i += 2) board[i] = 0x1234;
    EXPECT_EQ(encode(board).size(), 36864u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(obj_preview_store(41, board.data()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "cars: preview id=41 encodes to 36864 bytes (at most 32768); donor preview kept\n");
    EXPECT_EQ(stored(41), old);
    // Half as busy fits.
    for (uint32_t i = 0; i < OBJ_PREVIEW_PIXELS / 2; i++) board[i] = 0x4321;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(obj_preview_store(41, board.data()), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(stored(41), encode(board));
}
