// What the runtime itself reads from the executable: the game's car catalog, which the
// extended car catalog copies at every core reset. Test-made: 41 cars named car0..car40
// ("CAR 0".."CAR 40" on screen), costs rising from 100.
#include <string>

#include "runtime/guest/guest.h"
#include "tools/test_disc/disc_parts.h"

namespace disc {

entries runtime_entries() {
    return {
        made("car_resource_names",
             [](const manifest_item& it) {
                 std::vector<uint32_t> t;
                 for (uint32_t c = 0; c < it.count; c++) t.push_back(place_string("car" + std::to_string(c)));
                 return t;
             }),
        made("car_display_names",
             [](const manifest_item& it) {
                 std::vector<uint32_t> t;
                 for (uint32_t c = 0; c < it.count; c++) t.push_back(place_string("CAR " + std::to_string(c)));
                 return t;
             }),
        made("car_race_costs",
             [](const manifest_item& it) {
                 std::vector<uint32_t> t;
                 for (uint32_t c = 0; c < it.count; c++) t.push_back(100 + 5 * c);
                 return t;
             }),
    };
}

} // namespace disc
