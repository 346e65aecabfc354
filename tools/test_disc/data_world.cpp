// The world items of the test-made disc.
#include "runtime/guest/guest.h"
#include "tools/test_disc/disc_parts.h"

namespace disc {

entries world_entries() {
    return {};
}

} // namespace disc
