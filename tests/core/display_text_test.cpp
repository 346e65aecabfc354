// Names from the player's files and settings in the game's upper-case Latin-1 font.
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/display_text.h"

namespace {

struct text_case {
    const char* in;
    int max;
    const char* out;
};

const text_case CASES[] = {
    {"Zo\xC3\xAB_Racer 2000", 11, "ZO\xCB_RACER 2"},   // upper case, Latin-1, the underscore kept
    {"a\xE2\x82\xAC" "b", 28, "A?B"},                  // a euro sign is outside Latin-1
    {"x\xF0\x9F\x98\x80y", 28, "X?Y"},                 // a four-byte character
    {"\xC3\xBF \xC3\xB7 \xC3\xA0", 28, "\xFF \xF7 \xC0"}, // y with diaeresis and the division sign stay
    {"caf\xE9", 28, "CAF\xC9"},                        // Latin-1 text: a lead byte at the end
    {"caf\xE9 ok", 28, "CAF\xC9 OK"},                  // ... or before a plain character
    {"\xE2\x82", 28, "\xC2\x82"},                      // a cut three-byte sequence
    {"\xC3" "a", 28, "\xC3" "A"},                      // a lone two-byte lead stays as it is
    {"\xF0" "ab", 28, "\xD0" "AB"},                    // a lone four-byte lead
    {"\xF0\x9F\x98", 28, "\xD0\x9F\x98"},              // four-byte sequence cut by the end
    {"\x80\xFF", 28, "\x80\xFF"},                      // stray bytes as Latin-1 (255 has no capital)
    {"tab\there", 28, "TAB?HERE"},                     // control characters
    {"\xC2\x85x", 28, "\x85X"},                        // a C1 code point from two bytes
    {"\xD0\x96", 28, "?"},                             // Cyrillic: outside Latin-1
    {"abcdef", 3, "ABC"},                              // the rest is dropped
    {"", 5, ""},
};

TEST(DisplayText, MapsUtf8ToTheGamesFont) {
    for (const text_case& c : CASES) {
        char out[64];
        int n = display_text_map(c.in, out, c.max);
        EXPECT_EQ(std::string(out), std::string(c.out)) << c.in;
        EXPECT_EQ(n, (int)std::string(c.out).size()) << c.in;
    }
    char out[4];
    EXPECT_EQ(display_text_map(nullptr, out, 3), 0);
    EXPECT_STREQ(out, "");
}

} // namespace
