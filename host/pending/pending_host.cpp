#include "host/pending/pending_host.h"

#include <cstdio>
#include <cstdlib>

extern "C" {

int run_window(const char *, launcher_settings *, launcher_host_config *, const char *, char *rom_out,
               size_t rom_out_size)
{
    if (rom_out && rom_out_size)
        rom_out[0] = '\0';
    std::fprintf(stderr, "[Launcher] The launcher window is not part of this build yet.\n");
    return 2;
}

int launcher_relaunch_argument(char *, size_t) { return 0; }

} // extern "C"
