// The custom track's rollback block: every listed static restored bit for bit after a save,
// a change and a load; the statics outside the block keep their change; the size the online
// layer is given at start-up.
#include <cstring>

#include "runtime/net/netplay.h"
#include "runtime/seams/track_online.h"
#include "runtime/shell/online_layer.h"
#include "runtime/shell/shell.h"
#include "runtime/tracks/track_pickups.h"
#include "runtime/tracks/track_rollback.h"
#include "runtime/tracks/track_state.h"
#include "tests/tracks/tracks.h"

namespace {

using namespace tracks;

// Checks the track's rollback block against two tables of raw memory views, one of statics the
// block must carry and one of statics it must leave alone. The tests fill these with byte
// patterns, save, change or clear them, load, and compare bytes, so no static's type matters. A
// last test checks that the sizes handed to the network host agree with the track's own functions.
// The tests write straight into the program's globals, so the fixture has to clean up after each
// one.
struct static_bytes {
    const char* name;
    void* at;
    size_t size;
};

// Order matters: the save test walks the block in this order, and another test picks route by its
// index, 3.
const static_bytes LISTED[] = {
    {"placed", placed, sizeof placed},
    {"contact_frames", &contact_frames, sizeof contact_frames},
    {"barrier_state", barrier_state, sizeof barrier_state},
    {"route", route, sizeof route},
    {"checkpoints", checkpoints, sizeof checkpoints},
    {"recovery", recovery, sizeof recovery},
    {"ai_state", ai_state, sizeof ai_state},
    {"ai_behavior", ai_behavior, sizeof ai_behavior},
    {"slot_owner", slot_owner, sizeof slot_owner},
    {"finish_stamp", finish_stamp, sizeof finish_stamp},
    {"previous_hits", previous_hits, sizeof previous_hits},
    {"ai_jump", ai_jump, sizeof ai_jump},
    {"road_frame", road_frame, sizeof road_frame},
    {"grid_ready", &grid_ready, sizeof grid_ready},
    {"grid_pose", grid_pose, sizeof grid_pose},
    {"grid_retry_frame", &grid_retry_frame, sizeof grid_retry_frame},
};

// These get new values between save and load, and the load must not bring the old ones back.
const static_bytes KEPT[] = {
    {"view_actors", view_actors, sizeof view_actors},
    {"follow_frames", follow_frames, sizeof follow_frames},
    {"follow_motions", follow_motions, sizeof follow_motions},
    {"spawn", spawn, sizeof spawn},
    {"respawn_requested", &respawn_requested, sizeof respawn_requested},
    {"val_count", &val_count, sizeof val_count},
    {"diagnostic_reset_actor", &diagnostic_reset_actor, sizeof diagnostic_reset_actor},
};

// Neighbouring bytes differ by 31 modulo 256, so seed 1 gives 1, 32, 63; data copied to a shifted
// offset therefore shows up as a mismatch.
void fill(const static_bytes& s, uint8_t seed) {
    auto* p = static_cast<uint8_t*>(s.at);
    for (size_t i = 0; i < s.size; i++) p[i] = (uint8_t)(seed + 31 * i);
}

std::vector<uint8_t> bytes_of(const static_bytes& s) {
    const auto* p = static_cast<const uint8_t*>(s.at);
    return std::vector<uint8_t>(p, p + s.size);
}

struct TrackRollbackBlock : ::testing::Test {
    void TearDown() override {
        track_state_forget();
        netplay_set_defaults();
        track_online_hooks_set_defaults();
        shell_online = kept_online;
    }
    // Copied when the fixture is constructed, before the test body runs, so TearDown can undo what
    // the body did to the global.
    shell_online_t kept_online = shell_online;
};

// An exact sum means no padding or header between the statics.
TEST_F(TrackRollbackBlock, SizeIsTheListedStaticsEndToEnd) {
    size_t sum = 0;
    for (const static_bytes& s : LISTED) sum += s.size;
    EXPECT_EQ(track_mods_snapshot_size(), sum);
}

TEST_F(TrackRollbackBlock, LoadRestoresEveryListedStaticAndNothingElse) {
    // The seed runs on across both tables, 1 to 16 and then 17 to 23, so no two statics share a
    // pattern.
    uint8_t seed = 1;
    for (const static_bytes& s : LISTED) fill(s, seed++);
    for (const static_bytes& s : KEPT) fill(s, seed++);
    std::vector<std::vector<uint8_t>> saved;
    for (const static_bytes& s : LISTED) saved.push_back(bytes_of(s));
    // The block lies between two guard bytes: save writes exactly its size.
    std::vector<uint8_t> block(track_mods_snapshot_size() + 2, 0xEE);
    // Starts one byte in, leaving the first and last 0xEE as guards.
    track_mods_snapshot_save(block.data() + 1);
    EXPECT_EQ(block.front(), 0xEE);
    EXPECT_EQ(block.back(), 0xEE);
    // The block holds the statics in their order.
    size_t at = 1;
    for (size_t k = 0; k < std::size(LISTED); k++) {
        EXPECT_EQ(std::memcmp(block.data() + at, saved[k].data(), saved[k].size()), 0) << LISTED[k].name;
        at += saved[k].size();
    }

    // 0x77 is none of the seeds used before, so every byte now differs from its saved value and a
    // static the load skipped cannot pass.
    for (const static_bytes& s : LISTED) fill(s, 0x77);
    std::vector<std::vector<uint8_t>> changed;
    for (const static_bytes& s : KEPT) {
        fill(s, 0x55);
        changed.push_back(bytes_of(s));
    }
    track_mods_snapshot_load(block.data() + 1);
    for (size_t k = 0; k < std::size(LISTED); k++) EXPECT_EQ(bytes_of(LISTED[k]), saved[k]) << LISTED[k].name;
    for (size_t k = 0; k < std::size(KEPT); k++) EXPECT_EQ(bytes_of(KEPT[k]), changed[k]) << KEPT[k].name;
}

TEST_F(TrackRollbackBlock, ABlockFromAnotherTrackIsTakenAsItIs) {
    fill(LISTED[3], 9);
    std::vector<uint8_t> block(track_mods_snapshot_size());
    track_mods_snapshot_save(block.data());
    track_state_forget(); // another track: everything back to zero
    track_mods_snapshot_load(block.data());
    std::vector<uint8_t> again(block.size());
    // Saving again compares the whole block at once, including statics this test never filled.
    track_mods_snapshot_save(again.data());
    EXPECT_EQ(again, block);
}

TEST_F(TrackRollbackBlock, OnlineLayerIsGivenBothBlockSizes) {
    netplay_set_defaults();
    track_online_hooks_set_defaults();
    online_layer_install();
    // Asserted rather than expected, because the pointers are called below and a null one would
    // crash the run.
    ASSERT_NE(netplay_host.track_mods_snapshot_size, nullptr);
    ASSERT_NE(netplay_host.track_items_snapshot_size, nullptr);
    EXPECT_EQ(netplay_host.track_mods_snapshot_size(), track_mods_snapshot_size());
    EXPECT_EQ(netplay_host.track_items_snapshot_size(), track_items_snapshot_size());
}

} // namespace
