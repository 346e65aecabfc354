// The race's load steps that the race start and end call through the engine table (load
// begin with the race and level load sequence and its loading picture, load finish, unload,
// the last check), the load sequence back to the menus, the loading bar, and the small race
// state accessors: option test, player count, setting store and read.
#include "recomp/game/records/race_setup.h"
#include "recomp/game/system/system_core.h"
#include "recomp/lib/gpu/records.h"

namespace {

constexpr uint32_t COLOUR_MODE_8BIT = 1;
constexpr uint32_t TINT_FULL = 0x808080u;
constexpr uint32_t LOADING_TILES = 3; // a 384 x 240 picture
constexpr uint32_t LOADING_WIDTH = 384;
constexpr uint32_t LOADING_HEIGHT = 240;
constexpr uint32_t LOADING_PALETTE_X = 384, LOADING_PALETTE_Y = 256, LOADING_PIXEL_X = 384, LOADING_PIXEL_Y = 0;
constexpr uint32_t MENU_PALETTE_X = 640, MENU_PALETTE_Y = 256, MENU_PIXEL_X = 640, MENU_PIXEL_Y = 0;
constexpr uint32_t UPLOAD_UNCHANGED = 1;
constexpr uint32_t TEMPLATE_BYTES = 13;
constexpr uint32_t TEMPLATE_DIGIT = 7;      // the character replaced by the picture's number
constexpr uint32_t LOADING_PICTURES = 10;
constexpr uint32_t MENU_PICTURE_BYTES = 11;
constexpr uint32_t SOUND_BANK_SETS = 6;
constexpr uint32_t NO_HANDLE = 0xFFFFFFFFu;
constexpr uint32_t PACKAGE_NAME_MAX = 15; // the package name buffer's 16 bytes

// The loading bar: a flat quad from x 78 to 79 + 209 p / 100, y 211 to 222, from red to green.
constexpr uint32_t BAR_LEFT = 78, BAR_RIGHT_BASE = 79, BAR_TOP = 211, BAR_BOTTOM = 222;
constexpr uint32_t BAR_SPAN = 209, BAR_LEVELS = 255, PERCENT = 100;

// The race and level load sequence's frame: the outgoing stack arguments, the picture name,
// the picture record, the three loading-screen environments, the tile packet, the level name
// as formatted, the package name, then ra.
constexpr uint32_t LOAD_FRAME = 344;
constexpr uint32_t LOAD_TEMPLATE = 32;
constexpr uint32_t LOAD_PICTURE = 48;
constexpr uint32_t LOAD_DISPLAY_A = 80;
constexpr uint32_t LOAD_DRAW_A = 100;
constexpr uint32_t LOAD_DISPLAY_B = 192;
constexpr uint32_t LOAD_PACKET = 212;
constexpr uint32_t LOAD_LEVEL_NAME = 252;
constexpr uint32_t LOAD_PACKAGE = 272;
constexpr uint32_t LOAD_PACKAGE_ROOM = 64;
constexpr uint32_t LOAD_SAVED_RA = 336;

// The sequence back to the menus' frame: the upload's five stack arguments, the picture name,
// the picture record, the missing-file message, then ra.
constexpr uint32_t MENU_FRAME = 160;
constexpr uint32_t MENU_NAME = 40;
constexpr uint32_t MENU_PICTURE = 56;
constexpr uint32_t MENU_MESSAGE = 88;
constexpr uint32_t MENU_SAVED_RA = 152;

// The loading bar's frame: the packet, then ra.
constexpr uint32_t BAR_FRAME = 48;
constexpr uint32_t BAR_PACKET = 16;
constexpr uint32_t BAR_SAVED_RA = 40;

void pick_sound_banks(uint32_t sk_self) {
    R[4] = SOUND_BANK_SETS;
    CHARGE(2);
    CALL(800145f0);
    R[4] = R[2] & 0xFF;
    CHARGE(3);
    CALL(800180ac);
}

} // namespace

// Race load begin, a0 = the race set-up: the race is marked loaded, its option word kept,
// the clear colour black, then the race and level load sequence; v0 = 1.
void F_80013f00(void) { ENTRY(80013f00);
    uint32_t setup = R[4];
    PUT(RACE_LOADED_FLAG, 1);
    PUT(RACE_OPTION_WORD, GET(RACE_SETUP_OPTION_WORD, setup));
    R[4] = 0;
    R[5] = 0;
    R[6] = 0;
    CHARGE(8);
    CALL(80010e34);
    R[4] = setup;
    CHARGE(2);
    CALL(800140dc);
    RETURN(1, 3);
}

// Race load finish, a0 = the race set-up: the car effects and particles for the race, the
// frame counter from 0, the clear colour of the level, a display reset and the free heap
// printed; v0 = 1.
void F_80013f50(void) { ENTRY(80013f50);
    uint32_t setup = R[4];
    R[4] = GET(HUMAN_PLAYER_COUNT);
    CHARGE(3);
    CALL(80028b34);
    CHARGE(2);
    CALL(8002bdb4);
    PUT(RACE_FRAME_COUNTER, 0);
    R[4] = setup + RACE_SETUP_LEVEL_NAME;
    CHARGE(4);
    CALL(80011310);
    CHARGE(2);
    CALL(80011724);
    R[4] = RACE_LOAD_FINISH_LABEL;
    CHARGE(2);
    CALL(800332a4);
    RETURN(1, 3);
}

// Race unload: its two texts around the wait for the frame manager's queue, then the race is
// no longer loaded and its option word 0; v0 = 1.
void F_80013fb0(void) { ENTRY(80013fb0);
    system_print(sk_self, RACE_UNLOAD_TEXT_1);
    CHARGE(2);
    CALL(800117e0);
    system_print(sk_self, RACE_UNLOAD_TEXT_2);
    PUT(RACE_OPTION_WORD, 0);
    PUT(RACE_LOADED_FLAG, 0);
    RETURN(1, 5);
}

// The check after the unload: v0 = 1.
void F_80013ff0(void) { ENTRY(80013ff0); RETURN(1, 2); }

// Option test, a0 = a mask: v0 = the low byte of the race option word AND the mask.
void F_80013ff8(void) { ENTRY(80013ff8);
    RETURN((GET(RACE_OPTION_WORD) & 0xFF) & R[4], 4);
}

// Player count: the race's human racers; in an online race always 1, which is also stored.
void F_80014004(void) { ENTRY(80014004);
    CHARGE(2);
    if (multiplayer_race_mode != 0) {
        PUT(HUMAN_PLAYER_COUNT, 1);
        RETURN(1, 3);
    }
    RETURN(GET(HUMAN_PLAYER_COUNT), 3);
}

// Setting store: the low byte of a0 becomes the race setting.
void F_80014010(void) { ENTRY(80014010);
    PUT(RACE_SETTING_BYTE, R[4]);
    CHARGE(3);
}

// Setting read: v0 = the race setting.
void F_8001401c(void) { ENTRY(8001401c); RETURN(GET(RACE_SETTING_BYTE), 3); }

// Loading bar for the percentage a0, drawn at once into the current draw area: one pixel wide
// and red at 0 %, 78 to 288 and green at 100 %. The percentage is not clamped.
void F_80014028(void) { ENTRY(80014028);
    uint32_t p = R[4];
    uint32_t sp = frame_open(BAR_FRAME);
    frame_save(sp, BAR_SAVED_RA, 31);
    uint32_t packet = sp + BAR_PACKET;
    DIVU(BAR_SPAN * p, PERCENT);
    uint32_t right = BAR_RIGHT_BASE + LO;
    DIVU(BAR_LEVELS * p, PERCENT);
    uint32_t level = LO;
    PUT(PACKET_LENGTH, packet, BAR_WORDS);
    PUT(BAR_RED, packet, ~level);
    PUT(BAR_GREEN, packet, level);
    PUT(BAR_BLUE, packet, 0);
    PUT(BAR_COMMAND, packet, BAR_FLAT_POLYGON);
    for (uint32_t c = 0; c < 4; c++) {
        uint32_t corner = packet + BAR_CORNER + BAR_CORNER_STEP * c;
        PUT(CORNER_X, corner, (c & 1) != 0 ? right : BAR_LEFT);
        PUT(CORNER_Y, corner, (c >> 1) != 0 ? BAR_BOTTOM : BAR_TOP);
    }
    R[4] = packet;
    CHARGE(30);
    CALL(800a08c0);
    frame_restore(sp, BAR_SAVED_RA, 31);
    frame_close(sp, BAR_FRAME);
    CHARGE(3);
}

// Race and level load sequence, a0 = the race set-up: the next loading picture shown (after a
// heap reset) in a 384 x 240 display, the level's package opened, the world and backdrop
// prepared and the human racers counted for the participants' set-up; v0 = 1.
void F_800140dc(void) { ENTRY(800140dc);
    uint32_t setup = R[4];
    uint32_t sp = frame_open(LOAD_FRAME);
    frame_save(sp, LOAD_SAVED_RA, 31);
    uint32_t name = sp + LOAD_TEMPLATE, picture = sp + LOAD_PICTURE, package = sp + LOAD_PACKAGE;
    for (uint32_t i = 0; i < TEMPLATE_BYTES; i++) SB(name + i, GET(LOADING_PICTURE_TEMPLATE, i));
    PUT(HUMAN_PLAYER_COUNT, 0);
    CHARGE(30);
    system_call_with(sk_self, &psx_fn_80011304, 0);
    for (int i = 0; i < 3; i++) {
        if (i == 2) system_call_with(sk_self, &psx_fn_8001549c, 0);
        CHARGE(2);
        CALL(800115b0);
        CHARGE(2);
        CALL(800122cc);
        BACKEDGE(2);
    }
    uint32_t counter = GET(LOADING_PICTURE_COUNTER) + 1;
    if (counter == LOADING_PICTURES) counter = 0;
    PUT(LOADING_PICTURE_COUNTER, counter);
    SB(name + TEMPLATE_DIGIT, '0' + GET(LOADING_PICTURE_COUNTER));
    CHARGE(10);
    CALL(80012ca0);
    CHARGE(2);
    CALL(800117e0);
    SW(sp + 16, LOADING_PALETTE_Y);
    SW(sp + 20, LOADING_PIXEL_X);
    SW(sp + 24, LOADING_PIXEL_Y);
    R[4] = name;
    R[5] = picture;
    R[6] = COLOUR_MODE_8BIT;
    R[7] = LOADING_PALETTE_X;
    CHARGE(10);
    CALL(800128dc);

    system_fill_env(sk_self, &psx_fn_800a3890, sp, sp + LOAD_DISPLAY_A, 0, LOADING_HEIGHT, LOADING_WIDTH, LOADING_HEIGHT);
    system_fill_env(sk_self, &psx_fn_800a37dc, sp, sp + LOAD_DRAW_A, 0, 0, LOADING_WIDTH, LOADING_HEIGHT);
    PUT(DRAW_DITHER, sp + LOAD_DRAW_A, 0);
    system_fill_env(sk_self, &psx_fn_800a3890, sp, sp + LOAD_DISPLAY_B, 0, 0, LOADING_WIDTH, LOADING_HEIGHT);
    system_call_with(sk_self, &psx_fn_800a38cc, 0);
    system_call_with(sk_self, &psx_fn_800a098c, sp + LOAD_DRAW_A);
    system_call_with(sk_self, &psx_fn_800a0a4c, sp + LOAD_DISPLAY_A);
    system_draw_tiles(sk_self, sp + LOAD_PACKET, picture, TINT_FULL, LOADING_TILES);
    system_call_with(sk_self, &psx_fn_800a38cc, 0);
    system_call_with(sk_self, &psx_fn_800a0a4c, sp + LOAD_DISPLAY_B);

    // The level's package name. The console routine formatted the record's name straight
    // into a 16-byte buffer, so a long name ran past it; here the name is taken within its
    // field (17 characters) and formatted into room that holds any such name, and a result
    // longer than the 15 characters a package name has is cut there.
    {
        uint32_t level = sp + LOAD_LEVEL_NAME;
        uint32_t n = 0;
        while (n + 1 < RACE_SETUP_LEVEL_NAME_ROOM && LBU(setup + RACE_SETUP_LEVEL_NAME + n) != 0) {
            SB(level + n, LBU(setup + RACE_SETUP_LEVEL_NAME + n));
            n++;
            BACKEDGE(5);
        }
        SB(level + n, 0);
        CHARGE(3);
        if (LBU(setup + RACE_SETUP_LEVEL_NAME + n) != 0)
            psx_log("system: level name of the race set-up is not terminated within its %u bytes\n",
                    RACE_SETUP_LEVEL_NAME_ROOM);
        R[4] = package;
        R[5] = LEVEL_PACKAGE_FORMAT;
        R[6] = level;
        R[7] = GET(RACE_SETUP_BACKDROP_B, setup);
        CHARGE(6);
        CALL(800a3adc);
        CHARGE(2);
        if (R[2] > PACKAGE_NAME_MAX) {
            char full[LOAD_PACKAGE_ROOM];
            guest_text(package, full, sizeof full);
            psx_log("system: level package name \"%s\" cut to %u characters\n", full, PACKAGE_NAME_MAX);
            SB(package + PACKAGE_NAME_MAX, 0);
        }
    }
    system_call_with(sk_self, &psx_fn_80012e04, package);
    system_call_with(sk_self, &psx_fn_8001dab0, 1);
    CHARGE(2);
    CALL(80021328);
    system_call_with(sk_self, &psx_fn_80024200, setup);
    // The racer count is read again for every entry; i counts as a byte.
    for (uint32_t i = 0; (i & 0xFF) < GET(RACE_SETUP_RACER_COUNT, setup); i++) {
        uint32_t entry = setup + RACE_SETUP_ROSTER + ROSTER_ENTRY_SIZE * (i & 0xFF);
        if (GET(ROSTER_KIND, entry) == ROSTER_HUMAN) PUT(HUMAN_PLAYER_COUNT, GET(HUMAN_PLAYER_COUNT) + 1);
        BACKEDGE(9);
    }
    system_call_with(sk_self, &psx_fn_80021708, GET(HUMAN_PLAYER_COUNT));
    CHARGE(2);
    CALL(80031334);
    R[2] = 1;
    frame_restore(sp, LOAD_SAVED_RA, 31);
    frame_close(sp, LOAD_FRAME);
    CHARGE(4);
}

// The load sequence back to the menus: the menu package reopened, the menu picture read into
// the level's old block and uploaded, texture set 0 loaded, the screen cleared and the
// picture faded in to stay; then the heap reset, a random sound-bank set, the per-car bytes
// cleared and the showcase model loaded; v0 = 1.
void F_80014420(void) { ENTRY(80014420);
    uint32_t sp = frame_open(MENU_FRAME);
    frame_save(sp, MENU_SAVED_RA, 31);
    uint32_t name = sp + MENU_NAME, picture = sp + MENU_PICTURE;
    uint32_t buffer, handle, size;
    bool shown;
    for (uint32_t i = 0; i < MENU_PICTURE_BYTES; i++) SB(name + i, GET(MENU_PICTURE_NAME, i));
    CHARGE(25);
    system_call_with(sk_self, &psx_fn_80012e04, MENU_PACKAGE_NAME);
    CHARGE(2);
    CALL(8001e72c);
    buffer = R[2];
    system_call_with(sk_self, &psx_fn_80012e44, name);
    handle = R[2];
    CHARGE(3);
    // The console routine read with the handle unchecked: a missing picture (-1) indexed the
    // entry before the directory and read into the old level block. The game stops with its
    // missing-file wording instead.
    if (handle == NO_HANDLE) {
        R[4] = sp + MENU_MESSAGE;
        R[5] = FS_OPEN_FAILURE_FORMAT;
        R[6] = name;
        CHARGE(4);
        CALL(800a3adc);
        R[4] = sp + MENU_MESSAGE;
        CHARGE(2);
        CALL(80012cd8); // does not return
        goto leave;
    }
    system_call_with(sk_self, &psx_fn_800131ac, handle);
    size = R[2];
    R[4] = handle;
    R[5] = buffer;
    R[6] = size;
    CHARGE(5);
    CALL(80012f90);
    system_call_with(sk_self, &psx_fn_80012eac, handle);
    // A picture whose header claims more than the file would send the heap behind it to VRAM
    // (the upload checks nothing): it is neither uploaded nor faded in, with one log line.
    shown = tim_fits(buffer, size);
    if (!shown) {
        char text[32];
        guest_text(name, text, sizeof text);
        psx_log("load: %s (%u bytes) holds no whole image: not shown\n", text, size);
        CHARGE(2);
    } else {
        SW(sp + 16, MENU_PALETTE_X);
        SW(sp + 20, MENU_PALETTE_Y);
        SW(sp + 24, MENU_PIXEL_X);
        SW(sp + 28, MENU_PIXEL_Y);
        SW(sp + 32, UPLOAD_UNCHANGED);
        R[4] = buffer;
        R[5] = size;
        R[6] = picture;
        R[7] = COLOUR_MODE_8BIT;
        CHARGE(14);
        CALL(80012a10);
    }
    R[4] = 0;
    R[5] = 0;
    R[6] = 0;
    CHARGE(4);
    CALL(80010e34);
    system_call_with(sk_self, &psx_fn_80015648, 0);
    system_call_with(sk_self, &psx_fn_8001549c, 1);
    CHARGE(2);
    CALL(80013aac);
    if (shown) {
        R[4] = picture;
        R[5] = 0;
        CHARGE(3);
        CALL(80013b18);
    }
    CHARGE(2);
    CALL(80012ca0);
    pick_sound_banks(sk_self);
    CHARGE(2);
    CALL(800217f4);
    CHARGE(2);
    CALL(80028184);
    system_call_with(sk_self, &psx_fn_8001dab0, 0);
leave:
    R[2] = 1;
    frame_restore(sp, MENU_SAVED_RA, 31);
    frame_close(sp, MENU_FRAME);
    CHARGE(4);
}
