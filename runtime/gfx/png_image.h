// The PC side's one PNG reader: 8 bits per sample, no interlace, colour types grey, RGB,
// palette, grey with alpha and RGBA, decoded into 8-bit RGBA. Anything else, and any damage,
// makes the load fail quietly (a null result and no log line; the caller decides what to
// log, with the reason the _why forms give). zlib does the inflate and the two checksums; the chunk rules, size limits, row
// filters and pixel conversion are ours. Reentrant: all state is local to the call.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t PNG_FILE_MIN = 33;          // signature, IHDR and an IEND header
constexpr size_t PNG_FILE_MAX = 0x4000000u;  // 64 MiB, the whole file
constexpr size_t PNG_IDAT_MAX = 0x4000000u;  // the concatenated image data
constexpr int32_t PNG_SIDE_MAX = 4096;       // width and height, each

// Loads a PNG file. On success returns width x height pixels of 4 bytes (R, G, B, A), rows
// top to bottom, allocated with malloc (the caller frees it with free), and sets *width and
// *height. On any failure returns null and leaves them alone.
uint8_t* png_image_load(const char* path, int* width, int* height);

// The same, and when a file that opens is not read, why (a fixed text such as "it has 16 bits
// per sample, and 8 are read") in *why; *why is null when the file does not open (missing).
uint8_t* png_image_load_why(const char* path, int* width, int* height, const char** why);

// The same for a file already in memory (size limits included).
uint8_t* png_image_decode(const uint8_t* data, size_t size, int* width, int* height);
uint8_t* png_image_decode_why(const uint8_t* data, size_t size, int* width, int* height, const char** why);

// 1 when the file can be opened for reading, else 0.
int png_image_exists(const char* path);

// Halves a picture made by png_image_load: null, a width of 0, or a side below 4 come back
// unchanged; otherwise a new (width / 2) x (height / 2) buffer (an odd last column or row is
// dropped) whose channels are the rounded means of 2 x 2 blocks; the input is freed and
// *width, *height updated. When the new buffer cannot be allocated the input comes back.
uint8_t* png_image_downscale_half(uint8_t* pixels, int* width, int* height);
