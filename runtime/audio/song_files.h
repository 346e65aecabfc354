// What the player's music folder says about its songs, read from the bytes alone: the track
// number in a music file's name, the display name made from a file name, the lines of
// "music/songs.txt" and the title and artist frames of an ID3v2 tag. No file access here,
// so every reader can be fuzzed on its own.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int MUSIC_TRACKS = 258;         // track numbers 0..257 index the tables
constexpr int MUSIC_FIRST_TRACK = 2;      // track 1 is the disc's data track
constexpr int MUSIC_LAST_TRACK = 257;
constexpr int MUSIC_FILE_NAME_MAX = 259;  // characters of a music file's name
constexpr int SONG_NAME_MAX = 159;        // characters of a name (songs.txt, file, ID3 text)
constexpr int SONG_TXT_PIECE = 399;       // songs.txt is read in pieces of this many characters
constexpr int SONG_TXT_LAST_TRACK = 256;  // songs.txt names tracks 2..256
constexpr int SONG_NUMBER_MAX = 999;      // a longer number is given up
constexpr uint32_t ID3_HEADER_SIZE = 10;
constexpr uint32_t ID3_FRAME_HEADER_SIZE = 10;
constexpr uint32_t ID3_READ_MAX = 1u << 20; // a larger tag is read only this far

// The track number that a music file's name gives, 2..257, and where the song's title
// starts in it; 0 and offset 0 when the name gives none. The forms: "track", "pista" or
// "song" (any case), optional separators (space, '-', '_') and the number; or a name that
// starts with the number followed by a space, '-', '.' or '_'. Separators after the
// number are skipped up to the file's extension.
int music_name_track(const char* name, int* title_offset);

// 1 when the name ends, ignoring case, in ".wav" or ".mp3" and is longer than 3 characters;
// *is_wav tells which.
int music_name_is_music(const char* name, int* is_wav);

// The display name of a song from a file name or the part of it from its title offset:
// without the extension and leading separators (space, '-', '.', '_'), at most 159
// characters, trailing spaces, dots and underscores removed. out holds 160 bytes.
void song_display_name(const char* text, char* out);

// The lines of songs.txt: names[t] (160 bytes each, t = 2..256) takes the text of the last
// line that names track t; other entries are left as they are. A line is "[words ]number
// separators text", optionally after a UTF-8 byte-order mark.
void songs_txt_parse(const char* data, size_t size, char (*names)[SONG_NAME_MAX + 1]);

// The size of the tag that a 10-byte file header announces, with its major version; 0 when
// the header is no ID3v2.3 or later tag.
uint32_t id3_tag_size(const uint8_t* header, int* version);
// Title (TIT2) and artist (TPE1) from a tag's bytes after its header (n of them). Each
// output (160 bytes) is replaced by the last such frame and left alone without one. A frame
// that runs past the bytes ends the walk.
void id3_frames(const uint8_t* tag, size_t n, int version, char* title, char* artist);
// The text of one text frame (its data, size bytes): ISO-8859-1 and UTF-8 bytes as they are,
// UTF-16 one byte per character; at most 159 characters into out (160 bytes).
void id3_text(const uint8_t* frame, size_t size, char* out);
