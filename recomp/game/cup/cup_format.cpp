// The cup screens' bounded formatting of texts with up to four arguments (cup_shared.h).
#include "recomp/game/cup/cup_shared.h"

namespace cup {

namespace {

constexpr uint32_t WIDTH_MAX_DIGITS = 1;

inline bool is_flag(uint32_t c) { return c == '0' || c == '-' || c == ' ' || c == '+'; }

// Whether the format is plain and takes exactly the kinds of the arguments given, in order.
bool plain_format(uint32_t format, uint32_t arguments, const format_argument* args) {
    // Both the count of conversions met and the index of the next argument; the format passes only
    // if it ends equal to arguments, so a surplus argument is refused too.
    uint32_t taken = 0;
    for (uint32_t i = 0; i <= FORMAT_MAX; i++) {
        uint32_t c = LBU(format + i);
        CHARGE(4);
        if (c == 0) return taken == arguments;
        if (c != '%') continue;
        uint32_t d = LBU(format + ++i);
        // "%%" prints a percent sign and takes no argument.
        if (d == '%') continue;
        while (is_flag(d) && i < FORMAT_MAX) d = LBU(format + ++i);
        // One width digit at most: "%02d" passes, while "%10d" stops at the '0', which is no
        // conversion, and is refused. A format ending right after '%' fails the same way.
        for (uint32_t w = 0; w < WIDTH_MAX_DIGITS && d >= '1' && d <= '9'; w++) d = LBU(format + ++i);
        bool string = d == 's', number = d == 'd' || d == 'i' || d == 'u';
        // The count is tested before args[taken] is read, which keeps the index inside the array.
        if ((!string && !number) || taken >= arguments || args[taken].is_string != string) return false;
        taken++;
    }
    return false;
}

} // namespace

uint32_t format_texts(uint32_t sk_self, uint32_t work, uint32_t keep, uint32_t format, uint32_t arguments,
                      const format_argument* args) {
    uint32_t out = work + CUP_FORMAT_ARGUMENTS * FORMAT_ARGUMENT_ROOM;
    uint32_t value[CUP_FORMAT_ARGUMENTS] = {0, 0, 0, 0};
    bool cut = false;
    // Emptied first, so a refused format returns an empty string.
    SB(out, 0);
    CHARGE(3);
    if (arguments > CUP_FORMAT_ARGUMENTS || !plain_format(format, arguments, args)) {
        // With no arguments, a refused format can still be copied as literal text, bypassing the
        // formatter.
        if (arguments == 0 && plain_text_prefix(format, keep)) {
            if (copy_bounded(out, format, keep))
                psx_log("cup: a text formatted from %08x was cut (its room holds %u characters)\n", format, keep);
            return out;
        }
        psx_log("cup: the format at %08x is not a plain text format; its text is left empty\n", format);
        return out;
    }
    for (uint32_t k = 0; k < arguments; k++) {
        value[k] = args[k].value;
        if (args[k].is_string) {
            value[k] = work + k * FORMAT_ARGUMENT_ROOM;
            // The copy stands left of the || so that it runs even when an earlier argument was
            // already cut.
            cut = copy_bounded(value[k], args[k].value, FORMAT_ARGUMENT_MAX) || cut;
        }
        BACKEDGE(3);
    }
    // The formatter takes a0 = buffer, a1 = format, a2, a3 and the rest from sp + 16.
    const uint32_t call_args[6] = {out, format, value[0], value[1], value[2], value[3]};
    outgoing o = arguments_open(call_args, 6);
    CALL(800a3adc);
    arguments_close(o);
    if (bounded_length(out, keep) > keep) {
        // The terminator at index keep leaves keep characters, so the room must hold keep + 1
        // bytes.
        SB(out + keep, 0);
        cut = true;
    }
    if (cut) psx_log("cup: a text formatted from %08x was cut (its room holds %u characters)\n", format, keep);
    CHARGE(2);
    return out;
}

} // namespace cup
