// Recognising the game's pictures when their upload completes. The game's own pictures are
// not here: the tests make small pictures, upload them through the GPU command processor
// (GP0 A0h and its data words), and register their hashes in a test table that replaces
// the game's. The hashes come from a plain FNV-1a model in this file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/gfx/gpu.h"
#include "runtime/gfx/skr/art.h"
#include "runtime/gfx/skr/capture.h"
#include "runtime/shell/settings.h"

namespace {

// Rows of the game's table used here (their order is the table's).
constexpr int ROW_MEM1 = 11, ROW_MEM2 = 12, ROW_MAIN2 = 15, ROW_OPT1 = 38;

std::vector<uint16_t> picture(int32_t w, int32_t h, uint32_t seed) {
    std::vector<uint16_t> p((size_t)w * h);
    uint32_t s = seed;
    for (uint16_t& px : p) {
        s = s * 1103515245u + 12345u;
        px = (uint16_t)(s >> 12);
    }
    return p;
}

// FNV-1a 32 over the pixels' bytes, low byte first, in row order.
uint32_t fnv_model(const std::vector<uint16_t>& pixels) {
    std::vector<uint8_t> bytes;
    for (uint16_t p : pixels) {
        bytes.push_back((uint8_t)(p & 0xFF));
        bytes.push_back((uint8_t)(p >> 8));
    }
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 16777619u;
    }
    return h;
}

uint32_t xy(int32_t x, int32_t y) { return (uint32_t)x | (uint32_t)y << 16; }

// The transfer command; then send() the data words, in as many pieces as wanted.
void begin_upload(int32_t x, int32_t y, int32_t w, int32_t h) {
    gpu_gp0(0xA0000000u);
    gpu_gp0(xy(x, y));
    gpu_gp0(xy(w, h));
}
std::vector<uint32_t> words_of(const std::vector<uint16_t>& pixels) {
    std::vector<uint32_t> w((pixels.size() + 1) / 2, 0);
    for (size_t i = 0; i < pixels.size(); i++) w[i / 2] |= (uint32_t)pixels[i] << (16 * (i % 2));
    return w;
}
void send(const std::vector<uint32_t>& words, size_t from, size_t to) {
    for (size_t i = from; i < to; i++) gpu_gp0(words[i]);
}
void upload(int32_t x, int32_t y, int32_t w, int32_t h, const std::vector<uint16_t>& pixels) {
    begin_upload(x, y, w, h);
    const std::vector<uint32_t> words = words_of(pixels);
    send(words, 0, words.size());
}

// Pixels straight into VRAM, for calls of skr_loading_upload without the GPU.
void plant(int32_t x, int32_t y, int32_t w, const std::vector<uint16_t>& pixels) {
    for (size_t i = 0; i < pixels.size(); i++)
        gpu_vram[(size_t)(y + (int32_t)i / w) * GPU_VRAM_WIDTH + x + (int32_t)i % w] = pixels[i];
}

std::vector<uint16_t> captured(const uint16_t* p, size_t n) {
    return std::vector<uint16_t>(p, p + n);
}

class SkrArtUpload : public ::testing::Test {
  protected:
    builtin_art_def rows[SKR_ART_ROWS];
    uint32_t loading[SKR_LOADING_PICTURES] = {};

    // Pictures of the test table.
    const std::vector<uint16_t> screen = picture(320, 240, 1);  // PSXMAIN2
    const std::vector<uint16_t> options = picture(320, 240, 2); // PSXOPT1
    const std::vector<uint16_t> icon = picture(4, 16, 3);       // MEM1
    const std::vector<uint16_t> wait3 = picture(192, 240, 4);   // loading picture 3
    const std::vector<uint16_t> wait7 = picture(192, 240, 5);   // loading picture 7

    void SetUp() override {
        unsetenv("SK_LOADING_TRACE");
        unsetenv("SK_LOADING_DETERMINISTIC");
        cfg.original_assets = 0;
        gpu_skr_set_defaults();
        gpu_reset();
        std::memset(gpu_vram, 0, sizeof gpu_vram);
        skr_mesh_refs_set_defaults();
        skr_pictures_set_defaults();
        skr_capture_reset();
        skr_forget_environment();
        skr_art_forget_environment();
        skr_art_free();
        skr_install();
        skr_art_install();
        skr_active = 1;
        std::memcpy(rows, builtin_art_defs, sizeof rows);
        rows[ROW_MAIN2].hash = fnv_model(screen);
        rows[ROW_OPT1].hash = fnv_model(options);
        rows[ROW_MEM1].hash = fnv_model(icon);
        loading[3] = fnv_model(wait3);
        loading[7] = fnv_model(wait7);
        skr_art_use_table(rows, loading);
    }
    void TearDown() override {
        unsetenv("SK_LOADING_TRACE");
        unsetenv("SK_LOADING_DETERMINISTIC");
        skr_active = 0;
        skr_art_use_table(nullptr, nullptr);
        skr_art_free();
        skr_capture_reset();
        gpu_skr_set_defaults();
    }
};

TEST_F(SkrArtUpload, PictureUploadedInPiecesIsRecognisedOnItsLastPiece) {
    skr_converted[SKR_CONVERTED_ART] = {1, 0, 480};
    const std::vector<uint32_t> words = words_of(screen); // 38,400 words
    begin_upload(640, 0, 320, 240);
    const skr_art_row& row = skr_pictures.art[ROW_MAIN2];
    const size_t cuts[] = {0, 1, 19200, 38399, 38400};
    for (int piece = 0; piece < 4; piece++) {
        EXPECT_EQ(row.active, 0) << "before piece " << piece;
        send(words, cuts[piece], cuts[piece + 1]);
    }
    EXPECT_EQ(row.active, 1);
    EXPECT_EQ(row.x, 640);
    EXPECT_EQ(row.y, 0);
    // A full-screen 8-bit picture: its indices are captured for original-assets mode and
    // the converted picture is made again.
    EXPECT_EQ(skr_pictures.builtin_vanilla_slot, ROW_MAIN2);
    ASSERT_NE(skr_pictures.builtin_vanilla_indices, nullptr);
    EXPECT_EQ(captured(skr_pictures.builtin_vanilla_indices, screen.size()), screen);
    EXPECT_EQ(skr_converted[SKR_CONVERTED_ART].ready, 0);
    // The columns the triangles use are the row's.
    EXPECT_EQ(row.kind, 2);
    EXPECT_EQ(row.display_w, 640);
    EXPECT_EQ(row.depth, 1);
    for (int i = 0; i < SKR_ART_ROWS; i++)
        if (i != ROW_MAIN2) {
            EXPECT_EQ(skr_pictures.art[i].active, 0) << i;
        }

    // A later upload over its last pixel, however small, forgets it; one beside it does not.
    upload(960, 0, 1, 1, {7});
    EXPECT_EQ(row.active, 1);
    upload(959, 239, 1, 1, {7});
    EXPECT_EQ(row.active, 0);
}

TEST_F(SkrArtUpload, SmallPicturesAreRecognisedButNotCaptured) {
    upload(960, 256, 4, 16, icon); // 4-bit memory-card icon
    const skr_art_row& row = skr_pictures.art[ROW_MEM1];
    EXPECT_EQ(row.active, 1);
    EXPECT_EQ(row.x, 960);
    EXPECT_EQ(row.y, 256);
    EXPECT_EQ(skr_pictures.builtin_vanilla_slot, SKR_ART_ROWS);
    EXPECT_EQ(skr_pictures.builtin_vanilla_indices, nullptr);
    // The same pixels uploaded as 16 x 4 have the same hash but no row of that size.
    skr_pictures_forget();
    upload(960, 256, 16, 4, icon);
    EXPECT_EQ(row.active, 0);
}

TEST_F(SkrArtUpload, FirstRowWithTheSizeAndHashWinsAndUnknownPicturesAreIgnored) {
    rows[ROW_MEM2].hash = fnv_model(icon); // MEM1 and MEM2 now share a hash: MEM1 comes first
    skr_art_use_table(rows, loading);
    upload(0, 256, 4, 16, icon);
    EXPECT_EQ(skr_pictures.art[ROW_MEM1].active, 1);
    EXPECT_EQ(skr_pictures.art[ROW_MEM2].active, 0);
    // A picture of a known size whose hash nobody has changes nothing.
    upload(0, 0, 320, 240, picture(320, 240, 99));
    for (int i = 0; i < SKR_ART_ROWS; i++)
        if (i != ROW_MEM1) {
            EXPECT_EQ(skr_pictures.art[i].active, 0) << i;
        }
    EXPECT_EQ(skr_pictures.builtin_vanilla_slot, SKR_ART_ROWS);
    EXPECT_EQ(skr_pictures.loading_active, 0);
}

TEST_F(SkrArtUpload, ARecognitionIsLoggedOnlyWhenTheReplacementIsLoaded) {
    testing::internal::CaptureStderr();
    upload(0, 0, 320, 240, screen);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    builtin_art_loaded[ROW_OPT1] = 1;
    testing::internal::CaptureStderr();
    upload(320, 256, 320, 240, options);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "builtin-art: PSXOPT1 recognized at VRAM 320,256\n");
    // The options screen is the captured one now.
    EXPECT_EQ(skr_pictures.builtin_vanilla_slot, ROW_OPT1);
    EXPECT_EQ(captured(skr_pictures.builtin_vanilla_indices, options.size()), options);
    builtin_art_loaded[ROW_OPT1] = 0;
}

TEST_F(SkrArtUpload, UploadsRunningPastTheEdgeOfVramAreNotExamined) {
    // The GPU wraps such an upload; its rectangle is not a picture in one piece.
    rows[ROW_MEM1].hash = fnv_model(std::vector<uint16_t>(64, 0)); // an all-zero icon
    skr_art_use_table(rows, loading);
    skr_loading_upload(1021, 0, 4, 16);
    EXPECT_EQ(skr_pictures.art[ROW_MEM1].active, 0);
    skr_loading_upload(1020, 496, 4, 16);
    EXPECT_EQ(skr_pictures.art[ROW_MEM1].active, 1);
    skr_pictures_forget();
    skr_loading_upload(-4, 0, 4, 16);
    skr_loading_upload(0, 497, 4, 16);
    EXPECT_EQ(skr_pictures.art[ROW_MEM1].active, 0);
}

TEST_F(SkrArtUpload, LoadingPictureIsRecognisedAndCapturedWithoutHdScreens) {
    skr_converted[SKR_CONVERTED_LOADING] = {1, 0, 480};
    testing::internal::CaptureStderr();
    upload(512, 256, 192, 240, wait3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // no HD screen, nothing chosen
    const skr_pictures_t& p = skr_pictures;
    EXPECT_EQ(p.loading_active, 1);
    EXPECT_EQ(skr_is_loading(), 1);
    EXPECT_EQ(p.loading_x, 512);
    EXPECT_EQ(p.loading_y, 256);
    EXPECT_EQ(p.loading_active_idx, -1);
    ASSERT_NE(p.loading_indices, nullptr);
    EXPECT_EQ(captured(p.loading_indices, wait3.size()), wait3);
    EXPECT_EQ(skr_converted[SKR_CONVERTED_LOADING].ready, 0);
}

TEST_F(SkrArtUpload, LoadingPictureGetsAnHdScreenAndIsLogged) {
    loading_count = 3; // as loading_init leaves it with three screens
    setenv("SK_LOADING_DETERMINISTIC", "0", 1);
    testing::internal::CaptureStderr();
    upload(512, 256, 192, 240, wait7);
    // 7 modulo the three screens is 1.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "loading-hd: PSXWAIT7 recognized at VRAM 512,256 -> HD 1/3\n");
    EXPECT_EQ(skr_pictures.loading_active_idx, 1);
    loading_count = 0;
}

TEST_F(SkrArtUpload, LoadingPictureMustLieWhollyInsideVram) {
    // x = 832 is the last column where 192 units fit; 833 is not examined at all, which
    // the trace shows: the upload line but no hash line.
    setenv("SK_LOADING_TRACE", "1", 1);
    plant(832, 0, 192, wait3);
    testing::internal::CaptureStderr();
    skr_loading_upload(833, 0, 192, 240);
    skr_loading_upload(0, 273, 192, 240);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "loading-trace upload 833,0 192x240\nloading-trace upload 0,273 192x240\n");
    EXPECT_EQ(skr_pictures.loading_active, 0);
    skr_loading_upload(832, 0, 192, 240);
    EXPECT_EQ(skr_pictures.loading_active, 1);
    EXPECT_EQ(skr_pictures.loading_x, 832);
}

TEST_F(SkrArtUpload, TraceShowsEveryUploadAndEveryCandidateHash) {
    setenv("SK_LOADING_TRACE", "1", 1);
    const std::vector<uint16_t> other = picture(192, 240, 42);
    char hash_line[64];
    std::snprintf(hash_line, sizeof hash_line, "loading-trace hash %08x\n", fnv_model(other));
    testing::internal::CaptureStderr();
    upload(16, 32, 2, 2, {1, 2, 3, 4});
    upload(0, 0, 192, 240, other);
    skr_loading_upload(-5, -6, 7, 8);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("loading-trace upload 16,32 2x2\nloading-trace upload 0,0 192x240\n") +
                  hash_line + "loading-trace upload -5,-6 7x8\n");
    EXPECT_EQ(skr_pictures.loading_active, 0);
}

TEST_F(SkrArtUpload, OnlyLargeUploadsForgetTheLoadingPicture) {
    upload(512, 0, 192, 240, wait3);
    ASSERT_EQ(skr_is_loading(), 1);
    upload(600, 100, 127, 200, picture(127, 200, 6)); // over it, but narrower than 128
    EXPECT_EQ(skr_is_loading(), 1);
    upload(703, 239, 128, 128, picture(128, 128, 7)); // shares its last unit
    EXPECT_EQ(skr_is_loading(), 0);
    EXPECT_EQ(skr_pictures.loading_active_idx, -1);
}

TEST_F(SkrArtUpload, LoadingResetForgetsTheLoadingPictureButNotTheArt) {
    upload(0, 0, 320, 240, screen);
    upload(512, 0, 192, 240, wait3);
    skr_converted[SKR_CONVERTED_LOADING] = {1, 16, 480};
    skr_loading_reset();
    EXPECT_EQ(skr_is_loading(), 0);
    EXPECT_EQ(skr_pictures.loading_active_idx, -1);
    EXPECT_EQ(skr_pictures.loading_indices, nullptr);
    EXPECT_EQ(skr_converted[SKR_CONVERTED_LOADING].ready, 0);
    EXPECT_EQ(skr_pictures.art[ROW_MAIN2].active, 1);
    EXPECT_EQ(skr_pictures.builtin_vanilla_slot, ROW_MAIN2);
}

void count_upload(int, const uint8_t*, int32_t, int32_t) {}

TEST_F(SkrArtUpload, CaptureResetForgetsRecognitionButKeepsTheTableAndTheUploader) {
    skr_pictures.upload_converted = count_upload;
    builtin_art_texture_made(ROW_MAIN2, 21);
    upload(0, 0, 320, 240, screen);
    upload(512, 0, 192, 240, wait3);
    skr_capture_reset();
    const skr_art_row& row = skr_pictures.art[ROW_MAIN2];
    EXPECT_EQ(row.active, 0);
    EXPECT_EQ(skr_pictures.loading_active, 0);
    EXPECT_EQ(skr_pictures.loading_indices, nullptr);
    EXPECT_EQ(skr_pictures.builtin_vanilla_indices, nullptr);
    EXPECT_EQ(skr_pictures.builtin_vanilla_slot, SKR_ART_ROWS);
    EXPECT_EQ(row.display_w, 640);
    EXPECT_EQ(row.upload_h, 240);
    EXPECT_EQ(row.has_texture, 1);
    EXPECT_EQ(skr_pictures.upload_converted, count_upload);
    // and the next upload is recognised again
    upload(0, 0, 320, 240, screen);
    EXPECT_EQ(row.active, 1);
}

gpu_draw_vertex corner(int32_t x, int32_t y, int32_t u, int32_t v) {
    gpu_draw_vertex d = {};
    d.x = x, d.y = y, d.u = u, d.v = v;
    d.r = d.g = d.b = 128;
    return d;
}

TEST_F(SkrArtUpload, RecognisedPictureWithATextureIsDrawnFromIt) {
    // The whole path: the upload is recognised, the renderer's start-up has made the row's
    // texture, and a full-screen 2D triangle on the picture goes to it.
    builtin_art_texture_made(ROW_MAIN2, 33);
    upload(640, 0, 320, 240, screen);
    gpu_draw_state st = {};
    st.textured = 1;
    st.texture_depth = 1;
    st.tpage_x = 704; // 64 units right of the picture: texel 0 is picture texel 128
    st.tpage_y = 0;
    st.clip_right = 319;
    st.clip_bottom = 239;
    skr_tri(corner(0, 0, 0, 0), corner(255, 0, 255, 0), corner(0, 239, 0, 239), st);
    const skr_command_list& l = *skr_current();
    ASSERT_EQ(l.count, 1);
    // class: row 15 + 1 in bits 16-23, the art bits, opaque
    EXPECT_EQ(l.keys[0].cls, 16u << 16 | SKR_CLASS_ART);
    EXPECT_EQ(l.tris[0].v[0].mode, SKR_MODE_ART);
    EXPECT_EQ(l.tris[0].v[0].u, 128.0f / 640.0f);
    EXPECT_EQ(l.tris[0].v[0].flags, SKR_FLAG_FULLSCREEN_ART | SKR_FLAG_MENU_ART);
    // Once the picture is overwritten the same triangle keeps the game's texels.
    upload(640, 0, 1, 1, {0});
    skr_tri(corner(0, 0, 0, 0), corner(255, 0, 255, 0), corner(0, 239, 0, 239), st);
    EXPECT_EQ(skr_current()->keys[skr_current()->count - 1].cls, 0u);
}

TEST_F(SkrArtUpload, UploadHashIsFnvOverLowThenHighBytes) {
    // FNV-1a of the bytes 01 02: ((basis ^ 1) * prime ^ 2) * prime.
    gpu_vram[5 * GPU_VRAM_WIDTH + 9] = 0x0201;
    const uint32_t one = (2166136261u ^ 1u) * 16777619u;
    EXPECT_EQ(skr_art_upload_hash(9, 5, 1, 1), (one ^ 2u) * 16777619u);
    // A 2 x 2 rectangle walks its rows from the top.
    const std::vector<uint16_t> p = {0x1234, 0xABCD, 0x0F0F, 0x8001};
    plant(100, 200, 2, p);
    EXPECT_EQ(skr_art_upload_hash(100, 200, 2, 2), fnv_model(p));
}

TEST_F(SkrArtUpload, TheInstalledGpuSeamReachesTheRecognition) {
    EXPECT_EQ(gpu_skr.skr_loading_upload, skr_loading_upload);
    // Without the renderer flag the GPU does not call it.
    skr_active = 0;
    upload(0, 0, 320, 240, screen);
    EXPECT_EQ(skr_pictures.art[ROW_MAIN2].active, 0);
}

TEST(SkrArtTable, GameTableFollowsItsRules) {
    // Every row but the HUD panel and the three card icons is a 320 x 240 8-bit full
    // screen shown 640 x 240, with its replacement named after it; the main menus are
    // kind 2, the options screens kind 3.
    int others = 0;
    for (int i = 0; i < SKR_ART_ROWS; i++) {
        const builtin_art_def& r = builtin_art_defs[i];
        const std::string name = r.name;
        if (name == "ACTNOVL2_000" || name.rfind("MEM", 0) == 0) {
            others++;
            EXPECT_EQ(r.kind, 0) << name;
            continue;
        }
        EXPECT_EQ(std::string(r.path), "resources/ui/screens/" + name + ".png");
        EXPECT_EQ(r.upload_w, 320) << name;
        EXPECT_EQ(r.upload_h, 240) << name;
        EXPECT_EQ(r.depth, 1) << name;
        EXPECT_EQ(r.display_w, 640) << name;
        EXPECT_EQ(r.display_h, 240) << name;
        const int kind = name.rfind("PSXMAIN", 0) == 0 ? 2 : name.rfind("PSXOPT", 0) == 0 ? 3 : 1;
        EXPECT_EQ(r.kind, kind) << name;
        EXPECT_EQ(r.reserved, 0) << name;
    }
    EXPECT_EQ(others, 4);
    EXPECT_EQ(std::string(builtin_art_defs[ROW_MEM1].name), "MEM1");
    EXPECT_EQ(std::string(builtin_art_defs[ROW_MAIN2].name), "PSXMAIN2");
    EXPECT_EQ(std::string(builtin_art_defs[ROW_OPT1].name), "PSXOPT1");
    // No two rows of one size share a hash (the first would hide the other).
    for (int i = 0; i < SKR_ART_ROWS; i++)
        for (int j = i + 1; j < SKR_ART_ROWS; j++)
            EXPECT_FALSE(builtin_art_defs[i].hash == builtin_art_defs[j].hash &&
                         builtin_art_defs[i].upload_w == builtin_art_defs[j].upload_w)
                << i << " " << j;
}

} // namespace
