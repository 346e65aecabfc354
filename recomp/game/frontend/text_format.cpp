// The front end's bounded formatting of texts into a step's frame (frontend_shared.h).
#include "recomp/game/frontend/frontend_shared.h"

namespace frontend {

namespace {

// Sizes the argument arrays and places the output behind that many argument rooms in the work
// area; R[6] and R[7] carry exactly this many values.
constexpr uint32_t SPRINTF_ARGUMENTS = 2;

// Whether the format at `format` is plain and takes exactly the kinds of the arguments
// given, in order.
bool plain_format(uint32_t format, uint32_t arguments, const format_argument* args) {
    uint32_t taken = 0;
    for (uint32_t i = 0; i <= FORMAT_MAX; i++) {
        uint32_t c = LBU(format + i);
        CHARGE(4);
        if (c == 0) return taken == arguments;
        if (c != '%') continue;
        // Stepping past the letter here makes "%%" one pair that takes no argument. A width such
        // as "%3d" is refused, since '3' is no accepted letter, and so is a '%' right before the
        // end.
        uint32_t d = LBU(format + ++i);
        if (d == '%') continue;
        bool string = d == 's', number = d == 'd' || d == 'i' || d == 'u';
        // The count is tested before args[taken] is read, so a surplus conversion never indexes
        // past the arguments given.
        if ((!string && !number) || taken >= arguments || args[taken].is_string != string) return false;
        taken++;
    }
    // No end within FORMAT_MAX + 1 bytes: refused.
    return false;
}

} // namespace

uint32_t format_text(uint32_t sk_self, uint32_t work, uint32_t keep, uint32_t format, uint32_t arguments,
                     format_argument a, format_argument b) {
    const format_argument args[SPRINTF_ARGUMENTS] = {a, b};
    uint32_t out = work + SPRINTF_ARGUMENTS * FORMAT_ARGUMENT_ROOM;
    uint32_t value[SPRINTF_ARGUMENTS] = {0, 0};
    bool cut = false;
    SB(out, 0);
    CHARGE(3);
    if (!plain_format(format, arguments, args)) {
        if (arguments == 0 && plain_text_prefix(format, keep)) {
            if (copy_bounded(out, format, keep))
                psx_log("frontend: a text formatted from %08x was cut (its room holds %u characters)\n", format, keep);
            return out;
        }
        psx_log("frontend: the format at %08x is not a plain text format; its text is left empty\n", format);
        return out;
    }
    for (uint32_t k = 0; k < arguments; k++) {
        value[k] = args[k].value;
        if (args[k].is_string) {
            value[k] = work + k * FORMAT_ARGUMENT_ROOM;
            // The copy stands left of the || so that it still runs when an earlier argument was
            // already cut.
            cut = copy_bounded(value[k], args[k].value, FORMAT_ARGUMENT_MAX) || cut;
        }
        BACKEDGE(3);
    }
    R[4] = out;
    R[5] = format;
    R[6] = value[0];
    R[7] = value[1];
    CHARGE(6);
    CALL(800a3adc);
    // The cut comes after the formatting, so the work area must hold the whole expanded text, not
    // just `keep` characters.
    if (bounded_length(out, keep) > keep) {
        SB(out + keep, 0);
        cut = true;
    }
    if (cut) psx_log("frontend: a text formatted from %08x was cut (its room holds %u characters)\n", format, keep);
    CHARGE(2);
    return out;
}

} // namespace frontend
