// libFuzzer target of the lobby's reading of a custom track's laps: the input's first byte
// holds the ".laps" side file's length in its low 6 bits (bit 6 set: no side file), and in
// bit 7 whether the rest is the track file's first bytes as they are (the file is as long as
// they are), or (clear) the text of its JSON chunk, put behind a well-formed header and before
// the header of a BIN chunk of 4 bytes here so that the reader's JSON road is reached; then
// the side file's bytes, then the rest. The count is 0 (the track cannot say)
// or 1..8, and a side file never gives a count to a file that has none of its own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/tracks/track_lifecycle.h"

namespace {
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool no_side = data[0] & 0x40, raw = data[0] & 0x80;
    const size_t side_length = no_side ? 0 : data[0] & 0x3F;
    if (1 + side_length > size) return 0;
    const char* side = no_side ? nullptr : reinterpret_cast<const char*>(data + 1);
    const uint8_t* rest = data + 1 + side_length;
    const size_t rest_length = size - 1 - side_length;
    std::vector<uint8_t> head;
    uint64_t file_size = rest_length;
    if (raw) {
        head.assign(rest, rest + rest_length);
    } else {
        head.resize(28 + rest_length);
        file_size = head.size() + 4;
        put32(&head[0], 0x46546C67u); // "glTF"
        put32(&head[4], 2);
        put32(&head[8], (uint32_t)file_size);
        put32(&head[12], (uint32_t)rest_length);
        put32(&head[16], 0x4E4F534Au); // "JSON"
        if (rest_length) std::memcpy(&head[20], rest, rest_length);
        put32(&head[20 + rest_length], 4);
        put32(&head[24 + rest_length], 0x004E4942u); // "BIN\0"
    }
    const uint32_t laps = track_laps_of(side, side_length, head.data(), head.size(), file_size);
    if (laps > 8) __builtin_trap();
    const uint32_t own = track_laps_of(nullptr, 0, head.data(), head.size(), file_size);
    if ((own == 0) != (laps == 0)) __builtin_trap();
    return 0;
}
