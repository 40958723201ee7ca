// A small program for the crash tests: installs the host's crash hooks, then
// crashes the way its first argument says.
#include "core/snes.h"
#include "host/crash/crash.h"
#include "host/host.h"
#include "host/services.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

__attribute__((no_sanitize("undefined"), noinline)) static void fault()
{
    volatile int *volatile p = nullptr;
    *p = 1;
}

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    if (!std::strcmp(mode, "incomplete-descriptor")) {
        static vendrel_desktop_descriptor d = {};
        d.game_info = nullptr;
        d.display_name = "Probe";
        return vendrel_desktop_main(&d, argc, argv);
    }
    crash_install_hooks();
    host_report("Probe", "dev");
    dravik_call_stack_enter("probe_function");
    if (!std::strcmp(mode, "drill")) {
        for (int i = 0; i < 200; ++i)
            crash_test_tick();
        return 0;
    }
    if (!std::strcmp(mode, "segv"))
        fault();
    if (!std::strcmp(mode, "abort"))
        std::abort();
    return 0;
}
