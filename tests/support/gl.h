// An OpenGL 3.3 core context for tests, without a GPU and without touching the desktop of
// whoever runs them: each test_gl starts its own Xvfb (xvfb.h), SDL's video on it, a
// hidden window and a context on Mesa's software rasteriser (llvmpipe). When any step
// fails the caller skips the test.
// Read-back helpers give pixels of the bound read frame buffer, rows top to bottom.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/xvfb.h"

struct SDL_Window;

class test_gl {
public:
    // Starts the X server, SDL video, a window of w x h and the context, made current.
    // False with why() set when any step fails; everything started is stopped again.
    bool start(int w = 64, int h = 64);
    void stop();
    ~test_gl() { stop(); }
    const std::string& why() const { return reason; }
    SDL_Window* window() const { return win; }

private:
    xvfb_server xvfb;
    bool video = false;
    SDL_Window* win = nullptr;
    void* context = nullptr;
    std::string reason;
};

// RGBA8 bytes of the rectangle (x, y, w, h) of the bound read frame buffer, given in
// top-down rows of a frame buffer fb_h pixels high (GL's rows run bottom-up).
std::vector<uint8_t> test_gl_read_rgba(int x, int y, int w, int h, int fb_h);

// The same pixels as 15-bit console colours: each 8-bit channel's top five bits.
std::vector<uint16_t> test_gl_read_15(int x, int y, int w, int h, int fb_h);

// A frame buffer object with an RGBA8 colour texture of w x h, bound for drawing and
// reading; the texture binding of the active unit is kept. Deleted by the destructor (the
// context must still be current).
struct test_gl_target {
    uint32_t fbo = 0, texture = 0;
    int w = 0, h = 0;
    bool make(int width, int height);
    ~test_gl_target();
};
