// The race's sound banks: the set-up that replaces the menu banks by the race's (the effects
// bank with its effect table, an engine bank per car, a random variant bank, the track's own
// bank and a random numbered bank), sets the voice pools and every car's engine range and resets
// the cars' voices, the emitters, the voice book and the reverb; the teardown that stops the
// race's voices and closes its banks; and the random race sound of the numbered bank. In an
// online race the random draws come from the cosmetic seed.
#include "recomp/game/audio/audio_shared.h"
#include "recomp/game/records/race_setup.h"

namespace {

constexpr uint32_t OPTION_ALT_EFFECTS = 0x10; // option bit: the other race effects bank
constexpr uint32_t EFFECTS_BANK = 0, VARIANT_BANK = 1, TRACK_BANK = 2, NUMBERED_BANK = 3;
constexpr uint32_t POOL_LOOPED_VOICES = 10;
constexpr uint32_t FAR_SOUND_SETS = 11;       // a far car's engine sound set lies 11 records on
constexpr uint32_t VARIANT_DRAWS = 4, VARIANT_SKIPPED = 1; // numbers 1, 3 or 4: never 2
constexpr uint32_t NUMBERED_DRAWS = 12;
constexpr uint32_t RACE_REVERB_TYPE = 4;
constexpr uint32_t RANDOM_BANK = 3;
constexpr uint32_t RANDOM_KIND_PAIRS = 3, RANDOM_WIDE_DRAWS = 6;

// The set-up's frame: home slots, a 24-byte name buffer per formatted bank, the track name
// taken within its field, and room for any formatted name before it is cut.
constexpr uint32_t NAME_BUFFER = 24;
constexpr uint32_t NAME_MAX = NAME_BUFFER - 1;
constexpr uint32_t SETUP_VARIANT_NAME = 16, SETUP_TRACK_NAME = 40, SETUP_NUMBERED_NAME = 64;
constexpr uint32_t SETUP_TRACK_COPY = 88;     // up to 17 characters and the terminator
constexpr uint32_t SETUP_FORMAT_ROOM = 112;   // a format of 7 characters, a text of 17, a number
constexpr uint32_t FORMAT_ROOM_BYTES = 64;
constexpr uint32_t SETUP_FRAME = SETUP_FORMAT_ROOM + FORMAT_ROOM_BYTES;

// Loads a bank and answers the loader's result as a signed byte.
int32_t load_bank(uint32_t sk_self, uint32_t name, uint32_t id) {
    R[4] = name;
    R[5] = id;
    CHARGE(4);
    CALL(8001a0c4);
    return (int8_t)(uint8_t)R[2];
}

void close_bank(uint32_t sk_self, uint32_t id) {
    R[4] = id;
    CHARGE(3);
    CALL(8001a078);
}

// A bank name from the format with the text (0 for none) and the number into the 24-byte
// buffer. The console routine formatted straight into the buffer, so a long track name ran past
// it; the name is formatted into room that holds any result and cut to 23 characters with a log
// line.
void format_name(uint32_t sk_self, uint32_t sp, uint32_t buffer, uint32_t format, uint32_t text, uint32_t number) {
    uint32_t room = sp + SETUP_FORMAT_ROOM;
    R[4] = room;
    R[5] = format;
    R[6] = text != 0 ? text : number;
    R[7] = number;
    CHARGE(6);
    CALL(800a3adc);
    uint32_t n = 0;
    while (n < NAME_MAX && LBU(room + n) != 0) {
        SB(buffer + n, LBU(room + n));
        n++;
        BACKEDGE(5);
    }
    SB(buffer + n, 0);
    CHARGE(3);
    if (LBU(room + n) != 0) {
        char full[FORMAT_ROOM_BYTES];
        guest_text(room, full, sizeof full);
        psx_log("audio: bank name \"%s\" cut to %u characters\n", full, NAME_MAX);
    }
}

// A car far from the listener for its engine sound: above the human count, or online any
// car but the local player's.
bool far_car(uint32_t c, uint32_t humans) {
    if (multiplayer_race_mode != 0) return c != netplay_local_player();
    return (int32_t)c > (int32_t)humans;
}

void set_car_voices(uint32_t c, const field<int16_t>* fields, uint32_t n) {
    uint32_t r = car_sound_record(c);
    for (uint32_t k = 0; k < n; k++) PUT(fields[k], r, NO_VOICE);
    CHARGE(2 * n);
}

void free_emitters(void) {
    for (uint32_t i = 0; i < EMITTER_COUNT; i++) {
        PUT(EMITTER_VOICE, emitter_entry(i), NO_VOICE);
        PUT(EMITTER_VOLUME, emitter_entry(i), 0);
        BACKEDGE(4);
    }
}

// The rest of the set-up after the cars' engines: the three random and track banks, the
// voices, emitters, reverb and book reset. The frame is the set-up's.
void setup_banks_and_state(uint32_t sk_self, uint32_t sp, uint32_t n, uint32_t setup) {
    uint32_t r;
    do {
        r = random_below(sk_self, VARIANT_DRAWS);
        CHARGE(2);
    } while (r == VARIANT_SKIPPED);
    format_name(sk_self, sp, sp + SETUP_VARIANT_NAME, RACE_BANK_FORMAT, RACE_VARIANT_TEXT, r + 1);
    if (load_bank(sk_self, sp + SETUP_VARIANT_NAME, VARIANT_BANK) != -1) PUT(RACE_BANK_LOADED, 0, 1);
    // The track's name, taken within its record field.
    uint32_t track = sp + SETUP_TRACK_COPY;
    uint32_t k = 0;
    while (k + 1 < RACE_SETUP_LEVEL_NAME_ROOM && LBU(setup + RACE_SETUP_LEVEL_NAME + k) != 0) {
        SB(track + k, LBU(setup + RACE_SETUP_LEVEL_NAME + k));
        k++;
        BACKEDGE(5);
    }
    SB(track + k, 0);
    format_name(sk_self, sp, sp + SETUP_TRACK_NAME, RACE_BANK_FORMAT, track, GET(RACE_SETUP_BACKDROP_B, setup));
    if (load_bank(sk_self, sp + SETUP_TRACK_NAME, TRACK_BANK) != -1) PUT(RACE_BANK_LOADED, 1, 1);
    r = random_below(sk_self, NUMBERED_DRAWS);
    format_name(sk_self, sp, sp + SETUP_NUMBERED_NAME, NUMBERED_BANK_FORMAT, 0,
                (uint32_t)(int32_t)(int16_t)(uint16_t)(r + 1));
    if (load_bank(sk_self, sp + SETUP_NUMBERED_NAME, NUMBERED_BANK) != -1) PUT(RACE_BANK_LOADED, 2, 1);
    static constexpr field<int16_t> SETUP_ORDER[6] = {CAR_SOUND_POSITIONAL_VOICE, CAR_SOUND_ENGINE_VOICE,
                                                      CAR_SOUND_LOOP_B_VOICE,     CAR_SOUND_LOOP_A_VOICE,
                                                      CAR_SOUND_SECOND_VOICE,     CAR_SOUND_VARIANT_VOICE};
    for (uint32_t c = 0; c < n; c++) {
        set_car_voices(c, SETUP_ORDER, 6);
        BACKEDGE(3);
    }
    free_emitters();
    PUT(REVERB_ACTIVE, 0);
    R[4] = RACE_REVERB_TYPE;
    CHARGE(4);
    CALL(800a70c8);
    CHARGE(2);
    CALL(800a70a8);
    PUT(SOUND_PAUSED, 0);
    PUT(VOICE_PLAY_STATE, 1, 0);
    PUT(VOICE_PLAY_STATE, 0, 0);
    for (uint32_t v = 0; v < GET(EFFECT_POOL_FIRST); v++) {
        PUT(VOICE_CLAIMED, v, 0);
        BACKEDGE(4);
    }
    CHARGE(4);
}

} // namespace

// Audio service slot +152, the race audio set-up: a0 the human count (online 1), a1 the car
// count, a2 the race set-up record. v0 = 1, or 0 after the console message when a car's engine
// template is missing (the banks loaded so far stay open, nothing after that car is set up).
void F_8001924c(void) { ENTRY(8001924c);
    uint32_t h = R[4] & 0xFF, n = R[5] & 0xFF, setup = R[6];
    CHARGE(4);
    if (multiplayer_race_mode != 0) {
        PUT(RACE_AUDIO_HUMAN_COUNT, 1);
        h = 1;
        CHARGE(2);
    }
    seed_swap seed = cosmetic_seed_begin();
    uint32_t sp = frame_open(SETUP_FRAME);
    PUT(HUMAN_CAR_COUNT, h);
    PUT(LOOP_POOL_FIRST, n);
    PUT(EFFECT_POOL_FIRST, n + POOL_LOOPED_VOICES);
    R[4] = OPTION_ALT_EFFECTS;
    CHARGE(8);
    CALL(80013ff8);
    const bool alt = R[2] != 0;
    load_bank(sk_self, alt ? RACE_EFFECTS_BANK_ALT : RACE_EFFECTS_BANK, EFFECTS_BANK);
    R[4] = alt ? 1 : 0;
    CHARGE(4);
    CALL(8001a73c);
    for (uint32_t c = 0; c < n; c++) {
        uint32_t entry = setup + RACE_SETUP_ROSTER + ROSTER_ENTRY_SIZE * c;
        R[4] = c;
        R[5] = entry;
        CHARGE(6);
        CALL(8001aa84);
        if (!low_byte_set(R[2])) {
            system_print(sk_self, RACE_ENGINE_MESSAGE, entry);
            frame_close(sp, SETUP_FRAME);
            cosmetic_seed_end(seed);
            RETURN(0, 3);
        }
        uint32_t r = car_sound_record(c);
        if (far_car(c, h)) PUT(CAR_SOUND_SET, r, GET(CAR_SOUND_SET, r) + FAR_SOUND_SETS);
        uint32_t set = ENGINE_SOUND_SET + SOUND_SET_SIZE * GET(CAR_SOUND_SET, r);
        CHARGE(8);
        PUT(CAR_SOUND_BANK, r, (uint32_t)load_bank(sk_self, set + SOUND_SET_BANK_NAME, ENGINE_BANK_FIRST + c));
        BACKEDGE(3);
    }
    setup_banks_and_state(sk_self, sp, n, setup);
    frame_close(sp, SETUP_FRAME);
    cosmetic_seed_end(seed);
    RETURN(1, 2);
}

// Audio service slot +156, the race audio teardown: the reverb off, the voices below the
// one-shot pool keyed off and silenced, the effect table emptied, the race banks closed, the
// cars' voices and the emitters reset; v0 = 1, or 0 at once when a key-off is refused.
void F_8001957c(void) { ENTRY(8001957c);
    R[4] = 0;
    R[5] = 0;
    CHARGE(4);
    CALL(800a66d4);
    CHARGE(2);
    CALL(800a6648);
    uint32_t k = GET(EFFECT_POOL_FIRST);
    PUT(SOUND_PAUSED, 0);
    CHARGE(4);
    for (uint32_t v = 0; v < k; v++) {
        if (refused16(library_key_off(sk_self, v))) RETURN(0, 3);
        set_voice_volume(sk_self, v, 0, 0);
        BACKEDGE(3);
    }
    for (uint32_t w = 0; w < SOUND_EFFECT_TABLE.count; w++) {
        PUT(SOUND_EFFECT_TABLE, w, 0);
        BACKEDGE(3);
    }
    close_bank(sk_self, EFFECTS_BANK);
    for (uint32_t c = 0; c < GET(LOOP_POOL_FIRST); c++) {
        close_bank(sk_self, ENGINE_BANK_FIRST + c);
        BACKEDGE(3);
    }
    for (uint32_t b = 0; b < 3; b++) {
        CHARGE(3);
        if (GET(RACE_BANK_LOADED, b) == 1) close_bank(sk_self, VARIANT_BANK + b);
    }
    for (uint32_t b = 0; b < 3; b++) PUT(RACE_BANK_LOADED, b, 0);
    static constexpr field<int16_t> TEARDOWN_ORDER[5] = {CAR_SOUND_POSITIONAL_VOICE, CAR_SOUND_ENGINE_VOICE,
                                                         CAR_SOUND_VARIANT_VOICE, CAR_SOUND_LOOP_B_VOICE,
                                                         CAR_SOUND_LOOP_A_VOICE};
    for (uint32_t c = 0; c < GET(LOOP_POOL_FIRST); c++) {
        set_car_voices(c, TEARDOWN_ORDER, 5);
        BACKEDGE(3);
    }
    free_emitters();
    RETURN(1, 5);
}

// Audio service slot +172: a random variant of race sound kind a0 (low byte) from the numbered
// bank on a free voice of the one-shot pool at 3/8 of the effect volume: kinds 0, 1 and 2 take
// one of their two tones, any other one of tones 0..5. v0 = 1 (also without a voice), 0 when
// the key-on is refused.
void F_80019754(void) { ENTRY(80019754);
    uint32_t kind = R[4] & 0xFF;
    seed_swap seed = cosmetic_seed_begin();
    int32_t voice = allocate_voice(sk_self, 0, 0);
    uint32_t volume = (GET(EFFECT_VOLUME) * 3) >> 3;
    uint32_t tone = random_below(sk_self, 2);
    CHARGE(6);
    if (kind < RANDOM_KIND_PAIRS) tone += 2 * kind;
    else tone = random_below(sk_self, RANDOM_WIDE_DRAWS);
    uint32_t result = 1;
    if (voice >= 0) {
        uint32_t note = (uint32_t)(int32_t)(int16_t)(uint16_t)(tone + CENTRE_NOTE);
        if (refused16(library_key_on(sk_self, (uint32_t)voice, RANDOM_BANK, 0, tone, note, 0, volume, volume))) result = 0;
        CHARGE(3);
    }
    cosmetic_seed_end(seed);
    RETURN(result, 2);
}
