// UTF-8 (or Latin-1) text to the game's upper-case Latin-1 font.
#include "runtime/core/display_text.h"

#include <cstdint>

namespace {
bool continuation(uint8_t b) { return b >= 0x80u && b <= 0xBFu; }

// A code point as the font shows it.
char font_char(uint32_t cp) {
    if (cp < 32u || cp > 255u) return '?';
    if (cp >= 'a' && cp <= 'z') return (char)(cp - 32u);
    if (cp >= 224u && cp <= 254u && cp != 247u) return (char)(uint8_t)(cp - 32u);
    return (char)(uint8_t)cp;
}
} // namespace

int display_text_map(const char* in, char* out, int max_chars) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(in ? in : "");
    int n = 0;
    while (*s) {
        uint8_t lead = s[0];
        char c;
        if (lead >= 0xC2u && lead <= 0xDFu) {
            if (continuation(s[1])) {
                c = font_char(((uint32_t)(lead & 0x1Fu) << 6) | (s[1] & 0x3Fu));
                s += 2;
            } else {
                c = (char)lead;
                s += 1;
            }
        } else if (lead >= 0xE0u && lead <= 0xEFu) {
            if (s[1] == 0) {
                c = (char)(uint8_t)(lead - 32u);
                s += 1;
            } else if (continuation(s[1]) && continuation(s[2])) {
                c = font_char((((uint32_t)lead << 12) & 0xFFFFu) | (((uint32_t)s[1] << 6) & 0xFC0u) |
                              (s[2] & 0x3Fu));
                s += 3;
            } else {
                c = font_char(lead);
                s += 1;
            }
        } else if (lead >= 0xF0u && lead <= 0xF4u) {
            // Each byte is looked at only while the ones before it are continuation bytes,
            // so the terminator is never passed.
            if (continuation(s[1]) && continuation(s[2]) && continuation(s[3])) {
                c = '?';
                s += 4;
            } else {
                c = (char)(uint8_t)(lead - 32u);
                s += 1;
            }
        } else {
            c = font_char(lead);
            s += 1;
        }
        if (n < max_chars) out[n++] = c;
    }
    out[n] = 0;
    return n;
}
