// What the parts of the test-made disc share. The executable is built in the tool's own guest
// memory (the planters write through the memory map, as the tests' planters do), then its
// data range is cut out into the PS-X EXE. Every manifest item is planted from its manifest's
// values, from an entry of the tool's tables (the parts below), or not at all where the
// executable holds nothing for it (the zero-initialised data, an address with no storage).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/manifest/manifest.h"

namespace disc {

// The executable's text: from the load address to the start of the zero-initialised data,
// which the console's start-up clears and the executable therefore does not hold.
constexpr uint32_t TEXT_ADDR = 0x80010000u;
constexpr uint32_t ENTRY = 0x8009FC10u;
constexpr uint32_t GP = 0x800D0B48u;

// Room in the code range for the tables whose place is the executable's (operation tables,
// text tables, state descriptors): the translated code never reads its own code as data, so
// any place below the first data item there serves.
constexpr uint32_t ARENA_START = 0x80012000u;
constexpr uint32_t ARENA_END = 0x800A0000u;

// One entry of the tool's tables: how one item is planted. `plant` writes the item's values
// into guest memory (it may also place tables in the arena).
struct entry {
    std::string name;
    std::function<void(const manifest_item&)> plant;
};
using entries = std::vector<entry>;

// The executable starts the item at 0: a state word, a counter or a buffer the program writes
// before it reads it.
entry zero(const std::string& name);
// Values of the item's type from its first element; the rest stays 0.
entry words(const std::string& name, const std::vector<uint32_t>& values);
// A text that fits the item's room (zero-filled).
entry text(const std::string& name, const std::string& value);
// Values that a function makes (a table computed by its rule, pointers into the arena).
entry made(const std::string& name, std::function<std::vector<uint32_t>(const manifest_item&)> make);
// Anything else: the entry writes the item itself.
entry custom(const std::string& name, std::function<void(const manifest_item&)> plant);

// The arena: `bytes` of room, 8-aligned, for `what` (named in a clash report).
uint32_t place(uint32_t bytes, const std::string& what);
// A record of the tool's own at a fixed address (a state descriptor the program names, the
// state table): it may not overlap a manifest item or another such record.
void claim_at(uint32_t addr, uint32_t bytes, const std::string& what);
// A zero-terminated string in the arena; its address.
uint32_t place_string(const std::string& s);
// Words in the arena; their address.
uint32_t place_words(const std::vector<uint32_t>& words, const std::string& what);

// The manifest item of a name (the tool stops with a problem when there is none).
const manifest_item& item(const std::string& name);
// A problem that makes the build of the disc fail.
void problem(const std::string& what);

// The tables, by area.
entries library_entries();   // the console libraries: kernel, interrupts, C library, GPU, GTE, CD, card, pad, sound
entries system_entries();    // the game's system core, input and saves
entries world_entries();     // frame, world drawing, widgets
entries front_entries();     // the front end
entries menu_entries();      // the main menu, race set-up and pause menu, options screens, cup mode
entries race_entries();      // race, vehicle, collision, physics, cameras, cars, HUD, pick-ups, audio
entries runtime_entries();   // data the runtime itself reads from the executable (the car catalog)

// The game's state machine as the disc lays it out: the descriptors of its test-made states,
// their handler and transition lists, and the state table that game_state_machine names.
// Planted by the front end's entries (the machine is the front end's road through the game).
struct state_info {
    std::string name;
    uint32_t descriptor;
};
// A test-made state: its index in the state table, its handler lists and its transitions
// (event, target index); `at` a fixed descriptor address, 0 to place it in the arena.
struct state_transition_spec {
    int16_t event, target;
};
struct state_spec {
    int16_t index;
    const char* name;
    std::vector<uint32_t> enter, update, leave;
    std::vector<state_transition_spec> transitions;
    uint32_t at = 0;
};
// A transition that another area's states add to a state of the front end's layout (or put in
// place of the state's own transition on the same event).
struct state_route {
    int16_t from;
    state_transition_spec transition;
};
// The front end's states that other areas lead into and back to.
constexpr int16_t STATE_MAIN_MENU_ENTRY = 3, STATE_MAIN_MENU = 26, STATE_MAIN_MENU_SIDEWAYS = 52,
                  STATE_LOADSAVE_ROUTE = 50, STATE_MAIN_MENU_CONFIRM = 40;
// The front end's step that posts event 10 at once: a sub-state's end.
constexpr uint32_t STEP_FINISHED = 0x80086A04u;
// The race's states (from index 60) and the routes into them from the main menu.
std::vector<state_spec> race_states(void);
std::vector<state_route> race_routes(void);
// The car choice's states (the car row's previous and next car, indices 6..8) and their
// routes from the main menu's sideways moves.
std::vector<state_spec> car_choice_states(void);
std::vector<state_route> car_choice_routes(void);
// The online race's routes: the main menu's confirm on the race row leads where the race
// action leads (the online race applies its set-up and confirms that row).
std::vector<state_route> online_routes(void);
// The cup's states (from index 70): the cup menu, its races, the standings after each race
// and the cup's end; the race action of the cup mode leads to the main menu's leave toward the cup menu.
std::vector<state_spec> cup_states(void);
constexpr int16_t STATE_MAIN_MENU_TO_CUP = 72, STATE_CUP_MENU_ROUTE = 71, STATE_CUP_MENU = 74,
                  STATE_CUP_MENU_CONFIRM = 75;
// The progress password's states (from index 90): the progress check and the password screen
// from the cup menu's load/save row, the password entry on the name grid from the main
// menu's; the routes into them. Its files for the main package (the grid's characters, its
// backdrop) and the alphabet the grid's characters and the password share.
std::vector<state_spec> password_states(void);
std::vector<state_route> password_routes(void);
std::vector<std::pair<std::string, std::vector<uint8_t>>> password_files(const std::vector<uint8_t>& backdrop);
std::string password_alphabet(void);
// The pause menu's states (its own machine's indices) and its initial and final state.
std::vector<state_spec> pause_states(void);
constexpr int16_t PAUSE_INITIAL = 0, PAUSE_FINAL = 1;
// Both machines' states and tables, the game's and the pause menu's.
void plant_states(void);
const std::vector<state_info>& states(void);
// The state table's address (the one the game's machine names).
uint32_t state_table(void);

// The data file's packages (file names as the game asks for them, MENUFNT.FNT).
struct package {
    std::string name;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
};
std::vector<package> packages(void);
// The race's files: new packages (the levels), and files added to the front end's packages
// (a package of the same name takes them after its own).
std::vector<package> race_packages(void);
// Car `car`'s model pack as the disc holds it (its rating bytes its number), the header words
// `changed` (offset, value) put in place of the planted ones.
std::vector<uint8_t> car_model_pack(int car, const std::vector<std::pair<uint32_t, int32_t>>& changed = {});
// The menus' files for the main package: the front end's text files (MENU.TXT, CARS.TXT)
// and the backdrops of the screens the menus lead to, each the picture `backdrop`; and the
// text of front-end line n as the disc's text file holds it.
std::vector<std::pair<std::string, std::vector<uint8_t>>> menu_files(const std::vector<uint8_t>& backdrop);
std::string menu_text_line(uint32_t n);

} // namespace disc
