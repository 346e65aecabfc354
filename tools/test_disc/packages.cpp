// The data file of the test-made disc.
#include "tools/test_disc/disc_parts.h"

namespace disc {

std::vector<package> packages(void) { return {}; }

} // namespace disc
