#include "base/os/dialogs.h"

#include <cstdio>

namespace {
dialog_open_file_fn g_backend;
bool g_told;
} // namespace

extern "C" void dialog_set_open_file_backend(dialog_open_file_fn backend) { g_backend = backend; }

extern "C" int dialog_open_file(const char *title, const dialog_filter *filters, int filter_count, char *out,
                                size_t size)
{
    if (g_backend) {
        int chosen = g_backend(title, filters, filter_count, out, size);
        if (chosen >= 0)
            return chosen;
    }
    if (!g_told) {
        g_told = true;
        std::fprintf(stderr, "No file dialog is available here; give the ROM on the command line "
                             "(or remember it in rom.cfg).\n");
    }
    return 0;
}
