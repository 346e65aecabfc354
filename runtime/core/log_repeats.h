// Repeated complaints of a line-oriented reader about the lines of one file: the first few of
// each kind are logged, the rest only counted, and once the file is read one line gives the
// count of those not logged. So a settings file of half a million bad lines costs a few log
// lines, not half a million (and not seconds of start-up).
#pragma once
#include <cstdint>

constexpr uint32_t LOG_REPEATS_SHOWN = 3; // complaints of one kind logged per file

struct log_repeats {
    uint32_t seen = 0; // complaints of this kind in this file
};

// Counts a complaint; true while it is to be logged (the first LOG_REPEATS_SHOWN).
inline bool log_repeats_take(log_repeats* r) { return ++r->seen <= LOG_REPEATS_SHOWN; }

// The complaints counted but not logged.
inline uint32_t log_repeats_hidden(const log_repeats& r) {
    return r.seen > LOG_REPEATS_SHOWN ? r.seen - LOG_REPEATS_SHOWN : 0;
}
