// Scenes drawn by render_ppu (render_ppu.h), compared with golden hashes
// kept in goldens.txt beside this file. A mismatch writes the picture as a
// PNG under the build folder for a person to look at;
// VENDREL_UPDATE_GOLDENS=1 records the current hashes instead.
#ifndef VENDREL_TESTS_PPU_RENDER_FIXTURE_H
#define VENDREL_TESTS_PPU_RENDER_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ppu/ppu_fixture.h"
#include "tests/ppu/render/png_writer.h"
#include "tests/ppu/render/render_ppu.h"
#include "tests/support/test_folders.h"

inline uint64_t fnv1a64(const std::vector<uint32_t> &px)
{
    uint64_t h = 1469598103934665603ull;
    for (uint32_t v : px)
        for (int i = 0; i < 4; i++) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    return h;
}

inline std::string goldens_path()
{
    return std::string(VENDREL_SOURCE_DIR) + "/tests/ppu/render/goldens.txt";
}

inline std::map<std::string, std::string> read_goldens()
{
    std::map<std::string, std::string> m;
    std::ifstream in(goldens_path());
    std::string name, hash;
    while (in >> name >> hash)
        m[name] = hash;
    return m;
}

// Compares the screen with its golden hash.
inline void expect_golden(const render_ppu &p, const std::string &name, int rows = 224)
{
    std::vector<uint32_t> px = p.screen(rows);
    char hex[32];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a64(px)));
    auto goldens = read_goldens();
    const char *update = std::getenv("VENDREL_UPDATE_GOLDENS");
    bool updating = update && *update && *update != '0';
    std::string dir;
    if (updating || goldens[name] != hex) {
        dir = test_folders::made_in_build(std::filesystem::path("ppu_golden") / test_folders::test_name()).string();
        render_write_png(dir + "/" + name + ".png", px.data(), 256, rows, 256);
    }
    if (updating) {
        goldens[name] = hex;
        std::ofstream out(goldens_path() + ".tmp");
        for (auto &[k, v] : goldens)
            out << k << " " << v << "\n";
        out.close();
        std::filesystem::rename(goldens_path() + ".tmp", goldens_path());
        return;
    }
    EXPECT_EQ(goldens[name], hex) << "picture written to " << dir << "/" << name << ".png";
}

#endif
