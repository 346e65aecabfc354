// The custom car audio's seam at the sound library's key-on: the translated key-on calls
// car_audio_before_sdk first, with the guest registers as the game left them (a0 the voice,
// ra the key-on's return address), so that the car audio can keep its voice tags in step
// with the game's key-ons. The game's audio module tags the voices it is about to key on for
// a car (car_audio_tag), asks on entry to its looped key-on whether a tag still holds
// (car_audio_before_wrapper), and lets the engine set-up take a mod car's donor engine
// (car_audio_init_engine). The defaults are the path for "no custom car audio": nothing is
// recorded or dropped, and every engine name stays as the game gave it.
#pragma once
#include <cstdint>

struct car_audio_seam_t {
    void (*before_keyon)(void); // reads the guest registers; changes no register and no memory
    // Just before a key-on of the game's audio (a0 the voice, a2 the program, a3 the tone and
    // ra the calling routine stand as the key-on takes them): owner is the car slot, kind 1
    // engine, 3 announcer, 0 any other sound, event the calling routine's own address.
    // Changes no register and no memory.
    void (*tag)(uint32_t owner, uint32_t kind, uint32_t event);
    void (*before_wrapper)(void); // a0 the voice, ra the caller; changes nothing
    uint32_t (*engine_template)(uint32_t name); // the engine name's address to look up
};
extern car_audio_seam_t car_audio_seam;
void car_audio_seam_set_defaults(void);
