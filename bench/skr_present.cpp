// Presentation of a 20,000-triangle race frame (textured terrain tiling the screen, flat HUD
// pieces over it) at 1920 x 1080 and 3840 x 2160 on Mesa llvmpipe: the whole skr_present (VRAM
// mirror, draw, window box, swap) with a new list generation every time, and the same list
// presented again (the area image reused). The program starts its own Xvfb (tests/support/
// xvfb.h) once, with one hidden window and context per size kept to the end, so no DISPLAY
// is needed; without Xvfb it reports the error and measures nothing.
//
// The floor is what the machine needs at least for the same work: a plain program draws the
// same triangles (uploaded every frame) with one RGBA texture into an offscreen target of
// the frame size, which is blitted into the window and swapped; for a reused image only the
// blit and the swap. The report ends with project / floor for both cases and both sizes.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "runtime/gfx/skr/capture.h"
#include "runtime/gfx/skr/gl.h"
#include "runtime/gfx/skr/present.h"
#include "runtime/shell/settings.h"
#include <cstdlib>
#include <dlfcn.h>
#include <string>

#include "bench/bench_once.h"
#include "bench/ratio_report.h"
#include "tests/support/xvfb.h"

namespace {
constexpr int FRAME_TRIANGLES = 20000;

struct frame_list {
    std::vector<skr_triangle> tris;
    std::vector<skr_key> keys;
    skr_command_list list = {};
};

// The terrain tiles the screen once (a 100 x 90 grid of 3.2 x 2.67 cells, two triangles
// each, 18,000 triangles) with textured, depth-tagged triangles; 2,000 HUD triangles are
// small flat pieces over it, as in a race frame.
void build(frame_list& f) {
    uint32_t s = 1;
    auto rnd = [&](uint32_t n) {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % n;
    };
    f.tris.resize(FRAME_TRIANGLES);
    f.keys.resize(FRAME_TRIANGLES);
    constexpr int COLS = 100, ROWS = 90, TERRAIN = COLS * ROWS * 2;
    static_assert(TERRAIN < FRAME_TRIANGLES);
    const float cw = 320.0f / COLS, ch = 240.0f / ROWS;
    for (int i = 0; i < FRAME_TRIANGLES; i++) {
        const bool hud = i >= TERRAIN;
        float x0, y0, x1, y1;
        if (!hud) {
            const int cell = i / 2, cx = cell % COLS, cy = cell / COLS;
            x0 = cx * cw;
            y0 = cy * ch;
            x1 = x0 + cw;
            y1 = y0 + ch;
        } else {
            x0 = (float)rnd(300);
            y0 = (float)rnd(220);
            x1 = x0 + 8 + (float)rnd(12);
            y1 = y0 + 8 + (float)rnd(12);
        }
        const float xs[2][3] = {{x0, x1, x0}, {x1, x1, x0}}, ys[2][3] = {{y0, y0, y1}, {y0, y1, y1}};
        skr_triangle& t = f.tris[i];
        for (int k = 0; k < 3; k++) {
            skr_vertex& v = t.v[k];
            v = {};
            v.x = xs[i & 1][k];
            v.y = ys[i & 1][k];
            v.r = v.g = v.b = 128;
            v.a = 255;
            v.u = (float)rnd(256);
            v.v = (float)rnd(256);
            v.tpage = (uint16_t)(i % 8 + 16);
            v.clut = 480 * 64 + 1;
            v.mode = hud ? 0 : SKR_MODE_TEXTURED | 1 << SKR_MODE_DEPTH_SHIFT;
            v.flags = hud ? 0 : SKR_FLAG_TERRAIN;
            v.limits[2] = v.limits[3] = 255;
            v.camera_z = hud ? 0.0f : 100.0f + (float)rnd(4000);
        }
        f.keys[i] = {0, 0, 319, 239, hud ? SKR_CLASS_OVERLAY : SKR_CLASS_DEPTH, 0};
    }
    f.list.tris = f.tris.data();
    f.list.keys = f.keys.data();
    f.list.count = f.list.capacity = FRAME_TRIANGLES;
    f.list.home_valid = 1;
    f.list.home_x1 = 319;
    f.list.home_y1 = 239;
    f.list.generation = 1;
}

// The X server and SDL's video, started once; the server outlives every GL connection.
xvfb_server server;
const char* video_error = nullptr;
bool video_started = false;
bool start_video(void) {
    if (video_started) return video_error == nullptr;
    video_started = true;
    ::dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    if (server.start("1024x768x24") < 0) {
        video_error = "Xvfb could not be started";
        return false;
    }
    const std::string name = ":" + std::to_string(server.display);
    ::setenv("DISPLAY", name.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        video_error = "no SDL video";
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    return true;
}

// One hidden window and context per size, made current.
SDL_Window* window_of(int w, int h) {
    struct made {
        int w, h;
        SDL_Window* window;
        SDL_GLContext context;
    };
    static std::vector<made> windows;
    for (const made& m : windows)
        if (m.w == w && m.h == h) {
            SDL_GL_MakeCurrent(m.window, m.context);
            return m.window;
        }
    SDL_Window* win = SDL_CreateWindow("bench", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!win) return nullptr;
    SDL_GLContext c = SDL_GL_CreateContext(win);
    if (!c) return nullptr;
    windows.push_back({w, h, win, c});
    return win;
}

// The window of the benchmark's size, current and without vertical sync; null after
// skipping the benchmark with the reason.
SDL_Window* bench_window(benchmark::State& state, int w, int h) {
    if (!start_video()) {
        state.SkipWithError(video_error);
        return nullptr;
    }
    SDL_Window* window = window_of(w, h);
    if (!window) {
        state.SkipWithError("no OpenGL 3.3 window");
        return nullptr;
    }
    SDL_GL_SetSwapInterval(0);
    return window;
}

void run(benchmark::State& state, bool redraw) {
    const int w = (int)state.range(0), h = (int)state.range(1);
    SDL_Window* window = bench_window(state, w, h);
    if (!window) return;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window, &dw, &dh);
    if (dw != w || dh != h) {
        state.SkipWithError("the window did not get the asked size");
        return;
    }
    settings_reset();
    cfg.aspect = 1;
    cfg.preset = SETTINGS_PRESET_MODERN; // the frame at the window's lines
    skr_capture_reset();
    skr_draw_hooks_set_defaults();
    skr_draw_forget();
    skr_present_hooks_set_defaults();
    skr_present_forget();
    if (skr_init() != 0) {
        state.SkipWithError("skr_init failed");
        return;
    }
    static frame_list f;
    build(f);
    skr_order[SKR_C] = &f.list;
    const gpu_display d = {0, 0, 320, 240, 0, 1};
    skr_present(window, &d, nullptr); // textures, programs and targets made once
    glFinish();
    for (auto _ : state) {
        if (redraw) f.list.generation++;
        skr_present(window, &d, nullptr);
        glFinish();
    }
    state.counters["frame_w"] = skr_fw;
    state.counters["frame_h"] = skr_fh;
    skr_order[SKR_C] = &skr_lists[SKR_C];
    skr_capture_reset();
    skr_present_forget();
    skr_draw_forget();
    skr_active = 0;
}

void BM_PresentNewList(benchmark::State& state) { run(state, true); }
void BM_PresentReusedImage(benchmark::State& state) { run(state, false); }

// The floor's program: the renderer's own vertex shader, one RGBA texture.
const char* const floor_fs = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D tex;
out vec4 o;
void main() {
    o = texture(tex, v_uv / 256.0);
}
)";

GLuint floor_shader(GLenum type, const char* text) {
    const GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

void floor_run(benchmark::State& state, bool draw) {
    const int w = (int)state.range(0), h = (int)state.range(1);
    SDL_Window* window = bench_window(state, w, h);
    if (!window) return;
    static frame_list f;
    build(f);
    const GLuint program = glCreateProgram();
    const GLuint vs = floor_shader(GL_VERTEX_SHADER, skr_prog_vs);
    const GLuint fs = floor_shader(GL_FRAGMENT_SHADER, floor_fs);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        state.SkipWithError("the floor program does not link");
        return;
    }
    glUseProgram(program);
    glUniform4f(glGetUniformLocation(program, "area"), 0, 0, 320, 240);
    glUniform1i(glGetUniformLocation(program, "tex"), 0);
    std::vector<uint8_t> texels(256 * 256 * 4);
    for (size_t i = 0; i < texels.size(); i++) texels[i] = (uint8_t)(i * 2654435761u >> 24);
    GLuint tex = 0, target = 0, fbo = 0, vao = 0, vbo = 0;
    glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const GLsizeiptr bytes = (GLsizeiptr)(f.tris.size() * sizeof(skr_triangle));
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    const GLsizei stride = sizeof(skr_vertex);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, (const void*)0);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, (const void*)12);
    glVertexAttribPointer(5, 1, GL_FLOAT, GL_FALSE, stride, (const void*)32);
    for (GLuint i : {0u, 2u, 5u}) glEnableVertexAttribArray(i);
    glViewport(0, 0, w, h);
    auto frame = [&] {
        if (draw) {
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glViewport(0, 0, w, h);
            glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, f.tris.data());
            glDrawArrays(GL_TRIANGLES, 0, (GLsizei)f.tris.size() * 3);
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SDL_GL_SwapWindow(window);
        glFinish();
    };
    if (!draw) { // the image the blits show
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, f.tris.data());
        glDrawArrays(GL_TRIANGLES, 0, (GLsizei)f.tris.size() * 3);
    }
    frame();
    for (auto _ : state) frame();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    glDeleteTextures(1, &tex);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
}

void BM_FloorNewList(benchmark::State& state) { floor_run(state, true); }
void BM_FloorReusedImage(benchmark::State& state) { floor_run(state, false); }

// The window sizes: full HD and 4K, or one small size in the one-run mode.
void present_sizes(benchmark::internal::Benchmark* b) {
    if (bench_once()) {
        b->Args({320, 240});
        return;
    }
    b->Args({1920, 1080})->Args({3840, 2160});
}

void summary(ratio_report& r) {
    for (const char* size : {"1920/1080", "3840/2160"}) {
        const std::string at = std::string("/") + size;
        r.line("project / floor at %s, new list:     %.2fx", size,
               r.ratio("BM_PresentNewList" + at, "BM_FloorNewList" + at));
        r.line("project / floor at %s, reused image: %.2fx", size,
               r.ratio("BM_PresentReusedImage" + at, "BM_FloorReusedImage" + at));
    }
}
} // namespace

BENCHMARK(BM_PresentNewList)->Apply(present_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorNewList)->Apply(present_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentReusedImage)->Apply(present_sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorReusedImage)->Apply(present_sizes)->Unit(benchmark::kMillisecond);
RATIO_BENCHMARK_MAIN(summary, REAL_TIME)
