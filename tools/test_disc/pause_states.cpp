// The pause menu's states on the test-made disc: a machine of its own, which the race opens on
// the pause, ticks every paused frame and reads the result of at its end. Which callback sits
// in which state, and where each event leads, is the game's own data; these states are
// test-made from the menu's descriptions.
//
// The menu opens on its main page (continue, sound, jukebox, quit) with continue highlighted;
// up and down move the highlight (a state per item), start or back resumes. Confirm on sound
// shows the sound page (sound effects and music), whose left and right (with their repeat)
// lower and raise the highlighted volume; back returns to the main page. Confirm on continue
// resumes the race, on quit ends it (the result-2 flag: the race is left). The jukebox page is
// not laid out: its row only moves on.
#include "tools/test_disc/disc_parts.h"

namespace disc {
namespace {

constexpr int16_t OPEN = PAUSE_INITIAL, END = PAUSE_FINAL, CONTINUE_ROW = 2, SOUND_ROW = 3, JUKEBOX_ROW = 4,
                  QUIT_ROW = 5, RESUME = 6, QUIT = 7, SOUND_PAGE = 8, EFFECTS_ROW = 9, MUSIC_ROW = 10,
                  EFFECTS_UP = 11, EFFECTS_DOWN = 12, MUSIC_UP = 13, MUSIC_DOWN = 14, MAIN_PAGE_AGAIN = 15;

// The menu's events: right, left, confirm, up, down, start (released first), back; right and
// left held (with their repeat); the one a step posts to go on at once.
constexpr int16_t EVENT_ON = 0, EVENT_CONFIRM = 3, EVENT_UP = 4, EVENT_DOWN = 5, EVENT_START = 6, EVENT_BACK = 9,
                  EVENT_RIGHT_HELD = 10, EVENT_LEFT_HELD = 11;

// The callbacks: the whole menu's enter and leave, the start press's release, the input, the
// left and right repeat, the step that posts event 0, the result-2 flag.
constexpr uint32_t MENU_ENTER = 0x8009EC10u, MENU_LEAVE = 0x8009EC88u, START_RELEASE = 0x8009ECF4u,
                   INPUT = 0x8009E39Cu, REPEAT = 0x8009F0E8u, GO_ON = 0x8009EB28u, LEAVE_RACE = 0x8009EB08u;
// The main page's place and fly-in, and its frame with item 0..3 highlighted.
constexpr uint32_t MAIN_PLACE = 0x8009ED04u, MAIN_FLY_IN = 0x8009ED2Cu;
constexpr uint32_t MAIN_FRAME[4] = {0x8009EDA4u, 0x8009EDDCu, 0x8009EE14u, 0x8009EE4Cu};
// The sound page's place and fly-in, its frames (sound effects, music highlighted) and its
// volume steps.
constexpr uint32_t SOUND_PLACE = 0x8009EF44u, SOUND_FLY_IN = 0x8009EF6Cu, EFFECTS_FRAME = 0x8009F1D0u,
                   MUSIC_FRAME = 0x8009F2F8u, EFFECTS_LOUDER = 0x8009F5B8u, EFFECTS_SOFTER = 0x8009F63Cu,
                   MUSIC_LOUDER = 0x8009F7C8u, MUSIC_SOFTER = 0x8009F86Cu;

// A row of the main page: input, fly-in, the frame with the row highlighted.
state_spec main_row(int16_t index, const char* name, int item, std::vector<state_transition_spec> t) {
    t.push_back({EVENT_START, RESUME});
    return {index, name, {}, {INPUT, MAIN_FLY_IN, MAIN_FRAME[item]}, {}, t};
}

// A step that runs its callbacks once and goes on to `next`.
state_spec step(int16_t index, const char* name, std::vector<uint32_t> enter, int16_t next) {
    return {index, name, enter, {GO_ON}, {}, {{EVENT_ON, next}}};
}

// A row of the sound page: input, repeat, fly-in, the frame; right and left step its volume.
state_spec sound_row(int16_t index, const char* name, uint32_t frame, int16_t up, int16_t down,
                     state_transition_spec move) {
    return {index,
            name,
            {},
            {INPUT, REPEAT, SOUND_FLY_IN, frame},
            {},
            {move, {EVENT_RIGHT_HELD, up}, {EVENT_LEFT_HELD, down}, {EVENT_BACK, MAIN_PAGE_AGAIN}}};
}

} // namespace

std::vector<state_spec> pause_states(void) {
    return {
        // Every page's glyphs built, the main page placed, start counted only once released.
        step(OPEN, "pause menu open", {MENU_ENTER, MAIN_PLACE, START_RELEASE}, CONTINUE_ROW),
        {END, "pause menu end", {}, {}, {}, {}},
        main_row(CONTINUE_ROW, "pause continue", 0,
                 {{EVENT_CONFIRM, RESUME}, {EVENT_BACK, RESUME}, {EVENT_DOWN, SOUND_ROW}}),
        main_row(SOUND_ROW, "pause sound", 1,
                 {{EVENT_CONFIRM, SOUND_PAGE}, {EVENT_UP, CONTINUE_ROW}, {EVENT_DOWN, JUKEBOX_ROW}}),
        main_row(JUKEBOX_ROW, "pause jukebox", 2, {{EVENT_UP, SOUND_ROW}, {EVENT_DOWN, QUIT_ROW}}),
        main_row(QUIT_ROW, "pause quit", 3, {{EVENT_CONFIRM, QUIT}, {EVENT_UP, JUKEBOX_ROW}}),
        // The menu's end: its glyphs released; quitting sets the flag that leaves the race.
        step(RESUME, "pause resume", {MENU_LEAVE}, END),
        step(QUIT, "pause leave the race", {LEAVE_RACE, MENU_LEAVE}, END),
        step(SOUND_PAGE, "pause sound page", {SOUND_PLACE}, EFFECTS_ROW),
        sound_row(EFFECTS_ROW, "pause sound effects volume", EFFECTS_FRAME, EFFECTS_UP, EFFECTS_DOWN,
                  {EVENT_DOWN, MUSIC_ROW}),
        sound_row(MUSIC_ROW, "pause music volume", MUSIC_FRAME, MUSIC_UP, MUSIC_DOWN, {EVENT_UP, EFFECTS_ROW}),
        step(EFFECTS_UP, "pause sound effects louder", {EFFECTS_LOUDER}, EFFECTS_ROW),
        step(EFFECTS_DOWN, "pause sound effects softer", {EFFECTS_SOFTER}, EFFECTS_ROW),
        step(MUSIC_UP, "pause music louder", {MUSIC_LOUDER}, MUSIC_ROW),
        step(MUSIC_DOWN, "pause music softer", {MUSIC_SOFTER}, MUSIC_ROW),
        step(MAIN_PAGE_AGAIN, "pause main page again", {MAIN_PLACE}, SOUND_ROW),
    };
}

} // namespace disc
