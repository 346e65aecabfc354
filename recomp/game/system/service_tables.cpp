// The service tables through which the game's modules call each other: the system start-up
// that fills the four tables with the default stub and lets each owner install its routines
// (unwinding the installed ones when an install fails), the shutdown that removes them, the
// system and engine tables' installs and removals, and the system table's own small routines.
#include "generated/recomp/lib/libc/lib_libc.h"
#include "recomp/game/system/system_core.h"

namespace {

constexpr uint32_t DEFAULT_SLOT = 0x8005FB6Cu; // answers 0 to every call
constexpr uint32_t SLOT_SIZE = 4;
constexpr uint32_t SOUND_BANK_SETS = 6;
constexpr uint32_t TINT_DARK_LIMIT = 50; // brightness bytes up to it give a black tint

void store_slot(guest_var<uint32_t> table, uint32_t offset, uint32_t routine) {
    SW(table + offset, routine);
    CHARGE(3);
}

// Fills a table with the default stub, then calls its install; true when it reported success.
bool fill_and_install(uint32_t sk_self, guest_var<uint32_t> table, void (**install)(void)) {
    R[4] = table;
    R[5] = table.count * SLOT_SIZE;
    CHARGE(4);
    CALL(8005fb3c);
    R[31] = sk_self;
    CHARGE(2);
    (*install)();
    CHARGE(3);
    return (R[2] & 0xFF) != 0;
}

// Calls a removal through its slot; true when it reported success.
bool removed(uint32_t sk_self, void (**remove)(void)) {
    R[31] = sk_self;
    CHARGE(2);
    (*remove)();
    CHARGE(3);
    return (R[2] & 0xFF) != 0;
}

// Sets all bytes of a table to 0 with the C library's fill; v0 = 1.
void clear_table(uint32_t sk_self, guest_var<uint32_t> table) {
    R[4] = table;
    R[5] = 0;
    R[6] = table.count * SLOT_SIZE;
    CHARGE(5);
    CALL(800a435c);
    RETURN(1, 3);
}

} // namespace

// The system table's slot +228: clears the car slot table; v0 = 1. The clear itself answers
// nothing: it leaves the C library fill's answer, the table's address, whose low byte is 0,
// and the front end's car-slot step takes a low byte of 0 for a failure. Its callers are
// given the 1 that the slot promises them, so the step does not post its failure every time.
void F_800286a4(void) { ENTRY(800286a4);
    CHARGE(2);
    CALL(800217c8);
    RETURN(1, 2);
}

// The system table's slot +232: v0 = 1.
void F_800286c4(void) { ENTRY(800286c4); RETURN(1, 2); }

// The system table's slot +236: v0 = 1.
void F_800286cc(void) { ENTRY(800286cc); RETURN(1, 2); }

// The system table's slot +0: the front end's camera reset; v0 = its result.
void F_80028628(void) { ENTRY(80028628);
    CHARGE(2);
    CALL(80015584);
    CHARGE(2);
}

// The system table's slot +4: removes the engine, audio and input tables, each whatever the
// others answered; v0 = 1 when all three succeeded. The system table stays installed.
void F_80028648(void) { ENTRY(80028648);
    bool all = removed(sk_self, &psx_fn_8001e700);
    all = removed(sk_self, &psx_fn_80019a90) && all;
    all = removed(sk_self, &psx_fn_8001be94) && all;
    RETURN(all ? 1u : 0u, 3);
}

// The system table's slot +72: v0 = 1.
void F_80028758(void) { ENTRY(80028758); RETURN(1, 2); }

// The system table's slot +76: v0 = 1.
void F_80028760(void) { ENTRY(80028760); RETURN(1, 2); }

// The system table's slot +160: a full-screen 2D frame. The draw area becomes the whole
// screen (x 0, y 0, the screen's width and height, 0 as the fifth argument), then the
// finished frame is queued and the other buffer prepared; v0 = 1.
void F_80028768(void) { ENTRY(80028768);
    uint32_t sp = frame_open(24);
    CHARGE(3);
    CALL(80014db0);
    uint32_t width = R[2] & 0xFFFF;
    CHARGE(3);
    CALL(80014dcc);
    uint32_t height = R[2] & 0xFFFF;
    SW(sp + 16, 0);
    R[4] = 0;
    R[5] = 0;
    R[6] = width;
    R[7] = height;
    CHARGE(8);
    CALL(80011954);
    CHARGE(2);
    CALL(800122f4);
    frame_close(sp, 24);
    RETURN(1, 3);
}

// The system table's slot +148: the frame tint from the brightness byte a0: black up to 50,
// else half the byte plus one (26 to 128); v0 = the tint setter's result.
void F_800287b8(void) { ENTRY(800287b8);
    uint32_t b = R[4] & 0xFF;
    R[4] = b <= TINT_DARK_LIMIT ? 0 : b / 2 + 1;
    CHARGE(6);
    CALL(80010db4);
    CHARGE(2);
}

// The system table's slot +16: v0 = 1.
void F_800287f4(void) { ENTRY(800287f4); RETURN(1, 2); }

// The system table's slot +20: the display reset; v0 = its result.
void F_800287fc(void) { ENTRY(800287fc);
    CHARGE(2);
    CALL(80011724);
    CHARGE(2);
}

// Installs the system table's routines (slots +32, +52, +216, +240, +244 and +248 keep the
// default stub), then picks a random sound-bank set, clears the per-car colour bytes and loads
// the showcase model; v0 = 1. In a multiplayer race the random draws come from the runtime's
// cosmetic seed, which the guest's seed word holds for the install, so the game's own
// sequence is where it was afterwards.
void F_8002881c(void) { ENTRY(8002881c);
    const bool cosmetic = multiplayer_race_mode != 0;
    uint32_t game_seed = 0;
    CHARGE(3);
    if (cosmetic) {
        game_seed = GET(RANDOM_SEED);
        PUT(RANDOM_SEED, mp_cosmetic_rng_seed);
        CHARGE(4);
    }
    const guest_var<uint32_t> t = SYSTEM_SERVICE_TABLE;
    store_slot(t, 0, 0x80028628u);   // camera reset for the front end
    store_slot(t, 4, 0x80028648u);   // removes the engine, audio and input tables
    store_slot(t, 8, 0x80033304u);   // race start
    store_slot(t, 12, 0x8003379Cu);  // race end
    store_slot(t, 16, 0x800287F4u);  // returns 1
    store_slot(t, 20, 0x800287FCu);  // display reset
    store_slot(t, 24, 0x80033A24u);  // race update
    store_slot(t, 28, 0x80015908u);  // front-end sound effect
    store_slot(t, 36, 0x80021320u);  // returns 1
    store_slot(t, 40, 0x80024068u);  // car catalog entries through the relocation
    store_slot(t, 44, 0x8002309Cu);  // loads a car by file name
    store_slot(t, 48, 0x80023128u);  // loads a car's files
    store_slot(t, 56, 0x80023F0Cu);  // car-select buffers and preview data
    store_slot(t, 60, 0x80023FBCu);  // frees the car-select buffers
    store_slot(t, 64, 0x800286D4u);  // draws one car (front-end preview)
    store_slot(t, 68, 0x80020FACu);  // draws a turned car model
    store_slot(t, 72, 0x80028758u);  // returns 1
    store_slot(t, 76, 0x80028760u);  // returns 1
    store_slot(t, 80, 0x80013238u);  // loads a whole file by name
    store_slot(t, 84, 0x800131E4u);  // size of a file by name
    store_slot(t, 88, 0x80024C68u);  // lists a card slot's save files
    store_slot(t, 92, 0x80024F38u);  // card status check
    store_slot(t, 96, 0x800251ECu);  // reads a save file
    store_slot(t, 100, 0x80025404u); // creates and writes a save file
    store_slot(t, 104, 0x800259A8u); // deletes a save file
    store_slot(t, 108, 0x80025A04u); // returns 1
    store_slot(t, 112, 0x8001DC98u); // loads the menu font
    store_slot(t, 116, 0x8001DD3Cu); // forgets the font's glyph table
    store_slot(t, 120, 0x8001DD4Cu); // a character's advance width
    store_slot(t, 124, 0x8001DF98u); // draws one character
    store_slot(t, 128, 0x8001DC6Cu); // text colour
    store_slot(t, 132, 0x80023540u); // car catalog preview tick
    store_slot(t, 136, 0x80023658u); // returns 1
    store_slot(t, 140, 0x80023660u); // car preview view and textures
    store_slot(t, 144, 0x80010E34u); // frame clear colour
    store_slot(t, 148, 0x800287B8u); // frame tint from a brightness byte
    store_slot(t, 152, 0x80015648u); // loads a texture set
    store_slot(t, 156, 0x800115B0u); // sets the frame flag byte
    store_slot(t, 160, 0x80028768u); // full-screen 2D frame
    store_slot(t, 164, 0x80014E5Cu); // view from the camera
    store_slot(t, 168, 0x800152DCu); // camera update
    store_slot(t, 172, 0x80027FE0u); // adds or updates a showcase object
    store_slot(t, 176, 0x800280B0u); // returns 1
    store_slot(t, 180, 0x800285D0u); // draws the showcase objects
    store_slot(t, 184, 0x80010E28u); // the millisecond frame clock
    store_slot(t, 188, 0x800145F0u); // random number below a0
    store_slot(t, 192, 0x80014AE0u); // music volume
    store_slot(t, 196, 0x80014B6Cu); // sets the music volume
    store_slot(t, 200, 0x8001A6A8u); // sound-effect volume
    store_slot(t, 204, 0x8001A6DCu); // sets the sound-effect volume
    store_slot(t, 208, 0x8001A714u); // second volume word
    store_slot(t, 212, 0x8001A728u); // sets the second volume word
    store_slot(t, 220, 0x80014C34u); // stereo flag
    store_slot(t, 224, 0x80014C40u); // sets stereo or mono
    store_slot(t, 228, 0x800286A4u); // clears the car slot table
    store_slot(t, 232, 0x800286C4u); // returns 1
    store_slot(t, 236, 0x800286CCu); // returns 1
    R[4] = SOUND_BANK_SETS;
    CHARGE(3);
    CALL(800145f0);
    R[4] = R[2] & 0xFF;
    CHARGE(3);
    CALL(800180ac);
    CHARGE(2);
    CALL(800217f4);
    CHARGE(2);
    CALL(80028184);
    // The swap back follows the swap at the start: a flag that changed during the install
    // must not hand the game's seed to the cosmetic one, nor restore a seed never saved.
    if (cosmetic) {
        mp_cosmetic_rng_seed = GET(RANDOM_SEED);
        PUT(RANDOM_SEED, game_seed);
        CHARGE(4);
    }
    RETURN(1, 3);
}

// Removes the system table: all 252 bytes to 0; v0 = 1.
void F_80028b08(void) { ENTRY(80028b08); clear_table(sk_self, SYSTEM_SERVICE_TABLE); }

// Installs the engine table's routines (slots +208, +224, +252 and +256 keep the default
// stub); v0 = 1.
void F_8001e3b4(void) { ENTRY(8001e3b4);
    const guest_var<uint32_t> t = ENGINE_SERVICE_TABLE;
    store_slot(t, 0, 0x80010E28u);   // the millisecond frame clock
    store_slot(t, 4, 0x800145F0u);   // random number below a0
    store_slot(t, 8, 0x80014028u);   // loading bar
    store_slot(t, 12, 0x80014D44u);  // sets the frame flag byte
    store_slot(t, 16, 0x80014D64u);  // starts a frame's views
    store_slot(t, 20, 0x80014C7Cu);  // frame begin
    store_slot(t, 24, 0x80014CA4u);  // frame end
    store_slot(t, 28, 0x80014DB0u);  // screen width
    store_slot(t, 32, 0x80014DCCu);  // screen height
    store_slot(t, 36, 0x800154D4u);  // opens the next view
    store_slot(t, 40, 0x8001E344u);  // filled rectangle at a depth
    store_slot(t, 44, 0x80014E5Cu);  // view from the camera
    store_slot(t, 48, 0x800152DCu);  // camera update
    store_slot(t, 52, 0x8001555Cu);  // debug text print
    store_slot(t, 56, 0x8001DCCCu);  // loads a race font
    store_slot(t, 60, 0x8001DD3Cu);  // forgets the font's glyph table
    store_slot(t, 64, 0x8001DD4Cu);  // a character's advance width
    store_slot(t, 68, 0x8001E018u);  // draws text
    store_slot(t, 72, 0x8001DC6Cu);  // text colour
    store_slot(t, 76, 0x8001E054u);  // a UI byte
    store_slot(t, 80, 0x8001E2C8u);  // loads a level by formatted name
    store_slot(t, 84, 0x8001E874u);  // returns 1
    store_slot(t, 88, 0x8001EB7Cu);  // world scale and its reciprocal
    store_slot(t, 92, 0x8001EF24u);  // draws the 3D world
    store_slot(t, 96, 0x8001E738u);  // sets a world byte
    store_slot(t, 100, 0x80020618u); // level-header word +48
    store_slot(t, 104, 0x8002062Cu); // three level-header vectors
    store_slot(t, 108, 0x800207ECu); // takes a debug print's arguments
    store_slot(t, 112, 0x80020824u); // re-activates and places a level object
    store_slot(t, 116, 0x80021654u); // level-header word +72
    store_slot(t, 120, 0x80021668u); // copies a level object
    store_slot(t, 124, 0x800216C4u); // a level object's top bit
    store_slot(t, 128, 0x8002137Cu); // level-header byte +56
    store_slot(t, 132, 0x80021390u); // camera start record
    store_slot(t, 136, 0x80021428u); // level-header word +64
    store_slot(t, 140, 0x8002143Cu); // two words of a level-header record
    store_slot(t, 144, 0x80021488u); // one element to two vectors
    store_slot(t, 148, 0x80021508u); // writes a level-header record
    store_slot(t, 152, 0x800215E0u); // level-header word +88
    store_slot(t, 156, 0x800215F4u); // copies a level-header record
    store_slot(t, 160, 0x800207FCu); // loads the race's car files
    store_slot(t, 164, 0x80021320u); // returns 1
    store_slot(t, 168, 0x8002915Cu); // a car's colour
    store_slot(t, 172, 0x80021208u); // checks a car's model file
    store_slot(t, 176, 0x80020888u); // per-car world pass
    store_slot(t, 180, 0x80020A14u); // per-car drawing step
    store_slot(t, 184, 0x80020E40u); // a car's visibility
    store_slot(t, 188, 0x8002BAD0u); // a word of a car's visual state
    store_slot(t, 192, 0x80021830u); // a per-car byte and record
    store_slot(t, 196, 0x8002BB0Cu); // a car's effect bytes
    store_slot(t, 200, 0x80029E10u); // restarts a car's effects
    store_slot(t, 204, 0x80029F04u); // resets the particle pools
    store_slot(t, 212, 0x8002AF60u); // a car effect off or on
    store_slot(t, 216, 0x8002AFF4u); // clears a car's effect state
    store_slot(t, 220, 0x80021E34u); // a flag byte of a car's visual state
    store_slot(t, 228, 0x8002E9F8u); // car effect service
    store_slot(t, 232, 0x80014CD0u); // pause on
    store_slot(t, 236, 0x80014D00u); // pause off
    store_slot(t, 240, 0x8009CB74u); // ticks the pause machine
    store_slot(t, 244, 0x8001EC3Cu); // returns 1
    store_slot(t, 248, 0x80031298u); // loads a pick-up type
    store_slot(t, 260, 0x800131E4u); // size of a file by name
    store_slot(t, 264, 0x80013238u); // loads a whole file by name
    store_slot(t, 268, 0x80010E34u); // frame clear colour
    store_slot(t, 272, 0x80013F00u); // race load begin
    store_slot(t, 276, 0x80013F50u); // race load finish
    store_slot(t, 280, 0x80013FB0u); // race unload
    store_slot(t, 284, 0x80013FF0u); // returns 1
    store_slot(t, 288, 0x80014010u); // stores a game setting
    RETURN(1, 3);
}

// Removes the engine table: all 292 bytes to 0; v0 = 1.
void F_8001e700(void) { ENTRY(8001e700); clear_table(sk_self, ENGINE_SERVICE_TABLE); }

// System start-up: fills and installs the system, input, audio and engine tables in that
// order, each filled just before its install. A failed install removes the tables installed
// before it, latest first, and answers 0; v0 = 1 when all four are in.
void F_8005fa00(void) { ENTRY(8005fa00);
    CHARGE(2);
    if (!fill_and_install(sk_self, SYSTEM_SERVICE_TABLE, &psx_fn_8002881c)) RETURN(0, 2);
    if (!fill_and_install(sk_self, INPUT_SERVICE_TABLE, &psx_fn_8001bd88)) {
        CALL(80028b08);
        RETURN(0, 3);
    }
    if (!fill_and_install(sk_self, AUDIO_SERVICE_TABLE, &psx_fn_80019870)) {
        CALL(8001be94);
        CALL(80028b08);
        RETURN(0, 4);
    }
    if (!fill_and_install(sk_self, ENGINE_SERVICE_TABLE, &psx_fn_8001e3b4)) {
        CALL(80019a90);
        CALL(8001be94);
        CALL(80028b08);
        RETURN(0, 5);
    }
    RETURN(1, 3);
}

// System shutdown: removes the engine, audio, input and system tables, each whatever the
// others answered; v0 = 1 when every removal succeeded.
void F_8005fab8(void) { ENTRY(8005fab8);
    uint32_t failures = 0;
    if (!removed(sk_self, &psx_fn_8001e700)) failures++;
    if (!removed(sk_self, &psx_fn_80019a90)) failures++;
    if (!removed(sk_self, &psx_fn_8001be94)) failures++;
    if (!removed(sk_self, &psx_fn_80028b08)) failures++;
    RETURN(failures == 0 ? 1u : 0u, 4);
}

// Fill, a0 = table, a1 = its size in bytes: every whole slot gets the default stub; a size
// below 4 writes nothing and a remainder of 1 to 3 bytes is left alone.
void F_8005fb3c(void) { ENTRY(8005fb3c);
    uint32_t table = R[4];
    int32_t slots = (int32_t)R[5] / (int32_t)SLOT_SIZE;
    CHARGE(5);
    for (int32_t i = 0; i < slots; i++) {
        SW(table + SLOT_SIZE * (uint32_t)i, DEFAULT_SLOT);
        BACKEDGE(5);
    }
    CHARGE(2);
}

// The default slot: answers 0 to any call.
void F_8005fb6c(void) { ENTRY(8005fb6c); RETURN(0, 2); }
