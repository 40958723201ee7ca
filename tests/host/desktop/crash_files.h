// What the crash-report tests share: the probe program, a fresh folder per
// test, the programs that read reports back and the files a run leaves.
#pragma once

#include "tests/host/desktop/run_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace crash_files {

namespace fs = std::filesystem;

inline const std::string kProbe = std::string(VENDREL_BINARY_DIR) + "/tests/host/crash_probe";

// An installed program by name, "" when there is none.
inline std::string installed(const char *name)
{
    for (const char *folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        const std::string path = std::string(folder) + name;
        if (fs::exists(path))
            return path;
    }
    return "";
}

// An empty folder test-runs/<group>/<name of the running test>, removed
// when the program passes.
inline fs::path test_dir(const std::string &group)
{
    return run_files::fresh_dir(group, ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

inline std::vector<fs::path> files_starting(const fs::path &dir, const std::string &prefix)
{
    std::vector<fs::path> out;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            out.push_back(e.path());
    return out;
}

} // namespace crash_files
