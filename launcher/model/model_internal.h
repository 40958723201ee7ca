/* Small text helpers the model's files share. */
#ifndef VENDREL_LAUNCHER_MODEL_MODEL_INTERNAL_H
#define VENDREL_LAUNCHER_MODEL_MODEL_INTERNAL_H

#include "launcher/model/model.h"

#include <cstdio>
#include <cstring>

namespace launcher_detail {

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
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

} // namespace launcher_detail

#endif
