// The race tick as a native function for the host's online stepper: one 25 ms tick of the
// race on the guest state, which leaves the guest registers, HI and LO as it found them
// (rollback snapshots hold guest memory but no registers).
#pragma once

void mp_race_sim_one_tick(void);
