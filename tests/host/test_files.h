// Small file helpers of the host tests: a fresh folder under the build
// tree's test-runs, and a whole file as bytes.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::filesystem::path fresh_test_dir(const std::string &group, const std::string &name)
{
    std::filesystem::path p = std::filesystem::path(VENDREL_BINARY_DIR) / "test-runs" / group / name;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

inline std::string file_bytes(const std::filesystem::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
