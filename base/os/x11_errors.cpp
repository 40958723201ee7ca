// Xlib's own error handler ends the process. SDL reads the window manager's
// frame around its window (to place the window on the root) in two steps, and
// a reparenting window manager may destroy that frame between them, as it does
// when a window is hidden or destroyed: the game or the launcher then ended
// with "X Error of failed request: BadWindow" and exit code 1, at Play or at
// the end of a run. Such a read of a window that is gone is ignored; every
// other error goes on to the handler that was there before.
#include "base/os/os.h"
#include "base/services.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include <atomic>

namespace {

using handler_fn = int (*)(Display *, XErrorEvent *);
using set_handler_fn = handler_fn (*)(handler_fn);

handler_fn g_before = nullptr;
std::atomic<int> g_ignored{0};

bool reads_a_window(unsigned char request)
{
    return request == X_GetWindowAttributes || request == X_GetGeometry || request == X_QueryTree ||
           request == X_TranslateCoords;
}

int vanished_window_handler(Display *display, XErrorEvent *e)
{
    if (e->error_code == BadWindow && reads_a_window(e->request_code)) {
        // Told once: a window manager may do this on every hide.
        if (g_ignored.fetch_add(1) == 0)
            host_log("X11: a window read after it was gone (request %u, window 0x%lx) is ignored",
                     (unsigned)e->request_code, (unsigned long)e->resourceid);
        return 0;
    }
    return g_before ? g_before(display, e) : 0;
}

} // namespace

extern "C" int os_x11_ignore_vanished_windows(void)
{
    static int installed = 0;
    if (installed)
        return 1;
    // Only the libX11 that SDL has loaded; holding it keeps it (and so the
    // handler) loaded past SDL's own unload at SDL_Quit, for the next start
    // of SDL's video in this process.
    void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11)
        return 0;
    auto set = reinterpret_cast<set_handler_fn>(dlsym(x11, "XSetErrorHandler"));
    if (!set) {
        dlclose(x11);
        return 0;
    }
    g_before = set(vanished_window_handler);
    installed = 1;
    return 1;
}
