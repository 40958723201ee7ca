// Shared by the fuzz targets that hand their input to a reader as a file:
// a scratch folder of their own, the input written into it, and the
// reader's messages kept out of the fuzzer's log.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

namespace fuzz_files {

// An absolute folder made once per process (the working folder stays:
// libFuzzer keeps relative paths to its corpus), removed when the process
// ends normally; a crash leaves it with the input that crashed.
inline const std::string &scratch_folder(const char *tag)
{
    static std::string folder;
    if (folder.empty()) {
        std::string tmpl = std::string("/tmp/vendrel_") + tag + "_XXXXXX";
        if (!mkdtemp(tmpl.data()))
            std::abort();
        folder = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
    }
    return folder;
}

inline void write_input(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

inline std::string read_back(const std::string &path)
{
    std::string out;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// The real stderr while a `muted` holds it, else -1.
inline int &saved_stderr()
{
    static int fd = -1;
    return fd;
}

// Sends the given descriptors (stderr by default) to /dev/null for its
// lifetime: a reader's messages would flood the fuzzer's log.
class muted {
public:
    explicit muted(std::initializer_list<int> fds = {2}) : fds_(fds)
    {
        std::fflush(nullptr);
        const int null = open("/dev/null", O_WRONLY);
        for (int fd : fds_) {
            saved_.push_back(dup(fd));
            if (fd == 2)
                saved_stderr() = saved_.back();
            dup2(null, fd);
        }
        close(null);
    }
    ~muted()
    {
        std::fflush(nullptr);
        saved_stderr() = -1;
        for (size_t i = 0; i < fds_.size(); ++i) {
            dup2(saved_[i], fds_[i]);
            close(saved_[i]);
        }
    }
    muted(const muted &) = delete;
    muted &operator=(const muted &) = delete;

private:
    std::vector<int> fds_, saved_;
};

// A property the target checks: when it fails, the fuzzer's own stderr is
// back (so its crash report is seen) before the abort.
inline void require(bool holds, const char *what)
{
    if (holds)
        return;
    std::fflush(nullptr);
    if (saved_stderr() >= 0)
        dup2(saved_stderr(), 2);
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

} // namespace fuzz_files
