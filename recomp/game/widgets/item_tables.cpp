// Scrolling item tables: a roll of short labels climbing through a window of the screen at
// 30 units a second, each label centred between two x positions on its kerned width, the
// roll starting over once it has left the screen at the top.
#include "recomp/game/widgets/widgets.h"

using namespace widgets;

namespace {

constexpr uint32_t BRIGHT = 255, GREY = 170;
constexpr uint32_t ROLL_CHANNEL = 5;
constexpr uint32_t ROLL_SPEED = 122880; // 30 units a second in 20.12
constexpr uint32_t KERNING_GROUP = 0;
constexpr uint32_t LABEL_FONT_ARGUMENT = 1;

uint32_t width_of(uint32_t sk_self, uint32_t c) { return system_service(sk_self, SERVICE_CHAR_WIDTH, 0, c); }

int32_t kerning(uint32_t sk_self, uint32_t c, uint32_t next) {
    R[4] = KERNING_GROUP;
    R[5] = c;
    R[6] = next;
    CHARGE(5);
    CALL(8007f8d4);
    return (int8_t)(R[2] & 0xFF);
}

} // namespace

// Draws the label a0 centred between a1 and a2 at height a3, white when the fifth argument's
// byte is non-zero, else grey. An empty label draws nothing: the console's loops looked one
// and two characters ahead of its terminator.
void F_80080e08(void) { ENTRY(80080e08);
    uint32_t caller = R[29];
    uint32_t text = R[4], y = R[7];
    int32_t left = (int32_t)R[5], right = (int32_t)R[6];
    uint32_t bright = stack_argument(caller, 0) & 0xFF;
    uint32_t shade = bright ? BRIGHT : GREY;
    CHARGE(8);
    if (LBU(text) == 0) return;
    uint32_t w = 0;
    for (uint32_t k = 0; LBU(text + k + 1) != 0; k++) {
        uint32_t c = LBU(text + k);
        w += width_of(sk_self, c) + (uint32_t)kerning(sk_self, c, LBU(text + k + 1));
        BACKEDGE(6);
    }
    uint32_t last = 0;
    while (LBU(text + last + 1) != 0) {
        last++;
        BACKEDGE(3);
    }
    w += width_of(sk_self, LBU(text + last));
    int32_t x = (left + right) / 2 - (int32_t)(w >> 1);
    CHARGE(8);
    for (uint32_t k = 0; k < last; k++) {
        uint32_t c = LBU(text + k);
        draw_character(sk_self, c, LABEL_FONT_ARGUMENT, (uint32_t)x, y, bright, shade, shade, shade);
        x += (int32_t)width_of(sk_self, c) + kerning(sk_self, c, LBU(text + k + 1));
        BACKEDGE(6);
    }
    draw_character(sk_self, LBU(text + last), LABEL_FONT_ARGUMENT, (uint32_t)x, y, bright, shade, shade, shade);
    CHARGE(2);
}

// Puts the table a0's row 0 back at its start position.
void F_80080fe8(void) { ENTRY(80080fe8);
    uint32_t table = R[4];
    PUT(ITEM_TABLE_POSITION, table, GET(ITEM_TABLE_START, table) << 12);
    CHARGE(4);
}

// Draws the rows of the table a0 that stand inside its window, then moves the roll up by the
// pulse step of channel 5 (30 units a second); once no row is visible and the last one is
// above the screen, the roll starts over without moving this frame.
void F_80080ffc(void) { ENTRY(80080ffc);
    const auto table = guest_view_at<32>(R[4]);
    uint32_t drawn = 0;
    int32_t y = 0;
    int32_t count = (int32_t)GET(ITEM_TABLE_COUNT, table);
    CHARGE(5);
    for (int32_t i = 0; i < count; i++) {
        y = (int32_t)SRA(GET(ITEM_TABLE_POSITION, table), 12) + ITEM_TABLE_ROW_HEIGHT * i;
        CHARGE(6);
        if ((int32_t)GET(ITEM_TABLE_TOP, table) < y && y < (int32_t)GET(ITEM_TABLE_BOTTOM, table)) {
            drawn++;
            uint32_t entry = GET(ITEM_TABLE_ENTRIES, table) + MENU_ITEM_ENTRY_SIZE * (uint32_t)i;
            const uint32_t args[5] = {GET(ITEM_ENTRY_LABEL, entry), GET(ITEM_TABLE_LEFT, table),
                                      GET(ITEM_TABLE_RIGHT, table), (uint32_t)y,
                                      GET(ITEM_ENTRY_SHADE, entry) == 0 ? 1u : 0u};
            outgoing o = arguments_open(args, 5);
            CHARGE(8);
            CALL(80080e08);
            arguments_close(o);
        }
        EVENT_CHECK();
    }
    CHARGE(3);
    if (drawn == 0 && y < 0) {
        PUT(ITEM_TABLE_POSITION, table, GET(ITEM_TABLE_START, table) << 12);
        CHARGE(4);
        return;
    }
    R[4] = ROLL_CHANNEL;
    CHARGE(2);
    CALL(800834f4);
    PUT(ITEM_TABLE_POSITION, table, GET(ITEM_TABLE_POSITION, table) - fx_product(R[2], ROLL_SPEED));
    CHARGE(6);
}
