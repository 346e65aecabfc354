// Music file names, songs.txt lines and ID3v2 text frames.
#include "runtime/audio/song_files.h"

#include <cstring>

namespace {
// Reads track numbers and song names out of bytes the caller already holds. Two paths lead to a
// track number: music_name_track takes it from a file name, while songs_txt_parse cuts a text into
// pieces and parse_line stores each name under its number. For tags, id3_tag_size gives the length
// to load, then id3_frames walks the frames and hands title and artist to id3_text. Nothing is
// shared between calls, and texts are cut to SONG_NAME_MAX characters plus a terminator, so output
// buffers need SONG_NAME_MAX + 1 bytes.
char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Only s is lowered, so prefix must be given in lower case. A name shorter than the prefix fails
// at its terminator.
bool starts_nocase(const char* s, const char* prefix) {
    for (; *prefix; s++, prefix++)
        if (*s == 0 || lower(*s) != *prefix) return false;
    return true;
}

bool ends_nocase(const char* s, size_t n, const char* suffix) {
    size_t k = std::strlen(suffix);
    if (n < k) return false;
    for (size_t i = 0; i < k; i++)
        if (lower(s[n - k + i]) != suffix[i]) return false;
    return true;
}

// strchr also finds the terminator of set, so zero is refused first; otherwise the loops that skip
// separators would run past the end of a string.
bool in_set(char c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr; }

// Decimal digits from s[*p]; -1 as soon as the value passes 999.
int read_number(const char* s, size_t* p) {
    int v = 0;
    while (digit(s[*p])) {
        v = v * 10 + (s[*p] - '0');
        // Checked after each digit, so v can reach at most 9999 before the function gives up and
        // cannot overflow.
        if (v > SONG_NUMBER_MAX) return -1;
        (*p)++;
    }
    return v;
}

// Seven bits count in each byte, which gives 28 bits in all: 00 00 02 01 is 2 * 128 + 1 = 257.
uint32_t synchsafe(const uint8_t* b) {
    return (uint32_t)(b[0] & 0x7Fu) << 21 | (uint32_t)(b[1] & 0x7Fu) << 14 |
           (uint32_t)(b[2] & 0x7Fu) << 7 | (uint32_t)(b[3] & 0x7Fu);
}
uint32_t big_endian(const uint8_t* b) {
    return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | (uint32_t)b[3];
}

// One songs.txt piece (a C string): its track and name into names.
void parse_line(char* line, char (*names)[SONG_NAME_MAX + 1]) {
    char* p = line;
    if ((uint8_t)p[0] == 0xEFu && (uint8_t)p[1] == 0xBBu && (uint8_t)p[2] == 0xBFu) p += 3;
    while (letter(*p) || *p == ' ') p++;
    if (!digit(*p)) return;
    size_t at = 0;
    int track = read_number(p, &at);
    // This also drops the -1 of an overlong number, so track is a valid index into names from here
    // on.
    if (track < MUSIC_FIRST_TRACK || track > SONG_TXT_LAST_TRACK) return;
    p += at;
    while (in_set(*p, "\t -.:=")) p++;
    size_t n = std::strlen(p);
    while (n > 0 && (p[n - 1] == '\n' || p[n - 1] == '\r' || p[n - 1] == ' ')) n--;
    if (n > (size_t)SONG_NAME_MAX) n = SONG_NAME_MAX;
    std::memcpy(names[track], p, n);
    // A line with a number but no text stores an empty name, which clears what an earlier line
    // gave that track.
    names[track][n] = 0;
}
} // namespace

int music_name_is_music(const char* name, int* is_wav) {
    size_t n = std::strlen(name);
    if (n <= 3) return 0;
    if (ends_nocase(name, n, ".wav")) {
        *is_wav = 1;
        return 1;
    }
    if (ends_nocase(name, n, ".mp3")) {
        *is_wav = 0;
        return 1;
    }
    return 0;
}

int music_name_track(const char* name, int* title_offset) {
    *title_offset = 0;
    size_t len = std::strlen(name);
    // The separators after the number stop at the extension: "05.mp3" has an empty title,
    // not the title "mp3".
    size_t ext = len;
    int is_wav;
    if (music_name_is_music(name, &is_wav)) ext = len - 4;
    size_t p = 0;
    bool word = false;
    if (starts_nocase(name, "track") || starts_nocase(name, "pista")) {
        p = 5;
        word = true;
    } else if (starts_nocase(name, "song")) {
        p = 4;
        word = true;
    } else if (!digit(name[0])) {
        return 0;
    }
    if (word) {
        while (in_set(name[p], " -_")) p++;
        if (!digit(name[p])) return 0;
    }
    int v = read_number(name, &p);
    if (v < 0) return 0;
    // Without a leading word the number must end at a separator: "05.mp3" is track 5, but
    // "50cent.mp3" names no track.
    if (!word && !in_set(name[p], " -._")) return 0;
    if (v < MUSIC_FIRST_TRACK || v > MUSIC_LAST_TRACK) return 0;
    while (p < ext && in_set(name[p], " -._")) p++;
    *title_offset = (int)p;
    return v;
}

void song_display_name(const char* text, char* out) {
    size_t n = std::strlen(text);
    // The extension goes first, so a text that is only an extension leaves no name.
    if (n >= 4 && (ends_nocase(text, n, ".wav") || ends_nocase(text, n, ".mp3"))) n -= 4;
    size_t s = 0;
    while (s < n && in_set(text[s], " -._")) s++;
    n -= s;
    // The cut comes before the trailing trim, so a name cut just after a space does not keep that
    // space.
    if (n > (size_t)SONG_NAME_MAX) n = SONG_NAME_MAX;
    std::memcpy(out, text + s, n);
    while (n > 0 && in_set(out[n - 1], " ._")) n--;
    out[n] = 0;
}

void songs_txt_parse(const char* data, size_t size, char (*names)[SONG_NAME_MAX + 1]) {
    char piece[SONG_TXT_PIECE + 1];
    size_t at = 0;
    while (at < size) {
        // As a line reader with a 400-byte buffer sees the file: up to 399 bytes, or through
        // the line feed; the piece ends at its first zero byte.
        size_t k = 0;
        // A 500-byte line becomes pieces of 399 and 101 bytes, and the second is parsed as a line
        // of its own.
        while (k < (size_t)SONG_TXT_PIECE && at < size) {
            char c = data[at++];
            piece[k++] = c;
            if (c == '\n') break;
        }
        piece[k] = 0;
        parse_line(piece, names);
    }
}

uint32_t id3_tag_size(const uint8_t* header, int* version) {
    if (header[0] != 'I' || header[1] != 'D' || header[2] != '3' || header[3] <= 2) return 0;
    *version = header[3];
    return synchsafe(header + 6);
}

void id3_text(const uint8_t* frame, size_t size, char* out) {
    size_t n = 0;
    if (size >= 2) {
        if (frame[0] == 1 || frame[0] == 2) {
            for (size_t i = 1; i + 1 < size && n < (size_t)SONG_NAME_MAX; i += 2) {
                // The byte order is not tracked: the first nonzero byte of the pair is kept, so 41
                // 00 and 00 41 both give "A".
                uint8_t a = frame[i], b = frame[i + 1];
                if ((a == 0xFFu && b == 0xFEu) || (a == 0xFEu && b == 0xFFu)) continue;
                if (a == 0 && b == 0) break;
                out[n++] = (char)(a ? a : b);
            }
        } else {
            for (size_t i = 1; i < size && frame[i] != 0 && n < (size_t)SONG_NAME_MAX; i++)
                out[n++] = (char)frame[i];
        }
    }
    out[n] = 0;
}

void id3_frames(const uint8_t* tag, size_t n, int version, char* title, char* artist) {
    // Sizes are worked in 64 bits: a frame size near 2^32 must not wrap past the bound.
    uint64_t off = 0;
    // A zero where a frame name should start is padding and ends the walk.
    while (off + ID3_FRAME_HEADER_SIZE <= n && tag[off] != 0) {
        const uint8_t* h = tag + off;
        // From version 4 on frame sizes are synchsafe; before that they are plain 32-bit numbers.
        // The two differ from 128 upwards, and the wrong reading would lose the next frame.
        uint64_t size = version >= 4 ? synchsafe(h + 4) : big_endian(h + 4);
        uint64_t next = off + size + ID3_FRAME_HEADER_SIZE;
        if (next > n) break;
        if (size > 0 && std::memcmp(h, "TIT2", 4) == 0) id3_text(h + 10, (size_t)size, title);
        if (size > 0 && std::memcmp(h, "TPE1", 4) == 0) id3_text(h + 10, (size_t)size, artist);
        off = next;
    }
}
