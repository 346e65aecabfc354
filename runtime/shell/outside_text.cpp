// UTF-8 of outside text: a strict decoder, and the form a log line shows it in.
#include "runtime/shell/outside_text.h"

namespace {
bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// A character a log line shows as it is: no control of the line, the terminal or the
// direction of the text.
bool shown_as_is(uint32_t c) {
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return false;
    if (c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
        (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF)
        return false;
    return true;
}
} // namespace

int outside_char(const char* s, uint32_t* code) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(s);
    uint32_t c = b[0];
    int n;
    uint32_t least;
    if (c == 0) return 0;
    if (c < 0x80) {
        *code = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, least = 0x80, c &= 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, least = 0x800, c &= 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, least = 0x10000, c &= 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < n; i++) {
        if (!continuation(b[i])) return 0;
        c = c << 6 | (b[i] & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *code = c;
    return n;
}

int outside_length(const char* s) {
    int count = 0;
    for (uint32_t c; *s; count++) {
        const int n = outside_char(s, &c);
        if (n == 0) return -1;
        s += n;
    }
    return count;
}

std::string outside_shown(const char* s, int max_chars) {
    std::string out;
    for (int count = 0; *s; count++) {
        if (count == max_chars) {
            out += "...";
            break;
        }
        uint32_t c;
        const int n = outside_char(s, &c);
        if (n == 0 || !shown_as_is(c)) {
            out += '?';
            s += n ? n : 1;
            continue;
        }
        out.append(s, (size_t)n);
        s += n;
    }
    return out;
}
