// The buffer formatter's switch for the tests that compare its runs both ways.
#pragma once
#include <cstdint>

// 1: a formatter run whose every input equals a kept run's puts that run's results back in one
// go; 0: every run formats as written.
extern int buffer_format_memo_on;
// The runs put back so, since the process started.
extern uint64_t buffer_format_memo_hits;
// The block copy's profiler count, which a run put back adds its calls to.
extern uint32_t psx_prof_800aacd8;
