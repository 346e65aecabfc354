// The game's view of the native race progress: the restart's wipe, and the sync as a table
// over gate counts (the finish only, below ten, ten or more) and progress (mid-lap,
// finished), with the bytes the sync leaves alone kept.
#include "runtime/tracks/track_race_sync.h"
#include "tests/tracks/track_runtime.h"

using namespace track_runtime_test;

namespace {

// The fixture pairs a marked actor record with a gate count and lap total in the shared world.
// Tests set these through gates() before a sync, which takes both from there while the progress
// argument carries only the racer's own state.
struct TrackRaceSync : GuestTrack {
    void SetUp() override {
        GuestTrack::SetUp();
        // Every byte of the record marked, so untouched ones show.
        for (uint32_t i = 0; i < TRACK_ACTOR_BYTES; i++) SB(ACTOR + i, 0xA5);
    }
    void gates(uint32_t n, uint32_t laps) {
        tracks::world.gate_count = n;
        tracks::world.laps = laps;
    }
};

TEST_F(TrackRaceSync, RestartWipesTheProgressFieldsOnly) {
    const std::vector<uint8_t> before = actor_bytes();
    track_race_restart(ACTOR);
    const std::vector<uint8_t> after = actor_bytes();
    for (uint32_t i = 0; i < TRACK_ACTOR_BYTES; i++) {
        // The wipe covers 1452 to 1461, the 36 bytes from 1464 to 1499, and three single bytes.
        // The gaps, 1462, 1463, 1500 to 1503 and 1506, must keep their 0xA5 mark.
        const bool wiped = (i >= 1452 && i < 1462) || (i >= 1464 && i < 1500) || i == 1504 ||
                           i == 1505 || i == 1507;
        EXPECT_EQ(after[i], wiped ? 0 : before[i]) << "byte +" << i;
    }
}

TEST_F(TrackRaceSync, InvalidActorsAreLeftAlone) {
    const uint32_t last = 0x80000000u + TRACK_RAM_BYTES - TRACK_ACTOR_BYTES + 4; // runs past RAM
    // Five gates with gate 2 next would set nonzero flags in a normal sync, so a stray write would
    // show among the zeros read back below.
    gates(5, 3);
    track_route_progress p{};
    p.next_gate = 2;
    track_race_restart(0);
    track_race_sync(0, &p);
    track_race_sync(last, &p);
    track_race_restart(last);
    track_race_sync(ACTOR, nullptr);
    // Only the part of the record inside RAM can be read, hence four bytes fewer.
    EXPECT_EQ(guest_read(last, TRACK_ACTOR_BYTES - 4), std::vector<uint8_t>(TRACK_ACTOR_BYTES - 4, 0));
    EXPECT_EQ(LBU(ACTOR + ACTOR_NEXT_GATE), 0xA5u);
}

struct sync_case {
    const char* what;
    uint32_t gates, next_gate, laps;
    int32_t finished;
    uint8_t flags[8];
    uint8_t next;
    uint32_t game_gates;
};

TEST_F(TrackRaceSync, ProgressAsTheGameSeesIt) {
    // Below ten gates the last is the finish, so n gates have n - 1 checkpoints. The next gate is
    // capped at that number, and one flag is set for each checkpoint before it: four gates with
    // next gate 4 give 3 and three flags. A finished race clears both. From ten gates up the game
    // is told of one gate, with no flags.
    const sync_case cases[] = {
        {"finish gate only", 1, 1, 2, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 1},
        {"nine gates mid-lap", 9, 5, 1, 0, {1, 1, 1, 1, 1, 0, 0, 0}, 5, 9},
        {"nine gates, finish gate next", 9, 8, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}, 8, 9},
        {"four gates, next gate beyond the checkpoints", 4, 4, 0, 0, {1, 1, 1, 0, 0, 0, 0, 0}, 3, 4},
        {"four gates finished", 4, 2, 3, 1, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 4},
        {"twelve gates mid-lap", 12, 7, 2, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 1},
        {"twelve gates finished", 12, 0, 3, 1, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 1},
        {"ten gates", 10, 3, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 1},
        {"laps beyond a byte keep their low byte", 3, 1, 257, 0, {1, 0, 0, 0, 0, 0, 0, 0}, 1, 3},
    };
    for (const sync_case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t i = 0; i < TRACK_ACTOR_BYTES; i++) SB(ACTOR + i, 0xA5);
        // A value no case expects, so a count left by the previous case cannot pass.
        SW(GAME_GATES, 0xDEAD);
        gates(c.gates, 3);
        track_route_progress p{};
        p.next_gate = c.next_gate;
        p.laps = c.laps;
        p.finished = c.finished;
        const std::vector<uint8_t> before = actor_bytes();
        track_race_sync(ACTOR, &p);
        for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(LBU(ACTOR + ACTOR_GATE_FLAGS + i), c.flags[i]) << "flag " << i;
        EXPECT_EQ(LBU(ACTOR + ACTOR_NEXT_GATE), c.next);
        EXPECT_EQ(LBU(ACTOR + ACTOR_LAPS_DONE), c.laps & 0xFF);
        EXPECT_EQ(LBU(ACTOR + ACTOR_FINISHED_FLAG), (uint32_t)c.finished);
        EXPECT_EQ(LW(GAME_GATES), c.game_gates);
        EXPECT_EQ(LW(GAME_LAPS), 3u);
        // Everything else of the record, +1460, +1461 and the lap times included, is untouched.
        const std::vector<uint8_t> after = actor_bytes();
        // ASSERT leaves the whole test at the first changed byte, so later cases do not run.
        for (uint32_t i = 0; i < TRACK_ACTOR_BYTES; i++) {
            if ((i >= 1452 && i < 1460) || i == 1504 || i == 1505 || i == 1507) continue;
            ASSERT_EQ(after[i], before[i]) << "byte +" << i;
        }
    }
}

} // namespace
