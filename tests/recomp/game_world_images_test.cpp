// Images: the background quads for several widths on the graphics library's real packet
// set-up, the upload with and without flat fill over doubles of the library, the image file
// load and the sprite texture table.
#include <gtest/gtest.h>

#include "tests/recomp/game_world_support.h"
#include "tests/support/fixtures/tim.h"

namespace {

using namespace world_test;

constexpr uint32_t QUADS_BUILD = 0x80010E48u, SHOW = 0x80011304u, IMAGE_INIT = 0x800127B4u;
constexpr uint32_t FILL_PERMISSION_SET = 0x80012804u, SEMI_MODES = 0x80012810u;
constexpr uint32_t UPLOAD = 0x80012A10u, IMAGE_FILE = 0x800128DCu;
constexpr uint32_t STOP_FLIP = 0x800117E0u, RESUME_FLIP = 0x80011798u, TIM_READ = 0x800A438Cu;
constexpr uint32_t PALETTE_UPLOAD = 0x800A3714u, OPTION_TEST = 0x80013FF8u, MEMSET = 0x800A435Cu;
constexpr uint32_t TPAGE_GET = 0x800A2938u;
// There is room for five quads of 40 bytes in each of two buffers, the second 200 bytes after the
// first.
constexpr uint32_t QUADS = 0x8011766Cu, QUAD_COUNT = 0x800D23F4u, SHOWN = 0x800D2401u, TINT = 0x800D23ECu;
constexpr uint32_t PERMISSION = 0x800D244Cu, RESERVE = 0x80117948u, SPRITES = 0x80117AB0u;
constexpr uint32_t RECORD = 0x80090100u, TIM = 0x80100000u;

// The number of quads is the width divided by 128, rounded up, and the last one takes the
// remainder: 129 gives a full strip and one of width 1. A width of 700 exceeds the five strips, so
// it is cut to 640 and reported on stderr; the other widths must stay silent.
TEST(GameWorldImages, BackgroundQuadsCoverTheWidthInStripsOf128) {
    struct quad_case {
        uint32_t width;
        uint32_t quads;
        uint32_t last_width;
    } cases[] = {{1, 1, 1}, {128, 1, 128}, {129, 2, 1}, {256, 2, 128}, {640, 5, 128}, {700, 5, 128}};
    for (const auto& c : cases) {
        sandbox_reset();
        SW(TINT, 0x00405060u);
        guest_write_words(SANDBOX_SP + 16, {640, 457, c.width, 200, 1});
        R[4] = 0;
        R[5] = 8;
        R[6] = 640;
        R[7] = 0;
        testing::internal::CaptureStderr();
        sandbox_call(QUADS_BUILD);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.empty(), c.width <= 640) << c.width;
        ASSERT_EQ(LW(QUAD_COUNT), c.quads) << c.width;
        for (uint32_t i = 0; i < c.quads; i++) {
            uint32_t q = QUADS + 40 * i;
            uint32_t w = i + 1 == c.quads ? c.last_width : 128;
            EXPECT_EQ(LW(q + 4), 0x2C405060u) << "the tint under the textured-quad command";
            // 9 is the packet's length in words without its tag, which makes up the 40-byte
            // stride.
            EXPECT_EQ(LBU(q + 3), 9u);
            EXPECT_EQ(LW(q + 8), (128 * i) | 8u << 16) << c.width << " quad " << i;
            EXPECT_EQ(LW(q + 16), (128 * i + w) | 8u << 16);
            // The bottom edge is inclusive, 8 + 200 - 1 = 207, and so is the texture's last row,
            // 199. The right edge is exclusive: x and u both advance by the full strip width.
            EXPECT_EQ(LW(q + 24), (128 * i) | 207u << 16);
            EXPECT_EQ(LW(q + 32), (128 * i + w) | 207u << 16);
            EXPECT_EQ(LHU(q + 12), 0u);
            EXPECT_EQ(LHU(q + 20), w & 0xFF);
            EXPECT_EQ(LHU(q + 28), 199u << 8);
            EXPECT_EQ(LHU(q + 36), (w & 0xFF) | 199u << 8);
            EXPECT_EQ(LHU(q + 14), (640u >> 4) | 457u << 6);
            // 0x80 selects 8-bit texels. Two of them share one 16-bit VRAM word, so a strip of 128
            // texels moves the page by 64 words: pages 10, 11, 12 and so on from x 640.
            EXPECT_EQ(LHU(q + 22), 0x80u | ((640 + 64 * i) >> 6)) << "texture page steps with the VRAM x";
            for (uint32_t k = 0; k < 40; k += 4) EXPECT_EQ(LW(q + 200 + k), LW(q + k)) << "the second buffer's copy";
        }
        EXPECT_EQ(LW(QUADS + 200 * 2), 0u) << "nothing past the two buffers' quads";
    }
    // The shown byte.
    R[4] = 0x101;
    sandbox_call(SHOW);
    EXPECT_EQ(LBU(SHOWN), 1u);
    R[4] = 0x100;
    sandbox_call(SHOW);
    EXPECT_EQ(LBU(SHOWN), 0u);
}

struct upload_log {
    std::vector<std::string> calls;
};
upload_log ul;

// The doubles log their calls in order, since the upload is judged mainly by its sequence. Only
// option 8 answers with the given value, so testing a different option would read as off.
void install_upload_doubles(uint32_t option) {
    ul = upload_log{};
    sandbox_fake(STOP_FLIP, [](const sandbox_args&) { ul.calls.push_back("hold"); });
    sandbox_fake(RESUME_FLIP, [](const sandbox_args&) { ul.calls.push_back("resume"); });
    sandbox_fake(TIM_READ, [](const sandbox_args& a) {
        // The reader is handed the address behind the 4-byte identifier. It reports a block 16
        // words wide and 4 lines high, with pixels at +0x40 and the palette at +0x20.
        EXPECT_EQ(a.a[0], TIM + 4);
        SH(a.a[1] + 8, 16);
        SH(a.a[1] + 10, 4);
        SW(a.a[1] + 12, TIM + 0x40);
        SW(a.a[1] + 24, TIM + 0x20);
    });
    sandbox_fake(PALETTE_UPLOAD, [](const sandbox_args& a) {
        char t[48];
        snprintf(t, sizeof t, "palette %x %u %u", a.a[0], a.a[1], a.a[2]);
        ul.calls.push_back(t);
        R[2] = 0xBEEF;
    });
    sandbox_fake(OPTION_TEST, [option](const sandbox_args& a) { R[2] = a.a[0] == 8 ? option : 0; });
    sandbox_fake(MEMSET, [](const sandbox_args& a) {
        char t[48];
        snprintf(t, sizeof t, "fill %x %u %u", a.a[0], a.a[1], a.a[2]);
        ul.calls.push_back(t);
    });
    sandbox_fake(LOAD_IMAGE, [](const sandbox_args& a) {
        char t[64];
        snprintf(t, sizeof t, "pixels %u %u %u %u from %x", LHU(a.a[0]), LHU(a.a[0] + 2), LHU(a.a[0] + 4), LHU(a.a[0] + 6), a.a[1]);
        ul.calls.push_back(t);
    });
    sandbox_fake(DRAW_SYNC, [](const sandbox_args& a) { ul.calls.push_back("wait " + std::to_string(a.a[0])); });
    sandbox_fake(TPAGE_GET, [](const sandbox_args& a) {
        char t[48];
        snprintf(t, sizeof t, "tpage %u %u %u %u", a.a[0], a.a[1], a.a[2], a.a[3]);
        ul.calls.push_back(t);
        R[2] = 0x1234;
    });
}

TEST(GameWorldImages, UploadFillsTheRecordAndFlatFillsWhenAllowed) {
    struct fill_case {
        const char* name;
        uint32_t permission, option, no_fill, mode;
        const char* fill; // nullptr: no fill
    } cases[] = {
        {"8-bit, filled", 1, 1, 0, 1, "fill 80100040 171 128"},
        {"4-bit, both pixels take the first's index", 1, 1, 0, 0, "fill 80100040 187 128"},
        {"no-fill flag", 1, 1, 1, 1, nullptr},
        {"option off", 1, 0, 0, 1, nullptr},
        {"permission off", 0, 1, 0, 1, nullptr},
    };
    for (const auto& c : cases) {
        sandbox_reset();
        install_upload_doubles(c.option);
        SB(PERMISSION, c.permission);
        SB(TIM + 0x40, 0xAB);
        guest_write_words(SANDBOX_SP + 16, {320, 480, 512, 256, c.no_fill});
        R[4] = TIM;
        R[6] = RECORD;
        R[7] = c.mode;
        sandbox_call(UPLOAD);
        // Flipping is held around the whole sequence. The fill has to come before the pixel
        // upload, because it changes the buffer the upload reads, and the wait follows the upload.
        std::vector<std::string> want = {"hold", "palette 80100020 320 480"};
        if (c.fill) want.push_back(c.fill);
        for (const char* s : {"pixels 512 256 16 4 from 80100040", "wait 0"}) want.push_back(s);
        want.push_back("tpage " + std::to_string(c.mode) + " 0 512 256");
        want.push_back("resume");
        EXPECT_EQ(ul.calls, want) << c.name;
        EXPECT_EQ(LHU(RECORD + 4), 512u);
        EXPECT_EQ(LHU(RECORD + 6), 256u);
        // The size comes from the block in 16-bit words, so it is 15 in the 4-bit case as well:
        // the record does not scale it by pixel depth.
        EXPECT_EQ(LHU(RECORD + 8), 15u) << "width - 1";
        EXPECT_EQ(LHU(RECORD + 10), 3u);
        EXPECT_EQ(LHU(RECORD + 16), 320u);
        EXPECT_EQ(LHU(RECORD + 18), 480u);
        EXPECT_EQ(LHU(RECORD + 28), 0xBEEFu);
        EXPECT_EQ(LHU(RECORD + 30), 0x1234u);
    }
}

TEST(GameWorldImages, ImageFileLoadUploadsWithoutFillAndStopsWhenMissing) {
    sandbox_reset();
    package pkg;
    install_package(pkg);
    guest_data_plant_string("image_missing_format", "falta %s");
    tim_spec spec;
    spec.units = 4;
    spec.lines = 2;
    const std::vector<uint8_t> font = tim_file(spec);
    pkg.files["FONT.TIM"] = font;
    std::vector<sandbox_args> uploads;
    sandbox_fake(UPLOAD, [&uploads](const sandbox_args& a) { uploads.push_back(a); });
    guest_write_string(0x80090000u, "FONT.TIM");
    // The first stack argument carries garbage in its upper half. The upload must receive 0x11,
    // which shows it is passed on as a 16-bit value.
    guest_write_words(SANDBOX_SP + 16, {0xFFFF0011u, 0x22, 0x33});
    R[4] = 0x80090000u;
    R[5] = RECORD;
    R[6] = 0;
    R[7] = 0x44;
    sandbox_call(IMAGE_FILE);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].a[0], HEAP);
    EXPECT_EQ(uploads[0].a[1], (uint32_t)font.size());
    EXPECT_EQ(uploads[0].a[2], RECORD);
    EXPECT_EQ(uploads[0].a[3], 0u);
    // The fourth register argument moves to the first stack slot, the three stack arguments
    // follow, and the final 1 is the flag that forbids the flat fill.
    const uint32_t stack[] = {0x44, 0x11, 0x22, 0x33, 1};
    for (int i = 0; i < 5; i++) EXPECT_EQ(uploads[0].stack(i), stack[i]) << i;
    EXPECT_EQ(pkg.freed, std::vector<uint32_t>{HEAP});
    guest_write_string(0x80090000u, "NADA.TIM");
    R[4] = 0x80090000u;
    R[5] = RECORD;
    sandbox_call(IMAGE_FILE);
    EXPECT_EQ(pkg.stops, std::vector<std::string>{"falta NADA.TIM"});
    // The count is still the one from the first load, so the missing file stopped before reaching
    // the upload.
    EXPECT_EQ(uploads.size(), 1u);
}

// A file whose header claims more than it holds is not uploaded (the upload would read the heap
// behind it into VRAM); its block is freed and the game goes on.
TEST(GameWorldImages, AnImageFileThatDoesNotHoldItsImageIsNotUploaded) {
    tim_spec spec;
    spec.units = 8;
    spec.lines = 4;
    const std::vector<uint8_t> good = tim_file(spec);
    std::vector<uint8_t> no_palette = good;
    no_palette[4] = 0x01; // 8-bit pixels and no palette block: the upload would take a stale one
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"the pixel block one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"more lines than the file holds", [&] {
             std::vector<uint8_t> f = good;
             // The pixel block starts after the 8-byte header and a palette block of 12 + 256 * 2
             // = 524 bytes, and its line count lies at +10. The header now claims 200 lines while
             // the file holds 4.
             f[8 + 524 + 10] = 200;
             return f;
         }()},
        {"no palette", no_palette},
        {"the palette block cut", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"the identifier alone", std::vector<uint8_t>(good.begin(), good.begin() + 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox_reset();
        package pkg;
        install_package(pkg);
        pkg.files["BAD.TIM"] = c.file;
        std::vector<sandbox_args> uploads;
        sandbox_fake(UPLOAD, [&uploads](const sandbox_args& a) { uploads.push_back(a); });
        guest_write_string(0x80090000u, "BAD.TIM");
        R[4] = 0x80090000u;
        R[5] = RECORD;
        ::testing::internal::CaptureStderr();
        sandbox_call(IMAGE_FILE);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(uploads.empty());
        EXPECT_NE(err.find("images: BAD.TIM (" + std::to_string(c.file.size()) + " bytes) holds no whole image"),
                  std::string::npos)
            << err;
        // The rejected file's block is given back as well, and no stop is recorded, so a damaged
        // image is handled differently from a missing one.
        EXPECT_EQ(pkg.freed, std::vector<uint32_t>{HEAP});
        EXPECT_TRUE(pkg.stops.empty());
    }
}

TEST(GameWorldImages, SpriteTableTakesItsAttributesAndModes) {
    sandbox_reset();
    std::vector<uint32_t> attributes;
    // The table holds two words per sprite, the values for +28 and +30. Both differ for each
    // index, so a swapped pair or a shifted row would show.
    for (uint32_t i = 0; i < 24; i++) {
        attributes.push_back(0x7000 + i);
        attributes.push_back(0x00FF - i);
    }
    guest_data_plant_values("sprite_attributes", attributes);
    std::vector<uint32_t> modes;
    for (uint32_t i = 0; i < 24; i++) modes.push_back(i % 4);
    guest_data_plant_values("sprite_semi_modes", modes);
    guest_data_plant_string("level_image_name", "EFECTOS.TIM");
    std::vector<std::string> loads;
    sandbox_fake(IMAGE_FILE_LOAD, [&loads](const sandbox_args& a) {
        // Notes the fill permission at the time of the load: it must be off during the load and
        // back at its earlier value of 1 afterwards.
        loads.push_back(guest_string(a.a[0]) + " fill " + std::to_string(LBU(PERMISSION)));
        R[2] = 1;
    });
    SB(PERMISSION, 1);
    EXPECT_EQ(sandbox_call(0x80012864u), 1u);
    EXPECT_EQ(loads, std::vector<std::string>{"EFECTOS.TIM fill 0"});
    EXPECT_EQ(LBU(PERMISSION), 1u);
    for (uint32_t i = 0; i < 24; i++) {
        EXPECT_EQ(LHU(SPRITES + 36 * i + 28), 0x7000 + i);
        // The mode replaces bits 5 and 6 of the attribute. For sprite 1, 0xFE loses those bits and
        // becomes 0x9E, and mode 1 turns it into 0xBE.
        EXPECT_EQ(LHU(SPRITES + 36 * i + 30), ((0x00FF - i) & 0xFF9F) | (i % 4) << 5) << i;
    }
    // Game init: permission on, the reserve records' word +32 cleared, nothing else.
    for (uint32_t i = 0; i < 360; i += 4) SW(RESERVE + i, 0xFFFFFFFFu);
    SB(PERMISSION, 0);
    sandbox_call(IMAGE_INIT);
    EXPECT_EQ(LBU(PERMISSION), 1u);
    for (uint32_t i = 0; i < 10; i++) {
        EXPECT_EQ(LW(RESERVE + 36 * i + 32), 0u);
        EXPECT_EQ(LW(RESERVE + 36 * i + 28), 0xFFFFFFFFu);
    }
    R[4] = 0x200;
    sandbox_call(FILL_PERMISSION_SET);
    EXPECT_EQ(LBU(PERMISSION), 0u);
    // The halfword is rebuilt from the planted attribute, not patched in place. Patching 0xFFFF
    // would leave 0xFF9F, but 0x009F is expected.
    SH(SPRITES + 30, 0xFFFF);
    sandbox_call(SEMI_MODES);
    EXPECT_EQ(LHU(SPRITES + 30), (0x00FFu & 0xFF9F));
}

} // namespace
