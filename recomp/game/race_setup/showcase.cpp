// The unlock showcase after a race or a cup, and the cup-win award: the won cup kept in the
// cup table with its grants of cars, track choices and the next cup; the decision whether
// anything new waits; one item at a time in the order of the new-unlock words, lowest bit
// first (a car as its preview picture and, once requested and loaded, its 3D model; a track
// choice as its showcase object on the turntable; a cup by its name); the presented player's
// start, the five-second advance and the model request on the front end's shared clock; and
// the release of what an item loaded.
#include "recomp/game/race_setup/race_setup_shared.h"

using namespace race_setup;

namespace {

constexpr uint32_t SHOWCASE_LAYOUT = 29;
constexpr uint32_t FLAG_LINE = 239, PROMPT_LINE = 96;
constexpr uint32_t SHOWN_P1_CAR = 0, SHOWN_P1_TRACK = 1, SHOWN_P2_CAR = 2, SHOWN_P2_TRACK = 3, SHOWN_CUP = 4;
constexpr uint32_t SHOWN_BYTES = 5, NONE = 0xFF;
constexpr uint32_t ITEM_DELAY = 5000, MODEL_REQUEST_DELAY = 2000;
constexpr uint32_t MASK_START = 0x40;
constexpr uint32_t TEXT_X = 320, PROMPT_Y = 434, BLANK_Y = 450;
constexpr uint32_t ROWS_Y[2][3] = {{300, 330, 360}, {210, 240, 270}}; // a car or track choice, a cup
constexpr item_style TEXT_STYLE{0, 2, 1, 1, 255, 255, 255};
constexpr item_style PROMPT_STYLE{0, 0, 1, 1, 255, 255, 255};
constexpr uint32_t CAR_PARAMS_FIRST = 32, CAR_PARAMS = 4;
constexpr uint32_t MODEL_X = 500, MODEL_Y = 520, PICTURE_X = 215, PICTURE_Y = 77;
constexpr uint32_t TURNTABLE_EYE[3] = {500, 500, 0}, TURNTABLE_LIGHT[3] = {500, 425, 0};
constexpr uint32_t CAR_SLOT = 0, LOAD_NOW = 1;
constexpr uint32_t CUP_ONE = 1, CUP_TWO = 2;

// The car-load frame: the home slots, the car's two front-end records (77 and 16 words).
constexpr uint32_t LOAD_FRAME = 16 + 4 * 77 + 4 * 16;
constexpr uint32_t LOAD_FIRST_RECORD = 16, LOAD_SECOND_RECORD = 16 + 4 * 77;

// The new-unlock words: their places, and the order the showcase presents them in.
constexpr uint32_t P1_CARS_LOW = 0, P2_CARS_LOW = 1, P1_CARS_HIGH = 2, P2_CARS_HIGH = 3, P1_TRACKS = 4, P2_TRACKS = 5;
struct source {
    uint32_t word, player, shown, car_base; // car_base 0 or 32; NONE for track choices
};
constexpr source SOURCES[6] = {
    {P1_CARS_LOW, 0, SHOWN_P1_CAR, 0},  {P1_CARS_HIGH, 0, SHOWN_P1_CAR, 32}, {P1_TRACKS, 0, SHOWN_P1_TRACK, NONE},
    {P2_CARS_LOW, 1, SHOWN_P2_CAR, 0},  {P2_CARS_HIGH, 1, SHOWN_P2_CAR, 32}, {P2_TRACKS, 1, SHOWN_P2_TRACK, NONE},
};

// A cup's grants: the bits of the car and track words, and the cup it opens.
struct cup_grant {
    uint32_t cars_low, cars_high, tracks, opens;
};
constexpr cup_grant CUP_GRANTS[3] = {
    {0x00200081u, 0x002u, 0x380u, CUP_ONE}, // cars 0, 7, 21 and 33; choices 7, 8, 9; cup 1
    {0, 0x0C0u, 0xC00u, CUP_TWO},           // cars 38 and 39; choices 10 and 11; cup 2
    {0xFFFFFFFFu, 0x1DFu, 0, 0},            // every car but 37
};

inline uint32_t layout(void) { return widgets::layout_at(SHOWCASE_LAYOUT); }
inline uint32_t shown(uint32_t k) {
    CHARGE(2);
    return GET(SHOWCASE_SHOWN, k) & 0xFF;
}
inline bool car_shown(void) { return shown(SHOWN_P1_CAR) != NONE || shown(SHOWN_P2_CAR) != NONE; }
inline bool track_shown(void) { return shown(SHOWN_P1_TRACK) != NONE || shown(SHOWN_P2_TRACK) != NONE; }
inline uint32_t now(uint32_t sk_self) { return system_service(sk_self, SERVICE_FRAME_CLOCK); }

inline uint32_t car_table_word(uint32_t table, uint32_t id) {
    CHARGE(3);
    return LW(car_catalog_relocate(table) + 4 * id);
}

// v0 of the open test of cup k.
bool cup_open(uint32_t sk_self, uint32_t k) {
    R[4] = k;
    CHARGE(2);
    CALL(8008a33c);
    return (R[2] & 0xFF) != 0;
}

// The grant's bits of one unlock word: those player 1 did not have also become new.
inline void grant(uint32_t profile, field<uint32_t> word, uint32_t bits, uint32_t slot) {
    uint32_t old = GET(word, profile);
    PUT(NEW_UNLOCK_WORDS, slot, GET(NEW_UNLOCK_WORDS, slot) | (bits & ~old));
    PUT(word, profile, old | bits);
    CHARGE(8);
}

// Items 0..2 of a presented item: the player's name, the fixed line, the item's name.
void write_rows(uint32_t sk_self, uint32_t player, uint32_t name, bool cup) {
    const uint32_t texts[3] = {profile_of(player) + PROFILE_NAME, text_line(FLAG_LINE), name};
    for (uint32_t i = 0; i < 3; i++) {
        write_item(sk_self, layout(), i, texts[i], TEXT_X, ROWS_Y[cup ? 1 : 0][i], TEXT_STYLE);
        BACKEDGE(3);
    }
}

} // namespace

// The cup-win award: when player 1 has just won the cup, the cup's points enter the cup
// table, and the cup's grants are added to player 1's profile and new-unlock words (cup 0
// and cup 1 open the next cup when it was closed).
void F_80099ab8(void) { ENTRY(80099ab8);
    CHARGE(3);
    if (GET(CUP_WON_FLAG) == 0) return;
    PUT(CUP_WON_FLAG, 0);
    uint32_t p = profile_of(0);
    R[4] = p + PROFILE_NAME;
    R[5] = GET(PROFILE_CUP, p);
    R[6] = GET(PROFILE_CUP_POINTS, p, 0);
    CHARGE(6);
    CALL(8009adec);
    uint32_t cup = GET(PROFILE_CUP, p);
    CHARGE(4);
    if (cup >= 3) return;
    const cup_grant& g = CUP_GRANTS[cup];
    bool opened_before = g.opens != 0 && cup_open(sk_self, g.opens);
    grant(p, PROFILE_CAR_UNLOCKS_LOW, g.cars_low, P1_CARS_LOW);
    grant(p, PROFILE_CAR_UNLOCKS_HIGH, g.cars_high, P1_CARS_HIGH);
    grant(p, PROFILE_TRACK_UNLOCKS, g.tracks, P1_TRACKS);
    CHARGE(3);
    if (g.opens != 0 && !opened_before) PUT(NEW_CUP_OPENED, g.opens);
}

// Posts 84 when anything new waits to be shown, else 85.
void F_80099c7c(void) { ENTRY(80099c7c);
    bool any = GET(NEW_CUP_OPENED) != 0;
    for (uint32_t k = 0; k < 6; k++) {
        any = any || GET(NEW_UNLOCK_WORDS, k) != 0;
        BACKEDGE(4);
    }
    post_event(sk_self, any ? EVENT_SHOWCASE_SOMETHING : EVENT_SHOWCASE_NOTHING);
}

// v0 = the index of the lowest set bit of the word at a0, which is cleared; -1 for a word 0.
void F_80099d18(void) { ENTRY(80099d18);
    uint32_t at = R[4], w = LW(at);
    for (uint32_t i = 0; i < 32; i++) {
        if (w & (1u << i)) {
            SW(at, w & ~(1u << i));
            RETURN(i, 4);
        }
        BACKEDGE(4);
    }
    RETURN(0xFFFFFFFFu, 2);
}

// The showcase's enter: the layout laid out, the backdrop, a fade up.
void F_80099d88(void) { ENTRY(80099d88);
    R[4] = layout();
    CHARGE(3);
    CALL(8008318c);
    R[4] = SHOWCASE_BACKDROP_NAME;
    CHARGE(2);
    CALL(8008aef0);
    CHARGE(2);
    CALL(8008ad7c);
}

// Event 140 once the item has been shown for more than five seconds.
void F_80099dc4(void) { ENTRY(80099dc4);
    if (time_passed(now(sk_self), GET(SHOWCASE_ITEM_CLOCK), ITEM_DELAY)) post_event(sk_self, EVENT_ITEM_TIMED_OUT);
}

// Event 50, the model request, for a presented car whose model is neither loaded nor loading,
// at most once per two seconds of the front end's shared request clock.
void F_80099e10(void) { ENTRY(80099e10);
    CHARGE(2);
    if (!car_shown() || GET(MODEL_READY, CAR_SLOT) != 0 || GET(MODEL_LOADING, CAR_SLOT) != 0) return;
    uint32_t t = now(sk_self);
    CHARGE(2);
    if (!time_passed(t, GET(AUTO_STEP_STAMPS, 0), MODEL_REQUEST_DELAY)) return;
    post_event(sk_self, EVENT_MODEL_REQUEST);
    PUT(AUTO_STEP_STAMPS, 0, t);
    CHARGE(2);
}

// Starts loading the presented car's model into front-end car slot 0 and keeps its four
// preview parameters.
void F_80099eb8(void) { ENTRY(80099eb8);
    uint32_t id = shown(SHOWN_P1_CAR);
    if (id == NONE) id = shown(SHOWN_P2_CAR);
    uint32_t name = car_table_word(CAR_RESOURCE_NAME_TABLE, id);
    system_service(sk_self, SERVICE_CAR_LOAD, CAR_SLOT, name, LOAD_NOW);
    system_service(sk_self, SERVICE_AFTER_CAR_LOAD);
    uint32_t sp = frame_open(LOAD_FRAME);
    system_service(sk_self, SERVICE_CAR_RECORDS, name, sp + LOAD_FIRST_RECORD, sp + LOAD_SECOND_RECORD);
    for (uint32_t k = 0; k < CAR_PARAMS; k++) {
        PUT(CAR_DRAWING_BLOCKS, k, LW(sp + LOAD_FIRST_RECORD + 4 * (CAR_PARAMS_FIRST + k)));
        BACKEDGE(4);
    }
    frame_close(sp, LOAD_FRAME);
    PUT(MODEL_READY, CAR_SLOT, 0);
    PUT(MODEL_LOADING, CAR_SLOT, 1);
    CHARGE(4);
}

// Releases what the presented item loaded: a car's picture and model, or the track choice's
// object on the turntable.
void F_80099f84(void) { ENTRY(80099f84);
    if (car_shown()) {
        CHARGE(2);
        if (GET(CAR_DATA_PRESENT, CAR_SLOT) != 0) {
            system_service(sk_self, SERVICE_PICTURE_RELEASE, CAR_SLOT);
            PUT(CAR_DATA_PRESENT, CAR_SLOT, 0);
        }
        CHARGE(2);
        if (GET(MODEL_READY, CAR_SLOT) != 0) {
            system_service(sk_self, SERVICE_MODEL_RELEASE, CAR_SLOT);
            PUT(MODEL_LOADING, CAR_SLOT, 0);
            PUT(MODEL_READY, CAR_SLOT, 0);
        }
        return;
    }
    if (!track_shown()) return;
    R[4] = TRACK_MODEL_NAME;
    CHARGE(2);
    CALL(800811d0);
    system_service(sk_self, SERVICE_SHOWCASE_RELEASE, R[2] & 0xFF);
    R[4] = TRACK_MODEL_NAME;
    CHARGE(2);
    CALL(8008125c);
}

// Shows car a0's preview picture in front-end car slot 0; its model is neither loaded nor
// loading.
void F_8009a05c(void) { ENTRY(8009a05c);
    system_service(sk_self, SERVICE_PICTURE_LOAD, CAR_SLOT, car_table_word(CAR_RESOURCE_NAME_TABLE, R[4] & 0xFF));
    PUT(CAR_DATA_PRESENT, CAR_SLOT, 1);
    PUT(MODEL_LOADING, CAR_SLOT, 0);
    PUT(MODEL_READY, CAR_SLOT, 0);
    CHARGE(4);
}

// Puts track choice a0's showcase object on the turntable, spinning.
void F_8009a0ac(void) { ENTRY(8009a0ac);
    uint32_t c = R[4] & 0xFF;
    R[4] = TRACK_MODEL_NAME;
    CHARGE(3);
    CALL(80081124);
    system_service(sk_self, SERVICE_SHOWCASE_BIND, R[2] & 0xFF, GET(TRACK_VARIANT_TABLE, c));
    CHARGE(2);
    CALL(80085858);
    CHARGE(2);
    CALL(80085768);
    R[4] = TURNTABLE_EYE[0];
    R[5] = TURNTABLE_EYE[1];
    R[6] = TURNTABLE_EYE[2];
    CHARGE(5);
    CALL(800858fc);
    R[4] = TURNTABLE_LIGHT[0];
    R[5] = TURNTABLE_LIGHT[1];
    R[6] = TURNTABLE_LIGHT[2];
    CHARGE(5);
    CALL(80085954);
}

// Presents the next new item (event 139), lowest bit first: player 1's cars, track choices,
// then player 2's, then a newly opened cup. Event 10 follows in every case; after a taken 139
// the machine drops it, so it ends the showcase only when nothing was left.
void F_8009a170(void) { ENTRY(8009a170);
    for (uint32_t k = 0; k < SHOWN_BYTES; k++) PUT(SHOWCASE_SHOWN, k, NONE);
    PUT(SHOWCASE_ITEM_CLOCK, now(sk_self));
    CHARGE(6);
    bool presented = false;
    for (const source& s : SOURCES) {
        CHARGE(3);
        if (GET(NEW_UNLOCK_WORDS, s.word) == 0) continue;
        R[4] = NEW_UNLOCK_WORDS.at(s.word);
        CHARGE(2);
        CALL(80099d18);
        uint32_t n = R[2];
        if (s.car_base != NONE) {
            uint32_t id = n + s.car_base;
            PUT(SHOWCASE_SHOWN, s.shown, id);
            R[4] = id;
            CHARGE(4);
            CALL(8009a05c);
            write_rows(sk_self, s.player, car_table_word(CAR_DISPLAY_NAME_TABLE, id & 0xFF), false);
        } else {
            PUT(SHOWCASE_SHOWN, s.shown, n);
            R[4] = n;
            CHARGE(3);
            CALL(8009a0ac);
            write_rows(sk_self, s.player, GET(TRACK_CAPTION_TABLE, n & 0xFF), false);
        }
        presented = true;
        break;
    }
    CHARGE(3);
    if (!presented && GET(NEW_CUP_OPENED) != 0) {
        uint32_t cup = GET(NEW_CUP_OPENED);
        PUT(SHOWCASE_SHOWN, SHOWN_CUP, cup);
        PUT(NEW_CUP_OPENED, 0);
        write_rows(sk_self, 0, GET(CUP_NAME_TABLE, cup), true);
        presented = true;
        CHARGE(4);
    }
    if (presented) post_event(sk_self, EVENT_ITEM_SHOWN);
    write_item(sk_self, layout(), 3, PLACEHOLDER_TEXT, TEXT_X, BLANK_Y, PROMPT_STYLE);
    post_event(sk_self, EVENT_STEP_FINISHED);
}

// Item 3 becomes the prompt.
void F_8009a7c4(void) { ENTRY(8009a7c4);
    write_item(sk_self, layout(), 3, text_line(PROMPT_LINE), TEXT_X, PROMPT_Y, PROMPT_STYLE);
}

// The re-measure steps: every text item measured and placed again.
void F_8009a824(void) { ENTRY(8009a824);
    R[4] = layout();
    CHARGE(3);
    CALL(800831ec);
}

void F_8009a84c(void) { ENTRY(8009a84c);
    R[4] = layout();
    CHARGE(3);
    CALL(800831ec);
}

// The motion step: one frame of the layout's timed transition.
void F_8009a874(void) { ENTRY(8009a874);
    R[4] = layout();
    R[5] = SHOWCASE_LAYOUT;
    CHARGE(4);
    CALL(80082e48);
}

// The draw step: the layout, then the presented car (its 3D model once loaded, else its
// picture, the load stepped meanwhile) or the turntable's object.
void F_8009a89c(void) { ENTRY(8009a89c);
    CHARGE(2);
    CALL(800838fc);
    CHARGE(2);
    CALL(8008adc0);
    const uint32_t none = 0xFFFFFFFFu;
    frontend::draw_layout(sk_self, layout(), none, none, GET(FADE_LEAVING));
    if (car_shown()) {
        CHARGE(2);
        if (GET(MODEL_READY, CAR_SLOT) != 0) {
            const uint32_t args[5] = {CAR_SLOT, GET(CAR_DRAWING_BLOCKS, 0), GET(CAR_DRAWING_BLOCKS, 1),
                                      GET(CAR_DRAWING_BLOCKS, 2), GET(CAR_DRAWING_BLOCKS, 3)};
            outgoing o = arguments_open(args, 5);
            CALL(80084bcc);
            arguments_close(o);
        } else if (GET(MODEL_LOADING, CAR_SLOT) == 1) {
            uint32_t ready = system_service(sk_self, SERVICE_CAR_LOAD_STEP, CAR_SLOT);
            PUT(MODEL_READY, CAR_SLOT, ready);
            CHARGE(3);
            if ((ready & 0xFF) != 0) {
                system_service(sk_self, SERVICE_PICTURE_RELEASE, CAR_SLOT);
                PUT(CAR_DATA_PRESENT, CAR_SLOT, 0);
                PUT(MODEL_LOADING, CAR_SLOT, 0);
                R[4] = CAR_SLOT;
                R[5] = MODEL_X;
                R[6] = MODEL_Y;
                R[7] = 0;
                CHARGE(8);
                CALL(80084b54);
                R[4] = CAR_SLOT;
                CHARGE(2);
                CALL(80084aa0);
            }
        }
        CHARGE(4);
        if (GET(CAR_DATA_PRESENT, CAR_SLOT) == 1 && GET(FADE_LEAVING) == 0)
            system_service(sk_self, SERVICE_PICTURE_DRAW, CAR_SLOT, PICTURE_X, PICTURE_Y);
    } else if (track_shown()) {
        CHARGE(2);
        CALL(800859ac);
    }
    CHARGE(2);
    CALL(800839f8);
}

// The input step: start only, for the presented item's player (player 1 for a cup).
void F_8009aa28(void) { ENTRY(8009aa28);
    CHARGE(3);
    if (shown(SHOWN_P1_CAR) != NONE || shown(SHOWN_P1_TRACK) != NONE || shown(SHOWN_CUP) != NONE) {
        R[4] = MASK_START;
        CHARGE(3);
        CALL(80086cd8);
    } else if (shown(SHOWN_P2_CAR) != NONE || shown(SHOWN_P2_TRACK) != NONE) {
        R[4] = MASK_START;
        CHARGE(3);
        CALL(80087088);
    }
}

// The showcase's leave: the layout's records slide out, a fade down starts.
void F_8009aaa4(void) { ENTRY(8009aaa4);
    R[4] = layout();
    CHARGE(3);
    CALL(800831bc);
    CHARGE(2);
    CALL(8008ad90);
}

// A step that does nothing.
void F_8009aad4(void) { ENTRY(8009aad4); CHARGE(2); }
