// The launcher window as built: the program and a launcher run with a fake
// host, each in its own folder with its own config.ini and HOME, on SDL's
// offscreen driver, driven by ZOV_SCRIPT, with a frame limit and a timeout
// as watchdogs. Screenshots are read back and checked by pixel values.
#include "tests/launcher/window/launcher_harness.h"
#include "tests/support/outside_tools.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace launcher_harness;

class LauncherWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kProgram) || !fs::exists(kDriver))
            GTEST_SKIP() << "the program or the driver is not built";
    }
};

TEST_F(LauncherWindow, TheProgramOpensShootsResizesAndRemembersItsSize)
{
    fs::path dir = fresh_dir("program");
    std::ofstream(dir / "config.ini") << "[Graphics]\nVSync = 1\n";
    fs::path shot = dir / "a.png";
    program_result r = launch(dir, {program_in(dir, kProgram, true).string(), "--config", (dir / "config.ini").string()},
                              {{"ZOV_BOOT_TIMING", "1"},
                               {"ZOV_SCRIPT", "wait-item:##play;shot:" + shot.string() + ";size:1280x720;wait-item:##play;quit"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const char *const marks[] = {"lumo:run_window:enter", "lumo:platform_open:begin",
                                 "lumo:platform_open:window+gl_ready", "lumo:model+binds_ready",
                                 "lumo:backend_run:begin", "lumo:imgui_gl_ready", "lumo:textures_loaded",
                                 "lumo:fonts_built", "lumo:first_swap", "lumo:action_requested",
                                 "lumo:input_closed", "lumo:backend_closed", "lumo:platform_closed"};
    std::vector<std::string> timing = lines_with(r.err, "[boot-timing]");
    ASSERT_EQ(timing.size(), 13u) << r.err;
    for (size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(timing[i].rfind("[boot-timing] +", 0), 0u) << timing[i];
        EXPECT_NE(timing[i].find(" ms  total "), std::string::npos) << timing[i];
        EXPECT_EQ(timing[i].substr(timing[i].size() - std::string(marks[i]).size()), marks[i]) << timing[i];
    }
    EXPECT_NE(r.err.find("[dbg] script: 5 commands\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[dbg] shot -> " + shot.string() + " (1100x880)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("launcher: action=1"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[lumo] no assets folder"), std::string::npos) << r.err;

    picture p = read_png(shot);
    ASSERT_EQ(p.w, 1100);
    ASSERT_EQ(p.h, 880);
    // Near the bottom: the background between scanlines, every third row darker.
    for (int y = 861; y < 879; ++y) {
        const unsigned char *px = p.at(700, y);
        if (y % 3 == 0) {
            EXPECT_LT(sum(px), sum(p.at(700, y + 1))) << "scanline row " << y;
        } else {
            EXPECT_TRUE(near(px, 0x0A, 0x0D, 0x16, 3))
                << "row " << y << ": " << (int)px[0] << "," << (int)px[1] << "," << (int)px[2];
        }
    }
    // The band at the top leans to the accent (#9A5CFF): red and blue above the background.
    const unsigned char *top = p.at(700, 1);
    EXPECT_GT(top[0], 0x0A + 6);
    EXPECT_GT(top[2], 0x16 + 6);
    EXPECT_GT(top[2], top[1]);

    EXPECT_EQ(slurp(dir / "launcher-window.ini"),
              "# Launcher dimensions in logical UI units.\nlogical_width=1280\nlogical_height=720\n");
    // The launcher changed nothing; the host's side of the run then writes
    // its whole configuration, keeping the player's value.
    EXPECT_EQ(slurp(dir / "config.ini").rfind("[Graphics]\nVSync = 1\n", 0), 0u) << slurp(dir / "config.ini");

    // The next run opens at the remembered size.
    fs::path again = dir / "b.png";
    r = launch(dir, {program_in(dir, kProgram, true).string(), "--config", (dir / "config.ini").string()},
               {{"ZOV_SCRIPT", "wait-item:##play;shot:" + again.string() + ";quit"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[dbg] shot -> " + again.string() + " (1280x720)\n"), std::string::npos) << r.err;
}

// The program alone in a folder, started from another one: the start-up
// moves it into its own folder, yet a relative screenshot path lands where
// it was started, and the missing assets folder is said once.
TEST_F(LauncherWindow, ARelativeShotLandsWhereTheProgramWasStarted)
{
    fs::path dir = fresh_dir("relative-shot");
    const fs::path app = dir / "app", start = dir / "start";
    fs::create_directories(app);
    fs::create_directories(start);
    const fs::path exe = program_in(app, kProgram, false);
    program_result r = launch(start, {exe.string()}, {{"ZOV_SCRIPT", "wait-item:##play;shot:launcher.png;quit"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[Launcher] Config/saves anchored to '" + app.string() + "/'."), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("[dbg] shot -> " + (start / "launcher.png").string() + " ("), std::string::npos) << r.err;
    EXPECT_GT(read_png(start / "launcher.png").w, 0);
    EXPECT_FALSE(fs::exists(app / "launcher.png"));
    const std::vector<std::string> said = lines_with(r.err, "[lumo] no assets folder at " + (app / "assets").string());
    EXPECT_EQ(said.size(), 1u) << r.err;

    // Started from the root folder, the path it names has one slash.
    const fs::path from_root = dir / "from-root.png";
    r = launch("/", {exe.string()},
               {{"ZOV_SCRIPT", "wait-item:##play;shot:" + from_root.relative_path().string() + ";quit"},
                {"HOME", start.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[dbg] shot -> " + from_root.string() + " ("), std::string::npos) << r.err;
    EXPECT_GT(read_png(from_root).w, 0);
}

// On the offscreen driver's own display (1024x768, smaller than the asked
// size) the window is fitted once, before its GL surface exists: the picture
// fills the whole frame, with the footer's PLAY and the header's Mods drawn
// inside it.
TEST_F(LauncherWindow, OnTheOffscreenDisplayThePictureFillsTheFrame)
{
    fs::path dir = fresh_dir("offscreen-fit");
    fs::path shot = dir / "fit.png", dump = dir / "items.txt";
    program_result r = launch(dir, {program_in(dir, kProgram, true).string(), "--config", (dir / "config.ini").string()},
                              {{"ZOV_FORCE_USABLE_BOUNDS", ""},
                               {"VENDREL_TEST_ITEM_RECTS", dump.string()},
                               {"ZOV_SCRIPT", "wait-item:##play;shot:" + shot.string() + ";quit"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    picture p = read_png(shot);
    ASSERT_GT(p.w, 0) << r.err;
    const std::string items = slurp(dump);
    for (const char *label : {"##play", "Mods"}) {
        SCOPED_TRACE(label);
        std::optional<dump_rect> b = find_in_dump(items, "item", label);
        ASSERT_TRUE(b.has_value()) << items;
        EXPECT_GE(b->x0, 0.0f);
        EXPECT_LE(b->x1, (float)p.w);
        EXPECT_LE(b->y1, (float)p.h);
        // The button's own fill at both ends, not the black of a frame the
        // picture missed.
        for (int x : {(int)b->x0 + 6, (int)b->x1 - 6}) {
            const unsigned char *px = p.at(x, (int)b->cy());
            EXPECT_GT(sum(px), 60) << x << ": " << (int)px[0] << "," << (int)px[1] << "," << (int)px[2];
        }
    }
    // Every corner shows the window's background.
    for (auto [x, y] : {std::pair{1, 1}, {p.w - 2, 1}, {1, p.h - 2}, {p.w - 2, p.h - 2}}) {
        const unsigned char *px = p.at(x, y);
        EXPECT_GT(sum(px), 20) << x << "," << y << ": " << (int)px[0] << "," << (int)px[1] << "," << (int)px[2];
    }
}

// On a screen whose usable area is smaller than the asked size, the window
// is fitted into that area once it exists: capped to the area less its
// margin and centred in it (X11 under Xvfb, no window manager, so the
// geometry is what the launcher set).
TEST_F(LauncherWindow, OnASmallScreenTheWindowIsFittedIntoTheUsableArea)
{
    if (std::string m = missing_tool({kXvfb, kXwininfo}); !m.empty())
        FAIL() << m;
    fs::path dir = fresh_dir("x11-fit");
    std::ofstream(dir / "config.ini") << "";
    const fs::path shown = dir / "shown.png", done = dir / "done", tree = dir / "tree.txt";
    // The shell reads the window tree once the launcher shows PLAY, and lets
    // it go on when that is done.
    const std::string watch = "\"$@\" & p=$!; while [ ! -e '" + shown.string() +
                              "' ] && kill -0 $p 2>/dev/null; do sleep 0.05; done; /usr/bin/xwininfo -root -tree > '" +
                              tree.string() + "'; touch '" + done.string() + "'; wait $p";
    program_result r = launch(dir,
                              with_x_server(0, "1600x1200x24",
                                            {"/bin/sh", "-c", watch, "sh", program_in(dir, kProgram, true).string(),
                                             "--config", (dir / "config.ini").string()}),
                              {{"SDL_VIDEO_DRIVER", "x11"},
                               {"ZOV_FORCE_USABLE_BOUNDS", "900x650"},
                               {"ZOV_SCRIPT", "wait-item:##play;shot:" + shown.string() + ";wait-file:" +
                                                  done.string() + ";quit"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Asked for 1100x880; the area less 2 x 16 is 868x618, centred: 16,16.
    const std::string windows = slurp(tree);
    EXPECT_NE(windows.find(" 868x618+16+16 "), std::string::npos) << windows;
}

TEST_F(LauncherWindow, WithoutAWindowTheHostFallsBackToItsOwnRomChoice)
{
    fs::path dir = fresh_dir("no-video");
    std::ofstream(dir / "config.ini") << "";
    program_result r = launch(dir, {kDriver, (dir / "config.ini").string()}, {{"SDL_VIDEO_DRIVER", "nosuch"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("[launcher] SDL_Init failed: "), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("[driver] action=2 rom=\n"), std::string::npos) << r.out;

    // The program: launcher unavailable, then its own choice finds no ROM.
    r = launch(dir, {program_in(dir, kProgram, true).string(), "--config", (dir / "config.ini").string()}, {{"SDL_VIDEO_DRIVER", "nosuch"}});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("launcher: action=2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("You must legally own a copy of"), std::string::npos) << r.err;
}

TEST_F(LauncherWindow, TheFrameLimitEndsTheRunAsAClose)
{
    fs::path dir = fresh_dir("smoke");
    std::ofstream(dir / "config.ini") << "";
    fs::path rom = dir / "game.sfc";
    std::ofstream(rom, std::ios::binary) << std::string(1024, '\x42');
    program_result r = launch(dir, {kDriver, (dir / "config.ini").string(), rom.string()},
                              {{"ZOV_SMOKE_FRAMES", "3"}, {"ZOV_BOOT_TIMING", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("[driver] action=1 rom=\n"), std::string::npos) << r.out;
    EXPECT_EQ(lines_with(r.err, "lumo:first_swap").size(), 1u) << r.err;
}

TEST_F(LauncherWindow, ClosingTheInGameLauncherResumesWithTheGamesRom)
{
    fs::path dir = fresh_dir("in-game");
    std::ofstream(dir / "config.ini") << "";
    fs::path rom = dir / "game.sfc";
    std::ofstream(rom, std::ios::binary) << std::string(1024, '\x42');
    program_result r = launch(dir, {kDriver, "--shared-sdl", "--in-game", (dir / "config.ini").string(), rom.string()},
                              {{"ZOV_SMOKE_FRAMES", "2"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Play (0), with the ROM the game was running.
    EXPECT_NE(r.out.find("[driver] action=0 rom=" + rom.string() + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[driver] SDL video still up: 1\n"), std::string::npos) << r.out;
}

TEST_F(LauncherWindow, ALauncherOnARunningGamesSdlLeavesItUp)
{
    fs::path dir = fresh_dir("shared-sdl");
    std::ofstream(dir / "config.ini") << "";
    for (bool shared : {true, false}) {
        std::vector<std::string> command = {kDriver};
        if (shared)
            command.push_back("--shared-sdl");
        command.push_back((dir / "config.ini").string());
        program_result r = launch(dir, command, {{"ZOV_SMOKE_FRAMES", "1"}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find("[driver] action=1 rom=\n"), std::string::npos) << r.out;
        if (shared) {
            EXPECT_NE(r.out.find("[driver] SDL video still up: 1\n"), std::string::npos) << r.out;
        }
    }
}

TEST_F(LauncherWindow, ARunningJobHoldsTheLauncherOpenUntilItEnds)
{
    fs::path dir = fresh_dir("job");
    std::ofstream(dir / "config.ini") << "";
    fs::path rom = dir / "game.sfc";
    std::ofstream(rom, std::ios::binary) << std::string(1024, '\x42');
    // The script ends while the import runs; so does the frame limit, and a
    // close request: each waits for the job.
    struct row {
        const char *name;
        std::string script;
        std::string frames;
    } rows[] = {
        {"script ends", "resource-import:pack:/tmp/none.bin;quit", "600"},
        {"frame limit", "resource-import:pack:/tmp/none.bin", "5"},
    };
    for (const row &c : rows) {
        program_result r = launch(dir, {kDriver, (dir / "config.ini").string(), rom.string()},
                                  {{"ZOV_SCRIPT", c.script}, {"ZOV_SMOKE_FRAMES", c.frames}, {"ZOV_BOOT_TIMING", "1"}});
        ASSERT_EQ(r.exit_code, 0) << c.name << "\n" << r.err;
        size_t started = r.err.find("[driver] import started: pack");
        size_t finished = r.err.find("[driver] import finished");
        size_t leaving = r.err.find("lumo:action_requested");
        ASSERT_NE(started, std::string::npos) << c.name << "\n" << r.err;
        ASSERT_NE(finished, std::string::npos) << c.name << "\n" << r.err;
        EXPECT_LT(finished, leaving) << c.name << "\n" << r.err;
        EXPECT_NE(r.out.find("[driver] action=1 "), std::string::npos) << c.name << "\n" << r.out;
    }
}

TEST_F(LauncherWindow, TheItemDumpGivesTextsInWindowCoordinates)
{
    fs::path dir = fresh_dir("dump");
    std::ofstream(dir / "config.ini") << "";
    fs::path dump = dir / "items.txt";
    float logical_top = 0.0f;
    for (const char *scale : {"", "1.5"}) {
        program_result r = launch(dir, {kDriver, (dir / "config.ini").string()},
                                  {{"ZOV_SCRIPT", "view:netplay_mode;wait-text:NETPLAY;quit"}, {"ZOV_FORCE_SCALE", scale},
                                   {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::string items = slurp(dump);
        EXPECT_EQ(items.rfind("frame\t", 0), 0u) << items;
        EXPECT_EQ(lines_with(items, "text\tNETPLAY\t").size(), 1u) << items;
        // The page title sits at the window padding, 24 logical units from
        // the left, under the header: the same logical place at both scales.
        std::optional<dump_rect> label = find_in_dump(items, "text", "NETPLAY");
        ASSERT_TRUE(label) << items;
        float units = *scale ? 1.5f : 1.0f;
        EXPECT_NEAR(label->x0, 24 * units, 1.0) << scale;
        if (!*scale)
            logical_top = label->y0;
        EXPECT_GT(logical_top, 24.0f);
        EXPECT_NEAR(label->y0, logical_top * units, 1.5) << scale;
        EXPECT_GT(label->x1, label->x0);
        EXPECT_EQ(label->click().rfind("click:", 0), 0u);
        EXPECT_FALSE(find_in_dump(items, "item", "NETPLAY")) << "a plain text is no item";
        EXPECT_FALSE(fs::exists(dir / "items.txt.tmp"));
    }
}

} // namespace
