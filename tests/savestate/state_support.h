// Shared by the save-state tests: a machine running the demo ROM (or a test
// ROM) through the floor game module, images of it, and a scratch folder.
#ifndef VENDREL_TESTS_SAVESTATE_STATE_SUPPORT_H
#define VENDREL_TESTS_SAVESTATE_STATE_SUPPORT_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/savestate/savestate.h"
#include "tests/savestate/demo_rom.h"
#include "tests/support/test_folders.h"
#include "tools/floor_run/floor_game.h"

inline std::vector<uint8_t> state_image()
{
    const uint64_t n = savestate_serialize(nullptr, 0);
    std::vector<uint8_t> out(n);
    EXPECT_EQ(savestate_serialize(out.data(), out.size()), n);
    return out;
}

inline void start_game(const game_info *info, const std::vector<uint8_t> &rom, uint32_t frames)
{
    snes_attach_game_info(info);
    ASSERT_NE(SnesInit(rom.data(), rom.size()), 0u) << floor_game_error();
    floor_game_run(frames, 0);
}

inline std::string testdata_dir()
{
    const char *env = std::getenv("VENDREL_TESTDATA");
    return env && *env ? env : VENDREL_TESTDATA_DEFAULT;
}

inline bool read_file(const std::string &path, std::vector<uint8_t> &out)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return !out.empty();
}

// Runs the test in a fresh folder of its own, so "saves/" is private.
class ScratchFolder {
public:
    ScratchFolder()
    {
        dir_ = test_folders::in_build(std::filesystem::path("savestate") / test_folders::test_name());
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    ~ScratchFolder() { std::filesystem::current_path(old_); }
    const std::filesystem::path &dir() const { return dir_; }

private:
    std::filesystem::path dir_, old_;
};

#endif
