// The CD library's entry points. Their bodies are replaced whole by the host's disc
// emulation: every call is complete when it returns, and only reads take guest time
// (1000 cycles a sector, charged by the hook).
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"

// CdRead: a0 sectors from the current position into a1.
void F_800a4b18(void) { ENTRY(800a4b18); hle_CdRead(); }

// CdReadSync: the read has always completed.
void F_800a4c18(void) { ENTRY(800a4c18); hle_CdReadSync(); }

// CdInit
void F_800a4d18(void) { ENTRY(800a4d18); hle_CdInit(); }

// CdSearchFile: only the data file exists on this disc.
void F_800a4e18(void) { ENTRY(800a4e18); hle_CdSearchFile(); }

// CdControl: set location, CD-audio play, pause and stop.
void F_800a589c(void) { ENTRY(800a589c); hle_CdControl(); }

// CdControlB: as CdControl; there is nothing to wait for.
void F_800a5b0c(void) { ENTRY(800a5b0c); hle_CdControlB(); }

// CdMix: the music mixer follows the game's CD mix record.
void F_800a5c58(void) { ENTRY(800a5c58); hle_CdMix(); }

// CdGetToc: one track entry per replacement song, and three more.
void F_800a6128(void) { ENTRY(800a6128); hle_CdGetToc(); }
