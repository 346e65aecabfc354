// The custom car audio's seam at the sound library's key-on: the translated key-on calls
// car_audio_before_sdk first, with the guest registers as the game left them (a0 the voice,
// ra the key-on's return address), so that the car audio can keep its voice tags in step
// with the game's key-ons. The default is the path for "no custom car audio": nothing.
#pragma once

struct car_audio_seam_t {
    void (*before_keyon)(void); // reads the guest registers; changes no register and no memory
};
extern car_audio_seam_t car_audio_seam;
void car_audio_seam_set_defaults(void);
