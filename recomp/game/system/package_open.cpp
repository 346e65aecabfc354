// Opening a package of the data file. The host copies the package's directory out of the
// disc image into the enlarged file-directory region and points the file system at it.
#include "runtime/guest/guest.h"
#include "runtime/guest/hooks.h"

// a0 = the package name (SCREENS.BIG, screens, ...); v0 = 1 when it is open.
void F_80013434(void) { ENTRY(80013434); hle_PackageOpen(); }
