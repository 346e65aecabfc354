// Records of the memory-card library.
#pragma once
#include "runtime/guest/fields.h"

// A step context (16 bytes, one per step-stack entry): word 0 is the step's state, 0 when the
// step is pushed; the other three words belong to the step routine.
constexpr field<uint32_t> STEP_STATE{0};
constexpr uint32_t STEP_CONTEXT_WORDS = 4;
constexpr uint32_t STEP_CONTEXT_SIZE = 16;

// A card directory entry as the kernel's first-file and next-file calls fill it: the name
// (20 bytes), 0, the file's size, 0, its first directory frame, 0.
constexpr uint32_t CARD_DIRECTORY_ENTRY_SIZE = 40;
