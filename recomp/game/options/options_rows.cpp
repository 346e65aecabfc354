// The options screen's decorations: the two arrows beside the current row (placed by one
// arrow step with an entry per position, chosen by the executable's case table), the music
// area's texts, the switch between the background sample and the chosen song when the cursor
// reaches or leaves the song row, and the four slider markers that follow their values.
#include "recomp/game/options/options_shared.h"

using namespace options;

namespace {

constexpr uint32_t ROW_PC_OPTIONS = 9;
constexpr uint32_t ARROW_SHOWN = 100, ARROW_AWAY = 0;

// The arrow step's entries: each places arrow 0 and arrow 1 at one row's height.
constexpr uint32_t ARROW_STEP = 0x800927CCu, ARROWS_PUT_AWAY = 0x800928F0u;
struct arrow_position {
    uint32_t entry;
    uint32_t left_x, right_x, y, size;
};
constexpr arrow_position ARROW_POSITIONS[7] = {
    {0x80092800u, 40, 310, 270, ARROW_SHOWN},
    {0x80092828u, 40, 310, 340, ARROW_SHOWN},
    {0x80092850u, 40, 310, 410, ARROW_SHOWN},
    {0x80092878u, 40, 310, 480, ARROW_SHOWN},
    {0x800928A0u, 30, 320, 755, ARROW_SHOWN},
    {0x800928C8u, 40, 310, 840, ARROW_SHOWN},
    {ARROWS_PUT_AWAY, NONE, NONE, NONE, ARROW_AWAY}, // both keep their place, shrunk to nothing
};

// Slider markers: the value bytes of the save block, the rows' heights, the slider's left end.
constexpr uint32_t MARKER_LEFT = 485, STEREO_RIGHT = 915;
constexpr uint32_t SLIDER_SCALE = 6906; // 429 units of slider over 255, 12 fraction bits
struct marker {
    uint32_t block_offset, y;
};
constexpr marker MARKERS[4] = {{2168, 285}, {2167, 395}, {2166, 470}, {2169, 565}};
constexpr uint32_t STEREO_MARKER = 3;

// The music area's texts: items 1 (artist), 2 (title), 0 (the song row's label) and 3 (the
// music mode's name).
constexpr uint32_t ITEM_ARTIST = 1, ITEM_TITLE = 2, ITEM_SONG_LABEL = 0, ITEM_MODE = 3;
constexpr uint32_t LINE_SONG_ROW = 98, LINE_MODE_RANDOM = 255, LINE_MODE_TRACK = 256, LINE_MODE_CHOSEN = 257;
constexpr uint32_t MODE_CHOSEN = 2, MODE_TRACK = 1;
constexpr item_style MUSIC_NAME{0, 0, 1, 1, 255, 255, 255};
constexpr item_style MUSIC_TEXT{0, 0, 1, 0, 255, 255, 255};
constexpr item_style SONG_LABEL{0, 1, 0, 1, 127, 127, 127};

inline uint32_t options_layout(void) { return layout_at(SCREEN_OPTIONS); }

// Places arrow `arrow` at virtual (x, y) with target size `size`, through the arrow placer.
inline void place_arrow(uint32_t sk_self, uint32_t arrow, uint32_t x, uint32_t y, uint32_t size) {
    R[4] = arrow;
    R[5] = x;
    R[6] = y;
    R[7] = size;
    CHARGE(6);
    CALL(80092660);
}

// The arrow step: entered at its head (which follows the case table for the current row) or
// at one of its position entries. A case word that names none of them is followed out.
void arrows_body(uint32_t entry) {
    constexpr uint32_t sk_self = ARROW_STEP;
    uint32_t target, row;
    target = entry;
    if (entry == ARROW_STEP) {
        row = GET(OPTIONS_CURSOR);
        CHARGE(4);
        target = row >= ROW_PC_OPTIONS ? ARROWS_PUT_AWAY : GET(OPTIONS_ARROW_CASES, row);
    }
    for (const arrow_position& p : ARROW_POSITIONS) {
        if (p.entry == target) {
            place_arrow(sk_self, 0, p.left_x, p.y, p.size);
            place_arrow(sk_self, 1, p.right_x, p.y, p.size);
            CHARGE(2);
            return;
        }
        BACKEDGE(2);
    }
    psx_jump(target);
}

} // namespace

// Places arrow a0 (low byte: 0 left, 1 right): the first 3D object of the options layout with
// that arrow's name gets the target size a3 (low byte) and, unless a1 and a2 are both
// negative, the virtual position (a1, a2) as its place and drawn place.
void F_80092660(void) { ENTRY(80092660);
    uint32_t x = R[5], y = R[6], size = R[7] & 0xFF;
    uint32_t layout = options_layout();
    uint32_t name = GET(OPTIONS_ARROW_NAMES, R[4] & 0xFF);
    CHARGE(6);
    uint32_t k = find_object(sk_self, layout, name);
    if (k == NONE) return;
    uint32_t state = widgets::object_state_at(layout, k);
    PUT(STATE_TARGET_SCALE, state, size);
    CHARGE(4);
    if ((int32_t)x < 0 && (int32_t)y < 0) return; // put away where it stands
    place_state(sk_self, state, x, y);
}

// Places both arrows for the current row: the put-away entry on the PC OPTIONS row, else the
// entry the arrow case table gives the row.
void F_800927cc(void) { ENTRY(800927cc); arrows_body(ARROW_STEP); }
void F_80092800(void) { ENTRY(80092800); arrows_body(0x80092800u); }
void F_80092828(void) { ENTRY(80092828); arrows_body(0x80092828u); }
void F_80092850(void) { ENTRY(80092850); arrows_body(0x80092850u); }
void F_80092878(void) { ENTRY(80092878); arrows_body(0x80092878u); }
void F_800928a0(void) { ENTRY(800928a0); arrows_body(0x800928A0u); }
void F_800928c8(void) { ENTRY(800928c8); arrows_body(0x800928C8u); }
void F_800928f0(void) { ENTRY(800928f0); arrows_body(ARROWS_PUT_AWAY); }

// The music area's texts: the chosen song's artist and title, the song row's label (the row
// is offered in music mode 2 only) and the music mode's name; then the arrows.
void F_8009292c(void) { ENTRY(8009292c);
    R[4] = GET(SELECTED_SONG);
    CHARGE(3);
    CALL(80034f34);
    write_item(sk_self, options_layout(), ITEM_ARTIST, R[2], 449, 356, MUSIC_NAME);
    R[4] = GET(SELECTED_SONG);
    CHARGE(3);
    CALL(80034f6c);
    write_item(sk_self, options_layout(), ITEM_TITLE, R[2], 449, 386, MUSIC_TEXT);
    uint32_t mode = GET(MUSIC_MODE);
    CHARGE(3);
    write_item(sk_self, options_layout(), ITEM_SONG_LABEL, mode == MODE_CHOSEN ? text_line(LINE_SONG_ROW) : PLACEHOLDER_TEXT,
               40, 394, SONG_LABEL);
    mode = GET(MUSIC_MODE);
    uint32_t line = mode == 0 ? LINE_MODE_RANDOM : mode == MODE_TRACK ? LINE_MODE_TRACK : LINE_MODE_CHOSEN;
    CHARGE(5);
    write_item(sk_self, options_layout(), ITEM_MODE, text_line(line), 449, 314, MUSIC_TEXT);
    CHARGE(2);
    CALL(800927cc);
}

// The cursor has reached the song row: the background sample stops and the chosen song plays.
void F_80093274(void) { ENTRY(80093274);
    CHARGE(2);
    CALL(8008a6a0);
    frontend::audio_service(sk_self, frontend::AUDIO_PLAY_SONG, GET(SELECTED_SONG));
}

// The cursor leaves the song row: the music stops and the background sample starts again.
void F_800932a8(void) { ENTRY(800932a8);
    frontend::audio_service(sk_self, frontend::AUDIO_STOP_MUSIC);
    CHARGE(2);
    CALL(8008a668);
}

// Moves the four slider markers to the values: difficulty, music and effect volume along their
// sliders (485 at 0 to 914 at 255), the stereo marker at 915 or 485. Only the drawn position
// changes.
void F_80093418(void) { ENTRY(80093418);
    uint32_t layout = options_layout();
    uint32_t block = GET(SAVE_BLOCK_POINTER);
    CHARGE(4);
    for (uint32_t i = 0; i < 4; i++) {
        uint32_t v = LBU(block + MARKERS[i].block_offset), x;
        if (i == STEREO_MARKER) {
            x = v != 0 ? STEREO_RIGHT : MARKER_LEFT;
        } else {
            int64_t product = (int64_t)(int32_t)(v * 4096u) * SLIDER_SCALE;
            x = MARKER_LEFT + (uint32_t)((int32_t)(uint32_t)(product >> 12) >> 12);
        }
        CHARGE(10);
        // The console wrote objects 0..3 whatever the layout holds; a layout with fewer
        // objects (or none made) keeps what lies past them.
        if (i < widgets::layout_object_count(layout)) {
            uint32_t state = widgets::object_state_at(layout, i);
            PUT(STATE_TARGET, state, 0, plane_x(sk_self, x));
            PUT(STATE_TARGET, state, 1, plane_y(sk_self, MARKERS[i].y));
        }
        BACKEDGE(2);
    }
}
