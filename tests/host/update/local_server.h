// Helpers of the update tests: a python3 -m http.server on 127.0.0.1 of
// the test's own, and whole-file reads and writes.
#pragma once

#include "base/os/process.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string slurp(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void spit(const std::filesystem::path &p, const std::string &text, bool executable = false)
{
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (executable)
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
}

// Serves a folder on a free port of 127.0.0.1 until destroyed.
struct http_server {
    os_process proc{-1, -1, -1};
    int port = 0;
    bool start(const std::filesystem::path &root)
    {
        std::string dir = root.string();
        char *argv[] = {(char *)"python3", (char *)"-u", (char *)"-m", (char *)"http.server", (char *)"0",
                        (char *)"--bind", (char *)"127.0.0.1", (char *)"--directory", dir.data(), nullptr};
        if (!os_process_start(&proc, argv, nullptr, nullptr, OS_PROCESS_PIPE_STDOUT))
            return false;
        std::string seen;
        // Python can take many seconds to start on a loaded machine.
        for (int i = 0; i < 600 && port == 0; ++i) {
            pollfd p = {proc.out_fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[256];
                ssize_t n = read(proc.out_fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                seen.append(buf, (size_t)n);
                size_t at = seen.find(" port ");
                if (at != std::string::npos)
                    port = std::atoi(seen.c_str() + at + 6);
            }
        }
        return port != 0;
    }
    ~http_server()
    {
        if (proc.pid > 0)
            os_process_end_group(&proc);
    }
};
