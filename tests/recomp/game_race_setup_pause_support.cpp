// The pause menu's test support (see game_race_setup_pause_support.h).
#include "tests/recomp/game_race_setup_pause_support.h"

#include "tests/support/guest_data.h"

// Plants a small pause menu in guest memory and puts host spies where the menu's code looks up its
// services, so tests can run the real routines and read back what they asked for. The set-up
// writes the page layouts, fills the service slots and finally asks the game for the record with
// the volumes. Spies answer from fixture members, which a test changes between calls, and write to
// logs it compares. Events for the pause machine are logged and then passed to the game's own
// post, so the machine still moves. The other helpers read lines and glyphs back and compute the
// expected centred positions.
void F_8006baac(void); // the game's post

namespace pause_test {

namespace {
// The layouts and lines take 5 * 32 + 19 * 24 = 616 bytes from here, well short of TABLE. Check
// that sum again when pages grow.
constexpr uint32_t BUILD = 0x80064000u; // layouts and their lines
constexpr uint32_t TABLE = 0x80066000u; // the pause machine's state table
// A spy's address is its base plus the slot's offset, so the ranges must stay apart: the engine's
// run to 0x80016000 + 288 = 0x80016120, below the input's base.
constexpr uint32_t ENGINE_SPY = 0x80016000u, INPUT_SPY = 0x80016800u, AUDIO_SPY = 0x80016C00u;
constexpr uint32_t VOLUME_SPY = 0x80016E00u, VIEWS = 0x80068540u, KERNING = 0x8007F8D4u;
constexpr uint32_t SYSTEM = frontend_test::SYSTEM_TABLE, INPUT = frontend_test::INPUT_TABLE;
constexpr uint32_t AUDIO = frontend_test::AUDIO_TABLE;
} // namespace

std::vector<uint32_t> pause_posts;

// Pages 2 and 3 list no frames here, so loops over this table skip them; their tests use
// SOUND_FRAMES and JUKEBOX_FRAMES instead.
const page_routines PAGE_ROUTINES[5] = {
    {0x8009ED04u, 0x8009ED2Cu, {0x8009EDA4u, 0x8009EDDCu, 0x8009EE14u, 0x8009EE4Cu}},
    {0x8009EE84u, 0x8009EEACu, {0x8009EED4u, 0x8009EF0Cu}},
    {0x8009EF44u, 0x8009EF6Cu, {}},
    {JUKEBOX_PLACE, JUKEBOX_FLY_IN, {}},
    {0x8009EBE8u, 0x8009EBC0u, {0x8009EB88u, 0x8009EB50u}},
};

// The texts are picked for their edge cases: 201 and 202 must be turned to upper case, 205 gives a
// line without glyphs, and 214 holds the kerned pair "AV".
const std::map<uint32_t, std::string> PAGE_TEXTS = {
    {200, "PAUSA"},   {201, "seguir"}, {202, "Sonido"}, {203, "MUSICA"}, {204, "SALIR"},
    {205, ""},        {206, "SI"},     {207, "NO"},     {208, "SONIDO"}, {209, "EFECTOS"},
    {210, "MUSICA"},  {211, "VOZ"},    {212, "JUKEBOX"}, {213, "SIGUIENTE"}, {214, "AVAL"},
    {215, "FIN"},     {216, "SEGURO"}, {217, "SALIR"},  {218, "VOLVER"},
};

const page_spec PAGES[5] = {
    {{{200, 0, 384, 40, 0}}, {{201, 0, 384, 80, 1}, {202, 0, 384, 100, 1}, {203, 0, 384, 120, 2}, {204, 0, 384, 140, 1}}},
    {{{205, 0, 384, 40, 0}, {216, 0, 384, 60, 1}}, {{206, 0, 384, 80, 1}, {207, 0, 384, 100, 1}}},
    {{{208, 0, 384, 40, 0}}, {{209, 0, 400, 80, 1}, {210, 0, 384, 100, 0}, {211, 100, 200, 120, 1}}},
    {{{212, 0, 384, 40, 0}}, {{213, 0, 384, 80, 1}, {214, 0, 384, 100, 0}}},
    {{{215, 0, 384, 40, 2}}, {{217, 0, 384, 80, 1}, {218, 0, 384, 100, 1}}},
};

void PauseMenuTest::SetUp() {
    RaceSetupTest::SetUp();
    frontend_test::plant_text_lines(PAGE_TEXTS);
    // The five pages.
    uint32_t at = BUILD;
    page_layouts.clear();
    // Writes the lines one after another at the running address and returns where the first
    // begins, which the layout stores as its pointer. The caller must therefore move past the
    // layout's 32 bytes first.
    auto lines = [&at](const std::vector<line_spec>& specs) {
        uint32_t a = at;
        for (const line_spec& l : specs) {
            // Zeroing also clears the glyph count at +2 and the glyph pointer at +4. A build keeps
            // a line whose pointer is set, so a stale one from an earlier set-up would stop the
            // text from being built.
            for (uint32_t k = 0; k < 24; k++) SB(at + k, 0);
            SH(at + 0, l.line);
            SH(at + 8, (uint32_t)(uint16_t)l.left);
            SH(at + 10, (uint32_t)(uint16_t)l.right);
            SH(at + 12, (uint32_t)(uint16_t)l.y);
            SB(at + 19, l.style);
            at += 24;
        }
        return a;
    };
    for (uint32_t k = 0; k < 5; k++) {
        uint32_t layout = at;
        at += 32;
        for (uint32_t i = 0; i < 32; i++) SB(layout + i, 0);
        // A layout holds the caption count at +8 and their address at +12, then the item count at
        // +16 and their address at +20.
        SB(layout + 8, (uint32_t)PAGES[k].captions.size());
        SW(layout + 12, lines(PAGES[k].captions));
        SB(layout + 16, (uint32_t)PAGES[k].items.size());
        SW(layout + 20, lines(PAGES[k].items));
        SW(PAGE_TABLE + 4 * k, layout);
        page_layouts.push_back(layout);
    }
    guest_data_plant_string("pause_percent_format", "%d%%");
    engine.clear();
    sounds.clear();
    held.clear();
    pads_present = 1;
    clock = 1000;
    current_song = 2;
    log_glyphs = true;
    // The engine's services.
    for (uint32_t slot = 0; slot <= 288; slot += 4) {
        // Every slot from 0 to 288 gets a spy address of its own, so the handler knows from its
        // captured slot which service was called.
        SW(ENGINE_TABLE + slot, ENGINE_SPY + slot);
        sandbox_fake(ENGINE_SPY + slot, [this, slot](const sandbox_args& a) {
            // R[2] carries the result back to the guest; services without an answer of their own
            // return 0.
            R[2] = 0;
            switch (slot) {
            case 0: R[2] = clock; return;
            case 4:
                engine.push_back("random " + std::to_string(a.a[0]));
                // The highest value in the range makes random points predictable: 384 gives 383
                // and 240 gives 239.
                R[2] = a.a[0] - 1;
                return;
            case 64: R[2] = char_width(a.a[1]); return;
            case 68:
                EXPECT_EQ(a.a[0], 0u) << "font slot 0";
                // Coordinates are cut to signed 16 bits, so a glyph left of the screen is logged
                // with a negative x. The width is returned even with the log off, because the
                // caller advances by it.
                if (log_glyphs)
                    engine.push_back(std::string("glyph ") + (char)a.a[1] + " " + std::to_string((int16_t)a.a[2]) + " " +
                                     std::to_string((int16_t)a.a[3]));
                R[2] = char_width(a.a[1]);
                return;
            case 72:
                engine.push_back("colour " + std::to_string(a.a[0]) + " " + std::to_string(a.a[1]) + " " +
                                 std::to_string(a.a[2]));
                return;
            case 244: engine.push_back("dim " + std::to_string(a.a[3])); return;
            default: engine.push_back("engine +" + std::to_string(slot)); return;
            }
        });
    }
    sandbox_fake(VIEWS, [this](const sandbox_args&) { engine.push_back("views"); });
    // The pair lookup: only "AV" is kerned.
    sandbox_fake(KERNING, [](const sandbox_args& a) {
        // The kerning goes back as an unsigned byte, 254 for -2, so the caller has to extend its
        // sign.
        R[2] = a.a[1] == 'A' && a.a[2] == 'V' ? (uint32_t)(uint8_t)KERN_AV : 0;
    });
    // The input's services.
    for (uint32_t slot : {4u, 48u, 52u}) {
        SW(INPUT + slot, INPUT_SPY + slot);
        sandbox_fake(INPUT_SPY + slot, [this, slot](const sandbox_args& a) {
            R[2] = 0;
            if (slot == 48) {
                // The key is pad and button; a pair missing from the map counts as released, so
                // tests list just what is held.
                auto it = held.find({a.a[0], a.a[1]});
                R[2] = it == held.end() ? 0 : it->second;
            } else if (slot == 52) {
                R[2] = pads_present;
            } else {
                engine.push_back("pad frame " + std::to_string(a.a[0]));
            }
        });
    }
    // The audio's services.
    for (uint32_t slot : {4u, 8u, 12u, 16u}) {
        SW(AUDIO + slot, AUDIO_SPY + slot);
        sandbox_fake(AUDIO_SPY + slot, [this, slot](const sandbox_args& a) {
            R[2] = 1;
            if (slot == 4) {
                EXPECT_EQ(a.a[1], 1u);
                EXPECT_EQ(a.a[2], 4096u);
                EXPECT_EQ(a.a[3], 4096u);
                sounds.push_back("click " + std::to_string(a.a[0]));
            } else if (slot == 8) {
                sounds.push_back("song " + std::to_string(a.a[0] & 0xFF));
                // Remembering the started song lets slot 12 report it, so the menu sees the effect
                // of its own request.
                current_song = a.a[0] & 0xFF;
            } else if (slot == 12) {
                R[2] = current_song;
            } else {
                sounds.push_back("stop");
            }
        });
    }
    const std::pair<uint32_t, const char*> volumes[] = {{196, "music"}, {204, "effects"}, {212, "announcer"}};
    for (const auto& v : volumes) {
        SW(SYSTEM + v.first, VOLUME_SPY + v.first);
        // The lambda outlives this loop, so it captures its own copy of the name.
        std::string name = v.second;
        sandbox_fake(VOLUME_SPY + v.first, [this, name](const sandbox_args& a) {
            sounds.push_back(name + " " + std::to_string(a.a[0] & 0xFF));
        });
    }
    // Posts to either machine are logged; the pause machine's apart.
    pause_posts.clear();
    sandbox_fake(frontend_test::POST_EVENT, [this](const sandbox_args& a) {
        if (a.a[0] == MACHINE) pause_posts.push_back(a.a[1]);
        else calls.push_back("post " + std::to_string(a.a[1]));
        // The game's post reads its arguments from R[4] and R[5], so both are set again before it
        // runs.
        R[4] = a.a[0];
        R[5] = a.a[1];
        F_8006baac();
    });
    settings = frontend_test::call(0x800693FCu);
}

// The table's address is fixed, so planting again replaces the earlier states. Open the machine
// after planting.
void PauseMenuTest::plant_machine(const std::vector<frontend_test::state_spec>& states, uint32_t final_index) {
    frontend_test::plant_machine_table(MACHINE, states, final_index, TABLE);
}

// Follows the layout's pointer to 24-byte lines; i is not checked against the count.
uint32_t PauseMenuTest::caption(uint32_t k, uint32_t i) const { return LW(page_layouts[k] + 12) + 24 * i; }
uint32_t PauseMenuTest::item(uint32_t k, uint32_t i) const { return LW(page_layouts[k] + 20) + 24 * i; }

// Decodes 10-byte records: the code at +0, then signed halves for x, y, target x and target y at
// +2 to +8. A line whose block was refused or released has a null pointer and gives an empty list,
// even if its count is not 0.
std::vector<PauseMenuTest::glyph> PauseMenuTest::glyphs(uint32_t line) const {
    std::vector<glyph> v;
    uint32_t g = LW(line + 4), n = LBU(line + 2);
    if (g == 0) return v;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t a = g + 10 * i;
        v.push_back({LBU(a), (int16_t)LHU(a + 2), (int16_t)LHU(a + 4), (int16_t)LHU(a + 6), (int16_t)LHU(a + 8)});
    }
    return v;
}

// Mirrors the centring: the right bound is capped at 384 and a kerned pair narrows the first
// letter's advance. "AVAL" between 0 and 384 has advances 6, 8, 8 and 12, 34 in total, so it
// starts at 192 - 17 = 175 and gives 175, 181, 189, 197.
std::vector<int32_t> PauseMenuTest::centred_xs(const std::string& text, int32_t left, int32_t right) const {
    if (right > 384) right = 384;
    std::vector<int32_t> adv;
    for (size_t i = 0; i < text.size(); i++) {
        int32_t w = (int32_t)char_width((uint8_t)text[i]);
        if (i + 1 < text.size() && text[i] == 'A' && text[i + 1] == 'V') w += KERN_AV;
        adv.push_back(w);
    }
    int32_t total = 0;
    for (int32_t w : adv) total += w;
    int32_t x = (left + right) / 2 - total / 2;
    std::vector<int32_t> xs;
    for (size_t i = 0; i < adv.size(); i++) {
        xs.push_back(x);
        x += adv[i];
    }
    return xs;
}

} // namespace pause_test
