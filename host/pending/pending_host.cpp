#include "host/pending/pending_host.h"

#include "codegen/codegen.h"

#include <cstdio>
#include <cstdlib>

extern "C" {

// The bridge configures the rebuild pipeline for the title; that is also
// where a setup build hands over to a rebuilt game.
launcher_session *launcher_bridge_prepare(const char *, int)
{
    static codegen_hooks hooks;
    hooks = codegen_hooks{};
    codegen_attach_host(&hooks, nullptr);
    return nullptr;
}

int run_window(launcher_session *, const char *, const char *, char *rom_out, size_t rom_out_size)
{
    if (rom_out && rom_out_size)
        rom_out[0] = '\0';
    std::fprintf(stderr, "[Launcher] The launcher window is not part of this build yet.\n");
    return 2;
}

void launcher_bridge_apply(launcher_session *, const char *) {}
int launcher_session_netplay_match(const launcher_session *) { return 0; }

int launcher_relaunch_argument(char *, size_t) { return 0; }

} // extern "C"
