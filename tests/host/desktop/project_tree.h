// What the tests of the setup program's rebuild put in a project tree: the
// tiny C game that records its arguments, files written in place, the
// system cmake a local toolchain pack wraps, and waits for a file to show
// or to hold a text.
#ifndef VENDREL_TESTS_HOST_DESKTOP_PROJECT_TREE_H
#define VENDREL_TESTS_HOST_DESKTOP_PROJECT_TREE_H

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace project_tree {

namespace fs = std::filesystem;

// The game: writes its arguments, one a line, to GAME_MARKER (or marker.txt).
inline const char *const kGameSource = R"C(#include <stdio.h>
#include <stdlib.h>
int main(int argc, char **argv)
{
    const char *p = getenv("GAME_MARKER");
    FILE *f = fopen(p ? p : "marker.txt", "w");
    if (!f)
        return 1;
    for (int i = 1; i < argc; ++i)
        fprintf(f, "%s\n", argv[i]);
    fclose(f);
    return 0;
}
)C";

inline void put(const fs::path &p, const std::string &bytes, bool exec = false)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    if (exec)
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

inline std::string system_cmake()
{
    for (const char *c : {"/usr/bin/cmake", "/usr/local/bin/cmake"})
        if (access(c, X_OK) == 0)
            return c;
    return "cmake";
}

inline bool wait_for(const fs::path &p, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(p))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fs::exists(p);
}

// Waits until the file holds exactly want (a writer may have opened it and
// not yet written); returns what it holds at the end.
inline std::string wait_for_text(const fs::path &p, const std::string &want, double seconds)
{
    auto read = [&] {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string now = read();
    while (now != want && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        now = read();
    }
    return now;
}

} // namespace project_tree

#endif
