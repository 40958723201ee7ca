// The one fatal-error routine of the host.
#include "base/services.h"
#include "base/os/os.h"

#include <cstdio>
#include <cstdlib>

namespace {
const char *g_window_title = "Quarnel in Skarrow";
int g_setup_pack = -1;
} // namespace

extern "C" void host_set_setup_pack(int present) { g_setup_pack = present ? 1 : 0; }
extern "C" int host_setup_pack(void) { return g_setup_pack; }

extern "C" void host_set_window_title(const char *title)
{
    if (title)
        g_window_title = title;
}

extern "C" void host_fatal(const char *message)
{
    const char *text = message ? message : "(null)";
    crash_note_fatal(text);
    os_message_box(OS_BOX_ERROR, g_window_title, text);
    std::fprintf(stderr, "Error: %s\n", text);
    std::fflush(stderr);
    std::exit(1);
}
