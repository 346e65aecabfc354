/*
 * Brings up a private X display, SDL video, a hidden window and a GL context, in that order, and
 * reads pixels back from it. A failing step in start records its reason and calls stop, which
 * takes down the context, window and video only as far as they were reached. The read-back helpers
 * and test_gl_target use whichever context is current, so start must have succeeded first.
 */
#include "tests/support/gl.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>

bool test_gl::start(int w, int h) {
    // Mesa's software driver stays loaded to the end of the process: unloaded at SDL_Quit,
    // the driver's own caches would look leaked to the sanitizer build's leak checker.
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                               "/usr/lib64/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
        if (::dlopen(driver, RTLD_NOW | RTLD_NODELETE)) break;
    for (const char* lib : {"libEGL_mesa.so.0", "libGLX_mesa.so.0"}) ::dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    const int display = xvfb.start("1024x768x24");
    if (display < 0) {
        reason = "Xvfb could not be started";
        stop();
        return false;
    }
    // Set before SDL_Init and the context's creation, which read these variables. They replace the
    // caller's own values, and removing WAYLAND_DISPLAY keeps the desktop's compositor out of
    // reach.
    std::string name = ":" + std::to_string(display);
    ::setenv("DISPLAY", name.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        // The message is copied before stop runs, as further SDL calls could change it.
        reason = std::string("no SDL video: ") + SDL_GetError();
        stop();
        return false;
    }
    video = true;
    // These attributes apply to what is created afterwards, so they precede the window.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    win = SDL_CreateWindow("test", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!win) {
        reason = std::string("no window: ") + SDL_GetError();
        stop();
        return false;
    }
    context = SDL_GL_CreateContext(win);
    if (!context) {
        reason = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
        stop();
        return false;
    }
    // The version comes as major times ten plus minor, so 3.3 is 33.
    if (epoxy_gl_version() < 33) {
        reason = "the context is older than OpenGL 3.3";
        stop();
        return false;
    }
    return true;
}

void test_gl::stop() {
    if (context) {
        SDL_GL_MakeCurrent(win, nullptr);
        SDL_GL_DeleteContext(context);
    }
    context = nullptr;
    if (win) SDL_DestroyWindow(win);
    win = nullptr;
    if (video) SDL_Quit();
    video = false;
    xvfb.stop();
}

std::vector<uint8_t> test_gl_read_rgba(int x, int y, int w, int h, int fb_h) {
    std::vector<uint8_t> up((size_t)w * h * 4);
    // Rows come without padding, as the w * 4 stride below expects; the setting stays in the
    // context.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // With fb_h 240, y 10 and h 20 this reads GL rows 210 to 229. Top-down row 10 is GL row 229,
    // the last one read, so the loop below reverses the rows.
    glReadPixels(x, fb_h - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, up.data());
    std::vector<uint8_t> down(up.size());
    for (int row = 0; row < h; row++)
        std::copy(up.begin() + (size_t)(h - 1 - row) * w * 4,
                  up.begin() + (size_t)(h - row) * w * 4, down.begin() + (size_t)row * w * 4);
    return down;
}

std::vector<uint16_t> test_gl_read_15(int x, int y, int w, int h, int fb_h) {
    std::vector<uint8_t> rgba = test_gl_read_rgba(x, y, w, h, fb_h);
    std::vector<uint16_t> out((size_t)w * h);
    // Red takes bits 0 to 4, green 5 to 9 and blue 10 to 14; alpha is dropped. For example (255,
    // 128, 8) gives 31 + (16 << 5) + (1 << 10) = 0x061F.
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (uint16_t)(rgba[i * 4] >> 3 | (rgba[i * 4 + 1] >> 3) << 5 |
                            (rgba[i * 4 + 2] >> 3) << 10);
    return out;
}

bool test_gl_target::make(int width, int height) {
    w = width;
    h = height;
    GLint before = 0; // the texture bound on the active unit is left as it was
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &before);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter needs mipmaps; with level 0 alone the texture would be
    // incomplete when sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindTexture(GL_TEXTURE_2D, (GLuint)before);
    glViewport(0, 0, w, h);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

test_gl_target::~test_gl_target() {
    // A zero name was never made, so a target on which make was not called needs no context here.
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (texture) glDeleteTextures(1, &texture);
}
