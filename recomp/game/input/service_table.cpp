// The input service table: the one way the rest of the game reaches the controller module.
// The game system start-up fills it once at boot and the shutdown clears it.
#include "recomp/game/input/input_module.h"

namespace {

// The remover's frame: the home slots, then ra.
constexpr uint32_t REMOVE_FRAME = 24;
constexpr uint32_t REMOVE_SAVED_RA = 16;

} // namespace

// The installer: the 21 services into the table in slot order; v0 = 1.
void F_8001bd88(void) { ENTRY(8001bd88);
    PUT(INPUT_SERVICE_TABLE, 0, 0x8001ABE8u);  // +0 held on either port
    PUT(INPUT_SERVICE_TABLE, 1, 0x8001B0ECu);  // +4 the player's frame input
    PUT(INPUT_SERVICE_TABLE, 2, 0x8001B170u);  // +8 the input record reader
    PUT(INPUT_SERVICE_TABLE, 3, 0x8001B528u);  // +12 the name of an assigned button
    PUT(INPUT_SERVICE_TABLE, 4, 0x8001B640u);  // +16 button assignment
    PUT(INPUT_SERVICE_TABLE, 5, 0x8001B754u);  // +20 the constant 2
    PUT(INPUT_SERVICE_TABLE, 6, 0x8001B75Cu);  // +24 a word of the executable's table
    PUT(INPUT_SERVICE_TABLE, 7, 0x8001B77Cu);  // +28 read the map select byte
    PUT(INPUT_SERVICE_TABLE, 8, 0x8001B798u);  // +32 write the map select byte
    PUT(INPUT_SERVICE_TABLE, 9, 0x8001B7B4u);  // +36 fading rumble
    PUT(INPUT_SERVICE_TABLE, 10, 0x8001B934u); // +40 impact pulse
    PUT(INPUT_SERVICE_TABLE, 11, 0x8001BAF4u); // +44 the constant 1
    PUT(INPUT_SERVICE_TABLE, 12, 0x8001AEBCu); // +48 held on the player's port
    PUT(INPUT_SERVICE_TABLE, 13, 0x8001BCA4u); // +52 the human players' controllers connected
    PUT(INPUT_SERVICE_TABLE, 14, 0x8001BAFCu); // +56 map copy in
    PUT(INPUT_SERVICE_TABLE, 15, 0x8001BBD0u); // +60 map copy out
    PUT(INPUT_SERVICE_TABLE, 16, 0x8001BD18u); // +64 the default map
    PUT(INPUT_SERVICE_TABLE, 17, 0x8001D494u); // +68 actuator presence
    PUT(INPUT_SERVICE_TABLE, 18, 0x8001D548u); // +72 read the vibration switch
    PUT(INPUT_SERVICE_TABLE, 19, 0x8001D578u); // +76 write the vibration switch
    PUT(INPUT_SERVICE_TABLE, 20, 0x8001D5A8u); // +80 the vibration test
    RETURN(1, 44);
}

// The remover: every slot cleared (the C library's memset); v0 = 1.
void F_8001be94(void) { ENTRY(8001be94);
    uint32_t sp = frame_open(REMOVE_FRAME);
    frame_save(sp, REMOVE_SAVED_RA, 31);
    R[4] = INPUT_SERVICE_TABLE;
    R[5] = 0;
    R[6] = 21 * 4;
    CHARGE(6);
    CALL(800a435c);
    frame_restore(sp, REMOVE_SAVED_RA, 31);
    frame_close(sp, REMOVE_FRAME);
    RETURN(1, 4);
}
