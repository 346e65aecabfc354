// libFuzzer target of the lobby's reading of a custom track's laps: the input's first byte
// is the ".laps" side file's length (0xFF: no side file), then the side file's bytes, then
// the track file's first bytes (its header and JSON chunk). The count is 0 (the track cannot
// say) or 1..8, and a side file never gives a count to a file that has none of its own.
#include <cstddef>
#include <cstdint>

#include "runtime/shell/online_layer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t side_length = data[0] == 0xFF ? 0 : data[0];
    if (1 + side_length > size) return 0;
    const char* side = data[0] == 0xFF ? nullptr : reinterpret_cast<const char*>(data + 1);
    const uint8_t* head = data + 1 + side_length;
    const size_t head_length = size - 1 - side_length;
    const uint32_t laps = online_track_laps_of(side, side_length, head, head_length);
    if (laps > 8) __builtin_trap();
    const uint32_t own = online_track_laps_of(nullptr, 0, head, head_length);
    if ((own == 0) != (laps == 0)) __builtin_trap();
    return 0;
}
