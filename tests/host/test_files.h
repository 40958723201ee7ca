// Small file helpers of the host tests: a fresh folder under the build
// tree's test-runs (removed when the program passes), and a whole file as
// bytes.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "tests/support/test_folders.h"

inline std::filesystem::path fresh_test_dir(const std::string &group, const std::string &name)
{
    return test_folders::in_build(std::filesystem::path(group) / name);
}

inline std::string file_bytes(const std::filesystem::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
