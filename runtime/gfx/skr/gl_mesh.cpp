// The GL side of the mesh store: vertex and index buffers uploaded once per mesh, freed at
// its last release, and the mesh commands of a list drawn with mesh_program.
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>

#include "runtime/core/cpu.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/settings/settings_model.h"

namespace {
// Uploads meshes into buffers of their own and draws them with the program skr_mesh_shader builds.
// skr_gl_mesh_upload fills a buffer set that skr_gl_mesh_delete later empties; skr_gl_draw_mesh
// looks the mesh up by the command's handle and draws each of its parts under one placement, light
// and clip rectangle. Upload and draw both borrow global OpenGL state and put back the renderer's
// vertex array, and the draw also its program, because the triangle code goes on from there.
constexpr float DEFAULT_LIGHT_DIR[3] = {0.35f, 0.45f, 0.82f};
constexpr float DEFAULT_LIGHT_COLOR[3] = {1.0f, 0.98f, 0.92f};
constexpr float DEFAULT_AMBIENT[3] = {0.42f, 0.45f, 0.5f};
constexpr float FALLBACK_LIGHT_DIR[3] = {0.3f, 0.4f, 0.85f};
// Below this length a direction is treated as zero, which keeps the division in skr_gl_draw_mesh
// away from 0.
constexpr float LIGHT_DIR_MIN_LENGTH = 0.00001f;

int view_count(void) {
    const uint8_t* p = psx_ptr(SKR_VIEW_COUNT_ADDR);
    // Reads the count from the console's memory, or takes 1 when the address has no pointer.
    return p ? *p : 1;
}
} // namespace

// Returns 1 with the three names in out, or 0 with out zeroed.
int skr_gl_mesh_upload(const skr_mesh_vertex* vertices, uint32_t vertex_count,
                       const uint32_t* indices, uint32_t index_count, skr_gl_mesh_buffers* out) {
    *out = {};
    // Errors left by earlier calls are drained, so that the check at the end reports this upload
    // alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenVertexArrays(1, &out->vertex_array);
    glGenBuffers(1, &out->vertex_buffer);
    glGenBuffers(1, &out->index_buffer);
    glBindVertexArray(out->vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, out->vertex_buffer);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)((size_t)vertex_count * sizeof(skr_mesh_vertex)),
                 vertices, GL_STATIC_DRAW);
    // The index buffer binding is stored in the vertex array, so it has to happen while the mesh's
    // own array is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, out->index_buffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)((size_t)index_count * sizeof(uint32_t)),
                 indices, GL_STATIC_DRAW);
    // Hand-written offsets that must follow skr_mesh_vertex: 12 + 8 + 4 + 12 = 36 bytes.
    const GLsizei stride = sizeof(skr_mesh_vertex);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, (const void*)0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, (const void*)12);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, (const void*)20);
    glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, stride, (const void*)24);
    for (GLuint i = 0; i < 4; i++) glEnableVertexAttribArray(i);
    // The renderer's array goes back first; the array buffer binding is separate state and needs
    // its own call.
    glBindVertexArray(skr_gl.vao);
    glBindBuffer(GL_ARRAY_BUFFER, skr_gl.vbo);
    const GLenum err = glGetError();
    if (err != GL_NO_ERROR) {
        std::fprintf(stderr, "obj-gpu: upload failed 0x%x; CPU fallback\n", err);
        skr_gl_mesh_delete(out);
        return 0;
    }
    return 1;
}

// Skips names that are 0 and zeroes the set, so half-made sets and repeated calls do no harm.
void skr_gl_mesh_delete(skr_gl_mesh_buffers* buffers) {
    if (buffers->vertex_buffer) glDeleteBuffers(1, &buffers->vertex_buffer);
    if (buffers->index_buffer) glDeleteBuffers(1, &buffers->index_buffer);
    if (buffers->vertex_array) glDeleteVertexArrays(1, &buffers->vertex_array);
    *buffers = {};
}

// Does nothing without the mesh program or the mesh's buffers. d is the display area and a the
// widened area around it; push lets edges that reach d extend to a.
void skr_gl_draw_mesh(const skr_mesh_command& command, const skr_key& key, skr_rect d, skr_rect a,
                      int target_w, int target_h, int push) {
    const skr_mesh_record* mesh = skr_mesh_get(command.mesh);
    if (!skr_gl.mesh_program || !mesh || !mesh->vertex_array) return;
    const skr_mesh_placement& pl = command.placement;
    glUseProgram(skr_gl.mesh_program);
    glBindVertexArray(mesh->vertex_array);
    glUniform4f(skr_gl.m_area, a.x, a.y, a.w, a.h);
    glUniform4f(skr_gl.m_projection, pl.h * pl.stretch, pl.h, pl.cx, pl.cy);
    glUniform1i(skr_gl.m_dith, cfg.dither);

    // the track's own light: direction, colour and ambient colour, three floats each
    const bool own = mesh->lighting.own_light != 0;
    const float* dir = own ? &mesh->lighting.values[0] : DEFAULT_LIGHT_DIR;
    const float* color = own ? &mesh->lighting.values[3] : DEFAULT_LIGHT_COLOR;
    const float* ambient = own ? &mesh->lighting.values[6] : DEFAULT_AMBIENT;
    float l[3];
    // The light is turned by the same matrix the vertices get, then brought to length 1, as the
    // matrix may change its length.
    for (int i = 0; i < 3; i++)
        l[i] = pl.m[i][0] * dir[0] + pl.m[i][1] * dir[1] + pl.m[i][2] * dir[2];
    const float len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    if (len > LIGHT_DIR_MIN_LENGTH) {
        for (float& c : l) c /= len;
    } else {
        for (int i = 0; i < 3; i++) l[i] = FALLBACK_LIGHT_DIR[i];
    }
    glUniform3f(skr_gl.m_light_dir_cam, l[0], l[1], l[2]);
    glUniform3f(skr_gl.m_light_color, color[0], color[1], color[2]);
    glUniform3f(skr_gl.m_ambient_color, ambient[0], ambient[1], ambient[2]);

    // the clip rectangle; the custom track's own mesh spans the whole area
    const int views = view_count();
    // Key bounds are inclusive, so 0..319 becomes 0..320.
    float x0 = key.x0, y0 = key.y0, x1 = (float)key.x1 + 1, y1 = (float)key.y1 + 1;
    if (command.mesh == skr_draw_hooks.track_mods_gpu_mesh()) {
        x0 = a.x;
        x1 = a.x + a.w;
        // With two or more views the upper and lower edges stay put, or one view would spill into
        // its neighbour.
        if (views < 2) {
            y0 = a.y;
            y1 = a.y + a.h;
        }
    }
    if (push) {
        // With d from 0 to 320 and a from -53 to 373, a clip of 0..320 opens to -53..373, while
        // one of 100..200 stays as it is.
        if (x0 <= d.x) x0 = std::fmin(x0, a.x);
        if (x1 >= d.x + d.w) x1 = std::fmax(x1, a.x + a.w);
        if (views < 2) {
            if (y0 <= d.y) y0 = std::fmin(y0, a.y);
            if (y1 >= d.y + d.h) y1 = std::fmax(y1, a.y + a.h);
        }
    }
    int32_t box[4];
    skr_gl_scissor_box(x0, y0, x1, y1, a, target_w, target_h, box);
    glScissor(box[0], box[1], box[2], box[3]);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    // The larger depth value wins, and on a tie the later draw.
    glDepthFunc(GL_GEQUAL);
    glDepthMask(GL_TRUE);

    for (uint32_t i = 0; i < mesh->draw_count; i++) {
        const skr_mesh_draw& dr = mesh->draws[i];
        const float* t = pl.t;
        const float none[3] = {0, 0, 0};
        if (dr.skybox) t = none; // centred on the camera
        // The skybox writes no depth, so parts drawn after it are not hidden behind it.
        glDepthMask(dr.skybox ? GL_FALSE : GL_TRUE);
        glUniform4f(skr_gl.m_row0, pl.m[0][0], pl.m[0][1], pl.m[0][2], t[0]);
        glUniform4f(skr_gl.m_row1, pl.m[1][0], pl.m[1][1], pl.m[1][2], t[1]);
        glUniform4f(skr_gl.m_row2, pl.m[2][0], pl.m[2][1], pl.m[2][2], t[2]);
        glUniform1i(skr_gl.m_textured, dr.texture >= 0);
        glUniform1i(skr_gl.m_unlit, dr.unlit);
        glUniform1f(skr_gl.m_roughness, dr.roughness);
        glUniform1f(skr_gl.m_metallic, dr.metallic);
        glUniform3f(skr_gl.m_emissive, dr.emissive_r, dr.emissive_g, dr.emissive_b);
        if (dr.texture >= 0) {
            const uint32_t tex = skr_gl_external_texture(dr.texture);
            if (tex) {
                glActiveTexture(GL_TEXTURE0 + SKR_UNIT_NATIVE);
                glBindTexture(GL_TEXTURE_2D, tex);
                glActiveTexture(GL_TEXTURE0);
            }
        }
        // first counts indices while OpenGL wants bytes: 300 becomes offset 1200.
        if (dr.count > 0 && dr.first >= 0)
            glDrawElements(GL_TRIANGLES, dr.count, GL_UNSIGNED_INT,
                           (const void*)((size_t)dr.first * sizeof(uint32_t)));
    }

    // The mask also governs depth clears, so it must not stay off after a skybox.
    glDepthMask(GL_TRUE);
    glUseProgram(skr_gl.prog);
    glBindVertexArray(skr_gl.vao);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
}
