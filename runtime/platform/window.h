// What the display server does with windows, for the shell's window modes.
#pragma once

// 1 when the X server of the connection (an Xlib Display*) runs a window manager that takes
// the standard requests of a fullscreen window (its root names, in _NET_SUPPORTING_WM_CHECK,
// a window that names itself), 0 when none does: then a window asked to go fullscreen keeps
// its place and size however SDL reports it.
int platform_x11_window_manager(void* display);
