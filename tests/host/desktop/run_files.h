// What the game-run program tests share: the test ROMs, a fresh folder per
// run under the build folder, and whole files read and written.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace run_files {

namespace fs = std::filesystem;

inline std::string testdata()
{
    const char *env = std::getenv("VENDREL_TESTDATA");
    return env && *env ? env : VENDREL_TESTDATA_DEFAULT;
}

// A PeterLemon test ROM and its expected picture by their path without the extension.
inline std::string rom(const std::string &relative) { return testdata() + "/roms/peterlemon/" + relative + ".sfc"; }
inline std::string png(const std::string &relative) { return testdata() + "/roms/peterlemon/" + relative + ".png"; }

// An empty folder test-runs/<group>/<name> in the build folder.
inline fs::path fresh_dir(const std::string &group, const std::string &name)
{
    fs::path p = fs::path(VENDREL_BINARY_DIR) / "test-runs" / group / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

inline std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void write_text(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

} // namespace run_files
