// The custom track's pick-ups through the game's real pick-up routines (the list maker, the
// type registration that loads type files behind the real file system, the take): the
// registration's calls in order with every register kept, the "boing" rewrite, the fixed area
// when the stack is unusable, a swept take at speed with the game's effect, blocked until left,
// respawn, the cars that never take, nothing at clock 0, the octahedron meshes, and the
// snapshot saved and loaded, onto fewer items too.
#include <algorithm>
#include <cmath>

#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/mesh.h"
#include "runtime/seams/track_items.h"
#include "runtime/tracks/track_install.h"
#include "runtime/tracks/track_pickups.h"
#include "runtime/tracks/track_state.h"
#include "tests/recomp/game_pickups_support.h"
#include "tests/recomp/game_system_support.h"
#include "tests/tracks/tracks.h"

using namespace pickups_test;

namespace {

constexpr uint32_t PICKUP_START = 0x80067418u;

// A call of a real routine, recorded on its way.
struct recorded_call {
    uint32_t routine, a0, a1, sp;
    std::string name; // the text at a0 for the registration, the instance's name for a take
    uint32_t type;    // the instance's type word for a take
};

glb_item item(float x, float y, float radius, uint32_t type, uint32_t respawn = 0) {
    glb_item it{};
    it.position[0] = x;
    it.position[1] = y;
    it.radius = radius;
    it.type = type;
    it.respawn = respawn;
    it.active = 1;
    return it;
}

class TrackPickups : public PickupsTest {
protected:
    std::vector<recorded_call> calls;
    std::vector<uint32_t> regs_before;
    void SetUp() override {
        type_spec boing("boing");
        std::vector<uint8_t> boing_file = type_file(boing);
        // The game's own boing definition: the words the rewrite looks for.
        auto put = [&](uint32_t at, uint32_t v) { std::memcpy(&boing_file[at], &v, 4); };
        for (uint32_t at : {44u, 140u, 144u, 168u}) put(at, 0);
        put(148, 0x1B8000u);
        put(152, 4096);
        start({{"GYROPUP", type_file(type_spec("gyro"))}, {"BOINGPUP", boing_file},
               {"TURBOPUP", type_file(type_spec("turbo"))}});
        for (uint32_t i = 0; i < 6; i++) make_driver(i);
        track_mods_install();
        skr_active = 1;
        skr_mesh_gl_set_defaults();
        for (uint32_t r : {LIST_CREATE, TYPE_REGISTER, TAKE}) record(r);
    }
    void TearDown() override {
        track_runtime_forget();
        skr_mesh_store_clear();
        skr_active = 0;
        PickupsTest::TearDown();
    }
    void record(uint32_t routine) {
        void (*real)(void) = *psx_slot(routine);
        sandbox_fake(routine, [this, routine, real](const sandbox_args& a) {
            recorded_call c{routine, a.a[0], a.a[1], a.sp, "", 0};
            if (routine == TYPE_REGISTER) c.name = guest_read_string(a.a[0], 64);
            if (routine == TAKE) {
                c.name = guest_read_string(LW(a.a[1]), 64);
                c.type = LW(a.a[1] + 8);
            }
            calls.push_back(c);
            R[4] = a.a[0];
            R[5] = a.a[1];
            real();
        });
    }
    // The custom track in force with these items.
    void track_with(const std::vector<glb_item>& items) {
        glb_track* t = make_track(square(-5000, -5000, 5000, 5000, 0));
        t->items = (glb_item*)std::calloc(items.size() ? items.size() : 1, sizeof(glb_item));
        std::copy(items.begin(), items.end(), t->items);
        t->item_count = (uint32_t)items.size();
        if (tracks::loaded) glb_track_free(&tracks::world); // a second track in one test
        tracks::world = *t;
        std::free(t);
        tracks::loaded = 1;
        track_items_prepare(&tracks::world);
    }
    std::string ready(void) {
        ::testing::internal::CaptureStderr();
        track_items_native_ready();
        return ::testing::internal::GetCapturedStderr();
    }
    std::string touch(uint32_t a, uint32_t slot, float x, float y, uint32_t clock) {
        const float p[3] = {x, y, 0};
        ::testing::internal::CaptureStderr();
        track_items_touch(a, slot, p, clock);
        return ::testing::internal::GetCapturedStderr();
    }
    std::vector<uint32_t> regs(void) { return std::vector<uint32_t>(R, R + 32); }
};

} // namespace

// Registration: six effect lists and the type list made when the game has none, then every
// named type but "random" registered by name from a frame below the stack, every register
// kept; the game's "boing" rewritten; the game's type files decide what is registered.
TEST_F(TrackPickups, RegistrationCallsInOrderAndTheBoingRewrite) {
    track_with({item(0, 0, 50, 4)});
    for (uint32_t r = 1; r < 32; r++) R[r] = 0x1000u * r;
    R[29] = SANDBOX_SP;
    HI = 0x12345678u;
    LO = 0x9ABCDEF0u;
    const std::vector<uint32_t> before = regs();
    const std::string log = ready();
    EXPECT_EQ(log, "track-items: 1 authored pickups ready with native PUP effects\n");
    EXPECT_EQ(regs(), before) << "every register kept";
    EXPECT_EQ(HI, 0x12345678u);
    EXPECT_EQ(LO, 0x9ABCDEF0u);
    ASSERT_EQ(calls.size(), 7u + 9u);
    for (uint32_t k = 0; k < 7; k++) {
        EXPECT_EQ(calls[k].routine, LIST_CREATE) << k;
        EXPECT_EQ(calls[k].sp, SANDBOX_SP - 128) << k;
    }
    for (uint32_t p = 0; p < 6; p++) EXPECT_NE(effect_list(p), 0u) << p;
    EXPECT_NE(LW(TYPE_LIST), 0u);
    EXPECT_EQ(LBU(READY), 1u);
    const std::vector<std::string> names = {"turbo", "brakes", "handling", "gyro", "sticky",
                                            "boing", "steel",  "rubber",   "4x4"};
    for (uint32_t k = 0; k < names.size(); k++) {
        const recorded_call& c = calls[7 + k];
        EXPECT_EQ(c.routine, TYPE_REGISTER);
        EXPECT_EQ(c.name, names[k]);
        EXPECT_EQ(c.a0, SANDBOX_SP - 128 + 32);
        EXPECT_EQ(c.a1, 0u);
    }
    std::vector<std::string> registered;
    uint32_t boing = 0;
    for (uint32_t t : list_items(LW(TYPE_LIST))) {
        registered.push_back(guest_read_string(t, 44));
        if (registered.back() == "boing") boing = t;
    }
    EXPECT_EQ(registered, (std::vector<std::string>{"boing", "gyro", "turbo"}));
    ASSERT_NE(boing, 0u);
    const uint32_t want[][2] = {{140, 4096}, {144, 4096}, {148, 4096}, {152, 0}, {156, 0}, {160, 0x1B8000u}, {168, 4096}};
    for (const auto& w : want) EXPECT_EQ(LW(boing + w[0]), w[1]) << w[0];
    EXPECT_EQ(track_items_registered(), 1u);
    // Once registered, the hook does nothing more; the stop hook unregisters.
    calls.clear();
    EXPECT_EQ(ready(), "");
    EXPECT_TRUE(calls.empty());
    track_mods_items_stop();
    EXPECT_EQ(track_items_registered(), 0u);
}

// The game's lists already there are kept; an unusable stack uses the fixed area; the hook
// does nothing off a custom track or without items.
TEST_F(TrackPickups, ExistingListsAndTheFixedArea) {
    track_with({});
    EXPECT_EQ(ready(), "");
    EXPECT_TRUE(calls.empty()) << "no items";
    track_items_reset();
    track_with({item(0, 0, 50, 4)});
    tracks::loaded = 0;
    EXPECT_EQ(ready(), "");
    EXPECT_TRUE(calls.empty()) << "no custom track in force";
    tracks::loaded = 1;
    const uint32_t types = game_system::call(LIST_CREATE);
    SW(TYPE_LIST, types);
    calls.clear();
    R[29] = 0x80000080u; // 256 below it is no RAM
    ready();
    EXPECT_EQ(R[29], 0x80000080u);
    EXPECT_EQ(LW(TYPE_LIST), types);
    ASSERT_EQ(calls.size(), 9u) << "no list made";
    EXPECT_EQ(calls[0].a0, 0x801FEF80u + 32);
    EXPECT_EQ(calls[0].sp, 0x801FEF80u) << "the fixed area";
    // Through the game's own pick-up start, whose end runs the ready hook.
    track_mods_items_stop();
    SW(TYPE_LIST, 0);
    for (uint32_t p = 0; p < 6; p++) SW(EFFECT_LISTS + 4 * p, 0);
    calls.clear();
    R[29] = SANDBOX_SP;
    ::testing::internal::CaptureStderr();
    game_system::call(PICKUP_START);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("track-items: 1 authored pickups ready with native PUP effects\n"), std::string::npos) << log;
    EXPECT_EQ(track_items_registered(), 1u);
}

// A car crossing a small item in one step at speed takes it through the game's take routine
// (the game's effect listed for the car); it cannot take it again until it has left, even
// after the respawn; a move longer than 4,000 is not swept; at clock 0 nothing is taken.
TEST_F(TrackPickups, SweptTakeBlockedUntilLeftAndRespawn) {
    track_with({item(0, 0, 10, 4, 3000), item(500, 0, 10, 3)});
    ready();
    const uint32_t a = actor(0);
    SW(a + 1928, 0); // car radius 20 (the floor of the clamp)
    calls.clear();
    // At clock 0 the car on the item takes nothing.
    EXPECT_EQ(touch(a, 0, 0, 0, 0), "");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(tracks::world.items[0].active, 1u);
    // Leaves (still at clock 0, so the move through it takes nothing), then crosses it in one
    // step of 2,000.
    EXPECT_EQ(touch(a, 0, -1000, 0, 0), "");
    EXPECT_TRUE(calls.empty());
    std::string log = touch(a, 0, 1000, 50, 1025);
    EXPECT_EQ(log, "track-items: picked type=gyro actor=0 item=0\n");
    // Both items lie on the move: the gyro is taken, then the handling item is offered.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].routine, TAKE);
    EXPECT_EQ(calls[1].routine, TAKE);
    EXPECT_EQ(calls[0].a0, a);
    const uint32_t inst = calls[0].a1;
    EXPECT_EQ(inst, calls[0].sp + 32);
    EXPECT_EQ(calls[0].name, "gyro");
    EXPECT_EQ(calls[0].type, 4u);
    EXPECT_EQ(calls[1].name, "handling");
    EXPECT_EQ(calls[1].a1, inst) << "the same frame";
    EXPECT_EQ(list_items(effect_list(0)).size(), 1u) << "the game's effect";
    EXPECT_EQ(tracks::world.items[0].active, 0u);
    EXPECT_EQ(track_items_taken_at(0), 1025u);
    EXPECT_EQ(track_items_blocked(0), 1u);
    // The handling item at 500 was swept by the same move but its type is not registered: the
    // game refuses it and it stays.
    EXPECT_EQ(tracks::world.items[1].active, 1u);
    // Respawn after 3,000 ms, not before.
    track_items_tick(4024);
    EXPECT_EQ(tracks::world.items[0].active, 0u);
    track_items_tick(4025);
    EXPECT_EQ(tracks::world.items[0].active, 1u);
    // Standing in it: blocked until left.
    calls.clear();
    touch(a, 0, 0, 0, 4100);
    touch(a, 0, 10, 0, 4125);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const recorded_call& c) { return c.name == "gyro"; }), 0);
    touch(a, 0, 0, 500, 4150); // out
    EXPECT_EQ(track_items_blocked(0), 0u);
    log = touch(a, 0, 0, 20, 4175); // back in
    EXPECT_EQ(log, "track-items: picked type=gyro actor=0 item=0\n");
    // A jump of more than 4,000 over an item is no sweep.
    track_items_tick(20000);
    touch(a, 0, -3000, 0, 20000);
    calls.clear();
    touch(a, 0, 1100, 0, 20025);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(tracks::world.items[0].active, 1u);
}

// A spawn (the slot's actor reset) or another actor in the slot starts without a sweep: the
// jump from the old place takes nothing on the way.
TEST_F(TrackPickups, ASpawnOrANewOwnerStartsWithoutASweep) {
    track_with({item(0, 0, 10, 4)});
    ready();
    touch(actor(0), 0, -1000, 0, 1000);
    track_items_actor_reset(0);
    calls.clear();
    EXPECT_EQ(touch(actor(0), 0, 1000, 0, 1025), "");
    EXPECT_TRUE(calls.empty());
    // The slot's previous place belonged to actor 0: actor 1 in the slot does not sweep from it.
    touch(actor(0), 0, -1000, 500, 1050); // around the item
    touch(actor(0), 0, -1000, 0, 1060);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(touch(actor(1), 0, 1000, 0, 1075), "");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(tracks::world.items[0].active, 1u);
    // Now actor 1 owns it: its own next move sweeps.
    EXPECT_EQ(touch(actor(1), 0, -1000, 0, 1100), "track-items: picked type=gyro actor=1 item=0\n");
}

// Cars that never take: a finished one, one the contact step holds, an index above 5, a slot
// past 7, an actor outside RAM; a respawn time of 0 keeps an item taken.
TEST_F(TrackPickups, CarsThatNeverTakeAndItemsThatStayTaken) {
    track_with({item(0, 0, 50, 4)});
    ready();
    struct {
        const char* what;
        uint32_t actor, slot;
        std::function<void()> edit;
    } cases[] = {
        {"finished", actor(1), 1, [] { SB(actor(1) + 1507, 1); }},
        {"held", actor(2), 2, [] { SB(actor(2) + 1580, 1); }},
        {"index 6", actor(3), 3, [] { SB(actor(3), 6); }},
        {"slot 8", actor(4), 8, [] {}},
        {"outside RAM", 0x801FF6D4u, 5, [] {}},
        {"address 0", 0, 5, [] {}},
    };
    for (const auto& c : cases) {
        c.edit();
        calls.clear();
        touch(c.actor, c.slot, 0, 0, 1000);
        EXPECT_TRUE(calls.empty()) << c.what;
        EXPECT_EQ(tracks::world.items[0].active, 1u) << c.what;
    }
    EXPECT_NE(touch(actor(0), 0, 0, 0, 1000), "");
    track_items_tick(0xFFFFFFFFu);
    EXPECT_EQ(tracks::world.items[0].active, 0u) << "respawn 0: taken until the next prepare";
    track_items_prepare(&tracks::world);
    EXPECT_EQ(tracks::world.items[0].active, 1u);
}

// A "random" item goes to the game's take under its name, which is never registered as a
// type: the game draws one of the registered types for it.
TEST_F(TrackPickups, RandomItemsAreDrawnByTheGame) {
    track_with({item(0, 0, 50, 6)});
    ready();
    calls.clear();
    EXPECT_EQ(touch(actor(0), 0, 0, 0, 1000), "track-items: picked type=random actor=0 item=0\n");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "random");
    EXPECT_EQ(calls[0].type, 6u);
    EXPECT_EQ(tracks::world.items[0].active, 0u);
    const std::vector<uint32_t> effects = list_items(effect_list(0));
    ASSERT_EQ(effects.size(), 1u);
    const std::vector<uint32_t> types = list_items(LW(TYPE_LIST));
    EXPECT_NE(std::find(types.begin(), types.end(), LW(effects[0])), types.end());
    for (uint32_t t : types) EXPECT_NE(guest_read_string(t, 44), "random");
}

// One octahedron mesh per type, its id in every item of the type; released by the reset.
TEST_F(TrackPickups, OneMeshPerTypeInEveryItem) {
    track_with({item(0, 0, 50, 4), item(100, 0, 50, 8), item(200, 0, 50, 4)});
    const int32_t gyro = track_items_mesh(4), boing = track_items_mesh(8);
    EXPECT_GT(gyro, 0);
    EXPECT_GT(boing, 0);
    EXPECT_NE(gyro, boing);
    EXPECT_EQ(tracks::world.items[0].mesh, (uint32_t)gyro);
    EXPECT_EQ(tracks::world.items[2].mesh, (uint32_t)gyro);
    EXPECT_EQ(tracks::world.items[1].mesh, (uint32_t)boing);
    EXPECT_EQ(track_items_mesh(1), 0);
    // The gyro's octahedron: eight unlit triangles of the unit corners in its colour; the
    // normals outward on the upper four and inward on the lower four, so all point up.
    const skr_mesh_record* rec = skr_mesh_get(gyro);
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(rec->vertices, nullptr);
    EXPECT_EQ(rec->index_count, 24u);
    ASSERT_EQ(rec->draw_count, 1u);
    EXPECT_EQ(rec->draws[0].unlit, 1);
    EXPECT_EQ(rec->draws[0].texture, -1);
    for (uint32_t i = 0; i < rec->index_count; i++) {
        const skr_mesh_vertex& v = rec->vertices[rec->indices[i]];
        EXPECT_FLOAT_EQ(std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z), 1) << i;
        EXPECT_NEAR(v.nz, 0.57735f, 1e-4) << i;
        EXPECT_NEAR(std::fabs(v.nx), 0.57735f, 1e-4) << i;
        EXPECT_EQ(v.b, 255) << i;
        EXPECT_LT(v.r, v.g) << i;
        EXPECT_EQ(v.a, 255) << i;
    }
    track_items_reset();
    EXPECT_EQ(track_items_mesh(4), 0);
}

// The snapshot: saved, the state changed, loaded back; onto a track with fewer items only
// their count is restored.
TEST_F(TrackPickups, SnapshotSaveAndLoadWithFewerItems) {
    track_with({item(0, 0, 50, 4, 100), item(1000, 0, 50, 8), item(2000, 0, 50, 1)});
    ready();
    touch(actor(0), 0, -500, 0, 1000);
    touch(actor(0), 0, 0, 0, 1025); // takes item 0
    ASSERT_EQ(tracks::world.items[0].active, 0u);
    EXPECT_EQ(track_items_snapshot_size(), sizeof(track_items_snapshot));
    std::vector<uint8_t> block(track_items_snapshot_size());
    track_items_snapshot_save(block.data());
    const track_items_snapshot* s = (const track_items_snapshot*)block.data();
    EXPECT_EQ(s->count, 3u);
    EXPECT_EQ(s->taken_at[0], 1025u);
    EXPECT_EQ(s->blocked[0], 1u);
    EXPECT_EQ(s->active[0], 0u);
    EXPECT_EQ(s->active[1], 1u);
    EXPECT_EQ(s->owners[0], actor(0));
    EXPECT_EQ(s->ready[0], 1u);
    EXPECT_FLOAT_EQ(s->previous[0][0], 0);
    EXPECT_EQ(s->native_ready, 1u);
    // Changed after the save: respawned, left, another car seen, the game's pick-up shutdown
    // begun (its registration lies in guest memory, rolled back with the block).
    track_items_tick(2000);
    touch(actor(0), 0, 4000, 0, 2000);
    touch(actor(1), 1, 3000, 0, 2000);
    tracks::world.items[2].active = 0;
    track_items_native_stop();
    track_items_snapshot_load(block.data());
    EXPECT_EQ(track_items_registered(), 1u);
    EXPECT_EQ(tracks::world.items[0].active, 0u);
    EXPECT_EQ(tracks::world.items[2].active, 1u);
    EXPECT_EQ(track_items_taken_at(0), 1025u);
    EXPECT_EQ(track_items_blocked(0), 1u);
    std::vector<uint8_t> again(block.size());
    track_items_snapshot_save(again.data());
    EXPECT_EQ(again, block);
    // Onto a track of one item: only its active word is set.
    track_items_reset();
    glb_track_free(&tracks::world);
    track_with({item(0, 0, 50, 4)});
    track_items_snapshot_load(block.data());
    EXPECT_EQ(tracks::world.items[0].active, 0u);
    track_items_snapshot_save(again.data());
    EXPECT_EQ(((const track_items_snapshot*)again.data())->count, 1u);
    // Without a track the count covered is 0 and loading touches no item.
    track_items_reset();
    track_items_snapshot_save(again.data());
    EXPECT_EQ(((const track_items_snapshot*)again.data())->count, 0u);
    track_items_snapshot_load(block.data());
    // A block saved before the registration takes it back.
    track_items_native_stop();
    track_items_snapshot_save(again.data());
    track_with({item(0, 0, 50, 4)});
    ready();
    ASSERT_EQ(track_items_registered(), 1u);
    track_items_snapshot_load(again.data());
    EXPECT_EQ(track_items_registered(), 0u);
}
