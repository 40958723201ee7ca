/* Small text helpers the model's files share. */
#ifndef VENDREL_LAUNCHER_MODEL_MODEL_INTERNAL_H
#define VENDREL_LAUNCHER_MODEL_MODEL_INTERNAL_H

#include "base/text/text.h"
#include "launcher/model/model.h"

#include <cstdio>
#include <cstring>

namespace launcher_detail {

// The console's port device list, or null when it has none (the built-in
// Analog and D-Pad apply then).
inline const console_descriptor *port_device_list(const launcher_model *m)
{
    return m->console && m->console->port_devices && m->console->port_device_count > 0 ? m->console : nullptr;
}

// The port a player's device is taken from: player 1 port 1, every other
// player port 2 (index 1).
inline int port_of_player(int player) { return player <= 0 ? 0 : 1; }

// The listed device with that id (of the first eight), or null.
inline const launcher_port_device *port_device_find(const console_descriptor *c, int32_t id)
{
    const int n = c->port_device_count > 8 ? 8 : c->port_device_count;
    for (int i = 0; i < n; ++i)
        if (c->port_devices[i].id == id)
            return &c->port_devices[i];
    return nullptr;
}

// Copies text into a fixed buffer, cut at size - 1; null copies "".
inline void copy_cut(char *out, size_t size, const char *text)
{
    if (!out || !size)
        return;
    size_t n = text ? std::strlen(text) : 0;
    if (n >= size)
        n = size - 1;
    if (n)
        std::memmove(out, text, n);
    out[n] = '\0';
}

template <size_t N> inline void copy_cut(char (&out)[N], const char *text) { copy_cut(out, N, text); }

template <size_t N> inline bool in_set(int32_t value, const int32_t (&set)[N])
{
    for (int32_t v : set)
        if (v == value)
            return true;
    return false;
}

// The game host's own rewind choices, so the launcher never rewrites a
// stored 60 or 6 to something else.
inline constexpr int32_t k_rewind_depths[] = {50, 60, 100, 150, 200};
inline constexpr int32_t k_rewind_intervals[] = {1, 4, 6, 8, 12, 15, 30};
inline constexpr int32_t k_window_sizes[] = {960, 1280, 1600, 1920};
inline constexpr int32_t k_presentation_targets[] = {0, 90, 120, 144, 165, 240};

inline bool empty(const char *text) { return !text || !*text; }

inline char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool equal_nocase(const char *a, const char *b)
{
    if (!a || !b)
        return false;
    while (*a && fold(*a) == fold(*b))
        ++a, ++b;
    return fold(*a) == fold(*b);
}

// The part after the last '/' or '\\'.
inline const char *base_name(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

inline bool file_opens(const char *path)
{
    if (empty(path))
        return false;
    FILE *f = file_open_read(path, nullptr);
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

} // namespace launcher_detail

#endif
