// Cars and tracks as online play names them, over the real car catalog (the game's cars
// planted, mod cars registered), the real track list over a test folder and the host shell's
// real mod bridge: validity, the car limit, names, the description with and without the
// bridge, and the other player's car label with its cuts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/shell/multiplayer_support.h"
#include "tests/support/tempdir.h"

namespace {

constexpr uint32_t TRACK_NAMES_AT = 0x80102000u; // 32 bytes per track choice

struct Naming : OnlineLayerTest {
    // The twelve track choices: a name where the word is given, 0 where it is not.
    static void plant_tracks(const std::vector<std::string>& names) {
        std::vector<uint32_t> words(12, 0);
        for (uint32_t t = 0; t < names.size(); t++) {
            if (names[t].empty()) continue;
            guest_write_string(TRACK_NAMES_AT + 32 * t, names[t]);
            words[t] = TRACK_NAMES_AT + 32 * t;
        }
        guest_data_plant_values("track_variant_table", words);
    }
};

TEST_F(Naming, CarValidityAndTheCarLimitFollowTheCatalog) {
    struct {
        uint32_t car;
        int valid;
    } before[] = {{0, 1}, {40, 1}, {41, 0}, {57, 0}, {255, 0}, {256, 0}, {0xFFFFFFFFu, 0}};
    for (auto& c : before) EXPECT_EQ(multiplayer_car_valid(c.car), c.valid) << c.car;
    EXPECT_EQ(multiplayer_car_limit(), 41u) << "no mod car registered";

    mod_car(41, "MODA", 3, "First Mod", 0x1111);
    mod_car(57, "MODB", 5, "Second Mod", 0x2222);
    struct {
        uint32_t car;
        int valid;
    } after[] = {{40, 1}, {41, 1}, {42, 0}, {57, 1}, {58, 0}, {256, 0}};
    for (auto& c : after) EXPECT_EQ(multiplayer_car_valid(c.car), c.valid) << c.car;
    EXPECT_EQ(multiplayer_car_limit(), 58u);
    mod_car(255, "MODC", 0, "Last Mod", 0x3333);
    EXPECT_EQ(multiplayer_car_limit(), 256u);
}

TEST_F(Naming, CarNamesComeFromTheRelocatedDisplayNameTable) {
    // A game car without a display name, and one whose name lies in no mapped region.
    std::vector<uint32_t> titles = guest_data_read("car_display_names");
    titles[9] = 0;
    titles[10] = 0x1F000000u;
    guest_data_plant_values("car_display_names", titles);
    car_catalog_init();
    mod_car(41, "MODA", 3, "First Mod", 0x1111);
    struct {
        uint32_t car;
        const char* name;
    } cases[] = {
        {0, "GAME CAR 00"}, {40, "GAME CAR 40"}, {9, "CAR"},         {10, ""},
        {41, "FIRST MOD"},  {42, "INVALID CAR"}, {256, "INVALID CAR"}, {1000, "INVALID CAR"},
    };
    for (auto& c : cases) EXPECT_STREQ(multiplayer_car_name(c.car), c.name) << c.car;
}

// A guest string that runs to the end of its store without a terminator reads as empty
// rather than past the store.
TEST_F(Naming, AnUnterminatedNameAtTheEndOfRamReadsEmpty) {
    std::vector<uint32_t> titles = guest_data_read("car_display_names");
    titles[3] = 0x801FFFFCu;
    guest_data_plant_values("car_display_names", titles);
    car_catalog_init();
    guest_write(0x801FFFFCu, "ABCD", 4);
    EXPECT_STREQ(multiplayer_car_name(3), "");
    guest_write(0x801FFFFFu, "", 1);
    EXPECT_STREQ(multiplayer_car_name(3), "ABC");
}

TEST_F(Naming, GameTracksByTheirTableAndCustomTracksByTheList) {
    plant_tracks({"DUNES", "", "QUARRY", "", "", "", "", "", "", "", "", "HARBOUR"});
    struct {
        uint32_t track;
        int valid;
        const char* name;
    } no_custom[] = {
        {0, 1, "DUNES"},  {1, 0, "INVALID TRACK"},  {2, 1, "QUARRY"},          {11, 1, "HARBOUR"},
        {12, 0, "INVALID TRACK"}, {75, 0, "INVALID TRACK"}, {76, 0, "INVALID TRACK"},
        {0xFFFFFFFFu, 0, "INVALID TRACK"},
    };
    for (auto& c : no_custom) {
        EXPECT_EQ(multiplayer_track_valid(c.track), c.valid) << c.track;
        EXPECT_STREQ(multiplayer_track_name(c.track), c.name) << c.track;
    }

    temp_dir dir;
    dir.put("mods/tracks/beta.glb", "x");
    dir.put("mods/tracks/alpha.glb", "x");
    dir.put("mods/tracks/notes.txt", "x");
    working_folder here;
    ASSERT_TRUE(here.enter(dir.path));
    track_mods_scan();
    ASSERT_EQ(track_mods_count(), 2);
    struct {
        uint32_t track;
        int valid;
        const char* name;
    } custom[] = {
        {11, 1, "HARBOUR"}, {12, 1, "alpha.glb"}, {13, 1, "beta.glb"}, {14, 0, "INVALID TRACK"},
        {76, 0, "INVALID TRACK"},
    };
    for (auto& c : custom) {
        EXPECT_EQ(multiplayer_track_valid(c.track), c.valid) << c.track;
        EXPECT_STREQ(multiplayer_track_name(c.track), c.name) << c.track;
    }
}

// Without a bridge a game car is its own donor with its display name and no hash; a mod car
// is described as donor 0 with car 0's name. Every output may be left out.
TEST_F(Naming, DescribeWithoutTheBridge) {
    multiplayer_bind_mod_bridge(nullptr);
    mod_car(41, "MODA", 3, "First Mod", 0x1111);
    std::vector<uint32_t> titles = guest_data_read("car_display_names");
    guest_write_string(0x80103000u, "A DISPLAY NAME OF TWENTY-SIX");
    titles[6] = 0x80103000u;
    titles[8] = 0;
    guest_data_plant_values("car_display_names", titles);
    car_catalog_init();
    struct {
        uint32_t car;
        uint32_t donor;
        const char* title;
    } cases[] = {
        {5, 5, "GAME CAR 05"}, {6, 6, "A DISPLAY NAME OF T"}, {8, 8, "CAR"},
        {41, 0, "GAME CAR 00"}, {300, 0, "GAME CAR 00"},
    };
    for (auto& c : cases) {
        uint32_t hash = 0xAAAA, donor = 0xBBBB;
        char title[CAR_TITLE_SIZE];
        std::memset(title, 'x', sizeof title);
        EXPECT_EQ(multiplayer_car_describe(c.car, &hash, &donor, title), 0) << c.car;
        EXPECT_EQ(hash, 0u) << c.car;
        EXPECT_EQ(donor, c.donor) << c.car;
        EXPECT_STREQ(title, c.title) << c.car;
    }
    EXPECT_EQ(multiplayer_car_describe(5, nullptr, nullptr, nullptr), 0);
}

// With the shell's bridge the mod layer describes registered cars: a mod car by its donor,
// identity hash and title; a game car as itself. An id the mod layer refuses falls back.
TEST_F(Naming, DescribeThroughTheShellsBridge) {
    mod_car(41, "MODA", 3, "First Mod", 0x1111);
    uint32_t hash = 0, donor = 0;
    char title[CAR_TITLE_SIZE];
    EXPECT_NE(multiplayer_car_describe(41, &hash, &donor, title), 0);
    EXPECT_EQ(hash, 0x1111u);
    EXPECT_EQ(donor, 3u);
    EXPECT_STREQ(title, "First Mod");

    EXPECT_NE(multiplayer_car_describe(7, &hash, &donor, title), 0);
    EXPECT_EQ(hash, 0u);
    EXPECT_EQ(donor, 7u);
    EXPECT_STREQ(title, "GAME CAR 07");

    hash = donor = 0xCCCC;
    EXPECT_EQ(multiplayer_car_describe(42, &hash, &donor, title), 0) << "not registered";
    EXPECT_EQ(hash, 0u);
    EXPECT_EQ(donor, 0u);
    EXPECT_STREQ(title, "GAME CAR 00");
    EXPECT_NE(multiplayer_car_describe(41, &hash, nullptr, nullptr), 0);
    EXPECT_EQ(hash, 0x1111u);
}

TEST_F(Naming, PreparingAPreviewLoadsOnlyModCars) {
    static std::vector<int> loaded;
    loaded.clear();
    multiplayer_mod_bridge_t bridge = host_mp_mod_bridge;
    bridge.ensure_car_loaded = [](int car) {
        loaded.push_back(car);
        return 1;
    };
    multiplayer_bind_mod_bridge(&bridge);
    for (uint32_t car : {0u, 40u, 41u, 200u}) multiplayer_car_prepare_preview(car);
    EXPECT_EQ(loaded, (std::vector<int>{41, 200}));
    multiplayer_bind_mod_bridge(nullptr);
    multiplayer_car_prepare_preview(41);
    EXPECT_EQ(loaded.size(), 2u) << "no bridge, nothing loaded";
    EXPECT_EQ(mp_bridge.describe_car, nullptr);
    EXPECT_EQ(mp_bridge.car_catalog_tick, nullptr);
}

// The other player's car: a game car by its name alone; a mod car this machine has by the
// local title; else by the room's title or the donor's name, raced with the donor here.
TEST_F(Naming, RemoteCarLabels) {
    mod_car(41, "MODA", 3, "Local Mod", 0x1111);
    struct {
        const char* what;
        uint32_t car, hash, donor;
        const char* title;
        const char* label;
    } cases[] = {
        {"a game car", 7, 0, 0, "ignored", "GAME CAR 07"},
        {"a game car number above 40", 99, 0, 0, "", "GAME CAR 00"},
        {"a mod car this machine has", 41, 0x1111, 3, "Their Title", "Local Mod [MOD]"},
        {"the same hash on another donor", 41, 0x1111, 4, "Their Title", "Their Title [MOD-SAFE]"},
        {"an unknown mod with a title", 60, 0x9999, 5, "Their Title", "Their Title [MOD-SAFE]"},
        {"an unknown mod without a title", 60, 0x9999, 5, "", "GAME CAR 05 [MOD-SAFE]"},
        {"a donor out of range", 60, 0x9999, 77, "", "GAME CAR 00 [MOD-SAFE]"},
    };
    for (auto& c : cases) {
        room_info room{};
        room.car = c.car;
        room.mod_hash = c.hash;
        room.donor = c.donor;
        std::snprintf(room.title, sizeof room.title, "%s", c.title);
        char label[MP_LABEL_SIZE];
        EXPECT_EQ(multiplayer_remote_car_label(&room, label), label);
        EXPECT_STREQ(label, c.label) << c.what;
    }
}

// The cuts: a local title to 42 characters, a room title to its 20-byte field even when the
// peer sent no terminator.
TEST_F(Naming, RemoteLabelCuts) {
    multiplayer_mod_bridge_t bridge = host_mp_mod_bridge;
    bridge.find_local_title = [](uint32_t hash, uint32_t) -> const char* {
        return hash == 0x4545 ? "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghi" : nullptr; // 45 characters
    };
    multiplayer_bind_mod_bridge(&bridge);
    room_info room{};
    room.mod_hash = 0x4545;
    char label[MP_LABEL_SIZE];
    multiplayer_remote_car_label(&room, label);
    EXPECT_STREQ(label, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdef [MOD]");

    room.mod_hash = 0x5555;
    std::memset(room.title, 'T', sizeof room.title); // no terminator
    multiplayer_remote_car_label(&room, label);
    EXPECT_EQ(std::string(label), std::string(20, 'T') + " [MOD-SAFE]");

    multiplayer_bind_mod_bridge(nullptr);
    room.title[0] = 0;
    room.donor = 2;
    multiplayer_remote_car_label(&room, label);
    EXPECT_STREQ(label, "GAME CAR 02 [MOD-SAFE]") << "no bridge: the donor's name";
}

} // namespace

namespace {

// What the race description says of a custom track on a machine whose track folder holds
// the given files.
std::string identity_with(const std::vector<std::pair<std::string, std::string>>& files, uint32_t track) {
    temp_dir dir;
    for (auto& f : files) dir.put("mods/tracks/" + f.first, f.second);
    working_folder here;
    if (!here.enter(dir.path)) return "<no folder>";
    char out[MP_TRACK_IDENTITY_SIZE];
    multiplayer_track_identity(track, out, sizeof out);
    track_mods_forget();
    return out;
}

// A custom track goes by its place in each machine's list: the race description names the
// file at that place and hashes it with its side files, so peers whose folders differ there
// have different fingerprints and fail the race handshake.
TEST_F(Naming, TheRaceNamesACustomTrackByItsFileAndItsContents) {
    const std::vector<std::pair<std::string, std::string>> base = {{"alpha.glb", "GLB alpha"}, {"beta.glb", "GLB beta"}};
    const std::string a = identity_with(base, 12);
    EXPECT_EQ(a.rfind("alpha.glb:", 0), 0u) << a;
    EXPECT_EQ(a.size(), std::string("alpha.glb:").size() + 16);
    EXPECT_EQ(identity_with(base, 12), a) << "the same files give the same text";
    EXPECT_EQ(identity_with(base, 13).rfind("beta.glb:", 0), 0u);

    struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
    } differ[] = {
        {"another GLB at that place", {{"aaa.glb", "GLB alpha"}, {"alpha.glb", "GLB alpha"}}},
        {"other GLB bytes", {{"alpha.glb", "GLB alphA"}, {"beta.glb", "GLB beta"}}},
        {"a lap count file", {{"alpha.glb", "GLB alpha"}, {"alpha.glb.laps", "5"}}},
        {"an empty lap count file", {{"alpha.glb", "GLB alpha"}, {"alpha.glb.laps", ""}}},
        {"a start opening file", {{"alpha.glb", "GLB alpha"}, {"alpha.glb.start_opening", "1"}}},
        {"a recorded AI path", {{"alpha.glb", "GLB alpha"}, {"alpha.glb.path", "points"}}},
    };
    for (auto& d : differ) EXPECT_NE(identity_with(d.files, 12), a) << d.what;
    EXPECT_EQ(identity_with({{"alpha.glb", "GLB alpha"}, {"alpha.glb.path", "points"}}, 12),
              identity_with({{"alpha.glb", "GLB alpha"}, {"alpha.glb.path", "points"}, {"zeta.glb", "z"}}, 12))
        << "only the track's own files count";

    EXPECT_EQ(identity_with(base, 14), "missing");
    EXPECT_EQ(identity_with(base, 11), "") << "a game track";
    EXPECT_EQ(identity_with(base, 76), "");
}

TEST_F(Naming, TheRaceDescriptionCarriesTheCustomTrack) {
    temp_dir dir;
    dir.put("mods/tracks/alpha.glb", "GLB alpha");
    working_folder here;
    ASSERT_TRUE(here.enter(dir.path));
    multiplayer_config.track = 12;
    multiplayer_config.laps = 3;
    char lobby[ONLINE_DESCRIPTION_MAX + 1], race[ONLINE_DESCRIPTION_MAX + 1];
    online_session_description(lobby, sizeof lobby);
    multiplayer_race_mode = 1;
    online_session_description(race, sizeof race);
    char identity[MP_TRACK_IDENTITY_SIZE];
    multiplayer_track_identity(12, identity, sizeof identity);
    multiplayer_race_mode = 0;
    multiplayer_config = MULTIPLAYER_CONFIG_START;
    EXPECT_EQ(std::string(lobby).find(";custom="), std::string::npos) << "the lobby names no race";
    const std::string r = race;
    EXPECT_EQ(r.substr(r.find(";track=")), std::string(";track=12;laps=3;custom=") + identity);

    // A peer with other bytes at the same place has another description, hence another
    // fingerprint.
    dir.put("mods/tracks/alpha.glb", "GLB other");
    multiplayer_race_mode = 1;
    multiplayer_config.track = 12;
    char other[ONLINE_DESCRIPTION_MAX + 1];
    online_session_description(other, sizeof other);
    multiplayer_race_mode = 0;
    multiplayer_config = MULTIPLAYER_CONFIG_START;
    EXPECT_STRNE(other, race);

    // A peer with the same files at another place of its list (a track that sorts before
    // them) has the same description: the race goes by the file, not by its place.
    dir.put("mods/tracks/alpha.glb", "GLB alpha");
    dir.put("mods/tracks/aaa.glb", "GLB aaa");
    track_mods_forget();
    multiplayer_race_mode = 1;
    multiplayer_config.track = 13;
    char moved[ONLINE_DESCRIPTION_MAX + 1];
    online_session_description(moved, sizeof moved);
    multiplayer_race_mode = 0;
    multiplayer_config = MULTIPLAYER_CONFIG_START;
    track_mods_forget();
    EXPECT_STREQ(moved, race);
}

} // namespace

namespace {

// Without the catalog and the track list (the seam's defaults) only the game's cars and
// track choices exist; names come from the game's own tables as they lie.
TEST_F(Naming, WithoutTheCatalogOnlyGameCarsAndGameTracks) {
    mod_car(41, "MODA", 3, "First Mod", 0x1111);
    plant_tracks({"DUNES"});
    temp_dir dir;
    dir.put("mods/tracks/alpha.glb", "GLB alpha");
    working_folder here;
    ASSERT_TRUE(here.enter(dir.path));
    multiplayer_host_set_defaults();
    multiplayer_bind_mod_bridge(nullptr);
    EXPECT_EQ(multiplayer_car_valid(40), 1);
    EXPECT_EQ(multiplayer_car_valid(41), 0);
    EXPECT_EQ(multiplayer_car_limit(), 41u);
    EXPECT_STREQ(multiplayer_car_name(12), "GAME CAR 12");
    EXPECT_STREQ(multiplayer_car_name(41), "INVALID CAR");
    EXPECT_EQ(multiplayer_track_valid(0), 1);
    EXPECT_EQ(multiplayer_track_valid(12), 0);
    char identity[MP_TRACK_IDENTITY_SIZE];
    multiplayer_track_identity(12, identity, sizeof identity);
    EXPECT_STREQ(identity, "missing") << "no list was scanned";
    EXPECT_EQ(track_mods_count(), 0);
}

// The race's mod cars are named by what they are on this machine (identity hash and donor),
// not by their local ids alone: a peer whose car 41 is another car has another description,
// hence another fingerprint, and the session refuses it. The game's cars add nothing.
TEST_F(Naming, TheRaceDescriptionCarriesTheModCars) {
    auto described = [](uint32_t car0, uint32_t car1) {
        char d[ONLINE_DESCRIPTION_MAX + 1];
        multiplayer_race_mode = 1;
        multiplayer_config.players[0].car = car0;
        multiplayer_config.players[1].car = car1;
        online_session_description(d, sizeof d);
        multiplayer_race_mode = 0;
        multiplayer_config = MULTIPLAYER_CONFIG_START;
        return std::string(d);
    };
    const std::string plain = described(7, 12);
    EXPECT_EQ(plain.find(";mod"), std::string::npos) << plain;
    mod_car(41, "MODA", 3, "First Mod", 0x1111);
    mod_car(42, "MODB", 5, "Second Mod", 0x2222);
    const std::string both = described(41, 42);
    EXPECT_EQ(both.substr(both.find(";laps=")), ";laps=3;mod0=00001111/3;mod1=00002222/5") << both;
    const std::string one = described(7, 41);
    EXPECT_EQ(one.substr(one.find(";laps=")), ";laps=3;mod1=00001111/3") << one;
    // The same id standing for a car of another hash or donor on another machine.
    car_catalog_set_mod_hash(41, 0x3333);
    EXPECT_NE(described(41, 42), both);
    car_catalog_init();
    mod_car(41, "MODA", 4, "First Mod", 0x1111);
    mod_car(42, "MODB", 5, "Second Mod", 0x2222);
    EXPECT_NE(described(41, 42), both);
}

} // namespace
