// The car-select picture of a mod car drawn from its OBJ model: every triangle rasterised in
// a fixed three-quarter view with a depth buffer, each pixel coloured by its material's
// diffuse colour and texture, packed into the console's 15-bit colours and stored in the car
// catalog as a car_preview_rle.
#pragma once
#include <cstdint>

#include "runtime/gfx/skr/mesh.h"

// ---------------------------------------------------------------------------
// Figures
constexpr int OBJ_PREVIEW_WIDTH = 192, OBJ_PREVIEW_HEIGHT = 64;
constexpr uint32_t OBJ_PREVIEW_PIXELS = OBJ_PREVIEW_WIDTH * OBJ_PREVIEW_HEIGHT;
constexpr float OBJ_PREVIEW_FIT_X = 170.0f, OBJ_PREVIEW_FIT_Y = 52.0f; // the model's room
constexpr uint64_t OBJ_PREVIEW_TEXTURE_BYTES = 0x4000000u; // decoded textures held at once
constexpr uint32_t OBJ_PREVIEW_ENCODED_BYTES = 49168;       // room for any encoded picture
constexpr uint16_t OBJ_PREVIEW_OPAQUE_BLACK = 0x8000;      // the mask bit alone: black, shown
constexpr float OBJ_PREVIEW_AREA_MIN = 1e-8f;               // smaller triangles are skipped

// Draws the model's picture into image (192 x 64 pixels, row by row; 0 is transparent).
// 0 when the model is empty or flat in the view or a buffer cannot be allocated (image is
// then left alone), else 1.
int obj_preview_render(const obj_model* model, uint16_t* image);
// The picture as a car_preview_rle into out (OBJ_PREVIEW_ENCODED_BYTES); its length in bytes.
uint32_t obj_preview_encode(const uint16_t* image, uint8_t* out);
// Encodes the picture and stores it for mod car id; when the encoding passes the catalog's
// 32 KiB the car keeps the preview it had, and one line with the id and the length is logged.
// 1 when stored.
int obj_preview_store(int id, const uint16_t* image);
// Draws and stores the picture of mod car id. Without a picture the car keeps the preview it
// had.
void obj_preview_set(int id, const obj_model* model);
