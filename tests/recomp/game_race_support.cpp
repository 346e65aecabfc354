#include "tests/recomp/game_race_support.h"

#include <cstdio>

#include "runtime/core/race_hooks.h"
#include "runtime/mods/car_catalog.h"
#include "runtime/net/netplay_state.h"
#include "tests/recomp/lib_pad_support.h"
#include "tests/support/guest_data.h"
#include "tests/support/guest_library.h"
#include "tests/support/recorders.h"

namespace race_test {

namespace {

// The input module's entries the planted dispatch tables name: the record reader's field
// entries by record offset (kinds 0..12 read offsets 0, 2, ... 14, then 16..20) and its
// button entry, the first-byte tests of slots +0 and +48.
constexpr uint32_t FIELD_ENTRIES[13] = {0x8001B290u, 0x8001B260u, 0x8001B320u, 0x8001B2F0u, 0x8001B1A0u,
                                        0x8001B1D0u, 0x8001B200u, 0x8001B230u, 0x8001B2C0u, 0x8001B350u,
                                        0x8001B380u, 0x8001B3B0u, 0x8001B3E0u};
constexpr uint32_t READER_BUTTON = 0x8001B410u;
constexpr uint32_t ANY_FIRST_BYTE = 0x8001AC28u, PLAYER_FIRST_BYTE = 0x8001AF28u;
constexpr uint32_t MAP_SIZE = 116, BUFFER_SIZE = 34, MAP_SELECT = 0x800D0C60u, RESET_DONE = 0x800D24F4u;

// The logical buttons' masks on the pads' first byte: pause (13) on START, the skip and
// leave button (18) on UP, the other leave condition (26) on LEFT; the rest on nothing.
uint32_t race_mask(uint32_t k) {
    if (k == 13) return 1u << 3;
    if (k == 18) return 1u << 4;
    if (k == 26) return 1u << 7;
    return 0;
}

} // namespace

std::string label_text(int k) {
    char text[16];
    std::snprintf(text, sizeof text, "step %d", k);
    return text;
}

uint32_t RaceRig::call(uint32_t addr, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    R[4] = a0;
    R[5] = a1;
    R[6] = a2;
    R[7] = a3;
    return sandbox_call(addr);
}

// Offline: every seam of the online layer at its default, no session.
void online_seams_off(void) {
    race_hooks_set_defaults();
    car_hooks_set_defaults();
    multiplayer_race_mode = 0;
    net.options.mode = NETPLAY_MODE_NONE;
    net.local_player = 0;
}

void RaceRig::SetUp() {
    guest_runtime_reset();
    kernel_recorder_start(true);
    plant_console_output();
    online_seams_off();
    log.clear();
    answers.clear();

    // The system core: its engine table and the input module's table installed, the heap
    // over a free stretch of RAM, a seed, the frame clock slot of the system table.
    // The controller driver initialised over the game's two receive buffers (not started: the
    // tests plant what its polls would leave there).
    pad::plant_driver_data();
    call(pad::INIT, pad::BUFFER[0], pad::BUFFER[1]);
    call(ENGINE_INSTALL);
    call(INPUT_INSTALL);
    SW(SYSTEM_TABLE + 184, FRAME_CLOCK_GET);
    SW(AUDIO_TABLE + 0, EFFECT);
    SW(HEAP_BASE, HEAP_START);
    SW(HEAP_END, HEAP_STOP);
    call(KERNEL_HEAP_SETUP, HEAP_START, HEAP_STOP - HEAP_START);
    SW(RANDOM_SEED, 0x2468ACE1u);
    set_clock(0);

    // The race's data of the executable, texts as readable stand-ins.
    guest_data_plant("race_state_handler_table");
    guest_data_plant("race_points_table");
    guest_data_plant_string("race_print_format", "%s: %d KB\n");
    for (int k = 1; k <= 18; k++) guest_data_plant_string("race_step_label_" + std::to_string(k), label_text(k));

    // The input module's dispatch tables and the race's button masks.
    for (uint32_t k = 0; k < 13; k++) SW(READER_DISPATCH + 4 * k, FIELD_ENTRIES[k]);
    SW(READER_DISPATCH + 4 * 13, READER_BUTTON);
    for (uint32_t k = 0; k < 28; k++) {
        SW(CONDITION_DISPATCH + 4 * k, ANY_FIRST_BYTE);
        SW(PLAYER_BUTTON_DISPATCH + 4 * k, PLAYER_FIRST_BYTE);
    }
    for (uint32_t m = 0; m < 2; m++) {
        for (uint32_t k = 0; k < 28; k++) SW(BUTTON_MAPS + MAP_SIZE * m + 4 * k, race_mask(k));
        SW(BUTTON_MAPS + MAP_SIZE * m + 112, 0); // vibration off
        SB(MAP_SELECT + m, m);
        SB(RESET_DONE + m, 1);
    }
    plant_pads();
    install_doubles();
}

void RaceRig::TearDown() { online_seams_off(); }

std::vector<std::string> RaceRig::names() const {
    std::vector<std::string> v;
    for (const auto& l : log) v.push_back(l.name);
    return v;
}

std::vector<logged> RaceRig::calls_of(const std::string& name) const {
    std::vector<logged> v;
    for (const auto& l : log)
        if (l.name == name) v.push_back(l);
    return v;
}

void RaceRig::double_of(uint32_t addr, const std::string& name, uint32_t v0) {
    sandbox_fake(addr, [this, name, v0](const sandbox_args& a) {
        log.push_back({name, a.a[0], a.a[1], a.a[2]});
        auto it = answers.find(name);
        uint32_t answer = it != answers.end() ? it->second : v0;
        if (answer != 0xFFFFFFFFu) R[2] = answer;
    });
}

void RaceRig::plant_setup(const std::vector<uint32_t>& kinds, uint32_t flags, uint32_t laps, uint32_t gates,
                          const std::vector<uint32_t>& slots) {
    for (uint32_t i = 0; i < 128; i++) SB(SETUP + i, 0);
    SW(SETUP + 0, flags);
    SB(SETUP + 23, 7);
    SB(SETUP + 24, (uint32_t)kinds.size());
    SB(SETUP + 25, laps);
    SB(SETUP + 26, gates);
    uint32_t human = 0;
    for (uint32_t i = 0; i < kinds.size(); i++) {
        uint32_t e = SETUP + 36 + 13 * i;
        SB(e + 9, kinds[i]);
        SB(e + 11, i < slots.size() ? slots[i] : (kinds[i] == 1 ? human : 0));
        if (kinds[i] == 1) human++;
    }
}

void RaceRig::plant_pads(void) {
    for (int p = 0; p < 2; p++) {
        uint32_t b = PAD_BUFFERS + BUFFER_SIZE * (uint32_t)p;
        SB(b + 0, 0x00);
        SB(b + 1, 0x41);
        SB(b + 2, 0xFF);
        SB(b + 3, 0xFF);
        for (uint32_t i = 4; i < 8; i++) SB(b + i, 0x80);
    }
}

void RaceRig::hold(int port, uint16_t pad_bits) {
    uint32_t b = PAD_BUFFERS + BUFFER_SIZE * (uint32_t)port;
    SB(b + 2, (uint8_t)~pad_bits);
    SB(b + 3, (uint8_t)~(pad_bits >> 8));
}

void RaceRig::set_clock(uint32_t ms) { SW(FRAME_CLOCK, ms); }
uint32_t RaceRig::frame_clock(void) { return LW(FRAME_CLOCK); }

void RaceRig::frame_at(uint32_t now) {
    set_clock(now);
    call(RACE_UPDATE);
}

void RaceRig::install_doubles(void) {
    // The actors' array.
    sandbox_fake(ACTOR_ADDRESS, [](const sandbox_args& a) {
        R[2] = actor(a.a[0] & 0xFFu);
        R[3] = ACTORS;
    });
    // Race start's chain and what follows it.
    double_of(RACE_LOAD, "race load");
    double_of(0x80061E04u, "hud start");
    double_of(0x80034FD0u, "audio start");
    double_of(LEVEL_LOAD, "level load");
    double_of(0x8007EFF4u, "animations start");
    double_of(0x8007B19Cu, "racing line");
    double_of(0x8004C334u, "collision start");
    double_of(0x80068228u, "display start");
    double_of(0x800797F0u, "drivers start");
    // The cars: six records cleared, bit 0 of the flags for the humans, a loading step each.
    sandbox_fake(CAR_SETUP, [this](const sandbox_args& a) {
        log.push_back({"cars", a.a[0], 0, 0});
        uint32_t n = LBU(a.a[0] + 24);
        for (uint32_t i = 0; i < 6 * ACTOR_SIZE; i += 4) SW(ACTORS + i, 0);
        for (uint32_t i = 0; i < n && i < 6; i++) {
            uint32_t kind = LBU(a.a[0] + 36 + 13 * i + 9);
            SW(actor(i) + 4, kind == 1 ? 1 : kind == 2 ? 2 : 0);
            SB(actor(i), i);
        }
        for (uint32_t i = 0; i < n; i++) guest_call(LOADING_STEP);
        auto it = answers.find("cars");
        R[2] = it != answers.end() ? it->second : 1;
    });
    double_of(0x80036830u, "cameras start");
    double_of(0x8006B2A8u, "props start");
    double_of(0x80067418u, "pickups start");
    double_of(0x8007C7A0u, "loose start");
    double_of(0x800350D4u, "sound sources");
    double_of(RACE_LOAD_FINISH, "race load finish");
    double_of(CAMERA_RESET, "camera reset", 0xFFFFFFFFu);
    sandbox_fake(FLY_BY, [this](const sandbox_args&) {
        log.push_back({"fly-by", 0, 0, 0});
        R[2] = fly_by_ms;
    });
    double_of(RACE_VIEW, "race view", 0xFFFFFFFFu);
    double_of(WORLD_STEP, "world step", 0xFFFFFFFFu);
    double_of(LINK_DRIVERS, "link drivers", 0xFFFFFFFFu);
    // Race end's chain.
    double_of(RACE_UNLOAD, "race unload");
    double_of(0x8007C824u, "loose end");
    double_of(0x80067708u, "pickups end");
    double_of(0x8006B690u, "props end");
    double_of(0x800369DCu, "cameras end");
    double_of(0x80035340u, "audio end");
    double_of(0x8003C8CCu, "cars end");
    double_of(0x80079E50u, "drivers end");
    double_of(0x800682DCu, "display end");
    double_of(0x8004C3E8u, "collision end");
    double_of(0x8007B35Cu, "racing line end");
    double_of(0x8007F150u, "animations end");
    double_of(0x80062094u, "hud end");
    double_of(BACK_TO_MENUS, "back to menus");
    // The ticks and the frame.
    sandbox_fake(ACTOR_LEVELS, [](const sandbox_args& a) {
        SB(a.a[1], 100);
        SB(a.a[2], 200);
    });
    double_of(DRIVER_TICK, "driver tick", 0xFFFFFFFFu);
    double_of(PROPS_TICK, "props tick", 0xFFFFFFFFu);
    double_of(LOOSE_TICK, "loose tick", 0xFFFFFFFFu);
    double_of(CAMERA_TICK, "camera tick", 0xFFFFFFFFu);
    double_of(PICKUP_TICK, "pickup tick", 0xFFFFFFFFu);
    double_of(AUDIO_FRAME, "audio frame", 0xFFFFFFFFu);
    double_of(ANIMATIONS, "animations", 0xFFFFFFFFu);
    double_of(HUD_MODE, "hud mode", 0xFFFFFFFFu);
    double_of(DRAW_FRAME, "draw", 0xFFFFFFFFu);
    double_of(VIEW_REQUEST, "view request", 0xFFFFFFFFu);
    double_of(DISPLAY_TOGGLE, "display toggle", 0xFFFFFFFFu);
    // Phases, results and pause.
    double_of(EFFECT, "effect", 0xFFFFFFFFu);
    double_of(FINISH_ORDER, "finish order", 0xFFFFFFFFu);
    double_of(BEST_LAP_CAR, "best lap car", 0xFFFFFFFFu);
    double_of(SILENCE, "silence", 0xFFFFFFFFu);
    sandbox_fake(REMAINING, [this](const sandbox_args& a) { R[2] = remaining[(a.a[0] & 0xFFu) % 6]; });
    sandbox_fake(LAP_LENGTH_WORD, [this](const sandbox_args&) { R[2] = lap_length_word; });
    double_of(PAUSE_PLAYER, "pause player", 0xFFFFFFFFu);
    double_of(AUDIO_PAUSE, "audio pause", 0xFFFFFFFFu);
    double_of(AUDIO_RESUME, "audio resume", 0xFFFFFFFFu);
    double_of(PAUSE_MENU_OPEN, "pause menu open", 0xFFFFFFFFu);
    double_of(PAUSE_MENU_CLOSE, "pause menu close", 0xFFFFFFFFu);
    sandbox_fake(PAUSE_MENU_TICK, [this](const sandbox_args&) {
        log.push_back({"pause menu tick", 0, 0, 0});
        R[2] = pause_menu_result;
    });
    // The replay sections: 16 bytes each while they fit.
    for (uint32_t s : {0u, 2u, 3u, 4u}) {
        sandbox_fake(WRITERS[s], [](const sandbox_args& a) { R[2] = a.a[1] >= 16 ? 16 : 0; });
        double_of(READERS[s], "reader " + std::to_string(s), 0xFFFFFFFFu);
    }
    // Pass-through records of the system core's loading bar and random draws; the bar's
    // packet goes nowhere.
    sandbox_fake(DRAW_PRIM);
    void (*bar)(void) = *psx_slot(LOADING_BAR);
    sandbox_fake(LOADING_BAR, [this, bar](const sandbox_args& a) {
        bar_percents.push_back(a.a[0]);
        log.push_back({"bar", a.a[0], 0, 0});
        R[4] = a.a[0];
        bar();
    });
    void (*random)(void) = *psx_slot(RANDOM_BELOW);
    sandbox_fake(RANDOM_BELOW, [this, random](const sandbox_args& a) {
        random_bounds.push_back(a.a[0]);
        R[4] = a.a[0];
        random();
        random_results.push_back(R[2]);
    });
    void (*print)(void) = *psx_slot(FREE_PRINT);
    sandbox_fake(FREE_PRINT, [this, print](const sandbox_args& a) {
        std::string name = "print ?";
        for (int k = 0; k < 18; k++)
            if (LABELS[k] == a.a[0]) name = "label " + std::to_string(k + 1);
        log.push_back({name, a.a[0], 0, 0});
        R[4] = a.a[0];
        print();
    });
}

} // namespace race_test
