// The car choice on the test-made disc: the main menu's car row. Which event leads where is
// the game's own data; these states are test-made from the main menu's description.
//
// On the car row, left or right (events 46 and 47, posted by the held-button repeat) runs the
// sideways move, whose route step posts the row's event (56 for the car row); the move of
// right leads on it to player 1's next car, the move of left (a sideways state of its own, so
// that the two directions part) to the previous car. Each step plays its click and moves the
// profile's car to the next or previous car that may be chosen (the extended car catalog's,
// so the mod cars come after the game's), then the main menu again, which shows the car's
// name. The preview model's load and release states are not laid out: the disc's front-end
// car models are stand-ins that nothing reads, so the load request timer's events (50, 51)
// find no route and the car row shows the name alone.
#include "tools/test_disc/disc_parts.h"

namespace disc {
namespace {

constexpr int16_t SIDEWAYS_BACK = 6, CAR_PREVIOUS = 7, CAR_NEXT = 8;
constexpr int16_t EVENT_LEFT = 46, EVENT_CAR_ROW = 56, EVENT_TRACK_ROW = 57, EVENT_MODE_ROW = 58,
                  EVENT_LOADSAVE_ROW = 59, EVENT_ROW_OTHER = 60, EVENT_SUB_STATE_END = 10;
constexpr uint32_t SIDEWAYS_ROUTE = 0x8008D700u, PREVIOUS_CAR = 0x8008D7A0u, NEXT_CAR = 0x8008D7DCu;

} // namespace

std::vector<state_spec> car_choice_states(void) {
    return {
        // Left's sideways move: the car row's event leads to the previous car; the other
        // rows' moves to the left are not laid out and come back.
        {SIDEWAYS_BACK, "main menu sideways back", {SIDEWAYS_ROUTE}, {}, {},
         {{EVENT_CAR_ROW, CAR_PREVIOUS}, {EVENT_TRACK_ROW, STATE_MAIN_MENU}, {EVENT_MODE_ROW, STATE_MAIN_MENU},
          {EVENT_LOADSAVE_ROW, STATE_MAIN_MENU}, {EVENT_ROW_OTHER, STATE_MAIN_MENU}}},
        {CAR_PREVIOUS, "main menu previous car", {PREVIOUS_CAR}, {STEP_FINISHED}, {},
         {{EVENT_SUB_STATE_END, STATE_MAIN_MENU}}},
        {CAR_NEXT, "main menu next car", {NEXT_CAR}, {STEP_FINISHED}, {}, {{EVENT_SUB_STATE_END, STATE_MAIN_MENU}}},
    };
}

std::vector<state_route> car_choice_routes(void) {
    return {
        {STATE_MAIN_MENU, {EVENT_LEFT, SIDEWAYS_BACK}},
        {STATE_MAIN_MENU_SIDEWAYS, {EVENT_CAR_ROW, CAR_NEXT}},
    };
}

} // namespace disc
