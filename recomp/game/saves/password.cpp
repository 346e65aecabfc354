// The progress password: a player's unlocked cars and tracks and cup results packed into 90
// bits, written as 18 characters of a 32-character alphabet chained through a running
// offset, two check characters, and six pairs of positions swapped. The decoder first takes
// the game's fixed unlock codes, then undoes the shuffle, checks the text and merges it into
// the profile (unlocks are only ever added).
#include "recomp/game/saves/saves.h"

using namespace saves;

namespace {

// The password design's own constants. The console's values are not known here, so these
// are chosen once; any values in their ranges work as long as the encoder and the decoder
// share them. Passwords written down from the console are therefore not accepted.
constexpr uint32_t PASSWORD_START_OFFSET = 13; // the running offset before the first character (0..31)
constexpr uint32_t PASSWORD_CHECK_CONSTANT = 22; // character 19 is the alphabet at (this - sum) mod 32
// What the six cup bytes carry when the profile has no cup results (each below 128).
constexpr uint8_t PASSWORD_FILLER[6] = {0x35, 0x0B, 0x62, 0x1C, 0x47, 0x2E};

constexpr uint32_t PASSWORD_CHARACTERS = 20;
constexpr uint32_t DATA_CHARACTERS = 18;
constexpr uint32_t CHECK_SUM = 18;
constexpr uint32_t CHECK_PAIR = 19;
constexpr uint32_t PACKED_BYTES = 12;
constexpr uint32_t CUP_WORDS = 6;
constexpr uint32_t ALPHABET_SIZE = 32;
constexpr uint32_t NOT_IN_ALPHABET = 255;
constexpr uint32_t SYMBOL_BITS = 5;

constexpr uint32_t CAR_LIST_SIZE = 24;
constexpr uint32_t CAR_LIST_END = 0xFFFFFFFFu; // the list's -1, sign-extended
constexpr uint32_t CARS_PER_WORD = 32;
constexpr uint32_t UNLOCK_CODE_COUNT = 24;
constexpr uint32_t PAIRS = 6;
constexpr uint32_t SPECIAL_CAR_BIT = 1u << 5; // car 37 in the second car word

// An unlock code record: its text, a car word over the car list, a track mask.
constexpr uint32_t UNLOCK_CODE_SIZE = 12;
constexpr field<uint32_t> CODE_TEXT{0};
constexpr field<uint32_t> CODE_CARS{4};
constexpr field<uint32_t> CODE_TRACKS{8};

// The encoder's frame: the car word it hands out. The decoder's: its copy of the entry.
constexpr uint32_t ENCODE_FRAME = 24;
constexpr uint32_t ENCODE_CAR_WORD = 16;
constexpr uint32_t DECODE_FRAME = 40;
constexpr uint32_t DECODE_TEXT = 16;

// The car-list entry i's unlock bit of the profile: the word it lies in and its mask.
void car_bit(uint32_t profile, uint32_t i, uint32_t* word, uint32_t* mask) {
    uint32_t v = GET(PASSWORD_CAR_LIST, i);
    if ((int32_t)v > (int32_t)(CARS_PER_WORD - 1)) {
        *word = PROFILE_CARS_HIGH.at(profile);
        *mask = 1u << ((v - CARS_PER_WORD) & 31);
    } else {
        *word = PROFILE_CARS_LOW.at(profile);
        *mask = 1u << (v & 31);
    }
    CHARGE(7);
}

// Swaps the characters of the pair k of the shuffle table in `text`. The console routines
// swap wherever the table points; a position past the 21 bytes of a password text is left
// alone here.
void swap_pair(uint32_t text, uint32_t k) {
    uint32_t a = GET(SHUFFLE_PAIRS, 2 * k), b = GET(SHUFFLE_PAIRS, 2 * k + 1);
    CHARGE(4);
    if (a > PASSWORD_CHARACTERS || b > PASSWORD_CHARACTERS) return;
    uint32_t ca = LBU(text + a);
    SB(text + a, LBU(text + b));
    SB(text + b, ca);
    CHARGE(4);
}

// The sum of the data characters' byte values, mod 32.
uint32_t text_sum(uint32_t text) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < DATA_CHARACTERS; i++) {
        sum += LBU(text + i);
        BACKEDGE(4);
    }
    return sum & (ALPHABET_SIZE - 1);
}

// The alphabet's character of the check pair for the sum s.
uint32_t check_pair_character(uint32_t s) {
    CHARGE(4);
    return GET(PASSWORD_ALPHABET, (PASSWORD_CHECK_CONSTANT - s) & (ALPHABET_SIZE - 1));
}

// Compares the zero-terminated texts at a and b with the C library's comparison: true when
// they are equal.
bool same_text(uint32_t self, uint32_t a, uint32_t b) {
    const uint32_t sk_self = self;
    R[4] = a;
    R[5] = b;
    CHARGE(4);
    CALL(800a2d98);
    CHARGE(2);
    return R[2] == 0;
}

} // namespace

// Puts into the word at a1 the password's car word of the profile at a0: bit i set when the
// car of car-list entry i is unlocked (up to 24 entries, ending at the entry -1).
void F_80069860(void) { ENTRY(80069860);
    uint32_t profile = R[4], result = R[5];
    SW(result, 0);
    CHARGE(3);
    for (uint32_t i = 0; i < CAR_LIST_SIZE; i++) {
        CHARGE(3);
        if (GET(PASSWORD_CAR_LIST, i) == CAR_LIST_END) break;
        uint32_t word, mask;
        car_bit(profile, i, &word, &mask);
        CHARGE(3);
        if (LW(word) & mask) {
            SW(result, LW(result) | (1u << i));
            CHARGE(4);
        }
        BACKEDGE(2);
    }
    CHARGE(2);
}

// Unlocks in the profile at a0 the car of car-list entry i for each set bit i of the car word
// a1 (bits 0..23, until no set bit is left); the list's end marker is not looked for.
void F_800698e8(void) { ENTRY(800698e8);
    uint32_t profile = R[4], cars = R[5];
    CHARGE(3);
    for (uint32_t i = 0; cars != 0 && i < CAR_LIST_SIZE; i++, cars >>= 1) {
        CHARGE(3);
        if (cars & 1) {
            uint32_t word, mask;
            car_bit(profile, i, &word, &mask);
            SW(word, LW(word) | mask);
            CHARGE(3);
        }
        BACKEDGE(4);
    }
    CHARGE(2);
}

// Shuffles the password text at a0: the six position pairs swapped in table order.
void F_80069960(void) { ENTRY(80069960);
    uint32_t text = R[4];
    CHARGE(2);
    for (uint32_t k = 0; k < PAIRS; k++) {
        swap_pair(text, k);
        BACKEDGE(3);
    }
    CHARGE(2);
}

// Undoes the shuffle of the password text at a0: the pairs swapped in reverse order.
void F_800699c0(void) { ENTRY(800699c0);
    uint32_t text = R[4];
    CHARGE(2);
    for (uint32_t k = PAIRS; k-- > 0;) {
        swap_pair(text, k);
        BACKEDGE(3);
    }
    CHARGE(2);
}

// v0 = the alphabet index 0..31 of the character a0 (its low byte), 255 when it is not in
// the alphabet.
void F_80069a18(void) { ENTRY(80069a18);
    uint32_t c = R[4] & 0xFF;
    CHARGE(2);
    for (uint32_t j = 0; j < ALPHABET_SIZE; j++) {
        CHARGE(3);
        if (GET(PASSWORD_ALPHABET, j) == c) RETURN(j, 2);
        BACKEDGE(2);
    }
    RETURN(NOT_IN_ALPHABET, 2);
}

// v0 = the character that writes the symbol a0 (its low 5 bits): the running offset moves on
// by the symbol, and the alphabet's character there is the one.
void F_80069a60(void) { ENTRY(80069a60);
    uint32_t offset = ((R[4] & 31) + GET(PASSWORD_OFFSET)) & (ALPHABET_SIZE - 1);
    PUT(PASSWORD_OFFSET, offset);
    RETURN(GET(PASSWORD_ALPHABET, offset), 8);
}

// v0 = the symbol the character a0 stands for: its alphabet index less the running offset
// (plus 32 when negative), as a byte; the running offset becomes the index.
void F_80069aa0(void) { ENTRY(80069aa0);
    CHARGE(2);
    CALL(80069a18);
    uint32_t j = R[2];
    int32_t v = (int32_t)j - (int32_t)GET(PASSWORD_OFFSET);
    if (v < 0) v += (int32_t)ALPHABET_SIZE;
    PUT(PASSWORD_OFFSET, j);
    RETURN((uint32_t)v & 0xFF, 8);
}

// Writes the password of the profile at a0 into the text at a1 (20 characters and a zero).
void F_80069ae4(void) { ENTRY(80069ae4);
    uint32_t profile = R[4], text = R[5];
    uint32_t sp = frame_open(ENCODE_FRAME);
    uint8_t d[PACKED_BYTES];
    R[4] = profile;
    R[5] = sp + ENCODE_CAR_WORD;
    CHARGE(4);
    CALL(80069860);
    uint32_t cars = LW(sp + ENCODE_CAR_WORD);
    d[0] = (uint8_t)cars;
    d[1] = (uint8_t)(cars >> 8);
    d[2] = (uint8_t)(cars >> 16);
    uint32_t tracks = GET(PROFILE_TRACKS, profile);
    d[3] = (uint8_t)tracks;
    d[4] = (uint8_t)(tracks >> 8);
    uint32_t flags_a = GET(PROFILE_FLAGS_A, profile), flags_b = GET(PROFILE_FLAGS_B, profile);
    CHARGE(12);
    if (flags_b != 0) {
        // The flag bit each cup byte carries in its bit 7.
        const uint32_t flag[CUP_WORDS] = {flags_a & 1,        (flags_a >> 1) & 1, flags_b & 1,
                                          (flags_b >> 1) & 1, (flags_b >> 2) & 1, (flags_b >> 3) & 1};
        for (uint32_t j = 0; j < CUP_WORDS; j++) {
            d[5 + j] = (uint8_t)((GET(PROFILE_CUP_WORDS, profile, j) & 127) | (flag[j] << 7));
            BACKEDGE(7);
        }
    } else {
        for (uint32_t j = 0; j < CUP_WORDS; j++) d[5 + j] = PASSWORD_FILLER[j];
        CHARGE(12);
    }
    d[11] = 0;
    PUT(PASSWORD_OFFSET, PASSWORD_START_OFFSET);
    CHARGE(3);
    uint32_t k = 0, b = 0;
    for (uint32_t i = 0; i < DATA_CHARACTERS; i++) {
        uint32_t symbol;
        if (b <= 3) symbol = ((uint32_t)d[k] >> b) & 31;
        else symbol = (((uint32_t)d[k] >> b) | ((GET(ENCODER_MASKS, b) & d[k + 1]) << (8 - b))) & 0xFF;
        R[4] = symbol;
        CHARGE(10);
        CALL(80069a60);
        SB(text + i, R[2]);
        b += SYMBOL_BITS;
        if (b >= 8) {
            b -= 8;
            k++;
        }
        BACKEDGE(6);
    }
    uint32_t s = text_sum(text);
    SB(text + CHECK_SUM, GET(PASSWORD_ALPHABET, s));
    SB(text + PASSWORD_CHARACTERS, 0);
    SB(text + CHECK_PAIR, check_pair_character(s));
    R[4] = text;
    CHARGE(8);
    CALL(80069960);
    frame_close(sp, ENCODE_FRAME);
    CHARGE(2);
}

// Decodes the password text at a0 (its first 20 bytes) into the profile at a1. v0 = 0
// accepted: the special code (car 37), one of the unlock codes (its cars and tracks), or a
// valid password (its cars and tracks added, its cup results and flags taken); 1 rejected,
// with the profile untouched, when a check character does not match.
void F_80069d78(void) { ENTRY(80069d78);
    uint32_t entered = R[4], profile = R[5];
    uint32_t sp = frame_open(DECODE_FRAME);
    uint32_t text = sp + DECODE_TEXT;
    for (uint32_t i = 0; i < PASSWORD_CHARACTERS; i++) {
        SB(text + i, LBU(entered + i));
        BACKEDGE(4);
    }
    SB(text + PASSWORD_CHARACTERS, 0);
    CHARGE(2);
    if (same_text(sk_self, text, SPECIAL_UNLOCK_CODE)) {
        PUT(PROFILE_CARS_HIGH, profile, GET(PROFILE_CARS_HIGH, profile) | SPECIAL_CAR_BIT);
        frame_close(sp, DECODE_FRAME);
        RETURN(0, 6);
    }
    for (uint32_t n = 0; n < UNLOCK_CODE_COUNT; n++) {
        uint32_t code = UNLOCK_CODES + UNLOCK_CODE_SIZE * n;
        CHARGE(3);
        if (!same_text(sk_self, text, GET(CODE_TEXT, code))) {
            BACKEDGE(2);
            continue;
        }
        R[4] = profile;
        R[5] = GET(CODE_CARS, code);
        CHARGE(4);
        CALL(800698e8);
        PUT(PROFILE_TRACKS, profile, GET(PROFILE_TRACKS, profile) | GET(CODE_TRACKS, code));
        frame_close(sp, DECODE_FRAME);
        RETURN(0, 8);
    }
    R[4] = text;
    CHARGE(3);
    CALL(800699c0);
    uint32_t s = text_sum(text);
    CHARGE(4);
    if (LBU(text + CHECK_SUM) != GET(PASSWORD_ALPHABET, s) || LBU(text + CHECK_PAIR) != check_pair_character(s)) {
        frame_close(sp, DECODE_FRAME);
        RETURN(1, 4);
    }
    uint8_t d[PACKED_BYTES] = {};
    PUT(PASSWORD_OFFSET, PASSWORD_START_OFFSET);
    CHARGE(14);
    uint32_t k = 0, b = 0;
    for (uint32_t i = 0; i < DATA_CHARACTERS; i++) {
        R[4] = LBU(text + i);
        CHARGE(3);
        CALL(80069aa0);
        uint32_t symbol = R[2];
        if (b <= 3) {
            d[k] |= (uint8_t)((symbol & 31) << b);
        } else {
            d[k] |= (uint8_t)((symbol & 0xFF) << b);
            d[k + 1] |= (uint8_t)(GET(DECODER_MASKS, b) & ((symbol & 0xFF) >> (8 - b)));
        }
        b += SYMBOL_BITS;
        if (b >= 8) {
            b -= 8;
            k++;
        }
        BACKEDGE(12);
    }
    R[4] = profile;
    R[5] = (uint32_t)d[0] | (uint32_t)d[1] << 8 | (uint32_t)d[2] << 16;
    CHARGE(7);
    CALL(800698e8);
    PUT(PROFILE_TRACKS, profile, GET(PROFILE_TRACKS, profile) | d[3] | (uint32_t)d[4] << 8);
    for (uint32_t j = 0; j < CUP_WORDS; j++) {
        PUT(PROFILE_CUP_WORDS, profile, j, d[5 + j] & 127);
        BACKEDGE(4);
    }
    uint32_t flags_b = (uint32_t)(d[7] >> 7) | (uint32_t)(d[8] >> 7) << 1 | (uint32_t)(d[9] >> 7) << 2 |
                       (uint32_t)(d[10] >> 7) << 3;
    PUT(PROFILE_FLAGS_A, profile, (uint32_t)(d[5] >> 7) | (uint32_t)(d[6] >> 7) << 1);
    PUT(PROFILE_FLAGS_B, profile, flags_b);
    CHARGE(20);
    if (GET(PROFILE_FLAGS_B, profile) == 0) {
        for (uint32_t j = 0; j < CUP_WORDS; j++) {
            PUT(PROFILE_CUP_WORDS, profile, j, 0);
            BACKEDGE(3);
        }
    }
    frame_close(sp, DECODE_FRAME);
    RETURN(0, 3);
}

// Writes the password of the profile at a0 into the text at a1; v0 = 1.
void F_8006a140(void) { ENTRY(8006a140);
    CHARGE(2);
    CALL(80069ae4);
    RETURN(1, 3);
}

// Decodes the password text at a0 into the profile at a1; v0 = the decoder's answer.
void F_8006a160(void) { ENTRY(8006a160);
    CHARGE(2);
    CALL(80069d78);
    CHARGE(2);
}
