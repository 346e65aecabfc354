// Frame publication: announcements, the frame target of an announced DMA, the cases that
// publish nothing, slot choice, the VRAM snapshot and its skipping, mesh references, and
// the announcements made the way the translated game makes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/gfx/skr/capture.h"

namespace {

// Drives the capture layer through whole frames and checks what ends up in the publication slots.
// A table address, with or without a rectangle, is announced first; the DMA of that table opens
// the frame, draws are routed and pushed, and the end of the DMA decides whether the lists are
// copied into a slot. Announcements, slots, serials, the active flag and the emulated VRAM are
// globals shared by the tests, so the fixture resets the capture state around them. The order
// announce, begin, draw, end matters, because the begin uses up the announcement and a later DMA
// of the same table needs a new one.
constexpr uint32_t OT = 0x80100000u;

// Gives the three vertices the same x, so the triangle has no area; x serves as a tag by which a
// test can recognise the triangle in a published list. The terrain flag makes it count as world
// geometry, without which a list of triangles is not published.
skr_triangle tri(bool terrain, float x = 0) {
    skr_triangle t = {};
    for (skr_vertex& v : t.v) {
        v.x = x;
        v.flags = terrain ? SKR_FLAG_TERRAIN : 0;
    }
    return t;
}

// A draw into the list that route() gives the area.
void draw(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool terrain = true) {
    // Routing comes before the push because it selects the list that the push then writes to. The
    // corners are inclusive, so a 320 x 240 area at the origin is passed as 0, 0, 319, 239.
    skr_route(x0, y0, x1, y1, 0);
    skr_push(tri(terrain, (float)x0), {(int16_t)x0, (int16_t)y0, (int16_t)x1, (int16_t)y1, 0, 0});
}

int valid_slots(void) {
    int n = 0;
    for (const skr_publication& p : skr_publications) n += p.valid;
    return n;
}

// Counts occurrences of the needle, not whole lines, so a needle of "\n" gives the number of lines
// in the text.
int count_lines(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
    return n;
}

// Net references by mesh id, retains minus releases. It is a global because the two functions
// below are installed as plain callbacks and have no other way to reach a test's state.
std::map<int32_t, int> refs;
void fake_retain(int32_t id) { refs[id]++; }
void fake_release(int32_t id) { refs[id]--; }

class SkrPublish : public ::testing::Test {
protected:
    void SetUp() override {
        skr_mesh_refs_set_defaults();
        skr_capture_reset();
        skr_forget_environment();
        // Announcements made while this is 0 are not recorded, so the tests need it on before they
        // announce anything.
        skr_active = 1;
        refs.clear();
    }
    void TearDown() override {
        // The reset runs while a test's own retain and release are still installed, so a reference
        // dropped here goes back through the functions that counted it; the defaults return only
        // afterwards.
        skr_capture_reset();
        skr_mesh_refs_set_defaults();
        skr_active = 0;
    }
};

TEST_F(SkrPublish, AnnouncedFramePublishesItsTargetIntoOneSlot) {
    skr_expect_ot(OT);
    skr_expect_frame(OT, 0, 256, 320, 240);
    // The rectangle joined the record that the table announcement had made; a second record would
    // give 2 here.
    ASSERT_EQ(skr_expected_count, 1);
    // Addresses are compared after masking with 0x1FFFFC: 0x80100000 and 0x00100000 both become
    // 0x100000.
    skr_dma_begin(0x00100000u); // the same table in another segment
    ASSERT_NE(skr_frame_scope_list, nullptr);
    EXPECT_EQ(skr_publication_dma, 1);
    EXPECT_EQ(skr_expected_count, 0);
    skr_command_list* target = skr_frame_scope_list;
    EXPECT_EQ(target, skr_current());
    // The home is the announced rectangle with inclusive corners: y runs from 256 to 256 + 240 - 1
    // = 495, and x ends at 0 + 320 - 1 = 319.
    EXPECT_EQ(target->home_y0, 256);
    EXPECT_EQ(target->home_x1, 319);
    EXPECT_EQ(target->home_y1, 495);
    draw(0, 256, 319, 495);         // terrain
    // Smaller areas inside the announced rectangle stay in the frame's list instead of being
    // routed to lists of their own, which is why the count reaches 3.
    draw(0, 256, 159, 375, false);  // player 1 view, 2D
    draw(160, 376, 319, 495, false); // player 2 view
    EXPECT_EQ(target->count, 3);
    skr_dma_end(1);
    EXPECT_EQ(skr_frame_scope_list, nullptr);
    EXPECT_EQ(skr_publication_dma, 0);
    ASSERT_EQ(valid_slots(), 1);
    const skr_publication& p = skr_publications[0];
    EXPECT_EQ(p.list.count, 3);
    EXPECT_EQ(p.list.home_y0, 256);
    EXPECT_EQ(p.sequence, 1u);
    // For sequence 1 the expected generation is 1 with the top bit set.
    EXPECT_EQ(p.list.generation, 0x80000001u);
    EXPECT_EQ(p.vram_serial, skr_vram_write_serial);
    // The third draw began at x0 = 160, so its tag shows that the draw order survives the copy.
    EXPECT_EQ(p.list.tris[2].v[0].x, 160.0f);
    EXPECT_NE(p.list.tris, target->tris); // storage of the slot's own
}

// Each case sets up a frame that must not be shown; afterwards no slot holds it.
struct reject_case {
    const char* name;
    std::function<void()> run;
};

TEST_F(SkrPublish, FramesThatMustNotBeShownPublishNothing) {
    const reject_case cases[] = {
        {"DMA not announced",
         [] {
             skr_dma_begin(OT);
             draw(0, 0, 319, 239);
             skr_dma_end(1);
         }},
        {"announced table, DMA of another",
         [] {
             skr_expect_frame(OT, 0, 0, 320, 240);
             // The offset 0x100 survives the address mask, so this DMA does not match the
             // announced table.
             skr_dma_begin(OT + 0x100);
             draw(0, 0, 319, 239);
             skr_dma_end(1);
         }},
        {"walk cut short",
         [] {
             skr_expect_frame(OT, 0, 0, 320, 240);
             skr_dma_begin(OT);
             draw(0, 0, 319, 239);
             // The argument 0 reports an incomplete walk. The terrain drawn so far is not
             // published, yet the frame scope must still be closed.
             skr_dma_end(0);
             EXPECT_EQ(skr_frame_scope_list, nullptr);
         }},
        {"no world geometry",
         [] {
             skr_expect_frame(OT, 0, 0, 320, 240);
             skr_dma_begin(OT);
             draw(0, 0, 319, 239, false);
             skr_dma_end(1);
         }},
        {"CPU upload into the frame",
         [] {
             skr_expect_frame(OT, 0, 0, 320, 240);
             skr_dma_begin(OT);
             draw(0, 0, 319, 239);
             // Rows 100 to 115 lie inside the frame. The terrain drawn after the upload does not
             // make the frame publishable again.
             skr_vram_write(0, 100, 16, 16);
             draw(0, 0, 319, 239);
             skr_dma_end(1);
         }},
        {"rectangle outside VRAM, no table announced",
         [] {
             // 1000 + 100 = 1100 passes the VRAM width of 1024, so the announcement is dropped
             // whole rather than clipped.
             skr_expect_frame(OT, 1000, 0, 100, 100);
             EXPECT_EQ(skr_expected_count, 0);
             skr_dma_begin(OT);
             draw(0, 0, 319, 239);
             skr_dma_end(1);
         }},
        {"announced while the renderer was off",
         [] {
             // Switching the renderer back on does not bring back announcements made while it was
             // off, so the DMA below counts as unannounced.
             skr_active = 0;
             skr_expect_ot(OT);
             skr_expect_frame(OT, 0, 0, 320, 240);
             skr_active = 1;
             EXPECT_EQ(skr_expected_count, 0);
             skr_dma_begin(OT);
             draw(0, 0, 319, 239);
             skr_dma_end(1);
         }},
        {"announced frame without drawing",
         [] {
             skr_expect_frame(OT, 0, 0, 320, 240);
             skr_dma_begin(OT);
             skr_dma_end(1);
         }},
    };
    for (const reject_case& c : cases) {
        // SetUp runs once for the whole loop, so the state is reset here to keep one case's
        // announcements and slots out of the next.
        skr_capture_reset();
        skr_active = 1;
        const uint32_t serial = skr_publication_serial; // not set back by a reset
        c.run();
        EXPECT_EQ(valid_slots(), 0) << c.name;
        // The unchanged serial also rules out a frame that was published and then released before
        // the slots were counted.
        EXPECT_EQ(skr_publication_serial, serial) << "nothing published" << c.name;
        EXPECT_EQ(skr_frame_scope_list, nullptr) << c.name;
        EXPECT_EQ(skr_publication_dma, 0) << c.name;
    }
}

TEST_F(SkrPublish, ASecondDmaOfTheSameTableFindsNoRecord) {
    skr_expect_frame(OT, 0, 0, 320, 240);
    skr_dma_begin(OT);
    draw(0, 0, 319, 239);
    skr_dma_end(1);
    EXPECT_EQ(skr_publication_serial, 1u);
    skr_dma_begin(OT);
    EXPECT_EQ(skr_publication_dma, 0);
    EXPECT_EQ(skr_frame_scope_list, nullptr);
    // This draw falls outside a frame scope; the slot's count of 1 below shows that it did not
    // reach the published copy.
    draw(0, 0, 319, 239);
    skr_dma_end(1);
    EXPECT_EQ(skr_publication_serial, 1u);
    EXPECT_EQ(skr_publications[0].list.count, 1); // the first picture stays
}

TEST_F(SkrPublish, FrameBeforeTableAnnouncementKeepsTheRectangle) {
    skr_expect_frame(OT, 320, 0, 320, 240);
    skr_expect_ot(OT); // finds the record, changes nothing
    ASSERT_EQ(skr_expected_count, 1);
    EXPECT_EQ(skr_expected_ot[0].width, 320);
    skr_expect_ot(OT + 8);
    skr_expect_frame(OT + 8, 0, 0, 64, 64); // attaches to the existing record
    ASSERT_EQ(skr_expected_count, 2);
    EXPECT_EQ(skr_expected_ot[1].width, 64);
    skr_dma_begin(OT);
    ASSERT_NE(skr_frame_scope_list, nullptr);
    EXPECT_EQ(skr_frame_scope_list->home_x0, 320);
    EXPECT_EQ(skr_expected_count, 1);
    // The begin removed the record of OT, and the one for OT + 8 moved down to index 0. Addresses
    // are stored masked, here as 0x100008.
    EXPECT_EQ(skr_expected_ot[0].address, (OT + 8) & 0x1FFFFCu);
}

TEST_F(SkrPublish, BadRectanglesAreIgnored) {
    struct Case {
        int32_t x, y, w, h;
    };
    // The last three miss by one: 1000 + 25 = 1025 and 1 + 1024 = 1025 exceed the width of 1024,
    // and 500 + 13 = 513 exceeds the height of 512. The accepted rectangle further down ends
    // exactly at 1024 and 512.
    const Case bad[] = {{-1, 0, 10, 10}, {0, -1, 10, 10}, {0, 0, 0, 10},   {0, 0, 10, 0},
                        {0, 0, -5, 10},  {1000, 0, 25, 1}, {0, 500, 1, 13}, {1, 0, 1024, 1}};
    for (const Case& c : bad) skr_expect_frame(OT, c.x, c.y, c.w, c.h);
    EXPECT_EQ(skr_expected_count, 0);
    skr_expect_frame(OT, 1000, 500, 24, 12); // touches the far corner
    ASSERT_EQ(skr_expected_count, 1);
    EXPECT_EQ(skr_expected_ot[0].x, 1000);
    EXPECT_EQ(skr_expected_ot[0].height, 12);
}

TEST_F(SkrPublish, ThirtyThreeAnnouncementsLoseTheOldest) {
    // Steps of 4 keep the addresses distinct, since the mask clears the two lowest bits. Of i = 0
    // to 32 the first is dropped, leaving i = 1 at index 0 and i = 32 at index 31.
    for (uint32_t i = 0; i < 33; i++) skr_expect_ot(OT + 4 * i);
    ASSERT_EQ(skr_expected_count, SKR_EXPECTED_MAX);
    EXPECT_EQ(skr_expected_ot[0].address, (OT + 4) & 0x1FFFFCu);
    EXPECT_EQ(skr_expected_ot[31].address, (OT + 4 * 32) & 0x1FFFFCu);
    skr_dma_begin(OT);
    EXPECT_EQ(skr_publication_dma, 0);
}

TEST_F(SkrPublish, AnnouncedDmaWithoutRectanglePublishesEveryChangedList) {
    draw(0, 0, 319, 239);    // list 0, before the DMA
    draw(400, 0, 719, 239);  // list 3
    draw(0, 256, 319, 495);  // list 2
    skr_expect_ot(OT);
    skr_dma_begin(OT);
    // Without a rectangle there is no single target, so draws go on being routed by their area and
    // the end of the DMA looks for lists that changed since its begin.
    EXPECT_EQ(skr_frame_scope_list, nullptr);
    draw(0, 256, 319, 495);      // list 2 changes
    draw(0, 0, 319, 239, false); // not the current list's home: list 1 takes it, only 2D
    skr_dma_end(1);
    // List 1 is not publishable; list 2 goes into the first free slot; lists 0 and 3 did
    // not change.
    ASSERT_EQ(valid_slots(), 1);
    EXPECT_EQ(skr_publications[0].list.home_y0, 256);
    // The whole list is published, including the triangle pushed before the DMA began: one from
    // before and one from during it.
    EXPECT_EQ(skr_publications[0].list.count, 2);
}

TEST_F(SkrPublish, SlotsFollowTheHomeThenFreeThenOldest) {
    auto publish_home = [](int32_t x, int32_t y) {
        // Announced anew for each frame, because the begin consumes the record.
        skr_expect_frame(OT, x, y, 64, 64);
        skr_dma_begin(OT);
        draw(x, y, x + 63, y + 63);
        skr_dma_end(1);
    };
    publish_home(0, 0);    // slot 0, sequence 1
    publish_home(100, 0);  // slot 1, 2
    publish_home(200, 0);  // slot 2, 3
    publish_home(0, 0);    // slot 0 again (same home), 4
    publish_home(300, 0);  // slot 3, 5
    // Slot 0 was filled first, but its reuse raised its sequence from 1 to 4. That leaves slot 1,
    // with sequence 2, as the oldest when a fifth home arrives and no slot is free.
    EXPECT_EQ(skr_publications[0].sequence, 4u);
    EXPECT_EQ(skr_publications[3].sequence, 5u);
    publish_home(400, 0); // all valid: the smallest sequence is slot 1's
    EXPECT_EQ(skr_publications[1].list.home_x0, 400);
    EXPECT_EQ(skr_publications[1].sequence, 6u);
    EXPECT_EQ(valid_slots(), 4);
}

TEST_F(SkrPublish, ListWithoutWorldGeometryReleasesOverlappingSlots) {
    auto frame = [](int32_t x, int32_t y, int32_t w, int32_t h, bool terrain) {
        skr_expect_frame(OT, x, y, w, h);
        skr_dma_begin(OT);
        draw(x, y, x + w - 1, y + h - 1, terrain);
        skr_dma_end(1);
    };
    frame(0, 0, 320, 240, true);   // slot 0
    frame(320, 0, 320, 240, true); // slot 1
    frame(0, 256, 320, 240, true); // slot 2
    ASSERT_EQ(valid_slots(), 3);
    // Covers x 300 to 339 and y 200 to 239, across the border at x = 320 between slots 0 and 1.
    // Slot 2 starts at y = 256, below it, and is kept.
    frame(300, 200, 40, 40, false); // 2D over the corners of slots 0 and 1
    EXPECT_EQ(skr_publications[0].valid, 0);
    EXPECT_EQ(skr_publications[1].valid, 0);
    EXPECT_EQ(skr_publications[2].valid, 1);
    EXPECT_EQ(skr_publications[0].vram, nullptr); // released slots are freed and zeroed
    EXPECT_EQ(skr_publications[0].vram_serial, 0u);
}

TEST_F(SkrPublish, VramIsCopiedOnlyWhenItChanged) {
    auto frame = [] {
        skr_expect_frame(OT, 0, 0, 320, 240);
        skr_dma_begin(OT);
        draw(0, 0, 319, 239);
        skr_dma_end(1);
    };
    gpu_vram[5] = 0x1234;
    frame();
    // The reference stays good for the following frames because they have the same home and so
    // reuse slot 0.
    const skr_publication& p = skr_publications[0];
    ASSERT_NE(p.vram, nullptr);
    EXPECT_EQ(p.vram[5], 0x1234);
    gpu_vram[5] = 0x5555; // no write reported: the snapshot is not taken again
    frame();
    EXPECT_EQ(p.sequence, 2u);
    EXPECT_EQ(p.vram[5], 0x1234);
    // Reported before the frame begins and outside its rows 0 to 239, so it raises the write
    // serial without disqualifying the frame as an upload into it would.
    skr_vram_write(0, 300, 8, 8); // elsewhere, but VRAM changed
    frame();
    EXPECT_EQ(p.vram[5], 0x5555);
    EXPECT_EQ(p.vram_serial, skr_vram_write_serial);
    // After a reset the first commit copies again.
    skr_publication_reset();
    gpu_vram[5] = 0x0777;
    frame();
    EXPECT_EQ(skr_publications[0].vram[5], 0x0777);
    // The VRAM array is global, so the word is put back to 0 for the tests that follow.
    gpu_vram[5] = 0;
}

TEST_F(SkrPublish, SlotsHoldTheirOwnMeshReferences) {
    // Installed before the mesh command is pushed, so that the list's own retain is counted too.
    skr_mesh_refs = {fake_retain, fake_release};
    skr_expect_frame(OT, 0, 0, 320, 240);
    skr_dma_begin(OT);
    skr_route(0, 0, 319, 239, 0);
    skr_mesh_command m = {};
    m.mesh = 3;
    skr_push_mesh_command(m, {0, 0, 319, 239, SKR_CLASS_DEPTH, 0}); // no terrain, but a mesh
    // Kept now because the end of the DMA clears the scope pointer, and the list is needed below
    // to drop its reference.
    skr_command_list* target = skr_frame_scope_list;
    skr_dma_end(1);
    ASSERT_EQ(valid_slots(), 1);
    EXPECT_EQ(refs[3], 2); // the list's and the slot's
    EXPECT_EQ(skr_publications[0].list.mesh_count, 1u);
    skr_list_reset(target, 0, 0, 9, 9);
    EXPECT_EQ(refs[3], 1); // the slot keeps the mesh on screen
    skr_publication_release(0);
    EXPECT_EQ(refs[3], 0);
}

TEST_F(SkrPublish, ResetEmptiesSlotsAnnouncementsAndTheFrame) {
    skr_expect_frame(OT, 0, 0, 320, 240);
    skr_dma_begin(OT);
    draw(0, 0, 319, 239);
    skr_dma_end(1);
    skr_expect_ot(OT + 16);
    skr_expect_frame(OT + 32, 0, 0, 32, 32);
    skr_dma_begin(OT + 32);
    ASSERT_NE(skr_frame_scope_list, nullptr);
    // Called in the middle of an open frame, with one slot filled and the table OT + 16 still
    // announced, so all three kinds of state have something to lose.
    skr_publication_reset();
    EXPECT_EQ(valid_slots(), 0);
    EXPECT_EQ(skr_expected_count, 0);
    EXPECT_EQ(skr_publication_dma, 0);
    EXPECT_EQ(skr_frame_scope_list, nullptr);
    // The end of a DMA whose scope the reset has already closed must be harmless and leave the
    // slots empty.
    skr_dma_end(1);
    EXPECT_EQ(valid_slots(), 0);
}

TEST_F(SkrPublish, FirstFrameTargetAndFirstPublicationAreLoggedOnce) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++) {
        skr_expect_frame(OT, 0, 16, 320, 224);
        skr_dma_begin(OT);
        draw(0, 16, 319, 239);
        skr_dma_end(1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_lines(err, "frame-target35: native frame RECT 0,16 320x224; partial clears and "
                               "player views share one completed OT\n"),
              1);
    EXPECT_EQ(count_lines(err, "frame-publish20: complete race OT retained; geometry and VRAM are "
                               "synchronized\n"),
              1);
    // Two line ends in all: the three frames log nothing besides the two messages above.
    EXPECT_EQ(count_lines(err, "\n"), 2);
}

TEST_F(SkrPublish, DebugCaptureRequestIsKeptForThePresent) {
    EXPECT_EQ(skr_render_diag_pending, 0);
    skr_debug_request_capture();
    EXPECT_EQ(skr_render_diag_pending, 1);
}

// The guest's announcements: the table in a0, the draw record in a1 with the rectangle at
// +24..+30 (x and y signed).
TEST_F(SkrPublish, GuestHooksReadTheTableAndTheDrawRecord) {
    const uint32_t rec = 0x80120000u;
    // Writes the rectangle as 16-bit fields into guest memory, where the hook reads it; a
    // coordinate of -1 is stored as 0xFFFF.
    auto plant = [&](int16_t x, int16_t y, uint16_t w, uint16_t h) {
        SH(rec + SKR_DRAW_RECORD_X, (uint16_t)x);
        SH(rec + SKR_DRAW_RECORD_Y, (uint16_t)y);
        SH(rec + SKR_DRAW_RECORD_W, w);
        SH(rec + SKR_DRAW_RECORD_H, h);
    };
    R[4] = OT;
    skr_expect_ot_hook();
    ASSERT_EQ(skr_expected_count, 1);
    // A width of 0 marks a record whose table is announced but which has no rectangle yet.
    EXPECT_EQ(skr_expected_ot[0].width, 0);

    plant(-1, 0, 320, 240); // x = -1 as a signed field: ignored
    R[4] = OT;
    R[5] = rec;
    skr_expect_frame_hook();
    EXPECT_EQ(skr_expected_ot[0].width, 0);

    plant(0, 256, 320, 240);
    // Uses R[4] and R[5] as set for the call before, so the hook must leave both registers as they
    // were.
    skr_expect_frame_hook();
    ASSERT_EQ(skr_expected_count, 1);
    EXPECT_EQ(skr_expected_ot[0].y, 256);
    EXPECT_EQ(skr_expected_ot[0].width, 320);
    EXPECT_EQ(skr_expected_ot[0].height, 240);
    // Clears the planted fields so that the rectangle does not linger in guest memory.
    plant(0, 0, 0, 0);
}

} // namespace
