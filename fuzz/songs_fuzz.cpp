// libFuzzer target of "music/songs.txt" and the file-name rules: any bytes as the file, then
// every name it gave through the display-text mapping, and the input's first line as a
// music file's name (track number, title offset, display name).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/audio/song_files.h"
#include "runtime/core/display_text.h"

namespace {
char names[MUSIC_TRACKS][SONG_NAME_MAX + 1];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::memset(names, 0, sizeof names);
    std::vector<char> text(data, data + size); // exact size: no terminator to lean on
    songs_txt_parse(text.data(), text.size(), names);
    for (int t = 0; t < MUSIC_TRACKS; t++) {
        if (std::strlen(names[t]) > (size_t)SONG_NAME_MAX) __builtin_trap();
        if (names[t][0] && (t < MUSIC_FIRST_TRACK || t > SONG_TXT_LAST_TRACK)) __builtin_trap();
        char shown[64];
        if (display_text_map(names[t], shown, 28) > 28) __builtin_trap();
    }
    size_t n = 0;
    while (n < size && n < (size_t)MUSIC_FILE_NAME_MAX && data[n] != '\n' && data[n] != 0) n++;
    std::vector<char> name(data, data + n);
    name.push_back(0);
    int title = 0, is_wav = 0;
    int track = music_name_track(name.data(), &title);
    if (track != 0 && (track < MUSIC_FIRST_TRACK || track > MUSIC_LAST_TRACK)) __builtin_trap();
    if (title < 0 || (size_t)title > n) __builtin_trap();
    music_name_is_music(name.data(), &is_wav);
    char display[SONG_NAME_MAX + 1];
    song_display_name(name.data() + title, display);
    if (std::strlen(display) > (size_t)SONG_NAME_MAX) __builtin_trap();
    return 0;
}
