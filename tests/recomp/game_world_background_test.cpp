// The background picture: a TIM file of the package read through the graphics library's real
// TIM reader, its palette and pixels put at the background's fixed VRAM places over doubles of
// the uploads, and the real quad builder's strips for several widths; hiding it; and the
// stops of a missing, too large or short file.
#include <gtest/gtest.h>

#include "tests/recomp/game_world_support.h"
#include "tests/support/fixtures/tim.h"

namespace {

using namespace world_test;

// BACKGROUND is the guest routine under test, called by address; PALETTE_UPLOAD is replaced by a
// recording double.
constexpr uint32_t BACKGROUND = 0x80015648u, PALETTE_UPLOAD = 0x800A3714u;
// QUADS holds two buffers of five 40-byte quads, so 200 bytes a buffer and 400 in total.
// QUAD_COUNT and TINT are words, SHOWN is a byte.
constexpr uint32_t QUADS = 0x8011766Cu, QUAD_COUNT = 0x800D23F4u, SHOWN = 0x800D2401u, TINT = 0x800D23ECu;
constexpr uint32_t NAME = 0x80090000u;

// An 8-bit TIM: a 256-colour palette block at (pal_x, pal_y), colour i = 0x8000 | i, then a
// pixel block of `units` VRAM units by `lines` at (x, y); pixel byte i holds i.
std::vector<uint8_t> tim_file(uint16_t pal_x, uint16_t pal_y, uint16_t x, uint16_t y, uint16_t units, uint16_t lines) {
    tim_spec s;
    s.palette_x = pal_x;
    s.palette_y = pal_y;
    s.x = x;
    s.y = y;
    s.units = units;
    s.lines = lines;
    s.first_colour = 0x8000;
    s.colour_step = 1;
    return tim_file(s);
}

// The uploads, the wait and the heap release share one list, so a test can compare their order
// across separate doubles.
struct picture_log {
    std::vector<std::string> calls;
};
picture_log pl;

// Starts an empty log, then replaces the VRAM calls and the heap release. The release double keeps
// a reference to pkg, so pkg must outlive the guest calls that follow.
void install_vram_doubles(package& pkg) {
    pl = picture_log{};
    sandbox_fake(PALETTE_UPLOAD, [](const sandbox_args& a) {
        char t[48];
        // Data addresses are logged as offsets from HEAP, where the file lies, so the expected
        // text follows from the TIM layout alone.
        snprintf(t, sizeof t, "palette +%x %u %u", a.a[0] - HEAP, a.a[1], a.a[2]);
        pl.calls.push_back(t);
        R[2] = 0x7228;
    });
    sandbox_fake(LOAD_IMAGE, [](const sandbox_args& a) {
        char t[64];
        // The first argument points at four halfwords, x, y, width and height; the second is the
        // address of the pixels.
        snprintf(t, sizeof t, "pixels %u %u %u %u from +%x", LHU(a.a[0]), LHU(a.a[0] + 2), LHU(a.a[0] + 4),
                 LHU(a.a[0] + 6), a.a[1] - HEAP);
        pl.calls.push_back(t);
    });
    sandbox_fake(DRAW_SYNC, [](const sandbox_args& a) { pl.calls.push_back("wait " + std::to_string(a.a[0])); });
    sandbox_fake(HEAP_FREE, [&pkg](const sandbox_args& a) {
        pkg.freed.push_back(a.a[0]);
        pl.calls.push_back("free");
    });
}

TEST(GameWorldBackground, PictureGoesToItsFixedPlaceAndItsQuadsCoverItsWidth) {
    // A quad spans at most 128 texels: 100 units are 200 texels, giving quads of 128 and 72. 320
    // units fill all five quads, and 330 units (660 texels) are cut to the same five with a
    // message on stderr.
    struct width_case {
        uint16_t units;  // the file's width in VRAM units: 2 texels each
        uint32_t quads;
        uint32_t last_texels;
        bool logged;
    } cases[] = {{1, 1, 2, false}, {64, 1, 128, false}, {100, 2, 72, false}, {256, 4, 128, false},
                 {320, 5, 128, false}, {330, 5, 128, true}};
    for (const auto& c : cases) {
        sandbox_reset();
        package pkg;
        install_package(pkg);
        install_vram_doubles(pkg);
        guest_data_plant_string("background_name_format", "FONDO%s.TIM");
        pkg.files["FONDOMENU.TIM"] = tim_file(0, 480, 100, 256, c.units, 16);
        guest_write_string(NAME, "MENU");
        SW(TINT, 0x00303132u);
        // The filler marks both buffers, so a quad the routine did not write can be recognised
        // afterwards.
        for (uint32_t i = 0; i < 400; i += 4) SW(QUADS + i, 0xEEEEEEEEu);
        testing::internal::CaptureStderr();
        R[4] = NAME;
        EXPECT_EQ(sandbox_call(BACKGROUND), 1u) << c.units;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(!err.empty(), c.logged) << c.units << ": " << err;
        EXPECT_EQ(pkg.opened, std::vector<std::string>{"FONDOMENU.TIM"});
        EXPECT_TRUE(pkg.stops.empty());
        char pixels[64];
        // The pixels follow the 8-byte file header, the palette block (12 bytes of header and 512
        // of colours) and the pixel block's own 12-byte header: offset 544, or 0x220. The
        // palette's colours start at 8 + 12 = 20, logged as +14 in hex.
        snprintf(pixels, sizeof pixels, "pixels 640 0 %u 16 from +%x", c.units, 4 + 4 + 524 + 12);
        EXPECT_EQ(pl.calls, (std::vector<std::string>{"palette +14 640 457", pixels, "wait 0", "free"}))
            << "the file's own places are ignored; no frame-queue wait";
        EXPECT_EQ(pkg.freed, std::vector<uint32_t>{HEAP});
        EXPECT_EQ(LBU(SHOWN), 1u);
        // A wrong count must end the test here, because the loops below use c.quads to find the
        // last quad and its width.
        ASSERT_EQ(LW(QUAD_COUNT), c.quads) << c.units;
        for (uint32_t b = 0; b < 2; b++) {
            for (uint32_t i = 0; i < c.quads; i++) {
                uint32_t q = QUADS + 200 * b + 40 * i;
                uint32_t w = i + 1 == c.quads ? c.last_texels : 128;
                // The top byte of the tag is the packet's length in words after the tag: 9 of the
                // quad's 10.
                EXPECT_EQ(LW(q + 0) >> 24, 9u);
                EXPECT_EQ(LW(q + 4), 0x2C303132u);
                // The corners go top left, top right, bottom left, bottom right. For 100 units the
                // second quad runs from x 128 to 200, and the 16 lines end at y 15.
                EXPECT_EQ(LW(q + 8), 128 * i) << c.units << " buffer " << b << " quad " << i;
                EXPECT_EQ(LW(q + 16), 128 * i + w);
                EXPECT_EQ(LW(q + 24), 128 * i | 15u << 16);
                EXPECT_EQ(LW(q + 32), (128 * i + w) | 15u << 16);
                EXPECT_EQ(LHU(q + 36), (w & 0xFF) | 15u << 8);
                // 640 >> 4 is 40 and 457 << 6 is 0x7240, so the halfword is 0x7268. The upload
                // double returns 0x7228, so a quad that just stored that result would fail here.
                EXPECT_EQ(LHU(q + 14), 640u >> 4 | 457u << 6) << "the palette row at (640, 457)";
                // A texture page step is 64 VRAM units, which is 128 texels at 8 bits, hence one
                // page per quad: 0x8A for the first, 0x8B for the second.
                EXPECT_EQ(LHU(q + 22), 0x80u | (640 + 64 * i) >> 6) << "8-bit pages from VRAM x 640";
            }
            // With five quads the next address is already the other buffer or the word past both,
            // so there is no unused quad to look at.
            if (c.quads < 5) {
                EXPECT_EQ(LW(QUADS + 200 * b + 40 * c.quads), 0xEEEEEEEEu) << "the unused quads stay";
            }
        }
        EXPECT_EQ(LW(QUADS + 400), 0u) << "nothing past the two buffers' quads";
    }
}

TEST(GameWorldBackground, NoNameHidesThePictureAndKeepsItsQuads) {
    sandbox_reset();
    package pkg;
    install_package(pkg);
    install_vram_doubles(pkg);
    guest_data_plant_string("background_name_format", "%s.TIM");
    // 160 units are 320 texels, which makes quads of 128, 128 and 64.
    pkg.files["TITULO.TIM"] = tim_file(0, 480, 0, 0, 160, 8);
    guest_write_string(NAME, "TITULO");
    R[4] = NAME;
    EXPECT_EQ(sandbox_call(BACKGROUND), 1u);
    ASSERT_EQ(LW(QUAD_COUNT), 3u);
    std::vector<uint8_t> quads = guest_read(QUADS, 400);
    // A null name is the request to hide. R[2] gets a nonzero value first, so a result of 0 cannot
    // be a leftover.
    R[4] = 0;
    R[2] = 0x5555;
    EXPECT_EQ(sandbox_call(BACKGROUND), 0u);
    EXPECT_EQ(LBU(SHOWN), 0u);
    EXPECT_EQ(LW(QUAD_COUNT), 3u);
    EXPECT_EQ(guest_read(QUADS, 400), quads);
    EXPECT_EQ(pkg.opened.size(), 1u) << "no file is touched";
}

TEST(GameWorldBackground, AFileThatCannotBeReadStopsWithTheBackgroundsMessages) {
    // The heap case leaves 64 bytes for a file of 1568 (8 + 524 + 12 + 64 * 8 * 2), and the short
    // read delivers 3 bytes too few.
    struct failure_case {
        const char* name;
        bool missing;
        uint32_t heap_end, short_by;
        const char* stop;
    } cases[] = {
        {"missing", true, 0x80140000u, 0, "no hay FONDONADA.TIM"},
        {"heap full", false, HEAP + 64, 0, "sin memoria para el fondo"},
        {"short read", false, 0x80140000u, 3, "fondo incompleto"},
    };
    for (const auto& c : cases) {
        sandbox_reset();
        package pkg;
        install_package(pkg);
        install_vram_doubles(pkg);
        pkg.heap_end = c.heap_end;
        pkg.short_by = c.short_by;
        guest_data_plant_string("background_name_format", "FONDO%s.TIM");
        guest_data_plant_string("background_missing_format", "no hay %s");
        guest_data_plant_string("background_no_heap_message", "sin memoria para el fondo");
        guest_data_plant_string("background_short_read_message", "fondo incompleto");
        // The general image messages are planted with other texts, so a stop that used one of them
        // would not match the expected background message.
        guest_data_plant_string("image_missing_format", "falta %s");
        guest_data_plant_string("image_no_heap_message", "sin memoria");
        guest_data_plant_string("image_short_read_message", "lectura corta");
        if (!c.missing) pkg.files["FONDONADA.TIM"] = tim_file(0, 480, 0, 0, 64, 8);
        guest_write_string(NAME, "NADA");
        testing::internal::CaptureStderr();
        R[4] = NAME;
        sandbox_call(BACKGROUND);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(pkg.stops, std::vector<std::string>{c.stop}) << c.name;
        // The heap release writes to this log too, so an empty log also means that nothing was
        // freed.
        EXPECT_TRUE(pl.calls.empty()) << c.name << ": nothing reaches VRAM";
        EXPECT_EQ(LBU(SHOWN), 0u) << c.name;
        EXPECT_EQ(LW(QUAD_COUNT), 0u) << c.name;
    }
}

} // namespace
