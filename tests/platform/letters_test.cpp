// Letters of every script by Unicode's classes, the same whatever the process's locale: the
// letters and digits of a few scripts, what is no letter, and capitals' small letters.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <cstdint>

#include "runtime/platform/letters.h"

// Checks one code point at a time, first whether it counts as a letter or digit, then which small
// letter it gives. The first test walks a table that pairs each code point with the expected 1 or
// 0. The second repeats its checks under each locale it can set, then puts the process-wide locale
// back. Both use non-fatal expectations, so one wrong value doesn't hide the others and the locale
// is restored even after a failure.
TEST(PlatformLetters, LettersAndDigitsOfAnyScriptAndNothingElse) {
    struct row {
        uint32_t code;
        int letter;
    } rows[] = {
        {'A', 1},     {'z', 1},     {'7', 1},     {'_', 0},     {' ', 0},      {'/', 0},     {'.', 0},
        {0xE9, 1},    {0x131, 1},   {0x130, 1},   {0x15F, 1},   {0x416, 1},    {0x5D0, 1},   {0x627, 1},
        {0x663, 1},   {0x915, 1},   {0x3042, 1},  {0x4E00, 1},  {0xAC00, 1},   {0xA0, 0},    {0xD7, 0},
        {0xF7, 0},    {0x2215, 0},  {0x202E, 0},  {0x2028, 0},  {0xFEFF, 0},   {0x1F600, 0}, {0xD800, 0},
        {0x110000, 0},
    };
    for (const row& r : rows) EXPECT_EQ(platform_letter(r.code), r.letter) << std::hex << r.code;
}

TEST(PlatformLetters, CapitalsGiveTheirSmallLettersWhateverTheLocale) {
    const char* had = std::setlocale(LC_ALL, nullptr);
    // Copied, because later setlocale calls may overwrite the string behind the returned pointer.
    const std::string kept = had ? had : "C";
    for (const char* locale : {"C", "C.UTF-8"}) {
        // A system without C.UTF-8 skips that round.
        if (!std::setlocale(LC_ALL, locale)) continue;
        EXPECT_EQ(platform_small_letter('I'), (uint32_t)'i') << locale;
        EXPECT_EQ(platform_small_letter(0xD6), 0xF6u) << locale;  // Ö
        EXPECT_EQ(platform_small_letter(0x130), (uint32_t)'i') << locale; // İ
        EXPECT_EQ(platform_small_letter(0x15E), 0x15Fu) << locale; // Ş
        EXPECT_EQ(platform_small_letter(0x416), 0x436u) << locale; // Ж
        // Input without a small letter of its own comes back unchanged: a letter already small, an
        // ideograph, a number beyond Unicode's range.
        EXPECT_EQ(platform_small_letter(0xF6), 0xF6u) << locale;
        EXPECT_EQ(platform_small_letter(0x4E00), 0x4E00u) << locale;
        EXPECT_EQ(platform_small_letter(0x110000), 0x110000u) << locale;
        EXPECT_EQ(platform_letter(0x131), 1) << locale;
    }
    std::setlocale(LC_ALL, kept.c_str());
}
