// The desktop side of the rebuild pipeline's relaunch: the launcher keeps
// the path of the helper it was told to start.
#include "codegen/codegen.h"
#include "host/desktop/desktop.h"
#include "launcher/window/window.h"

extern "C" void codegen_relaunch(const char *rom_path)
{
    char argument[512] = "";
    if (!launcher_relaunch_argument(argument, sizeof argument))
        argument[0] = '\0';
    codegen_relaunch_helper(argument, rom_path);
}
