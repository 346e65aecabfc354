// The players' car models and car data on the main menu (and the two-player set-up): the
// load-request timer, the model load's start and release (one load at a time for both
// players), the car data's load and release (preview picture, drawing block, ratings), the
// preview slots' places and wind-down, and the track showcase model in and out.
#include "recomp/game/main_menu/main_menu_shared.h"

using namespace main_menu;

namespace {

constexpr uint32_t REQUEST_PERIOD = 1500; // ms between load requests while a model is not ready
constexpr uint32_t TRACK_CHOICES = 12;

// The car data step's frame: home slots, the 308-byte record, the 64-byte record.
constexpr uint32_t DATA_FRAME = 392;
constexpr uint32_t DATA_RECORD = 16, DATA_EXTRA = 324;
constexpr uint32_t RECORD_DRAWING_BLOCK = 128;             // 16 bytes
constexpr uint32_t RECORD_RATINGS[4] = {304, 306, 305, 307}; // rating bytes 0..3, the middle two swapped
constexpr uint32_t NO_CAR_RATING = 0xFF;

// The rest places of the players' cars.
constexpr uint32_t REST_X[PLAYERS] = {435, 775}, REST_Y = 450;

// Player p's load request: when its model is not ready and more than the period has passed
// since its last request, event 50 or 51 and a fresh stamp (the clock read after the post).
void request_model(uint32_t sk_self, uint32_t p) {
    CHARGE(3);
    if (GET(MODEL_READY, p) != 0) return;
    uint32_t now = frame_clock(sk_self);
    // The console compared stamp + 1500 with the clock; that sum wraps before the clock does,
    // and a stamp near the wrap asked at once: the time since the stamp is compared.
    if (!time_passed(now, GET(AUTO_STEP_STAMPS, p), REQUEST_PERIOD)) return;
    post_event(sk_self, p == 0 ? EVENT_LOAD_CAR_1 : EVENT_LOAD_CAR_2);
    PUT(AUTO_STEP_STAMPS, p, frame_clock(sk_self));
    CHARGE(2);
}

// Starts player p's model load: a car that cannot be chosen counts as ready with nothing
// loaded; otherwise its files are asked for when its model is not ready and no load of
// either player runs.
void start_model(uint32_t sk_self, uint32_t p) {
    uint32_t profile = profile_of(p), id = GET(PROFILE_CAR, profile);
    CHARGE(2);
    if (!car_available(sk_self, id, profile)) {
        PUT(MODEL_LOADING, p, 0);
        PUT(MODEL_READY, p, 1);
        CHARGE(4);
        return;
    }
    CHARGE(8);
    if (GET(MODEL_READY, p) != 0 || GET(MODEL_LOADING, 0) != 0 || GET(MODEL_LOADING, 1) != 0) return;
    system_service(sk_self, SERVICE_MODEL_LOAD, p, car_file_name(id), 0);
    system_service(sk_self, SERVICE_MODEL_BEGUN);
    PUT(MODEL_READY, p, 0);
    PUT(MODEL_LOADING, p, 1);
    CHARGE(4);
}

// Releases player p's model when it is ready.
void release_model(uint32_t sk_self, uint32_t p) {
    CHARGE(3);
    if (GET(MODEL_READY, p) == 0) return;
    system_service(sk_self, SERVICE_MODEL_ENDED);
    system_service(sk_self, SERVICE_PREVIEW_RELEASE, p);
    PUT(MODEL_READY, p, 0);
    CHARGE(2);
}

// Player p's preview turns in place: pivot and car at its rest place, grown to 1.5.
void turn_in_place(uint32_t sk_self, uint32_t p) {
    pivot_at(sk_self, p, REST_X[p], REST_Y);
    model_to(sk_self, p, REST_X[p], REST_Y);
    slot_step(sk_self, &psx_fn_80084960, p);
}

// Player p's ready car back to its rest place.
void model_to_rest(uint32_t sk_self, uint32_t p) {
    CHARGE(3);
    if (GET(MODEL_READY, p) == 0) return;
    model_to(sk_self, p, REST_X[p], REST_Y);
}

// Loads player p's car data: ratings 0, 0, 0, -1 for a car that cannot be chosen; else, when
// absent, the preview picture, the drawing block and the ratings of the car's catalogue data.
void load_data(uint32_t sk_self, uint32_t p) {
    uint32_t profile = profile_of(p), id = GET(PROFILE_CAR, profile);
    CHARGE(2);
    if (!car_available(sk_self, id, profile)) {
        for (uint32_t k = 0; k < 4; k++) PUT(CAR_RATINGS, 4 * p + k, k == 3 ? NO_CAR_RATING : 0);
        PUT(CAR_DATA_PRESENT, p, 1);
        CHARGE(10);
        return;
    }
    CHARGE(3);
    if (GET(CAR_DATA_PRESENT, p) != 0) return;
    uint32_t name = car_file_name(id);
    uint32_t sp = frame_open(DATA_FRAME);
    system_service(sk_self, SERVICE_PICTURE_MAKE, p, name);
    system_service(sk_self, SERVICE_CAR_DATA, name, sp + DATA_RECORD, sp + DATA_EXTRA);
    for (uint32_t k = 0; k < 16; k += 4) SW(drawing_block(p) + k, LW(sp + DATA_RECORD + RECORD_DRAWING_BLOCK + k));
    for (uint32_t k = 0; k < 4; k++) PUT(CAR_RATINGS, 4 * p + k, LBU(sp + DATA_RECORD + RECORD_RATINGS[k]));
    PUT(CAR_DATA_PRESENT, p, 1);
    frame_close(sp, DATA_FRAME);
    CHARGE(22);
}

// Releases player p's car data when present.
void release_data(uint32_t sk_self, uint32_t p) {
    CHARGE(3);
    if (GET(CAR_DATA_PRESENT, p) != 1) return;
    system_service(sk_self, SERVICE_PICTURE_RELEASE, p);
    PUT(CAR_DATA_PRESENT, p, 0);
    CHARGE(2);
}

void rates_reset(uint32_t sk_self, uint32_t p) {
    slot_step(sk_self, &psx_fn_80084828, p);
    post_event(sk_self, EVENT_STEP_FINISHED);
}

// The track model of player 1's track choice: its track_variant_table word. A choice past
// the table (a damaged save) has none; the console read the words after the table.
uint32_t track_model(void) {
    uint32_t t = GET(PROFILE_TRACK_CHOICE, profile_of(0));
    CHARGE(6);
    if (t >= TRACK_CHOICES) return 0;
    return LW(TRACK_VARIANT_TABLE + 12 * (t / 3) + 4 * (t % 3));
}

} // namespace

// The load-request timer (every frame on the car row): player 1's request, then with two
// players player 2's, each posting its event while its model is not ready.
void F_8008bb90(void) { ENTRY(8008bb90);
    CHARGE(3);
    if (GET(MAIN_MENU_ROW) != ROW_CAR) return;
    request_model(sk_self, 0);
    CHARGE(3);
    if (GET(PLAYER_COUNT) == 2) request_model(sk_self, 1);
}

// Starts player 1's model load.
void F_8008c124(void) { ENTRY(8008c124); start_model(sk_self, 0); }

// Player 1's preview turns in place.
void F_8008c1f0(void) { ENTRY(8008c1f0); turn_in_place(sk_self, 0); }

// Player 2's preview turns in place.
void F_8008c238(void) { ENTRY(8008c238); turn_in_place(sk_self, 1); }

// Starts player 2's model load.
void F_8008c280(void) { ENTRY(8008c280); start_model(sk_self, 1); }

// Releases player 1's model.
void F_8008c34c(void) { ENTRY(8008c34c); release_model(sk_self, 0); }

// Releases player 2's model.
void F_8008c3a0(void) { ENTRY(8008c3a0); release_model(sk_self, 1); }

// Player 1's preview winds down: back to its own size when its model is ready, else event 10.
void F_8008c3f4(void) { ENTRY(8008c3f4);
    CHARGE(3);
    if (GET(MODEL_READY, 0) != 0) slot_step(sk_self, &psx_fn_8008499c, 0);
    else post_event(sk_self, EVENT_STEP_FINISHED);
}

// Player 1's ready car back to its rest place.
void F_8008c42c(void) { ENTRY(8008c42c); model_to_rest(sk_self, 0); }

// Player 2's ready car back to its rest place.
void F_8008c460(void) { ENTRY(8008c460); model_to_rest(sk_self, 1); }

// Player 2's preview winds down: back to its own size when its model is ready and two play;
// event 10 with one player or a model not ready.
void F_8008c494(void) { ENTRY(8008c494);
    CHARGE(6);
    if (GET(MODEL_READY, 1) != 0 && GET(PLAYER_COUNT) != 1) slot_step(sk_self, &psx_fn_8008499c, 1);
    else post_event(sk_self, EVENT_STEP_FINISHED);
}

// Player 1's preview rates reset, then event 10.
void F_8008c4dc(void) { ENTRY(8008c4dc); rates_reset(sk_self, 0); }

// Player 2's preview rates reset, then event 10.
void F_8008c510(void) { ENTRY(8008c510); rates_reset(sk_self, 1); }

// Loads player 1's car data.
void F_8008c544(void) { ENTRY(8008c544); load_data(sk_self, 0); }

// Loads player 2's car data.
void F_8008c668(void) { ENTRY(8008c668); load_data(sk_self, 1); }

// Releases player 1's car data.
void F_8008c78c(void) { ENTRY(8008c78c); release_data(sk_self, 0); }

// Releases player 2's car data.
void F_8008c7c4(void) { ENTRY(8008c7c4); release_data(sk_self, 1); }

// The track model in: its name registered, and when it was newly added at an index above 0
// the showcase slot bound to the model of player 1's track choice.
void F_8008c7fc(void) { ENTRY(8008c7fc);
    R[4] = TRACK_MODEL_NAME;
    CHARGE(2);
    CALL(80081124);
    uint32_t slot = R[2] & 0xFF;
    CHARGE(3);
    if ((int32_t)(int8_t)slot <= 0) return;
    uint32_t model = track_model();
    CHARGE(2);
    if (model == 0) {
        psx_log("main menu: the track choice %u has no showcase model; none is bound\n",
                GET(PROFILE_TRACK_CHOICE, profile_of(0)));
        return;
    }
    system_service(sk_self, SERVICE_SHOWCASE_BIND, slot, model);
}

// The track model out: its showcase slot released and its name removed from the registry.
void F_8008c894(void) { ENTRY(8008c894);
    R[4] = TRACK_MODEL_NAME;
    CHARGE(2);
    CALL(800811d0);
    system_service(sk_self, SERVICE_SHOWCASE_RELEASE, R[2] & 0xFF);
    R[4] = TRACK_MODEL_NAME;
    CHARGE(2);
    CALL(8008125c);
}
