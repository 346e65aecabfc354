// Letters of every script, as Unicode classes them, the same on every machine whatever its
// locale: for names a player types in any language (profiles) and the keys of every keyboard.
#pragma once
#include <cstdint>

// 1 when the code point is a letter or a digit of some script (Unicode's classes, as the C
// library's UTF-8 tables give them); for the ASCII range exactly the letters and digits.
// Where those tables cannot be had, the ASCII letters and digits only.
int platform_letter(uint32_t code);
// The small letter of a capital (Ö gives ö, Ş gives ş, İ gives i); any other code as it is.
uint32_t platform_small_letter(uint32_t code);
