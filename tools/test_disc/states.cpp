// The game's state machine on the test-made disc.
#include "runtime/guest/guest.h"
#include "tools/test_disc/disc_parts.h"

namespace disc {
namespace {
std::vector<state_info> laid_out;
} // namespace

void plant_states(void) { laid_out.clear(); }
const std::vector<state_info>& states(void) { return laid_out; }

} // namespace disc
