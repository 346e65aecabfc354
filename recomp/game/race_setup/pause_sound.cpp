// The pause menu's sound page and jukebox: the volumes in per cent by tens, the frames that
// draw the sound-effect and music volumes, the steps to the edge of the next ten-per-cent
// band, the six volume items (sound effects, announcer and music, up and down) applied at
// once with a click when they changed, and the jukebox page that restarts the current song
// when placed, names it, and plays the next or previous song or stops the music.
#include "recomp/game/race_setup/race_setup_shared.h"

using namespace race_setup;

namespace {

constexpr uint32_t SOUND_PAGE = 2, JUKEBOX_PAGE = 3;
constexpr uint32_t VOLUME_MAX = 255, VOLUME_MIN = 0;
constexpr uint32_t STEP_DOWN_FLAG = 0, STEP_UP_FLAG = 1;
constexpr uint32_t CLICK = 0x31;
// A printed volume keeps at most this many characters (the frames' buffers hold 8 bytes).
constexpr uint32_t VOLUME_TEXT_MAX = 7;
constexpr uint32_t TEXT_X = 240, EFFECT_Y = 105, MUSIC_Y = 130;
constexpr uint32_t SONG_X = 192, ARTIST_Y = 155, TITLE_Y = 175;

// The volume texts' frame: home slots and the format's work area.
constexpr uint32_t TEXTS_FRAME = 16 + frontend::FORMAT_WORK;
// A sound page frame: home slots, the free string's fifth and sixth arguments, three texts.
constexpr uint32_t PAGE_FRAME = 48;
constexpr uint32_t PAGE_TEXTS[3] = {24, 32, 40}; // sound effects, announcer, music

// The volume shown in per cent: 0, 10, ..., 100 (100 only at 255).
inline uint32_t volume_percent(uint32_t v) {
    CHARGE(4);
    return v * 100 / 255 / 10 * 10;
}

// The record that holds the race's volumes.
inline uint32_t settings(uint32_t sk_self) {
    CHARGE(2);
    CALL(800693fc);
    return R[2];
}

// Draws the free string at `text` centred on x at y in colour c.
void free_string(uint32_t sk_self, uint32_t sp, uint32_t text, uint32_t x, uint32_t y, colour c) {
    SW(sp + 16, c.green);
    SW(sp + 20, c.blue);
    R[4] = text;
    R[5] = x;
    R[6] = y;
    R[7] = c.red;
    CHARGE(8);
    CALL(8009e160);
}

// A sound page frame with item `item` highlighted and the two volume texts in their colours.
void sound_frame(uint32_t sk_self, uint32_t item, colour effects, colour music) {
    uint32_t sp = frame_open(PAGE_FRAME);
    R[4] = sp + PAGE_TEXTS[0];
    R[5] = sp + PAGE_TEXTS[1];
    R[6] = sp + PAGE_TEXTS[2];
    CHARGE(5);
    CALL(8009ef94);
    CHARGE(2);
    CALL(8009dcd8);
    R[4] = pause_page(SOUND_PAGE);
    R[5] = item;
    CHARGE(3);
    CALL(8009dfbc);
    free_string(sk_self, sp, sp + PAGE_TEXTS[0], TEXT_X, EFFECT_Y, effects);
    free_string(sk_self, sp, sp + PAGE_TEXTS[2], TEXT_X, MUSIC_Y, music);
    CHARGE(2);
    CALL(8009ddb4);
    frame_close(sp, PAGE_FRAME);
}

// How a volume item steps and applies its volume.
struct volume_item {
    field<uint8_t> volume;
    bool up;
    bool music; // applied as the sound-effect and the music volume
    uint32_t service;
};

// One volume item: nothing at its end, else the step stored and applied, and a click when
// the step changed it.
//
// A music item applies the music byte as the sound-effect volume too (the console routine's
// order), so its click sounds at the music level; the console left the sound effects at the
// music level until a sound-effect item or the next menu click set them back, and after a
// resume with start that lasted the rest of the race. Here the sound-effect volume is set
// from its own byte again once the click has been asked for.
void volume_step(uint32_t sk_self, const volume_item& v) {
    uint32_t record = settings(sk_self), b = GET(v.volume, record);
    CHARGE(4);
    if (b == (v.up ? VOLUME_MAX : VOLUME_MIN)) return;
    R[4] = b;
    CHARGE(2);
    if (v.up) CALL(8009f388);
    else CALL(8009f4a4);
    PUT(v.volume, record, R[2]);
    b = GET(v.volume, record);
    CHARGE(3);
    if (v.music) {
        system_service(sk_self, SERVICE_EFFECT_VOLUME, b);
        system_service(sk_self, SERVICE_MUSIC_VOLUME, b);
    } else {
        system_service(sk_self, v.service, b);
    }
    CHARGE(3);
    if (GET(VOLUME_STEP_FLAGS, v.up ? STEP_UP_FLAG : STEP_DOWN_FLAG) != 0)
        audio_service(sk_self, AUDIO_MENU_SOUND, CLICK, 1, SOUND_FULL, SOUND_FULL);
    if (v.music) system_service(sk_self, SERVICE_EFFECT_VOLUME, GET(SAVE_EFFECT_VOLUME, settings(sk_self)));
}

constexpr volume_item EFFECTS_UP{SAVE_EFFECT_VOLUME, true, false, SERVICE_EFFECT_VOLUME};
constexpr volume_item EFFECTS_DOWN{SAVE_EFFECT_VOLUME, false, false, SERVICE_EFFECT_VOLUME};
constexpr volume_item ANNOUNCER_UP{SAVE_SECOND_VOLUME, true, false, SERVICE_SECOND_VOLUME};
constexpr volume_item ANNOUNCER_DOWN{SAVE_SECOND_VOLUME, false, false, SERVICE_SECOND_VOLUME};
constexpr volume_item MUSIC_UP{SAVE_MUSIC_VOLUME, true, true, SERVICE_MUSIC_VOLUME};
constexpr volume_item MUSIC_DOWN{SAVE_MUSIC_VOLUME, false, true, SERVICE_MUSIC_VOLUME};

// A jukebox frame with item `item` highlighted and the current song's artist and title.
void jukebox_frame(uint32_t sk_self, uint32_t item) {
    CHARGE(2);
    CALL(8009dcd8);
    R[4] = pause_page(JUKEBOX_PAGE);
    R[5] = item;
    CHARGE(3);
    CALL(8009dfbc);
    uint32_t sp = frame_open(PAGE_FRAME);
    R[4] = audio_service(sk_self, AUDIO_CURRENT_SONG);
    CHARGE(2);
    CALL(80034f34);
    free_string(sk_self, sp, R[2], SONG_X, ARTIST_Y, WHITE);
    R[4] = audio_service(sk_self, AUDIO_CURRENT_SONG);
    CHARGE(2);
    CALL(80034f6c);
    free_string(sk_self, sp, R[2], SONG_X, TITLE_Y, WHITE);
    frame_close(sp, PAGE_FRAME);
    CHARGE(2);
    CALL(8009ddb4);
}

} // namespace

// Prints the sound-effect, announcer and music volumes in per cent into the texts a0, a1 and
// a2. Each is formatted in this routine's frame and kept to seven characters and its end, the
// room of its callers' buffers: the console printed the format (the executable's) straight
// into them.
void F_8009ef94(void) { ENTRY(8009ef94);
    const uint32_t out[3] = {R[4], R[5], R[6]};
    const field<uint8_t> volumes[3] = {SAVE_EFFECT_VOLUME, SAVE_SECOND_VOLUME, SAVE_MUSIC_VOLUME};
    uint32_t record = settings(sk_self);
    uint32_t sp = frame_open(TEXTS_FRAME);
    for (uint32_t k = 0; k < 3; k++) {
        uint32_t text = frontend::format_text(sk_self, sp + 16, VOLUME_TEXT_MAX, PAUSE_PERCENT_FORMAT, 1,
                                              frontend::number_argument(volume_percent(GET(volumes[k], record))));
        copy_bounded(out[k], text, VOLUME_TEXT_MAX);
        BACKEDGE(4);
    }
    frame_close(sp, TEXTS_FRAME);
}

// The sound page's frames: item 0 with the sound-effect volume red, item 1, and item 1 with
// the music volume red.
void F_8009f1d0(void) { ENTRY(8009f1d0); sound_frame(sk_self, 0, RED, WHITE); }

void F_8009f260(void) { ENTRY(8009f260); sound_frame(sk_self, 1, WHITE, WHITE); }

void F_8009f2f8(void) { ENTRY(8009f2f8); sound_frame(sk_self, 1, WHITE, RED); }

// v0 = volume a0 raised to the first value of the next ten-per-cent band (255 from the 90
// band); 0x800D2806 = 1 when it changed.
void F_8009f388(void) { ENTRY(8009f388);
    uint32_t v = R[4] & 0xFF;
    PUT(VOLUME_STEP_FLAGS, STEP_UP_FLAG, 0);
    uint32_t c = volume_percent(v);
    CHARGE(3);
    if (c > 99) RETURN(VOLUME_MAX, 2);
    PUT(VOLUME_STEP_FLAGS, STEP_UP_FLAG, 1);
    CHARGE(3);
    if (c + 10 > 99) RETURN(VOLUME_MAX, 2);
    uint32_t n = v + 1;
    while (volume_percent(n) < c + 10) {
        n++;
        BACKEDGE(4);
    }
    RETURN(n, 2);
}

// v0 = volume a0 lowered to the last value of the previous ten-per-cent band (0 from the 10
// band); 0x800D2805 = 1 when it changed (a volume of 1..25 drops to 0 without it).
void F_8009f4a4(void) { ENTRY(8009f4a4);
    uint32_t v = R[4] & 0xFF;
    PUT(VOLUME_STEP_FLAGS, STEP_DOWN_FLAG, 0);
    uint32_t c = volume_percent(v);
    CHARGE(3);
    if (c == 0) RETURN(VOLUME_MIN, 2);
    PUT(VOLUME_STEP_FLAGS, STEP_DOWN_FLAG, 1);
    CHARGE(3);
    if (c <= 10) RETURN(VOLUME_MIN, 2);
    uint32_t n = v - 1;
    while (volume_percent(n) > c - 10) {
        n--;
        BACKEDGE(4);
    }
    RETURN(n, 2);
}

// The six volume items.
void F_8009f5b8(void) { ENTRY(8009f5b8); volume_step(sk_self, EFFECTS_UP); }

void F_8009f63c(void) { ENTRY(8009f63c); volume_step(sk_self, EFFECTS_DOWN); }

void F_8009f6c0(void) { ENTRY(8009f6c0); volume_step(sk_self, ANNOUNCER_UP); }

void F_8009f744(void) { ENTRY(8009f744); volume_step(sk_self, ANNOUNCER_DOWN); }

void F_8009f7c8(void) { ENTRY(8009f7c8); volume_step(sk_self, MUSIC_UP); }

void F_8009f86c(void) { ENTRY(8009f86c); volume_step(sk_self, MUSIC_DOWN); }

// The jukebox page placed, and the current song played again from its start.
void F_8009f910(void) { ENTRY(8009f910);
    R[4] = pause_page(JUKEBOX_PAGE);
    CHARGE(2);
    CALL(8009d2b8);
    uint32_t song = audio_service(sk_self, AUDIO_CURRENT_SONG);
    audio_service(sk_self, AUDIO_PLAY_SONG, song & 0xFF);
}

// The jukebox page's fly-in step.
void F_8009f964(void) { ENTRY(8009f964);
    R[4] = pause_page(JUKEBOX_PAGE);
    CHARGE(2);
    CALL(8009d6ec);
}

// The jukebox page's frames: item 0, item 1 highlighted.
void F_8009f98c(void) { ENTRY(8009f98c); jukebox_frame(sk_self, 0); }

void F_8009fa44(void) { ENTRY(8009fa44); jukebox_frame(sk_self, 1); }

// Stops the music.
void F_8009fafc(void) { ENTRY(8009fafc); audio_service(sk_self, AUDIO_STOP_MUSIC); }

// The next song (after the last, the first).
void F_8009fb24(void) { ENTRY(8009fb24); hle_JukeNext(); }

// The previous song (before the first, the last).
void F_8009fba0(void) { ENTRY(8009fba0); hle_JukePrev(); }
