// The window manager's presence on an X server, by its EWMH check window; the game window's
// connection watched for its loss; whether the window can be seen.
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

// The watched connection and window, and what was in place before.
Display* watched;
Window watched_window;
void (*on_lost)(void);
bool lost;
XErrorHandler errors_before;
XIOErrorHandler io_before;

void tell_lost(void) {
    if (lost) return;
    lost = true;
    if (on_lost) on_lost();
}

// Xlib calls this when the connection breaks, then the exit handler below; both return, so
// Xlib marks the connection dead instead of ending the process.
int io_error(Display* d) {
    if (d != watched) return io_before ? io_before(d) : 0; // another connection: as before
    tell_lost();
    return 0;
}
void io_exit(Display*, void*) { tell_lost(); }

// A request on the window after another client destroyed it.
int x_error_seen(Display* d, XErrorEvent* e) {
    if (d == watched && e->resourceid == watched_window &&
        (e->error_code == BadWindow || e->error_code == BadDrawable)) {
        tell_lost();
        return 0;
    }
    return errors_before ? errors_before(d, e) : 0;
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

int platform_x11_watch(void* display, unsigned long window, void (*lost_fn)(void)) {
    Display* d = static_cast<Display*>(display);
    if (!d) return -1;
    // The handlers go in once; a later window (one opened again) is watched in place of the
    // one before, which is gone with its connection.
    if (!watched) {
        errors_before = XSetErrorHandler(x_error_seen);
        io_before = XSetIOErrorHandler(io_error);
    }
    watched = d;
    watched_window = (Window)window;
    on_lost = lost_fn;
    lost = false;
    XSetIOErrorExitHandler(d, io_exit, nullptr);
    return 0;
}

int platform_x11_window_viewable(void* display, unsigned long window) {
    Display* d = static_cast<Display*>(display);
    if (!d || (d == watched && lost)) return 1;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, (Window)window, &a)) return 0; // gone
    return a.map_state == IsViewable ? 1 : 0;
}

int platform_x11_server_answers(const char* display_name) {
    if (!display_name || !*display_name) return 0;
    Display* d = XOpenDisplay(display_name);
    if (!d) return 0;
    XCloseDisplay(d);
    return 1;
}
