// The game's table-driven state machine: the machine record, the state descriptors its
// table points at and their transitions. Every screen and the race run as its states.
#pragma once
#include "runtime/guest/fields.h"

// state_machine (24 bytes). The table address and the two indices come with the game's data;
// the start fills in the rest.
constexpr field<uint32_t> MACHINE_STATE_TABLE{0};   // u32 descriptor addresses by state index
constexpr field<int16_t> MACHINE_INITIAL_INDEX{4};
constexpr field<int16_t> MACHINE_FINAL_INDEX{6};
constexpr field<uint32_t> MACHINE_CURRENT{8};       // the current state's descriptor
constexpr field<uint32_t> MACHINE_NEXT{12};         // the descriptor the last transition chose
constexpr field<uint32_t> MACHINE_FINAL{16};        // the final state's descriptor
constexpr field<int16_t> MACHINE_PHASE{20};
constexpr field<int16_t> MACHINE_PENDING_EVENT{22}; // -1 when none
constexpr uint32_t STATE_MACHINE_SIZE = 24;

// Phases.
constexpr uint32_t PHASE_ENTER = 0;
constexpr uint32_t PHASE_UPDATE = 1;
constexpr uint32_t PHASE_LEAVE = 2;
constexpr uint32_t PHASE_FINISHED = 3;
constexpr uint32_t NO_EVENT = 0xFFFFFFFFu; // the pending field's -1, sign-extended

// state_descriptor: four lists and their counts (signed bytes: 0 or less is an empty list).
constexpr field<uint32_t> STATE_ENTER_LIST{0};
constexpr field<uint32_t> STATE_UPDATE_LIST{4};
constexpr field<uint32_t> STATE_LEAVE_LIST{8};
constexpr field<uint32_t> STATE_TRANSITIONS{12};
constexpr field<int8_t> STATE_ENTER_COUNT{16};
constexpr field<int8_t> STATE_UPDATE_COUNT{17};
constexpr field<int8_t> STATE_LEAVE_COUNT{18};
constexpr field<int8_t> STATE_TRANSITION_COUNT{19};
constexpr uint32_t HANDLER_SIZE = 4; // a handler list holds routine addresses

// state_transition (4 bytes).
constexpr field<int16_t> TRANSITION_EVENT{0};
constexpr field<int16_t> TRANSITION_TARGET{2}; // index into the machine's state table
constexpr uint32_t TRANSITION_SIZE = 4;
