// Letters through the C library's wide-character classes of its built-in UTF-8 locale
// (C.UTF-8), never the process's locale: a German or Turkish locale classes and folds a
// name as the C locale does.
#include <locale.h>
#include <wctype.h>

#include "runtime/platform/letters.h"

namespace {
bool ascii_letter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Made once; null where the system has no such locale.
locale_t utf8_classes(void) {
    static const locale_t classes = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    return classes;
}
} // namespace

int platform_letter(uint32_t code) {
    if (code < 0x80) return ascii_letter(code) ? 1 : 0;
    const locale_t l = utf8_classes();
    return l && code <= 0x10FFFF && ::iswalnum_l((wint_t)code, l) ? 1 : 0;
}

uint32_t platform_small_letter(uint32_t code) {
    if (code >= 'A' && code <= 'Z') return code + 32;
    if (code < 0x80 || code > 0x10FFFF) return code;
    const locale_t l = utf8_classes();
    return l ? (uint32_t)::towlower_l((wint_t)code, l) : code;
}
