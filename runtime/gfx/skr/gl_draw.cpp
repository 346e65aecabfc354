// draw_list: one command list into the bound frame buffer. Triangles go in runs of equal
// keys, each one draw (two for the two-pass semi-transparency), with the blending, depth,
// texture and scissor state of its key; the 3D part may be drawn at a lower resolution
// while the HUD stays sharp; then the PC additions: the custom track's preview picture,
// the native main-menu captions and the side bars of original-assets screens.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "runtime/core/cpu.h"
#include "runtime/gfx/png_image.h"
#include "runtime/gfx/skr/art.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/platform/env.h"
#include "runtime/settings/settings_model.h"

namespace {
int zero(void) { return 0; }
int32_t zero_i32(void) { return 0; }
// A negative number stands for no custom track: refresh_preview drops the preview on it and
// skr_draw_list leaves the wide-screen preview flag off.
int no_track(void) { return -1; }
const char* no_name(void) { return nullptr; }
// The drawable of the current GL window; 4 x 3 when there is none.
void current_drawable(int* w, int* h) {
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    *w = 4;
    *h = 3;
    // SDL reports no window when no GL context is current. The preset 4 x 3 keeps the width and
    // height non-zero for the aspect calculations that take them.
    if (window) SDL_GL_GetDrawableSize(window, w, h);
}
const skr_hd_glyph* no_glyph(unsigned char) { return nullptr; }

// All bits except 0 to 3 and bit 30 count, so a key that differs from zero in just those bits does
// not mark its triangle as 3D when skr_draw_list looks for the last one.
constexpr uint32_t CLASS_3D_BITS = 0xBFFFFFF0u;     // native selector, art, overlay-free depth
constexpr uint32_t CLASS_ART_PICTURE = 0x20000000u; // bit 29
constexpr int32_t RACE_THRESHOLD_TRIANGLES = 50;
constexpr int DEPTH_STATS_EVERY = 120;
constexpr size_t VBO_FIRST_CAPACITY = 262144;
constexpr int MULTIPLAYER_ARTS = 2;
// Widths in the 1920 x 1080 virtual space of the captions. A caption that is wider is squeezed to
// the limit, never cut.
constexpr float CAPTION_WIDE_LIMIT = 310.0f, CAPTION_LIMIT = 252.0f;
constexpr int CAPTION_WIDE_INDEX = 6;
constexpr size_t CAPTION_LONG = 12;
constexpr float GLYPH_SCALE_DIVISOR = 21.0f;

// Kept between calls.
skr_triangle* panorama = nullptr;
// Counted in triangles, unlike vbo_capacity below, which is in bytes.
int32_t panorama_capacity = 0;
size_t vbo_capacity = 0;
uint32_t low_fbo = 0, low_tex = 0;
int low_w = 0, low_h = 0;
uint32_t depth_tex[2] = {0, 0}; // frame size, low target
int depth_w[2] = {0, 0}, depth_h[2] = {0, 0};
// 0 means not loaded yet, so a failed load is retried at the next use.
uint32_t multiplayer_art[MULTIPLAYER_ARTS] = {0, 0};
uint32_t preview_tex = 0;
int preview_w = 0, preview_h = 0;
char preview_name[256] = "";
// Tells a name that was looked up without finding a picture from no lookup at all; without it a
// missing file would be searched for again on every frame.
bool preview_named = false;
bool warmed = false;
// -1 until SK_DBGSEMI is read. 0 draws normally, 1 stops after the first of the two
// semi-transparent passes, 2 draws the second pass without blending, and other values force two
// passes with normal blending. Runs that use coverage blending ignore it.
int dbgsemi = -1;
int depth_stats = -1;
uint32_t stats_calls = 0;

// GL state, changed only when it differs from the last run's.
struct gl_cache {
    // -1 means unknown: no request equals it, so the first one after a reset reaches GL.
    int blend = -1, depth_test = -1, depth_write = -1, scissor = -1, alpha_write = -1;
    GLenum eq = 0, src = 0, dst = 0;
    int blend_mode = -1; // set_blend's mode, or -1 for the explicit factors
    uint32_t program = 0;
    int32_t box[4] = {-1, -1, -1, -1};
};
gl_cache state;

// What the drawing program's uniforms are to hold for the next draw; each variant keeps the
// values it was last given, the general program (used only when a variant cannot be built)
// is given all of them every time.
struct prog_inputs {
    float area[4];
    int sabr, filt, dith;
};
prog_inputs want;

// The caller has to pass the cache field that belongs to cap; a wrong pair would make later calls
// skip a change that GL still needs.
void enable(GLenum cap, int on, int& cached) {
    if (cached == on) return;
    cached = on;
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}
void set_depth_write(int on) {
    if (state.depth_write == on) return;
    state.depth_write = on;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
}
void set_alpha_write(int on) {
    if (state.alpha_write == on) return;
    state.alpha_write = on;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, on ? GL_TRUE : GL_FALSE);
}
void set_factors(GLenum eq, GLenum src, GLenum dst) {
    // A fresh cache holds eq 0, which is no blend equation, so the first call after a reset cannot
    // match by accident.
    if (state.blend_mode == -1 && state.eq == eq && state.src == src && state.dst == dst) return;
    state.blend_mode = -1;
    state.eq = eq;
    state.src = src;
    state.dst = dst;
    glBlendEquation(eq);
    glBlendFunc(src, dst);
}
void set_console_blend(int mode) {
    if (state.blend_mode == mode) return;
    state.blend_mode = mode;
    // Clearing the factors, together with the mode, makes the next set_factors send its own values
    // again, since skr_set_blend changes GL without going through this cache.
    state.eq = state.src = state.dst = 0;
    skr_set_blend(mode);
}
// -1 stands for opaque; 0 and up is the semi-transparency mode, one less than the code in the key.
void set_sabr(int sabr) { want.sabr = sabr; }
void set_area(skr_rect a) {
    want.area[0] = a.x;
    want.area[1] = a.y;
    want.area[2] = a.w;
    want.area[3] = a.h;
}

// Code that calls glUseProgram directly must reset the cache afterwards, as state_off does, or
// this would skip a switch that is needed.
void use(uint32_t program) {
    if (state.program == program) return;
    state.program = program;
    glUseProgram(program);
}

// The program for triangles of one kind in one pass, with its uniforms up to date.
void use_program(int kind, int pass) {
    // The filter and dither settings pick the variant itself, so just the area and the
    // semi-transparency mode are left as uniforms to keep current.
    skr_prog_variant* v = skr_prog_variant_for(kind, pass, want.filt, want.dith);
    if (!v) {
        use(skr_gl.prog);
        glUniform4f(skr_gl.u_area, want.area[0], want.area[1], want.area[2], want.area[3]);
        glUniform1i(skr_gl.u_sabr, want.sabr);
        glUniform1i(skr_gl.u_pass, pass);
        glUniform1i(skr_gl.u_filt, want.filt);
        glUniform1i(skr_gl.u_dith, want.dith);
        return;
    }
    use(v->program);
    // GL stores uniforms per program, so the comparison is with what this variant last received,
    // not with what the previous draw used. The program must be in use before glUniform is called,
    // hence the order.
    if (std::memcmp(v->area, want.area, sizeof want.area) != 0) {
        std::memcpy(v->area, want.area, sizeof want.area);
        glUniform4f(v->u_area, want.area[0], want.area[1], want.area[2], want.area[3]);
    }
    if (v->sabr != want.sabr) {
        v->sabr = want.sabr;
        glUniform1i(v->u_sabr, want.sabr);
    }
}

// Triangles first..end-1 of tris (as uploaded) in one pass: one draw per stretch of
// triangles of the same kind, each with its own variant, in list order.
void draw_triangles(const skr_triangle* tris, int32_t first, int32_t end, int pass) {
    int32_t i = first;
    while (i < end) {
        // Stretches are not gathered across the list: kinds A A B A give three draws, 0 to 1, 2,
        // and 3. Merging the last A with the first two would change what covers what.
        const int kind = skr_prog_kind(tris[i].v[2].mode);
        int32_t j = i + 1;
        while (j < end && skr_prog_kind(tris[j].v[2].mode) == kind) j++;
        use_program(kind, pass);
        // Indices are in triangles and GL wants vertices: triangles 3 to 5 (i = 3, j = 6) become
        // first vertex 9 and count 9.
        glDrawArrays(GL_TRIANGLES, i * 3, (j - i) * 3);
        i = j;
    }
}
void set_scissor_box(const int32_t b[4]) {
    // The reset box has a width of -1, and skr_gl_scissor_box never yields a negative width, so
    // the first box after a reset is sent.
    if (std::memcmp(state.box, b, sizeof state.box) == 0) return;
    std::memcpy(state.box, b, sizeof state.box);
    glScissor(b[0], b[1], b[2], b[3]);
}
// What a mesh draw leaves behind, and the start of a list.
void state_off(void) {
    // The whole cache is forgotten first, which also forces the program, blend factors and scissor
    // box to be sent again. The fields set at the end then match the GL calls made here; a call
    // added here needs its field set as well.
    state = gl_cache{};
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    state.blend = state.scissor = state.depth_test = 0;
    state.depth_write = state.alpha_write = 1;
}

bool wide_aspect(void) { return skr_wide_aspect(cfg.aspect); }

void bind_texture(int unit, uint32_t texture) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Unit 0 is left active because the depth and low-target code binds textures without choosing
    // a unit, and expects to touch unit 0.
    glActiveTexture(GL_TEXTURE0);
}

// Step 1: the HD font atlas and the loading screen.
void bind_shared_textures(void) {
    if (skr_gl.hd_font_texture) bind_texture(SKR_UNIT_FONT, skr_gl.hd_font_texture);
    // With original assets the converted loading picture takes the place of the HD ones, so the
    // function returns before any of those is bound.
    if (cfg.original_assets) {
        if (skr_converted[SKR_CONVERTED_LOADING].ready &&
            skr_converted_texture_name[SKR_CONVERTED_LOADING])
            skr_gl_texture_filter(skr_converted_texture_name[SKR_CONVERTED_LOADING],
                                  SKR_UNIT_LOADING, cfg.filter);
        return;
    }
    const skr_pictures_t& p = skr_pictures;
    if (p.loading_active && p.loading_textures && p.loading_active_idx >= 0 &&
        p.loading_active_idx < p.loading_count && p.loading_textures[p.loading_active_idx])
        bind_texture(SKR_UNIT_LOADING, p.loading_textures[p.loading_active_idx]);
}

// The vertex buffer holds at least bytes; grown to 256 KiB, else to twice the need.
void reserve_vbo(size_t bytes) {
    if (bytes <= vbo_capacity) return;
    // A list of 100 bytes gets 262144, one of 300000 gets 600000. Doubling keeps a slowly growing
    // list from reallocating on each call. glBufferData drops the old contents, so this must run
    // before the data is written.
    vbo_capacity = bytes < VBO_FIRST_CAPACITY ? VBO_FIRST_CAPACITY : bytes * 2;
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)vbo_capacity, nullptr, GL_STREAM_DRAW);
}
// Data goes to the start of the buffer bound to GL_ARRAY_BUFFER and overwrites the previous
// upload. Whatever was uploaded before must already have been drawn.
void upload(const void* data, size_t bytes) {
    reserve_vbo(bytes);
    if (bytes) glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)bytes, data);
}

// The list is const, so the wide-screen adaptation works on this copy. The storage is reused: the
// returned pointer is good until the next call, which may move it or overwrite it.
const skr_triangle* panorama_copy(const skr_command_list* list) {
    if (list->count > panorama_capacity) {
        // The doubling needs a non-zero start. From a capacity of 1000, a list of 3500 triangles
        // leads to 4000.
        int32_t cap = panorama_capacity ? panorama_capacity : SKR_LIST_FIRST_CAPACITY;
        while (cap < list->count) cap *= 2;
        auto* grown = (skr_triangle*)std::realloc(panorama, (size_t)cap * sizeof(skr_triangle));
        if (!grown) {
            std::fputs("panorama: out of memory\n", stderr);
            std::fflush(stderr);
            std::exit(1);
        }
        panorama = grown;
        panorama_capacity = cap;
    }
    // An empty first list leaves the buffer null, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (list->count) std::memcpy(panorama, list->tris, (size_t)list->count * sizeof(skr_triangle));
    return panorama;
}

// A depth texture of w x h attached to the bound frame buffer, cleared to 0.
void attach_depth(int which, int w, int h) {
    // The frame and the low target each have their own texture, so switching between split and
    // plain drawing does not reallocate storage while the sizes stay the same.
    uint32_t& t = depth_tex[which];
    if (!t || depth_w[which] != w || depth_h[which] != h) {
        if (!t) glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_INT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, skr_gl.vramtex); // unit 0 keeps the VRAM mirror
        depth_w[which] = w;
        depth_h[which] = h;
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t, 0);
    // glClear obeys the depth mask, so writing has to be on or the old depths would survive. It
    // obeys the scissor too, which state_off has switched off before this is called.
    glDepthMask(GL_TRUE);
    glClearDepth(0.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    // Depth is reversed: cleared to 0, larger values are nearer. Equality has to pass so that the
    // second pass of a semi-transparent run can draw over the depth its first pass wrote.
    // skr_draw_list restores GL_LESS and a clear depth of 1 at the end.
    glDepthFunc(GL_GEQUAL);
}
void detach_depth(void) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
}

// The low-resolution target of w x h, bound, starting as a copy of the frame (or black).
void begin_low_target(GLuint frame, int w, int h, bool cleared) {
    if (!low_fbo) glGenFramebuffers(1, &low_fbo);
    if (!low_tex || low_w != w || low_h != h) {
        if (!low_tex) glGenTextures(1, &low_tex);
        // Storage is remade when the size changes and kept otherwise. The bind that follows puts
        // the VRAM mirror back on unit 0, where the drawing programs expect it.
        skr_gl_color_target(low_fbo, low_tex, w, h);
        glBindTexture(GL_TEXTURE_2D, skr_gl.vramtex);
        low_w = w;
        low_h = h;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, low_fbo);
    // A cleared list starts from black; otherwise the list draws over what is already in the
    // frame, so that picture has to be carried into the small target first.
    if (cleared) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    } else {
        // Just the read side moves to the frame; the draw side is still the low target from the
        // bind above. Binding GL_FRAMEBUFFER afterwards joins both sides again.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, frame);
        glBlitFramebuffer(0, 0, skr_fw, skr_fh, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, low_fbo);
    }
    glViewport(0, 0, w, h);
}

// The multiplayer menu's own artwork a (0 or 1) in place of the main-menu pictures; 0 when
// it does not load (tried again next time).
uint32_t multiplayer_artwork(int a) {
    if (a < 0 || a >= MULTIPLAYER_ARTS) return 0;
    if (!multiplayer_art[a]) {
        char path[64];
        // File numbers start at 1, so artwork 0 loads MENUMULTIPLAYER1.png.
        std::snprintf(path, sizeof path, "resources/ui/screens/MENUMULTIPLAYER%d.png", a + 1);
        int w = 0, h = 0;
        uint8_t* px = png_image_load(path, &w, &h);
        if (px) multiplayer_art[a] = skr_gl_texture(px, w, h, SKR_UNIT_BUILTIN, 1, 0);
        std::free(px);
    }
    return multiplayer_art[a];
}

void bind_art(uint32_t cls) {
    // The index in the key is one more than the row: 3 means row 2, and 0 means no picture.
    const uint32_t n = (cls & SKR_CLASS_ART_INDEX_MASK) >> SKR_CLASS_ART_SHIFT;
    if (n == SKR_CLASS_ART_CONVERTED) {
        const uint32_t t = skr_converted_texture_name[SKR_CONVERTED_ART];
        if (skr_converted[SKR_CONVERTED_ART].ready && t)
            skr_gl_texture_filter(t, SKR_UNIT_BUILTIN, cfg.filter);
        return;
    }
    if (n < 1 || n > (uint32_t)SKR_ART_ROWS) return;
    const int row = (int)n - 1;
    uint32_t t = builtin_art_texture[row];
    // While the multiplayer menu is up, rows whose name begins with PSXMAIN show its artwork. If
    // that fails to load, t still holds the built-in picture.
    if (skr_draw_hooks.multiplayer_menu_active()) {
        const char* name = skr_art_rows()[row].name;
        if (name && std::strncmp(name, "PSXMAIN", 7) == 0) {
            uint32_t m = multiplayer_artwork(skr_draw_hooks.multiplayer_menu_art());
            if (m) t = m;
        }
    }
    if (t) bind_texture(SKR_UNIT_BUILTIN, t);
}

// Tells whether triangle b can join the run that a starts. Opaque fills compare by class alone:
// run_scissor turns the scissor off for them, so differing boxes do not matter. Everything else
// needs an identical key. A mesh never joins, and sweep does not extend a run that starts with
// one.
bool same_run(const skr_key& a, const skr_key& b) {
    if (b.mesh != 0) return false;
    const bool fill_a = (a.cls & SKR_CLASS_FILL) && !(a.cls & SKR_CLASS_SEMI_MASK);
    const bool fill_b = (b.cls & SKR_CLASS_FILL) && !(b.cls & SKR_CLASS_SEMI_MASK);
    if (fill_a && fill_b) return a.cls == b.cls;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Everything one list draw shares between its runs.
struct list_draw {
    const skr_command_list* list;
    const skr_triangle* tris;
    // d is the rectangle of the original picture and a the area shown, which can reach past d on a
    // wide screen; both are in list coordinates.
    skr_rect d, a;
    int tw, th; // the target being drawn
    bool has_3d, split;
    // Index of the last 3D triangle, or -1 when the list is not split.
    int32_t last_3d;
};

void run_scissor(const list_draw& ld, const skr_key& k) {
    if (k.cls & SKR_CLASS_FILL) {
        enable(GL_SCISSOR_TEST, 0, state.scissor);
        return;
    }
    // The key's right and bottom edges are inclusive, so 0 to 319 becomes 0 to 320.
    float x0 = k.x0, y0 = k.y0, x1 = (float)k.x1 + 1, y1 = (float)k.y1 + 1;
    // A box edge that touches the edge of the original picture moves out to the edge of the shown
    // area; inner edges stay. With d from 0 to 320 and a from -53 to 373, a box of 0 to 320 opens
    // to -53 to 373, while 10 to 101 is unchanged. Original-assets screens without 3D keep their
    // boxes.
    if (wide_aspect() && (ld.has_3d || !cfg.original_assets)) {
        if (x0 <= ld.d.x) x0 = std::fmin(x0, ld.a.x);
        if (y0 <= ld.d.y) y0 = std::fmin(y0, ld.a.y);
        if (x1 >= ld.d.x + ld.d.w) x1 = std::fmax(x1, ld.a.x + ld.a.w);
        if (y1 >= ld.d.y + ld.d.h) y1 = std::fmax(y1, ld.a.y + ld.a.h);
    }
    int32_t box[4];
    skr_gl_scissor_box(x0, y0, x1, y1, ld.a, ld.tw, ld.th, box);
    set_scissor_box(box);
    enable(GL_SCISSOR_TEST, 1, state.scissor);
}

void draw_range(const list_draw& ld, int32_t first, int32_t end, int pass) {
    draw_triangles(ld.tris, first, end, pass);
}

// One run in one sweep (1 or 2).
void draw_run(const list_draw& ld, int32_t first, int32_t end, int sweep) {
    // The first key speaks for the whole run, because same_run admits just triangles whose class
    // is equal.
    const skr_key& k = ld.list->keys[first];
    if (k.mesh != 0) {
        // Mesh numbers are one-based, with 0 for none; a number past the list's meshes is skipped.
        // Meshes count as 3D, so in a split frame they belong to the low-resolution sweep.
        if (sweep != 1 || k.mesh > ld.list->mesh_count) return;
        skr_gl_draw_mesh(ld.list->meshes[k.mesh - 1], k, ld.d, ld.a, ld.tw, ld.th,
                         wide_aspect() && (ld.has_3d || !cfg.original_assets));
        // The mesh draw changes GL behind the cache, so the state is set to known values before
        // the next run relies on it.
        state_off();
        return;
    }
    const uint32_t cls = k.cls;
    // 0 is a plain console triangle, 1 is native without an external texture, and from 2 on the
    // external slot is the selector less 2, so 5 means slot 3.
    const uint32_t selector = (cls & SKR_CLASS_NATIVE_MASK) >> SKR_CLASS_NATIVE_SHIFT;
    const bool native = selector >= 1;
    const bool overlay = (cls & SKR_CLASS_OVERLAY) != 0;
    if (ld.split) {
        // Overlays, and non-native runs that start after the last 3D triangle, are drawn sharp in
        // the second sweep; the rest goes into the first, so no run is drawn twice. Looking at the
        // start is enough: triangles of one run share their class, so the last 3D triangle also
        // ends its run.
        const bool second = overlay || (first > ld.last_3d && !native);
        if ((sweep == 2) != second) return;
    }
    const bool depth_test = native && !(cls & CLASS_ART_PICTURE);
    enable(GL_DEPTH_TEST, depth_test, state.depth_test);
    // GL writes no depth while the depth test is off, so leaving the mask on does not let 2D runs
    // disturb the depth buffer.
    set_depth_write(1);
    if (selector >= 2) {
        const uint32_t t = skr_gl_external_texture((int32_t)selector - 2);
        if (t) bind_texture(SKR_UNIT_NATIVE, t);
    }
    if (cls & CLASS_ART_PICTURE) bind_art(cls);
    run_scissor(ld, k);

    const int code = (int)(cls & SKR_CLASS_SEMI_MASK);
    // An opaque run gives -1; code 3 gives mode 2, the subtracting one.
    set_sabr(code - 1);
    const uint16_t first_mode = ld.tris[first].v[0].mode;
    // Overlay text, items and art blend in a single draw: the shader's second output says how much
    // of the background stays, separately for each colour channel. For code 3 the equation turns
    // round, giving background times that factor minus the source. The first triangle's mode
    // decides for the run.
    const bool coverage = overlay && (first_mode & (SKR_MODE_FONT | SKR_MODE_ITEM | SKR_MODE_ART));
    set_alpha_write(1);
    if (coverage) {
        enable(GL_BLEND, 1, state.blend);
        set_factors(code == 3 ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD, GL_ONE, GL_SRC1_COLOR);
        draw_range(ld, first, end, 0);
        return;
    }
    if (code == 0) {
        enable(GL_BLEND, 0, state.blend);
        draw_range(ld, first, end, 0);
        return;
    }
    // Two passes: pass 1 without blending, then pass 2 with the console blend mode. Code 3 needs
    // this because a draw has one blend equation, and the single-draw path below adds. Native
    // triangles take this path too.
    if (code == 3 || dbgsemi != 0 || native) {
        enable(GL_BLEND, 0, state.blend);
        draw_range(ld, first, end, 1);
        if (dbgsemi == 1) return;
        if (dbgsemi == 2) {
            enable(GL_BLEND, 0, state.blend);
        } else {
            enable(GL_BLEND, 1, state.blend);
            set_console_blend(code - 1);
        }
        // The blended pass leaves alpha and depth as they were, so a semi-transparent surface does
        // not hide what is drawn behind it later. Both masks are switched back on after the draw,
        // for the runs that follow.
        set_alpha_write(0);
        set_depth_write(0);
        draw_range(ld, first, end, 2);
        set_alpha_write(1);
        set_depth_write(1);
        return;
    }
    enable(GL_BLEND, 1, state.blend);
    // One draw is enough here, as pass 3 supplies a factor per pixel through the second shader
    // output: the result is the source plus the background times that factor.
    set_factors(GL_FUNC_ADD, GL_ONE, GL_SRC1_COLOR);
    draw_range(ld, first, end, 3);
}

// Splits the list into runs and offers each to draw_run, which decides whether it belongs to this
// sweep. A mesh key is a run of one. Runs stay in list order, since 2D triangles have no depth
// test to sort them.
void sweep(const list_draw& ld, int which) {
    const int32_t n = ld.list->count;
    int32_t i = 0;
    while (i < n) {
        int32_t j = i + 1;
        if (ld.list->keys[i].mesh == 0)
            while (j < n && same_run(ld.list->keys[i], ld.list->keys[j])) j++;
        draw_run(ld, i, j, which);
        i = j;
    }
}

// The programs' variants are built by the driver on first use; drawing them once into an
// empty scissor box keeps that out of the first real frame.
void warm_up(void) {
    use(skr_gl.prog);
    glUniform4f(skr_gl.u_area, want.area[0], want.area[1], want.area[2], want.area[3]);
    glUniform1i(skr_gl.u_filt, want.filt);
    glUniform1i(skr_gl.u_dith, want.dith);
    glEnable(GL_SCISSOR_TEST);
    // No pixel passes an empty box, but the draws still run. They read vertices 0 to 2, so at
    // least one triangle must be in the buffer; the caller checks for that.
    glScissor(0, 0, 0, 0);
    glDisable(GL_BLEND);
    glUniform1i(skr_gl.u_pass, 0);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Pass 3 is drawn for these three modes and not for mode 2, because draw_run sends subtracting
    // triangles through passes 1 and 2 or through the coverage path.
    for (int mode : {0, 1, 3}) {
        glUniform1i(skr_gl.u_sabr, mode);
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ONE, GL_SRC1_COLOR);
        glUniform1i(skr_gl.u_pass, 3);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDisable(GL_BLEND);
        glUniform1i(skr_gl.u_pass, 1);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glEnable(GL_BLEND);
        skr_set_blend(mode);
        glUniform1i(skr_gl.u_pass, 2);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glDisable(GL_BLEND);
    glUniform1i(skr_gl.u_pass, 1);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glEnable(GL_BLEND);
    skr_set_blend(2);
    glUniform1i(skr_gl.u_pass, 2);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
}

void log_depth_stats(const skr_command_list* list) {
    if (depth_stats < 0) depth_stats = platform_env_on("SK_DEPTH_STATS") ? 1 : 0;
    if (!depth_stats) return;
    // One line per 120 lists, counted from when the statistics are on. The setting is read once
    // and kept until skr_draw_forget.
    if (++stats_calls % DEPTH_STATS_EVERY != 0) return;
    unsigned recovered = 0, transparent = 0;
    for (int32_t i = 0; i < list->count; i++) {
        if (!(list->keys[i].cls & SKR_CLASS_DEPTH)) continue;
        recovered++;
        if (list->keys[i].cls & SKR_CLASS_SEMI_MASK) transparent++;
    }
    std::fprintf(stderr,
                 "shared-depth: %u recovered legacy triangles, %u transparent, %d total "
                 "triangles\n",
                 recovered, transparent, list->count);
}

// A track name that can stand in a file name: no folders, no way out of mods/tracks.
bool plain_name(const char* name, int len) {
    if (len <= 0) return false;
    for (int i = 0; i < len; i++)
        if (name[i] == '/' || name[i] == '\\' || name[i] == ':') return false;
    return !(len >= 2 && name[0] == '.' && name[1] == '.');
}

void drop_preview(void) {
    if (preview_tex) glDeleteTextures(1, &preview_tex);
    preview_tex = 0;
    preview_named = false;
    preview_name[0] = 0;
}

// The preview picture of the custom track selected in the main menu.
void refresh_preview(void) {
    if (skr_draw_hooks.track_mods_selected() < 0) { // -1: the game's own tracks
        drop_preview();
        return;
    }
    const char* name = skr_draw_hooks.track_mods_name();
    if (!name) name = "";
    // The same track needs no work, even if no picture was found for it, so the disk is read when
    // the selection changes and not on each frame.
    if (preview_named && std::strcmp(name, preview_name) == 0) return;
    drop_preview();
    std::snprintf(preview_name, sizeof preview_name, "%s", name);
    preview_named = true;
    int len = (int)std::strlen(name);
    // The extension is dropped whatever its case: Oval.GLB looks for mods/tracks/Oval.preview.png.
    if (len >= 4 && strcasecmp(name + len - 4, ".glb") == 0) len -= 4;
    int w = 0, h = 0;
    uint8_t* px = nullptr;
    if (plain_name(name, len)) {
        char path[320];
        std::snprintf(path, sizeof path, "mods/tracks/%.*s.preview.png", len, name);
        px = track_preview_read(path, &w, &h);
    } else if (len > 0) {
        std::fprintf(stderr, "track-preview: %s leaves mods/tracks; default preview\n", name);
    }
    // The shared default picture serves both a refused name and a track without a picture of its
    // own. If that is missing as well, preview_tex stays 0 and nothing is drawn.
    if (!px) px = track_preview_read("mods/tracks/preview.png", &w, &h);
    if (!px) return;
    preview_tex = skr_gl_texture(px, w, h, SKR_UNIT_NATIVE, 1, 0);
    preview_w = w;
    preview_h = h;
    std::free(px);
}

skr_vertex plain_vertex(float x, float y, float u, float v, uint8_t r, uint8_t g, uint8_t b,
                        uint16_t mode) {
    skr_vertex e = {};
    e.x = x;
    e.y = y;
    e.u = u;
    e.v = v;
    e.r = r;
    e.g = g;
    e.b = b;
    e.a = 255;
    e.mode = mode;
    return e;
}

// Two triangles of the rectangle x0..x1, y0..y1 with texture coordinates u0..u1, v0..v1.
void quad(skr_triangle* out, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
          float v1, uint8_t r, uint8_t g, uint8_t b, uint16_t mode) {
    const skr_vertex tl = plain_vertex(x0, y0, u0, v0, r, g, b, mode);
    const skr_vertex tr = plain_vertex(x1, y0, u1, v0, r, g, b, mode);
    const skr_vertex bl = plain_vertex(x0, y1, u0, v1, r, g, b, mode);
    const skr_vertex br = plain_vertex(x1, y1, u1, v1, r, g, b, mode);
    // The triangles share the diagonal from top right to bottom left and turn the same way.
    out[0] = {{tl, tr, bl}};
    out[1] = {{tr, br, bl}};
}

void draw_preview(skr_rect r) {
    if (!preview_tex || preview_w <= 0 || preview_h <= 0) return;
    // Fits the picture into 360 x 220 virtual units, keeping its proportions, centred on 1370,
    // 815. A picture of 1280 x 720 gets the smaller of 0.306 and 0.281, so it is 360 wide and
    // 202.5 high.
    const float s = std::fmin(220.0f / (float)preview_h, 360.0f / (float)preview_w);
    const float hw = (float)preview_w * s * 0.5f, hh = (float)preview_h * s * 0.5f;
    const float kx = r.w / 1920.0f, ky = r.h / 1080.0f;
    skr_triangle t[2];
    quad(t, r.x + (1370.0f - hw) * kx, r.y + (815.0f - hh) * ky, r.x + (1370.0f + hw) * kx,
         r.y + (815.0f + hh) * ky, 0, 0, 1, 1, 255, 255, 255, SKR_MODE_EXTERNAL_RAW);
    // This overwrites the list's triangles in the vertex buffer, which is why the preview is drawn
    // after the sweeps.
    upload(t, sizeof t);
    bind_texture(SKR_UNIT_NATIVE, preview_tex);
    enable(GL_DEPTH_TEST, 0, state.depth_test);
    set_depth_write(0);
    enable(GL_SCISSOR_TEST, 0, state.scissor);
    enable(GL_BLEND, 1, state.blend);
    set_factors(GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw_triangles(t, 0, 2, 0);
    set_depth_write(1);
}

// Lower-case ASCII letters use the upper-case glyphs. The result can be null, and callers skip
// such a character.
const skr_hd_glyph* glyph_of(char c) {
    unsigned char u = (unsigned char)c;
    if (u >= 'a' && u <= 'z') u = (unsigned char)(u - 'a' + 'A');
    return skr_draw_hooks.hd_glyph(u);
}

// The main-menu captions in the HD font, over the art rectangle's virtual space.
void draw_captions(skr_rect r) {
    // Room for 32 glyphs per caption at two triangles each; n counts glyphs, not triangles.
    // Captions share one upload and one draw.
    static skr_triangle quads[SKR_MENU_CAPTIONS * 32 * 2];
    int n = 0;
    const float kx = r.w / 1920.0f, ky = r.h / 1080.0f;
    for (int c = 0; c < skr_menu_caption_count && c < SKR_MENU_CAPTIONS; c++) {
        const skr_menu_caption& cap = skr_menu_captions[c];
        const size_t len = strnlen(cap.text, sizeof cap.text - 1);
        // The caption is measured before it is placed, since the squeeze depends on the full
        // width. Characters without a glyph add nothing, here or in the drawing loop.
        float width = 0;
        for (size_t i = 0; i < len; i++) {
            const skr_hd_glyph* g = glyph_of(cap.text[i]);
            if (g) width += (float)g->advance * cap.scale / GLYPH_SCALE_DIVISOR;
        }
        const float limit =
            (c == CAPTION_WIDE_INDEX || len > CAPTION_LONG) ? CAPTION_WIDE_LIMIT : CAPTION_LIMIT;
        // A caption 315 wide with a limit of 252 gets 0.8. This scales the advance and the glyph
        // width but not the height, so long captions become narrower, not smaller.
        const float fit = width > limit ? limit / width : 1.0f;
        const uint8_t red = 128, green = cap.highlighted ? 105 : 128,
                      blue = cap.highlighted ? 24 : 128;
        float pen = cap.x;
        for (size_t i = 0; i < len; i++) {
            const skr_hd_glyph* g = glyph_of(cap.text[i]);
            if (!g) continue;
            const float step = (float)g->advance * cap.scale / GLYPH_SCALE_DIVISOR * fit;
            // Spaces and glyphs with an empty box need no quad but still move the pen.
            if (cap.text[i] != ' ' && g->right > g->left && g->bottom > g->top) {
                const float mid = (float)(g->left + g->right) * 0.5f;
                // The atlas has four texels per glyph unit, and the glyph is centred on centre_x.
                // With left 10, right 20 and centre_x 200 the texels run from 180 to 220, divided
                // by the atlas width of 1024.
                const float u0 = (((float)g->left - mid) * 4.0f + (float)g->centre_x) / 1024.0f;
                const float u1 = (((float)g->right - mid) * 4.0f + (float)g->centre_x) / 1024.0f;
                // The top lies 64 texels, or 16 units, above centre_y, and the bottom lies the
                // remaining height below it. A glyph 20 units high with centre_y 100 covers texels
                // 36 to 116, which is 80, or 20 times 4.
                const float v0 = ((float)g->centre_y - 64.0f) / 864.0f;
                const float v1 =
                    ((float)(g->bottom - g->top - 16) * 4.0f + (float)g->centre_y) / 864.0f;
                quad(&quads[n * 2], r.x + pen * kx, r.y + cap.y * ky, r.x + (pen + step) * kx,
                     r.y + (cap.y + cap.scale) * ky, u0, v0, u1, v1, red, green, blue,
                     SKR_MODE_FONT);
                n++;
            }
            pen += step;
        }
    }
    if (!n) return;
    upload(quads, (size_t)n * 2 * sizeof(skr_triangle));
    bind_texture(SKR_UNIT_FONT, skr_gl.hd_font_texture);
    enable(GL_DEPTH_TEST, 0, state.depth_test);
    enable(GL_SCISSOR_TEST, 0, state.scissor);
    enable(GL_BLEND, 1, state.blend);
    set_factors(GL_FUNC_ADD, GL_ONE, GL_SRC1_COLOR);
    // The mode left by the last run of the list would otherwise still apply to the captions.
    set_sabr(-1);
    draw_triangles(quads, 0, n * 2, 0);
}

// Original-assets 2D screens on a wide frame: the columns beside the 4:3 picture are black.
void clear_side_bars(skr_rect d, skr_rect a) {
    const skr_side_bands b = skr_bands_beside(d, a, skr_fw, skr_fh);
    const long left = b.left, right = b.right;
    // glClear ignores the viewport but obeys the scissor, so the box is what confines each clear
    // to its column.
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    if (left > 0) {
        glScissor(0, 0, (GLsizei)left, skr_fh);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (right > 0) {
        glScissor(skr_fw - (GLint)right, 0, (GLsizei)right, skr_fh);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    // The scissor was switched without enable(), so the cache is told by hand.
    state.scissor = 0;
}
} // namespace

skr_draw_hooks_t skr_draw_hooks = {
    zero, zero, zero, zero, zero, zero, zero_i32, no_track, no_name, current_drawable, no_glyph,
};

void skr_draw_hooks_set_defaults(void) {
    skr_draw_hooks = {
        zero, zero, zero, zero, zero, zero, zero_i32, no_track, no_name, current_drawable, no_glyph,
    };
}

// Clears the names without deleting anything, so it suits objects that are already gone with their
// context; in a living context they would leak. The panorama copy is ordinary memory and stays.
// Debug settings are read again at the next list, and the warm-up runs again.
void skr_draw_forget(void) {
    dbgsemi = -1;
    depth_stats = -1;
    stats_calls = 0;
    warmed = false;
    vbo_capacity = 0;
    preview_tex = 0;
    preview_named = false;
    preview_name[0] = 0;
    multiplayer_art[0] = multiplayer_art[1] = 0;
    low_fbo = low_tex = 0;
    low_w = low_h = 0;
    depth_tex[0] = depth_tex[1] = 0;
    depth_w[0] = depth_w[1] = depth_h[0] = depth_h[1] = 0;
}

// Turns a box in list coordinates into target pixels; a must have a non-zero size. Edges round
// outward so that no partly covered pixel is lost, and y is flipped because GL counts from the
// bottom. With a of 320 x 240 at 0, 0 and a target of 960 x 720, x 10 to 101 and y 20 to 60 give
// left 30, bottom 540, width 273, height 120.
void skr_gl_scissor_box(float x0, float y0, float x1, float y1, skr_rect a, int tw, int th,
                        int32_t box[4]) {
    const float sx = (float)tw / a.w, sy = (float)th / a.h;
    const int32_t left = (int32_t)std::floor((x0 - a.x) * sx);
    const int32_t right = (int32_t)std::ceil((x1 - a.x) * sx);
    const int32_t top = (int32_t)std::floor((y0 - a.y) * sy);
    const int32_t bottom = (int32_t)std::ceil((y1 - a.y) * sy);
    box[0] = left;
    box[1] = th - bottom;
    box[2] = right - left > 0 ? right - left : 0;
    box[3] = bottom - top > 0 ? bottom - top : 0;
}

void skr_draw_list(const skr_command_list* list, skr_rect d) {
    if (!list || skr_fw <= 0 || skr_fh <= 0 || !skr_gl.prog) return;
    // The caller chooses the target by binding it. Its name is kept because the split binds
    // another frame buffer and must return to this one.
    GLint bound = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    const GLuint frame = (GLuint)bound;
    int dw = 0, dh = 0;
    skr_draw_hooks.drawable_size(&dw, &dh);

    bind_shared_textures();
    const skr_rect a = skr_area_rect(d, cfg.aspect, dw, dh);
    const skr_rect r = skr_art_rect(d, a, cfg.original_assets);

    // 3D content, full-screen art, race frames
    bool terrain = false, fullscreen_art = false;
    for (int32_t i = 0; i < list->count; i++) {
        const uint16_t f = list->tris[i].v[0].flags;
        terrain = terrain || (f & SKR_FLAG_TERRAIN);
        fullscreen_art = fullscreen_art || (f & SKR_FLAG_FULLSCREEN_ART);
    }
    const bool custom = skr_draw_hooks.track_mods_active() != 0;
    // Terrain marks a 3D frame. A custom track may lack that flag, so there a mesh or more than 50
    // triangles will do, unless full-screen art is shown.
    const bool has_3d =
        terrain || (custom && !fullscreen_art &&
                    (list->mesh_count > 0 || list->count > RACE_THRESHOLD_TRIANGLES));
    // A race picture ends the loading screen. This list has already bound its textures above, so
    // the change takes effect from the next one.
    if (has_3d && !fullscreen_art) {
        skr_pictures.loading_active = 0;
        skr_pictures.loading_active_idx = -1;
        skr_converted[SKR_CONVERTED_LOADING].ready = 0;
    }

    // the low-resolution split
    int lines = settings_res_lines(dh);
    // The 3D part never gets fewer lines than the original picture has.
    if (lines < (int)d.h) lines = (int)d.h;
    int32_t last_3d = -1;
    // A split pays off just when the target is smaller than the frame. If no triangle counts as
    // 3D, last_3d stays -1 and the list is drawn in one sweep.
    if ((cfg.preset == SETTINGS_PRESET_CLASSIC || cfg.preset == SETTINGS_PRESET_PERFORMANCE) &&
        has_3d && lines < skr_fh) {
        for (int32_t i = 0; i < list->count; i++)
            if (list->keys[i].mesh != 0 || (list->keys[i].cls & CLASS_3D_BITS)) last_3d = i;
    }
    const bool split = last_3d >= 0;
    const int dith = has_3d ? cfg.dither : 0;

    // the wide-screen adaptation
    const skr_triangle* tris = list->tris;
    skr_wide_input wi = {};
    wi.d = d;
    wi.a = a;
    wi.r = r;
    wi.aspect = cfg.aspect;
    wi.original_assets = cfg.original_assets;
    const bool main_menu = skr_draw_hooks.main_menu_is_active() != 0;
    wi.menu_track_preview = main_menu && skr_draw_hooks.track_mods_selected() >= 0;
    wi.multiplayer_menu = skr_draw_hooks.multiplayer_menu_active();
    wi.main_menu_overlay = skr_draw_hooks.main_menu_overlay_active();
    wi.custom_track = custom;
    wi.has_3d = has_3d;
    wi.fullscreen_art = fullscreen_art;
    if (skr_wide_wanted(wi)) {
        // Just the vertices are changed; the keys are still read from the list, so the adaptation
        // must keep the number and order of triangles.
        skr_triangle* copy = const_cast<skr_triangle*>(panorama_copy(list));
        skr_wide_adapt(wi, copy, list->count);
        tris = copy;
    }

    // upload
    glUseProgram(skr_gl.prog);
    glBindVertexArray(skr_gl.vao);
    glBindBuffer(GL_ARRAY_BUFFER, skr_gl.vbo);
    set_area(a);
    want.filt = cfg.filter;
    want.dith = dith;
    upload(tris, (size_t)list->count * sizeof(skr_triangle));

    if (dbgsemi < 0) {
        const char* v = platform_env_get("SK_DBGSEMI");
        dbgsemi = v ? std::atoi(v) : 0;
    }
    // Comes after the direct glUseProgram, so the cache does not claim a program that is not in
    // use. It also turns the scissor off before the clears and the copy below, which would be
    // clipped by it.
    state_off();

    // targets and depth
    list_draw ld = {list, tris, d, a, skr_fw, skr_fh, has_3d, split, last_3d};
    if (split) {
        const float ratio = wide_aspect() ? skr_aspect_ratio(cfg.aspect, dw, dh) : 0.0f;
        const int lh = lines > 1 ? lines : 1;
        // A wide picture takes its width from the aspect ratio, others from the original picture.
        // 480 lines give 853 columns at 16:9, and 640 when d is 320 x 240.
        long lw = ratio > 0 ? std::lround(ratio * (float)lh) : std::lround(d.w * (float)lh / d.h);
        if (lw < 1) lw = 1;
        begin_low_target(frame, (int)lw, lh, list->cleared != 0);
        ld.tw = (int)lw;
        ld.th = lh;
    } else {
        glViewport(0, 0, skr_fw, skr_fh);
    }
    // The depth texture goes to whichever frame buffer is bound, so the low target has to be bound
    // first, and the sizes must be those of that target.
    if (list->native) attach_depth(split ? 1 : 0, ld.tw, ld.th);

    if (!warmed && list->count > 0) {
        warmed = true;
        warm_up();
        // The warm-up calls GL directly, so the cache has to be brought back in line before the
        // first run.
        state_off();
    }
    log_depth_stats(list);

    sweep(ld, 1);
    if (split) {
        detach_depth();
        // Runs may have left a scissor box on, and it would cut the enlarged copy that follows.
        state_off();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, low_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frame);
        glBlitFramebuffer(0, 0, ld.tw, ld.th, 0, 0, skr_fw, skr_fh, GL_COLOR_BUFFER_BIT,
                          cfg.smooth ? GL_LINEAR : GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, frame);
        glViewport(0, 0, skr_fw, skr_fh);
        set_area(a);
        // The second sweep draws the sharp overlays at full size, without the dithering of the 3D
        // part.
        want.dith = 0;
        ld.tw = skr_fw;
        ld.th = skr_fh;
        sweep(ld, 2);
    }

    // the PC additions
    if (main_menu) {
        refresh_preview();
        if (preview_tex) {
            set_area(a);
            draw_preview(r);
        }
    }
    if ((skr_draw_hooks.main_menu_overlay_active() || skr_draw_hooks.pc_options_overlay_active()) &&
        skr_menu_caption_count > 0 && skr_gl.hd_font_texture) {
        set_area(a);
        draw_captions(r);
    }
    if (cfg.original_assets && wide_aspect() && !has_3d) clear_side_bars(d, a);

    // restore
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthFunc(GL_LESS);
    glClearDepth(1.0);
    glBlendEquation(GL_FUNC_ADD);
    // The frame buffer belongs to the caller, so it gets its depth attachment removed; in a split
    // frame this was done before the enlarged copy.
    if (list->native && !split) detach_depth();
    glUseProgram(skr_gl.prog);
    // Other code may change GL before the next list, so nothing is remembered about its state.
    state = gl_cache{};
}

// Deletes the textures, so the context they belong to must be current. With the names back at 0,
// multiplayer_artwork loads the pictures again when they are next needed.
void skr_draw_drop_artwork(void) {
    for (uint32_t& t : multiplayer_art) {
        if (t) glDeleteTextures(1, &t);
        t = 0;
    }
}
