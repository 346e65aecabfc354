// What every fuzz target shares at its start (fuzz/fuzz_options.cpp): its options file and
// the quiet product log. A target that needs set-up of its own defines fuzz_target_init,
// which runs once before the first input (in place of libFuzzer's LLVMFuzzerInitialize,
// which the shared start defines).
#pragma once

void fuzz_target_init(void);
