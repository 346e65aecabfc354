// The two-player set-up's steps: the routes by player count and confirmation, the enter
// variants for one and two players, the description-page stamps and timer, the preview
// places, the layouts' slides and settling, the car-model load requests, the input with its
// alternating order and hold-to-repeat on up and down, the car steps over the game's cars,
// confirm and back, the all-confirmed event, the leave and the cancel.
#include "recomp/game/main_menu/main_menu_shared.h"

using namespace main_menu;

namespace {

constexpr uint32_t PAGE_PERIOD = 3000;    // ms a description page stays
constexpr uint32_t REQUEST_PERIOD = 1500; // ms between car-model load requests
constexpr uint32_t LAST_GAME_CAR = PROFILE_LAST_GAME_CAR;

constexpr uint32_t EVENT_SETUP_ONE = 86, EVENT_SETUP_TWO = 87, EVENT_ALL_CONFIRMED = 88;
constexpr uint32_t EVENT_PAGE[PLAYERS] = {89, 90};
constexpr uint32_t EVENT_AWAY = 91, EVENT_FIRST_CHOOSING = 92, EVENT_FIRST_CONFIRMED = 93;
constexpr uint32_t EVENT_SECOND_CHOOSING = 54, EVENT_SECOND_OTHER = 55;
constexpr uint32_t EVENT_UP[PLAYERS] = {24, 27}, EVENT_DOWN[PLAYERS] = {25, 28};
constexpr uint32_t EVENT_LOAD[PLAYERS] = {EVENT_LOAD_CAR_1, EVENT_LOAD_CAR_2};

constexpr uint32_t MASK_ALONE = 0x70;        // confirm, back, start
constexpr uint32_t MASK_FIRST_CHOOSING = 0x30; // confirm, back
constexpr uint32_t MASK_SECOND_CHOOSING = 0x10; // confirm

// A player's places: the confirmed car, the car after a back, the preview with two players.
struct setup_places {
    uint32_t confirmed_x, confirmed_y, back_x, back_y, two_x, two_y;
};
constexpr setup_places PLACES[PLAYERS] = {{325, 650, 390, 610, 325, 610}, {675, 650, 610, 610, 675, 610}};

uint32_t setup_layout(uint32_t p) { return layout_at(p == 0 ? SETUP_LAYOUT_1 : SETUP_LAYOUT_2); }

bool two_players(void) {
    CHARGE(3);
    return GET(PLAYER_COUNT) == 2;
}

// The enter steps' common part: the backdrop, the fade up and both players' car ids kept.
void enter_common(uint32_t sk_self, uint32_t backdrop) {
    R[4] = backdrop;
    CHARGE(2);
    CALL(800836c0);
    CHARGE(2);
    CALL(8008ad7c);
    PUT(SETUP_ENTRY_CARS, 0, profile_car(0));
    PUT(SETUP_ENTRY_CARS, 1, profile_car(1));
    CHARGE(2);
}

// Player p starts choosing: not confirmed, on description page 1, its list to be written.
void start_choosing(uint32_t p) {
    PUT(SETUP_CONFIRMED, p, 0);
    PUT(SETUP_PAGES, p, 1);
    PUT(SETUP_LIST_STALE, p, 1);
    CHARGE(6);
}

// Player p's preview placed at (x, y) (pivot and car) and grown to 1.5.
void preview_at(uint32_t sk_self, uint32_t p, uint32_t x, uint32_t y) {
    slot_step(sk_self, &psx_fn_80084960, p);
    pivot_at(sk_self, p, x, y);
    model_to(sk_self, p, x, y);
}

void stamp_page(uint32_t sk_self, uint32_t p) {
    PUT(SETUP_PAGE_STAMPS, p, frame_clock(sk_self));
    CHARGE(2);
}

// Player p's description page turns once its time is up: the event, and the page flipped
// whether or not the event was taken (the stamp is renewed only by the stamp steps).
void page_timer(uint32_t sk_self, uint32_t p) {
    uint32_t now = frame_clock(sk_self);
    // The console compared stamp + 3000 with the clock; that sum wraps before the clock does,
    // and a stamp near the wrap turned the page at once: the time since the stamp is compared.
    if (!time_passed(now, GET(SETUP_PAGE_STAMPS, p), PAGE_PERIOD)) return;
    post_event(sk_self, EVENT_PAGE[p]);
    PUT(SETUP_PAGES, p, GET(SETUP_PAGES, p) == 0 ? 1 : 0);
    CHARGE(5);
}

// Player p's load request while choosing and its model is not ready: every period a fresh
// stamp, and the event when the car may be chosen (one that cannot is never asked for).
void request_model(uint32_t sk_self, uint32_t p) {
    CHARGE(5);
    if (GET(SETUP_CONFIRMED, p) != 0 || GET(MODEL_READY, p) != 0) return;
    uint32_t now = frame_clock(sk_self);
    // As the page timer: the time since the stamp, not the wrapping sum stamp + 1500.
    if (!time_passed(now, GET(AUTO_STEP_STAMPS, p), REQUEST_PERIOD)) return;
    PUT(AUTO_STEP_STAMPS, p, frame_clock(sk_self));
    CHARGE(2);
    if (car_available(sk_self, profile_car(p), profile_of(p))) post_event(sk_self, EVENT_LOAD[p]);
}

// One player's input under `mask`: nothing while its model loads; the translator, then up and
// down held repeat the player's up and down events.
void player_input(uint32_t sk_self, uint32_t p, uint32_t mask) {
    if (model_pending(p)) return;
    translate(sk_self, p, mask);
    uint32_t event;
    if (held(sk_self, p, BUTTON_UP)) {
        event = EVENT_UP[p];
    } else if (held(sk_self, p, BUTTON_DOWN)) {
        event = EVENT_DOWN[p];
    } else {
        // Player 1 resets its delay whenever neither is held, player 2 only after a repeat.
        CHARGE(4);
        if (p == 0 || GET(SETUP_HOLD_REPEAT, p) != 0) {
            repeat_reset(sk_self, p);
            PUT(SETUP_HOLD_REPEAT, p, 0);
            CHARGE(2);
        }
        return;
    }
    if (!repeat_due(sk_self, p)) return;
    post_event(sk_self, event);
    repeat_step(sk_self, p);
    repeat_stamp(sk_self, p);
    PUT(SETUP_HOLD_REPEAT, p, 1);
    CHARGE(2);
}

void run_player(uint32_t sk_self, uint32_t p, uint32_t mask) {
    R[4] = mask;
    CHARGE(2);
    if (p == 0) CALL(800911cc);
    else CALL(800912a0);
}

// The car steps over the game's cars 0..40 (a car of the extended catalogue above 40 steps
// to 0 forward and to id - 1 back); nothing once the player has confirmed.
void step_car(uint32_t p, int direction) {
    CHARGE(3);
    if (GET(SETUP_CONFIRMED, p) != 0) return;
    uint32_t profile = profile_of(p), id = GET(PROFILE_CAR, profile);
    if (direction > 0) id = id + 1 > LAST_GAME_CAR ? 0 : id + 1;
    else id = id == 0 ? LAST_GAME_CAR : id - 1;
    PUT(PROFILE_CAR, profile, id);
    PUT(SETUP_LIST_STALE, p, 1);
    CHARGE(8);
}

// Player p locks its car in when it may be chosen (the car glides to its confirmed place at
// its own size); else the refusal sound and the car texts written again.
void confirm(uint32_t sk_self, uint32_t p) {
    if (!car_available(sk_self, profile_car(p), profile_of(p))) {
        front_end_sound(sk_self, SOUND_REFUSED);
        CHARGE(2);
        if (p == 0) CALL(8009038c);
        else CALL(80090680);
        return;
    }
    PUT(SETUP_CONFIRMED, p, 1);
    CHARGE(2);
    model_to(sk_self, p, PLACES[p].confirmed_x, PLACES[p].confirmed_y);
    slot_step(sk_self, &psx_fn_8008499c, p);
}

// Player p's back undoes a confirmation: choosing again, its car grown to 1.75 and back at
// its choosing place.
void unconfirm(uint32_t sk_self, uint32_t p) {
    PUT(SETUP_CONFIRMED, p, 0);
    PUT(SETUP_LIST_STALE, p, 1);
    CHARGE(4);
    slot_step(sk_self, &psx_fn_80084a14, p);
    model_to(sk_self, p, PLACES[p].back_x, PLACES[p].back_y);
}

} // namespace

// Stamps player 1's description-page time.
void F_80090274(void) { ENTRY(80090274); stamp_page(sk_self, 0); }

// Stamps player 2's description-page time.
void F_800902a0(void) { ENTRY(800902a0); stamp_page(sk_self, 1); }

// Every frame: each player's description page turns 3 s after its stamp (player 2's only with
// two players, the clock read again for it).
void F_800902cc(void) { ENTRY(800902cc);
    page_timer(sk_self, 0);
    if (two_players()) page_timer(sk_self, 1);
}

// Every frame: event 88 once every player has locked in.
void F_80090df8(void) { ENTRY(80090df8);
    uint32_t count = GET(PLAYER_COUNT);
    CHARGE(3);
    bool done = (count == 1 && GET(SETUP_CONFIRMED, 0) != 0) ||
                (count == 2 && GET(SETUP_CONFIRMED, 0) != 0 && GET(SETUP_CONFIRMED, 1) != 0);
    CHARGE(6);
    if (done) post_event(sk_self, EVENT_ALL_CONFIRMED);
}

// Both players' layouts re-placed at their homes, player 1's first.
void F_80090e64(void) { ENTRY(80090e64);
    layout_step(sk_self, &psx_fn_80083278, setup_layout(0));
    layout_step(sk_self, &psx_fn_80083278, setup_layout(1));
}

// The route by player count: 86 with one player, else 87.
void F_80090ea4(void) { ENTRY(80090ea4);
    CHARGE(3);
    post_event(sk_self, GET(PLAYER_COUNT) == 1 ? EVENT_SETUP_ONE : EVENT_SETUP_TWO);
}

// The one-player set-up's enter step: its backdrop, the fade up, the car ids kept, player 1's
// preview in the middle grown to 1.5, player 1 choosing, its layout laid out.
void F_80090eec(void) { ENTRY(80090eec);
    enter_common(sk_self, SETUP_BACKDROP_ONE);
    preview_at(sk_self, 0, 375, 425);
    start_choosing(0);
    layout_step(sk_self, &psx_fn_8008318c, setup_layout(0));
}

// The two-player set-up's enter step: its backdrop, the fade up, the car ids kept, both
// previews side by side grown to 1.5, both players choosing, both layouts laid out.
void F_80090f88(void) { ENTRY(80090f88);
    enter_common(sk_self, SETUP_BACKDROP_TWO);
    preview_at(sk_self, 0, 375, 610);
    preview_at(sk_self, 1, 625, 610);
    start_choosing(0);
    start_choosing(1);
    layout_step(sk_self, &psx_fn_8008318c, setup_layout(0));
    layout_step(sk_self, &psx_fn_8008318c, setup_layout(1));
}

// Player 1's preview restarts: alone in front grown to 2, or on its side grown to 1.75.
void F_80091074(void) { ENTRY(80091074);
    slot_step(sk_self, &psx_fn_80084780, 0);
    if (!two_players()) {
        model_to(sk_self, 0, 410, 525);
        slot_step(sk_self, &psx_fn_80084aa0, 0);
        return;
    }
    pivot_at(sk_self, 0, PLACES[0].two_x, PLACES[0].two_y);
    model_to(sk_self, 0, PLACES[0].two_x, PLACES[0].two_y);
    slot_step(sk_self, &psx_fn_80084a14, 0);
}

// Player 2's preview restarts on its side grown to 1.75.
void F_800910fc(void) { ENTRY(800910fc);
    slot_step(sk_self, &psx_fn_80084780, 1);
    pivot_at(sk_self, 1, PLACES[1].two_x, PLACES[1].two_y);
    model_to(sk_self, 1, PLACES[1].two_x, PLACES[1].two_y);
    slot_step(sk_self, &psx_fn_80084a14, 1);
}

// Player 1's loaded car to its place (alone or on its side).
void F_8009114c(void) { ENTRY(8009114c);
    CHARGE(3);
    if (GET(MODEL_READY, 0) == 0) return;
    if (two_players()) model_to(sk_self, 0, PLACES[0].two_x, PLACES[0].two_y);
    else model_to(sk_self, 0, 325, 525);
}

// Player 2's loaded car to its place.
void F_80091198(void) { ENTRY(80091198);
    CHARGE(3);
    if (GET(MODEL_READY, 1) == 0) return;
    model_to(sk_self, 1, PLACES[1].two_x, PLACES[1].two_y);
}

// Player 1's input under the mask a0.
void F_800911cc(void) { ENTRY(800911cc); player_input(sk_self, 0, R[4]); }

// Player 2's input under the mask a0.
void F_800912a0(void) { ENTRY(800912a0); player_input(sk_self, 1, R[4]); }

// The input step: nothing while a model loads; one player: confirm, back and start until
// locked in, then nothing; two players: confirm and back (player 1) or confirm (player 2)
// while choosing, back once locked in, the player handled second last frame handled first.
void F_80091384(void) { ENTRY(80091384);
    if (model_pending(0) || model_pending(1)) return;
    if (!two_players()) {
        CHARGE(3);
        if (GET(SETUP_CONFIRMED, 0) == 0) run_player(sk_self, 0, MASK_ALONE);
        return;
    }
    uint32_t mask_1 = GET(SETUP_CONFIRMED, 0) != 0 ? MASK_BACK : MASK_FIRST_CHOOSING;
    uint32_t mask_2 = GET(SETUP_CONFIRMED, 1) != 0 ? MASK_BACK : MASK_SECOND_CHOOSING;
    CHARGE(9);
    if (GET(SETUP_INPUT_ORDER) == 0) {
        run_player(sk_self, 0, mask_1);
        run_player(sk_self, 1, mask_2);
        PUT(SETUP_INPUT_ORDER, 1);
    } else {
        run_player(sk_self, 1, mask_2);
        run_player(sk_self, 0, mask_1);
        PUT(SETUP_INPUT_ORDER, 0);
    }
    CHARGE(2);
}

// The route by player 1's confirmation: 93 locked in, 92 choosing.
void F_80091480(void) { ENTRY(80091480);
    CHARGE(3);
    post_event(sk_self, GET(SETUP_CONFIRMED, 0) != 0 ? EVENT_FIRST_CONFIRMED : EVENT_FIRST_CHOOSING);
}

// The route by player 2: 54 with two players and player 2 choosing, else 55.
void F_800914c4(void) { ENTRY(800914c4);
    CHARGE(5);
    post_event(sk_self, two_players() && GET(SETUP_CONFIRMED, 1) == 0 ? EVENT_SECOND_CHOOSING : EVENT_SECOND_OTHER);
}

// Every frame: both layouts' timed slides (layout indices 10 and 11).
void F_80091518(void) { ENTRY(80091518);
    for (uint32_t p = 0; p < PLAYERS; p++) {
        R[4] = setup_layout(p);
        R[5] = p == 0 ? SETUP_LAYOUT_1 : SETUP_LAYOUT_2;
        CHARGE(4);
        CALL(80082e48);
    }
}

// Every frame: the car-model load requests of player 1, then with two players player 2.
void F_80091bb8(void) { ENTRY(80091bb8);
    request_model(sk_self, 0);
    if (two_players()) request_model(sk_self, 1);
}

// Player 1's back: a locked-in car is unlocked (event 10); before locking in, event 91.
void F_800922ac(void) { ENTRY(800922ac);
    CHARGE(3);
    if (GET(SETUP_CONFIRMED, 0) == 0) {
        post_event(sk_self, EVENT_AWAY);
        return;
    }
    unconfirm(sk_self, 0);
    CHARGE(2);
    CALL(80086a04);
}

// Player 2's back: a locked-in car is unlocked; event 10 either way.
void F_80092314(void) { ENTRY(80092314);
    CHARGE(3);
    if (GET(SETUP_CONFIRMED, 1) != 0) unconfirm(sk_self, 1);
    CHARGE(2);
    CALL(80086a04);
}

// Player 1's confirm.
void F_80092368(void) { ENTRY(80092368); confirm(sk_self, 0); }

// Player 2's confirm (only with two players).
void F_800923ec(void) { ENTRY(800923ec);
    if (two_players()) confirm(sk_self, 1);
}

// Player 1's next car.
void F_80092480(void) { ENTRY(80092480); step_car(0, 1); }

// Player 2's next car.
void F_800924d4(void) { ENTRY(800924d4); step_car(1, 1); }

// Player 1's previous car.
void F_80092528(void) { ENTRY(80092528); step_car(0, -1); }

// Player 2's previous car.
void F_80092568(void) { ENTRY(80092568); step_car(1, -1); }

// The cancel: both players' cars back to those they held on entry.
void F_800925a8(void) { ENTRY(800925a8);
    PUT(PROFILE_CAR, profile_of(0), GET(SETUP_ENTRY_CARS, 0));
    PUT(PROFILE_CAR, profile_of(1), GET(SETUP_ENTRY_CARS, 1));
    CHARGE(6);
}

// The leave step: the previews shrink away to the middle, the layouts slide out, the fade
// down starts.
void F_800925c8(void) { ENTRY(800925c8);
    model_to(sk_self, 0, 500, 500);
    slot_step(sk_self, &psx_fn_80084928, 0);
    if (two_players()) {
        slot_step(sk_self, &psx_fn_80084928, 1);
        model_to(sk_self, 1, 500, 500);
    }
    layout_step(sk_self, &psx_fn_800831bc, setup_layout(0));
    layout_step(sk_self, &psx_fn_800831bc, setup_layout(1));
    CHARGE(2);
    CALL(8008ad90);
}

// A step that does nothing.
void F_80092658(void) { ENTRY(80092658);
    CHARGE(2);
}
