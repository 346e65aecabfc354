// The two-player set-up's texts and drawing: each player's car texts (name and a two-page
// description, or the lines of a car that cannot be chosen), the car lists, the four rating
// bars, and the draw step with each player's 3D car, its catalogue picture while the model
// loads, or a turning placeholder model for a car that cannot be chosen.
#include "recomp/game/main_menu/main_menu_shared.h"

using namespace main_menu;

namespace {

constexpr uint32_t LAST_GAME_CAR = PROFILE_LAST_GAME_CAR;
constexpr uint32_t LINE_NO_CAR = 97, LINE_NO_CAR_TEXT_1 = 236, LINE_NO_CAR_TEXT_2 = 237;
constexpr uint32_t WHITE = 255, GREY = 100;
constexpr uint32_t COLUMN_X[PLAYERS] = {194, 444};
constexpr uint32_t LINE_Y[3] = {370, 395, 420};

// The bars: a row per rating at these y, glyph 153 every 3 units.
constexpr uint32_t BAR_GLYPH = 153, BAR_STEP = 3;
constexpr uint32_t BAR_Y[4] = {104, 131, 158, 185};
constexpr uint32_t BAR_COLOURS[3][3] = {{240, 0, 20}, {0, 240, 20}, {20, 0, 240}};
constexpr uint32_t CLASS_COLOURS[5][3] = {{78, 176, 83}, {246, 246, 36}, {240, 40, 40}, {240, 70, 180}, {127, 127, 127}};
constexpr uint32_t CLASS_GLYPHS = 12; // glyphs per class step of rating 3
constexpr int32_t NO_BARS = -1;
constexpr uint32_t BARS_ALONE_X = 350, BARS_TWO_X[PLAYERS] = {99, 369};

// The placeholder model of a car that cannot be chosen: its turn and its place.
constexpr int32_t PLACEHOLDER_SPIN = 5147;  // 0.4 pi x 4096: a turn every 5 s
constexpr int32_t FULL_TURN = 25736;        // 2 pi x 4096
constexpr uint32_t PLACEHOLDER_CHANNEL[PLAYERS] = {6, 7};
constexpr uint32_t PLACEHOLDER_X[PLAYERS] = {310, 700};
constexpr uint32_t PLACEHOLDER_Y_ALONE = 450, PLACEHOLDER_Y = 625;
constexpr uint32_t PLACEHOLDER_TILT = (uint32_t)-5680, PLACEHOLDER_SIZE = 8192;
constexpr uint32_t NOT_REGISTERED = 0xFF;

// Where a player's catalogue picture stands: alone, and with two players.
constexpr uint32_t PICTURE_ALONE_X = 95, PICTURE_ALONE_Y = 85;
constexpr uint32_t PICTURE_X[PLAYERS] = {95, 350}, PICTURE_Y = 120;
// Where a player's car goes once its model is loaded (player 1 only with two players).
constexpr uint32_t LOADED_X[PLAYERS] = {375, 625}, LOADED_Y = 610;

uint32_t setup_layout(uint32_t p) { return layout_at(p == 0 ? SETUP_LAYOUT_1 : SETUP_LAYOUT_2); }

bool two_players(void) {
    CHARGE(3);
    return GET(PLAYER_COUNT) == 2;
}

// Field f of car c of the car text table (through the catalogue's copy).
uint32_t car_field(uint32_t c, uint32_t f) {
    CHARGE(4);
    return car_catalog_relocate(CAR_TEXT_TABLE) + CAR_TEXT_RECORD_SIZE * (c & 0xFF) + CAR_TEXT_FIELD_SIZE * f;
}

// Writes line k (0..2) of player p's column.
void write_line(uint32_t sk_self, uint32_t p, uint32_t k, uint32_t text, uint32_t grey) {
    const item_style style = {0, 0, 1, 1, grey, grey, grey};
    write_item(sk_self, setup_layout(p), k, text, COLUMN_X[p], LINE_Y[k], style);
}

// Player p's car texts: the name and the description page the page byte names, or the lines
// of a car that cannot be chosen; nothing once the player has confirmed.
void car_texts(uint32_t sk_self, uint32_t p) {
    CHARGE(3);
    if (GET(SETUP_CONFIRMED, p) != 0) return;
    uint32_t c = profile_car(p);
    if (!car_available(sk_self, c, profile_of(p))) {
        write_line(sk_self, p, 0, text_line(LINE_NO_CAR), WHITE);
        write_line(sk_self, p, 1, text_line(LINE_NO_CAR_TEXT_1), WHITE);
        write_line(sk_self, p, 2, text_line(LINE_NO_CAR_TEXT_2), WHITE);
        return;
    }
    // Player 1's page 0 shows fields 1 and 2, player 2's page 0 fields 3 and 4.
    bool first_page = (GET(SETUP_PAGES, p) == 0) == (p == 0);
    uint32_t f = first_page ? 1 : 3;
    CHARGE(5);
    write_line(sk_self, p, 0, car_field(c, 0), WHITE);
    write_line(sk_self, p, 1, car_field(c, f), WHITE);
    write_line(sk_self, p, 2, car_field(c, f + 1), WHITE);
}

// The name player p's list shows for car c.
uint32_t list_name(uint32_t sk_self, uint32_t p, uint32_t c) {
    if (car_available(sk_self, c, profile_of(p))) return car_display_name(c);
    return text_line(LINE_NO_CAR);
}

// Player p's car list: the confirmed car between placeholders at every call, or, when stale,
// the previous, current and next cars.
void car_list(uint32_t sk_self, uint32_t p) {
    uint32_t c = profile_car(p);
    CHARGE(3);
    if (GET(SETUP_CONFIRMED, p) != 0) {
        write_line(sk_self, p, 0, PLACEHOLDER_TEXT, GREY);
        write_line(sk_self, p, 1, car_field(c, 0), WHITE);
        write_line(sk_self, p, 2, PLACEHOLDER_TEXT, GREY);
        return;
    }
    CHARGE(3);
    if (GET(SETUP_LIST_STALE, p) == 0) return;
    PUT(SETUP_LIST_STALE, p, 0);
    uint32_t previous = c == 0 ? LAST_GAME_CAR : c - 1;
    uint32_t next = c + 1 > LAST_GAME_CAR ? 0 : c + 1;
    CHARGE(7);
    write_line(sk_self, p, 0, list_name(sk_self, p, previous), GREY);
    write_line(sk_self, p, 1, list_name(sk_self, p, c), WHITE);
    write_line(sk_self, p, 2, list_name(sk_self, p, next), GREY);
}

void bar_glyph(uint32_t sk_self, uint32_t x, uint32_t y, const uint32_t* colour) {
    widgets::draw_character(sk_self, BAR_GLYPH, 0, x, y, 0, colour[0], colour[1], colour[2]);
}

void player_bars(uint32_t sk_self, uint32_t p, uint32_t x) {
    uint32_t packed = GET(CAR_RATINGS, 4 * p) | GET(CAR_RATINGS, 4 * p + 1) << 8 |
                      GET(CAR_RATINGS, 4 * p + 2) << 16 | GET(CAR_RATINGS, 4 * p + 3) << 24;
    R[4] = packed;
    R[5] = x;
    CHARGE(10);
    CALL(80090974);
}

// Player p's car for this frame (slot p): see the draw step.
void draw_player(uint32_t sk_self, uint32_t p) {
    uint32_t leaving = GET(FADE_LEAVING);
    CHARGE(2);
    if (car_available(sk_self, profile_car(p), profile_of(p)) || leaving != 0) {
        bool drawn = false;
        CHARGE(3);
        if (GET(MODEL_READY, p) != 0) {
            draw_car(sk_self, p);
            drawn = true;
        } else if (GET(MODEL_LOADING, p) != 0) {
            uint32_t ready = system_service(sk_self, SERVICE_MODEL_POLL, p);
            PUT(MODEL_READY, p, ready);
            CHARGE(4);
            if (GET(MODEL_READY, p) != 0) {
                PUT(CAR_DATA_PRESENT, p, 0);
                PUT(MODEL_LOADING, p, 0);
                CHARGE(4);
                if (p == 1 || two_players()) model_to(sk_self, p, LOADED_X[p], LOADED_Y);
                repeat_reset(sk_self, p);
            }
        }
        CHARGE(6);
        if (!drawn && GET(CAR_DATA_PRESENT, p) != 0 && leaving == 0) {
            bool alone = !two_players();
            system_service(sk_self, SERVICE_PICTURE_DRAW, p, alone ? PICTURE_ALONE_X : PICTURE_X[p],
                           alone ? PICTURE_ALONE_Y : PICTURE_Y);
        }
        return;
    }

    // The placeholder model, turned by the time since the channel's last reading.
    R[4] = PLACEHOLDER_MODEL_NAME;
    CHARGE(2);
    CALL(800811d0);
    uint32_t slot = R[2] & 0xFF;
    R[4] = PLACEHOLDER_CHANNEL[p];
    CHARGE(3);
    CALL(800834f4);
    uint32_t angle = GET(PLACEHOLDER_ANGLES, p) + widgets::fx_product(R[2], (uint32_t)PLACEHOLDER_SPIN);
    while ((int32_t)angle > FULL_TURN) {
        angle -= (uint32_t)FULL_TURN;
        BACKEDGE(3);
    }
    PUT(PLACEHOLDER_ANGLES, p, angle);
    CHARGE(8);
    // Without the placeholder model in the registry there is nothing to draw; the turn goes on.
    if (slot == NOT_REGISTERED) return;
    R[4] = PLACEHOLDER_X[p];
    CHARGE(2);
    CALL(800813fc);
    uint32_t x = R[2];
    R[4] = p == 0 && !two_players() ? PLACEHOLDER_Y_ALONE : PLACEHOLDER_Y;
    CHARGE(2);
    CALL(80081468);
    const uint32_t args[8] = {slot, x, R[2], 0, PLACEHOLDER_TILT, 0, angle, PLACEHOLDER_SIZE};
    outgoing o = arguments_open(args, 8);
    CALL(80083ac0);
    arguments_close(o);
}

} // namespace

// Player 1's car texts.
void F_8009038c(void) { ENTRY(8009038c); car_texts(sk_self, 0); }

// Player 2's car texts.
void F_80090680(void) { ENTRY(80090680); car_texts(sk_self, 1); }

// One set of four rating bars at the x origin a1 from the ratings packed in a0 (rating 0 in
// bits 0-7 .. rating 3 in bits 24-31): none when rating 3 is -1; ratings 0..2 draw
// rating / 5 + 1 glyphs in red, green and blue; rating 3 draws 12 per step above -1 in the
// colour of its class.
void F_80090974(void) { ENTRY(80090974);
    uint32_t packed = R[4], x0 = R[5];
    int32_t fourth = (int8_t)(packed >> 24);
    CHARGE(4);
    if (fourth == NO_BARS) return;
    for (uint32_t row = 0; row < 3; row++) {
        uint32_t n = ((packed >> (8 * row)) & 0xFF) / 5 + 1;
        for (uint32_t i = 0; i < n; i++) {
            bar_glyph(sk_self, x0 + BAR_STEP * i, BAR_Y[row], BAR_COLOURS[row]);
            BACKEDGE(3);
        }
        BACKEDGE(6);
    }
    int32_t n = (int32_t)CLASS_GLYPHS * (fourth + 1);
    const uint32_t* colour = CLASS_COLOURS[fourth >= 0 && fourth <= 3 ? fourth : 4];
    CHARGE(8);
    for (int32_t i = 0; i < n; i++) {
        bar_glyph(sk_self, x0 + BAR_STEP * (uint32_t)i, BAR_Y[3], colour);
        BACKEDGE(3);
    }
}

// Both players' bars: player 1's in the middle when alone, side by side with two players.
void F_80090c9c(void) { ENTRY(80090c9c);
    if (!two_players()) {
        player_bars(sk_self, 0, BARS_ALONE_X);
        return;
    }
    player_bars(sk_self, 0, BARS_TWO_X[0]);
    player_bars(sk_self, 1, BARS_TWO_X[1]);
}

// Both players' car lists (player 2's column holds placeholders with one player).
void F_80091558(void) { ENTRY(80091558);
    car_list(sk_self, 0);
    if (two_players()) {
        car_list(sk_self, 1);
        return;
    }
    for (uint32_t k = 0; k < 3; k++) write_line(sk_self, 1, k, PLACEHOLDER_TEXT, GREY);
}

// The set-up's draw step: the frame and the fade, both layouts (texts hidden while the screen
// fades out), player 1's car and with two players player 2's, the bars unless the screen
// fades out, and the frame closed.
void F_80091cf0(void) { ENTRY(80091cf0);
    CHARGE(2);
    CALL(800838fc);
    CHARGE(2);
    CALL(8008adc0);
    frontend::draw_layout(sk_self, setup_layout(0), NONE, NONE, GET(FADE_LEAVING));
    frontend::draw_layout(sk_self, setup_layout(1), NONE, NONE, GET(FADE_LEAVING));
    draw_player(sk_self, 0);
    if (two_players()) draw_player(sk_self, 1);
    CHARGE(3);
    if (GET(FADE_LEAVING) == 0) {
        CHARGE(2);
        CALL(80090c9c);
    }
    CHARGE(2);
    CALL(800839f8);
}
