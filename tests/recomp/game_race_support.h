// What the race session's tests share: its routines' and globals' addresses, a guest with the
// real system core (engine and input tables installed, heap, random, loading bar, clocks and
// stage byte), the real input services over planted pads, the real printf and memset, and
// doubles of every module of the other subsystems that a race calls, each logging its call.
// A synthetic frame clock drives the racing frames.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/cpu.h"
#include "tests/support/sandbox.h"

extern int multiplayer_race_mode;

namespace race_test {

// ---------------------------------------------------------------------------
// The race session's routines.
constexpr uint32_t FREE_PRINT = 0x800332A4u, RACE_START = 0x80033304u, RACE_END = 0x8003379Cu;
constexpr uint32_t RACE_UPDATE = 0x80033A24u, START_SIGNAL = 0x80033A78u, RESULTS = 0x80033AA0u;
constexpr uint32_t CASES[6] = {0x80033CC8u, 0x80033CECu, 0x80033D10u, 0x80033D34u, 0x80033D58u, 0x80033D7Cu};
constexpr uint32_t RACING_FRAME = 0x80033ED8u, PAUSE_ENTRY = 0x800346A8u, PAUSE_CLOSE = 0x800346FCu;
constexpr uint32_t PAUSE_HANDLER = 0x80034770u, RACE_OVER = 0x8003485Cu, CONTROLS = 0x80034940u;
constexpr uint32_t PHASE_GET = 0x80034E88u, LOADING_SETUP = 0x80034E94u, LOADING_STEP = 0x80034EACu;
constexpr uint32_t VIB_START = 0x8005FB74u, VIB_END = 0x8005FBA0u, VIB_TICK = 0x8005FBA8u;
constexpr uint32_t CONTACT_PULSE = 0x8005FD4Cu, COLLISION_PULSE = 0x8005FED0u;
constexpr uint32_t CLOCK_RESET = 0x80061208u, CLOCK_TICK = 0x80061214u, CLOCK_READ = 0x8006122Cu;
constexpr uint32_t CLOCK_AT_START = 0x80061238u, CLOCK_START_RESET = 0x80061244u;
constexpr uint32_t START_PROGRESS = 0x80061264u, RULES = 0x80061728u, RULES_END = 0x800617C0u;
constexpr uint32_t FINISHED_TEST = 0x800617C8u, COMPLETION = 0x80061824u;
constexpr uint32_t REPLAY_START = 0x8007FE48u, REPLAY_STOP = 0x8007FE7Cu, REPLAY_RECORD = 0x8007FEB0u;
constexpr uint32_t REPLAY_COUNT = 0x80080014u, REPLAY_PLAY = 0x80080020u;

// The system core's, input module's and libraries' routines the race meets for real.
constexpr uint32_t ENGINE_INSTALL = 0x8001E3B4u, INPUT_INSTALL = 0x8001BD88u;
constexpr uint32_t LOADING_BAR = 0x80014028u, DRAW_PRIM = 0x800A08C0u, RANDOM_BELOW = 0x800145F0u;
constexpr uint32_t KERNEL_HEAP_SETUP = 0x800A447Cu, RACE_UNLOAD = 0x80013FB0u, AFTER_UNLOAD = 0x80013FF0u;
constexpr uint32_t RACE_LOAD = 0x80013F00u, RACE_LOAD_FINISH = 0x80013F50u, BACK_TO_MENUS = 0x80014420u;
constexpr uint32_t LEVEL_LOAD = 0x8001E2C8u, PAUSE_MENU_OPEN = 0x8009CB1Cu, PAUSE_MENU_CLOSE = 0x8009CB4Cu;
constexpr uint32_t PAUSE_MENU_TICK = 0x8009CB74u, FRAME_CLOCK_GET = 0x80010E28u, VECTOR_LENGTH = 0x80026650u;
constexpr uint32_t RUMBLE = 0x8001B7B4u, PULSE = 0x8001B934u, FRAME_INPUT = 0x8001B0ECu;

// Neighbours built by other subsystems (doubles).
constexpr uint32_t ACTOR_ADDRESS = 0x8004613Cu, ACTOR_LEVELS = 0x80045FF4u, REMAINING = 0x8007973Cu;
constexpr uint32_t LAP_LENGTH_WORD = 0x8007C790u, EFFECT = 0x800157F8u, OVERLAY = 0x8001E054u;
constexpr uint32_t FINISH_ORDER = 0x80064CCCu, BEST_LAP_CAR = 0x80064CE4u, SILENCE = 0x800364CCu;
constexpr uint32_t PAUSE_PLAYER = 0x8009EADCu, AUDIO_PAUSE = 0x80036634u, AUDIO_RESUME = 0x80036758u;
constexpr uint32_t VIEW_REQUEST = 0x8003A664u, DISPLAY_TOGGLE = 0x8006545Cu;
constexpr uint32_t RACE_VIEW = 0x8003AC6Cu, CAMERA_RESET = 0x8003AC30u, FLY_BY = 0x8003ABECu;
constexpr uint32_t WORLD_STEP = 0x8004DE6Cu, LINK_DRIVERS = 0x80079CC4u;
constexpr uint32_t HUD_MODE = 0x80064B64u, DRAW_FRAME = 0x80068874u, AUDIO_FRAME = 0x800354ACu;
constexpr uint32_t ANIMATIONS = 0x8007F17Cu, DRIVER_TICK = 0x8004064Cu, PROPS_TICK = 0x8006B754u;
constexpr uint32_t LOOSE_TICK = 0x8007C894u, CAMERA_TICK = 0x800369E4u, PICKUP_TICK = 0x80068130u;
constexpr uint32_t CAR_SETUP = 0x8003BEECu;
// The replay sections' writers and readers in header order (the two reserved ones are the
// system core's and the front end's).
constexpr uint32_t WRITERS[5] = {0x8004A8FCu, 0x8006BA48u, 0x8007F6F8u, 0x8007E6E0u, 0x8003B610u};
constexpr uint32_t READERS[5] = {0x8004AEF8u, 0x8006BA58u, 0x8007F708u, 0x8007EC08u, 0x8003BAFCu};

// ---------------------------------------------------------------------------
// Globals.
constexpr uint32_t HANDLERS = 0x800D0DC8u, PREV_TIME = 0x800D0DD0u, TICK_TIME = 0x800D0DD4u;
constexpr uint32_t START_CLOCK = 0x800D0DD8u, HUMANS = 0x800D0DDCu, TIMED_FLAG = 0x800D0DE0u;
constexpr uint32_t TIMED_LENGTH = 0x800D0DE4u, RESULT_BYTE = 0x800D0DE8u, PHASE = 0x800D0DE9u;
constexpr uint32_t CLEARED_WORD = 0x800D0DECu, TIMERS = 0x800D0E2Cu, CLOCK = 0x800D0E34u;
constexpr uint32_t CLOCK_START = 0x800D0E38u, BYTE_COPY = 0x800D0E3Cu, LAPS = 0x800D0E40u;
constexpr uint32_t GATES = 0x800D0E44u, LAP_LENGTH = 0x800D0E48u, SINGLE_LAP = 0x800D0E4Cu;
constexpr uint32_t TIMED = 0x800D0E4Du, GATES_ONLY = 0x800D0E4Eu;
constexpr uint32_t RESULTS_STAMP = 0x800D25E8u, ACTOR_COUNT = 0x800D25ECu, VIEW_FINISHED = 0x800D25F0u;
constexpr uint32_t VIEW_ACTOR = 0x800D25F2u, POINTS = 0x800D25F8u, INTRO_END = 0x800D2600u;
constexpr uint32_t COUNT_FLAGS = 0x800D2604u, FREEZE = 0x800D2607u, NO_PAUSE = 0x800D2608u;
constexpr uint32_t LATCH = 0x800D2609u, PAUSE_REQUEST = 0x800D260Au, ARMED = 0x800D260Bu;
constexpr uint32_t PENDING = 0x800D260Cu, CLEARED_WORD_2 = 0x800D2610u, STEP_TOTAL = 0x800D2614u;
constexpr uint32_t STEPS_DONE = 0x800D2618u, STATE = 0x800D261Cu, SPARE_WORDS = 0x80128E6Cu;
constexpr uint32_t SNAPSHOTS = 0x800D2718u, BYTES_USED = 0x800D271Cu, LAST_SNAPSHOT = 0x800D2720u;
constexpr uint32_t REPLAY_BUFFER = 0x80135A18u, SETTINGS = 0x80136A18u, POINTS_TABLE = 0x800CDF74u;
constexpr uint32_t PRINT_FORMAT = 0x800CDDF4u;
constexpr uint32_t LABELS[18] = {0x800CDE04u, 0x800CDE18u, 0x800CDE28u, 0x800CDE3Cu, 0x800CDE4Cu, 0x800CDE60u,
                                 0x800CDE74u, 0x800CDE88u, 0x800CDE9Cu, 0x800CDEB0u, 0x800CDEC0u, 0x800CDED4u,
                                 0x800CDEECu, 0x800CDF00u, 0x800CDF14u, 0x800CDF2Cu, 0x800CDF4Cu, 0x800CDF5Cu};
// Other subsystems' words the race reaches through their routines.
constexpr uint32_t FRAME_CLOCK = 0x800D240Cu, STAGE = 0x800D246Cu, OVERLAY_BYTE = 0x800D2510u;
constexpr uint32_t FRAME_TIME_WORD = 0x800D0CF8u, PAUSE_BYTE = 0x800D0BE4u, RANDOM_SEED = 0x80142388u;
constexpr uint32_t ENGINE_TABLE = 0x8012FD30u, INPUT_TABLE = 0x8012FCDCu, AUDIO_TABLE = 0x8012FE54u;
constexpr uint32_t SYSTEM_TABLE = 0x8011DF28u, HEAP_BASE = 0x800D2450u, HEAP_END = 0x800D2454u;
constexpr uint32_t INPUT_RECORDS = 0x8011B2B8u, PAD_BUFFERS = 0x8011B388u, BUTTON_MAPS = 0x8011B3D8u;
constexpr uint32_t READER_DISPATCH = 0x800CDABCu, PLAYER_BUTTON_DISPATCH = 0x800CDA4Cu;
constexpr uint32_t CONDITION_DISPATCH = 0x800CD9DCu;

// Records of the test.
constexpr uint32_t ACTORS = 0x80128FCCu, ACTOR_SIZE = 2352;
constexpr uint32_t SETUP = 0x80138C94u, BLOCK = 0x80138D14u;
constexpr uint32_t HEAP_START = 0x80150000u, HEAP_STOP = 0x801A0000u;

inline uint32_t actor(uint32_t i) { return ACTORS + ACTOR_SIZE * i; }
inline uint32_t result_entry(uint32_t i) { return BLOCK + 28 + 44 * i; }
// The text planted for step label k (1..18).
std::string label_text(int k);

// Pad buttons (pad_bits) the tests press, and the logical buttons the race asks for.
constexpr uint16_t PAD_START = 1 << 3, PAD_CROSS = 1 << 14, PAD_TRIANGLE = 1 << 12, PAD_SELECT = 1 << 0;

// ---------------------------------------------------------------------------
// The rig.

// A call of a double: its name and its first arguments.
struct logged {
    std::string name;
    uint32_t a0, a1, a2;
};

// Offline: every seam of the online layer at its default, no session.
void online_seams_off(void);

class RaceRig : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Calls a routine with up to four arguments through the sandbox; v0.
    static uint32_t call(uint32_t addr, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0);

    // The doubles' log, by name, in call order.
    std::vector<std::string> names() const;
    std::vector<logged> calls_of(const std::string& name) const;
    size_t count_of(const std::string& name) const { return calls_of(name).size(); }
    // Installs a logging double for addr answering v0 (0xFFFFFFFF: leave v0 as scrambled).
    void double_of(uint32_t addr, const std::string& name, uint32_t v0 = 1);
    // Sets the answer of a double installed by the rig.
    void answer(const std::string& name, uint32_t v0) { answers[name] = v0; }

    // A set-up record: n racers, the kinds and view slots of each, flags, laps, gates.
    void plant_setup(const std::vector<uint32_t>& kinds, uint32_t flags = 0, uint32_t laps = 3, uint32_t gates = 4,
                     const std::vector<uint32_t>& slots = {});
    // Pads on both ports, present, with nothing held; the button maps of the race.
    void plant_pads(void);
    void hold(int port, uint16_t pad_bits);

    // The synthetic frame clock.
    static void set_clock(uint32_t ms);
    static uint32_t frame_clock(void);

    // One racing frame at frame clock `now` through the race update.
    void frame_at(uint32_t now);

    std::vector<logged> log;
    std::map<std::string, uint32_t> answers;
    std::vector<uint32_t> bar_percents;    // every loading-bar call's a0
    std::vector<uint32_t> random_bounds;   // every random draw's bound
    std::vector<uint32_t> random_results;  // and what it answered
    uint32_t fly_by_ms = 0;
    uint32_t pause_menu_result = 0;        // what the pause menu's tick answers
    uint32_t remaining[6] = {0};           // the AI's remaining-distance word per car
    uint32_t lap_length_word = 1000;

private:
    void install_doubles(void);
};

} // namespace race_test
