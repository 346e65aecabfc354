// What the tests of online naming and the session glue share: the game's cars planted and a
// fresh catalog, the online layer installed as at start-up with the shell's mod bridge bound
// and the mod layer's describe in the shell's seam, no mod car listed, a fresh session record
// and the race set-up at its start values; all of it back to the defaults afterwards.
#pragma once
#include <cstdio>
#include <cstring>

#include "runtime/core/hooks.h"
#include "runtime/core/race_hooks.h"
#include "runtime/mods/mod_cars.h"
#include "runtime/net/netplay_state.h"
#include "runtime/shell/front_hooks.h"
#include "runtime/shell/multiplayer_bridge.h"
#include "runtime/shell/multiplayer_canvas.h"
#include "runtime/shell/multiplayer_session.h"
#include "runtime/shell/online_glue.h"
#include "runtime/shell/online_layer.h"
#include "runtime/shell/shell.h"
#include "runtime/tracks/track_mods.h"
#include "tests/mods/cars.h"

struct OnlineLayerTest : CatalogTest {
    void SetUp() override {
        CatalogTest::SetUp();
        online_layer_install();
        multiplayer_bind_mod_bridge(&host_mp_mod_bridge);
        shell_online.describe_car = mods_describe_car;
        std::memset(mod_cars, 0, sizeof mod_cars);
        netplay_reset_session();
        multiplayer_config = MULTIPLAYER_CONFIG_START;
        track_mods_forget();
    }
    void TearDown() override {
        multiplayer_race_mode = 0;
        multiplayer_config = MULTIPLAYER_CONFIG_START;
        netplay_reset_session();
        multiplayer_bind_mod_bridge(nullptr);
        multiplayer_host_set_defaults();
        shell_set_defaults();
        multiplayer_canvas_hooks_set_defaults(); // the install gave them the lobby
        front_hooks_set_defaults();
        netplay_set_defaults();
        race_hooks_set_defaults();
        frame_hooks_set_defaults();
        std::memset(mod_cars, 0, sizeof mod_cars);
        track_mods_forget();
        CatalogTest::TearDown();
    }
    // A mod car as the patcher leaves it: registered in the catalog with its identity, and
    // active in the mod car list with its title.
    static void mod_car(int id, const char* resource, int donor, const char* title, uint32_t hash) {
        ASSERT_EQ(add(id, resource, donor, title), 1);
        car_catalog_set_mod_hash(id, hash);
        mod_cars[id].active = 1;
        std::snprintf(mod_cars[id].title, sizeof mod_cars[id].title, "%s", title);
    }
};
