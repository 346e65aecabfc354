// The OBJ preview writer: the fixed view, the depth-buffered raster with textured or plain
// colours, the 15-bit packing and the run-length stream into the car catalog.
#include "runtime/mods/obj_preview.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/gfx/png_image.h"
#include "runtime/mods/car_catalog.h"

namespace {

// Projects a model's triangles onto a small picture of 15-bit pixels and turns that picture into a
// run-length stream for the car catalog. obj_preview_set runs the whole path: the render step
// measures the model in view coordinates, loads the textures and draws one triangle after another
// into a shared depth buffer and picture, then the store step encodes the result and hands it
// over. A pixel of 0 means that nothing was drawn there, from the cleared picture through to the
// encoder, so packing must not yield 0 for a drawn pixel. The texture table is indexed by material
// number, and a null rgba in it means plain colour.
struct texture {
    uint8_t* rgba;
    int width, height;
};

// The view: picture coordinates before scaling and the depth (larger is nearer).
float view_x(const obj_corner& c) { return -0.85f * c.x + 0.5f * c.z; }
float view_y(const obj_corner& c) { return 0.95f * c.y + 0.15f * c.x - 0.25f * c.z; }
float view_depth(const obj_corner& c) { return 0.5f * c.x + 0.1f * c.y + 0.85f * c.z; }

// A bare cast cuts toward zero, so -0.5 would become 0 instead of -1.
int floor_int(float v) { return (int)std::floor(v); }
int ceil_int(float v) { return (int)std::ceil(v); }

// The texel column (or row) of a repeating coordinate. A value just below an integer makes
// v - floor(v) round to 1.0, which would name the column past the last one: it is held to
// the last one.
int texel(float v, int size) {
    // Works for negative coordinates too: v = -0.25 with size 64 gives -0.25 - (-1) = 0.75, hence
    // texel 48.
    int i = (int)((v - std::floor(v)) * (float)size);
    return i < 0 ? 0 : i >= size ? size - 1 : i;
}

uint16_t pack(float r, float g, float b) {
    // Needs components in 0..1: 1.0 rounds to 31, which just fills five bits, and the shifts below
    // do not mask a larger value out of the neighbouring channel.
    uint32_t r5 = (uint32_t)(r * 31.0f + 0.5f), g5 = (uint32_t)(g * 31.0f + 0.5f),
             b5 = (uint32_t)(b * 31.0f + 0.5f);
    uint32_t p = r5 | g5 << 5 | b5 << 10;
    // Dark colours round to 0 as well, since 0.01 * 31 + 0.5 is cut to 0. They get the mask bit
    // here, or they would turn into transparent holes.
    return p ? (uint16_t)p : OBJ_PREVIEW_OPAQUE_BLACK;
}

void draw(const obj_model& m, const obj_triangle& t, const texture* textures, float xc, float yc,
          float k, float* depth, uint16_t* image) {
    float sx[3], sy[3], d[3];
    for (int i = 0; i < 3; i++) {
        sx[i] = (view_x(t.c[i]) - xc) * k + (float)(OBJ_PREVIEW_WIDTH / 2);
        // View y grows upward and picture rows grow downward, hence the subtraction.
        sy[i] = (float)(OBJ_PREVIEW_HEIGHT / 2) - (view_y(t.c[i]) - yc) * k;
        d[i] = view_depth(t.c[i]);
    }
    // Twice the signed area, its sign depending on the winding. The weights below are divided by
    // it, so they come out positive inside the triangle for either winding.
    float area = (sx[2] - sx[0]) * (sy[1] - sy[0]) - (sy[2] - sy[0]) * (sx[1] - sx[0]);
    if (std::fabs(area) < OBJ_PREVIEW_AREA_MIN) return;
    float lo_x = std::fmin(sx[0], std::fmin(sx[1], sx[2])), hi_x = std::fmax(sx[0], std::fmax(sx[1], sx[2]));
    float lo_y = std::fmin(sy[0], std::fmin(sy[1], sy[2])), hi_y = std::fmax(sy[0], std::fmax(sy[1], sy[2]));
    int r0 = floor_int(lo_y), r1 = ceil_int(hi_y), c0 = floor_int(lo_x), c1 = ceil_int(hi_x);
    r0 = r0 < 0 ? 0 : r0;
    c0 = c0 < 0 ? 0 : c0;
    r1 = r1 > OBJ_PREVIEW_HEIGHT - 1 ? OBJ_PREVIEW_HEIGHT - 1 : r1;
    c1 = c1 > OBJ_PREVIEW_WIDTH - 1 ? OBJ_PREVIEW_WIDTH - 1 : c1;
    // A material number outside the model's list is tolerated: the triangle is drawn white and
    // untextured.
    const bool have_material = t.material >= 0 && (uint32_t)t.material < m.material_count;
    const obj_material* mat = have_material ? &m.materials[t.material] : nullptr;
    const texture* tex = have_material && textures[t.material].rgba ? &textures[t.material] : nullptr;
    for (int r = r0; r <= r1; r++) {
        for (int c = c0; c <= c1; c++) {
            float px = (float)c + 0.5f, py = (float)r + 0.5f;
            float w0 = ((px - sx[1]) * (sy[2] - sy[1]) - (py - sy[1]) * (sx[2] - sx[1])) / area;
            float w1 = ((px - sx[2]) * (sy[0] - sy[2]) - (py - sy[2]) * (sx[0] - sx[2])) / area;
            float w2 = 1.0f - w0 - w1;
            if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f) continue; // both windings are drawn
            // The view has no perspective divide, so depth, u and v can be interpolated linearly
            // across the picture.
            float z = w0 * d[0] + w1 * d[1] + w2 * d[2];
            float& stored = depth[r * OBJ_PREVIEW_WIDTH + c];
            // At equal depth the triangle drawn first stays, so the model's triangle order decides
            // between coplanar faces.
            if (stored >= z) continue;
            float red = mat ? mat->diffuse_r : 1.0f, green = mat ? mat->diffuse_g : 1.0f,
                  blue = mat ? mat->diffuse_b : 1.0f;
            if (tex) {
                float u = w0 * t.c[0].u + w1 * t.c[1].u + w2 * t.c[2].u;
                // OBJ counts v from the bottom of the image and the decoded rows start at the top:
                // v = 0.25 becomes 0.75, row 48 of 64.
                float v = w0 * (1.0f - t.c[0].v) + w1 * (1.0f - t.c[1].v) + w2 * (1.0f - t.c[2].v);
                const uint8_t* p =
                    tex->rgba + 4 * ((size_t)texel(v, tex->height) * (size_t)tex->width + (size_t)texel(u, tex->width));
                if (p[3] < 128) continue; // a see-through texel leaves what is behind it
                red *= (float)p[0] / 255.0f;
                green *= (float)p[1] / 255.0f;
                blue *= (float)p[2] / 255.0f;
            }
            // Depth is written only once the alpha test has passed. Written earlier, a see-through
            // texel would hide triangles that are drawn later behind it.
            stored = z;
            image[r * OBJ_PREVIEW_WIDTH + c] = pack(red, green, blue);
        }
    }
}

} // namespace

int obj_preview_render(const obj_model* model, uint16_t* image) {
    if (!model || !model->triangles || model->triangle_count == 0) return 0;
    float x_lo = INFINITY, x_hi = -INFINITY, y_lo = INFINITY, y_hi = -INFINITY;
    for (uint32_t i = 0; i < model->triangle_count; i++)
        for (const obj_corner& c : model->triangles[i].c) {
            float x = view_x(c), y = view_y(c);
            x_lo = std::fmin(x_lo, x);
            x_hi = std::fmax(x_hi, x);
            y_lo = std::fmin(y_lo, y);
            y_hi = std::fmax(y_hi, y);
        }
    // This also keeps the divisions for the scale k away from a zero extent.
    if (!(x_lo < x_hi) || !(y_hi > y_lo)) return 0; // flat in the view

    float* depth = static_cast<float*>(std::malloc(OBJ_PREVIEW_PIXELS * sizeof(float)));
    uint16_t* picture = static_cast<uint16_t*>(std::calloc(OBJ_PREVIEW_PIXELS, sizeof(uint16_t)));
    // Zeroed, so slots without a loaded texture hold null: draw relies on that, and the cleanup
    // can free all slots alike.
    texture* textures = static_cast<texture*>(std::calloc(OBJ_MATERIALS_MAX, sizeof(texture)));
    if (!depth || !picture || !textures) {
        std::free(depth);
        std::free(picture);
        std::free(textures);
        return 0;
    }
    for (uint32_t i = 0; i < OBJ_PREVIEW_PIXELS; i++) depth[i] = -INFINITY;
    // Textures, within a budget of decoded bytes; one that fails or passes it is dropped and
    // its material drawn in its plain colour.
    uint64_t held = 0;
    uint32_t materials = model->material_count < OBJ_MATERIALS_MAX ? model->material_count : OBJ_MATERIALS_MAX;
    for (uint32_t m = 0; model->materials && m < materials; m++) {
        const obj_material& mat = model->materials[m];
        // The path must end inside its array, or the loader would read on past it.
        if (!mat.texture[0] || !std::memchr(mat.texture, 0, sizeof mat.texture)) continue;
        int w = 0, h = 0;
        uint8_t* rgba = png_image_load(mat.texture, &w, &h);
        if (!rgba) continue;
        // Counted in 64 bits. A 4096 x 4096 image takes 67108864 bytes, exactly the whole budget,
        // and is accepted only while nothing else is held.
        uint64_t bytes = (uint64_t)w * (uint64_t)h * 4;
        if (w < 1 || h < 1 || held + bytes > OBJ_PREVIEW_TEXTURE_BYTES) {
            std::free(rgba);
            continue;
        }
        held += bytes;
        textures[m] = {rgba, w, h};
    }

    // The smaller scale keeps the proportions and fits both ways: a view 4 wide and 2 high gives
    // min(52 / 2, 170 / 4) = 26, a drawing of 104 x 52 pixels.
    float k = std::fmin(OBJ_PREVIEW_FIT_Y / (y_hi - y_lo), OBJ_PREVIEW_FIT_X / (x_hi - x_lo));
    float xc = 0.5f * (x_lo + x_hi), yc = 0.5f * (y_lo + y_hi);
    for (uint32_t i = 0; i < model->triangle_count; i++)
        draw(*model, model->triangles[i], textures, xc, yc, k, depth, picture);

    // The caller's image is written only here, after the last step that can fail.
    std::memcpy(image, picture, OBJ_PREVIEW_PIXELS * sizeof(uint16_t));
    for (uint32_t m = 0; m < OBJ_MATERIALS_MAX; m++) std::free(textures[m].rgba);
    std::free(textures);
    std::free(picture);
    std::free(depth);
    return 1;
}

uint32_t obj_preview_encode(const uint16_t* image, uint8_t* out) {
    uint32_t n = 0;
    auto word = [&](uint32_t w) {
        out[n++] = (uint8_t)w;
        out[n++] = (uint8_t)(w >> 8);
    };
    for (uint32_t i = 0; i < OBJ_PREVIEW_PIXELS;) {
        if (image[i]) {
            word(image[i++]);
            continue;
        }
        // A run costs 4 bytes whatever its length, a drawn pixel 2. At most 4 bytes per pixel
        // makes 49152 for the picture, within OBJ_PREVIEW_ENCODED_BYTES, and the longest run,
        // 12288, fits its 16-bit word.
        uint32_t run = 0;
        while (i < OBJ_PREVIEW_PIXELS && image[i] == 0) {
            run++;
            i++;
        }
        word(CAR_PREVIEW_RUN);
        word(run);
    }
    return n;
}

int obj_preview_store(int id, const uint16_t* image) {
    uint8_t* encoded = static_cast<uint8_t*>(std::malloc(OBJ_PREVIEW_ENCODED_BYTES));
    if (!encoded) return 0;
    uint32_t length = obj_preview_encode(image, encoded);
    int stored = 0;
    // A busy picture can encode beyond what a car's preview may hold: the car keeps the one
    // it had, and the modder learns why.
    if (length > CAR_PREVIEW_BYTES_MAX)
        std::fprintf(stderr, "cars: preview id=%d encodes to %u bytes (at most %u); donor preview kept\n", id, length,
                     CAR_PREVIEW_BYTES_MAX);
    else
        stored = car_catalog_set_preview(id, encoded, length);
    std::free(encoded);
    return stored;
}

void obj_preview_set(int id, const obj_model* model) {
    uint16_t* image = static_cast<uint16_t*>(std::malloc(OBJ_PREVIEW_PIXELS * sizeof(uint16_t)));
    if (image && obj_preview_render(model, image)) obj_preview_store(id, image);
    std::free(image);
}
