/*
 * Routes a begin and finish pair, sharing the caller's record, through replaceable callbacks.
 */
#include "runtime/seams/track_precision.h"

namespace {

// Only active is written; the record's other fields keep whatever the caller left in them.
void no_track_begin(track_precision_record* record, uint32_t, uint32_t, uint32_t) { record->active = 0; }
void no_track_finish(const track_precision_record*) {}

} // namespace

track_precision_hooks_t track_precision_hooks = {no_track_begin, no_track_finish};

void track_precision_hooks_set_defaults(void) { track_precision_hooks = {no_track_begin, no_track_finish}; }

void track_precision_begin(track_precision_record* record, uint32_t matrix, uint32_t in, uint32_t out) {
    track_precision_hooks.begin(record, matrix, in, out);
}

void track_precision_finish(const track_precision_record* record) { track_precision_hooks.finish(record); }
