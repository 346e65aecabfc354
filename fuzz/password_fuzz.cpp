// libFuzzer target of the progress password decoder, which takes what a player types: the
// input's first byte chooses the tables (its low bit: 0 the tables below, 1 an alphabet, a
// shuffle and a car list taken from the input, as another executable would carry them), then
// come the 20 characters typed and the profile they are decoded into. The decoder must answer
// 0 or 1; a refused text leaves the profile as it was, an accepted one only ever adds unlocks;
// nothing outside the profile and the decoder's own state may change. The profile's own
// password (written by the encoder) is then accepted and unlocks nothing new.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_options.h"
#include "generated/recomp/game/saves/game_saves.h"
#include "runtime/core/cpu.h"
#include "runtime/guest/guest.h"

namespace {
constexpr uint32_t ENCODE = 0x80069AE4u, DECODE = 0x80069D78u;
constexpr uint32_t STACK = 0x801FFF00u, GP = 0x800D0B48u;
constexpr uint32_t PROFILE = 0x80150000u, PROFILE_SIZE = 176, AROUND = 256;
constexpr uint32_t TEXT = 0x80150400u, CODE_TEXTS = 0x80151000u;
constexpr uint32_t CARS_LOW = 20, CARS_HIGH = 24, TRACKS = 28, PROGRESS_END = 60;
constexpr uint32_t CHARACTERS = 20;
constexpr uint8_t AROUND_BYTE = 0x3C;

const char ALPHABET[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
const uint8_t SHUFFLE[12] = {0, 7, 3, 12, 5, 19, 1, 18, 9, 14, 2, 10};
const char SPECIAL[] = "SPECIALCODE37";

std::vector<uint8_t> snapshot(uint32_t at, uint32_t n) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; i++) v[i] = (uint8_t)LBU(at + i);
    return v;
}
void put_string(uint32_t at, const char* s) {
    for (size_t i = 0;; i++) {
        SB(at + (uint32_t)i, (uint8_t)s[i]);
        if (!s[i]) break;
    }
}

// The executable's tables: the fixed ones, or alphabet, shuffle and car list from the input.
// False when the alphabet the input gives cannot stand for every symbol apart.
bool plant_tables(const uint8_t** p, size_t* left, bool from_input) {
    uint8_t alphabet[32], shuffle[12];
    int8_t cars[24];
    for (int i = 0; i < 32; i++) alphabet[i] = (uint8_t)ALPHABET[i];
    std::memcpy(shuffle, SHUFFLE, sizeof shuffle);
    for (int i = 0; i < 24; i++) cars[i] = (int8_t)(i < 20 ? i : i < 23 ? 32 + (i - 20) : -1);
    if (from_input) {
        if (*left < 32 + 12 + 24) return false;
        std::memcpy(alphabet, *p, 32);
        std::memcpy(shuffle, *p + 32, 12);
        std::memcpy(cars, *p + 44, 24);
        *p += 68;
        *left -= 68;
    }
    for (int i = 0; i < 32; i++) SB(PASSWORD_ALPHABET.at(i), alphabet[i]);
    for (int i = 0; i < 12; i++) SB(SHUFFLE_PAIRS.at(i), shuffle[i]);
    for (int i = 0; i < 24; i++) SB(PASSWORD_CAR_LIST.at(i), (uint8_t)cars[i]);
    for (uint32_t n = 0; n < 24; n++) {
        uint32_t text = CODE_TEXTS + 0x20 * n;
        char code[16] = "UNLOCKCODE00";
        code[10] = (char)('0' + n / 10);
        code[11] = (char)('0' + n % 10);
        put_string(text, code);
        SW(UNLOCK_CODES.at(3 * n), text);
        SW(UNLOCK_CODES.at(3 * n + 1), 1u << (n % 23));
        SW(UNLOCK_CODES.at(3 * n + 2), 0x100u << (n % 20));
    }
    const uint8_t masks[8] = {0, 0, 0, 0, 1, 3, 7, 15};
    for (int i = 0; i < 8; i++) {
        SB(ENCODER_MASKS.at(i), masks[i]);
        SB(DECODER_MASKS.at(i), masks[i]);
    }
    put_string(SPECIAL_UNLOCK_CODE, SPECIAL);
    // Every symbol needs a character of its own, and none may end the text.
    for (int i = 0; i < 32; i++) {
        if (alphabet[i] == 0) return false;
        for (int j = 0; j < i; j++)
            if (alphabet[i] == alphabet[j]) return false;
    }
    return true;
}

uint32_t word(uint32_t at) { return LW(at); }

// Decodes the text at TEXT into the profile; checks what a decode may change.
void decode_and_check(void) {
    std::vector<uint8_t> before = snapshot(PROFILE - AROUND, PROFILE_SIZE + 2 * AROUND);
    uint32_t low = word(PROFILE + CARS_LOW), high = word(PROFILE + CARS_HIGH), tracks = word(PROFILE + TRACKS);
    uint32_t answer = guest_call(DECODE, TEXT, PROFILE);
    std::vector<uint8_t> after = snapshot(PROFILE - AROUND, PROFILE_SIZE + 2 * AROUND);
    if (answer > 1) std::abort();
    if (answer == 1 && after != before) std::abort(); // refused: untouched
    for (uint32_t i = 0; i < after.size(); i++) {
        uint32_t off = i - AROUND; // wraps below the profile
        if (off >= CARS_LOW && off < PROGRESS_END) continue;
        if (after[i] != before[i]) std::abort(); // only the progress fields change
    }
    // Unlocks are only ever added.
    if ((word(PROFILE + CARS_LOW) & low) != low || (word(PROFILE + CARS_HIGH) & high) != high ||
        (word(PROFILE + TRACKS) & tracks) != tracks)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    psx_core_reset();
    R[29] = STACK;
    R[28] = GP;
    const uint8_t* p = data + 1;
    size_t left = size - 1;
    const bool distinct = plant_tables(&p, &left, data[0] & 1);
    for (uint32_t i = 0; i < PROFILE_SIZE + 2 * AROUND; i++) SB(PROFILE - AROUND + i, AROUND_BYTE);
    // The typed characters, then the profile.
    for (uint32_t i = 0; i <= CHARACTERS; i++) SB(TEXT + i, i < CHARACTERS && i < left ? p[i] : 0);
    size_t skip = left < CHARACTERS ? left : CHARACTERS;
    p += skip;
    left -= skip;
    for (uint32_t i = 0; i < PROFILE_SIZE; i++) SB(PROFILE + i, i < left ? p[i] : 0);
    decode_and_check();

    // The profile's own password: accepted, nothing new unlocked.
    if (!distinct) return 0;
    guest_call(ENCODE, PROFILE, TEXT);
    uint32_t low = word(PROFILE + CARS_LOW), high = word(PROFILE + CARS_HIGH), tracks = word(PROFILE + TRACKS);
    if (guest_call(DECODE, TEXT, PROFILE) != 0) std::abort();
    if (word(PROFILE + CARS_LOW) != low || word(PROFILE + CARS_HIGH) != high || word(PROFILE + TRACKS) != tracks)
        std::abort();
    return 0;
}
