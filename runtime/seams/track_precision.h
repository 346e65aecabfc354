// The seam between the geometry library's matrix times 32-bit vector routine and the
// custom-track code, which repairs the routine's results for components beyond its range
// while a custom track is in force. The entry points are declared in runtime/guest/hooks.h; the
// custom-track layer fills the seam when it starts. The default is no custom track: begin
// marks the record inactive and finish does nothing, so the routine's own results stand.
#pragma once
#include <cstdint>

#include "runtime/guest/hooks.h"

struct track_precision_hooks_t {
    void (*begin)(track_precision_record* record, uint32_t matrix, uint32_t in, uint32_t out);
    void (*finish)(const track_precision_record* record);
};
extern track_precision_hooks_t track_precision_hooks;
void track_precision_hooks_set_defaults(void);
