// Without a colour font (fontconfig given an empty configuration): the
// backend reports "none", clusters stay text, flags from a sheet still work,
// and the launcher starts and says so. A program of its own: the colour font
// is looked for once per process, and the switch must come before that.
#include "launcher/emoji/emoji.h"
#include "tests/host/desktop/run_program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch()
{
    fs::path dir = test_folders::temp_for_run("nofont");
    fs::create_directories(dir);
    return dir;
}

std::string empty_config()
{
    fs::path p = scratch() / "fonts.conf";
    std::ofstream(p) << "<?xml version=\"1.0\"?>\n<fontconfig>\n</fontconfig>\n";
    return p.string();
}

const char kGrin[] = "\xF0\x9F\x98\x80";

TEST(NoColourFont, BackendNoneAndClustersStayText)
{
    // Before anything in this process touches fontconfig.
    ::setenv("FONTCONFIG_FILE", empty_config().c_str(), 1);
    EXPECT_STREQ(emoji_backend_name(), "none");
    EXPECT_FALSE(emoji_backend_available());
    emoji_image img{};
    EXPECT_FALSE(emoji_render(kGrin, 4, 32, &img));
    EXPECT_FALSE(emoji_render_freetype(kGrin, 4, 32, &img));

    emoji_glyph_cache_update(nullptr, nullptr, 18);
    std::string text = std::string("hi ") + kGrin + "!";
    char out[64];
    emoji_text_substitute(text.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), text);
    EXPECT_EQ(emoji_glyph_for_cluster(kGrin, 4), 0u);
}

TEST(NoColourFont, TheLauncherStillStartsAndNamesTheBackend)
{
    const std::string driver = std::string(VENDREL_BINARY_DIR) + "/launcher_driver";
    if (!fs::exists(driver))
        GTEST_SKIP() << "the launcher driver is not built";
    fs::path dir = scratch() / "run";
    fs::create_directories(dir);
    std::ofstream(dir / "config.ini") << "";
    program_options o;
    o.cwd = dir.string();
    o.env = {{"SDL_VIDEO_DRIVER", "offscreen"}, {"SDL_AUDIO_DRIVER", "dummy"}, {"DISPLAY", ""},
             {"WAYLAND_DISPLAY", ""}, {"HOME", dir.string()}, {"ZOV_SMOKE_FRAMES", "3"},
             {"ZOV_FORCE_USABLE_BOUNDS", "2560x1600"}, {"ZOV_SCRIPT", ""}, {"ZOV_FORCE_SCALE", ""},
             {"FONTCONFIG_FILE", empty_config()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    program_result r = run_program({"/usr/bin/timeout", "120", driver, (dir / "config.ini").string()}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("[driver] action=1"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("[lumo] color emoji backend: none; flags: provider\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[lumo] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n"),
              std::string::npos)
        << r.err;
}

} // namespace
