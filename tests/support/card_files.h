// The card files as the program leaves them once the cards have had their half second of
// quiet: every change written (mcd_flush at a console time MCD_QUIET_CYCLES after the last
// write), with the guest clock left where it was.
#pragma once

void card_files_written_after_quiet(void);
