// BMP pictures (texture files of mods): the header check that bounds a picture before
// anything is decoded, and the decode through SDL into RGBA bytes.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t BMP_SIDE_MAX = 4096; // pixels a side

// True when the bytes start with a BMP header SDL reads (the OS/2 core header, or an info
// header of 40 bytes or more) whose sides are 1..BMP_SIDE_MAX. Nothing is allocated for a
// picture refused here.
bool bmp_image_header_ok(const uint8_t* data, size_t size);
// The picture as RGBA bytes (malloc'ed, rows top first) with its sides, or null.
uint8_t* bmp_image_decode(const uint8_t* data, size_t size, int* width, int* height);
