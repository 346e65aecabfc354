// The service tables: the start-up that fills all four and installs them, word for word,
// unwinding exactly the installed ones when an install fails; the shutdown that zeroes them;
// the fill and the default slot; the system table's own routines; and the cosmetic seed that
// the system install draws from in a multiplayer race.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/guest/hooks.h"
#include "runtime/shell/game_hooks.h"
#include "tests/recomp/game_system_support.h"

namespace {

using namespace game_system;

// Filler that the start-up puts in every slot before an install writes its own routines over some
// of them. A call through it answers 0, so a slot without a routine can still be called.
constexpr uint32_t STUB = 0x8005FB6Cu;
constexpr uint32_t SOUND_BANKS = 0x800180ACu, CAR_BYTES = 0x800217F4u, SHOWCASE = 0x80028184u;

// The routine each install stores at each offset; every other slot keeps the default stub.
const std::map<uint32_t, uint32_t> SYSTEM_SLOTS = {
    {0, 0x80028628u},   {4, 0x80028648u},   {8, 0x80033304u},   {12, 0x8003379Cu},  {16, 0x800287F4u},
    {20, 0x800287FCu},  {24, 0x80033A24u},  {28, 0x80015908u},  {36, 0x80021320u},  {40, 0x80024068u},
    {44, 0x8002309Cu},  {48, 0x80023128u},  {56, 0x80023F0Cu},  {60, 0x80023FBCu},  {64, 0x800286D4u},
    {68, 0x80020FACu},  {72, 0x80028758u},  {76, 0x80028760u},  {80, 0x80013238u},  {84, 0x800131E4u},
    {88, 0x80024C68u},  {92, 0x80024F38u},  {96, 0x800251ECu},  {100, 0x80025404u}, {104, 0x800259A8u},
    {108, 0x80025A04u}, {112, 0x8001DC98u}, {116, 0x8001DD3Cu}, {120, 0x8001DD4Cu}, {124, 0x8001DF98u},
    {128, 0x8001DC6Cu}, {132, 0x80023540u}, {136, 0x80023658u}, {140, 0x80023660u}, {144, 0x80010E34u},
    {148, 0x800287B8u}, {152, 0x80015648u}, {156, 0x800115B0u}, {160, 0x80028768u}, {164, 0x80014E5Cu},
    {168, 0x800152DCu}, {172, 0x80027FE0u}, {176, 0x800280B0u}, {180, 0x800285D0u}, {184, 0x80010E28u},
    {188, 0x800145F0u}, {192, 0x80014AE0u}, {196, 0x80014B6Cu}, {200, 0x8001A6A8u}, {204, 0x8001A6DCu},
    {208, 0x8001A714u}, {212, 0x8001A728u}, {220, 0x80014C34u}, {224, 0x80014C40u}, {228, 0x800286A4u},
    {232, 0x800286C4u}, {236, 0x800286CCu}};
// The offsets missing here are 208, 224, 252 and 256, which must keep the default stub. The slot
// fill test calls through exactly these four, so a new entry at one of them has to be dropped from
// that list too.
const std::map<uint32_t, uint32_t> ENGINE_SLOTS = {
    {0, 0x80010E28u},   {4, 0x800145F0u},   {8, 0x80014028u},   {12, 0x80014D44u},  {16, 0x80014D64u},
    {20, 0x80014C7Cu},  {24, 0x80014CA4u},  {28, 0x80014DB0u},  {32, 0x80014DCCu},  {36, 0x800154D4u},
    {40, 0x8001E344u},  {44, 0x80014E5Cu},  {48, 0x800152DCu},  {52, 0x8001555Cu},  {56, 0x8001DCCCu},
    {60, 0x8001DD3Cu},  {64, 0x8001DD4Cu},  {68, 0x8001E018u},  {72, 0x8001DC6Cu},  {76, 0x8001E054u},
    {80, 0x8001E2C8u},  {84, 0x8001E874u},  {88, 0x8001EB7Cu},  {92, 0x8001EF24u},  {96, 0x8001E738u},
    {100, 0x80020618u}, {104, 0x8002062Cu}, {108, 0x800207ECu}, {112, 0x80020824u}, {116, 0x80021654u},
    {120, 0x80021668u}, {124, 0x800216C4u}, {128, 0x8002137Cu}, {132, 0x80021390u}, {136, 0x80021428u},
    {140, 0x8002143Cu}, {144, 0x80021488u}, {148, 0x80021508u}, {152, 0x800215E0u}, {156, 0x800215F4u},
    {160, 0x800207FCu}, {164, 0x80021320u}, {168, 0x8002915Cu}, {172, 0x80021208u}, {176, 0x80020888u},
    {180, 0x80020A14u}, {184, 0x80020E40u}, {188, 0x8002BAD0u}, {192, 0x80021830u}, {196, 0x8002BB0Cu},
    {200, 0x80029E10u}, {204, 0x80029F04u}, {212, 0x8002AF60u}, {216, 0x8002AFF4u}, {220, 0x80021E34u},
    {228, 0x8002E9F8u}, {232, 0x80014CD0u}, {236, 0x80014D00u}, {240, 0x8009CB74u}, {244, 0x8001EC3Cu},
    {248, 0x80031298u}, {260, 0x800131E4u}, {264, 0x80013238u}, {268, 0x80010E34u}, {272, 0x80013F00u},
    {276, 0x80013F50u}, {280, 0x80013FB0u}, {284, 0x80013FF0u}, {288, 0x80014010u}};

// Sizes are in bytes and must be multiples of 4, because the helpers below step in whole words:
// 252 bytes are 63 slots.
struct table {
    const char* name;
    uint32_t addr, bytes;
};
// The order here is the column order of the filled flags in the failed-install test. It is not the
// install order, which puts audio before engine.
const table TABLES[] = {{"system", SYSTEM_TABLE, 252}, {"input", INPUT_TABLE, 84},
                        {"engine", ENGINE_TABLE, 292}, {"audio", AUDIO_TABLE, 176}};

// Writes a word for each i below bytes, so a size that is not a multiple of 4 would spill into the
// next word.
void fill_words(uint32_t addr, uint32_t bytes, uint32_t value) {
    for (uint32_t i = 0; i < bytes; i += 4) SW(addr + i, value);
}
bool all_words(uint32_t addr, uint32_t bytes, uint32_t value) {
    for (uint32_t i = 0; i < bytes; i += 4)
        if (LW(addr + i) != value) return false;
    return true;
}
// Predicts the game's generator: it advances the caller's seed in place, wrapping modulo 2^32, and
// answers 15 bits taken from its upper half. Tests run it on their own copy, then compare both the
// value drawn and the seed left behind.
uint32_t draw(uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
}

// Runs the system and engine installs for real and replaces the input and audio modules with
// logging doubles, so the call log shows only the doubles and never the real routines.
class ServiceTables : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox_reset();
        game_hooks_set_defaults();
        multiplayer_race_mode = 0;
        call_log.clear();
        // The extra word past each table is a guard against overruns. The pattern is neither the
        // stub nor zero, so a check can tell an untouched word from a filled or a removed one.
        for (const table& t : TABLES) fill_words(t.addr, t.bytes + 4, 0xAAAAAAAAu);
        // The input and audio modules' installs and removals, and the install's neighbours.
        fake_logged(INPUT_INSTALL, "input install", 1);
        fake_logged(AUDIO_INSTALL, "audio install", 1);
        // The double has to zero the table itself, since the real module does not run and the
        // shutdown tests expect the table to be empty afterwards.
        sandbox_fake(INPUT_REMOVE, [](const sandbox_args&) {
            log_call("input remove");
            fill_words(INPUT_TABLE, 84, 0);
            R[2] = 1;
        });
        sandbox_fake(AUDIO_REMOVE, [](const sandbox_args&) {
            log_call("audio remove");
            fill_words(AUDIO_TABLE, 176, 0);
            R[2] = 1;
        });
        fake_logged_a0(SOUND_BANKS, "sound banks");
        fake_logged(CAR_BYTES, "car bytes");
        fake_logged(SHOWCASE, "showcase");
    }
    // The multiplayer flag and the hooks are globals that outlive the fixture, so a test that set
    // them would otherwise change the ones after it.
    void TearDown() override {
        multiplayer_race_mode = 0;
        game_hooks_set_defaults();
    }
};

// Must show: the start-up fills the system and engine tables word for word, unset slots hold
// the default stub.
TEST_F(ServiceTables, StartUpFillsAndInstallsAllFourWordForWord) {
    SW(SEED, 0x2468ACE0u);
    uint32_t seed = 0x2468ACE0u;
    // The set number is the draw modulo 6, so 0 to 5. From seed 0x2468ACE0 the draw is 31358,
    // which gives set 2 and the log entry "sound banks(2)".
    uint32_t set = draw(seed) % 6;
    EXPECT_EQ(call(SYSTEM_STARTUP), 1u);
    for (uint32_t off = 0; off < 252; off += 4) {
        auto it = SYSTEM_SLOTS.find(off);
        EXPECT_EQ(LW(SYSTEM_TABLE + off), it == SYSTEM_SLOTS.end() ? STUB : it->second) << "system +" << off;
    }
    for (uint32_t off = 0; off < 292; off += 4) {
        auto it = ENGINE_SLOTS.find(off);
        EXPECT_EQ(LW(ENGINE_TABLE + off), it == ENGINE_SLOTS.end() ? STUB : it->second) << "engine +" << off;
    }
    // Together with the loop this fixes the split: 57 routines and 6 stubs make the 63 system
    // slots, 69 routines and 4 stubs the 73 engine slots.
    EXPECT_EQ(SYSTEM_SLOTS.size(), 57u);
    EXPECT_EQ(ENGINE_SLOTS.size(), 69u);
    // The doubled installs store nothing, so the stubs seen here can only come from the start-up's
    // own fill.
    EXPECT_TRUE(all_words(INPUT_TABLE, 84, STUB)) << "filled before its module's install";
    EXPECT_TRUE(all_words(AUDIO_TABLE, 176, STUB));
    char banks[32];
    std::snprintf(banks, sizeof banks, "sound banks(%x)", set);
    // The engine install comes last but runs for real, so it leaves no entry.
    EXPECT_EQ(call_log, (std::vector<std::string>{banks, "car bytes", "showcase", "input install", "audio install"}));
    EXPECT_EQ(LW(SEED), seed) << "one draw";
    EXPECT_EQ(LW(SYSTEM_TABLE + 252), 0xAAAAAAAAu) << "nothing past the table";
    EXPECT_EQ(LW(AUDIO_TABLE + 176), 0xAAAAAAAAu) << "nothing past the last table";
}

TEST_F(ServiceTables, FailedInstallRemovesTheInstalledTablesLatestFirst) {
    // Stages follow the install order: system, input, audio, engine. The table whose install fails
    // has already been filled but is not removed, so each removal list names only the tables
    // before it.
    struct stage {
        uint32_t install;
        std::vector<std::string> removals;
        std::vector<bool> filled; // system, input, engine, audio
    } stages[] = {
        {SYSTEM_INSTALL, {}, {true, false, false, false}},
        {INPUT_INSTALL, {"system remove"}, {true, true, false, false}},
        {AUDIO_INSTALL, {"input remove", "system remove"}, {true, true, false, true}},
        {ENGINE_INSTALL, {"audio remove", "input remove", "system remove"}, {true, true, true, true}},
    };
    for (const stage& s : stages) {
        SCOPED_TRACE(s.install);
        // Every stage needs fresh patterns in the tables and working installs again, because the
        // stage before left its failing double in place.
        SetUp();
        // These doubles only log and leave the tables alone, so the filled flags can still be read
        // after the unwinding.
        fake_logged(SYSTEM_REMOVE, "system remove", 1);
        fake_logged(INPUT_REMOVE, "input remove", 1);
        fake_logged(AUDIO_REMOVE, "audio remove", 1);
        fake_logged(ENGINE_REMOVE, "engine remove", 1);
        fake_logged(s.install, "failing install", 0x100); // only the low byte counts: failure
        call_log.clear();
        EXPECT_EQ(call(SYSTEM_STARTUP), 0u);
        std::vector<std::string> removals;
        for (const std::string& c : call_log)
            if (c.find("remove") != std::string::npos) removals.push_back(c);
        EXPECT_EQ(removals, s.removals);
        // Compared with the pattern and not with the stub, because a successful install may
        // already have put a routine in this slot.
        for (size_t t = 0; t < 4; t++)
            EXPECT_EQ(LW(TABLES[t].addr + 4) != 0xAAAAAAAAu, s.filled[t]) << TABLES[t].name << ": filled just before its install";
    }
}

// Must show: the shutdown zeroes all four tables.
TEST_F(ServiceTables, ShutdownRemovesAllFourWhateverTheEarlierOnesAnswered) {
    ASSERT_EQ(call(SYSTEM_STARTUP), 1u);
    call_log.clear();
    EXPECT_EQ(call(SYSTEM_SHUTDOWN), 1u);
    for (const table& t : TABLES) EXPECT_TRUE(all_words(t.addr, t.bytes, 0)) << t.name;
    // Only two entries, because the engine and system removals are the real ones here and do not
    // log.
    EXPECT_EQ(call_log, (std::vector<std::string>{"audio remove", "input remove"}));
    // One failing removal: the others still run, in order, and the answer is 0.
    fake_logged(ENGINE_REMOVE, "engine remove", 1);
    // 0x200 is not zero as a word, but its low byte is, and that counts as a failure.
    fake_logged(AUDIO_REMOVE, "audio remove", 0x200);
    fake_logged(INPUT_REMOVE, "input remove", 1);
    fake_logged(SYSTEM_REMOVE, "system remove", 1);
    call_log.clear();
    EXPECT_EQ(call(SYSTEM_SHUTDOWN), 0u);
    EXPECT_EQ(call_log, (std::vector<std::string>{"engine remove", "audio remove", "input remove", "system remove"}));
}

TEST_F(ServiceTables, SlotFourRemovesTheOtherThreeAndKeepsTheSystemTable) {
    ASSERT_EQ(call(SYSTEM_STARTUP), 1u);
    call_log.clear();
    // Called through the address stored in the table, as the game would, so the slot's content is
    // tested along with the routine.
    EXPECT_EQ(guest_call(LW(SYSTEM_TABLE + 4)), 1u);
    EXPECT_TRUE(all_words(ENGINE_TABLE, 292, 0));
    EXPECT_TRUE(all_words(AUDIO_TABLE, 176, 0));
    EXPECT_TRUE(all_words(INPUT_TABLE, 84, 0));
    EXPECT_EQ(LW(SYSTEM_TABLE + 188), 0x800145F0u) << "the system table stays";
    EXPECT_EQ(call_log, (std::vector<std::string>{"audio remove", "input remove"}));
    fake_logged(INPUT_REMOVE, "input remove", 0);
    call_log.clear();
    // The slot can be called again because the system table was kept. Audio is still removed
    // first, and the failing input removal turns the answer into 0.
    EXPECT_EQ(guest_call(LW(SYSTEM_TABLE + 4)), 0u);
    EXPECT_EQ(call_log, (std::vector<std::string>{"audio remove", "input remove"}));
}

TEST_F(ServiceTables, FillWritesWholeSlotsAndTheDefaultSlotAnswersZero) {
    constexpr uint32_t AT = 0x80170000u;
    struct row {
        uint32_t size, slots;
    } rows[] = {{0, 0}, {3, 0}, {4, 1}, {7, 1}, {8, 2}, {252, 63}, {0xFFFFFFFCu, 0}};
    for (const row& r : rows) {
        fill_words(AT, 300, 0x11111111u);
        call(FILL_TABLE, AT, r.size);
        for (uint32_t i = 0; i < 75; i++) EXPECT_EQ(LW(AT + 4 * i), i < r.slots ? STUB : 0x11111111u) << r.size << " slot " << i;
    }
    // A call through an unset slot answers 0 and changes nothing else.
    ASSERT_EQ(call(SYSTEM_STARTUP), 1u);
    std::vector<uint8_t> before = guest_read(SYSTEM_TABLE, 252);
    // These six offsets are the ones missing from the system map.
    for (uint32_t off : {32u, 52u, 216u, 240u, 244u, 248u}) EXPECT_EQ(guest_call(LW(SYSTEM_TABLE + off), 1, 2, 3, 4), 0u) << off;
    for (uint32_t off : {208u, 224u, 252u, 256u}) EXPECT_EQ(guest_call(LW(ENGINE_TABLE + off), 9), 0u) << off;
    EXPECT_EQ(guest_read(SYSTEM_TABLE, 252), before);
}

TEST_F(ServiceTables, TintSlotTakesTheLowByteOfTheBrightness) {
    uint32_t grey = 0;
    sandbox_fake(0x80010DB4u, [&grey](const sandbox_args& a) {
        grey = a.a[0];
        R[2] = 0x7E57u;
    });
    struct row {
        uint32_t brightness, grey;
    } rows[] = {{0, 0}, {50, 0}, {51, 26}, {52, 27}, {200, 101}, {255, 128}, {256, 0}, {0x133, 26}};
    for (const row& r : rows) {
        EXPECT_EQ(call(0x800287B8u, r.brightness), 0x7E57u) << "the setter's answer";
        EXPECT_EQ(grey, r.grey) << r.brightness;
    }
}

TEST_F(ServiceTables, FullScreenFrameSlotSetsTheWholeScreenThenQueuesTheFrame) {
    // The upper halves are junk on purpose: only the low 16 bits may reach the draw area, 0x280
    // wide and 0xF0 high.
    sandbox_fake(0x80014DB0u, [](const sandbox_args&) { R[2] = 0xABCD0280u; });
    sandbox_fake(0x80014DCCu, [](const sandbox_args&) { R[2] = 0x000100F0u; });
    std::vector<uint32_t> area;
    sandbox_fake(0x80011954u, [&area](const sandbox_args& a) {
        area = {a.a[0], a.a[1], a.a[2], a.a[3], a.stack(0)};
        log_call("draw area");
    });
    fake_logged(0x800122F4u, "frame queued");
    // Without this a zero already on the stack could pass for the fifth argument, even if the
    // routine never stored it.
    SW(SANDBOX_SP - 8, 0xFFFFFFFFu); // where the fifth argument goes
    EXPECT_EQ(call(0x80028768u), 1u);
    EXPECT_EQ(area, (std::vector<uint32_t>{0, 0, 0x280, 0xF0, 0}));
    EXPECT_EQ(call_log, (std::vector<std::string>{"draw area", "frame queued"}));
}

TEST_F(ServiceTables, PassThroughAndConstantSlots) {
    struct pass {
        uint32_t slot_routine, callee;
    } passes[] = {{0x80028628u, 0x80015584u}, {0x800287FCu, 0x80011724u}};
    for (const pass& p : passes) {
        sandbox_fake(p.callee, [](const sandbox_args&) { R[2] = 0x5151u; });
        EXPECT_EQ(call(p.slot_routine), 0x5151u) << std::hex << p.slot_routine;
        EXPECT_EQ(sandbox_fake_calls(p.callee).size(), 1u);
    }
    for (uint32_t r : {0x800287F4u, 0x80028758u, 0x80028760u, 0x800286C4u, 0x800286CCu}) {
        // Cleared first so that a 1 left over from an earlier call cannot pass for the routine's
        // own answer.
        R[2] = 0;
        EXPECT_EQ(call(r, 7, 8), 1u) << std::hex << r;
    }
}

// Slot +228 runs the car-slot clear and answers 1 whatever the clear leaves in v0: the clear
// ends with the C library's fill, whose answer is the table's address (0x8011C800, low byte 0),
// and the front end's car-slot step posts its failure event on a low byte of 0.
TEST_F(ServiceTables, CarSlotClearAnswersOne) {
    for (uint32_t left : {0x8011C800u, 0u, 0x5151u}) {
        sandbox_fake(0x800217C8u, [left](const sandbox_args&) { R[2] = left; });
        // Counted as a difference, so the check holds whether or not setting the double again
        // keeps the earlier calls.
        size_t before = sandbox_fake_calls(0x800217C8u).size();
        EXPECT_EQ(call(0x800286A4u), 1u) << std::hex << left;
        EXPECT_EQ(sandbox_fake_calls(0x800217C8u).size(), before + 1);
    }
}

// Must show: with the multiplayer flag set the game's own seed is where it was after the
// install, and the cosmetic seed has moved on by the install's draws.
TEST_F(ServiceTables, MultiplayerInstallDrawsFromTheCosmeticSeed) {
    SW(SEED, 0x0BADF00Du);
    multiplayer_race_mode = 1;
    // The prediction below starts from this value, so a different start has to show up here first.
    EXPECT_EQ(mp_cosmetic_rng_seed, 0x5A5A5A5Au) << "its start value";
    uint32_t cosmetic = 0x5A5A5A5Au;
    uint32_t set = draw(cosmetic) % 6;
    EXPECT_EQ(call(SYSTEM_INSTALL), 1u);
    EXPECT_EQ(LW(SEED), 0x0BADF00Du) << "the game's sequence is where it was";
    EXPECT_EQ(mp_cosmetic_rng_seed, cosmetic);
    char banks[32];
    std::snprintf(banks, sizeof banks, "sound banks(%x)", set);
    EXPECT_EQ(call_log.front(), banks);
    // Without the flag the game's seed moves and the cosmetic one stays.
    multiplayer_race_mode = 0;
    uint32_t seed = 0x0BADF00Du;
    // Only the advanced seed matters here, so the drawn value is dropped.
    draw(seed);
    EXPECT_EQ(call(SYSTEM_INSTALL), 1u);
    EXPECT_EQ(LW(SEED), seed);
    // Still the value the first install left, so the second one did not touch it.
    EXPECT_EQ(mp_cosmetic_rng_seed, cosmetic);
}

} // namespace
