// UTF-8 of outside text: the strict decoder's answer for valid and broken sequences, the
// length in characters, and the form a log line shows the text in.
#include <gtest/gtest.h>

#include <string>

#include "runtime/shell/outside_text.h"

TEST(OutsideText, CharactersAreValidUtf8OnlyAndTheirLengthsCountCharacters) {
    struct row {
        const char* bytes;
        int length;
        uint32_t code;
    } rows[] = {
        {"A", 1, 'A'},
        {"\xC3\xB6", 2, 0xF6},             // ö
        {"\xC4\xB0", 2, 0x130},            // İ
        {"\xE2\x82\xAC", 3, 0x20AC},       // €
        {"\xF0\x9F\x98\x80", 4, 0x1F600},  // an emoji
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF}, // the last code point
        {"\xC3", 0, 0},                    // cut
        {"\xC3\x41", 0, 0},                // no continuation
        {"\x80", 0, 0},                    // a stray continuation byte
        {"\xC0\xAF", 0, 0},                // an overlong '/'
        {"\xE0\x80\xAF", 0, 0},            // an overlong '/' in three bytes
        {"\xED\xA0\x80", 0, 0},            // a surrogate
        {"\xF4\x90\x80\x80", 0, 0},        // beyond U+10FFFF
        {"\xFF", 0, 0},
        {"", 0, 0},
    };
    for (const row& r : rows) {
        uint32_t code = 0;
        EXPECT_EQ(outside_char(r.bytes, &code), r.length) << r.bytes;
        if (r.length) { EXPECT_EQ(code, r.code) << r.bytes; }
    }
    EXPECT_EQ(outside_length("I\xC5\x9F\xC4\xB1k"), 4); // Işık
    EXPECT_EQ(outside_length("Ana L\xC3\xAD" "a"), 7);
    EXPECT_EQ(outside_length("ab\xC3"), -1);
    EXPECT_EQ(outside_length(""), 0);
}

TEST(OutsideText, ALogLineShowsUtf8AsItIsAndEveryOtherByteAsAQuestionMark) {
    EXPECT_EQ(outside_shown("\xC3\xB6", 64), "\xC3\xB6");
    EXPECT_EQ(outside_shown("I\xC5\x9F\xC4\xB1k", 64), "I\xC5\x9F\xC4\xB1k");
    EXPECT_EQ(outside_shown("a\xFF" "b\xC3", 64), "a?b?");
    // Controls of the line and the terminal, and the marks that turn text around, are shown
    // as '?' whatever their encoding.
    EXPECT_EQ(outside_shown("a\x1B[2Jb\tc\x7F", 64), "a?[2Jb?c?");
    EXPECT_EQ(outside_shown("x\xC2\x85y\xE2\x80\xAEz\xE2\x80\xA8", 64), "x?y?z?");
    // Cut after max characters, not bytes: no character is split.
    EXPECT_EQ(outside_shown("\xC3\xB6\xC3\xB6\xC3\xB6", 2), "\xC3\xB6\xC3\xB6...");
    EXPECT_EQ(outside_shown("abc", 3), "abc");
}
