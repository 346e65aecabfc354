// The system items of the test-made disc.
#include "runtime/guest/guest.h"
#include "tools/test_disc/disc_parts.h"

namespace disc {

entries system_entries() {
    return {};
}

} // namespace disc
