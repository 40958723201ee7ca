// Starting this executable again: the argument vector goes to the child as
// it is, without a shell or any quoting.
#include "host/run/run.h"
#include "base/os/os.h"

#include <cstdio>
#include <cstring>
#include <vector>

extern "C" int host_relaunch(int argc, char *const *argv)
{
    char exe[1024];
    if (!os_exe_path(exe, sizeof exe)) {
        std::fprintf(stderr, "[relaunch] cannot determine this executable's path\n");
        return 0;
    }
    std::vector<char *> args;
    args.push_back(exe);
    for (int i = 0; i < argc; ++i) {
        if (!argv || !argv[i])
            return 0;
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    if (os_spawn(args.data()) < 0) {
        std::fprintf(stderr, "[relaunch] could not start %s\n", exe);
        return 0;
    }
    return 1;
}
