// libFuzzer target of the PNG reader: any bytes, as a file already in memory. A picture
// that loads is also halved, which reads every pixel of the result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "runtime/gfx/png_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int width = 0, height = 0;
    uint8_t* pixels = png_image_decode(data, size, &width, &height);
    if (pixels) {
        if (width < 1 || height < 1 || width > PNG_SIDE_MAX || height > PNG_SIDE_MAX) std::abort();
        pixels = png_image_downscale_half(pixels, &width, &height);
        std::free(pixels);
    }
    return 0;
}
