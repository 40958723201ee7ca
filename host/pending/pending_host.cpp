#include "host/pending/pending_host.h"

#include <cstdio>
#include <cstdlib>

extern "C" {

launcher_session *launcher_bridge_prepare(const char *, int) { return nullptr; }

int run_window(launcher_session *, const char *, const char *, char *rom_out, size_t rom_out_size)
{
    if (rom_out && rom_out_size)
        rom_out[0] = '\0';
    std::fprintf(stderr, "[Launcher] The launcher window is not part of this build yet.\n");
    return 2;
}

void launcher_bridge_apply(launcher_session *, const char *) {}
int launcher_session_netplay_match(const launcher_session *) { return 0; }

int codegen_prepare(const char *, const char *)
{
    std::fprintf(stderr, "prepare: %s\n", "this build has no rebuild pipeline yet (not a setup pack)");
    return 4;
}

void codegen_relaunch(const char *)
{
    std::fprintf(stderr, "vendrel-codegen: nothing to relaunch: this build has no rebuild pipeline yet\n");
    std::exit(1);
}

} // extern "C"
