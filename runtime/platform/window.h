// What the display server does with windows, for the shell's window modes.
#pragma once

// 1 when the X server of the connection (an Xlib Display*) runs a window manager that takes
// the standard requests of a fullscreen window (its root names, in _NET_SUPPORTING_WM_CHECK,
// a window that names itself), 0 when none does: then a window asked to go fullscreen keeps
// its place and size however SDL reports it.
int platform_x11_window_manager(void* display);

// Watches the X connection (an Xlib Display*) of the game's window: a connection that breaks
// (the X server ended at a logout, or another client killed it) and the window destroyed by
// another client call lost once, from inside Xlib, in place of Xlib's end of the process (an
// exit with code 1 and one line): the program goes on, the connection's calls fail from then
// on, and the program ends as it chooses. Other X errors keep the handling they had. The
// handlers are installed at the first call; a later one watches its connection and window in
// place of the earlier ones. 0, or -1 without a display.
int platform_x11_watch(void* display, unsigned long window, void (*lost)(void));
// 0 when the window is not viewable (unmapped or withdrawn, or inside a parent that is not
// mapped) or gone, else 1 (also when the connection is lost: nothing is asked of it then).
int platform_x11_window_viewable(void* display, unsigned long window);
// 1 when an X server answers at that display name (a connection opens), else 0.
int platform_x11_server_answers(const char* display_name);
