// The extended car catalog on synthetic guest tables: the reset to the game's cars, mod car
// registration and its refusals, display-name folding, relocation of the game's tables, the
// per-frame refresh of mod cars' rows, previews, identity hashes and the car queries.
#include <algorithm>
#include <cstring>
#include <memory>

#include "tests/mods/cars.h"

namespace {

std::vector<uint8_t> catalog_bytes() { return {car_catalog_mem, car_catalog_mem + sizeof car_catalog_mem}; }

std::string slot_string(int id, uint32_t at) {
    return guest_read_string(CATALOG + CATALOG_STRINGS + 64u * (uint32_t)id + at, 64);
}

} // namespace

// After the reset the catalog holds the game's tables and only the 41 game cars; every id
// above is unknown to every query, and the tick leaves their rows alone.
TEST_F(CatalogTest, ResetHoldsTheGameTablesAndOnlyTheGameCars) {
    EXPECT_EQ(car_catalog_count(), 41);
    for (int id = 0; id < 41; id++) {
        EXPECT_EQ(LW(CATALOG + 4u * id), GAME_NAMES_AT + 16u * id);
        EXPECT_EQ(LW(CATALOG + 0x400 + 4u * id), GAME_TITLES_AT + 32u * id);
        EXPECT_EQ(LHU(CATALOG + 0x800 + 2u * id), game_cost(id));
        EXPECT_EQ(car_catalog_template(id), id);
        EXPECT_EQ(car_catalog_resource(id), GAME_NAMES_AT + 16u * id);
        EXPECT_EQ(guest_read(CATALOG + 0x1000 + 16u * id, 1)[0], preview_byte(id, 0));
        std::vector<uint8_t> row = guest_read(CATALOG + 0x3000 + 100u * id, 100);
        EXPECT_EQ(std::string(row.begin(), row.end()), text_row(id));
    }
    for (int id : {41, 42, 200, 255, 256, -1}) {
        EXPECT_EQ(car_catalog_template(id), -1) << id;
        EXPECT_EQ(car_catalog_resource(id), 0u) << id;
        EXPECT_EQ(car_catalog_mod_hash(id), 0u) << id;
        EXPECT_EQ(car_catalog_race_available(id, 0x80110000u), 0) << id;
    }
    std::vector<uint8_t> before = catalog_bytes();
    car_catalog_tick();
    EXPECT_EQ(catalog_bytes(), before);

    // A second reset forgets every mod car.
    ASSERT_EQ(add(41, "zed9", 3, "Zed"), 1);
    car_catalog_init();
    EXPECT_EQ(car_catalog_count(), 41);
    EXPECT_EQ(car_catalog_template(41), -1);
}

// Registration: the resource name stored in lower case, the folded display name beside it,
// the pointers to both, the donor's cost, the id counted, one log line with the values as
// passed. The rows are left to the tick.
TEST_F(CatalogTest, RegisterStoresNamesPointersAndTheDonorsCost) {
    std::string log;
    ASSERT_EQ(add(41, "Zed9", 3, "Caf\xC3\xA9 Noir", &log), 1);
    EXPECT_EQ(log, "cars: ADD id=41 resource=Zed9 donor=3 name=Caf\xC3\xA9 Noir\n");
    EXPECT_EQ(slot_string(41, 0), "zed9");
    EXPECT_EQ(slot_string(41, 16), "CAF\xC9 NOIR");
    EXPECT_EQ(LW(CATALOG + 4 * 41), 0x1FB0A000u + 41 * 64);
    EXPECT_EQ(LW(CATALOG + 0x400 + 4 * 41), 0x1FB0A000u + 41 * 64 + 16);
    EXPECT_EQ(LHU(CATALOG + 0x800 + 2 * 41), game_cost(3));
    EXPECT_EQ(car_catalog_count(), 42);
    EXPECT_EQ(car_catalog_template(41), 3);
    EXPECT_EQ(car_catalog_resource(41), 0x1FB0A000u + 41 * 64);
    EXPECT_EQ(guest_read(CATALOG + 0x1000 + 16 * 41, 16), std::vector<uint8_t>(16, 0));

    // Ids need not follow each other: 200 alone makes 201 ids in use, 42..199 stay free.
    ASSERT_EQ(add(200, "far", 0, "Far"), 1);
    EXPECT_EQ(car_catalog_count(), 201);
    for (int id = 42; id < 200; id++) ASSERT_EQ(car_catalog_template(id), -1) << id;
    car_catalog_tick();
    EXPECT_EQ(guest_read(CATALOG + 0x1000 + 16 * 100, 16), std::vector<uint8_t>(16, 0))
        << "the tick skips free ids";
    EXPECT_EQ(guest_read_string(CATALOG + 0x3000 + 100 * 200), "FAR");
}

// Every refusal leaves the catalog exactly as it was; only an id past the last one says so.
TEST_F(CatalogTest, RefusedRegistrationsChangeNothing) {
    ASSERT_EQ(add(41, "zed9", 3, "Zed"), 1);
    struct row {
        int id;
        const char* resource;
        int donor;
        const char* title;
        const char* log;
    } rows[] = {
        {40, "new1", 1, "New", ""},              // a game id
        {256, "new1", 1, "New", "cars: id=256 beyond the last car id 255; registration refused\n"},
        {1000, "new1", 1, "New", "cars: id=1000 beyond the last car id 255; registration refused\n"},
        {-5, "new1", 1, "New", ""},
        {42, "new1", -1, "New", ""},             // donors are game cars
        {42, "new1", 41, "New", ""},
        {41, "new1", 1, "New", ""},              // taken
        {42, "new1", 1, "", ""},                 // no title
        {42, "new1", 1, nullptr, ""},
        {42, "new1", 1, "ABCDEFGHIJKLMNOPQRST", ""}, // 20 characters
        {42, "new-1", 1, "New", ""},             // not a letter or digit
        {42, "abcdefghi", 1, "New", ""},         // 9 characters
        {42, "", 1, "New", ""},
        {42, nullptr, 1, "New", ""},
        {42, "ZED9", 1, "New", ""},              // the mod car's name in another case
        {42, "GCAR07", 1, "New", ""},            // a game car's name in another case
    };
    for (const row& r : rows) {
        std::vector<uint8_t> before = catalog_bytes();
        std::string log;
        EXPECT_EQ(add(r.id, r.resource, r.donor, r.title, &log), 0) << r.id << " " << (r.resource ? r.resource : "(null)");
        EXPECT_EQ(log, r.log);
        EXPECT_EQ(catalog_bytes(), before);
        EXPECT_EQ(car_catalog_count(), 42);
    }
    // The edges that pass: 8 characters, a 19-character title, the last id.
    EXPECT_EQ(add(255, "abcdefgh", 1, "ABCDEFGHIJKLMNOPQRS"), 1);
    EXPECT_EQ(car_catalog_count(), 256);
}

// UTF-8 titles become upper-case Latin-1, one character per decoded sequence.
TEST(CarTitle, FoldsUtf8IntoUpperCaseLatin1) {
    struct row {
        const char* title;
        const char* folded;
        int characters;
    } rows[] = {
        {"Caf\xC3\xA9 Noir", "CAF\xC9 NOIR", 9},
        {"caf\xE9", "CAF\xC9", 4},                      // a stray Latin-1 byte stands for itself
        {"12345678901234567\xE2\x82\xAC" "9", "12345678901234567?9", 19}, // the euro sign
        {"a\xF0\x9F\x98\x80z", "A?Z", 3},                // outside the basic plane
        {"\x01tab\x1F", "?TAB?", 5},                     // control characters
        {"\xC3\xB7\xC3\xBF\xC3\xA0\xC3\xBE", "\xF7\xFF\xC0\xDE", 4}, // division sign and y-diaeresis stay
        {"\xE0\x81\x81", "A", 1},                        // an overlong form decodes too
        {"x\xC3", "X\xC3", 2},                           // an unfinished sequence: the lead alone
        {"\xE2\x82", "\xC2\x82", 2},                     // (0xE2 maps to 0xC2, 0x82 stays)
        {"ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKLMNOPQRS", 21}, // counted, not stored
    };
    for (const row& r : rows) {
        char out[20];
        EXPECT_EQ(car_fold_title(r.title, out), r.characters) << r.title;
        EXPECT_STREQ(out, r.folded) << r.title;
    }
}

// Only the game tables' exact places move: the directory buffer and the two row tables by
// range, the three per-id tables by their base alone.
TEST(CarRelocate, MapsTheGameTablesAndNothingElse) {
    struct row {
        uint32_t from, to;
    } rows[] = {
        {0x80117E10u, 0x1F900000u}, {0x8011A393u, 0x1F902583u}, {0x80117E0Fu, 0x80117E0Fu},
        {0x8011A394u, 0x8011A394u}, {0x8011D550u, 0x1FB01000u}, {0x8011D7DFu, 0x1FB0128Fu},
        {0x8011D7E0u, 0x8011D7E0u}, {0x80137C90u, 0x1FB03000u}, {0x80138C93u, 0x1FB04003u},
        {0x80138C94u, 0x80138C94u}, {0x800C5CE8u, 0x1FB00000u}, {0x800C5CECu, 0x800C5CECu},
        {0x800C5D8Cu, 0x1FB00400u}, {0x800C5D90u, 0x800C5D90u}, {0x800C289Cu, 0x1FB00800u},
        {0x800C289Eu, 0x800C289Eu}, {0x00117E10u, 0x00117E10u}, {0u, 0u},
    };
    for (const row& r : rows) EXPECT_EQ(car_catalog_relocate(r.from), r.to) << std::hex << r.from;
}

// The tick gives a mod car its donor's rows under its own name and, once it has one, its
// own preview; a change of the donor's rows reaches it at the next tick.
TEST_F(CatalogTest, TickCopiesTheDonorsRowsUnderTheModCarsNameAndPreview) {
    ASSERT_EQ(add(41, "zed9", 7, "Zed Nine"), 1);
    ASSERT_EQ(add(43, "bolt", 12, "Bolt"), 1);
    std::vector<uint8_t> preview = preview_with_pixels(100);
    ASSERT_EQ(car_catalog_set_preview(43, preview.data(), (uint32_t)preview.size()), 1);
    car_catalog_tick();

    std::string donor = text_row(7);
    std::vector<uint8_t> text = guest_read(CATALOG + 0x3000 + 100 * 41, 100);
    std::string want = std::string("ZED NINE") + std::string(12, '\0') + donor.substr(20);
    EXPECT_EQ(std::string(text.begin(), text.end()), want);
    std::vector<uint8_t> row = guest_read(CATALOG + 0x1000 + 16 * 41, 16);
    for (int k = 0; k < 16; k++) EXPECT_EQ(row[k], preview_byte(7, k)) << k;

    EXPECT_EQ(LW(CATALOG + 0x1000 + 16 * 43), preview.size());
    EXPECT_EQ(LW(CATALOG + 0x1000 + 16 * 43 + 4), 0x1E000000u + 43 * 0x8000);
    EXPECT_EQ(guest_read(CATALOG + 0x1000 + 16 * 43 + 8, 1)[0], preview_byte(12, 8));
    EXPECT_EQ(guest_read(0x1E000000u + 43 * 0x8000, (uint32_t)preview.size()), preview);
    EXPECT_EQ(guest_read(CATALOG + 0x1000 + 16 * 42, 16), std::vector<uint8_t>(16, 0));

    // The game loads its car-name text later (through the relocated address): the next tick
    // follows.
    guest_write_string(car_catalog_relocate(CAR_GAME_TEXT_ROWS) + 100 * 7 + 20, "NEW FIELD");
    car_catalog_tick();
    EXPECT_EQ(guest_read_string(CATALOG + 0x3000 + 100 * 41 + 20), "NEW FIELD");
    EXPECT_EQ(guest_read_string(CATALOG + 0x3000 + 100 * 41), "ZED NINE");
}

// A preview must expand to exactly 192 x 64 pixels, each run with its count; a refused one
// leaves the stored preview as it was.
TEST_F(CatalogTest, PreviewsAreCheckedBeforeTheyAreStored) {
    ASSERT_EQ(add(41, "zed9", 7, "Zed"), 1);
    auto words = [](std::vector<uint16_t> w) {
        std::vector<uint8_t> v;
        for (uint16_t x : w) {
            v.push_back((uint8_t)x);
            v.push_back((uint8_t)(x >> 8));
        }
        return v;
    };
    std::vector<uint8_t> singles = preview_with_pixels(12288); // 24576 bytes, no run
    ASSERT_EQ(singles.size(), 24576u);
    std::vector<uint8_t> no_count = preview_with_pixels(12287);
    no_count.resize(no_count.size() - 2);
    std::vector<uint8_t> one_more = preview_with_pixels(12288);
    one_more.push_back(1);
    one_more.push_back(0);
    std::vector<uint8_t> big(32770, 0);
    struct row {
        const char* what;
        int id;
        std::vector<uint8_t> data;
        int ok;
    } rows[] = {
        {"every pixel its own word", 41, singles, 1},
        {"one run for the whole image", 41, words({0xFFFF, 12288}), 1},
        {"runs and pixels", 41, words({5, 0xFFFF, 12000, 6, 0xFFFF, 286}), 1},
        {"a run without its count", 41, no_count, 0},
        {"a run of 0", 41, words({0xFFFF, 0, 0xFFFF, 12288}), 0},
        {"one pixel too many", 41, one_more, 0},
        {"a run past the end", 41, words({0xFFFF, 12289}), 0},
        {"one pixel short", 41, words({0xFFFF, 12287}), 0},
        {"an odd length", 41, {0x01, 0x00, 0x02}, 0},
        {"nothing", 41, {}, 0},
        {"more than 32 KiB", 41, big, 0},
        {"an unregistered id", 42, words({0xFFFF, 12288}), 0},
        {"a game car", 7, words({0xFFFF, 12288}), 0},
    };
    std::vector<uint8_t> stored;
    for (const row& r : rows) {
        std::vector<uint8_t> before(car_preview_mem + 41 * 0x8000, car_preview_mem + 42 * 0x8000);
        uint32_t size_before = car_catalog_preview_size(41);
        // The data in an allocation of its own that ends where its length does, so that the
        // sanitizer build catches a read past it (a vector may hold more room than its size).
        std::unique_ptr<uint8_t[]> exact(r.data.empty() ? nullptr : new uint8_t[r.data.size()]);
        if (exact) std::memcpy(exact.get(), r.data.data(), r.data.size());
        int got = car_catalog_set_preview(r.id, exact.get(), (uint32_t)r.data.size());
        EXPECT_EQ(got, r.ok) << r.what;
        if (r.ok) {
            EXPECT_EQ(car_catalog_preview_size(r.id), r.data.size()) << r.what;
            EXPECT_EQ(guest_read(0x1E000000u + (uint32_t)r.id * 0x8000, (uint32_t)r.data.size()), r.data) << r.what;
        } else {
            EXPECT_EQ(car_catalog_preview_size(41), size_before) << r.what;
            EXPECT_TRUE(std::equal(before.begin(), before.end(), car_preview_mem + 41 * 0x8000)) << r.what;
        }
    }
    // The last preview stored is the one the row shows.
    car_catalog_tick();
    EXPECT_EQ(LW(CATALOG + 0x1000 + 16 * 41), 12u);
}

// FNV-1a as the identities use it, the identity of a cars.ini car, and the hash queries.
TEST_F(CatalogTest, IdentityHashesFindTheSameCar) {
    EXPECT_EQ(car_fnv1a(CAR_FNV_BASIS, "", 0), 0x811C9DC5u);
    EXPECT_EQ(car_fnv1a(CAR_FNV_BASIS, "a", 1), 0xE40C292Cu);
    EXPECT_EQ(car_fnv1a(CAR_FNV_BASIS, "foobar", 6), 0xBF9CF968u);
    auto fnv = [](const std::string& s) { return car_fnv1a(CAR_FNV_BASIS, s.data(), (uint32_t)s.size()); };
    struct row {
        const char* name;
        const char* title;
        std::string hashed;
    } rows[] = {
        {"Zed-9!", "Caf\xC3\xA9 Noir", "zed9:cafnoir"},
        {"---", "Title", ":title"},
        {"A", "ABCDEFGHIJKLMNOPQRSTUVWXY", "a:abcdefghijklmnopqrs"}, // the title's first 19 bytes
        {"", "", ":"},
    };
    for (const row& r : rows) EXPECT_EQ(car_identity_hash(r.name, r.title), fnv(r.hashed)) << r.name;

    ASSERT_EQ(add(41, "zed9", 3, "Zed"), 1);
    ASSERT_EQ(add(42, "bolt", 3, "Bolt"), 1);
    ASSERT_EQ(add(43, "bolt2", 4, "Bolt"), 1);
    // Without a stored hash a mod car is known by its resource name's hash.
    EXPECT_EQ(car_catalog_mod_hash(41), fnv("zed9"));
    EXPECT_EQ(car_catalog_find_mod(fnv("zed9"), 3), 41);
    EXPECT_EQ(car_catalog_find_mod(fnv("zed9"), 4), -1) << "another donor";
    car_catalog_set_mod_hash(42, 0xABCDEF01u);
    car_catalog_set_mod_hash(43, 0xABCDEF01u);
    EXPECT_EQ(car_catalog_mod_hash(42), 0xABCDEF01u);
    EXPECT_EQ(car_catalog_find_mod(0xABCDEF01u, 3), 42);
    EXPECT_EQ(car_catalog_find_mod(0xABCDEF01u, 4), 43);
    EXPECT_EQ(car_catalog_find_mod(fnv("bolt"), 3), -1) << "a stored hash replaces the name's";
    car_catalog_set_mod_hash(42, 0);
    EXPECT_EQ(car_catalog_mod_hash(42), 1u) << "0 is stored as 1";
    EXPECT_EQ(car_catalog_find_mod(1, 3), 42);
    car_catalog_set_mod_hash(7, 0x1234u); // game cars have no identity of their own
    EXPECT_EQ(car_catalog_mod_hash(7), 0u);
    EXPECT_EQ(car_catalog_find_mod(0, 3), -1);
    EXPECT_EQ(car_catalog_find_mod(fnv("zed9"), 41), -1);
}

// The engine-sound set-up asks for the donor's name where the game would look a mod car up.
TEST_F(CatalogTest, EngineTemplateGivesTheDonorsNameForAModCar) {
    constexpr uint32_t ASKED = 0x80120000u;
    guest_write_string(ASKED, "zed9");
    EXPECT_EQ(car_catalog_engine_template(ASKED), ASKED) << "no mod cars";
    ASSERT_EQ(add(41, "zed9", 3, "Zed"), 1);
    EXPECT_EQ(car_catalog_engine_template(ASKED), GAME_NAMES_AT + 16 * 3);
    guest_write_string(ASKED, "ZED9");
    EXPECT_EQ(car_catalog_engine_template(ASKED), ASKED) << "case matters";
    guest_write_string(ASKED, game_name(3));
    EXPECT_EQ(car_catalog_engine_template(ASKED), ASKED) << "a game car is itself";
}

// A game car races when its unlock bit is set (word +20 for 0..31, +24 for 32..40); a mod car
// always; anything else never.
TEST_F(CatalogTest, RaceAvailabilityFollowsTheProfilesUnlockBits) {
    constexpr uint32_t PROFILE = 0x80110000u;
    guest_write_words(PROFILE + 20, {0x80000005u, 0x00000101u});
    ASSERT_EQ(add(41, "zed9", 3, "Zed"), 1);
    struct row {
        int id, ok;
    } rows[] = {{0, 1}, {1, 0}, {2, 1}, {31, 1}, {30, 0}, {32, 1}, {33, 0}, {40, 1},
                {39, 0}, {41, 1}, {42, 0}, {255, 0}, {256, 0}, {-1, 0}};
    for (const row& r : rows) EXPECT_EQ(car_catalog_race_available(r.id, PROFILE), r.ok) << r.id;
}
