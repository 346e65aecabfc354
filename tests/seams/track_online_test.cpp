// The custom-track layer's online seam: offline with the local player 0 until the shell's
// online layer fills it, then the session's race flag and local player.
#include <gtest/gtest.h>

#include "runtime/guest/hooks.h"
#include "runtime/net/netplay.h"
#include "runtime/seams/track_online.h"
#include "runtime/shell/online_layer.h"

namespace {

TEST(TrackOnline, OfflineUntilTheOnlineLayerFillsTheSeamThenTheSessions) {
    track_online_hooks_set_defaults();
    multiplayer_race_mode = 1;
    EXPECT_EQ(track_online_hooks.race_mode(), 0) << "no online layer: an offline race";
    EXPECT_EQ(track_online_hooks.local_player(), 0u);

    online_layer_install();
    EXPECT_EQ(track_online_hooks.race_mode(), 1);
    multiplayer_race_mode = 0;
    EXPECT_EQ(track_online_hooks.race_mode(), 0);
    EXPECT_EQ(track_online_hooks.local_player, &netplay_local_player);
    track_online_hooks_set_defaults();
    netplay_set_defaults();
}

} // namespace
