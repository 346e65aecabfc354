// The GL side of the HD art and the mesh store: the pictures the loaders decoded become
// textures, external texture slots get theirs, and meshes are uploaded into buffers and
// deleted with their record.
#include "runtime/gfx/skr/art.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/gfx/skr/mesh.h"

namespace {
// A new mesh's vertices and indices into buffers; the mesh program is built first (a
// program that cannot be built refuses the mesh).
int mesh_upload(skr_mesh_record* r, uint32_t, uint32_t) {
    if (!skr_mesh_shader()) return 0;
    skr_gl_mesh_buffers b;
    if (!skr_gl_mesh_upload(r->vertices, r->vertex_count, r->indices, r->index_count, &b)) return 0;
    r->vertex_array = b.vertex_array;
    r->vertex_buffer = b.vertex_buffer;
    r->index_buffer = b.index_buffer;
    return 1;
}

void mesh_delete(skr_mesh_record* r) {
    skr_gl_mesh_buffers b = {r->vertex_array, r->vertex_buffer, r->index_buffer};
    skr_gl_mesh_delete(&b);
    r->vertex_array = r->vertex_buffer = r->index_buffer = 0;
}

// External textures: linear, repeating, on unit 4.
uint32_t texture_upload(int32_t, const uint8_t* rgba, int32_t width, int32_t height) {
    return skr_gl_texture(rgba, width, height, SKR_UNIT_NATIVE, 1, 1);
}

void texture_filter(uint32_t texture, int32_t linear) {
    skr_gl_texture_filter(texture, SKR_UNIT_NATIVE, linear);
}
} // namespace

void skr_gl_art_install(void) {
    skr_mesh_gl = {mesh_upload, mesh_delete, texture_upload, texture_filter};
}

uint32_t skr_gl_external_texture(int32_t slot) {
    if (slot < 0 || slot >= external_count || slot >= SKR_EXTERNAL_MAX) return 0;
    return external_tex[slot].texture;
}

void skr_gl_loading_textures(int32_t max_texture_size) {
    loading_init(max_texture_size);
    for (int32_t i = 0; i < loading_count; i++) {
        const skr_art_picture& p = loading_pictures[i];
        if (p.rgba)
            loading_texture_made(i,
                                 skr_gl_texture(p.rgba, p.width, p.height, SKR_UNIT_LOADING, 1, 0));
    }
}

void skr_gl_builtin_art_textures(int32_t max_texture_size) {
    builtin_art_init(max_texture_size);
    for (int row = 0; row < SKR_ART_ROWS; row++) {
        const skr_art_picture& p = builtin_art_pictures[row];
        if (p.rgba)
            builtin_art_texture_made(
                row, skr_gl_texture(p.rgba, p.width, p.height, SKR_UNIT_BUILTIN, 1, 0));
    }
}
