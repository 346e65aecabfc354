// The window manager's presence on an X server, by its EWMH check window.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "runtime/platform/window.h"

namespace {
// The window the property names on w, or None.
Window check_window(Display* d, Window w, Atom check) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window named = None;
    if (XGetWindowProperty(d, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
        named = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return named;
}

// A property read of a window that is gone is an X error; it is taken as "no manager"
// instead of ending the program through Xlib's default handler.
bool x_error;
int note_error(Display*, XErrorEvent*) {
    x_error = true;
    return 0;
}
} // namespace

int platform_x11_window_manager(void* display) {
    Display* d = static_cast<Display*>(display);
    if (!d) return 0;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return 0;
    const Window named = check_window(d, DefaultRootWindow(d), check);
    if (named == None) return 0;
    // A manager that ended leaves the root's property behind: its window, gone, names nothing.
    XSync(d, False);
    x_error = false;
    XErrorHandler before = XSetErrorHandler(note_error);
    const Window self = check_window(d, named, check);
    XSync(d, False);
    XSetErrorHandler(before);
    return !x_error && self == named ? 1 : 0;
}
