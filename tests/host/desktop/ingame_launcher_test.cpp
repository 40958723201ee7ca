// The in-game launcher as built: ingame_probe (the game run with a scripted
// launcher run) for what the host does with the launcher's answer, the
// restart and the resume state; floor_play with the real launcher window
// for the self-test; and the overlay self-tests under Xvfb.
#include "tests/host/desktop/run_files.h"
#include "tests/host/desktop/run_program.h"
#include "tests/host/desktop/shader_preset_cases.h"
#include "tests/support/outside_tools.h"
#include "tests/support/small_disk.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#include <stb/stb_image.h>
#pragma GCC diagnostic pop
// The launcher harness includes stb_image again: the declarations only.
#undef STB_IMAGE_IMPLEMENTATION
#include "tests/launcher/window/launcher_harness.h"

namespace fs = std::filesystem;

namespace {

const std::string kPlay = std::string(VENDREL_BINARY_DIR) + "/tools/floor_play/floor_play";
const std::string kProbe = std::string(VENDREL_BINARY_DIR) + "/tests/host/ingame_probe";

using run_files::rom;
using run_files::slurp;
using run_files::testdata;
using run_files::write_text;

fs::path fresh_dir(const std::string &name) { return run_files::fresh_dir("ingame-launcher", name); }

size_t count_of(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

bool has(const std::string &text, const std::string &needle) { return text.find(needle) != std::string::npos; }

// The first of the lines that the text does not hold after the ones before
// it, or "" when it holds them all in that order.
std::string missing_in_order(const std::string &text, const std::vector<std::string> &lines)
{
    size_t at = 0;
    for (const std::string &line : lines)
        if ((at = text.find(line, at)) == std::string::npos)
            return line;
    return "";
}

const char kConfig[] = "[Graphics]\nOutputMethod = OpenGL\n[Sound]\nAudioFreq = 48000\nVolume = 80\n";

// One probe run in its own folder: the launcher opens at frame 10, the run
// (and a restarted one) ends at frame 30.
struct probe_run {
    fs::path dir;
    std::string script;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> extra_args;
    std::string program = kProbe;
    // Without it the program anchors itself (and config.ini) in its own folder.
    bool pass_config = true;

    std::string config_path() const { return (dir / "config.ini").string(); }

    program_result run(const std::string &rom_path, bool write_config = true) const
    {
        if (write_config)
            write_text(dir / "config.ini", kConfig);
        program_options o;
        o.cwd = dir.string();
        o.env = {{"SDL_VIDEO_DRIVER", "offscreen"}, {"SDL_AUDIO_DRIVER", "dummy"},  {"SDL_VIDEODRIVER", ""},
                 {"VENDREL_NO_LAUNCHER", ""},       {"DISPLAY", ""},               {"WAYLAND_DISPLAY", ""},
                 {"HOME", dir.string()},            {"ASAN_OPTIONS", "detect_leaks=0"},
                 {"VENDREL_RUN_FRAMES", "30"},      {"VENDREL_INGAME_LAUNCHER_SELFTEST", "10"},
                 {"INGAME_PROBE", script},          {"VENDREL_INGAME_LAUNCHER_SELFTEST_RESTART", ""}};
        for (const auto &kv : env)
            o.env.push_back(kv);
        // The probe as built runs from a link in the folder, which it anchors to.
        const std::string exe = program == kProbe ? program_in(dir, kProbe, false).string() : program;
        std::vector<std::string> args = {"/usr/bin/timeout", "120", exe, "--no-launcher"};
        if (pass_config)
            args.insert(args.end(), {"--config", config_path()});
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        args.push_back(rom_path);
        return run_program(args, o);
    }
};

class IngameLauncher : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kProbe) || !fs::exists(kPlay))
            GTEST_SKIP() << "the probe or floor_play is not built (no SDL3)";
        if (!fs::exists(rom("HelloWorld/HelloWorld")))
            GTEST_SKIP() << "test ROMs not found under " << testdata();
    }
};

// "" when the run wrote one screenshot and it shows that colour (within
// 0x10 a channel) at its centre and a quarter in, where a preset that
// paints the picture in one colour covers it; else what it shows.
std::string screenshot_colour_problem(const fs::path &dir, int r, int g, int b)
{
    std::vector<fs::path> shots;
    if (fs::exists(dir / "screenshots"))
        for (const auto &e : fs::directory_iterator(dir / "screenshots"))
            shots.push_back(e.path());
    if (shots.size() != 1)
        return std::to_string(shots.size()) + " screenshots";
    int w = 0, h = 0, n = 0;
    unsigned char *img = stbi_load(shots[0].c_str(), &w, &h, &n, 3);
    if (!img)
        return "unreadable " + shots[0].string();
    std::string problem;
    for (const auto &at : {std::pair{w / 2, h / 2}, std::pair{w / 4, h / 4}}) {
        const unsigned char *px = img + ((size_t)at.second * w + at.first) * 3;
        if (std::abs(px[0] - r) > 0x10 || std::abs(px[1] - g) > 0x10 || std::abs(px[2] - b) > 0x10)
            problem += std::to_string(at.first) + "," + std::to_string(at.second) + ": " + std::to_string(px[0]) +
                       " " + std::to_string(px[1]) + " " + std::to_string(px[2]) + "; ";
    }
    stbi_image_free(img);
    return problem;
}

} // namespace

TEST_F(IngameLauncher, TheSameBytesUnderAnotherNameApplyWithoutARestart)
{
    probe_run p;
    p.dir = fresh_dir("same-bytes");
    fs::copy_file(rom("HelloWorld/HelloWorld"), p.dir / "renamed.sfc");
    p.script = "rom=" + (p.dir / "renamed.sfc").string() + ";scale=4";
    program_result r = p.run(rom("HelloWorld/HelloWorld"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const char *in_order[] = {
        "[ingame_launcher_selftest] opening the launcher at frame 10\n",
        "] in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)\n",
        ", in game 1\n",
        "] in-game launcher: action=0 rom=",
        "] in-game launcher CLOSED - settings applied, guest resuming\n",
        "] exit: RUN_FRAMES reached after 30 frames\n",
    };
    size_t at = 0;
    for (const char *line : in_order) {
        at = r.err.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << r.err;
    }
    EXPECT_EQ(count_of(r.err, "[probe] args:"), 1u) << r.err;
    EXPECT_TRUE(has(slurp(p.dir / "config.ini"), "WindowScale = 4\n")) << slurp(p.dir / "config.ini");
}

TEST_F(IngameLauncher, AChangedAudioRateRestartsFromThisMomentAndTheNextRunLoadsTheResumeState)
{
    probe_run p;
    p.dir = fresh_dir("audio-rate");
    p.script = "rate=22050";
    const std::string hello = rom("HelloWorld/HelloWorld");
    program_result r = p.run(hello);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string resume = (fs::canonical(p.dir) / "saves" / "resume.sav").string();
    const std::string restarted = "[probe] args: --no-launcher --config " + p.config_path() + " --resume-state " +
                                  resume + " --rom " + fs::canonical(hello).string() + "\n";
    const std::string changed = "] in-game launcher: the audio rate changed, which a running game cannot take; "
                                "restarting from this moment\n";
    // Two processes share the output: each one's lines come in order, but
    // the new process may print before the old one's last line.
    const std::vector<std::vector<std::string>> in_order = {
        {changed, "] exit: in-game launcher: restarting to apply a setting after 10 frames\n",
         "] in-game launcher: restarted\n"},
        {changed, restarted, "] resume state " + resume + ": loaded\n", "] exit: RUN_FRAMES reached after 30 frames\n"},
    };
    for (const auto &chain : in_order) {
        size_t at = 0;
        for (const std::string &line : chain) {
            at = r.err.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << r.err;
        }
    }
    EXPECT_FALSE(fs::exists(resume)) << "a loaded resume state is deleted";
    EXPECT_FALSE(fs::exists(resume + ".tmp"));
    EXPECT_TRUE(has(slurp(p.dir / "config.ini"), "AudioFreq = 22050\n")) << slurp(p.dir / "config.ini");

    // A damaged resume state stays where it is.
    write_text(resume, "not a snapshot");
    probe_run again;
    again.dir = p.dir;
    again.env = {{"VENDREL_INGAME_LAUNCHER_SELFTEST", ""}};
    again.extra_args = {"--resume-state", resume};
    r = again.run(hello, false);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "] resume state " + resume +
                               ": FAILED to load (kept): snapshot refused: shorter than its runtime block\n"))
        << r.err;
    EXPECT_EQ(slurp(resume), "not a snapshot");
}

TEST_F(IngameLauncher, AnotherRomRestartsWithoutAResumeState)
{
    const std::string other = rom("PPU/GreenSpace/GreenSpace");
    if (!fs::exists(other))
        GTEST_SKIP() << other;
    probe_run p;
    p.dir = fresh_dir("another-rom");
    p.script = "rom=" + other + ";rate=32000";
    program_result r = p.run(rom("HelloWorld/HelloWorld"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "] in-game launcher: a different ROM changed, which a running game cannot take; "
                           "restarting\n"))
        << r.err;
    EXPECT_TRUE(has(r.err, "[probe] args: --no-launcher --config " + p.config_path() + " --rom " + other + "\n"))
        << r.err;
    EXPECT_FALSE(fs::exists(p.dir / "saves" / "resume.sav"));
}

TEST_F(IngameLauncher, QuitUnavailableAndAnUnwritableResumeStateEndWithoutARestart)
{
    struct row {
        const char *name, *script;
        bool blocked_resume;
        const char *line;
        bool config_kept;
    } rows[] = {
        {"quit", "action=1", false, "] exit: player quit from the in-game launcher after 10 frames\n", false},
        {"unavailable", "action=2;volume=10;rate=22050", false, "] exit: RUN_FRAMES reached after 30 frames\n", true},
        {"unwritable", "rate=22050", true,
         "] in-game launcher: the audio rate changed but the game could not be saved to restart; it applies next "
         "time the game starts\n",
         false},
    };
    for (const row &c : rows) {
        probe_run p;
        p.dir = fresh_dir(c.name);
        p.script = c.script;
        if (c.blocked_resume)
            fs::create_directories(p.dir / "saves" / "resume.sav");
        program_result r = p.run(rom("HelloWorld/HelloWorld"));
        ASSERT_EQ(r.exit_code, 0) << c.name << "\n" << r.err;
        EXPECT_TRUE(has(r.err, c.line)) << c.name << "\n" << r.err;
        EXPECT_FALSE(has(r.err, "restarted")) << c.name;
        EXPECT_EQ(count_of(r.err, "[probe] args:"), 1u) << c.name;
        if (c.config_kept) {
            EXPECT_EQ(slurp(p.dir / "config.ini"), kConfig) << c.name << ": nothing written back";
        }
    }
}

TEST_F(IngameLauncher, ARestartThatCannotStartItsProcessEndsTheRunWithOne)
{
    probe_run p;
    p.dir = fresh_dir("restart-fails");
    // A copy of the probe that removes itself while the launcher is open.
    const fs::path copy = p.dir / "probe-copy";
    fs::copy_file(kProbe, copy);
    p.program = copy.string();
    p.script = "rate=22050;unlink=1";
    program_result r = p.run(rom("HelloWorld/HelloWorld"));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has(r.err, "] in-game launcher: restart FAILED; start the game again\n")) << r.err;
    EXPECT_EQ(count_of(r.err, "[probe] args:"), 1u) << r.err;
    EXPECT_TRUE(fs::exists(p.dir / "saves" / "resume.sav")) << "the resume state stays for the next start";
}

TEST_F(IngameLauncher, TheRestartSelfTestRestartsOnceFromThisMoment)
{
    probe_run p;
    p.dir = fresh_dir("selftest-restart");
    p.env = {{"VENDREL_INGAME_LAUNCHER_SELFTEST_RESTART", "1"}};
    program_result r = p.run(rom("HelloWorld/HelloWorld"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "] in-game launcher: the self-test changed, which a running game cannot take; "
                           "restarting from this moment\n"))
        << r.err;
    EXPECT_EQ(count_of(r.err, "[probe] args:"), 2u) << r.err;
    EXPECT_EQ(count_of(r.err, "[probe] launcher on"), 1u) << "the restarted run has both switches emptied\n" << r.err;
    EXPECT_TRUE(has(r.err, ": loaded\n")) << r.err;
}

// A controller source is one of the settings a running game takes: the
// frames after the launcher plug in the ports of the players now on the
// keyboard, and unplug the one that left it, without a restart.
TEST_F(IngameLauncher, AControllerSourceChangedInTheLauncherMovesThePortsAtOnce)
{
    probe_run p;
    p.dir = fresh_dir("controller-source");
    write_text(p.dir / "config.ini", std::string(kConfig) + "[Controller]\nSourceP1 = 0\nSourceP2 = 1\n");
    p.script = "source1=1;source2=0";
    program_result r = p.run(rom("HelloWorld/HelloWorld"), false);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(missing_in_order(r.err, {"[probe] frame 1: ports 2\n",
                                       "] in-game launcher CLOSED - settings applied, guest resuming\n",
                                       "[probe] frame 11: ports 1\n", "] exit: RUN_FRAMES reached after 30 frames\n"}),
              "")
        << r.err;
    EXPECT_EQ(count_of(r.err, "[probe] frame "), 2u) << r.err;
    EXPECT_EQ(count_of(r.err, "[probe] args:"), 1u) << r.err;
}

// With no mode in config.ini, player 1 plays on the keyboard and on the pad
// the run gives it. The in-game launcher shows player 1 on the keyboard
// while that pad is connected, and resuming it leaves everything so: a key
// still reaches player 1's buttons, the source stays, and config.ini keeps
// player 1 on the keyboard. Moving the row to the pad does move player 1.
TEST_F(IngameLauncher, ResumingKeepsPlayerOneOnTheKeyboardBesideItsPad)
{
    const struct row {
        const char *name, *script;
        bool key_reaches;
        int source;
    } rows[] = {{"resume", "", true, 1}, {"to-the-pad", "source1=2", false, 2}};
    for (const row &c : rows) {
        SCOPED_TRACE(c.name);
        probe_run p;
        p.dir = fresh_dir(std::string("player1-pad-") + c.name);
        p.script = c.script;
        p.env = {{"INGAME_PROBE_PAD", "1"}, {"INGAME_PROBE_KEY", "15"}};
        program_result r = p.run(rom("HelloWorld/HelloWorld"));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_TRUE(has(r.out, "Found controller 'probe pad' assigning to player 1\n")) << r.out << r.err;
        EXPECT_EQ(missing_in_order(r.err, {"[probe] virtual pad attached\n", "[probe] launcher shows player 1 on 1\n",
                                           "] in-game launcher CLOSED - settings applied, guest resuming\n",
                                           "] exit: RUN_FRAMES reached after 30 frames\n"}),
                  "")
            << r.err;
        const size_t resumed = r.err.find("] in-game launcher CLOSED");
        EXPECT_EQ(r.err.find(": player 1 100\n", resumed) != std::string::npos, c.key_reaches)
            << "x, player 1's A\n" << r.err;
        EXPECT_TRUE(has(r.err, "[probe] player 1 source " + std::to_string(c.source) + " pad flag 1\n")) << r.err;
        const std::string config = slurp(p.dir / "config.ini");
        EXPECT_TRUE(has(config, "SourceP1 = " + std::to_string(c.source) + "\n")) << config;
        EXPECT_EQ(count_of(config, "SourceP1"), 1u) << config;
    }
}

// The launcher's window loop takes the pad's events too. Opened by its pad
// gesture (Select+L3) and given back after both were let go there, the run
// holds neither: Select pressed, let go and pressed again alone opens
// nothing, where a Select+L3 the run still thought held would have opened
// the launcher again at the second press.
TEST_F(IngameLauncher, APadGestureLetGoInTheLauncherLeavesNothingHeld)
{
    probe_run p;
    p.dir = fresh_dir("pad-gesture");
    p.env = {{"VENDREL_INGAME_LAUNCHER_SELFTEST", ""}, {"INGAME_PROBE_PAD", "1"}, {"INGAME_PROBE_GESTURE", "1"}};
    // Sources config.ini names, so that the resume moves no player (a moved
    // one has the pads opened anew, which would start them over anyway).
    write_text(p.dir / "config.ini", std::string(kConfig) + "[Controller]\nSourceP1 = 1\nSourceP2 = 2\n");
    program_result r = p.run(rom("HelloWorld/HelloWorld"), false);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(has(r.out, "Found controller 'probe pad' assigning to player 1\n")) << r.out << r.err;
    EXPECT_EQ(missing_in_order(r.err, {"[probe] the launcher took the pad's releases\n",
                                       "] in-game launcher CLOSED - settings applied, guest resuming\n",
                                       "] exit: RUN_FRAMES reached after 30 frames\n"}),
              "")
        << r.err;
    EXPECT_EQ(count_of(r.err, "] in-game launcher OPEN"), 1u) << r.err;
}

// A shader preset needs OpenGL whatever renderer config.ini names: the run
// opens on the OpenGL presenter with the preset over the picture. The
// launcher, which changes nothing, asks the presenter for a screenshot of
// the next picture when it closes.
TEST_F(IngameLauncher, AConfiguredShaderOpensTheRunOnOpenGLWithThePresetOverThePicture)
{
    for (const auto &row : shader_preset_cases::kBesideOpenGL) {
        SCOPED_TRACE(row.name);
        probe_run p;
        p.dir = fresh_dir(std::string("shader-") + row.name);
        shader_preset_cases::write_folder(p.dir, row);
        program_result r = p.run(rom("HelloWorld/HelloWorld"), false);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(missing_in_order(r.err, {shader_preset_cases::switch_line(row), "] renderer initialized: opengl\n",
                                           "] in-game launcher CLOSED - settings applied, guest resuming\n",
                                           "] exit: RUN_FRAMES reached after 30 frames\n"}),
                  "")
            << r.err;
        EXPECT_FALSE(has(r.err, "Shaders are supported only with the OpenGL backend")) << r.err;

        // Inside the picture: magenta from the preset where the plain picture
        // has the ROM's black backdrop and its white text.
        EXPECT_EQ(screenshot_colour_problem(p.dir, 0xFF, 0x00, 0xFF), "") << r.out << r.err;
    }
}

// The screenshot the launcher's close asks for, into a screenshots folder on
// a full file system: the run says the picture was not saved and why, and
// leaves no part of it; with room again the same run saves it.
TEST_F(IngameLauncher, AScreenshotOnAFullDiskSaysItWasNotSavedAndWhy)
{
    const small_disk_run run = run_on_small_disk([](const fs::path &disk) {
        probe_run p;
        p.dir = fresh_dir("screenshot-full-disk");
        std::error_code ec;
        fs::remove(p.dir / "screenshots", ec);
        fs::create_directory_symlink(disk, p.dir / "screenshots");
        const fs::path filler = disk / "filler";
        if (!small_disk_leave_free(filler, 16 * 1024))
            return std::string("no room to fill");
        std::string text = p.run(rom("HelloWorld/HelloWorld")).err + "\n--- on the disk:";
        for (const auto &e : fs::directory_iterator(disk))
            if (e.path() != filler)
                text += " " + e.path().filename().string();
        fs::remove(filler);
        text += "\n--- with room:\n" + p.run(rom("HelloWorld/HelloWorld")).out;
        return text;
    }, 8u << 20); // room for the window's picture when the filler is gone
    if (!run.ran)
        GTEST_SKIP() << run.why;
    const std::string &text = run.text;
    const std::string head = "Screenshot not saved: couldn't write 'screenshots/screenshot_";
    const size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string tail = ".bmp' whole (No space left on device)\n";
    EXPECT_EQ(text.substr(at + head.size() + std::string("20260101_000000").size(), tail.size()), tail) << text;
    EXPECT_FALSE(has(text, "Screenshot: couldn't open")) << text;
    const size_t listing = text.find("\n--- on the disk:");
    ASSERT_NE(listing, std::string::npos) << text;
    EXPECT_EQ(text.substr(listing, text.find('\n', listing + 1) - listing), "\n--- on the disk:")
        << "no file or temporary is left of the picture\n"
        << text;
    const size_t room = text.find("\n--- with room:\n");
    ASSERT_NE(room, std::string::npos) << text;
    EXPECT_TRUE(has(text.substr(room), "\nScreenshot saved: screenshots/screenshot_")) << text;
}

// A preset in a folder named with a "#" cannot be kept: config.ini, where a
// "#" starts a comment, would give the game its path cut there. The
// launcher says so when it is picked and keeps the preset chosen before,
// which is then what the game's run shows.
TEST_F(IngameLauncher, APresetPathConfigIniCannotKeepIsRefusedAndTheRunShowsThePreviousOne)
{
    if (!fs::exists(launcher_harness::kProgram))
        GTEST_SKIP() << "the program is not built";
    probe_run p;
    p.dir = fresh_dir("shader-hash-folder");
    const fs::path assets = p.dir / "assets";
    shader_preset_cases::write_preset(assets / "shaders/green", "green", "0.0, 1.0, 0.0");
    shader_preset_cases::write_preset(assets / "shaders/#mine", "magenta", "1.0, 0.0, 1.0");
    // The launcher's own pictures and fonts beside this folder's presets.
    for (const char *part : {"fonts", "img"})
        fs::create_directory_symlink(fs::path(VENDREL_BINARY_DIR) / "assets" / part, assets / part);
    const fs::path config = p.dir / "config.ini", dump = p.dir / "items.txt";
    write_text(config, "[Graphics]\nOutputMethod = OpenGL\nShader = assets/shaders/green/green.glslp\n");

    const std::string refusal = "That shader was not chosen: config.ini cannot keep its path (it holds a \"#\", "
                                "which starts a comment there). Move or rename the file or its folder, then pick "
                                "it again.";
    program_result r = launcher_harness::launch(
        p.dir, {program_in(p.dir, launcher_harness::kProgram, false).string(), "--config", config.string()},
        {{"ZOV_SCRIPT", "view:settings;wait-item:##shader_preset;click-item:##shader_preset;click-item:#mine Magenta;"
                        "wait-text:" +
                            refusal + ";quit"},
         {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string items = slurp(dump);
    EXPECT_TRUE(launcher_harness::find_in_dump(items, "text", refusal)) << items;
    EXPECT_TRUE(launcher_harness::find_in_dump(items, "text", "Green Green")) << "the preview\n" << items;
    const std::string kept = slurp(config);
    EXPECT_TRUE(has(kept, "\nShader = assets/shaders/green/green.glslp\n")) << kept;
    EXPECT_FALSE(has(kept, "#mine")) << kept;

    r = p.run(rom("HelloWorld/HelloWorld"), false);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(screenshot_colour_problem(p.dir, 0x00, 0xFF, 0x00), "") << r.out << r.err;
}

// ---- The real launcher window and the overlays under Xvfb -------------------------

namespace {

// The game under the launcher's test script on an X server of its own.
program_result xvfb_play(const fs::path &dir, const std::vector<std::pair<std::string, std::string>> &env)
{
    write_text(dir / "config.ini", "[Graphics]\nOutputMethod = OpenGL\n");
    program_options o;
    o.cwd = dir.string();
    o.env = {{"SDL_VIDEO_DRIVER", "x11"}, {"SDL_AUDIO_DRIVER", "dummy"}, {"SDL_VIDEODRIVER", ""},
             {"VENDREL_NO_LAUNCHER", ""}, {"HOME", dir.string()},      {"ASAN_OPTIONS", "detect_leaks=0"},
             {"ZOV_SCRIPT", ""},          {"ZOV_FORCE_USABLE_BOUNDS", "1600x1200"}};
    for (const auto &kv : env)
        o.env.push_back(kv);
    return run_program(with_x_server(180, "1600x1200x24",
                                     {program_in(dir, kPlay, false).string(), "--no-launcher", "--config",
                                      (dir / "config.ini").string(), rom("HelloWorld/HelloWorld")}),
                       o);
}

} // namespace

TEST_F(IngameLauncher, TheSelfTestOpensTheRealLauncherOverTheGameAndItsQuitEndsTheRun)
{
    if (std::string m = missing_tool({kXvfb}); !m.empty())
        FAIL() << m;
    fs::path dir = fresh_dir("real-launcher");
    program_result r = xvfb_play(dir, {{"VENDREL_INGAME_LAUNCHER_SELFTEST", "60"},
                                  {"ZOV_SCRIPT", "wait-item:##play;shot:l.png;quit"},
                                  {"VENDREL_RUN_FRAMES", "100000"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The relative shot path is the folder's the program was started in.
    const std::string shot_line = "[dbg] shot -> " + (dir / "l.png").string() + " (";
    const char *in_order[] = {
        "[ingame_launcher_selftest] opening the launcher at frame 60\n",
        "] in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)\n",
        shot_line.c_str(),
        "] in-game launcher: action=1 rom=(unchanged)\n",
        "] exit: player quit from the in-game launcher after 60 frames\n",
    };
    size_t at = 0;
    for (const char *line : in_order) {
        at = r.err.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << r.err;
    }
    int w = 0, h = 0, n = 0;
    unsigned char *img = stbi_load((dir / "l.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(img, nullptr);
    // The launcher's own window, not the game's 512 x 448 picture: its dark
    // backdrop between the scanlines near the bottom.
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 880);
    const unsigned char *px = img + ((size_t)(h - 5) * w + w / 2) * 3;
    EXPECT_LT(px[0], 0x30);
    EXPECT_LT(px[1], 0x30);
    EXPECT_LT(px[2], 0x40);
    EXPECT_GE(px[2], px[0]);
    stbi_image_free(img);
}

TEST_F(IngameLauncher, UnderXvfbThePadOpensBothOverlaysAndEachDumpsOnce)
{
    if (std::string m = missing_tool({kXvfb}); !m.empty())
        FAIL() << m;
    fs::path dir = fresh_dir("xvfb-pad");
    program_result r = xvfb_play(dir, {{"VENDREL_OVERLAY_SELFTEST_PAD", "60"},
                                  {"VENDREL_RUN_FRAMES", "300"},
                                  {"VENDREL_OVERLAY_DUMP", "browser.ppm"},
                                  {"VENDREL_REWIND_DUMP", "rewind.ppm"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n"))
        << r.err;
    EXPECT_EQ(count_of(r.err, "[overlay_dump] wrote browser.ppm (512x448, save-state browser)\n"), 1u) << r.err;
    EXPECT_EQ(count_of(r.err, "[overlay_dump] wrote rewind.ppm (512x448, rewind filmstrip)\n"), 1u) << r.err;
    for (const char *name : {"browser.ppm", "rewind.ppm"}) {
        const std::string dump = slurp(dir / name);
        EXPECT_EQ(dump.substr(0, 15), "P6\n512 448\n255\n") << name;
        EXPECT_EQ(dump.size(), 15u + 512u * 448u * 3u) << name;
    }

    fs::path saveload = fresh_dir("xvfb-saveload");
    r = xvfb_play(saveload, {{"VENDREL_OVERLAY_SELFTEST", "60"},
                             {"VENDREL_OVERLAY_SELFTEST_SAVELOAD", "1"},
                             {"VENDREL_RUN_FRAMES", "90"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has(r.err, "[overlay_selftest] after load, menu is closed\n")) << r.err;
}

// Started by a path relative to the working folder, the program anchors
// itself in its own folder; the keys reloaded when the launcher's settings
// apply come from the same keybinds.ini as at start-up.
TEST_F(IngameLauncher, AProgramStartedByARelativePathKeepsItsKeysAfterTheLauncher)
{
    probe_run p;
    p.dir = fresh_dir("relative-keys");
    const fs::path sub = p.dir / "sub";
    fs::create_directories(sub / "sub");
    fs::copy_file(kProbe, sub / "ingame_probe");
    fs::permissions(sub / "ingame_probe", fs::perms::owner_all);
    write_text(sub / "config.ini", kConfig);
    write_text(sub / "keybinds.ini", "[player1]\na = Q\n");
    p.program = "sub/ingame_probe";
    p.pass_config = false;
    p.script = "scale=3";
    program_result r = p.run(rom("HelloWorld/HelloWorld"), false);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const size_t applied = r.err.find("] in-game launcher CLOSED - settings applied, guest resuming\n");
    ASSERT_NE(applied, std::string::npos) << r.err;
    const std::string keys = "[probe] player 1 A: scancode 20 from " + (fs::canonical(sub) / "keybinds.ini").string();
    EXPECT_NE(r.err.find(keys, applied), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(sub / "sub" / "keybinds.ini")) << "nothing is written below the program's own folder";
}

// The title's overlay hook reaches the OpenGL presenter, which calls it once
// in every present: one present per frame here.
TEST_F(IngameLauncher, TheTitlesOverlayHookIsCalledOncePerPresent)
{
    probe_run p;
    p.dir = fresh_dir("overlay-hook");
    p.env = {{"VENDREL_INGAME_LAUNCHER_SELFTEST", ""}};
    program_result r = p.run(rom("HelloWorld/HelloWorld"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_NE(r.err.find("] exit: RUN_FRAMES reached after 30 frames\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[probe] overlay hook calls: 30\n"), std::string::npos) << r.err;
}
