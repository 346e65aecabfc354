// The front end's cars on the real file system: the car-select set-up and teardown with both
// packs, a player's car read over emulated CD polls and built on the fourth finished poll, the
// files refused before anything is read, the catalog preview expanded (its run lengths as a
// table), uploaded and drawn, the header blocks by name, and the names no car has.
#include "tests/recomp/game_cars_support.h"

#include <cctype>

#include "runtime/core/cpu.h"
#include "runtime/guest/hooks.h"
#include "runtime/mods/car_catalog.h"
#include "tests/recomp/game_system_support.h"
#include "tests/support/recorders.h"

namespace {

using namespace cars_test;

constexpr uint32_t LOAD_START = 0x8002309Cu, LOAD_POLL = 0x80023128u, STAGE_START = 0x80023270u;
constexpr uint32_t STAGE_CHECK = 0x80023424u, BUILD = 0x80023AA8u, SELECT_SETUP = 0x80023F0Cu;
constexpr uint32_t SELECT_TEARDOWN = 0x80023FBCu, HEADERS_BY_NAME = 0x80024068u, PREVIEW_UPLOAD = 0x80023540u;
constexpr uint32_t PREVIEW_ALWAYS = 0x80023658u, PREVIEW_DRAW = 0x80023660u, PREVIEW_PACK = 0x80023798u;
constexpr uint32_t EXPAND = 0x8002388Cu, PREVIEW_FREE = 0x80023948u, HEADER_PACK = 0x8002396Cu;
constexpr uint32_t HEADER_FREE = 0x80023A84u, RACE_HEADER = 0x800241D8u;
constexpr uint32_t LOADS = 0x8011D4D0u, BUFFERS = 0x8011D7E0u, ACTIVE = 0x800D2598u, STAGE = 0x800D259Cu;
constexpr uint32_t PREVIEW_BLOCK = 0x800D258Cu, HEADER_BLOCK = 0x800D2590u, PREVIEWS = 0x8011C7B0u;
constexpr uint32_t NAME = 0x80090100u, DEST = 0x80094000u;
constexpr uint32_t ROWS = PSX_CATALOG_BASE + 0x1000;

std::string upper(std::string s) {
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

// A car's four front-end files: the model (a body and one part), an 8-bit texture, the
// sound samples and the bank header.
struct front_files {
    model_spec model;
    model_layout layout;
    std::vector<uint8_t> model_file, texture, samples, bank;
};
front_files standard_files(uint32_t model_bytes = 0) {
    front_files f;
    f.model.body = square_mesh(30, 0);
    f.model.body.translation[2] = 2;
    f.model.parts.push_back(square_mesh(5, 0));
    f.model_file = build_model(f.model, &f.layout);
    if (model_bytes) f.model_file.resize(model_bytes);
    f.texture = build_tim(true, 48, 64, 0x0100);
    f.samples = data_file_pattern(5000, 3);
    f.bank = data_file_pattern(700, 4);
    return f;
}

// A preview pack of pictures, and a header pack of records (magic, a parameter block whose
// words are 0x1000 x car + k, a second block).
std::vector<uint8_t> preview_pack(const std::vector<std::vector<uint16_t>>& pictures, int64_t count = -1) {
    std::vector<std::vector<uint8_t>> blocks;
    for (const auto& pic : pictures) {
        std::vector<uint8_t> b;
        for (uint16_t w : pic) b.push_back((uint8_t)w), b.push_back((uint8_t)(w >> 8));
        blocks.push_back(b);
    }
    return build_pack(blocks, count);
}
std::vector<uint8_t> header_pack(uint32_t cars, int bad = -1) {
    std::vector<std::vector<uint8_t>> blocks;
    for (uint32_t c = 0; c < cars; c++) {
        std::vector<std::pair<uint32_t, int32_t>> words;
        for (uint32_t k = 0; k < 77; k++) words.push_back({4 * k, (int32_t)(0x1000 * c + k)});
        std::vector<uint8_t> h = build_header(words);
        if ((int)c == bad) put32(h, 0, 0xBAD);
        blocks.push_back(h);
    }
    return build_pack(blocks);
}

struct GameCarsFront : CarsTest {
    car_package pkg;
    std::vector<uint32_t> banks; // bank header, samples, slot
    std::vector<uint32_t> announced;
    std::vector<std::string> sounds;
    uint32_t busy_polls = 0; // read-status answers "still reading" before each "finished"
    uint32_t polls_left = 0;
    int reads = 0, fail_read = 0; // the direct read that is not started (1 the first)
    void SetUp() override {
        CarsTest::SetUp();
        guest_data_plant_string("front_model_name_format", "%sm.mdl");
        guest_data_plant_string("car_body_name_format", "%sb.tim");
        guest_data_plant_string("front_samples_name_format", "%ss.smp");
        guest_data_plant_string("front_bank_name_format", "%sk.bnk");
        guest_data_plant_string("front_status_error_format", "status errors\n");
        guest_data_plant_string("front_read_failure_format", "cannot read %s\n");
        guest_data_plant_string("preview_pack_name", "carpre.pak");
        guest_data_plant_string("header_pack_name", "carhd.pk");
        guest_data_plant_string("header_pack_bad_magic", "bad header record\n");
        guest_data_plant_values("preview_slot_places", {704, 256, 704, 320});
        guest_data_plant_values("front_body_image_places", {768, 0, 832, 256});
        install_vram_doubles();
        sandbox_fake(SELECT_SOUND_ON, [this](const sandbox_args&) { sounds.push_back("on"); });
        sandbox_fake(SELECT_SOUND_OFF, [this](const sandbox_args&) {
            sounds.push_back("off");
            R[2] = 1;
        });
        sandbox_fake(BANK_OPEN, [this](const sandbox_args& a) {
            banks = {a.a[0], a.a[1], a.a[2] & 0xFF};
            R[2] = 0x101;
        });
        sandbox_fake(ANNOUNCER, [this](const sandbox_args& a) { announced.push_back(a.a[0]); });
    }
    void TearDown() override {
        pkg.stop();
        CarsTest::TearDown();
    }
    void start(const front_files& f, std::vector<data_file_member> extra = {}, uint32_t heap = 0x60000) {
        std::string n = upper("gcar07");
        std::vector<data_file_member> files = {{n + "MMDL", f.model_file}, {n + "BTIM", f.texture},
                                               {n + "SSMP", f.samples},    {n + "KBNK", f.bank}};
        files.insert(files.end(), extra.begin(), extra.end());
        pkg.start(files, heap);
        guest_write_string(NAME, "gcar07");
        // The read status: busy for a few polls after each direct read, then finished.
        sandbox_fake(game_system::CD_READ_SYNC, [this](const sandbox_args&) {
            if (polls_left > 0) {
                polls_left--;
                R[2] = 3;
                return;
            }
            R[2] = 0;
        });
        static GameCarsFront* self;
        self = this;
        static void (*direct)(void);
        direct = *psx_slot(game_system::DIRECT_READ);
        sandbox_fake(game_system::DIRECT_READ, [](const sandbox_args& a) {
            if (++self->reads == self->fail_read) {
                R[2] = 0;
                return;
            }
            self->polls_left = self->busy_polls;
            for (int i = 0; i < 4; i++) R[4 + i] = a.a[i];
            direct();
        });
    }
    uint32_t block(uint32_t p, uint32_t k) { return LW(BUFFERS + 16 * p + 4 * k); }
};

TEST_F(GameCarsFront, SetUpAllocatesBothPlayersBuffersAndLoadsBothPacks) {
    start(standard_files(), {{"CARPREPAK", preview_pack({{1, 2, 3}, {0xFFFF, 4, 9}})}, {"CARHDPK", header_pack(2)}});
    SB(ACTIVE, 1);
    SW(STAGE, 3);
    std::vector<uint32_t> sizes;
    static std::vector<uint32_t>* seen;
    seen = &sizes;
    static void (*alloc)(void);
    alloc = *psx_slot(0x80012D50u);
    sandbox_fake(0x80012D50u, [](const sandbox_args& a) {
        seen->push_back(a.a[0]);
        R[4] = a.a[0];
        alloc();
    });
    EXPECT_EQ(call(SELECT_SETUP), 1u);
    ASSERT_GE(sizes.size(), 8u);
    EXPECT_EQ(std::vector<uint32_t>(sizes.begin(), sizes.begin() + 8),
              (std::vector<uint32_t>{0x4800, 0x9000, 0x6000, 0x1800, 0x4800, 0x9000, 0x6000, 0x1800}));
    for (uint32_t i = 0; i < 8; i++) EXPECT_NE(LW(BUFFERS + 4 * i), 0u) << i;
    EXPECT_EQ(LBU(ACTIVE), 0u);
    EXPECT_EQ(LW(STAGE), 0u);
    EXPECT_EQ(sounds, std::vector<std::string>{"on"});
    // The preview rows: each picture's size and address in the pack.
    uint32_t pb = LW(PREVIEW_BLOCK);
    EXPECT_EQ(LW(ROWS), 6u);
    EXPECT_EQ(LW(ROWS + 4), pb + 16);
    EXPECT_EQ(LW(ROWS + 16), 6u);
    EXPECT_EQ(LW(ROWS + 20), pb + 16 + 6);
    uint32_t hb = LW(HEADER_BLOCK);
    EXPECT_EQ(LW(ROWS + 16 + 8), hb + 16 + 376 + 4) << "car 1's parameter block";
    EXPECT_EQ(LW(ROWS + 16 + 12), hb + 16 + 376 + 312);
    // Teardown frees every block (the words keep their values) and both packs.
    std::vector<uint32_t> freed;
    static std::vector<uint32_t>* gone;
    gone = &freed;
    sandbox_fake(0x80012D70u, [](const sandbox_args& a) { gone->push_back(a.a[0]); });
    SB(ACTIVE, 1);
    EXPECT_EQ(call(SELECT_TEARDOWN), 1u);
    ASSERT_EQ(freed.size(), 10u);
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(freed[i], LW(BUFFERS + 4 * i));
    EXPECT_EQ(freed[8], pb);
    EXPECT_EQ(freed[9], hb);
    EXPECT_EQ(LBU(ACTIVE), 0u);
    EXPECT_EQ(sounds, (std::vector<std::string>{"on", "off"}));
}

TEST_F(GameCarsFront, PacksRefuseBadRecordsMissingFilesAFullHeapAndCountsPastTheRows) {
    // A wrong magic in record 1: record 0's row is filled, the message printed, v0 = 0.
    start(standard_files(), {{"CARPREPAK", preview_pack({{1}}, 300)}, {"CARHDPK", header_pack(3, 1)}});
    for (uint32_t i = 0; i < 3; i++) SW(ROWS + 16 * i + 8, 0xAAAA);
    EXPECT_EQ(call(HEADER_PACK), 0u);
    EXPECT_NE(LW(ROWS + 8), 0xAAAAu);
    EXPECT_EQ(LW(ROWS + 16 + 8), 0xAAAAu);
    EXPECT_EQ(LW(ROWS + 32 + 8), 0xAAAAu);
    EXPECT_NE(kernel_console().find("bad header record"), std::string::npos);
    // A count of 300 fills the 256 rows the catalog maps and no more.
    SW(ROWS + 16 * 256, 0x77);
    std::string log;
    EXPECT_EQ(call_logged(log, PREVIEW_PACK), 1u);
    EXPECT_NE(log.find("cut to the 256 rows"), std::string::npos) << log;
    EXPECT_EQ(LW(ROWS + 16 * 256), 0x77u) << "nothing past the rows";
    pkg.stop();
    // Missing packs: v0 = 0, the rows keep what they held.
    cars_reset();
    SetUp();
    start(standard_files());
    SW(ROWS, 0x1234);
    EXPECT_EQ(call(PREVIEW_PACK), 0u);
    EXPECT_EQ(call(HEADER_PACK), 0u);
    EXPECT_EQ(LW(ROWS), 0x1234u);
    pkg.stop();
    // A heap that cannot hold the pack: skipped with a log line, nothing read to address 0.
    cars_reset();
    SetUp();
    start(standard_files(), {{"CARPREPAK", std::vector<uint8_t>(0x3000, 1)}}, 0x2800);
    SW(0, 0x600D);
    EXPECT_EQ(call_logged(log, PREVIEW_PACK), 0u);
    EXPECT_NE(log.find("does not fit in the heap"), std::string::npos) << log;
    EXPECT_EQ(LW(0), 0x600Du);
}

TEST_F(GameCarsFront, CarIsReadOverCdPollsAndBuiltOnTheFourthFinishedPoll) {
    front_files f = standard_files();
    start(f);
    busy_polls = 2;
    call(SELECT_SETUP);
    // Slots 1 and 2 of player 1 still name an earlier race's models.
    SW(slot(1, 1), 0x80100000u);
    SW(slot(1, 2), 0x80100000u);
    SW(0x80100000u + 16, 0x5EED);
    EXPECT_EQ(call(LOAD_START, 0x101, NAME, 1), 1u);
    EXPECT_EQ(LBU(ACTIVE), 1u);
    EXPECT_EQ(LW(STAGE), 1u);
    EXPECT_EQ(guest_read_string(LOADS + 64 + 48), "gcar07");
    std::vector<uint32_t> answers;
    for (int poll = 0; poll < 14; poll++) answers.push_back(call(LOAD_POLL, 1));
    // Each stage reads busy twice, then finished: the build comes with the fourth finished.
    EXPECT_EQ(answers, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(LBU(ACTIVE), 0u);
    uint32_t r = LOADS + 64;
    EXPECT_EQ(LW(r + 16), f.model_file.size());
    EXPECT_EQ(LW(r + 20), f.texture.size());
    EXPECT_EQ(LW(r + 24), f.bank.size());
    EXPECT_EQ(LW(r + 28), f.samples.size());
    uint32_t model = LW(r);
    EXPECT_EQ(model, block(1, 0) + LW(r + 32));
    EXPECT_EQ(guest_read(LW(r + 12), 64), std::vector<uint8_t>(f.samples.begin(), f.samples.begin() + 64))
        << "the samples where the record says, read from their sectors";
    EXPECT_EQ(guest_read(LW(r + 8), 64), std::vector<uint8_t>(f.bank.begin(), f.bank.begin() + 64));
    // The car: player 1's near model relocated, the stale slots emptied, its texture at the
    // front-end places, its visual state set up, its bank opened and its announcer played.
    EXPECT_EQ(LW(slot(1, 0)), model);
    EXPECT_EQ(LW(slot(1, 1)), 0u);
    EXPECT_EQ(LW(slot(1, 2)), 0u);
    EXPECT_EQ(LW(0x80100000u + 16), 0x5EEDu) << "nothing written through the stale slots";
    EXPECT_EQ(LW(model + 4), model + f.layout.body);
    EXPECT_EQ(LW(LW(model + 4) + 28), 2u << 12);
    ASSERT_EQ(uploads().size(), 2u);
    EXPECT_EQ(uploads()[0].x, 640);
    EXPECT_EQ(uploads()[0].y, 449);
    EXPECT_EQ(uploads()[1].x, 832);
    EXPECT_EQ(uploads()[1].y, 256);
    EXPECT_EQ(LHU(LW(model + 4) + 64), LHU(BODY_IMAGES + 36 + 28)) << "the meshes take the texture's ids";
    EXPECT_EQ(LHU(ROWS_A + 14), 0x0100u);
    EXPECT_EQ(LHU(ROWS_B + 14), (uint32_t)((0x0100 >> 1) & 0x3DEF) | 0x8000);
    EXPECT_EQ(LW(model + 16), visual(1));
    EXPECT_EQ(LBU(visual(1) + 16), 7u);
    EXPECT_EQ(banks, (std::vector<uint32_t>{LW(r + 8), LW(r + 12), 1}));
    EXPECT_EQ(announced, std::vector<uint32_t>{1});
    // A poll while no load runs changes nothing; a status error prints a line and keeps it.
    EXPECT_EQ(call(LOAD_POLL, 1), 0u);
    sandbox_fake(game_system::CD_READ_SYNC, [](const sandbox_args&) { R[2] = 0xFFFFFFFFu; });
    kernel_console().clear();
    SB(ACTIVE, 1);
    SW(STAGE, 2);
    EXPECT_EQ(call(LOAD_POLL, 1), 0u);
    EXPECT_NE(kernel_console().find("status errors"), std::string::npos);
    EXPECT_EQ(LW(STAGE), 2u);
}

TEST_F(GameCarsFront, RequestsAboveOneOnlyKeepTheName) {
    start(standard_files());
    call(SELECT_SETUP);
    EXPECT_EQ(call(LOAD_START, 0, NAME, 2), 0u);
    EXPECT_EQ(guest_read_string(LOADS + 48), "gcar07");
    EXPECT_EQ(LBU(ACTIVE), 0u);
    // A name longer than the record's 15 characters is cut.
    guest_write_string(NAME, "gcar07abcdefghijklmnop");
    constexpr uint32_t BEHIND = 0x8011D550u; // the car-select rows, right after player 1's record
    SW(BEHIND, 0xA5A5A5A5u);
    const std::vector<uint8_t> behind = guest_read(BEHIND, 16);
    std::string log;
    call_logged(log, LOAD_START, 1, NAME, 2);
    EXPECT_EQ(guest_read_string(LOADS + 64 + 48, 64), "gcar07abcdefghi");
    EXPECT_NE(log.find("cut to 15 characters"), std::string::npos);
    EXPECT_EQ(guest_read(BEHIND, 16), behind) << "the car table behind player 1's record";
}

TEST_F(GameCarsFront, FilesThatCannotBeReadEndTheLoadAndKeepOrDropThePreviousCar) {
    struct refusal_case {
        const char* what;
        uint32_t model_bytes;
        bool leave_out_bank;
        bool fail_stage_2;
        const char* log;
        bool previous_stays;
    } cases[] = {
        {"a model larger than its buffer", 0x4801, false, false, "does not fit its 18432-byte buffer", true},
        {"a missing bank header", 0, true, false, "is missing", true},
        {"a read that cannot start", 0, false, true, "could not be read", false},
    };
    for (const auto& c : cases) {
        cars_reset();
        SetUp();
        front_files f = standard_files(c.model_bytes);
        start(f);
        if (c.leave_out_bank) guest_data_plant_string("front_bank_name_format", "%sq.bnk"); // no such file
        call(SELECT_SETUP);
        SW(slot(0, 0), 0x80170000u);
        for (uint32_t i = 0; i < 16; i++) SW(block(0, 0) + 4 * i, 0xC0DE0000u + i);
        if (c.fail_stage_2) fail_read = 3;
        std::string log;
        ::testing::internal::CaptureStderr();
        uint32_t started = call(LOAD_START, 0, NAME, 0);
        for (int poll = 0; poll < 8; poll++) call(LOAD_POLL, 0);
        log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.log), std::string::npos) << c.what << ": " << log;
        EXPECT_EQ(LBU(ACTIVE), 0u) << c.what;
        EXPECT_TRUE(announced.empty()) << c.what << ": no build";
        EXPECT_EQ(LW(slot(0, 0)), c.previous_stays ? 0x80170000u : 0u) << c.what;
        if (c.previous_stays) {
            EXPECT_EQ(started, 0u) << c.what;
            EXPECT_EQ(LW(block(0, 0)), 0xC0DE0000u) << c.what << ": nothing was read";
        }
        pkg.stop();
    }
}

TEST_F(GameCarsFront, PictureExpansionRunLengths) {
    struct rle_case {
        std::vector<uint16_t> words;
        int32_t bytes; // -1: 2 x the words
        std::vector<uint16_t> first;
        int32_t last; // the picture's last pixel when it is reached, else -1
    } cases[] = {
        {{5, 6, 7}, -1, {5, 6, 7, 0xEEEE}, -1},
        {{0xFFFF, 3, 9}, -1, {0, 0, 0, 9, 0xEEEE}, -1},
        {{0xFFFF, 0, 9}, -1, {9, 0xEEEE}, -1},     // the pair 0xFFFF, 0 writes nothing
        {{5, 6, 7}, 5, {5, 6, 0xEEEE}, -1},        // an odd byte length ignores its last byte
        {{5, 6}, 0, {0xEEEE}, -1},
        {{0xFFFF, 12288, 7}, -1, {0, 0}, 0},   // stops at the picture's 12288 pixels
        {{0xFFFF, 12287, 7, 8}, -1, {0, 0}, 7},
        // Runs that cross the picture's end stop inside the run, at its last pixel.
        {{5, 0xFFFF, 12288, 7}, -1, {5, 0}, 0},
        {{0xFFFF, 100, 0xFFFF, 0xFFFE}, -1, {0, 0}, 0},
    };
    constexpr uint32_t SRC = 0x80090000u, OUT = 0x80140000u;
    for (const auto& c : cases) {
        for (uint32_t i = 0; i < 12300; i++) SH(OUT + 2 * i, 0xEEEE);
        for (uint32_t i = 0; i < c.words.size(); i++) SH(SRC + 2 * i, c.words[i]);
        R[4] = c.bytes < 0 ? 2 * (uint32_t)c.words.size() : (uint32_t)c.bytes;
        R[5] = SRC;
        R[7] = OUT;
        sandbox_call(EXPAND);
        for (uint32_t i = 0; i < c.first.size(); i++) EXPECT_EQ(LHU(OUT + 2 * i), c.first[i]) << c.words[0] << " " << i;
        EXPECT_EQ(LHU(OUT + 2 * 12288), 0xEEEEu) << "nothing past the picture";
        if (c.last >= 0) {
            EXPECT_EQ(LHU(OUT + 2 * 12287), (uint32_t)c.last);
        }
    }
}

TEST_F(GameCarsFront, PreviewIsExpandedUploadedAndDrawnFromThePlayersRows) {
    std::vector<uint16_t> pic = {0x1111, 0xFFFF, 190, 0x2222, 0x3333};
    start(standard_files(), {{"CARPREPAK", preview_pack({{}, {}, {}, {}, {}, {}, {}, pic})}});
    call(PREVIEW_PACK);
    EXPECT_EQ(call(PREVIEW_UPLOAD, 0x101, NAME), 1u);
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(uploads()[0].x, 704);
    EXPECT_EQ(uploads()[0].y, 320);
    EXPECT_EQ(uploads()[0].w, 192);
    EXPECT_EQ(uploads()[0].h, 64);
    uint32_t buffer = uploads()[0].data;
    EXPECT_EQ(LHU(buffer), 0x1111u);
    EXPECT_EQ(LHU(buffer + 2 * 191), 0x2222u) << "after 190 transparent pixels";
    EXPECT_LT(buffer, SANDBOX_SP) << "the picture's buffer is in the routine's own frame";
    EXPECT_GE(buffer, SANDBOX_SP - 24616);
    EXPECT_EQ(holds(), (std::vector<std::string>{"hold", "resume"}));
    uint32_t rec = PREVIEWS + 36;
    EXPECT_EQ(LHU(rec + 8), 192u);
    EXPECT_EQ(LHU(rec + 10), 64u);
    EXPECT_EQ(LHU(rec + 30), (704u >> 6) | 0x100u | 0x10u) << "15-bit page of (704, 320)";
    // Drawn from player 1's rows 64..127 of its page.
    SW(OT0, OT_END);
    EXPECT_EQ(call(PREVIEW_DRAW, 1, 191, 61), 0u);
    std::vector<uint32_t> at = packets_at(0);
    ASSERT_EQ(at.size(), 1u);
    uint32_t q = at[0];
    EXPECT_EQ(LW(q + 4), 0x2CFFFFFFu);
    EXPECT_EQ(LBU(q + 3), 9u);
    EXPECT_EQ(LW(q + 8), 61u << 16 | 191u);
    EXPECT_EQ(LW(q + 16), 61u << 16 | (191u + 192));
    EXPECT_EQ(LW(q + 32), (61u + 64) << 16 | (191u + 192));
    EXPECT_EQ(LHU(q + 12), 64u << 8) << "u 0, v 64";
    EXPECT_EQ(LHU(q + 36), (128u << 8) | 192u);
    EXPECT_EQ(LHU(q + 22), LHU(rec + 30));
    // No packet space: nothing drawn.
    SW(BYTES_LEFT, 39);
    SW(OT0, OT_END);
    EXPECT_EQ(call(PREVIEW_DRAW, 1, 0, 0), 0u);
    EXPECT_TRUE(packets_at(0).empty());
    EXPECT_EQ(call(PREVIEW_ALWAYS, 0x7F), 1u);
}

TEST_F(GameCarsFront, HeaderBlocksByNameAndNamesNoCarHas) {
    start(standard_files(), {{"CARHDPK", header_pack(8)}});
    call(HEADER_PACK);
    EXPECT_EQ(call(HEADERS_BY_NAME, NAME, DEST, DEST + 400), 1u);
    EXPECT_EQ(LW(DEST), 0x7000u);
    EXPECT_EQ(LW(DEST + 4 * 76), 0x7000u + 76);
    EXPECT_EQ(LW(DEST + 400), 0x5EC00000u);
    EXPECT_EQ(LW(DEST + 400 + 60), 0x5EC0000Fu);
    // A name no registered car has: nothing copied, nothing uploaded, one log line each.
    guest_write_string(NAME, "nosuchcar");
    SW(DEST, 0xD00D);
    SW(PREVIEWS + 36 + 8, 0x1234);
    std::string log;
    EXPECT_EQ(call_logged(log, HEADERS_BY_NAME, NAME, DEST, DEST + 400), 1u);
    EXPECT_NE(log.find("no registered car is named \"nosuchcar\""), std::string::npos) << log;
    EXPECT_EQ(LW(DEST), 0xD00Du);
    EXPECT_EQ(call_logged(log, PREVIEW_UPLOAD, 1, NAME), 1u);
    EXPECT_NE(log.find("nothing changed"), std::string::npos);
    EXPECT_TRUE(uploads().empty());
    EXPECT_EQ(LW(PREVIEWS + 36 + 8), 0x1234u);
    // The race car header block.
    SW(0x8011D8B0u + 20 * 3 + 12, 0xABC);
    EXPECT_EQ(call(RACE_HEADER, 0x203), 0xABCu);
}

TEST_F(GameCarsFront, ALoadWithoutABufferIsRefused) {
    start(standard_files(), {}, 0x10000);
    call(SELECT_SETUP);
    EXPECT_EQ(LW(BUFFERS + 16 + 4), 0u) << "the heap gave player 1 no texture buffer";
    std::string log;
    EXPECT_EQ(call_logged(log, LOAD_START, 1, NAME, 0), 0u);
    EXPECT_NE(log.find("has no buffer"), std::string::npos) << log;
    EXPECT_EQ(LBU(ACTIVE), 0u);
    // The stage routines alone: stages above 3 start and check nothing.
    EXPECT_EQ(call(STAGE_START, 0, block(0, 0), 4), 0u);
    EXPECT_EQ(call(STAGE_CHECK, 0, block(0, 0), 4), 0u);
    EXPECT_EQ(call(STAGE_CHECK, 0, block(0, 0), 3), 1u);
}

} // namespace
