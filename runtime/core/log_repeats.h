// Lines of one kind logged only for the first few events: a flood of bad packets or bad lines
// costs a few log lines, not one an event (and not seconds of start-up).
#pragma once
#include <cstdint>

// What to do with one more event of a kind whose first `shown` are logged: log it, log it as
// the last one (and say that the rest are not logged), or only count it.
enum log_limit { LOG_LIMIT_SHOW, LOG_LIMIT_SHOW_LAST, LOG_LIMIT_QUIET };

// Counts one event in *seen (the count stops at its largest value, so it never starts
// over) and says what to do with it.
inline log_limit log_limit_count(uint32_t* seen, uint32_t shown) {
    if (*seen != UINT32_MAX) ++*seen;
    return *seen < shown ? LOG_LIMIT_SHOW : *seen == shown ? LOG_LIMIT_SHOW_LAST : LOG_LIMIT_QUIET;
}
// The same where only the first event of a kind is logged: true for it.
inline bool log_limit_first(uint32_t* seen) { return log_limit_count(seen, 1) != LOG_LIMIT_QUIET; }

// Repeated complaints of a line-oriented reader about the lines of one file: the first few of
// each kind are logged, the rest only counted, and once the file is read one line gives the
// count of those not logged.

constexpr uint32_t LOG_REPEATS_SHOWN = 3; // complaints of one kind logged per file

struct log_repeats {
    uint32_t seen = 0; // complaints of this kind in this file
};

// Counts a complaint; true while it is to be logged (the first LOG_REPEATS_SHOWN).
inline bool log_repeats_take(log_repeats* r) { return log_limit_count(&r->seen, LOG_REPEATS_SHOWN) != LOG_LIMIT_QUIET; }

// The complaints counted but not logged.
inline uint32_t log_repeats_hidden(const log_repeats& r) {
    return r.seen > LOG_REPEATS_SHOWN ? r.seen - LOG_REPEATS_SHOWN : 0;
}
