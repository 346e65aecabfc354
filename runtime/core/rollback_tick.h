// The rollback engine's tick in progress, for host state kept outside the snapshots (the
// sound processor's read log): the snapshot slot of the tick (0..PSX_ROLLBACK_SLOTS-1) and
// whether it is the tick's first run or a re-simulation (psx_rollback_resimulating). Each
// begin gives the run a new serial number; a first run also marks its slot with it.
#pragma once
#include <cstdint>

constexpr uint32_t PSX_ROLLBACK_SLOTS = 20;
void psx_rollback_tick_begin(uint32_t slot);
void psx_rollback_tick_end(void);
int psx_rollback_tick_slot(void);               // -1 between ticks
uint32_t psx_rollback_tick_run(void);           // serial of the run in progress
uint32_t psx_rollback_first_run(uint32_t slot); // serial of the slot's last first run
