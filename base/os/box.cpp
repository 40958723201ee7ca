// A window-system box, tried again while the window system refuses it for a
// moment.
#include "base/os/os.h"
#include "base/os/process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Long enough for an X server on a loaded machine to finish a reset, short
// enough that a display that is truly gone holds up the program's end only
// briefly.
constexpr long long kBoxTriesMs = 3000;
constexpr long long kFirstPauseMs = 50;
constexpr long long kLongestPauseMs = 400;

bool non_empty(const char *name) { return std::getenv(name) && *std::getenv(name); }

} // namespace

extern "C" int os_window_system_named(void)
{
    const char *driver = std::getenv(non_empty("SDL_VIDEO_DRIVER") ? "SDL_VIDEO_DRIVER" : "SDL_VIDEODRIVER");
    if (driver && (!std::strcmp(driver, "dummy") || !std::strcmp(driver, "offscreen")))
        return 0;
    return non_empty("DISPLAY") || non_empty("WAYLAND_DISPLAY");
}

bool os_show_box(const std::function<bool(std::string &why)> &show, std::string &why)
{
    const long long start = os_monotonic_ms();
    long long pause = kFirstPauseMs;
    int attempts = 0;
    for (;;) {
        ++attempts;
        why.clear();
        if (show(why))
            return true;
        if (os_monotonic_ms() - start + pause > kBoxTriesMs)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        pause = std::min(pause * 2, kLongestPauseMs);
    }
    const long long spent = os_monotonic_ms() - start;
    char tried[96];
    std::snprintf(tried, sizeof tried, " (%d attempts in %lld.%lld s)", attempts, spent / 1000, spent % 1000 / 100);
    why = (why.empty() ? std::string("no reason given") : why) + tried;
    return false;
}
