// A small program for the update tests: runs the start-up update check
// with the installed version of its first argument; the second argument,
// when given, is the button the offer box "answers" (through the OS
// layer's hook), else no box can be shown. "--toggle N" sets the start-up
// check's switch to N instead, as the launcher's toggle does, and prints
// what reads back. "--recover" takes only the program's first step, the
// recovery of an update cut short, as the game does at each start.
#include "host/update/update.h"
#include "base/os/os.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
int g_answer = -1;
int answer(const char *, const char *, const os_choice_button *, int) { return g_answer; }
} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--toggle") == 0) {
        update_check_on_start_set(std::atoi(argv[2]));
        std::printf("check on start: %d\n", update_check_on_start_get());
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--recover") == 0) {
        update_recover_at_start(argv);
        std::fprintf(stderr, "probe: the game goes on\n");
        return 5;
    }
    if (argc > 2) {
        g_answer = std::atoi(argv[2]);
        os_set_choice_box_hook(answer);
    }
    update_check(argc > 1 ? argv[1] : nullptr);
    std::fprintf(stderr, "probe: the game goes on\n");
    return 5;
}
