// The custom-track precision seam's default: no custom track, so begin marks the record
// inactive and finish leaves the routine's results as they are.
#include <gtest/gtest.h>

#include "runtime/core/cpu.h"
#include "runtime/seams/track_precision.h"

namespace {

constexpr uint32_t OUT = 0x80100000u;

int custom_begins;
void custom_begin(track_precision_record* r, uint32_t, uint32_t, uint32_t) {
    custom_begins++;
    r->active = 1;
}

TEST(TrackPrecision, WithoutACustomTrackBeginMarksTheRecordInactiveAndFinishChangesNothing) {
    psx_core_reset();
    track_precision_hooks_set_defaults();
    SW(OUT, 11);
    SW(OUT + 4, 22);
    SW(OUT + 8, 33);
    R[8] = 1;
    R[9] = 2;
    R[10] = 3;
    track_precision_record r = {OUT, {0x40000000u, 5, 6}, 1};
    track_precision_begin(&r, 0x80100100u, 0x80100200u, OUT);
    EXPECT_EQ(r.active, 0u);
    r.active = 1; // even a record that claims to be active
    track_precision_finish(&r);
    EXPECT_EQ(LW(OUT), 11u);
    EXPECT_EQ(LW(OUT + 4), 22u);
    EXPECT_EQ(LW(OUT + 8), 33u);
    EXPECT_EQ(R[8], 1u);
    EXPECT_EQ(R[10], 3u);
}

TEST(TrackPrecision, TheCustomTrackLayerFillsTheSeamAndTheDefaultsComeBack) {
    custom_begins = 0;
    track_precision_hooks.begin = custom_begin;
    track_precision_record r = {};
    track_precision_begin(&r, 0, 0, 0);
    EXPECT_EQ(custom_begins, 1);
    EXPECT_EQ(r.active, 1u);
    track_precision_hooks_set_defaults();
    track_precision_begin(&r, 0, 0, 0);
    EXPECT_EQ(custom_begins, 1);
    EXPECT_EQ(r.active, 0u);
}

} // namespace
