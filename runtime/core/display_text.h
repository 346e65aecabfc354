// The game's font has upper-case Latin-1 letters only: names that come from the player's
// files and settings (song titles and artists, the profile name) are turned into it here.
#pragma once
#include <cstddef>

// Reads text as UTF-8 and writes one byte of upper-case Latin-1 per character, at most
// max_chars of them, then a terminating 0 (out holds max_chars + 1 bytes). Characters
// beyond max_chars are read but dropped. Returns the number of characters written.
//   - a two-byte sequence gives its code point; a lone lead byte C2..DF stays as it is;
//   - a three-byte lead E0..EF: before the end of the text it is that letter upper-cased,
//     with two continuation bytes the code point, otherwise a Latin-1 letter of its own;
//   - a four-byte sequence is '?'; a lone lead byte F0..F4 is that byte less 32;
//   - any other byte is a Latin-1 character of its own value.
// Code points below 32 or above 255 become '?', a..z and Latin-1 224..254 (but 247) their
// upper-case forms.
int display_text_map(const char* in, char* out, int max_chars);
