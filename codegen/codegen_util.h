// Small helpers the pipeline's files share.
#ifndef VENDREL_CODEGEN_CODEGEN_UTIL_H
#define VENDREL_CODEGEN_CODEGEN_UTIL_H

#include "codegen/codegen.h"
#include "base/text/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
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

// A switch in the environment: set, not empty and not beginning with "0".
inline bool setting_on(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v && v[0] != '0';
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

// A text from a child made safe to print on a terminal, a progress line or
// a launcher label: one line, no control characters.
inline std::string printable(const char *text)
{
    std::string out = text ? text : "";
    text_mask_controls(out.data(), 0);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Splits a byte stream into lines: carriage returns dropped, a line kept to
// its first 1,023 characters.
struct line_splitter {
    static constexpr size_t kLineKeep = 1023;
    std::string line;
    bool started = false;
    std::function<void(const char *)> sink;

    void feed(const char *data, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            char c = data[i];
            if (c == '\r')
                continue;
            if (c == '\n') {
                sink(line.c_str());
                line.clear();
                started = false;
                continue;
            }
            started = true;
            if (line.size() < kLineKeep)
                line.push_back(c);
        }
    }
    void finish()
    {
        if (started)
            sink(line.c_str());
        line.clear();
        started = false;
    }
};

// The build folder's lock for one piece of work: taken unless this process
// holds it already, and a lock taken here is let go when the scope ends,
// however it ends, unless kept for what comes after it.
class build_lock_scope {
public:
    build_lock_scope() = default;
    build_lock_scope(const build_lock_scope &) = delete;
    build_lock_scope &operator=(const build_lock_scope &) = delete;
    ~build_lock_scope()
    {
        if (taken_)
            codegen_release_build_lock();
    }
    // As codegen_take_build_lock.
    int take(char *message, size_t message_size)
    {
        if (codegen_build_lock_held())
            return 1;
        const int r = codegen_take_build_lock(message, message_size);
        taken_ = r == 1;
        return r;
    }
    void keep() { taken_ = false; }

private:
    bool taken_ = false;
};

enum run_result { kRunNotStarted, kRunDone, kRunCancelled };

// Gets each chunk a child writes, stream 0 its stdout and 1 its stderr; a
// null chunk marks a stream's end.
using chunk_sink = std::function<void(int stream, const char *data, size_t n)>;

// Runs argv in its own process group with the children's environment in
// workdir (null: the current folder), stdout and stderr on pipes, until it
// ends or a cancel ends its group. *exit_code is set for kRunDone; with
// kRunNotStarted it holds the start's error number.
run_result run_child(char *const argv[], const char *workdir, const chunk_sink &sink, int *exit_code);

} // namespace codegen_util

#endif
