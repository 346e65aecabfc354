// skr_present: one presented frame, in a fixed order of steps: the frame size, the list
// that belongs on screen, its display area's image, the VRAM mirror, the draw, the side
// softening of widened 2D screens, screenshot and diagnostics, the window box through the
// post-process chain, the multiplayer menu and overlay pictures, and the swap.
#include <SDL.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "runtime/core/cpu.h"
#include "runtime/gfx/skr/art.h"
#include "runtime/gfx/skr/post.h"
#include "runtime/gfx/skr/present.h"
#include "runtime/platform/clock.h"
#include "runtime/settings/settings_model.h"

// Turns the renderer's command lists into the picture in the window. skr_present picks the list
// that covers the display area and draws it into one of several cached images, or reuses that
// image when the list has not changed; skr_cur_fbo and skr_cur_tex name the current result from
// step to step. soften_sides may replace that result with a blurred copy, and post-processing then
// carries it into the window, where menu and overlay go on top before the swap. skr_init has to
// come first, and skr_present_forget has to run whenever the context is new.
uint64_t skr_t_up = 0, skr_t_swap = 0;
uint32_t skr_cur_fbo = 0, skr_cur_tex = 0;
const skr_command_list* skr_shown_list = nullptr;
int skr_shown_area = -1;

namespace {
constexpr int BLUR_UNIT = 2;
// A step in texture coordinates, so the blur grows with the frame: the outermost tap lies 4 *
// 0.018 = 0.072 of the height away, about 78 lines at 1080.
constexpr float BLUR_STEP = 0.018f;
constexpr int SOFTEN_MIN_HEIGHT = 480;

// One VRAM display area's images: [0] the current one, [1] the one before.
struct area_entry {
    // The pair trades places when a new generation arrives, so index 0 is the target and index 1
    // the picture before it.
    uint32_t fbo[2], tex[2];
    int in_use;
    // The home corner of the list this entry serves; area_for finds entries by it.
    int32_t x0, y0;
    int tw, th; // the size the textures were made for
    // has_image covers [0] and had_image covers [1]; while they are 0 the textures' contents must
    // not be shown or copied.
    int has_image, had_image;
    // The triangle count at the last draw. A list can grow within one generation, so skr_present
    // compares both before it reuses the image.
    int32_t tris;
    uint32_t generation;
    int art, had_art; // the image shows full-screen HD art
    // The value of use_clock at the last use; the smallest one is evicted first.
    uint64_t stamp;
};
area_entry areas[SKR_AREAS];
uint64_t use_clock = 0;
uint32_t seen_capture_resets = 0; // skr_capture_resets when the images were last checked

uint32_t displayed_race_sequence = 0;
uint32_t blur_program = 0, blur_fbo = 0, blur_tex = 0;
int blur_w = 0, blur_h = 0;
uint32_t mp_tex = 0, mp_version = 0;
// Separate from the version, because a first picture of version 0 would otherwise equal the
// initial mp_version and not be sent.
bool mp_uploaded = false;
uint32_t overlay_px[SKR_OVERLAY_W * SKR_OVERLAY_H];

// Nine taps along the vertical axis.
const char* const blur_fs = R"(#version 330 core
in vec2 uv;
uniform sampler2D src;
uniform float step_v;
out vec4 o;
void main() {
    const float w[5] = float[5](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);
    vec3 c = texture(src, uv).rgb * w[0];
    for (int k = 1; k < 5; k++) {
        vec2 off = vec2(0.0, float(k) * step_v);
        c += texture(src, uv + off).rgb * w[k];
        c += texture(src, uv - off).rgb * w[k];
    }
    o = vec4(c, 1.0);
}
)";

// The functions from here on are the defaults of skr_present_hooks. They answer that there is no
// page, menu, overlay or notice, so skr_present can call each hook without testing it first.
void draw_default(const skr_command_list* list, skr_rect d) { skr_draw_list(list, d); }
const uint32_t* no_picture(void) { return nullptr; }
int closed(void) { return 0; }
void no_render(uint32_t*) {}
void nobody_told(const char*, int) {}
int no_notice(uint32_t*) { return 0; }
uint32_t no_version(void) { return 0; }
void swap_window(SDL_Window* window) {
    if (window) SDL_GL_SwapWindow(window);
}

bool wide_aspect(void) { return skr_wide_aspect(cfg.aspect); }

skr_rect rect_of(const gpu_display& d) {
    return {(float)d.x, (float)d.y, (float)d.width, (float)d.height};
}

// D's four corners lie in the list's home rectangle.
bool covers(const skr_command_list& l, const gpu_display& d) {
    // Home bounds are inclusive, hence the -1: a display at 0 that is 320 wide ends at 319 and
    // fits a home of 0..319.
    return l.home_valid && d.x >= l.home_x0 && d.y >= l.home_y0 &&
           d.x + d.width - 1 <= l.home_x1 && d.y + d.height - 1 <= l.home_y1;
}

bool has_flag(const skr_command_list& l, uint16_t flag) {
    for (int32_t i = 0; i < l.count; i++)
        if (l.tris[i].v[0].flags & flag) return true;
    return false;
}

// A live list that shows full-screen HD art over 2D only.
bool art_screen(const skr_command_list& l) {
    return has_flag(l, SKR_FLAG_FULLSCREEN_ART) && l.mesh_count == 0 &&
           !has_flag(l, SKR_FLAG_TERRAIN);
}

struct choice {
    const skr_command_list* list;
    const uint16_t* picture; // the VRAM it is shown with
    uint32_t serial;         // 0 for the live VRAM, else the snapshot's
    const char* name;        // "F", "C" or "sin-lista"
};

// Finds the list for display d in three rounds: a live list showing full-screen art, then the
// newest published list, then any live list that covers d. A published list comes with its own
// VRAM snapshot, a live one with the current VRAM. If nothing covers d, or d is empty, the list is
// null and only VRAM is shown.
choice choose_list(const gpu_display& d) {
    choice c = {nullptr, gpu_vram, 0, "sin-lista"};
    if (d.width <= 0 || d.height <= 0) return c;
    skr_command_list* live[2] = {skr_order[SKR_F], skr_order[SKR_C]};
    for (skr_command_list* l : live)
        if (covers(*l, d) && art_screen(*l)) return {l, gpu_vram, 0, l == live[0] ? "F" : "C"};
    int best = -1;
    for (int i = 0; i < SKR_PUBLICATIONS; i++) {
        const skr_publication& p = skr_publications[i];
        // Entries without a snapshot or with nothing to draw are passed over, so an empty
        // publication cannot hide an older one that has content.
        if (!p.valid || !p.vram || (p.list.count == 0 && p.list.mesh_count == 0)) continue;
        if (!covers(p.list, d)) continue;
        // The highest sequence wins; on equal numbers the lower index stays.
        if (best < 0 || p.sequence > skr_publications[best].sequence) best = i;
    }
    if (best >= 0) {
        const skr_publication& p = skr_publications[best];
        return {&p.list, p.vram, p.vram_serial, "C"};
    }
    for (skr_command_list* l : live)
        if (covers(*l, d)) return {l, gpu_vram, 0, l == live[0] ? "F" : "C"};
    return c;
}

void texture_params(void) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void check_complete(void) {
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        std::fprintf(stderr, "skr: FBO %dx%d incompleto\n", skr_fw, skr_fh);
}

// Leaves the VRAM unit active. Code that binds other textures selects its unit first, or it would
// displace the mirror.
void bind_vram(void) {
    glActiveTexture(GL_TEXTURE0 + SKR_UNIT_VRAM);
    glBindTexture(GL_TEXTURE_2D, skr_gl.vramtex);
}

// The frame texture at the frame size, attached to fbo.
void resize_frame(void) {
    // Unit 0 is chosen because skr_gl_color_target overwrites the binding of the active unit.
    glActiveTexture(GL_TEXTURE0);
    skr_gl_color_target(skr_gl.fbo, skr_gl.fbotex, skr_fw, skr_fh);
    check_complete();
}

// The entry for a list's home corner: the one in use for it, else the free one with the
// lowest index, else the least recently used one (the lower index on a tie).
int area_for(const skr_command_list& l) {
    int at = -1;
    for (int i = 0; i < SKR_AREAS && at < 0; i++)
        if (areas[i].in_use && areas[i].x0 == l.home_x0 && areas[i].y0 == l.home_y0) at = i;
    if (at < 0) {
        for (int i = 0; i < SKR_AREAS && at < 0; i++)
            if (!areas[i].in_use) at = i;
        if (at < 0) {
            at = 0;
            for (int i = 1; i < SKR_AREAS; i++)
                if (areas[i].stamp < areas[at].stamp) at = i;
        }
        area_entry& e = areas[at];
        e.in_use = 1;
        e.x0 = l.home_x0;
        e.y0 = l.home_y0;
        // A taken-over entry keeps its textures but not their contents, which belong to another
        // corner of VRAM.
        e.has_image = e.had_image = 0;
        e.art = e.had_art = 0;
        e.tris = 0;
        e.generation = 0;
    }
    area_entry& e = areas[at];
    e.stamp = ++use_clock;
    // Also true for an entry used for the first time. New storage has no picture in it, so both
    // image flags drop and prepare_image clears instead of copying.
    if (e.tw != skr_fw || e.th != skr_fh || !e.fbo[0] || !e.fbo[1]) {
        area_tex(&e.fbo[0], &e.tex[0]);
        area_tex(&e.fbo[1], &e.tex[1]);
        e.tw = skr_fw;
        e.th = skr_fh;
        e.has_image = e.had_image = 0;
        e.art = e.had_art = 0;
    }
    return at;
}

void clear_black(void) {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Step 5: the image the list is drawn over.
void prepare_image(const skr_command_list* list, int at) {
    if (at < 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, skr_cur_fbo);
        glViewport(0, 0, skr_fw, skr_fh);
        clear_black();
        return;
    }
    area_entry& e = areas[at];
    // The swap happens once per generation. If a list of 100 triangles returns with 140 under the
    // same generation, [1] still holds the picture before it, and all 140 are drawn over a fresh
    // copy of that.
    if (e.generation != list->generation) {
        if (e.has_image) {
            std::swap(e.fbo[0], e.fbo[1]);
            std::swap(e.tex[0], e.tex[1]);
        }
        e.had_image = e.has_image;
        e.had_art = e.art;
        e.generation = list->generation;
    }
    // Set again after a possible swap; the names skr_present took from the entry may now be those
    // of the old image.
    skr_cur_fbo = e.fbo[0];
    skr_cur_tex = e.tex[0];
    glBindFramebuffer(GL_FRAMEBUFFER, skr_cur_fbo);
    glViewport(0, 0, skr_fw, skr_fh);
    // An image built on the previous one inherits its art mark, unless the list is native; a list
    // with art of its own sets the mark in any case.
    int art = e.had_image && !list->cleared ? e.had_art : 0;
    if (list->native) art = 0;
    if (has_flag(*list, SKR_FLAG_FULLSCREEN_ART)) art = 1;
    e.art = art;
    if (!e.had_image || list->cleared) {
        clear_black();
        return;
    }
    // The scissor test also clips blits, and a leftover rectangle would copy only part of the
    // image.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, e.fbo[1]);
    glBlitFramebuffer(0, 0, skr_fw, skr_fh, 0, 0, skr_fw, skr_fh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Binding the read side has split the two targets; this joins them again for the draw.
    glBindFramebuffer(GL_FRAMEBUFFER, skr_cur_fbo);
}

// Step 6, without triangles to draw (or under a CPU upload): the VRAM picture of D.
void draw_vram_strip(const gpu_display& d, int dw, int dh) {
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glUseProgram(skr_gl.bgprog);
    glUniform4f(skr_gl.bg_area, (float)d.x, (float)d.y, (float)d.width, (float)d.height);
    glUniform1i(skr_gl.bg_d24, d.depth24 ? 1 : 0);
    glBindVertexArray(skr_gl.bgvao);
    bind_vram();
    const bool narrowed = cfg.original_assets && wide_aspect();
    if (narrowed) {
        // the 4:3 picture between black columns
        const skr_rect dr = rect_of(d);
        const skr_rect a = skr_area_rect(dr, cfg.aspect, dw, dh);
        clear_black();
        const skr_side_bands b = skr_bands_beside(dr, a, skr_fw, skr_fh);
        // The viewport shrinks by the bands on each side. In a 1920 x 1080 frame with 240 left and
        // right, the picture is 1440 wide, starting at 240.
        glViewport((GLint)b.left, (GLint)b.bottom, (GLsizei)(skr_fw - b.left - b.right),
                   (GLsizei)(skr_fh - b.top - b.bottom));
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The draws that follow expect the full frame.
    if (narrowed) glViewport(0, 0, skr_fw, skr_fh);
    glBindVertexArray(skr_gl.vao);
    glUseProgram(skr_gl.prog);
}

// Links the blur program on first need; after a failure it stays 0 and the softening is skipped.
// The two uniforms are kept by the program and need setting only once.
bool blur_ready(void) {
    if (blur_program) return true;
    blur_program = skr_gl_link(skr_strip_vs, blur_fs);
    if (!blur_program) return false;
    glUseProgram(blur_program);
    glUniform1i(glGetUniformLocation(blur_program, "src"), BLUR_UNIT);
    glUniform1f(glGetUniformLocation(blur_program, "step_v"), BLUR_STEP);
    return true;
}

// What lies beside D is a 2D background picture (textured) widened past a side of D, and no
// 3D triangle reaches there: the softening blurs a widened picture's continuation, never a
// flat background (nothing to soften), a 3D scene's own picture (a race whose frame holds no
// terrain: its cars and the objects beside the road) nor the quads that cross the frame (the
// split screen's divider), which it would smear into faded, striped copies.
bool widened_background_beside(const skr_command_list& l, skr_rect d, skr_rect a) {
    skr_wide_input in = {};
    in.d = d;
    in.a = a;
    in.aspect = cfg.aspect;
    bool background = false;
    for (int32_t i = 0; i < l.count; i++) {
        const skr_triangle& t = l.tris[i];
        float x0 = t.v[0].x, x1 = x0, y0 = t.v[0].y, y1 = y0;
        for (const skr_vertex& v : t.v) {
            x0 = std::fmin(x0, v.x), x1 = std::fmax(x1, v.x);
            y0 = std::fmin(y0, v.y), y1 = std::fmax(y1, v.y);
        }
        const bool beyond = x0 < d.x || x1 > d.x + d.w || y0 < d.y || y1 > d.y + d.h;
        // One such triangle settles the answer, which is why the loop runs on after a background
        // has been found.
        if ((l.keys[i].cls & SKR_CLASS_DEPTH) && beyond) return false;
        if (!background && (t.v[0].mode & SKR_MODE_TEXTURED) && skr_wide_background(in, t) &&
            (x0 <= d.x || x1 >= d.x + d.w))
            background = true;
    }
    return background;
}

// Step 7: the parts of a widened 2D frame outside D, blurred.
void soften_sides(const skr_command_list* list, int at, const gpu_display& d, int dw, int dh) {
    if (!wide_aspect() || !list || list->count == 0) return;
    if (has_flag(*list, SKR_FLAG_TERRAIN) || has_flag(*list, SKR_FLAG_FULLSCREEN_ART)) return;
    if (at >= 0 && areas[at].art) return;
    if (skr_draw_hooks.track_mods_active() || cfg.original_assets) return;
    if (cfg.preset == SETTINGS_PRESET_PERFORMANCE || skr_fh <= SOFTEN_MIN_HEIGHT) return;
    const skr_rect dr = rect_of(d);
    const skr_rect a = skr_area_rect(dr, cfg.aspect, dw, dh);
    // The widened area equals the display, so nothing lies beside it.
    if (std::fabs(a.w - dr.w) < 0.01f && std::fabs(a.h - dr.h) < 0.01f) return;
    if (!widened_background_beside(*list, dr, a)) return;
    if (!blur_ready()) return;
    if (!blur_fbo || blur_w != skr_fw || blur_h != skr_fh) {
        bl_target(&blur_fbo, &blur_tex, skr_fw, skr_fh);
        blur_w = skr_fw;
        blur_h = skr_fh;
        if (skr_gl.hd_font_texture) { // bl_target works on the font's unit
            glActiveTexture(GL_TEXTURE0 + SKR_UNIT_FONT);
            glBindTexture(GL_TEXTURE_2D, skr_gl.hd_font_texture);
        }
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, skr_cur_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, blur_fbo);
    // The whole frame is copied first and the blur then overwrites only the bands, so the middle
    // stays sharp.
    glBlitFramebuffer(0, 0, skr_fw, skr_fh, 0, 0, skr_fw, skr_fh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, blur_fbo);
    glViewport(0, 0, skr_fw, skr_fh);
    glActiveTexture(GL_TEXTURE0 + BLUR_UNIT);
    // Reads from the current image and writes to the copy; sampling the texture being drawn to
    // would give undefined results.
    glBindTexture(GL_TEXTURE_2D, skr_cur_tex);
    glUseProgram(blur_program);
    glBindVertexArray(skr_gl.bgvao);
    const skr_side_bands side = skr_bands_beside(dr, a, skr_fw, skr_fh);
    const long left = side.left, right = side.right, top = side.top, bottom = side.bottom;
    // Each row is x, y, width, height counted from the lower left, so the top band starts at
    // skr_fh - top.
    const long bands[4][4] = {
        {0, 0, left, skr_fh},
        {skr_fw - right, 0, right, skr_fh},
        {0, skr_fh - top, skr_fw, top},
        {0, 0, skr_fw, bottom},
    };
    glEnable(GL_SCISSOR_TEST);
    for (const auto& b : bands) {
        if (b[2] <= 0 || b[3] <= 0) continue;
        glScissor((GLint)b[0], (GLint)b[1], (GLsizei)b[2], (GLsizei)b[3]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    glDisable(GL_SCISSOR_TEST);
    glActiveTexture(GL_TEXTURE0);
    bind_vram();
    glBindVertexArray(skr_gl.vao);
    glUseProgram(skr_gl.prog);
    // Later steps take the blurred copy. The area's own image stays unblurred, so reusing it next
    // frame does not blur it twice.
    skr_cur_fbo = blur_fbo;
    skr_cur_tex = blur_tex;
}


// Step 13: the multiplayer menu's 1920 x 1080 picture in a 16:9 box inside the window box.
void draw_multiplayer_menu(const uint32_t* picture, const int32_t box[4]) {
    glActiveTexture(GL_TEXTURE0 + SKR_UNIT_OVERLAY);
    if (!mp_tex) {
        glGenTextures(1, &mp_tex);
        glBindTexture(GL_TEXTURE_2D, mp_tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, SKR_MP_MENU_W, SKR_MP_MENU_H, 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, nullptr);
        texture_params();
        mp_uploaded = false;
    }
    glBindTexture(GL_TEXTURE_2D, mp_tex);
    const uint32_t v = skr_present_hooks.multiplayer_version();
    // The picture is sent only when its version changed or the texture is new; on other frames the
    // stored one is drawn again.
    if (!mp_uploaded || v != mp_version) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, SKR_MP_MENU_W, SKR_MP_MENU_H, GL_BGRA,
                        GL_UNSIGNED_BYTE, picture);
        mp_version = v;
        mp_uploaded = true;
    }
    glActiveTexture(GL_TEXTURE0);
    int w = box[2], h = box[3];
    // Whole-number comparison of w / h with 16 / 9. A 1440 x 1080 box gives 1440 x 810, placed 135
    // lines down; one of 2560 x 1080 gives 1920 x 1080, placed 320 to the right.
    if (w * 9 > h * 16)
        w = h * 16 / 9;
    else
        h = w * 9 / 16;
    skr_draw_picture(mp_tex, box[0] + (box[2] - w) / 2, box[1] + (box[3] - h) / 2, w, h, 1);
}

// Step 14: the settings overlay, or else a custom track's notice; over either, the notice of
// files that could not be written.
void draw_overlay(int W, int H) {
    bool shown = false;
    if (skr_present_hooks.settings_overlay_open()) {
        // The buffer outlives the frame, so it is zeroed before each render or the last picture
        // would show through.
        std::memset(overlay_px, 0, sizeof overlay_px);
        skr_present_hooks.settings_overlay_render(overlay_px);
        shown = true;
    } else if (skr_draw_hooks.track_mods_active()) {
        std::memset(overlay_px, 0, sizeof overlay_px);
        shown = skr_present_hooks.track_notice(overlay_px) != 0;
    }
    if (skr_present_hooks.files_notice_open()) {
        // Cleared only when nothing has been drawn yet, which keeps the overlay or track notice
        // beneath this one.
        if (!shown) std::memset(overlay_px, 0, sizeof overlay_px);
        skr_present_hooks.files_notice_render(overlay_px);
        shown = true;
    }
    if (!shown) return;
    skr_overlay_upload(overlay_px);
    int32_t box[4];
    skr_overlay_box(W, H, box);
    skr_draw_picture(skr_gl.ovtex, box[0], box[1], box[2], box[3], 1);
}

void window_drawable(SDL_Window* window, int dw, int dh, int* W, int* H) {
    *W = dw;
    *H = dh;
    // Without a window the size from the drawable_size hook stands.
    if (window) SDL_GL_GetDrawableSize(window, W, H);
}

} // namespace

// The entries are matched by position, so their order has to follow the struct's members, and the
// same list in skr_present_hooks_set_defaults must change with it.
skr_present_hooks_t skr_present_hooks = {
    draw_default, no_picture, closed, no_render, no_notice, no_picture, no_version, swap_window, closed, no_render,
    nobody_told,
};

void skr_present_hooks_set_defaults(void) {
    skr_present_hooks = {
        draw_default, no_picture, closed, no_render, no_notice, no_picture, no_version, swap_window, closed, no_render,
        nobody_told,
    };
}

// Fits the largest centred box of the wanted shape into the window. At 4:3, a 1920 x 1080 window
// gives 1440 x 1080 at x 240; at 16:9, one of 1280 x 1024 gives 1280 x 720 at y 152. An empty
// window yields the full box before anything is divided by h.
void skr_window_box(int aspect, int w, int h, int32_t box[4]) {
    const float a = skr_aspect_ratio(aspect, w, h);
    box[0] = 0;
    box[1] = 0;
    box[2] = w;
    box[3] = h;
    if (w <= 0 || h <= 0) return;
    if ((float)w / (float)h > a) {
        box[2] = (int32_t)std::lround(a * (float)h);
        box[0] = (w - box[2]) / 2;
    } else {
        box[3] = (int32_t)std::lround((float)w / a);
        box[1] = (h - box[3]) / 2;
    }
}

// Chooses the height first and derives the width from it. For a 320 x 240 display, a 720-line
// setting and a 1080-line drawable, MODERN and CUSTOM keep 720 and other presets rise to 1080. At
// 1080 the width is 1440 from the display's own shape, or 1920 with a wide ratio of 16:9.
void skr_frame_size(const gpu_display& d, int dw, int dh, int* fw, int* fh) {
    const int lines = settings_res_lines(dh);
    int h = lines;
    if (cfg.preset != SETTINGS_PRESET_MODERN && cfg.preset != SETTINGS_PRESET_CUSTOM)
        h = lines > dh ? lines : dh;
    // Not below the display's own lines, so no console line is lost; the next test keeps an empty
    // display at 1.
    if (h < d.height) h = d.height;
    if (h < 1) h = 1;
    long w;
    if (wide_aspect() && d.width > 0 && d.height > 0 && dw > 0 && dh > 0) {
        w = std::lround((float)h * skr_aspect_ratio(cfg.aspect, dw, dh));
    } else {
        w = d.height < 1 ? 1 : std::lround((double)d.width * h / d.height);
    }
    *fw = w < 1 ? 1 : (int)w;
    *fh = h;
}

// Makes the two names once and renews the storage at each call. It uses skr_fw and skr_fh, so the
// frame size must be settled before, and it ends with the VRAM mirror bound.
void area_tex(uint32_t* fbo, uint32_t* texture) {
    if (!*fbo) {
        glGenFramebuffers(1, fbo);
        glGenTextures(1, texture);
    }
    glActiveTexture(GL_TEXTURE0);
    skr_gl_color_target(*fbo, *texture, skr_fw, skr_fh);
    check_complete();
    bind_vram();
}

namespace {
// After a console reset no image of the session before is drawn over or shown again.
void forget_stale_images(void) {
    if (seen_capture_resets == skr_capture_resets) return;
    seen_capture_resets = skr_capture_resets;
    // The textures stay for reuse; only the claims about their contents go, so an image with a
    // matching generation cannot be taken for the new session's.
    for (area_entry& e : areas) {
        e.has_image = e.had_image = 0;
        e.art = e.had_art = 0;
        e.tris = 0;
        e.generation = 0;
    }
}
} // namespace

// Runs the numbered steps for one frame and returns 0. The order is binding: the size comes before
// any image is prepared, the list before its area, and everything drawn to the window before the
// swap.
int skr_present(SDL_Window* window, const gpu_display* display, const char* shot) {
    // A null display becomes an empty one, for which choose_list returns no list.
    const gpu_display d = display ? *display : gpu_display{};
    forget_stale_images();
    const skr_rect dr = rect_of(d);
    int dw = 0, dh = 0;
    skr_draw_hooks.drawable_size(&dw, &dh);

    // 1. frame size
    int fw = 0, fh = 0;
    skr_frame_size(d, dw, dh, &fw, &fh);
    if (fw != skr_fw || fh != skr_fh) {
        skr_fw = fw;
        skr_fh = fh;
        resize_frame();
    }
    bind_vram();

    // 2. the list
    const choice c = choose_list(d);
    const skr_command_list* list = c.list;
    skr_shown_list = list;
    displayed_race_sequence =
        list && (list->generation & 0x80000000u) ? list->generation & 0x7FFFFFFFu : 0;

    // 3. the frame buffer
    int at = -1;
    skr_cur_fbo = skr_gl.fbo;
    skr_cur_tex = skr_gl.fbotex;
    // A list marked cpu gets no cached image; it is drawn over the VRAM picture in the plain frame
    // buffer.
    if (list && list->count > 0 && !list->cpu) {
        at = area_for(*list);
        skr_cur_fbo = areas[at].fbo[0];
        skr_cur_tex = areas[at].tex[0];
    }
    skr_shown_area = at;
    // Same generation and same count mean the image is still right, so the VRAM upload and the
    // draw are both skipped.
    const bool reuse = at >= 0 && areas[at].has_image &&
                       areas[at].generation == list->generation && areas[at].tris == list->count;

    if (!reuse) {
        // 4. VRAM
        const uint64_t t0 = platform_counter();
        // Before any drawing, because the triangles take their texels from this mirror.
        skr_vram_sync(c.picture, c.serial);
        skr_t_up += platform_counter() - t0;
        // 5. the image drawn over
        prepare_image(list, at);
        // 6. draw
        if (list && list->count > 0 && !list->cpu) {
            skr_present_hooks.draw_list(list, dr);
        } else {
            draw_vram_strip(d, dw, dh);
            if (list && list->cpu && list->count > 0) skr_present_hooks.draw_list(list, dr);
        }
        if (at >= 0) {
            areas[at].has_image = 1;
            areas[at].tris = list->count;
        }
    }

    // 7. side softening
    soften_sides(list, at, d, dw, dh);

    // 8. screenshot
    if (shot) {
        save_fbo(shot);
        psx_trace("skr: %s %s n=%d cpu=%d disp %d,%d %dx%d\n", shot, c.name, list ? list->count : 0,
                  list ? list->cpu : 0, d.x, d.y, d.width, d.height);
    }

    // 9. render diagnostic
    if (skr_render_diag_pending) {
        // Cleared first, so one request gives one report.
        skr_render_diag_pending = 0;
        skr_render_diag(list, d);
    }

    // 10. the PC options page
    if (const uint32_t* page = skr_present_hooks.pc_page_frame()) {
        skr_show_video(window, page, SKR_PC_PAGE_W, SKR_PC_PAGE_H);
        return 0;
    }

    // 11. window box
    int W = 0, H = 0;
    window_drawable(window, dw, dh, &W, &H);
    int32_t box[4];
    skr_window_box(cfg.aspect, W, H, box);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, W, H);
    // a plain copy into a box that covers the window leaves nothing of the clear to see
    const bool covered = box[0] == 0 && box[1] == 0 && box[2] == W && box[3] == H &&
                         skr_cur_tex && skr_fw > 0 && skr_fh > 0;
    if (!covered || !skr_post_fills_box()) clear_black();

    // 12. post-process, or the plain copy into the box
    skr_post_present(skr_cur_tex, skr_fw, skr_fh, box, cfg.smooth);
    // Bound again after post-processing, which works through frame buffers of its own; menu and
    // overlay must land in the window.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, W, H);
    glDisable(GL_SCISSOR_TEST);

    // 13. the multiplayer menu
    const uint32_t* lobby = skr_present_hooks.multiplayer_frame();
    if (lobby) draw_multiplayer_menu(lobby, box);

    // 14. overlay
    draw_overlay(W, H);
    glViewport(0, 0, W, H);

    // 15. the window as shown, for the multiplayer menu's screenshot
    if (shot && lobby) skr_save_window(shot, W, H);

    // 16. swap
    const uint64_t t0 = platform_counter();
    skr_present_hooks.swap(window);
    skr_t_swap += platform_counter() - t0;
    // Puts the mirror back on its unit for work done between frames.
    bind_vram();
    return 0;
}

// Widens a rectangle given as x, y, width, height for the current aspect and returns its edges
// instead of a size.
void skr_world_bounds(const int32_t rect[4], float* x0, float* y0, float* x1, float* y1) {
    int dw = 0, dh = 0;
    skr_draw_hooks.drawable_size(&dw, &dh);
    const skr_rect r = {(float)rect[0], (float)rect[1], (float)rect[2], (float)rect[3]};
    const skr_rect a = skr_area_rect(r, cfg.aspect, dw, dh);
    *x0 = a.x;
    *y0 = a.y;
    *x1 = a.x + a.w;
    *y1 = a.y + a.h;
}

void skr_view_bounds(float* out, uint32_t width, uint32_t height) {
    // Without the renderer nothing is widened, and the bounds are simply 0..width and 0..height.
    if (skr_active) {
        const int32_t rect[4] = {0, 0, (int32_t)width, (int32_t)height};
        skr_world_bounds(rect, &out[0], &out[1], &out[2], &out[3]);
        return;
    }
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = (float)width;
    out[3] = (float)height;
}

uint32_t skr_frame_sequence(void) { return displayed_race_sequence; }

double skr_present_take_times(double* upload_ms, double* swap_ms) {
    const uint64_t f = platform_counter_frequency();
    *upload_ms = f ? (double)skr_t_up * 1000.0 / (double)f : 0.0;
    *swap_ms = f ? (double)skr_t_swap * 1000.0 / (double)f : 0.0;
    skr_t_up = skr_t_swap = 0;
    return *upload_ms + *swap_ms;
}

// Forgets names without deleting them: they belong to a context that may be gone, and in the new
// one the same numbers could be other objects. skr_present_hooks is left as it is.
void skr_present_forget(void) {
    skr_fw = skr_fh = 0;
    std::memset(areas, 0, sizeof areas);
    use_clock = 0;
    // Counts resets up to now as seen, since the table has just been emptied.
    seen_capture_resets = skr_capture_resets;
    displayed_race_sequence = 0;
    blur_program = blur_fbo = blur_tex = 0;
    blur_w = blur_h = 0;
    mp_tex = mp_version = 0;
    mp_uploaded = false;
    skr_cur_fbo = skr_cur_tex = 0;
    skr_shown_list = nullptr;
    skr_shown_area = -1;
    skr_t_up = skr_t_swap = 0;
    skr_vram_forget();
    skr_diag_forget();
    skr_show_forget();
}
