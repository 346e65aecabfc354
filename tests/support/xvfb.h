// An Xvfb server of one screen, started for one test on a free display number (Xvfb picks
// it and reports it through -displayfd), so window and GL tests need no wrapper and never
// touch the desktop of whoever runs them. The server runs without GLX, whose start-up (Mesa's
// driver loaded into the server) costs twenty times the rest of it: its clients reach OpenGL
// through EGL, which start() asks SDL for in this process's environment, so the programs a
// test runs inherit it.
#pragma once
#include <sys/types.h>

struct xvfb_server {
    pid_t pid = -1;
    int display = -1; // -1 when no server could be started

    // Starts the server with a screen of the given geometry ("1280x1024x24"); returns the
    // display number, or -1 (no Xvfb, or it did not report a display within 10 s).
    int start(const char* geometry = "1280x1024x24");
    // The same, and this process's SDL pointed at it: DISPLAY names it, SDL_VIDEODRIVER is x11
    // and WAYLAND_DISPLAY is unset (a test on a Wayland desktop stays on its own server).
    int start_for_sdl(const char* geometry = "1280x1024x24");
    void stop(void);
    ~xvfb_server() { stop(); }
};
