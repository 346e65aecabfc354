// Full-window pictures in place of the game picture: video frames (the intro, the PC
// options page), the host's 640 x 480 overlays; and the session pause of the art textures.
#include <SDL.h>
#include <epoxy/gl.h>

#include <initializer_list>

#include "runtime/gfx/skr/art.h"
#include "runtime/gfx/skr/present.h"
#include "runtime/platform/clock.h"

namespace {
// Puts a picture on the window's own frame buffer, fitted and centred over black, then swaps.
// Video frames go through a texture kept here between calls, host overlays through the shared
// overlay texture, and both end in skr_draw_picture, which hands the program, vertex array and
// texture units back to the renderer. The session pause at the end releases art textures and makes
// the built-in ones again on resume.
uint32_t video_tex = 0;
// Size of the storage behind video_tex; 0 x 0 means none, which forces the next frame to allocate.
int video_w = 0, video_h = 0;


void drawable_of(SDL_Window* window, int* w, int* h) {
    *w = *h = 0;
    // Drawable pixels can differ from window units on high-density displays, and the viewport
    // needs pixels.
    if (window)
        SDL_GL_GetDrawableSize(window, w, h);
    else
        skr_draw_hooks.drawable_size(w, h);
}

void swap(SDL_Window* window) {
    const uint64_t t0 = platform_counter();
    skr_present_hooks.swap(window);
    skr_t_swap += platform_counter() - t0;
}
} // namespace

// The viewport alone places the picture, with y counted from the bottom. It isn't restored, and
// blending is off after a blended draw even if it was on before.
void skr_draw_picture(uint32_t texture, int x, int y, int w, int h, int blend) {
    glViewport(x, y, w, h);
    if (blend) {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glUseProgram(skr_gl.ovprog);
    glActiveTexture(GL_TEXTURE0 + SKR_UNIT_OVERLAY);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindVertexArray(skr_gl.bgvao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The overlay unit gets its usual texture back, so later draws don't sample the caller's
    // picture.
    glBindTexture(GL_TEXTURE_2D, skr_gl.ovtex);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(skr_gl.vao);
    glUseProgram(skr_gl.prog);
    if (blend) glDisable(GL_BLEND);
}

// Only replaces contents: the texture must already have storage of SKR_OVERLAY_W x SKR_OVERLAY_H,
// and pixels must hold that many 32-bit values.
void skr_overlay_upload(const uint32_t* pixels) {
    glActiveTexture(GL_TEXTURE0 + SKR_UNIT_OVERLAY);
    glBindTexture(GL_TEXTURE_2D, skr_gl.ovtex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, SKR_OVERLAY_W, SKR_OVERLAY_H, GL_BGRA, GL_UNSIGNED_BYTE,
                    pixels);
    glActiveTexture(GL_TEXTURE0);
}

// Largest centred 4:3 box as x, y, width, height. For 1920 x 1080, 5760 > 4320 gives w = 1440 and
// the box 240, 0, 1440, 1080; for 1080 x 1920, h = 810 and y = 555.
void skr_overlay_box(int W, int H, int32_t box[4]) {
    int w = W, h = H;
    if (W * 3 > H * 4)
        w = H * 4 / 3;
    else
        h = W * 3 / 4;
    box[0] = (W - w) / 2;
    box[1] = (H - h) / 2;
    box[2] = w;
    box[3] = h;
}

int skr_show_video(SDL_Window* window, const uint32_t* pixels, int width, int height) {
    // Null pixels end the video. Deleting a bound texture leaves its unit with texture 0, hence
    // the rebinding of the overlay texture.
    if (!pixels) {
        if (video_tex) glDeleteTextures(1, &video_tex);
        video_tex = 0;
        video_w = video_h = 0;
        glActiveTexture(GL_TEXTURE0 + SKR_UNIT_OVERLAY);
        glBindTexture(GL_TEXTURE_2D, skr_gl.ovtex);
        glActiveTexture(GL_TEXTURE0);
        return 0;
    }
    int W = 0, H = 0;
    drawable_of(window, &W, &H);
    if (W <= 0 || H <= 0 || width <= 0 || height <= 0) return 0;
    // the largest box of the picture's aspect, centred (64-bit products: no overflow)
    int bw = W, bh = (int)((int64_t)height * W / width);
    // A 320 x 240 frame in 1920 x 1080 first gets bh = 1440, too tall, so the height decides
    // instead: bw = 1440, bh = 1080.
    if (bh > H) {
        bw = (int)((int64_t)width * H / height);
        bh = H;
    }
    glActiveTexture(GL_TEXTURE0 + SKR_UNIT_OVERLAY);
    if (!video_tex) glGenTextures(1, &video_tex);
    glBindTexture(GL_TEXTURE_2D, video_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Storage is allocated only when the size changes; other frames overwrite it. The filter must
    // be set because the GL default expects mipmaps, and there are none here.
    if (width != video_w || height != video_h) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        video_w = width;
        video_h = height;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    }
    glActiveTexture(GL_TEXTURE0);

    // These switches are saved and put back around the draw; frame buffer 0 and the viewport are
    // left as set here.
    const GLboolean depth = glIsEnabled(GL_DEPTH_TEST), scissor = glIsEnabled(GL_SCISSOR_TEST),
                    blend = glIsEnabled(GL_BLEND), cull = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    // glClear obeys the scissor, which would otherwise leave old pixels in the bars.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    skr_draw_picture(video_tex, (W - bw) / 2, (H - bh) / 2, bw, bh, 0);
    if (depth) glEnable(GL_DEPTH_TEST);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (blend) glEnable(GL_BLEND);
    if (cull) glEnable(GL_CULL_FACE);
    swap(window);
    return 0;
}

// Unlike skr_show_video this restores nothing: scissor and depth test stay off and the clear
// colour stays black, so later drawing must set what it needs.
void skr_show_overlay(SDL_Window* window, const uint32_t* pixels) {
    if (!pixels) return;
    int W = 0, H = 0;
    drawable_of(window, &W, &H);
    if (W <= 0 || H <= 0) return;
    skr_overlay_upload(pixels);
    int32_t box[4];
    skr_overlay_box(W, H, box);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    skr_draw_picture(skr_gl.ovtex, box[0], box[1], box[2], box[3], 1);
    swap(window);
}

namespace {
// Zeroing each slot makes a repeated call harmless and marks it as empty.
void delete_builtin_art(void) {
    for (uint32_t& t : builtin_art_texture) {
        if (t) glDeleteTextures(1, &t);
        t = 0;
    }
}
} // namespace

// Nonzero releases the art textures, zero brings the built-in ones back; the converted ones are
// not remade here.
void skr_session_pause(int flag) {
    if (flag == 0) {
        // The art is made again from its files; textures still there (a resume without a
        // pause) are deleted first, or every round trip would leave them behind.
        delete_builtin_art();
        skr_gl_builtin_art_textures(skr_gl_max_texture_size());
        return;
    }
    delete_builtin_art();
    skr_draw_drop_artwork();
    for (int kind : {SKR_CONVERTED_ART, SKR_CONVERTED_LOADING}) {
        uint32_t& t = skr_converted_texture_name[kind];
        if (t) glDeleteTextures(1, &t);
        t = 0;
        // Cleared together with the texture name, so the entry no longer counts as ready once its
        // texture is gone.
        skr_converted[kind].ready = 0;
    }
}

// Makes no GL call: it drops the name without deleting the texture, so it suits a context that is
// already gone. The next video frame generates a new one.
void skr_show_forget(void) {
    video_tex = 0;
    video_w = video_h = 0;
}
