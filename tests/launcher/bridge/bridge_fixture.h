// The bridge between the host's runtime settings and the launcher's records,
// run in a scratch folder with a title descriptor of the test's own and a
// config.ini read the way the desktop main reads it.
#ifndef VENDREL_TESTS_LAUNCHER_BRIDGE_BRIDGE_FIXTURE_H
#define VENDREL_TESTS_LAUNCHER_BRIDGE_BRIDGE_FIXTURE_H

#include "host/config/config.h"
#include "host/host.h"
#include "launcher/bridge/bridge.h"
#include "tests/mods/mod_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace bridge_test {

using mods_test::read_file;
namespace fs = std::filesystem;

inline void write_file(const fs::path &path, const std::string &bytes)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline const game_info kNoGame = {};

// A descriptor like this title's: two players, shaders, the in-game
// launcher, an identity and a region.
inline vendrel_desktop_descriptor title_descriptor()
{
    vendrel_desktop_descriptor d = {};
    d.display_name = "Probe Quest";
    d.region_label = "USA";
    d.rom_sha256 = "3F9C0B7A5D1E6F24A8C9B0D1E2F3A4B5C6D7E8F9A0B1C2D3E4F5A6B7C8D9E0F1";
    d.rom_crc32 = "5A1C9E37";
    d.game_info = &kNoGame;
    d.player_count = 2;
    d.shader_support = 1;
    d.in_game_launcher = 1;
    d.battery_save_path = "saves/save.srm";
    return d;
}

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd = cwd;
        ASSERT_EQ(chdir(folder.path().c_str()), 0);
        unsetenv("VENDREL_PROJECT_ROOT");
        unsetenv("VENDREL_BUILD_DIR");
        config_reset();
        descriptor = title_descriptor();
        host_set_descriptor(&descriptor);
        settings = std::make_unique<launcher_settings>();
        host = std::make_unique<launcher_host_config>();
    }
    void TearDown() override
    {
        host_set_descriptor(nullptr);
        config_reset();
        ASSERT_EQ(chdir(old_cwd.c_str()), 0);
    }

    // config.ini holding `text`, read as the desktop main reads it.
    void load(const std::string &text)
    {
        write_file("config.ini", text);
        ::testing::internal::CaptureStderr();
        config_set_player_count(descriptor.player_count < 2 ? 2 : descriptor.player_count);
        config_load(nullptr);
        if (descriptor.rewind_support)
            config_set_rewind_support();
        ::testing::internal::GetCapturedStderr();
    }

    void prepare(int in_game = 0) { launcher_bridge_prepare(settings.get(), host.get(), nullptr, in_game); }

    mods_test::temp_folder folder;
    std::string old_cwd;
    vendrel_desktop_descriptor descriptor;
    std::unique_ptr<launcher_settings> settings;
    std::unique_ptr<launcher_host_config> host;
};

} // namespace bridge_test

#endif
