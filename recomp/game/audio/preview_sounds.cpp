// The sounds of the car-choice screen and the front end: the preview car's bank opened from
// memory with its announcer sample, and the front-end background sample on voice 0, whose
// volume follows the music volume.
#include "recomp/game/audio/audio_shared.h"

namespace {

constexpr uint32_t PREVIEW_BANK_FIRST = 2; // preview slot s has bank id s + 2
constexpr uint32_t FRONTEND_VOICE = 0, FRONTEND_BANK = 1;
constexpr uint32_t WAIT_FOR_TRANSFER = 1;
constexpr int32_t MUSIC_SHARE_NUMERATOR = 2, MUSIC_SHARE_DENOMINATOR = 5; // the sample at 2/5 of the music

uint32_t frontend_volume(void) {
    return (uint32_t)((int32_t)GET(CD_MUSIC_VOLUME) * MUSIC_SHARE_NUMERATOR / MUSIC_SHARE_DENOMINATOR);
}

} // namespace

// Audio service slot +164: the front-end background sample (bank 1's program 0) on voice 0 at
// 2/5 of the music volume; v0 = 1 when keyed on, else 0.
void F_80018118(void) { ENTRY(80018118);
    uint32_t volume = frontend_volume();
    CHARGE(6);
    uint32_t r = library_key_on(sk_self, FRONTEND_VOICE, FRONTEND_BANK, 0, 0, CENTRE_NOTE, 0, volume, volume);
    CHARGE(3);
    if (refused16(r)) RETURN(0, 2);
    PUT(FRONTEND_SAMPLE_PLAYING, 1);
    RETURN(1, 3);
}

// Audio service slot +168: voice 0 keyed off; v0 = 1, or 0 (the flag kept) when the key-off is
// refused.
void F_800181ac(void) { ENTRY(800181ac);
    uint32_t r = library_key_off(sk_self, FRONTEND_VOICE);
    CHARGE(3);
    if (refused16(r)) RETURN(0, 2);
    PUT(FRONTEND_SAMPLE_PLAYING, 0);
    RETURN(1, 3);
}

// The announcer sample of preview slot a0 (low byte) on the slot's fixed voice at the
// announcer volume; v0 = 1 when keyed on, 0 when refused or the slot's bank is not open.
void F_800181f0(void) { ENTRY(800181f0);
    uint32_t s = R[4] & 0xFF;
    CHARGE(4);
    if (GET(PREVIEW_BANK_LOADED, s) == 0) RETURN(0, 2);
    uint32_t voice = GET(ANNOUNCER_VOICES, s);
    uint32_t volume = LH(ANNOUNCER_VOLUME);
    const keyon_tag tag = {s, TAG_ANNOUNCER, sk_self};
    CHARGE(5);
    uint32_t r = library_key_on(sk_self, voice, PREVIEW_BANK_FIRST + s, 0, 0, CENTRE_NOTE, 0, volume, volume, &tag);
    RETURN(refused16(r) ? 0u : 1u, 4);
}

// Opens preview slot a2's (low byte) car bank from the header at a0 with the samples at a1 as
// bank id slot + 2 (closing the slot's previous bank first); v0 = 1 when open, else 0 after
// the refusal's console message. The header stays the caller's for the life of the bank.
void F_8001a930(void) { ENTRY(8001a930);
    uint32_t header = R[4], samples = R[5], s = R[6] & 0xFF;
    uint32_t id = PREVIEW_BANK_FIRST + s;
    CHARGE(6);
    if (GET(PREVIEW_BANK_LOADED, s) != 0) {
        R[4] = id;
        CHARGE(3);
        CALL(800a7474);
    }
    R[4] = header;
    R[5] = id;
    CHARGE(4);
    CALL(800a75d4);
    CHARGE(2);
    if (R[2] == NO_VOICE) {
        system_print(sk_self, PREVIEW_OPEN_MESSAGE);
        RETURN(0, 2);
    }
    R[4] = samples;
    R[5] = id;
    CHARGE(4);
    CALL(800a6fb8);
    CHARGE(2);
    if (R[2] != id) {
        system_print(sk_self, PREVIEW_TRANSFER_MESSAGE);
        RETURN(0, 2);
    }
    R[4] = WAIT_FOR_TRANSFER;
    CHARGE(3);
    CALL(800a7078);
    PUT(PREVIEW_BANK_LOADED, s, 1);
    RETURN(1, 4);
}

// The music volume's share for the front-end sample: while it sounds, voice 0 takes 2/5 of
// the music volume and v0 = 1; otherwise v0 = 0 and nothing changes.
void F_8001aa1c(void) { ENTRY(8001aa1c);
    CHARGE(3);
    if (GET(FRONTEND_SAMPLE_PLAYING) == 0) RETURN(0, 2);
    uint32_t volume = frontend_volume();
    set_voice_volume(sk_self, FRONTEND_VOICE, volume, volume);
    RETURN(1, 2);
}
