// The one fatal-error routine of the host.
#include "host/services.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Ends the program on an unrecoverable error: the text is noted, shown through the box hook if one
// is set, printed to stderr, and the process exits with status 1.
void (*g_fatal_box)(const char *title, const char *message);
const char *g_window_title = "Quarnel in Skarrow";
} // namespace

extern "C" void host_set_fatal_box_hook(void (*hook)(const char *, const char *)) { g_fatal_box = hook; }
extern "C" void host_set_window_title(const char *title)
{
    // Only the pointer is kept, so the string must stay valid until the exit.
    if (title)
        g_window_title = title;
}

extern "C" void host_fatal(const char *message)
{
    const char *text = message ? message : "(null)";
    crash_note_fatal(text);
    if (g_fatal_box)
        g_fatal_box(g_window_title, text);
    std::fprintf(stderr, "Error: %s\n", text);
    std::fflush(stderr);
    std::exit(1);
}
