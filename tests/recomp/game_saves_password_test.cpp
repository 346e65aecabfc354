// The progress password: profiles round-trip through encode and decode (with the cup flag
// byte zero and not), unlock codes and the special code win over a valid form, changed
// characters are rejected unless the character sum keeps its value mod 32, decoding never
// clears an unlock; the car list, the shuffle and the alphabet chaining follow the planted
// tables.
#include "tests/recomp/game_saves_test.h"

using namespace saves_test;

namespace {

// Checks the guest's password encoder and decoder from the host side. A test fills a host-side
// progress value, put_profile lays it out in guest memory at PROFILE, the encoder writes its text
// at TEXT, and the decoder turns that text into changes to the profile at FRESH, which get_profile
// reads back for comparison. Expected results come from carried and password_by_hand, which work
// them out on the host without calling the guest routines. The fixed guest addresses and the
// planted tables are shared by the helpers, so a result must be read before the next encode or
// decode overwrites it.
constexpr uint32_t PROFILE = 0x80150000u;
// Kept apart from PROFILE so that what a decode produces can't be mistaken for the source profile
// still lying in memory.
constexpr uint32_t FRESH = 0x80150200u;
constexpr uint32_t TEXT = 0x80150400u;
constexpr uint32_t RESULT_WORD = 0x80150500u;

// Host copy of the profile fields a password touches. Only part of each field travels: 16 track
// bits, the low two bits of flags_a, the low four of flags_b and seven bits per cup.
struct progress {
    uint32_t cars_low, cars_high, tracks;
    uint8_t flags_a, flags_b;
    uint32_t cups[6];
};

// Writes p at the record's fixed offsets: three words from +20, the flag bytes at +34 and +35, and
// six cup words from +36 to +59. get_profile must use the same offsets.
void put_profile(uint32_t at, const progress& p) {
    // The whole 176-byte record is zeroed first, since the same addresses are reused and bytes
    // from an earlier profile would otherwise remain around the fields.
    std::vector<uint8_t> zero(176, 0);
    guest_write(at, zero.data(), 176);
    SW(at + 20, p.cars_low);
    SW(at + 24, p.cars_high);
    SW(at + 28, p.tracks);
    SB(at + 34, p.flags_a);
    SB(at + 35, p.flags_b);
    for (uint32_t j = 0; j < 6; j++) SW(at + 36 + 4 * j, p.cups[j]);
}

progress get_profile(uint32_t at) {
    progress p{LW(at + 20), LW(at + 24), LW(at + 28), (uint8_t)LBU(at + 34), (uint8_t)LBU(at + 35), {}};
    for (uint32_t j = 0; j < 6; j++) p.cups[j] = LW(at + 36 + 4 * j);
    return p;
}

bool operator==(const progress& a, const progress& b) {
    if (a.cars_low != b.cars_low || a.cars_high != b.cars_high || a.tracks != b.tracks) return false;
    if (a.flags_a != b.flags_a || a.flags_b != b.flags_b) return false;
    for (int j = 0; j < 6; j++)
        if (a.cups[j] != b.cups[j]) return false;
    return true;
}
std::ostream& operator<<(std::ostream& os, const progress& p) {
    // The flag bytes are cast to int because a uint8_t would be streamed as a character, not as a
    // number.
    os << std::hex << p.cars_low << " " << p.cars_high << " " << p.tracks << " " << (int)p.flags_a << " "
       << (int)p.flags_b << " cups";
    for (uint32_t c : p.cups) os << " " << c;
    return os;
}

// The car bits the planted car list carries: cars 0..19 of the first word, 32, 33 and 37.
constexpr uint32_t LOW_CARRIED = 0xFFFFF;
// Cars from 32 up live in the second word at their number minus 32, so car 37 is bit 5 here.
constexpr uint32_t HIGH_CARRIED = (1u << 0) | (1u << 1) | (1u << 5);

// What a decode into a fresh profile gives back for p.
progress carried(const progress& p) {
    progress q{p.cars_low & LOW_CARRIED, p.cars_high & HIGH_CARRIED, p.tracks & 0xFFFF, 0, 0, {}};
    // flags_b decides whether cup results exist at all: when it is zero, flags_a and the cups are
    // lost too. The second test covers a value such as 0x10, whose low four bits, the only ones
    // carried, are zero.
    if (p.flags_b != 0 && (p.flags_b & 0xF) != 0) {
        q.flags_a = p.flags_a & 3;
        q.flags_b = p.flags_b & 0xF;
        for (int j = 0; j < 6; j++) q.cups[j] = p.cups[j] & 127;
    }
    return q;
}

class Password : public ::testing::Test {
protected:
    // Tests replant the alphabet, the pairs, the car list and code texts without putting them
    // back, so this has to run before each one.
    void SetUp() override {
        sandbox_reset();
        plant_saves_data();
    }
    // Encodes p through the guest and returns a host copy of the text, so a later decode may reuse
    // TEXT. Success is 1 here, whereas decode reports success as 0.
    static std::string encode(const progress& p) {
        put_profile(PROFILE, p);
        // The 0xEE fill shows exactly how far the encoder writes: 20 characters and a zero at +20,
        // with +21 still 0xEE.
        std::vector<uint8_t> dirt(32, 0xEE);
        guest_write(TEXT, dirt.data(), 32);
        EXPECT_EQ(call(ENCODE_WRAPPER, PROFILE, TEXT), 1u);
        EXPECT_EQ(LBU(TEXT + 20), 0u) << "terminated";
        EXPECT_EQ(LBU(TEXT + 21), 0xEEu) << "21 bytes written";
        return guest_read_string(TEXT, 32);
    }
    // Returns 0 when the text is accepted and 1 when it is rejected. FRESH is rebuilt from into on
    // each call, so nothing accumulates from one decode to the next.
    static uint32_t decode(const std::string& text, const progress& into = progress{}) {
        put_profile(FRESH, into);
        guest_write_string(TEXT, text);
        return call(DECODE_WRAPPER, TEXT, FRESH);
    }
};

TEST_F(Password, ProfilesRoundTripThroughThePassword) {
    const progress cases[] = {
        {0, 0, 0, 0, 1, {0, 0, 0, 0, 0, 0}},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 3, 0xF, {127, 0, 64, 1, 99, 5}},
        {0x000A5A5u, 0x21, 0xABCD, 2, 5, {1, 2, 3, 4, 5, 6}},
        {0x80001u, 0x2, 0x8001, 1, 8, {126, 125, 124, 123, 122, 121}},
        {0x12345u, 0x22, 0x1234, 3, 0, {50, 60, 70, 80, 90, 100}}, // no cup results: the filler
        {0xFFFFFu, 0x23, 0xFFFF, 0, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const progress& p : cases) {
        SCOPED_TRACE(::testing::PrintToString(p));
        std::string text = encode(p);
        // A fatal check, because the comparisons below mean nothing for a text of the wrong
        // length.
        ASSERT_EQ(text.size(), 20u);
        for (char c : text) EXPECT_NE(alphabet().find(c), std::string::npos) << text;
        EXPECT_EQ(decode(text), 0u) << text;
        EXPECT_EQ(get_profile(FRESH), carried(p));
    }
}

TEST_F(Password, ACupWordOf200IsCarriedAs72) {
    // flags_b is 1 so that the cups are encoded at all. Each cup gets seven bits because the
    // eighth bit of its byte holds a flag: 200 & 127 is 72, 128 gives 0 and 255 gives 127.
    std::string text = encode({0, 0, 0, 0, 1, {200, 128, 255, 0, 0, 0}});
    EXPECT_EQ(decode(text), 0u);
    progress q = get_profile(FRESH);
    EXPECT_EQ(q.cups[0], 72u);
    EXPECT_EQ(q.cups[1], 0u);
    EXPECT_EQ(q.cups[2], 127u);
}

TEST_F(Password, ProfilesWithoutCupResultsGiveTheSameTextWhateverTheirCupWords) {
    std::string a = encode({0x55, 0, 0x77, 3, 0, {1, 2, 3, 4, 5, 6}});
    std::string b = encode({0x55, 0, 0x77, 0, 0, {90, 80, 70, 60, 50, 40}});
    EXPECT_EQ(a, b) << "the filler bytes stand for the cups and the flag bits of byte +34";
    // The target starts with cup results and flags set, so the zeros below show that a password
    // without cup results actively clears them.
    EXPECT_EQ(decode(a, {0, 0, 0, 3, 7, {9, 9, 9, 9, 9, 9}}), 0u);
    progress q = get_profile(FRESH);
    EXPECT_EQ(q.flags_a, 0u);
    EXPECT_EQ(q.flags_b, 0u);
    for (uint32_t c : q.cups) EXPECT_EQ(c, 0u) << "the six cup words cleared";
    // The running offset is a guest global that the previous encode leaves at some other value;
    // equal texts show that it is reset for each password.
    EXPECT_EQ(encode({0x55, 0, 0x77, 0, 0, {}}), encode({0x55, 0, 0x77, 0, 0, {}})) << "the offset starts afresh";
}

TEST_F(Password, DecodingNeverClearsAnUnlock) {
    std::string text = encode({0, 0, 0, 0, 1, {}});
    // Cars and tracks are merged into what the profile already holds, while the cups and flags_b
    // are overwritten: flags_b falls from 15 to 1.
    progress all{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 3, 15, {100, 100, 100, 100, 100, 100}};
    EXPECT_EQ(decode(text, all), 0u);
    progress q = get_profile(FRESH);
    EXPECT_EQ(q.cars_low, 0xFFFFFFFFu);
    EXPECT_EQ(q.cars_high, 0xFFFFFFFFu);
    EXPECT_EQ(q.tracks, 0xFFFFFFFFu);
    EXPECT_EQ(q.cups[0], 0u) << "the cup results are replaced";
    EXPECT_EQ(q.flags_b, 1u);
}

TEST_F(Password, UnlockCodesWinOverAValidForm) {
    // A code's text.
    EXPECT_EQ(decode(unlock_code_text(7)), 0u);
    progress q = get_profile(FRESH);
    EXPECT_EQ(q.cars_low, 1u << 7) << "car-list entry 7";
    // Code n sets track bit 8 + n, so code 7 gives 0x8000, next to the car at list entry n.
    EXPECT_EQ(q.tracks, 0x100u << 7);
    EXPECT_EQ(q.cups[0], 0u);

    // A valid password planted as code 12's text: the code is applied, not the password.
    progress p{0x3, 0, 0x5, 3, 15, {11, 22, 33, 44, 55, 66}};
    std::string text = encode(p);
    // Code texts sit in slots of 0x20 bytes, so this overwrites slot 12.
    guest_write_string(TEXT_AREA + 0x100 + 0x20 * 12, text);
    EXPECT_EQ(decode(text), 0u);
    q = get_profile(FRESH);
    EXPECT_EQ(q.cars_low, 1u << 12);
    EXPECT_EQ(q.tracks, 0x100u << 12);
    EXPECT_EQ(q.cups[0], 0u) << "no cup results from the password form";
    EXPECT_EQ(q.flags_b, 0u);

    // The first matching code wins; the special code before them all.
    guest_write_string(TEXT_AREA + 0x100 + 0x20 * 3, "TWICE");
    guest_write_string(TEXT_AREA + 0x100 + 0x20 * 9, "TWICE");
    EXPECT_EQ(decode("TWICE"), 0u);
    EXPECT_EQ(get_profile(FRESH).cars_low, 1u << 3);
    // The special text is also planted as code 0. Had code 0 been applied, tracks would be 0x103;
    // staying at 3 proves the special code was taken first. cars_low can't show this, as its bit 0
    // was already set.
    guest_write_string(TEXT_AREA + 0x100, SPECIAL_CODE);
    EXPECT_EQ(decode(SPECIAL_CODE, {1, 2, 3, 0, 0, {}}), 0u);
    q = get_profile(FRESH);
    EXPECT_EQ(q.cars_high, 2u | 0x20u) << "car 37 added";
    EXPECT_EQ(q.cars_low, 1u);
    EXPECT_EQ(q.tracks, 3u);
}

TEST_F(Password, OnlyTheFirstTwentyCharactersAreRead) {
    std::string text = encode({0x7, 0, 0x9, 0, 2, {3, 0, 0, 0, 0, 0}});
    EXPECT_EQ(decode(text + "EXTRA"), 0u);
    EXPECT_EQ(get_profile(FRESH).cups[0], 3u);
    EXPECT_EQ(decode(unlock_code_text(2) + std::string(8, '\0') + "X"), 0u) << "a code ends at its zero";
}

TEST_F(Password, AChangedCharacterIsRejectedUnlessTheSumKeepsItsValueMod32) {
    progress p{0x1234, 0x21, 0x4321, 2, 6, {10, 20, 30, 40, 50, 60}};
    std::string text = encode(p);
    // Where each shuffled position's character comes from.
    std::string ident;
    // Shuffling the letters a to t leaves at each position the letter of its source. With the
    // planted pairs, position 1 receives 's' (character 18) and position 5 receives 't' (character
    // 19), the two check characters.
    for (int i = 0; i < 20; i++) ident += (char)('a' + i);
    guest_write_string(TEXT, ident);
    call(SHUFFLE, TEXT);
    std::string from = guest_read_string(TEXT);
    const std::string abc = alphabet();
    int accepted_changes = 0;
    for (uint32_t pos = 0; pos < 20; pos++) {
        char c = text[pos];
        for (char d : abc) {
            if (d == c) continue;
            std::string changed = text;
            changed[pos] = d;
            // Only sources 0 to 17 enter the sum, so a replacement whose code differs by a
            // multiple of 32 passes there: codes 51 and 83 both leave 19. The two check characters
            // must match exactly, so no replacement is accepted for them.
            bool same_sum = ((d - c) & 31) == 0 && from[pos] - 'a' < 18;
            // Nonzero in every field, so that any partial write by a rejected decode would show.
            progress before{5, 6, 7, 1, 1, {1, 1, 1, 1, 1, 1}};
            uint32_t v = decode(changed, before);
            if (same_sum) {
                EXPECT_EQ(v, 0u) << pos << " " << d;
                accepted_changes++;
            } else {
                EXPECT_EQ(v, 1u) << pos << " " << d;
                EXPECT_EQ(get_profile(FRESH), before) << "a rejected text leaves the profile";
            }
        }
    }
    // Guards against the accepting branch never having run.
    EXPECT_GT(accepted_changes, 0) << "the alphabet holds pairs 32 apart";
    EXPECT_EQ(decode(text), 0u);
}

// The password written out by its rule, independently of the encoder: the car word's 24 bits
// (car-list entry i for bit i), the 16 track bits and six cup bytes (each cup's 7 bits and
// its flag bit; without cup results the edition's filler) make a little-endian bit stream;
// each of its first 18 five-bit symbols moves a running offset that starts at 13, and the
// alphabet's character at the offset is written; character 18 is the alphabet at the sum of
// the 18 characters' byte values mod 32, character 19 at (22 - that sum) mod 32; then the six
// planted position pairs are swapped in order.
std::string password_by_hand(const progress& p) {
    const std::vector<int8_t> list = car_list();
    uint32_t cars = 0;
    // Stops at the list's -1 marker. With cars_low 0x5 and cars_high 0x21, cars 0, 2, 32 and 37
    // are entries 0, 2, 20 and 22, which gives 0x500005.
    for (uint32_t i = 0; i < 24 && list[i] != -1; i++) {
        int c = list[i];
        bool on = c < 32 ? (p.cars_low >> c) & 1 : (p.cars_high >> (c - 32)) & 1;
        if (on) cars |= 1u << i;
    }
    // Eleven bytes hold data, but 18 symbols of five bits read 90 bits, two more than 88, so the
    // twelfth byte must exist and be zero.
    uint8_t d[12] = {(uint8_t)cars, (uint8_t)(cars >> 8), (uint8_t)(cars >> 16), (uint8_t)p.tracks, (uint8_t)(p.tracks >> 8)};
    const uint8_t filler[6] = {0x35, 0x0B, 0x62, 0x1C, 0x47, 0x2E};
    const uint32_t flags[6] = {p.flags_a & 1u,        (p.flags_a >> 1) & 1u, p.flags_b & 1u,
                               (p.flags_b >> 1) & 1u, (p.flags_b >> 2) & 1u, (p.flags_b >> 3) & 1u};
    // The shift binds before the OR. With flags_a 1 and flags_b 9, the flags are 1, 0, 1, 0, 0, 1,
    // so a first cup of 3 becomes 0x83 and a last cup of 99 becomes 0xE3.
    for (int j = 0; j < 6; j++) d[5 + j] = p.flags_b ? (uint8_t)((p.cups[j] & 127) | flags[j] << 7) : filler[j];
    const std::string abc = alphabet();
    std::string t;
    uint32_t offset = 13, sum = 0;
    for (int i = 0; i < 18; i++) {
        uint32_t symbol = 0;
        for (int k = 0; k < 5; k++) {
            int bit = 5 * i + k;
            symbol |= ((d[bit / 8] >> (bit % 8)) & 1u) << k;
        }
        // The offset carries over from symbol to symbol, so one changed symbol shifts the
        // characters after it as well. In the empty profile the first filler byte 0x35 gives
        // symbol 21, and 13 + 21 wraps to 2, which writes C.
        offset = (offset + symbol) & 31;
        t += abc[offset];
        sum += (uint8_t)abc[offset];
    }
    t += abc[sum & 31];
    // The subtraction is unsigned and may wrap, but the mask still gives the right index. For the
    // empty profile the sum is 10 mod 32, so the check characters are alphabet entries 10 and 12,
    // L and N.
    t += abc[(22 - sum) & 31];
    const int pairs[12] = {0, 7, 3, 12, 5, 19, 1, 18, 9, 14, 2, 10};
    // Runs after both check characters are appended, since pairs 5-19 and 1-18 move them into the
    // text.
    for (int k = 0; k < 6; k++) std::swap(t[pairs[2 * k]], t[pairs[2 * k + 1]]);
    return t;
}

TEST_F(Password, ThePasswordIsTheOneItsRuleGives) {
    const progress cases[] = {
        {0, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0}},
        {0x5, 0x21, 0x0102, 1, 0x9, {3, 127, 0, 64, 1, 99}},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 3, 0xF, {127, 126, 125, 124, 123, 122}},
        {0x000A5A5u, 0x2, 0xABCD, 2, 0, {1, 2, 3, 4, 5, 6}},
    };
    for (const progress& p : cases) {
        SCOPED_TRACE(::testing::Message() << p);
        EXPECT_EQ(encode(p), password_by_hand(p));
    }
    // One written out in full for the profile with nothing unlocked: its first 40 bits are 0,
    // so symbols 0-7 leave the offset at 13 and write P.
    EXPECT_EQ(encode(cases[0]), "PL7HPNPPCTPBPX53HJPP");
}

TEST_F(Password, ThePasswordFollowsThePlantedAlphabetAndPairs) {
    progress p{0x99, 0x1, 0x77, 1, 3, {5, 6, 7, 8, 9, 10}};
    std::string a = encode(p);
    const std::string abc = alphabet();
    std::string reversed(abc.rbegin(), abc.rend());
    std::vector<uint32_t> letters(reversed.begin(), reversed.end());
    // The tables are read at call time, so a text decodes only under the alphabet and pairs it was
    // encoded with. That is why b is decoded before the pairs are replanted below.
    guest_data_plant_values("password_alphabet", letters);
    std::string b = encode(p);
    EXPECT_NE(a, b);
    for (char c : b) EXPECT_NE(reversed.find(c), std::string::npos);
    EXPECT_EQ(decode(b), 0u);
    EXPECT_EQ(get_profile(FRESH), carried(p));
    EXPECT_EQ(decode(a), 1u) << "the other alphabet's text fails its checks";

    guest_data_plant_values("shuffle_pairs", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    std::string c = encode(p);
    EXPECT_NE(c, b);
    EXPECT_EQ(decode(c), 0u);
    EXPECT_EQ(get_profile(FRESH), carried(p));
}

// ---------------------------------------------------------------------------
// The small routines

TEST_F(Password, CarWordFollowsTheListToItsEnd) {
    put_profile(PROFILE, {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, {}});
    // A nonzero start value shows that the routine overwrites the result word instead of adding
    // bits to it.
    SW(RESULT_WORD, 0xDEADBEEFu);
    call(CAR_WORD, PROFILE, RESULT_WORD);
    EXPECT_EQ(LW(RESULT_WORD), 0x7FFFFFu) << "23 entries before the end marker";

    // 0xFE and 0xFF are the signed bytes -2 and -1. Car 5 is set in the profile but listed after
    // the marker, so it must not appear in the word.
    std::vector<uint32_t> list = {3, 40, 0xFE, 0xFF, 5, 6};
    list.resize(24, 0);
    guest_data_plant_values("password_car_list", list);
    put_profile(PROFILE, {(1u << 3) | (1u << 30) | (1u << 5), 1u << 8, 0, 0, 0, {}});
    call(CAR_WORD, PROFILE, RESULT_WORD);
    EXPECT_EQ(LW(RESULT_WORD), 0x7u) << "car 3, car 40 (bit 8 high), -2 (bit 30 low); nothing after -1";
}

TEST_F(Password, SetCarsStopsWhenNoBitIsLeftAndIgnoresTheEndMarker) {
    put_profile(PROFILE, {0, 0, 0, 0, 0, {}});
    // Unlike CAR_WORD, this routine does not stop at -1: it treats it as a car whose low five bits
    // select bit 31. A word built by CAR_WORD from the planted list never has bit 23 set.
    call(SET_CARS, PROFILE, (1u << 0) | (1u << 20) | (1u << 23) | (1u << 24));
    progress q = get_profile(PROFILE);
    EXPECT_EQ(q.cars_low, (1u << 0) | (1u << 31)) << "entry 23 is the end marker -1: bit 31";
    EXPECT_EQ(q.cars_high, 1u << 0) << "entry 20 is car 32; bit 24 is past the list";
    put_profile(PROFILE, {0x10, 0, 0, 0, 0, {}});
    call(SET_CARS, PROFILE, 0);
    EXPECT_EQ(get_profile(PROFILE).cars_low, 0x10u);
}

TEST_F(Password, ShufflesSwapThePairsInTableOrderAndBack) {
    // The pairs overlap, so their order matters: abcd becomes bacd, then bcad, then bcda. Pair 7-7
    // changes nothing.
    guest_data_plant_values("shuffle_pairs", {0, 1, 1, 2, 2, 3, 7, 7, 4, 19, 4, 20});
    guest_write_string(TEXT, "abcdefghijklmnopqrst");
    call(SHUFFLE, TEXT);
    // Read as raw bytes because the shuffle moves the terminator to position 4, where a string
    // read would stop.
    std::vector<uint8_t> s = guest_read(TEXT, 21);
    EXPECT_EQ(std::string(s.begin(), s.begin() + 4), "bcda");
    EXPECT_EQ(s[4], 0) << "the terminator at 4, then swapped with 19's character";
    EXPECT_EQ(s[19], 'e');
    EXPECT_EQ(s[20], 't');
    call(UNSHUFFLE, TEXT);
    EXPECT_EQ(guest_read_string(TEXT), "abcdefghijklmnopqrst");

    guest_data_plant_values("shuffle_pairs", {0, 1, 1, 2, 5, 5, 5, 5, 5, 5, 5, 5});
    guest_write_string(TEXT, "abc");
    call(SHUFFLE, TEXT);
    EXPECT_EQ(guest_read_string(TEXT), "bca");
    guest_write_string(TEXT, "abc");
    // Undoing takes the pairs last to first: abc becomes acb, then cab. First to last would give
    // bca, the same as shuffling.
    call(UNSHUFFLE, TEXT);
    EXPECT_EQ(guest_read_string(TEXT), "cab");

    // A position past the text's 21 bytes swaps nothing.
    guest_data_plant_values("shuffle_pairs", {3, 40, 200, 1, 5, 5, 5, 5, 5, 5, 5, 5});
    guest_write_string(TEXT, "abcdefghijklmnopqrst");
    SB(TEXT + 40, 'Z');
    SB(TEXT + 200, 'Y');
    call(SHUFFLE, TEXT);
    call(UNSHUFFLE, TEXT);
    EXPECT_EQ(guest_read_string(TEXT), "abcdefghijklmnopqrst");
    EXPECT_EQ(LBU(TEXT + 40), (uint32_t)'Z');
    EXPECT_EQ(LBU(TEXT + 200), (uint32_t)'Y');
}

TEST_F(Password, TheAlphabetChainsThroughTheRunningOffset) {
    const std::string abc = alphabet();
    for (uint32_t i = 0; i < 32; i++) EXPECT_EQ(call(INDEX_OF, (uint8_t)abc[i]), i);
    EXPECT_EQ(call(INDEX_OF, 'I'), 255u) << "not in the alphabet";
    EXPECT_EQ(call(INDEX_OF, 0x100 | 'C'), 2u) << "the low byte";

    const struct {
        uint32_t offset, symbol, character, offset_after;
    } writes[] = {{0, 0, 'A', 0}, {30, 5, 'D', 3}, {31, 1, 'A', 0}, {10, 0x25, 'R', 15}, {255, 0, '9', 31}};
    for (const auto& w : writes) {
        set_word("password_offset", 0, w.offset);
        EXPECT_EQ(call(WRITE_SYMBOL, w.symbol), w.character) << w.offset << " " << w.symbol;
        EXPECT_EQ(word_of("password_offset"), w.offset_after);
    }
    const struct {
        uint32_t offset, character, symbol, offset_after;
    } reads[] = {{30, 'D', 5, 3}, {0, 'A', 0, 0}, {3, 'A', 29, 0}, {5, 'I', 250, 255}, {255, 'B', 34, 1}};
    for (const auto& r : reads) {
        set_word("password_offset", 0, r.offset);
        EXPECT_EQ(call(READ_SYMBOL, r.character), r.symbol) << r.offset << " " << (char)r.character;
        EXPECT_EQ(word_of("password_offset"), r.offset_after);
    }
}

TEST_F(Password, TheWrappersPassTheirArgumentsOn) {
    put_profile(PROFILE, {1, 0, 2, 0, 1, {3, 0, 0, 0, 0, 0}});
    EXPECT_EQ(call(ENCODE_WRAPPER, PROFILE, TEXT), 1u);
    std::string viaWrapper = guest_read_string(TEXT);
    call(ENCODE, PROFILE, TEXT);
    EXPECT_EQ(guest_read_string(TEXT), viaWrapper);
    // Twenty Zs fail the check: 18 times 90 is 1620, or 20 mod 32, which calls for entry 2, C, as
    // the last check character. A rejected text leaves the profile alone, so the order of the two
    // calls below doesn't matter.
    guest_write_string(TEXT, "ZZZZZZZZZZZZZZZZZZZZ");
    EXPECT_EQ(call(DECODE_WRAPPER, TEXT, FRESH), call(DECODE, TEXT, FRESH));
}

} // namespace
