// The one fatal-error routine of the host.
#include "base/services.h"
#include "base/os/os.h"

#include <cstdio>
#include <cstdlib>

namespace {
// host_set_window_title stores the caller's pointer, so a title's text must stay alive until the
// process ends.
const char *g_window_title = "Quarnel in Skarrow";
int (*g_setup_pack_query)(void) = nullptr;
} // namespace

extern "C" void host_set_setup_pack_query(int (*query)(void)) { g_setup_pack_query = query; }
extern "C" int host_setup_pack(void) { return g_setup_pack_query ? (g_setup_pack_query() ? 1 : 0) : -1; }

// Weak: the setup build's game module defines it too, and its answer wins.
extern "C" __attribute__((weak)) int host_game_code_linked(void) { return 1; }

extern "C" void host_set_window_title(const char *title)
{
    if (title)
        g_window_title = title;
}

namespace {
// The exit runs atexit handlers and static destructors, so those still execute after either kind
// of stop.
[[noreturn]] void end_with(int box, const char *text)
{
    os_message_box(box, g_window_title, text);
    std::fprintf(stderr, "Error: %s\n", text);
    std::fflush(stderr);
    std::exit(1);
}
} // namespace

extern "C" void host_fatal(const char *message)
{
    const char *text = message ? message : "(null)";
    // Noted before the box and the exit, so the text is already recorded while end_with runs.
    crash_note_fatal(text);
    end_with(OS_BOX_ERROR, text);
}

extern "C" void host_stop(const char *message)
{
    const char *text = message ? message : "(null)";
    // Bypasses crash_note_fatal, so this path leaves crash_fatal_recorded as it was.
    host_log("stop: %s", text);
    end_with(OS_BOX_WARNING, text);
}
