// Small helpers the pipeline's files share.
#ifndef VENDREL_CODEGEN_CODEGEN_UTIL_H
#define VENDREL_CODEGEN_CODEGEN_UTIL_H

#include "codegen/codegen.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace codegen_util {

inline void set_message(char *message, size_t size, const char *text)
{
    if (message && size)
        std::snprintf(message, size, "%s", text);
}

inline void report(codegen_progress_callback progress, void *user, float fraction, const char *text)
{
    if (progress)
        progress(user, fraction, text);
}

inline bool is_file(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

inline bool is_dir(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies text when it fits; a text that does not fit leaves out empty, so
// no caller ever works on a cut path.
inline bool copy_fit(char *out, size_t size, const char *text)
{
    size_t n = std::strlen(text);
    if (!out || n + 1 > size) {
        if (out && size)
            out[0] = '\0';
        return false;
    }
    std::memcpy(out, text, n + 1);
    return true;
}

} // namespace codegen_util

#endif
