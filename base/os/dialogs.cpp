/*
 * Passes dialog requests on to one process-wide table of function pointers and answers for itself
 * where a pointer is null. A table of nulls, as at start or after the backend is removed, gives 0
 * for availability and DIALOG_UNAVAILABLE for a dialog. Opening a file goes through the same two
 * calls and folds their results into yes or no.
 */
#include "base/os/dialogs.h"
#include "base/os/os.h"

#include <cstdio>

namespace {
dialog_backend g_backend;
bool g_told;
} // namespace

extern "C" void dialog_set_backend(const dialog_backend *backend) { g_backend = backend ? *backend : dialog_backend{}; }

extern "C" int dialog_available(void) { return g_backend.available && g_backend.available() ? 1 : 0; }

extern "C" int dialog_show(int kind, const char *title, const dialog_filter *filters, int filter_count,
                           const char *default_path, char *out, size_t size)
{
    if (!out || size == 0 || !g_backend.show)
        return DIALOG_UNAVAILABLE;
    out[0] = '\0';
    int result = g_backend.show(kind, title, filters, filter_count, default_path, out, size);
    // Text a backend left behind on a cancel or a failure is dropped, so out holds a path only
    // with DIALOG_CHOSEN.
    if (result != DIALOG_CHOSEN)
        out[0] = '\0';
    return result;
}

extern "C" int dialog_warn(const char *title, const char *text)
{
    if (g_backend.warn && g_backend.warn(title, text))
        return 1;
    return os_message_box(OS_BOX_WARNING, title, text);
}

extern "C" int dialog_open_file(const char *title, const dialog_filter *filters, int filter_count, char *out,
                                size_t size)
{
    int chosen = DIALOG_UNAVAILABLE;
    if (dialog_available())
        chosen = dialog_show(DIALOG_OPEN, title, filters, filter_count, nullptr, out, size);
    if (chosen == DIALOG_CHOSEN)
        return 1;
    if (chosen == DIALOG_UNAVAILABLE && !g_told) {
        g_told = true;
        std::fprintf(stderr, "No file dialog is available here; give the ROM on the command line "
                             "(or remember it in rom.cfg).\n");
    }
    return 0;
}
