// Text from outside the program (settings files, the environment, typed names) read as UTF-8:
// its characters, and the text as a log line shows it. Any thread.
#pragma once
#include <cstdint>
#include <string>

// One UTF-8 character at s: its length in bytes (1 to 4) with its code point, or 0 when the
// bytes there are no valid character (a stray continuation byte, a cut or overlong sequence,
// a surrogate, beyond U+10FFFF) or s is at its end.
int outside_char(const char* s, uint32_t* code);
// The characters of a text, or -1 when it is not valid UTF-8.
int outside_length(const char* s);
// The text as a log line shows it: its UTF-8 characters as they are, each byte that is no
// valid character and each control character (the line and format controls, the marks that
// turn the direction of text) as '?'; at most max_chars characters, then "...".
std::string outside_shown(const char* s, int max_chars);
