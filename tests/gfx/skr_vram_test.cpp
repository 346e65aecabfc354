// Fills, VRAM copy takeover, area_drawn and CPU uploads: what each does to the command
// lists, the dirty rows and the recognised pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "runtime/gfx/skr/capture.h"

namespace {

// Each test plays a short sequence of VRAM operations into the global capture state and then reads
// that state directly. Drawing calls skr_route to select the list for a rectangle and then
// skr_push to add a triangle to it; fills, copies and uploads then change the lists, dirty rows or
// pictures. Because the state is global, the fixture resets it around every test, and list numbers
// such as 0 and 3 hold only from that fresh start. Homes and clips use inclusive corners, while
// fills, copies and uploads take a position and a size, so 320 columns from 0 end at 319.
skr_triangle tri_at(float x0, float y0, float x1, float y1, float x2, float y2) {
    skr_triangle t = {};
    t.v[0].x = x0, t.v[0].y = y0;
    t.v[1].x = x1, t.v[1].y = y1;
    t.v[2].x = x2, t.v[2].y = y2;
    for (skr_vertex& v : t.v) v.flags = SKR_FLAG_TERRAIN;
    return t;
}

// Routing comes first because skr_push names no list and adds to the current one. The result is
// one right triangle of class 2, clipped to the whole rectangle, so each call raises the list's
// count by one.
void draw(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    skr_route(x0, y0, x1, y1, 0);
    skr_push(tri_at((float)x0, (float)y0, (float)x1, (float)y0, (float)x0, (float)y1),
             {(int16_t)x0, (int16_t)y0, (int16_t)x1, (int16_t)y1, 2, 0});
}

// Net references per mesh id, retains minus releases. The hooks take only an id, so the tally has
// to live outside the fixture and is cleared in SetUp.
std::map<int32_t, int> refs;
void fake_retain(int32_t id) { refs[id]++; }
void fake_release(int32_t id) { refs[id]--; }

int dirty_rows(void) {
    int n = 0;
    // Adding the flags gives a number of rows only while each flag is 0 or 1, so marking a row
    // twice must not raise its value.
    for (uint8_t d : skr_vram_row_dirty) n += d;
    return n;
}

class SkrVram : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("SK_TRACE");
        unsetenv("SK_COPYTRACE");
        // The variables are unset before the forget calls, so that the next read of the
        // environment finds them gone.
        psx_calls_forget_environment();
        skr_mesh_refs_set_defaults();
        skr_capture_reset();
        skr_forget_environment();
        refs.clear();
    }
    void TearDown() override {
        unsetenv("SK_TRACE");
        unsetenv("SK_COPYTRACE");
        psx_calls_forget_environment();
        // The reset runs while a test's own mesh hooks are still installed; the defaults return
        // only afterwards.
        skr_capture_reset();
        skr_mesh_refs_set_defaults();
    }
};

TEST_F(SkrVram, FillBecomesTwoTrianglesWithItsOwnClip) {
    // The home's far edges are inclusive: 16 + 64 - 1 = 79 and 32 + 48 - 1 = 79. The colour holds
    // red in its low byte, so 0x00A0B0C0 gives r C0, g B0, b A0.
    skr_fill(16, 32, 64, 48, 0x00A0B0C0u);
    const skr_command_list& l = *skr_current();
    ASSERT_EQ(l.count, 2);
    EXPECT_EQ(l.home_x0, 16);
    EXPECT_EQ(l.home_y1, 79);
    EXPECT_EQ(l.cleared, 1); // the list began with it
    // corners (16,32) (80,32) (16,80) (80,80); triangles 1 2 3 and 2 3 4
    const float want[2][3][2] = {{{16, 32}, {80, 32}, {16, 80}}, {{80, 32}, {16, 80}, {80, 80}}};
    for (int t = 0; t < 2; t++) {
        EXPECT_EQ(l.keys[t].x0, 16);
        EXPECT_EQ(l.keys[t].y0, 32);
        EXPECT_EQ(l.keys[t].x1, 79);
        EXPECT_EQ(l.keys[t].y1, 79);
        EXPECT_EQ(l.keys[t].cls, SKR_CLASS_FILL);
        EXPECT_EQ(l.keys[t].mesh, 0u);
        for (int i = 0; i < 3; i++) {
            const skr_vertex& v = l.tris[t].v[i];
            EXPECT_EQ(v.x, want[t][i][0]);
            EXPECT_EQ(v.y, want[t][i][1]);
            EXPECT_EQ(v.r, 0xC0);
            EXPECT_EQ(v.g, 0xB0);
            EXPECT_EQ(v.b, 0xA0);
            EXPECT_EQ(v.a, 255);
            EXPECT_EQ(v.mode, SKR_MODE_FILL);
            EXPECT_EQ(v.flags, 0);
            EXPECT_EQ(v.u, 0.0f);
            EXPECT_EQ(v.camera_z, 0.0f);
            EXPECT_EQ(v.clut, 0);
        }
    }
}

TEST_F(SkrVram, EmptyFillChangesNothing) {
    skr_fill(0, 0, 0, 240, 0xFFFFFF);
    skr_fill(0, 0, 320, -1, 0xFFFFFF);
    // The change counters are still at zero, so an empty fill must return before it routes to any
    // list.
    for (const skr_command_list& l : skr_lists) {
        EXPECT_EQ(l.home_valid, 0);
        EXPECT_EQ(l.change, 0u);
    }
}

TEST_F(SkrVram, FullFillRestartsADrawnListAndMarksItCleared) {
    draw(0, 0, 319, 239);
    draw(0, 0, 319, 239);
    const uint32_t gen = skr_lists[0].generation;
    EXPECT_EQ(skr_lists[0].cleared, 0);
    skr_fill(0, 0, 320, 240, 0);
    EXPECT_NE(skr_lists[0].generation, gen);
    // The list held two triangles. A fill that merely appended its own two would leave four, so
    // two proves the restart.
    EXPECT_EQ(skr_lists[0].count, 2);
    EXPECT_EQ(skr_lists[0].cleared, 1);
    // A small fill afterwards neither restarts nor marks.
    skr_fill(0, 0, 16, 16, 0);
    EXPECT_EQ(skr_lists[0].count, 4);
}

TEST_F(SkrVram, CopyTakesTheFirstListCoveringHalfTheSource) {
    draw(0, 0, 99, 99);     // list 0
    draw(200, 0, 299, 99);  // list 3, current; order 3 0 1 2
    // Source 150..249 x 0..99: list 3's home covers 50 columns, exactly half.
    EXPECT_EQ(skr_vram_copy(150, 0, 600, 0, 100, 100), 1);
    // Source 60..159: list 0 covers 40 columns, list 3 none: nobody qualifies.
    skr_capture_reset();
    // The first copy made a list for its target, so the same two draws are repeated from a fresh
    // state.
    draw(0, 0, 99, 99);
    draw(200, 0, 299, 99);
    EXPECT_EQ(skr_vram_copy(60, 0, 600, 0, 100, 100), 0);
    // Source 40..139 over list 0 (F, 60 columns): F is taken.
    EXPECT_EQ(skr_vram_copy(40, 0, 600, 300, 100, 100), 1);
    const skr_command_list& dst = *skr_current();
    EXPECT_EQ(dst.home_x0, 600);
    EXPECT_EQ(dst.home_y0, 300);
    ASSERT_EQ(dst.count, 1);
    // list 0's triangle (0,0) (99,0) (0,99) moves by (560, 300); its clip is cut to the target
    EXPECT_EQ(dst.tris[0].v[1].x, 659.0f);
    EXPECT_EQ(dst.tris[0].v[2].y, 399.0f);
    // The clip 0..99 moves to 560..659 and then loses the columns left of the target's edge at
    // 600. The vertices are moved without being cut.
    EXPECT_EQ(dst.keys[0].x0, 600);
    EXPECT_EQ(dst.keys[0].x1, 659);
    EXPECT_EQ(dst.keys[0].y1, 399);
    EXPECT_EQ(dst.keys[0].cls, 2u);
    EXPECT_EQ(dst.cleared, 1);
}

TEST_F(SkrVram, ListsWithoutDrawingOrWithAnUploadAreNoSource) {
    skr_route(0, 0, 99, 99, 0); // home, no triangle
    EXPECT_EQ(skr_vram_copy(0, 0, 500, 0, 100, 100), 0);
    draw(0, 0, 99, 99);
    skr_vram_write(0, 0, 8, 8);
    draw(0, 0, 99, 99); // collects on, but the cpu flag stays
    // The list holds a triangle again, so the refusal below comes from the cpu flag and not from
    // an empty list.
    EXPECT_EQ(skr_lists[0].count, 1);
    EXPECT_EQ(skr_vram_copy(0, 0, 500, 0, 100, 100), 0);
}

TEST_F(SkrVram, CopyWithinOneHomeAddsShiftedTrianglesAndDropsThoseOutside) {
    skr_route(0, 0, 319, 239, 0);
    skr_push(tri_at(10, 10, 20, 10, 10, 20), {0, 0, 31, 31, 0, 0});     // inside the source
    skr_push(tri_at(200, 200, 210, 200, 200, 210), {200, 200, 231, 231, 0, 0}); // clip misses
    // Copy 0..31 x 0..31 to 100..131 x 50..81: 1,024 pixels, far below 90% of the home.
    const uint32_t gen = skr_lists[0].generation;
    EXPECT_EQ(skr_vram_copy(0, 0, 100, 50, 32, 32), 1);
    const skr_command_list& l = skr_lists[0];
    EXPECT_EQ(l.generation, gen);
    // Both originals stay and one shifted triangle joins them. The other is skipped because its
    // clip 200..231 does not meet the source 0..31.
    ASSERT_EQ(l.count, 3);
    EXPECT_EQ(l.tris[2].v[0].x, 110.0f);
    EXPECT_EQ(l.tris[2].v[0].y, 60.0f);
    EXPECT_EQ(l.keys[2].x0, 100);
    EXPECT_EQ(l.keys[2].y1, 81);
    EXPECT_EQ(l.cleared, 0);
}

TEST_F(SkrVram, CopyOverNinetyPercentOfTheHomeRestartsItFromTheSavedSource) {
    skr_route(0, 0, 99, 99, 0);
    skr_push(tri_at(1, 1, 2, 1, 1, 2), {0, 0, 99, 99, 0, 0});
    skr_push(tri_at(5, 5, 6, 5, 5, 6), {0, 0, 99, 99, 0, 0});
    // Shift by 4 within the same home: 96 x 96 = 9,216 >= 90% of 10,000.
    EXPECT_EQ(skr_vram_copy(0, 0, 4, 4, 96, 96), 1);
    // Source and destination are the same list here, so its triangles must be saved before the
    // restart empties it; otherwise nothing would be left to shift.
    const skr_command_list& l = skr_lists[0];
    ASSERT_EQ(l.count, 2); // reset, then the two saved triangles shifted
    EXPECT_EQ(l.tris[0].v[0].x, 5.0f);
    EXPECT_EQ(l.tris[1].v[0].x, 9.0f);
    EXPECT_EQ(l.keys[0].x0, 4);
    EXPECT_EQ(l.cleared, 1);
}

TEST_F(SkrVram, FullFillsAndCopiesIntoADrawnFrameTargetDoNotMarkItCleared) {
    draw(0, 0, 319, 239);     // list 0
    draw(320, 0, 639, 239);   // list 3, the copy source
    skr_frame_scope_list = &skr_lists[0];
    skr_fill(0, 0, 320, 240, 0); // the frame target is never restarted
    // One drawn triangle plus the fill's two. Outside a frame scope the same fill would restart
    // the list and leave two.
    EXPECT_EQ(skr_lists[0].count, 3);
    EXPECT_EQ(skr_lists[0].cleared, 0);
    EXPECT_EQ(skr_vram_copy(320, 0, 0, 0, 320, 240), 1);
    EXPECT_EQ(skr_lists[0].count, 4);
    EXPECT_EQ(skr_lists[0].cleared, 0);
    // Neither SetUp nor TearDown assigns this global pointer itself, so the test puts it back.
    skr_frame_scope_list = nullptr;
}

TEST_F(SkrVram, CopiedMeshPlaceholdersBecomeMovedMeshCommands) {
    // The counting hooks must be in place before the push, or the first retain would be missed.
    skr_mesh_refs = {fake_retain, fake_release};
    skr_route(0, 0, 319, 239, 0);
    skr_mesh_command m = {};
    m.mesh = 5;
    m.placement.cx = 160;
    m.placement.cy = 120;
    skr_push_mesh_command(m, {0, 0, 319, 239, SKR_CLASS_DEPTH, 0});
    // An ordinary triangle after the mesh placeholder lets the checks below see that the copy
    // keeps the order and tells the two kinds apart.
    draw(0, 0, 319, 239);
    EXPECT_EQ(refs[5], 1);
    EXPECT_EQ(skr_vram_copy(0, 0, 320, 256, 320, 240), 1);
    const skr_command_list& dst = *skr_current();
    EXPECT_NE(&dst, &skr_lists[0]);
    ASSERT_EQ(dst.mesh_count, 1u);
    EXPECT_EQ(dst.meshes[0].mesh, 5);
    // The centre moves by the copy's offset: 160 + 320 = 480 and 120 + 256 = 376.
    EXPECT_EQ(dst.meshes[0].placement.cx, 480.0f);
    EXPECT_EQ(dst.meshes[0].placement.cy, 376.0f);
    EXPECT_EQ(dst.native, 1);
    ASSERT_EQ(dst.count, 2);
    // The key holds 1 although the mesh id is 5: it gives the command's place in the list's meshes
    // counted from one, which leaves 0 for ordinary triangles.
    EXPECT_EQ(dst.keys[0].mesh, 1u);
    EXPECT_EQ(dst.keys[0].x0, 320);
    EXPECT_EQ(dst.tris[0].v[0].camera_z, 1.0f);
    EXPECT_EQ(dst.keys[1].mesh, 0u);
    EXPECT_EQ(refs[5], 2); // the source's and the copy's; the temporary one is gone
}

TEST_F(SkrVram, CopyWithoutSourceIsTracedWithSkCopytrace) {
    draw(0, 0, 99, 99);
    setenv("SK_COPYTRACE", "1", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(skr_vram_copy(500, 0, 600, 0, 10, 10), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // All four lists are printed in index order, unused ones included, with inclusive home
    // corners, triangle count and cpu flag.
    EXPECT_EQ(err, "  lista 0 home=1 0,0-99,99 n=1 cpu=0\n"
                   "  lista 1 home=0 0,0-0,0 n=0 cpu=0\n"
                   "  lista 2 home=0 0,0-0,0 n=0 cpu=0\n"
                   "  lista 3 home=0 0,0-0,0 n=0 cpu=0\n");
}

TEST_F(SkrVram, AreaDrawnAsksForHomesWithTriangles) {
    EXPECT_EQ(skr_area_drawn(0, 0, 1024, 512), 0);
    skr_route(100, 100, 199, 199, 0);
    EXPECT_EQ(skr_area_drawn(0, 0, 1024, 512), 0); // a home without triangles
    draw(100, 100, 199, 199);
    // The query's single pixel is the home's last one. One column further, at 200, misses; from
    // the origin, a size of 100 ends at 99 and misses, while 101 reaches pixel 100.
    EXPECT_EQ(skr_area_drawn(199, 199, 1, 1), 1);
    EXPECT_EQ(skr_area_drawn(200, 100, 50, 50), 0);
    EXPECT_EQ(skr_area_drawn(0, 0, 100, 100), 0);
    EXPECT_EQ(skr_area_drawn(0, 0, 101, 101), 1);
}

TEST_F(SkrVram, UploadMarksItsRowsOnceAndCutsThemToVram) {
    EXPECT_EQ(skr_vram_write_serial, 1u);
    // Rows -10..9 are cut to 0..9. Rows above the top are dropped, not wrapped round to the
    // bottom.
    skr_vram_mark_dirty(-10, 20);
    EXPECT_EQ(dirty_rows(), 10);
    EXPECT_EQ(skr_vram_row_dirty[9], 1);
    EXPECT_EQ(skr_vram_row_dirty[10], 0);
    EXPECT_EQ(skr_vram_write_serial, 2u);
    EXPECT_EQ(skr_vram_has_dirty, 1);
    skr_vram_mark_dirty(600, 5); // nothing inside: no change
    EXPECT_EQ(skr_vram_write_serial, 2u);
    skr_vram_write(0, -10, 16, 20);
    // The upload covers the same ten rows, so the row count stays while the serial still rises.
    // The serial counts calls that mark something, not newly dirty rows.
    EXPECT_EQ(dirty_rows(), 10);
    EXPECT_EQ(skr_vram_write_serial, 3u);
    skr_vram_write(64, 100, 16, 4);
    EXPECT_EQ(dirty_rows(), 14);
    EXPECT_EQ(skr_vram_row_dirty[103], 1);
    EXPECT_EQ(skr_vram_write_serial, 4u);
}

TEST_F(SkrVram, UploadRunningPastTheBottomAlsoCoversTheTopRows) {
    // The GPU wraps transfers at the bottom edge: rows 500..511, then 0..7.
    skr_route(0, 0, 63, 15, 0);
    draw(0, 0, 63, 15);
    skr_vram_write(0, 500, 16, 20);
    EXPECT_EQ(dirty_rows(), 20);
    EXPECT_EQ(skr_vram_row_dirty[7], 1);
    EXPECT_EQ(skr_vram_row_dirty[8], 0);
    // The home spans rows 0..15, far from row 500, so only the wrapped part of the upload can have
    // emptied this list.
    EXPECT_EQ(skr_lists[0].count, 0);
    EXPECT_EQ(skr_lists[0].cpu, 1);
    EXPECT_EQ(skr_vram_write_serial, 2u); // one call, one rise
}

TEST_F(SkrVram, UploadEmptiesTheListsItOverwrites) {
    draw(0, 0, 319, 239);      // list 0
    draw(320, 0, 639, 239);    // list 3
    skr_route(0, 256, 319, 495, 0); // list 2: a home, no triangles
    const uint32_t change0 = skr_lists[0].change, change2 = skr_lists[2].change;
    testing::internal::CaptureStderr();
    skr_vram_write(300, 200, 40, 100); // over lists 0, 3 and 2
    const std::string quiet = testing::internal::GetCapturedStderr();
    EXPECT_EQ(quiet, "");
    // List 2 had no triangles but is treated alike: its cpu flag is set and its change counter
    // rises. The homes stay valid, so later drawing can still be routed to them.
    for (int i : {0, 2, 3}) {
        EXPECT_EQ(skr_lists[i].count, 0);
        EXPECT_EQ(skr_lists[i].cpu, 1);
        EXPECT_EQ(skr_lists[i].home_valid, 1);
    }
    EXPECT_EQ(skr_lists[0].change, change0 + 1);
    EXPECT_EQ(skr_lists[2].change, change2 + 1);
    EXPECT_EQ(skr_lists[0].home_x1, 319);

    // With SK_TRACE each list that held triangles is logged.
    skr_capture_reset();
    setenv("SK_TRACE", "1", 1);
    // The quiet half has already run with SK_TRACE unset, so the remembered environment must be
    // dropped for the new value to count.
    psx_calls_forget_environment();
    draw(0, 0, 319, 239);
    skr_route(0, 256, 319, 495, 0);
    testing::internal::CaptureStderr();
    skr_vram_write(0, 200, 64, 100);
    const std::string err = testing::internal::GetCapturedStderr();
    // The upload's rows 200..299 also reach the home that starts at row 256, but that list is
    // empty and gets no line. The n=1 is the count from before the list was emptied.
    EXPECT_EQ(err, "skr-inv: write 0,200 64x100 home 0,0-319,239 n=1\n");
}

TEST_F(SkrVram, LargeUploadsForgetTheLoadingPictureAndOverlappedArt) {
    auto loading = [] {
        skr_pictures.loading_active = 1;
        skr_pictures.loading_x = 512;
        skr_pictures.loading_y = 0;
        skr_pictures.loading_active_idx = 2;
    };
    loading();
    skr_vram_write(520, 10, 64, 64); // inside its area but small: kept
    EXPECT_EQ(skr_pictures.loading_active, 1);
    // Columns 0..511 stop just short of the picture's left edge at 512, so size alone is not
    // enough to forget it.
    skr_vram_write(0, 0, 512, 240); // large, ends left of it: kept
    EXPECT_EQ(skr_pictures.loading_active, 1);
    skr_vram_write(703, 239, 128, 128); // large, shares its last pixel
    EXPECT_EQ(skr_pictures.loading_active, 0);
    EXPECT_EQ(skr_pictures.loading_active_idx, -1);

    skr_art_row& a = skr_pictures.art[4];
    a.active = 1, a.x = 640, a.y = 256, a.upload_w = 32, a.upload_h = 64;
    // A second picture at column 700 acts as a control. Row 4's picture spans 640..671 by
    // 256..319, so the one-pixel upload must clear that row alone.
    skr_art_row& b = skr_pictures.art[9];
    b.active = 1, b.x = 700, b.y = 256, b.upload_w = 32, b.upload_h = 64;
    skr_vram_write(671, 319, 1, 1); // the last pixel of row 4's picture, any size
    EXPECT_EQ(a.active, 0);
    EXPECT_EQ(b.active, 1);
}

} // namespace
