// The desktop pickers: the OS layer's open, save and folder dialogs with the
// launcher's defaults, the pattern check of opened files, and the self-test.
#include "launcher/dialogs/dialogs.h"

#include "base/os/dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool iequal(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? (char)(*a + 32) : *a;
        char y = *b >= 'A' && *b <= 'Z' ? (char)(*b + 32) : *b;
        if (x != y)
            return false;
    }
    return *a == *b;
}

// The patterns as the dialog's one filter, named by the description: "*.sfc"
// becomes the extension "sfc", "*" and "*.*" every file. Patterns of other
// forms have no extension the dialog could offer and are left to the check.
struct filter_set {
    std::string label, pattern;
    dialog_filter filter{};
    int count = 0;
};

void build_filter(filter_set &set, const char *const *patterns, int count, const char *description)
{
    std::string list, names;
    bool every = false;
    for (int i = 0; patterns && i < count; ++i) {
        const char *p = patterns[i];
        if (!p || !*p)
            continue;
        if (!names.empty())
            names += ' ';
        names += p;
        if (!std::strcmp(p, "*") || !std::strcmp(p, "*.*")) {
            every = true;
        } else if (p[0] == '*' && p[1] == '.' && p[2] && !std::strchr(p + 2, '*')) {
            if (!list.empty())
                list += ';';
            list += p + 2;
        }
    }
    if (every)
        list.assign(1, '*');
    if (list.empty())
        return;
    set.label = description && *description ? description : names;
    set.pattern = list;
    set.filter.label = set.label.c_str();
    set.filter.pattern = set.pattern.c_str();
    set.count = 1;
}

int picker_result(int shown)
{
    switch (shown) {
    case DIALOG_CHOSEN:
        return 1;
    case DIALOG_CANCELLED:
        return 0;
    case DIALOG_TOO_LONG:
        return PICKER_PATH_TOO_LONG;
    default:
        return -1;
    }
}

int pick(int kind, const char *title, const char *const *patterns, int count, const char *description,
         const char *default_path, char *out, size_t size)
{
    if (!out || size == 0)
        return -1;
    out[0] = '\0';
    filter_set set;
    if (kind != DIALOG_FOLDER)
        build_filter(set, patterns, count, description);
    return picker_result(
        dialog_show(kind, title, set.count ? &set.filter : nullptr, set.count, default_path, out, size));
}

} // namespace

extern "C" {

int platform_native_picker_available(void) { return dialog_available(); }

int picker_filter_enforce(const char *title, const char *const *patterns, int count, char *path)
{
    if (!path || !path[0] || !patterns || count < 1)
        return 0;
    const char *base = path;
    for (const char *c = path; *c; ++c)
        if (*c == '/' || *c == '\\')
            base = c + 1;
    const char *extension = std::strrchr(base, '.');
    bool any = false;
    for (int i = 0; i < count; ++i) {
        const char *p = patterns[i];
        if (!p || !*p)
            continue;
        any = true;
        if (!std::strcmp(p, "*") || !std::strcmp(p, "*.*"))
            return 0;
        if (p[0] == '*' && p[1] == '.' && p[2] && extension && iequal(p + 1, extension))
            return 0;
    }
    if (!any)
        return 0;
    dialog_warn(title && *title ? title : "Select file",
                "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for "
                "PlayStation discs, select the .cue sheet).");
    path[0] = '\0';
    return 1;
}

int picker_open_file(const char *title, const char *const *patterns, int count, const char *description, char *out,
                     size_t size)
{
    int result = pick(DIALOG_OPEN, title && *title ? title : "Select file", patterns, count, description, nullptr,
                      out, size);
    if (result == 1 && picker_filter_enforce(title, patterns, count, out))
        return 0;
    return result;
}

int picker_save_file(const char *title, const char *const *patterns, int count, const char *description, char *out,
                     size_t size)
{
    return pick(DIALOG_SAVE, title && *title ? title : "Save file", patterns, count, description, nullptr, out,
                size);
}

int picker_select_folder(const char *title, const char *default_folder, char *out, size_t size)
{
    return pick(DIALOG_FOLDER, title && *title ? title : "Select folder", nullptr, 0, nullptr,
                default_folder ? default_folder : "", out, size);
}

int picker_selftest(void)
{
    const char *value = std::getenv("DRAVIK_UI_PICKER_SELFTEST");
    if (!value || !*value || !std::strcmp(value, "0") || !std::strcmp(value, "false"))
        return 0;
    std::printf("[picker-selftest] native_available=%d\n", 1);
    std::fflush(stdout);
    std::vector<char> path(4096);
    int result = picker_open_file("Select game file", nullptr, 0, nullptr, path.data(), path.size()) == 1 ? 1 : 0;
    if (!result)
        path[0] = '\0';
    std::printf("[picker-selftest] result=%d path=[%.4095s]\n", result, path.data());
    std::printf("[picker-selftest] builtin_fallback=%s\n", "no");
    std::fflush(stdout);
    return 1;
}

} // extern "C"
