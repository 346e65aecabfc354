// The level load and reset over fakes of the level file loader, and the engine services that
// read the level's records, as tables of outputs.
#include <gtest/gtest.h>

#include "runtime/seams/track_view.h"
#include "runtime/seams/track_world.h"
#include "tests/recomp/game_world_support.h"

namespace {

using namespace world_test;

// The setup record handed to LEVEL_LOAD: flags in the word at +0, the level's name from +4 and its
// number in the byte at +23.
constexpr uint32_t SETUP = 0x80138C94u;
// Two headers stand in for the loader's results: LEVEL_A for the level's own data, LEVEL_B for the
// distant data.
constexpr uint32_t LEVEL_A = 0x80120000u, LEVEL_B = 0x80128000u;

// One log shared by the fakes and the hooks, so that a single comparison checks both the calls and
// their order. install_loaders empties it.
std::vector<std::string> events;

// The first format joins name and number, as PISTA and 2 give PISTA2. The other five take that
// result, so PISTA2 becomes PISTA2V.DAT or PISTA2D.TIM.
void plant_formats(void) {
    guest_data_plant_string("level_name_format", "%s%d");
    guest_data_plant_string("level_data_variant_format", "%sV.DAT");
    guest_data_plant_string("level_data_format", "%s.DAT");
    guest_data_plant_string("level_image_format", "%s.TIM");
    guest_data_plant_string("distant_data_format", "%sD.DAT");
    guest_data_plant_string("distant_image_format", "%sD.TIM");
}

// Level headers at LEVEL_A and LEVEL_B with words the reset publishes.
void plant_headers(void) {
    // Words +0 to +44 in order. The non-zero ones differ from one another, so a global filled from
    // the wrong header word shows up in the comparison.
    const uint32_t a[] = {4, 3, 100, 200, 16, 20, 0, 0, 5, 0, 0, 0x80121000u};
    for (uint32_t i = 0; i < 12; i++) SW(LEVEL_A + 4 * i, a[i]);
    SW(LEVEL_B + 32, 6);
    SW(LEVEL_B + 44, 0x80129000u);
}

// Call it after sandbox_reset and after the track hooks are set to their defaults, since it
// replaces the reset and preload hooks. Callers put the defaults back at the end.
void install_loaders(void) {
    events.clear();
    fake_sprintf();
    sandbox_fake(LEVEL_WORD_SET, [](const sandbox_args& a) { events.push_back("level word " + std::to_string(a.a[0])); });
    sandbox_fake(LEVEL_FILE_LOAD, [](const sandbox_args& a) {
        events.push_back("load " + guest_string(a.a[0]) + " " + guest_string(a.a[1]));
        // The log length tells the two loads apart. At the first it holds track reset, level word
        // and this load, 3 entries, so LEVEL_A is returned. The restart makes 4 and the second
        // load 5, so LEVEL_B is returned. An extra event before the first load would break this.
        R[2] = events.size() < 4 ? LEVEL_A : LEVEL_B;
    });
    sandbox_fake(CYCLE_RESTART, [](const sandbox_args& a) {
        char t[32];
        snprintf(t, sizeof t, "restart %08x", a.a[0]);
        events.push_back(t);
    });
    // LevelLoad replaces this fake with one for its own case. The long-name test keeps it and
    // still expects 1 from LEVEL_RESET, so this failure does not reach the reset's result.
    sandbox_fake(SPRITE_TABLE_SETUP, [](const sandbox_args&) {
        events.push_back("sprites");
        R[2] = 0x100; // low byte 0: failure
    });
    track_world_hooks.reset = [] { events.push_back("track reset"); };
    // Logging v0 pins what the hook sees on entry: the result register already holds 1, not the
    // LEVEL_B address that the second load left there.
    track_world_hooks.preload = [] {
        events.push_back("track preload v0=" + std::to_string(R[2]));
    };
}

TEST(GameWorldLevelLoad, LevelLoadFormatsTheNamesAndPublishesTheWorldGlobals) {
    // In flags, 0x40 changes only the first data name and 0x10 only the level word. The image and
    // distant names stay the same in these cases. The sprite result is judged by its low byte, so
    // 0x100 gives v0 = 0 even though the word is not zero.
    struct load_case {
        const char* name;
        uint32_t flags;
        uint32_t sprites_result;
        uint32_t v0;
        std::vector<std::string> events;
    } cases[] = {
        {"plain", 0, 1, 1,
         {"track reset", "level word 0", "load PISTA2.DAT PISTA2.TIM", "restart 80120000", "load PISTA2D.DAT PISTA2D.TIM",
          "track preload v0=1", "sprites"}},
        {"variant and level word", 0x50, 1, 1,
         {"track reset", "level word 1", "load PISTA2V.DAT PISTA2.TIM", "restart 80120000",
          "load PISTA2D.DAT PISTA2D.TIM", "track preload v0=1", "sprites"}},
        // Each bit alone: 0x40 picks the variant file, 0x10 the level byte.
        {"variant alone", 0x40, 1, 1,
         {"track reset", "level word 0", "load PISTA2V.DAT PISTA2.TIM", "restart 80120000",
          "load PISTA2D.DAT PISTA2D.TIM", "track preload v0=1", "sprites"}},
        {"level word alone", 0x10, 1, 1,
         {"track reset", "level word 1", "load PISTA2.DAT PISTA2.TIM", "restart 80120000",
          "load PISTA2D.DAT PISTA2D.TIM", "track preload v0=1", "sprites"}},
        {"sprite table fails", 0, 0x100, 0,
         {"track reset", "level word 0", "load PISTA2.DAT PISTA2.TIM", "restart 80120000", "load PISTA2D.DAT PISTA2D.TIM",
          "track preload v0=1", "sprites"}},
    };
    for (const auto& c : cases) {
        sandbox_reset();
        track_world_hooks_set_defaults();
        plant_formats();
        plant_headers();
        install_loaders();
        uint32_t result = c.sprites_result;
        // Installed after install_loaders so that it overrides the failing sprite fake. The result
        // is captured by value and belongs to this case.
        sandbox_fake(SPRITE_TABLE_SETUP, [result](const sandbox_args&) {
            events.push_back("sprites");
            R[2] = result;
        });
        SW(SETUP, c.flags);
        guest_write_string(SETUP + 4, "PISTA");
        SB(SETUP + 23, 2);
        R[4] = SETUP;
        EXPECT_EQ(sandbox_call(LEVEL_LOAD), c.v0) << c.name;
        EXPECT_EQ(events, c.events) << c.name;
        // The globals come from header A's words +8 to +20, +0 and +4, then the address just past
        // its 104-byte header, where the grid cells begin. After that, words +32 and +44 are
        // published as pairs, A's before B's.
        const uint32_t globals[][2] = {{0x800D2514u, 100}, {0x800D2518u, 200}, {0x800D251Cu, 16}, {0x800D2520u, 20},
                                       {0x800D2524u, 4},   {0x800D2528u, 3},   {0x800D252Cu, LEVEL_A + 104},
                                       {0x800D2530u, 5},   {0x800D2534u, 6},   {0x800D2538u, 0x80121000u},
                                       {0x800D253Cu, 0x80129000u}, {LEVEL_HEADER_WORD, LEVEL_A}, {DISTANT_WORD, LEVEL_B}};
        for (auto& g : globals) EXPECT_EQ(LW(g[0]), g[1]) << c.name << std::hex << " at " << g[0];
        R[4] = 0;
        EXPECT_EQ(sandbox_call(LEVEL_HEADER_GET), LEVEL_A);
    }
    // The hook table outlives the test, and its lambdas write to this log, so the defaults go back
    // in.
    track_world_hooks_set_defaults();
}

TEST(GameWorldLevelLoad, LongLevelNamesAreCutToTheirBuffers) {
    sandbox_reset();
    plant_formats();
    plant_headers();
    install_loaders();
    // The name alone has 16 characters. A cut at 15 loses its last letter and the whole extension,
    // which is why the data and image names come out equal.
    guest_write_string(0x80090000u, "UNNOMBREMUYLARGO");
    R[4] = 0x80090000u;
    R[5] = 0;
    R[6] = 0;
    EXPECT_EQ(sandbox_call(LEVEL_RESET), 1u);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[2], "load UNNOMBREMUYLARG UNNOMBREMUYLARG") << "15 characters each";
    track_world_hooks_set_defaults();
}

// The services over a level with one record of each kind.
constexpr uint32_t OBJ = 0x80122000u, INST = 0x80123000u, START = 0x80124000u, PATH = 0x80125000u;
constexpr uint32_t KEYS = 0x80126000u, XFORM = 0x80127000u, NAMED_REC = 0x80127100u, MARK = 0x80127200u;
constexpr uint32_t OUT = 0x80090000u;

// Fills records with a base plus the word's own offset, so an expected value tells where it was
// read: 0x1028 is object word +40. Pointers and flags are written after the fill that would
// overwrite them.
void plant_level(void) {
    SW(LEVEL_HEADER_WORD, LEVEL_A);
    SW(LEVEL_A + 48, 2);
    SW(LEVEL_A + 52, OBJ);
    // 200 has the top bit of its byte set, so a signed read would return 0xFFFFFFC8 instead.
    SB(LEVEL_A + 56, 200);
    SW(LEVEL_A + 60, START);
    SW(LEVEL_A + 64, 3);
    SW(LEVEL_A + 68, PATH);
    SW(LEVEL_A + 72, 4);
    SW(LEVEL_A + 76, NAMED_REC);
    SW(LEVEL_A + 88, 5);
    SW(LEVEL_A + 92, MARK);
    // Two object records of 84 bytes. Object 0 keeps the plain pattern and answers from its own
    // words, while object 1 gets its first two words replaced below.
    for (uint32_t i = 0; i < 84 * 2; i += 4) SW(OBJ + i, 0x1000 + i);
    SW(OBJ + 84 + 0, 8); // object 1: pose from its instance
    SW(OBJ + 84 + 4, INST);
    for (uint32_t i = 0; i < 32; i += 2) SH(INST + i, 0x200 + i);
    SW(INST + 48, 0x80000001u);
    for (uint32_t i = 0; i < 80; i += 4) SW(START + i, 0x3000 + i);
    for (uint32_t i = 0; i < 48; i += 4) SW(PATH + i, 0x4000 + i);
    // Path records are 24 bytes, so this is path 1. Its word +0 leads to the transform and its
    // word +12 to the keys.
    SW(PATH + 24, XFORM);
    SW(PATH + 24 + 12, KEYS);
    for (uint32_t i = 0; i < 28 * 3; i += 4) SW(KEYS + i, 0x5000 + i);
    for (uint32_t i = 0; i < 20; i += 4) SW(NAMED_REC + i, 0x6000 + i);
    SW(NAMED_REC + 16, INST);
    guest_write_string(NAMED_REC + 20, "PUENTE");
    for (uint32_t i = 0; i < 48; i += 4) SW(MARK + i, 0x7000 + i);
}

std::vector<uint32_t> words(uint32_t a, uint32_t n) {
    std::vector<uint32_t> w;
    for (uint32_t i = 0; i < n; i++) w.push_back(LW(a + 4 * i));
    return w;
}

TEST(GameWorldLevelLoad, RecordServicesAnswerThroughTheirOutputs) {
    sandbox_reset();
    plant_level();
    sandbox_fake(WORD_COPY, [](const sandbox_args& a) {
        for (uint32_t i = 0; i < a.a[2]; i++) SW(a.a[0] + 4 * i, LW(a.a[1] + 4 * i));
    });
    // The first five routines read header +48, +56, +64, +88 and +72. Their planted counts all
    // differ, so reading a neighbour's count fails.
    struct count_case {
        uint32_t routine, v0;
    } counts[] = {{0x80020618u, 2}, {0x8002137Cu, 200}, {0x80021428u, 3}, {0x800215E0u, 5}, {0x80021654u, 4},
                  {0x8001E874u, 1}, {0x80021320u, 1}};
    for (auto& c : counts) EXPECT_EQ(sandbox_call(c.routine), c.v0) << std::hex << c.routine;

    // Object query: the stack arguments 5..8 name four out words.
    auto query = [](uint32_t index) {
        // In the MIPS calling convention the fifth argument lies at sp + 16, above the 16 bytes
        // kept for a0 to a3.
        for (uint32_t i = 0; i < 4; i++) SW(SANDBOX_SP + 16 + 4 * i, OUT + 0x100 + 4 * i);
        R[4] = index;
        R[5] = OUT;
        R[6] = OUT + 0x20;
        R[7] = OUT + 0x40;
        sandbox_call(0x8002062Cu);
    };
    query(0);
    EXPECT_EQ(words(OUT, 4), (std::vector<uint32_t>{0x1008, 0x100C, 0x1010, 0x1014}));
    EXPECT_EQ(words(OUT + 0x20, 5), (std::vector<uint32_t>{0x1028, 0x102C, 0x1030, 0x1034, 0x1038}));
    EXPECT_EQ(words(OUT + 0x40, 4), (std::vector<uint32_t>{0x1018, 0x101C, 0x1020, 0x1024}));
    EXPECT_EQ(words(OUT + 0x100, 4), (std::vector<uint32_t>{0x1048, 0x1000, 0x104C, 0x1050}));
    // A marker in the fifth matrix word. Object 0's matrix is copied as five whole words, but
    // object 1's as nine halfwords, so the upper half of this word must survive the second query.
    SW(OUT + 0x20 + 16, 0xAAAAAAAAu);
    query(1);
    // The instance's translation starts at +20. Its halfwords 0x0214 and 0x0216 read back as the
    // little-endian word 0x02160214.
    EXPECT_EQ(words(OUT, 3), (std::vector<uint32_t>{0x02160214u, 0x021A0218u, 0x021E021Cu}));
    for (uint32_t k = 0; k < 9; k++) EXPECT_EQ(LHU(OUT + 0x20 + 2 * k), 0x200 + 2 * k) << k;
    EXPECT_EQ(LHU(OUT + 0x20 + 18), 0xAAAAu) << "the spare halfword is not copied";
    EXPECT_EQ(LW(OUT + 0x104), 8u);

    // Start, path, key, marker queries.
    SW(SANDBOX_SP + 16, OUT + 0x100);
    R[4] = 0x101; // the low byte: start 1
    R[5] = OUT;
    R[6] = OUT + 0x20;
    R[7] = OUT + 0x40;
    sandbox_call(0x80021390u);
    // Start records are 40 bytes, so start 1 begins at 0x3028. The matrix comes from its +8, the
    // position from +28, and the two single words from +0 and +4.
    EXPECT_EQ(words(OUT + 0x20, 5), (std::vector<uint32_t>{0x3030, 0x3034, 0x3038, 0x303C, 0x3040}));
    EXPECT_EQ(words(OUT, 3), (std::vector<uint32_t>{0x3044, 0x3048, 0x304C}));
    EXPECT_EQ(LW(OUT + 0x40), 0x3028u);
    EXPECT_EQ(LW(OUT + 0x100), 0x302Cu);

    R[4] = 1;
    R[5] = OUT;
    R[6] = OUT + 4;
    R[7] = OUT + 8;
    sandbox_call(0x8002143Cu);
    // Path 1 begins at 0x4018. The query returns words +4, +8, +16 and +20 and skips the two
    // pointers at +0 and +12.
    EXPECT_EQ(words(OUT, 3), (std::vector<uint32_t>{0x401C, 0x4020, 0x4028}));
    EXPECT_EQ(LW(OUT + 0x100), 0x402Cu);

    // Path 1, key 2. Keys are 28 bytes, so the record starts at 56 = 0x38: three words from there,
    // then four from +12.
    R[4] = 1;
    R[5] = 2;
    R[6] = OUT;
    R[7] = OUT + 0x20;
    sandbox_call(0x80021488u);
    EXPECT_EQ(words(OUT, 3), (std::vector<uint32_t>{0x5038, 0x503C, 0x5040}));
    EXPECT_EQ(words(OUT + 0x20, 4), (std::vector<uint32_t>{0x5044, 0x5048, 0x504C, 0x5050}));

    guest_write_words(OUT + 0x200, {11, 22, 33});
    for (uint32_t k = 0; k < 9; k++) SH(OUT + 0x300 + 2 * k, 0x900 + k);
    R[4] = 1;
    R[5] = OUT + 0x200;
    R[6] = OUT + 0x300;
    sandbox_call(0x80021508u);
    // The nine matrix halfwords end at +18 and the translation starts at +20, so the halfword
    // between them is padding. The write goes through path 1's transform pointer.
    for (uint32_t k = 0; k < 9; k++) EXPECT_EQ(LHU(XFORM + 2 * k), 0x900 + k);
    EXPECT_EQ(words(XFORM + 20, 3), (std::vector<uint32_t>{11, 22, 33}));

    R[4] = 1;
    R[5] = OUT;
    R[6] = OUT + 0x20;
    R[7] = OUT + 0x24;
    sandbox_call(0x800215F4u);
    // Marker records are 24 bytes, so marker 1 starts at 0x7018. Its six words are split three,
    // one, one and one over the outputs, the last through the stack argument.
    EXPECT_EQ(words(OUT, 3), (std::vector<uint32_t>{0x7018, 0x701C, 0x7020}));
    EXPECT_EQ(LW(OUT + 0x20), 0x7024u);
    EXPECT_EQ(LW(OUT + 0x24), 0x7028u);
    EXPECT_EQ(LW(OUT + 0x100), 0x702Cu);
}

TEST(GameWorldLevelLoad, NamedObjectsAndRemovalChangeTheDrawnBit) {
    sandbox_reset();
    track_view_hooks_set_defaults();
    plant_level();
    sandbox_fake(STRCPY, [](const sandbox_args& a) { guest_write_string(a.a[0], guest_string(a.a[1])); });
    R[4] = 0;
    R[5] = OUT;
    R[6] = OUT + 0x10;
    R[7] = OUT + 0x20;
    sandbox_call(0x80021668u);
    EXPECT_EQ(words(OUT, 3), (std::vector<uint32_t>{0x6000, 0x6004, 0x6008}));
    EXPECT_EQ(LW(OUT + 0x10), 0x600Cu);
    EXPECT_EQ(guest_string(OUT + 0x20), "PUENTE");
    // A name that fills its 12 bytes is cut within them.
    guest_write(NAMED_REC + 20, "ABCDEFGHIJKL", 12);
    // Non-zero bytes right after the name leave it without a terminator. A copy that ran on would
    // bring in the letters A that follow. The expected result is 11 characters plus the
    // terminator.
    SW(NAMED_REC + 32, 0x41414141u);
    R[4] = 0;
    R[7] = OUT + 0x20;
    sandbox_call(0x80021668u);
    EXPECT_EQ(guest_string(OUT + 0x20), "ABCDEFGHIJK");

    R[4] = 0;
    R[5] = 0;
    sandbox_call(0x800216C4u);
    EXPECT_EQ(LW(INST + 48), 1u);
    R[4] = 0;
    // Read as a whole word, 0x100 would set the drawn bit again. The bit must stay clear because
    // only the low byte counts.
    R[5] = 0x100; // low byte 0
    sandbox_call(0x800216C4u);
    EXPECT_EQ(LW(INST + 48), 1u);
    R[4] = 0;
    R[5] = 1;
    sandbox_call(0x800216C4u);
    EXPECT_EQ(LW(INST + 48), 0x80000001u);
    // While a custom track is in force the named objects are hidden from the game.
    track_view_hooks.active = [] { return 1; };
    // The same hide request cleared the bit earlier. With the hook active it has no effect, so the
    // bit set by the previous call remains, and the count reads 0 instead of 4.
    R[4] = 0;
    R[5] = 0;
    sandbox_call(0x800216C4u);
    EXPECT_EQ(LW(INST + 48), 0x80000001u);
    EXPECT_EQ(sandbox_call(0x80021654u), 0u);
    track_view_hooks_set_defaults();

    // Removal: the instance no longer drawn, the emitter called with the object and the vector.
    std::vector<uint32_t> seen;
    // The vector is read during the call, through the pointer the emitter receives. The value 77
    // shows that the emitter's result is passed back to the caller.
    sandbox_fake(EFFECT_EMIT, [&seen](const sandbox_args& a) {
        seen = {a.a[0], LW(a.a[1]), LW(a.a[1] + 4), LW(a.a[1] + 8)};
        R[2] = 77;
    });
    R[4] = 1;
    R[5] = 10;
    R[6] = 20;
    R[7] = 30;
    EXPECT_EQ(sandbox_call(0x80020824u), 77u);
    EXPECT_EQ(seen, (std::vector<uint32_t>{OBJ + 84, 10, 20, 30}));
    // Object 1 links to the same instance as the named object, whose drawn bit was still set, so
    // this sees the removal clear it and leave bit 0 alone.
    EXPECT_EQ(LW(INST + 48), 1u);
}

TEST(GameWorldLevelLoad, SmallServicesKeepTheirWords) {
    sandbox_reset();
    // Engine +88: the effect scale and its reciprocal.
    struct {
        // The reciprocal is 4096000 / a0 + 2048, truncated toward zero: 1000 gives 4096 + 2048 =
        // 6144. The order of rows matters, because the 0 row expects the reciprocal left by the -3
        // row while the kept word still becomes 0.
        uint32_t a0, kept, reciprocal;
    } scales[] = {{1000, 1000, 6144}, {(uint32_t)-3, (uint32_t)-3, (uint32_t)(4096000 / -3 + 2048)},
                  {0, 0, (uint32_t)(4096000 / -3 + 2048)}};
    for (auto& c : scales) {
        R[4] = c.a0;
        sandbox_call(0x8001EB7Cu);
        EXPECT_EQ(LW(0x800D0CF8u), c.kept);
        EXPECT_EQ(LW(0x800D2578u), c.reciprocal) << "a0 = 0 keeps the old value";
    }
    R[4] = 0x1234;
    sandbox_call(0x8001E738u);
    EXPECT_EQ(LW(0x800D257Cu), 0x1234u);
    // Engine +108: a1..a3 into the caller's argument area.
    R[5] = 1;
    R[6] = 2;
    R[7] = 3;
    sandbox_call(0x800207ECu);
    // Slots sp + 4 to sp + 12 are the places the calling convention reserves for a1 to a3 in the
    // caller's frame.
    EXPECT_EQ(words(SANDBOX_SP + 4, 3), (std::vector<uint32_t>{1, 2, 3}));
    // Engine +244 changes no register.
    R[2] = 0x55;
    R[4] = 0x66;
    sandbox_call(0x8001EC3Cu);
    EXPECT_EQ(R[2], 0x55u);
    EXPECT_EQ(R[4], 0x66u);
    // Engine +160: the car asset loader with the arguments swapped, a0's low byte.
    sandbox_fake(CAR_ASSETS, [](const sandbox_args&) { R[2] = 9; });
    R[4] = 0x302;
    R[5] = 0x80090000u;
    EXPECT_EQ(sandbox_call(0x800207FCu), 9u);
    ASSERT_EQ(sandbox_fake_calls(CAR_ASSETS).size(), 1u);
    EXPECT_EQ(sandbox_fake_calls(CAR_ASSETS)[0].a[0], 0x80090000u);
    EXPECT_EQ(sandbox_fake_calls(CAR_ASSETS)[0].a[1], 2u);
    // The world frame's inputs: three words of each record cleared, the fourth kept.
    for (uint32_t i = 0; i < 16; i++) SW(0x8011BE80u + 4 * i, 0xFF00 + i);
    sandbox_call(0x80021328u);
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(LW(0x8011BE80u + 4 * i), i % 4 == 3 ? 0xFF00 + i : 0u) << i;
}

} // namespace
