// libFuzzer target of the ID3v2 reader: any bytes as the start of a music file. The tag
// header is read as the song names read it, then the frame walk runs over the tag's bytes
// (as many as the input has, up to the 1 MiB the reader takes); every text frame found is
// also read on its own. Random input seldom starts with "ID3", so the input is read twice:
// as it is, and behind a header that announces a tag of its length (v2.3, then v2.4).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/audio/song_files.h"

namespace {
void walk(const uint8_t* tag, size_t n, int version) {
    char title[SONG_NAME_MAX + 1] = "", artist[SONG_NAME_MAX + 1] = "";
    id3_frames(tag, n, version, title, artist);
    if (std::strlen(title) > (size_t)SONG_NAME_MAX || std::strlen(artist) > (size_t)SONG_NAME_MAX)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= ID3_HEADER_SIZE) {
        int version = 0;
        uint32_t tag = id3_tag_size(data, &version);
        size_t rest = size - ID3_HEADER_SIZE;
        size_t n = tag < rest ? tag : rest;
        if (n > ID3_READ_MAX) n = ID3_READ_MAX;
        // An exact copy, so a read past the tag's bytes is a read past the buffer.
        std::vector<uint8_t> body(data + ID3_HEADER_SIZE, data + ID3_HEADER_SIZE + n);
        if (tag >= ID3_FRAME_HEADER_SIZE) walk(body.data(), body.size(), version);
    }
    if (size > ID3_READ_MAX) return 0;
    for (int version : {3, 4}) {
        std::vector<uint8_t> body(data, data + size);
        walk(body.data(), body.size(), version);
    }
    char text[SONG_NAME_MAX + 1];
    std::vector<uint8_t> frame(data, data + size);
    id3_text(frame.data(), frame.size(), text);
    if (std::strlen(text) > (size_t)SONG_NAME_MAX) __builtin_trap();
    return 0;
}
