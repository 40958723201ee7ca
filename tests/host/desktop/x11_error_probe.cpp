// Asks the X server about a window that does not exist, as SDL does when a
// window manager destroys its frame at the wrong moment, then prints "alive".
//
//   x11_error_probe ignore|keep read|write
//
// "ignore" installs the program's handler after SDL's video starts; "read"
// asks for the window's place (TranslateCoordinates), "write" maps it.
// The video is started twice, as the launcher and then the game do.
#include "base/os/os.h"

#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

template <typename F> F x11_function(const char *name)
{
    void *x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    return x11 ? reinterpret_cast<F>(dlsym(x11, name)) : nullptr;
}

int ask_about_a_gone_window(bool ignore, bool write)
{
    // The server resets when its last client (this one, at the first
    // SDL_Quit) leaves, and refuses connections for a moment meanwhile.
    bool started = SDL_Init(SDL_INIT_VIDEO);
    for (int tries = 0; !started && tries < 200; ++tries) {
        SDL_Delay(50);
        started = SDL_Init(SDL_INIT_VIDEO);
    }
    if (!started) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 2;
    }
    if (ignore && !os_x11_ignore_vanished_windows()) {
        std::fprintf(stderr, "libX11 is not loaded\n");
        return 2;
    }
    SDL_Window *window = SDL_CreateWindow("x11 error probe", 64, 64, 0);
    Display *display = window ? static_cast<Display *>(SDL_GetPointerProperty(
                                    SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr))
                              : nullptr;
    auto translate = x11_function<decltype(&XTranslateCoordinates)>("XTranslateCoordinates");
    auto map = x11_function<decltype(&XMapWindow)>("XMapWindow");
    auto sync = x11_function<decltype(&XSync)>("XSync");
    if (!display || !translate || !map || !sync) {
        std::fprintf(stderr, "no X11 window: %s\n", SDL_GetError());
        return 2;
    }
    // An id of this client's own range that it never made.
    const Window gone = 0x1fffff;
    int x = 0, y = 0;
    Window child = 0;
    if (write)
        map(display, gone);
    else
        translate(display, gone, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    sync(display, False);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: x11_error_probe ignore|keep read|write\n");
        return 2;
    }
    const bool ignore = std::strcmp(argv[1], "ignore") == 0, write = std::strcmp(argv[2], "write") == 0;
    for (int start = 0; start < 2; ++start)
        if (int failed = ask_about_a_gone_window(ignore && start == 0, write))
            return failed;
    std::printf("alive\n");
    return 0;
}
