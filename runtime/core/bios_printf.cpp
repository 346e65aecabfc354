// The kernel's formatted print (A0:3Fh), formatted here by hand: the format and the strings
// are guest data that mods can patch, so nothing of them ever reaches a host printf.
// Conversions d i u x X o c s p take one 32-bit argument each; "%%" is one '%'. Any other
// conversion (%n, %f, %*d ...) and any malformed one is copied as written and takes no
// argument.
#include <cstring>

#include "runtime/core/bios.h"
#include "runtime/core/cpu.h"

namespace {

struct text {
    char* p;
    uint32_t n, cap; // cap counts the characters that may be produced
    void put(char c) {
        if (n < cap) p[n++] = c;
    }
    void put(const char* s, uint32_t len) {
        for (uint32_t i = 0; i < len; i++) put(s[i]);
    }
    void fill(char c, uint32_t count) {
        for (uint32_t i = 0; i < count; i++) put(c);
    }
};

struct conv_form {
    bool left, plus, space, alt, zero;
    uint32_t width;
    bool has_prec;
    uint32_t prec;
};

bool is_form_char(uint8_t c) { return c && std::strchr("0123456789-+ #.lh", c) != nullptr; }

// Flags, then width, then '.' and precision; 'h' and 'l' are dropped. False when the
// characters do not follow that order.
bool parse_form(const uint8_t* s, uint32_t n, conv_form* out) {
    *out = conv_form{};
    uint32_t i = 0;
    auto next = [&]() -> uint8_t {
        while (i < n && (s[i] == 'h' || s[i] == 'l')) i++;
        return i < n ? s[i] : 0;
    };
    for (;; i++) {
        uint8_t c = next();
        if (c == '-') out->left = true;
        else if (c == '+') out->plus = true;
        else if (c == ' ') out->space = true;
        else if (c == '#') out->alt = true;
        else if (c == '0') out->zero = true;
        else break;
    }
    for (uint8_t c = next(); c >= '0' && c <= '9'; i++, c = next())
        if (out->width < 1000) out->width = out->width * 10 + (c - '0');
    if (next() == '.') {
        i++;
        out->has_prec = true;
        for (uint8_t c = next(); c >= '0' && c <= '9'; i++, c = next())
            if (out->prec < 1000) out->prec = out->prec * 10 + (c - '0');
    }
    return next() == 0;
}

// Pads body (already built: sign/prefix in head, digits in digits) to the width.
void emit_padded(text& t, const conv_form& s, const char* head, uint32_t head_n, const char* body,
                 uint32_t body_n, uint32_t zeros) {
    uint32_t len = head_n + zeros + body_n;
    uint32_t pad = s.width > len ? s.width - len : 0;
    if (!s.left) t.fill(' ', pad);
    t.put(head, head_n);
    t.fill('0', zeros);
    t.put(body, body_n);
    if (s.left) t.fill(' ', pad);
}

void format_int(text& t, const conv_form& s, char letter, uint32_t v) {
    bool is_signed = letter == 'd' || letter == 'i';
    bool neg = is_signed && (int32_t)v < 0;
    uint32_t mag = neg ? 0u - v : v;
    uint32_t base = letter == 'o' ? 8 : (letter == 'x' || letter == 'X') ? 16 : 10;
    const char* dig = letter == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";

    char rev[16];
    uint32_t nd = 0;
    if (!(s.has_prec && s.prec == 0 && mag == 0)) {
        do {
            rev[nd++] = dig[mag % base];
            mag /= base;
        } while (mag);
    }
    char digits[16];
    for (uint32_t i = 0; i < nd; i++) digits[i] = rev[nd - 1 - i];

    char head[3];
    uint32_t hn = 0;
    if (neg) head[hn++] = '-';
    else if (is_signed && s.plus) head[hn++] = '+';
    else if (is_signed && s.space) head[hn++] = ' ';

    uint32_t zeros = s.has_prec && s.prec > nd ? s.prec - nd : 0;
    if (s.alt && letter == 'o' && zeros == 0 && (nd == 0 || digits[0] != '0')) zeros = 1;
    if (s.alt && (letter == 'x' || letter == 'X') && v != 0) {
        head[hn++] = '0';
        head[hn++] = letter;
    }
    if (s.zero && !s.left && !s.has_prec) {
        uint32_t len = hn + zeros + nd;
        if (s.width > len) zeros += s.width - len;
    }
    emit_padded(t, s, head, hn, digits, nd, zeros);
}

// A guest string, bounded by the end of the region it starts in; empty outside the map.
void format_string(text& t, const conv_form& s, uint32_t addr) {
    uint32_t room = 0;
    const uint8_t* p = psx_ptr(addr, &room);
    uint32_t limit = s.has_prec ? s.prec : BIOS_PRINTF_CONVERSION;
    uint32_t n = 0;
    if (p)
        while (n < room && n < limit && p[n]) n++;
    emit_padded(t, s, nullptr, 0, reinterpret_cast<const char*>(p), n, 0);
}

void format_pointer(text& t, uint32_t v) {
    const char* dig = "0123456789abcdef";
    for (int sh = 28; sh >= 0; sh -= 4) t.put(dig[(v >> sh) & 15]);
}

// The n-th argument after the format: registers 5 to 7, then the words at sp + 4n.
uint32_t argument(uint32_t n) { return n < 3 ? R[5 + n] : LW(R[29] + 4 * (n + 1)); }

} // namespace

uint32_t bios_format(char* out) {
    text t{out, 0, BIOS_PRINTF_BUFFER - 1};
    uint32_t room = 0;
    const uint8_t* f = psx_ptr(R[4], &room);
    if (!f) room = 0;
    uint32_t args = 0;
    uint32_t i = 0;
    while (i < room && f[i] && t.n < t.cap) {
        if (f[i] != '%') {
            t.put((char)f[i++]);
            continue;
        }
        uint32_t start = i++;
        uint32_t collected = 0;
        while (i < room && collected < BIOS_PRINTF_FORM_MAX && is_form_char(f[i])) {
            i++;
            collected++;
        }
        uint8_t letter = i < room ? f[i] : 0;
        if (letter == 0) { // the format ends inside the conversion: keep it as text
            t.put(reinterpret_cast<const char*>(f + start), i - start);
            break;
        }
        i++;
        if (letter == '%') {
            t.put('%');
            continue;
        }
        conv_form s;
        bool known = std::strchr("diuxXocsp", letter) != nullptr;
        if (!known || !parse_form(f + start + 1, collected, &s)) {
            t.put(reinterpret_cast<const char*>(f + start), i - start);
            continue;
        }
        // Each conversion gives at most 255 characters.
        char conv[BIOS_PRINTF_CONVERSION];
        text c{conv, 0, BIOS_PRINTF_CONVERSION};
        uint32_t v = argument(args++);
        switch (letter) {
        case 's': format_string(c, s, v); break;
        case 'p': format_pointer(c, v); break;
        case 'c': {
            char ch = (char)v;
            emit_padded(c, s, nullptr, 0, &ch, 1, 0);
            break;
        }
        default: format_int(c, s, (char)letter, v); break;
        }
        t.put(conv, c.n);
    }
    return t.n;
}
