// The character pair tables (sorted two-level tables of signed byte values for pairs of
// characters, in numbered groups; group 0 holds the menu font's kerning) and the button
// codes: a player's code history compared with the code modes and the car code.
#include "recomp/game/records/player_profile.h"
#include "recomp/game/widgets/widgets.h"

using namespace widgets;

namespace {

// char_pair_group (8 bytes), char_pair_entry (8 bytes), char_pair (2 bytes).
constexpr uint32_t PAIR_GROUP_SIZE = 8;
constexpr field<uint32_t> GROUP_ENTRIES{0};
constexpr field<int16_t> GROUP_LAST{4};      // bit 15 set: the group is empty
constexpr uint32_t PAIR_ENTRY_SIZE = 8;
constexpr field<uint32_t> ENTRY_PAIRS{0};
constexpr field<uint8_t> ENTRY_LENGTH{4};    // the lookup's last index, the scaling's count
constexpr uint32_t ENTRY_KEY = 5;
constexpr field<uint8_t> ENTRY_ACTIVE{6};
constexpr uint32_t PAIR_SIZE = 2;
constexpr uint32_t PAIR_KEY = 0;
constexpr field<int8_t> PAIR_VALUE{1};

constexpr uint32_t ABSENT = 255;             // a search's answer for a missing key
constexpr uint32_t GROUP_ABOVE_HIGHEST = 0xFFFFFF80u; // -128
constexpr uint32_t CODE_MODES = 10;

// Binary search of `key` among elements 0..last of `size` bytes from `base`, sorted by the
// unsigned byte at `key_at`; 16-bit signed bounds. The index found, or 255 when the key is
// absent (an element found at index 255 counts as absent too).
uint32_t search(uint32_t base, uint32_t size, uint32_t key_at, int32_t last, uint32_t key) {
    int16_t low = 0, high = (int16_t)last;
    CHARGE(3);
    while (high >= low) {
        int16_t middle = (int16_t)((low + high) / 2);
        uint32_t k = LBU(base + size * (uint32_t)(uint16_t)middle + key_at);
        if (k == key) {
            CHARGE(8);
            return (uint32_t)(uint16_t)middle == ABSENT ? ABSENT : (uint32_t)(uint16_t)middle;
        }
        if (k < key) low = (int16_t)(middle + 1);
        else high = (int16_t)(middle - 1);
        BACKEDGE(10);
    }
    CHARGE(2);
    return ABSENT;
}

inline bool group_accepted(uint32_t group) {
    CHARGE(3);
    return (int32_t)group <= (int32_t)GET(CHAR_PAIR_HIGHEST_GROUP);
}

// The entry of `first` in group `group`, 0 when the group is empty or holds none.
uint32_t find_entry(uint32_t group, uint32_t first) {
    uint32_t record = CHAR_PAIR_GROUPS + PAIR_GROUP_SIZE * group;
    uint32_t last = GET(GROUP_LAST, record);
    CHARGE(4);
    if (last & 0x8000u) return 0;
    uint32_t entries = GET(GROUP_ENTRIES, record);
    uint32_t i = search(entries, PAIR_ENTRY_SIZE, ENTRY_KEY, (int32_t)last, first);
    CHARGE(2);
    return i == ABSENT ? 0 : entries + PAIR_ENTRY_SIZE * i;
}

} // namespace

// Never called: v0 = 4 when a1 (unsigned) is above 3, else 0.
void F_8007f6f8(void) { ENTRY(8007f6f8);
    RETURN(R[5] > 3 ? 4u : 0u, 4);
}

// Never called; does nothing.
void F_8007f708(void) { ENTRY(8007f708);
    CHARGE(2);
}

// Code modes, a0 = a code string, a1 = a player_profile: at the first of the ten code-mode
// strings equal to it, index i, the profile's code mode becomes 1 << i; v0 = 1, else 0.
void F_8007f710(void) { ENTRY(8007f710);
    uint32_t code = R[4], profile = R[5];
    for (uint32_t i = 0; i < CODE_MODES; i++) {
        R[4] = code;
        R[5] = GET(CODE_MODE_TABLE, i);
        CHARGE(5);
        CALL(800a2d98);
        if (R[2] == 0) {
            PUT(PROFILE_CODE_MODE, profile, 1u << i);
            RETURN(1, 5);
        }
        BACKEDGE(3);
    }
    RETURN(0, 3);
}

// Car code, a0 = a code string, a1 = a player_profile: when the string is the car code, the
// car its table names is unlocked in the profile; v0 = 1, else 0.
void F_8007f79c(void) { ENTRY(8007f79c);
    uint32_t code = R[4], profile = R[5];
    R[4] = code;
    R[5] = GET(CAR_CODE_STRING_WORD);
    CHARGE(4);
    CALL(800a2d98);
    CHARGE(2);
    if (R[2] != 0) RETURN(0, 2);
    R[4] = GET(CAR_CODE_CAR_NAME_WORD);
    CHARGE(3);
    CALL(80088370);
    int32_t id = (int8_t)(R[2] & 0xFF);
    // The console set bit (id mod 32) for any id, so an unregistered car (-1) unlocked car 31
    // and a mod car's id a game car. Only the game's own cars 0..40 have unlock bits.
    if (id < 0 || id > (int32_t)PROFILE_LAST_GAME_CAR) {
        psx_log("widgets: the car code names no game car (id %d): nothing unlocked\n", id);
        RETURN(0, 4);
    }
    if (id < 32) PUT(PROFILE_CAR_UNLOCKS_LOW, profile, GET(PROFILE_CAR_UNLOCKS_LOW, profile) | 1u << id);
    else PUT(PROFILE_CAR_UNLOCKS_HIGH, profile, GET(PROFILE_CAR_UNLOCKS_HIGH, profile) | 1u << (id - 32));
    RETURN(1, 8);
}

// A button code, a0 = a code string, a1 = a player_profile: the code modes, then the car
// code; v0 = 1 when either took it.
void F_8007f87c(void) { ENTRY(8007f87c);
    uint32_t code = R[4], profile = R[5];
    CHARGE(3);
    CALL(8007f710);
    uint32_t taken = R[2] & 0xFF;
    R[4] = code;
    R[5] = profile;
    CHARGE(4);
    CALL(8007f79c);
    taken |= R[2] & 0xFF;
    RETURN(taken != 0 ? 1u : 0u, 4);
}

// Pair lookup, a0 = group, a1 = first, a2 = second character (low bytes): v0 = the pair's
// signed value; 0 when the first character has no active entry or the pair is absent; -128
// for a group above the highest.
void F_8007f8d4(void) { ENTRY(8007f8d4);
    uint32_t group = R[4] & 0xFF, first = R[5] & 0xFF, second = R[6] & 0xFF;
    if (!group_accepted(group)) RETURN(GROUP_ABOVE_HIGHEST, 2);
    uint32_t entry = find_entry(group, first);
    CHARGE(2);
    if (entry == 0 || GET(ENTRY_ACTIVE, entry) == 0) RETURN(0, 3);
    uint32_t pairs = GET(ENTRY_PAIRS, entry);
    uint32_t j = search(pairs, PAIR_SIZE, PAIR_KEY, (int32_t)GET(ENTRY_LENGTH, entry), second);
    CHARGE(3);
    if (j == ABSENT) RETURN(0, 2);
    RETURN(GET(PAIR_VALUE, pairs + PAIR_SIZE * j), 4);
}

// Pair scaling, a0 = group, a1 = first character, a2 = percent: the character's entry made
// active and each of its values v stored back as v x percent / 100 (truncated, low 8 bits);
// v0 = 0 for a group above the highest, else 1.
void F_8007fa84(void) { ENTRY(8007fa84);
    uint32_t group = R[4] & 0xFF, first = R[5] & 0xFF;
    int32_t percent = (int32_t)(R[6] & 0xFF);
    if (!group_accepted(group)) RETURN(0, 2);
    uint32_t entry = find_entry(group, first);
    CHARGE(2);
    if (entry == 0) RETURN(1, 2);
    PUT(ENTRY_ACTIVE, entry, 1);
    uint32_t pairs = GET(ENTRY_PAIRS, entry), n = GET(ENTRY_LENGTH, entry);
    CHARGE(4);
    for (uint32_t k = 0; k < n; k++) {
        uint32_t at = pairs + PAIR_SIZE * k;
        int32_t v = (int32_t)GET(PAIR_VALUE, at) * percent / 100;
        PUT(PAIR_VALUE, at, (uint32_t)v);
        BACKEDGE(10);
    }
    RETURN(1, 3);
}
