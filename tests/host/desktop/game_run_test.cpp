// The game run as built: floor_play (the desktop program with the floor's
// game module) run on test ROMs in windows of their own, the audio device
// through SDL's disk driver, and the restart of the program.
#include "base/hash/hash.h"
#include "tests/host/desktop/ppm_picture.h"
#include "tests/host/desktop/run_files.h"
#include "tests/host/desktop/run_program.h"
#include "tests/support/outside_tools.h"
#include "tests/support/small_disk.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop
// The launcher harness includes stb_image again: the declarations only.
#undef STB_IMAGE_IMPLEMENTATION
#include "tests/launcher/window/launcher_harness.h"

namespace fs = std::filesystem;

namespace {

// Mesa's drivers keep allocations until exit and are unloaded before the
// leak check of a sanitizer build runs, so their reports carry no usable
// stack; memory errors are still caught.
const std::pair<std::string, std::string> kNoMesaLeakCheck = {"ASAN_OPTIONS", "detect_leaks=0"};

const std::string kPlay = std::string(VENDREL_BINARY_DIR) + "/tools/floor_play/floor_play";
const std::string kFloorRun = std::string(VENDREL_BINARY_DIR) + "/tools/floor_run/floor_run";
const std::string kAudioProbe = std::string(VENDREL_BINARY_DIR) + "/tests/host/audio_probe";
const std::string kProbe = std::string(VENDREL_BINARY_DIR) + "/tests/host/crash_probe";

using run_files::floor_run;
using run_files::png;
using run_files::rom;
using run_files::slurp;
using run_files::testdata;
using run_files::write_text;

fs::path fresh_dir(const std::string &name) { return run_files::fresh_dir("game-run", name); }

// A run in its own folder with its own config.ini, offscreen GL and the
// dummy audio device unless the case says otherwise.
struct play_run {
    fs::path dir;
    std::string config = "[Graphics]\nOutputMethod = OpenGL\nDisplayAspect = 8:7\n";
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> extra_args;
    long long file_size_limit = -1;

    program_result run(const std::string &rom_path) const
    {
        write_text(dir / "config.ini", config);
        program_options o;
        o.cwd = dir.string();
        o.file_size_limit = file_size_limit;
        o.env = {{"SDL_VIDEO_DRIVER", "offscreen"}, {"SDL_AUDIO_DRIVER", "dummy"}, {"SDL_VIDEODRIVER", ""},
                 {"VENDREL_NO_LAUNCHER", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"HOME", dir.string()},
                 kNoMesaLeakCheck};
        for (const auto &kv : env)
            o.env.push_back(kv);
        std::vector<std::string> args = {"/usr/bin/timeout", "120", program_in(dir, kPlay, false).string(), "--no-launcher", "--config",
                                         (dir / "config.ini").string()};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        args.push_back(rom_path);
        return run_program(args, o);
    }
};

bool have(const std::string &path) { return fs::exists(path); }

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}


class GameRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have(kPlay) || !have(kFloorRun))
            GTEST_SKIP() << "floor_play is not built (no SDL3)";
        if (!have(rom("HelloWorld/HelloWorld")))
            GTEST_SKIP() << "test ROMs not found under " << testdata();
    }
};

} // namespace

TEST_F(GameRun, RunFramesEndsTheRunAndTheStateTraceFollowsEveryFrame)
{
    const std::string hello = rom("HelloWorld/HelloWorld");
    for (int frames : {1, 120}) {
        play_run p;
        p.dir = fresh_dir("frames-" + std::to_string(frames));
        p.env = {{"VENDREL_RUN_FRAMES", std::to_string(frames)}, {"VENDREL_STATE_TRACE", "trace.csv"},
                 {"VENDREL_FRAME_TIMING", "timing.csv"}};
        program_result r = p.run(hello);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string n = std::to_string(frames);
        EXPECT_NE(r.err.find("] exit: RUN_FRAMES reached after " + n + " frames\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("] video totals: simulations=" + n + " presentations=" + n + " seconds="),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("] renderer initialized: opengl\n"), std::string::npos) << r.err;

        const std::vector<std::string> trace = lines_of(slurp(p.dir / "trace.csv"));
        ASSERT_EQ(trace.size(), (size_t)frames);
        EXPECT_EQ(trace.front().substr(0, 2), "1,");
        const std::string wram = floor_run(p.dir, hello, frames, "--wram", "floor.wram");
        ASSERT_EQ(wram.size(), 131072u);
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08x", crc32_buffer(wram.data(), wram.size()));
        EXPECT_EQ(trace.back().substr(0, n.size() + 9), n + "," + crc) << trace.back();

        const std::vector<std::string> timing = lines_of(slurp(p.dir / "timing.csv"));
        ASSERT_EQ(timing.size(), (size_t)frames + 1);
        EXPECT_EQ(timing[0], "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,"
                             "present_ms,trace_ms,hook_ms,events_ms,wait_ms");
        EXPECT_EQ(std::count(timing[1].begin(), timing[1].end(), ','), 11) << timing[1];
    }
}

namespace {

const char *const kPictureRoms[] = {
    "HelloWorld/HelloWorld",
    "PPU/BGMAP/8x8/4BPP/8x8BGMap4BPP32x328PAL/8x8BGMap4BPP32x328PAL",
    "PPU/GreenSpace/GreenSpace",
    "PPU/Rings/Rings",
};

bool shows_5bit(int ours8, int shot8)
{
    const int ours5 = ours8 >> 3;
    return ours5 == (shot8 >> 3) || ours5 == (shot8 * 31 + 127) / 255;
}

// The window (512x448, every 2x2 block one frame pixel) against the PNG at
// 5 bits per channel; the count of frame pixels that differ.
long window_against_png(const rgb_picture &win, const std::string &png_path, std::string *first)
{
    int w, h, n;
    unsigned char *img = stbi_load(png_path.c_str(), &w, &h, &n, 3);
    if (!img)
        return -1;
    const int skip = h == 225 ? 1 : 0;
    long differing = 0;
    if (win.width != 512 || win.height != 448 || w != 256 || h - skip != 224) {
        stbi_image_free(img);
        return -2;
    }
    for (int y = 0; y < 224; ++y) {
        for (int x = 0; x < 256; ++x) {
            const unsigned char *s = img + ((y + skip) * w + x) * 3;
            bool same = true;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    for (int k = 0; k < 3; ++k)
                        if (!shows_5bit(win.rgb[((size_t)(2 * y + dy) * 512 + 2 * x + dx) * 3 + k], s[k]))
                            same = false;
            if (!same && differing++ == 0 && first) {
                const uint8_t *o = &win.rgb[((size_t)(2 * y) * 512 + 2 * x) * 3];
                char buf[96];
                std::snprintf(buf, sizeof buf, "first at (%d,%d): window %02X%02X%02X, png %02X%02X%02X", x, y, o[0],
                              o[1], o[2], s[0], s[1], s[2]);
                *first = buf;
            }
        }
    }
    stbi_image_free(img);
    return differing;
}

} // namespace

TEST_F(GameRun, TheScreenshotSwitchWritesTheFrameFloorRunDraws)
{
    for (const char *relative : kPictureRoms) {
        if (!have(rom(relative)))
            continue;
        play_run p;
        p.dir = fresh_dir("shot");
        p.env = {{"VENDREL_RUN_FRAMES", "62"}, {"VENDREL_SCREENSHOT", "shot.ppm"}, {"VENDREL_SCREENSHOT_FRAME", "0x3c"}};
        program_result r = p.run(rom(relative));
        ASSERT_EQ(r.exit_code, 0) << relative << "\n" << r.err;
        EXPECT_NE(r.err.find("] screenshot: wrote shot.ppm (256x224) at frame 60\n"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(p.dir / "shot.ppm.tmp"));
        const std::string expected = floor_run(p.dir, rom(relative), 60, "--ppm", "floor.ppm");
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(slurp(p.dir / "shot.ppm") == expected) << relative;
    }
}

namespace {

struct presenter_case {
    const char *method;
    const char *renderer;
    const char *log;
};

class GameRunWindow : public GameRun, public ::testing::WithParamInterface<presenter_case> {};

} // namespace

TEST_P(GameRunWindow, ShowsThePictureFloorRunDraws)
{
    if (std::string m = missing_tool({kXvfb, kXwd, kConvert}); !m.empty())
        FAIL() << m;
    const presenter_case &m = GetParam();
    {
        for (const char *relative : kPictureRoms) {
            if (!have(rom(relative)))
                continue;
            fs::path dir = fresh_dir(std::string("window-") + m.log);
            // Auto means OpenGL while HD Mode 7 is on: the SDL case turns it off.
            write_text(dir / "config.ini", std::string("[Graphics]\nOutputMethod = ") + m.method +
                                               "\nRenderer = " + m.renderer +
                                               "\nDisplayAspect = 8:7\nWindowSize = 512x448\n"
                                               "LinearFiltering = 0\nVSync = 0\n" +
                                               (std::string(m.renderer) == "auto" ? "Mode7Enabled = 0\n" : ""));
            // The program runs in the background; once its screenshot line
            // shows the picture has settled, the window is read back from
            // the X server by its title, and only then is the program asked
            // to quit (a window quit, exit 0), so a slow machine cannot end
            // the run before the window is read.
            const std::string script =
                "\"$0\" --no-launcher --config config.ini \"$1\" 2>err.txt & pid=$!; "
                "until grep -q 'screenshot: wrote' err.txt; do kill -0 $pid 2>/dev/null || exit 92; sleep 0.1; done; "
                "xwd -silent -name 'Quarnel in Skarrow' -out win.xwd; xwd_status=$?; kill -TERM $pid; wait $pid; status=$?; "
                "[ $xwd_status -eq 0 ] || exit 90; exit $status";
            program_options o;
            o.cwd = dir.string();
            o.env = {kNoMesaLeakCheck, {"SDL_VIDEO_DRIVER", "x11"}, {"SDL_AUDIO_DRIVER", "dummy"}, {"SDL_VIDEODRIVER", ""},
                     {"HOME", dir.string()}, {"VENDREL_RUN_FRAMES", "36000"}, {"VENDREL_SCREENSHOT", "shot.ppm"},
                     {"VENDREL_SCREENSHOT_FRAME", "60"}};
            program_result r = run_program(with_x_server(120, "1024x768x24",
                                                         {"/bin/sh", "-c", script,
                                                          program_in(dir, kPlay, false).string(), rom(relative)}),
                                           o);
            const std::string err = slurp(dir / "err.txt");
            ASSERT_EQ(r.exit_code, 0) << m.method << " " << relative << "\n" << r.err << err;
            EXPECT_NE(err.find(std::string("] renderer initialized: ") + m.log + "\n"), std::string::npos) << err;
            program_result conv = run_program({"/usr/bin/convert", (dir / "win.xwd").string(), "-depth", "8",
                                               (dir / "win.ppm").string()});
            ASSERT_EQ(conv.exit_code, 0) << conv.err;
            std::string first;
            const long differing = window_against_png(read_ppm(slurp(dir / "win.ppm")), png(relative), &first);
            EXPECT_EQ(differing, 0) << m.method << " " << relative << ": " << first;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Presenters, GameRunWindow,
                         ::testing::Values(presenter_case{"OpenGL", "opengl", "opengl"},
                                           presenter_case{"SDL-Software", "software", "sdl-software"},
                                           presenter_case{"SDL", "auto", "sdl"}),
                         [](const ::testing::TestParamInfo<presenter_case> &info) {
                             return std::string(info.param.log[3] == '-' ? "SDLSoftware"
                                                : info.param.log[0] == 'o' ? "OpenGL"
                                                                           : "SDL");
                         });

// The renderer row settles the output method before the window opens:
// Auto is OpenGL while HD Mode 7 is on, the SDL renderer otherwise.
TEST_F(GameRun, TheRendererRowChoosesThePresenter)
{
    const struct {
        const char *graphics, *log;
    } rows[] = {
        {"OutputMethod = SDL\nRenderer = auto\n", "opengl"},
        {"OutputMethod = SDL\nRenderer = auto\nMode7Enabled = 0\n", "sdl"},
        {"OutputMethod = OpenGL\nRenderer = software\n", "sdl-software"},
    };
    for (const auto &row : rows) {
        play_run p;
        p.dir = fresh_dir("renderer-row");
        p.config = std::string("[Graphics]\n") + row.graphics;
        p.env = {{"VENDREL_RUN_FRAMES", "3"}};
        program_result r = p.run(rom("HelloWorld/HelloWorld"));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find(std::string("] renderer initialized: ") + row.log + "\n"), std::string::npos)
            << row.graphics << r.err;
    }
}

TEST_F(GameRun, WithoutOpenGLThePictureGoesThroughTheSDLRenderer)
{
    const std::string hello = rom("HelloWorld/HelloWorld");
    {
        // A video driver without OpenGL refuses the window itself.
        play_run p;
        p.dir = fresh_dir("no-gl-window");
        p.env = {{"SDL_VIDEO_DRIVER", "dummy"}, {"VENDREL_RUN_FRAMES", "3"}};
        program_result r = p.run(hello);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find("] window created: 640x480 flags=0x20\n"), std::string::npos) << r.err;
        EXPECT_TRUE(r.err.find("] renderer initialized: sdl\n") != std::string::npos ||
                    r.err.find("] renderer initialized: sdl-software\n") != std::string::npos)
            << r.err;
    }
    {
        // Mesa made to offer nothing above OpenGL 3.0: the 3.3 core context
        // is refused and the presenter fails to start.
        play_run p;
        p.dir = fresh_dir("no-gl-context");
        p.env = {{"MESA_GL_VERSION_OVERRIDE", "3.0"}, {"VENDREL_RUN_FRAMES", "3"}};
        program_result r = p.run(hello);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const size_t fallback = r.err.find("] desktop GL unavailable; native SDL presentation\n");
        EXPECT_NE(fallback, std::string::npos) << r.err;
        EXPECT_NE(r.err.find("] renderer initialized: sdl\n", fallback), std::string::npos) << r.err;
    }
}

TEST_F(GameRun, FrameBlendingShowsTheAverageOfTwoFrames)
{
    const std::string wave = rom("PPU/HDMA/WaveHDMA/WaveHDMA");
    if (!have(wave))
        GTEST_SKIP() << "WaveHDMA not found";
    play_run p;
    p.dir = fresh_dir("blend");
    p.config += "FrameBlend = 1\n";
    p.env = {{"VENDREL_RUN_FRAMES", "41"}, {"VENDREL_SCREENSHOT", "shot.ppm"}, {"VENDREL_SCREENSHOT_FRAME", "40"}};
    program_result r = p.run(wave);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("] frame blending on ([Graphics] FrameBlend)\n"), std::string::npos) << r.err;
    const rgb_picture shot = read_ppm(slurp(p.dir / "shot.ppm"));
    const rgb_picture before = read_ppm(floor_run(p.dir, wave, 39, "--ppm", "f39.ppm"));
    const rgb_picture now = read_ppm(floor_run(p.dir, wave, 40, "--ppm", "f40.ppm"));
    ASSERT_EQ(shot.rgb.size(), now.rgb.size());
    ASSERT_EQ(before.rgb.size(), now.rgb.size());
    ASSERT_NE(before.rgb, now.rgb) << "the frames do not move; the case shows nothing";
    size_t wrong = 0;
    for (size_t i = 0; i < shot.rgb.size(); ++i)
        if (shot.rgb[i] != (uint8_t)((before.rgb[i] + now.rgb[i]) >> 1))
            ++wrong;
    EXPECT_EQ(wrong, 0u);
}

// ---- Audio device ------------------------------------------------------------

namespace {

struct disk_run {
    program_result result;
    std::vector<int16_t> samples;
};

disk_run play_tone(const fs::path &dir, int rate, int volume, const char *timescale = nullptr)
{
    disk_run d;
    program_options o;
    o.cwd = dir.string();
    o.env = {{"SDL_AUDIO_DRIVER", "disk"}, {"SDL_AUDIO_DISK_OUTPUT_FILE", (dir / "out.raw").string()},
             {"SDL_VIDEO_DRIVER", "offscreen"}, kNoMesaLeakCheck};
    if (timescale)
        o.env.push_back({"SDL_AUDIO_DISK_TIMESCALE", timescale});
    d.result = run_program({"/usr/bin/timeout", "60", kAudioProbe, std::to_string(rate), std::to_string(volume)}, o);
    const std::string raw = slurp(dir / "out.raw");
    d.samples.resize(raw.size() / 2);
    std::memcpy(d.samples.data(), raw.data(), d.samples.size() * 2);
    return d;
}

int peak(const std::vector<int16_t> &s, size_t from, size_t to)
{
    int most = 0;
    for (size_t i = from; i < to && i < s.size(); ++i)
        most = std::max(most, std::abs((int)s[i]));
    return most;
}

} // namespace

TEST_F(GameRun, TheAudioCallbackWaitsForFourFramesThenPlaysUntilTheRingDrains)
{
    if (!have(kAudioProbe))
        GTEST_SKIP();
    fs::path dir = fresh_dir("tone");
    disk_run d = play_tone(dir, 32040, 100);
    ASSERT_EQ(d.result.exit_code, 0) << d.result.err;
    // The file holds the device's frames, resampled from the stream's rate.
    const double device = std::atof(d.result.out.c_str() + d.result.out.find("device rate ") + 12);
    ASSERT_GT(device, 8000) << d.result.out;
    ASSERT_GT(d.samples.size(), (size_t)device);
    size_t first = 0, last = 0;
    for (size_t i = 0; i < d.samples.size(); ++i)
        if (d.samples[i] != 0) {
            if (!first)
                first = i;
            last = i;
        }
    // 1000 queued frames wait 300 ms in silence; the tone follows, all of
    // it (6000 frames, and the 64-frame fade after the last), then silence.
    const double played = (double)(last - first) / 2 * 32040.0 / device;
    EXPECT_GT(first / 2, 0.25 * device) << first;
    EXPECT_GT(played, 5900) << played;
    EXPECT_LT(played, 6200) << played;
    EXPECT_GT(peak(d.samples, first, last), 7000);
    EXPECT_LT(last + 2 * device / 10, d.samples.size()) << "no silence after the drain";
    EXPECT_NE(d.result.err.find("] first audio callback (len="), std::string::npos);
}

TEST_F(GameRun, TheBlockFollowsTheRateAndTheVolumeScalesTheMix)
{
    if (!have(kAudioProbe))
        GTEST_SKIP();
    const struct {
        int rate, block;
    } rates[] = {{48000, 800}, {44100, 735}, {32040, 534}, {11025, 184}};
    for (const auto &row : rates) {
        fs::path dir = fresh_dir("rate");
        disk_run d = play_tone(dir, row.rate, 100);
        ASSERT_EQ(d.result.exit_code, 0) << d.result.err;
        char line[160];
        std::snprintf(line, sizeof line,
                      "] audio device opened: freq=%d (want %d) ch=2 samples=512 frames_per_block=%d\n", row.rate,
                      row.rate, row.block);
        EXPECT_NE(d.result.err.find(line), std::string::npos) << d.result.err;
    }
    fs::path dir = fresh_dir("volume");
    const disk_run full_run = play_tone(dir, 32040, 100);
    const disk_run half_run = play_tone(dir, 32040, 50);
    const disk_run none_run = play_tone(dir, 32040, 0);
    const int full = peak(full_run.samples, 0, SIZE_MAX);
    const int half = peak(half_run.samples, 0, SIZE_MAX);
    const int none = peak(none_run.samples, 0, SIZE_MAX);
    EXPECT_GT(full, 7000) << full_run.result.err;
    EXPECT_NEAR(half, full / 2, full / 50) << half_run.result.err;
    EXPECT_EQ(none, 0) << none_run.result.err;
}

TEST_F(GameRun, AnAudioDeviceThatCannotOpenEndsTheRun)
{
    play_run p;
    p.dir = fresh_dir("no-audio");
    p.env = {{"SDL_AUDIO_DRIVER", "disk"}, {"SDL_AUDIO_DISK_OUTPUT_FILE", "/nonexistent-folder/out.raw"},
             {"VENDREL_RUN_FRAMES", "3"}};
    program_result r = p.run(rom("HelloWorld/HelloWorld"));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.out.find("Failed to open audio device: "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("] audio device open FAILED: "), std::string::npos) << r.err;
}

TEST_F(GameRun, ASlowAudioDeviceHoldsTheGameBack)
{
    const auto number_after = [](const std::string &err, const char *key) {
        const size_t at = err.find(key);
        return at == std::string::npos ? -1.0 : std::atof(err.c_str() + at + std::strlen(key));
    };
    play_run p;
    p.dir = fresh_dir("slow-audio");
    p.config += "[General]\nDisableFrameDelay = 0\n";
    p.env = {{"SDL_AUDIO_DRIVER", "disk"}, {"SDL_AUDIO_DISK_OUTPUT_FILE", (p.dir / "out.raw").string()},
             {"SDL_AUDIO_DISK_TIMESCALE", "8"}, {"VENDREL_RUN_FRAMES", "60"}};
    program_result r = p.run(rom("HelloWorld/HelloWorld"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // An eighth of the device rate: about 8 frames per second once the 4096
    // frames the game may run ahead are queued, however fast the machine,
    // and slow enough that even a sanitizer build on a busy machine gets
    // ahead and waits. How slow a busy machine is says nothing, so only the
    // ceiling and the game thread's waits are checked.
    EXPECT_LT(number_after(r.err, " fps="), 15.0) << r.err;
    EXPECT_GT(number_after(r.err, "] audio throttle: waits="), 100.0) << r.err;

    // With audio off in config.ini nothing waits for the device.
    p.config += "[Sound]\nEnableAudio = 0\n";
    r = p.run(rom("HelloWorld/HelloWorld"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("] audio disabled in config\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("] audio throttle: waits=0\n"), std::string::npos) << r.err;
}

// ---- Restart -------------------------------------------------------------------

TEST_F(GameRun, TheRestartPassesTheArgumentsAsTheyAre)
{
    fs::path dir = fresh_dir("relaunch");
    const std::vector<std::vector<std::string>> cases = {
        {"relaunch-child", "OUT", "--no-launcher", "--rom", "a b\\\"c.sfc"},
        {"relaunch-child", "OUT", "--no-launcher", "--config", "with space/c.ini", "--rom", "\\\\server\\x \"q\""},
    };
    for (const auto &c : cases) {
        fs::path out = dir / ("args-" + std::to_string(c.size()));
        std::vector<std::string> args = {kProbe, "relaunch"};
        for (const std::string &a : c)
            args.push_back(a == "OUT" ? out.string() : a);
        program_result r = run_program(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "relaunch=1\n");
        for (int i = 0; i < 100 && !fs::exists(out); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::string expected;
        for (size_t i = 0; i < c.size(); ++i)
            expected += (c[i] == "OUT" ? out.string() : c[i]) + '\0';
        EXPECT_EQ(slurp(out), expected) << c.size() << " arguments";
    }
    // Without its file the program cannot start again.
    fs::path copy = dir / "probe-copy";
    fs::copy_file(kProbe, copy, fs::copy_options::overwrite_existing);
    program_result r = run_program({copy.string(), "relaunch-removed"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "relaunch=0\n");
}

// ---- Self-tests ------------------------------------------------------------------

TEST_F(GameRun, TheOverlaySelfTestsRunAtTheirFrames)
{
    play_run p;
    p.dir = fresh_dir("selftests");
    p.env = {{"VENDREL_RUN_FRAMES", "130"}, {"VENDREL_OVERLAY_SELFTEST_PAD", "5"},
             {"VENDREL_OVERLAY_SELFTEST", "3"}, {"VENDREL_OVERLAY_SELFTEST_LOADAT", "0x2"}};
    program_result r = p.run(rom("HelloWorld/HelloWorld"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const char *in_order[] = {
        "[overlay_selftest_pad] virtual gamepad attached\n",
        "[overlay_selftest] loading the state saved earlier, at frame 2\n",
        "[overlay_selftest] load issued\n",
        "[overlay_selftest] opening save-state browser at frame 3\n",
        "[overlay_selftest_pad] frame 5: holding Select+R on the pad\n",
        "[overlay_selftest_pad] frame 65: holding Select+R3 on the pad\n",
        "[overlay_selftest_pad] ",
    };
    size_t at = 0;
    for (const char *line : in_order) {
        at = r.err.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << r.err;
        at += std::strlen(line);
    }
}

// The pad self-test's verdict: one FAIL line when an overlay did not open,
// naming rewind once the browser had opened and else the browser, then the
// result.
TEST_F(GameRun, ThePadSelfTestNamesTheFirstOverlayThatNeverOpened)
{
    const std::string prefix = "[overlay_selftest_pad] ";
    const struct {
        const char *name;
        const char *config;
        std::vector<std::string> lines;
    } cases[] = {
        {"both", "", {"ok: browser and rewind both opened and closed from the pad"}},
        {"rewind-on-another-gesture", "[Controller]\nRewindGesture = Select+L\n",
         {"FAIL: rewind never opened from the pad gesture", "FAIL"}},
        {"no-pad-for-player-1", "[GamepadMap]\nEnableGamepad1 = false\n",
         {"FAIL: the save-state browser never opened from the pad gesture", "FAIL"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        play_run p;
        p.dir = fresh_dir(std::string("pad-verdict-") + c.name);
        p.config += c.config;
        p.env = {{"VENDREL_RUN_FRAMES", "140"}, {"VENDREL_OVERLAY_SELFTEST_PAD", "5"}};
        program_result r = p.run(rom("HelloWorld/HelloWorld"));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> said;
        for (const std::string &line : lines_of(r.err))
            if (line.rfind(prefix, 0) == 0 && line.find("virtual gamepad") == std::string::npos &&
                line.find(": holding ") == std::string::npos)
                said.push_back(line.substr(prefix.size()));
        EXPECT_EQ(said, c.lines) << r.err;
    }
}

TEST_F(GameRun, TheBrowserSelfTestSavesLoadsAndDumpsItsPicture)
{
    play_run p;
    p.dir = fresh_dir("browser-saveload");
    p.env = {{"VENDREL_RUN_FRAMES", "20"}, {"VENDREL_OVERLAY_SELFTEST", "10"},
             {"VENDREL_OVERLAY_SELFTEST_SAVELOAD", "1"}, {"VENDREL_OVERLAY_DUMP", "browser.ppm"}};
    program_result r = p.run(rom("HelloWorld/HelloWorld"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Its 30 frames come first (the dump is written on the first), then X
    // and A.
    std::vector<std::string> said;
    for (const std::string &line : lines_of(r.err))
        if (line.rfind("[overlay_selftest] ", 0) == 0 || line.rfind("[overlay_dump] ", 0) == 0)
            said.push_back(line);
    EXPECT_EQ(said, (std::vector<std::string>{
                        "[overlay_selftest] opening save-state browser at frame 10",
                        "[overlay_dump] wrote browser.ppm (512x448, save-state browser)",
                        "[overlay_selftest] pad X (save)...",
                        "[overlay_selftest] pad A (load)...",
                        "[overlay_selftest] after load, menu is closed",
                        "[overlay_selftest] pumped 30 present passes, closed: yes",
                    }))
        << r.err;
    EXPECT_GT(fs::file_size(p.dir / "saves" / "save0.sav"), 0u);
    EXPECT_EQ(fs::file_size(p.dir / "saves" / "save0.sav.thumb"), 57356u);
    const std::string dump = slurp(p.dir / "browser.ppm");
    EXPECT_EQ(dump.substr(0, 15), "P6\n512 448\n255\n");
    EXPECT_EQ(dump.size(), 15u + 512u * 448u * 3u) << "one dump per run";
    // The header bar's colour at the top left, the browser's title in gold.
    EXPECT_EQ(dump.substr(15, 3), std::string("\x17\x1b\x25", 3));
}

TEST_F(GameRun, RunAheadShowsTheNextFrameAndRollsBack)
{
    const std::string wave = rom("PPU/HDMA/WaveHDMA/WaveHDMA");
    if (!have(wave))
        GTEST_SKIP() << "WaveHDMA not found";
    play_run p;
    p.dir = fresh_dir("runahead");
    p.env = {{"VENDREL_RUNAHEAD", "1"}, {"VENDREL_RUN_FRAMES", "40"}, {"VENDREL_SCREENSHOT", "shot.ppm"},
             {"VENDREL_SCREENSHOT_FRAME", "40"}, {"VENDREL_STATE_TRACE", "trace.csv"}};
    program_result r = p.run(wave);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The picture of frame 40 is the one frame 41 draws; the machine itself
    // stays at frame 40.
    EXPECT_TRUE(slurp(p.dir / "shot.ppm") == floor_run(p.dir, wave, 41, "--ppm", "f41.ppm"));
    const std::vector<std::string> trace = lines_of(slurp(p.dir / "trace.csv"));
    ASSERT_EQ(trace.size(), 40u);
    const std::string wram = floor_run(p.dir, wave, 40, "--wram", "f40.wram");
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", crc32_buffer(wram.data(), wram.size()));
    EXPECT_EQ(trace.back().substr(0, 11), std::string("40,") + crc);
}

// ---- Autosave ------------------------------------------------------------------

namespace {

// A trace line without its frame number, which each run counts from 1.
std::string machine_part(const std::string &line) { return line.substr(line.find(',')); }

} // namespace

TEST_F(GameRun, AutosaveCarriesTheMachineIntoTheNextRun)
{
    std::string animated = rom("PPU/HDMA/WaveHDMA/WaveHDMA");
    if (!have(animated))
        animated = rom("HelloWorld/HelloWorld");

    play_run whole;
    whole.dir = fresh_dir("autosave-whole");
    whole.config += "[General]\nDisableFrameDelay = 1\n";
    whole.env = {{"VENDREL_RUN_FRAMES", "400"}, {"VENDREL_STATE_TRACE", "trace.csv"}};
    program_result r = whole.run(animated);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> expected = lines_of(slurp(whole.dir / "trace.csv"));
    ASSERT_EQ(expected.size(), 400u);
    EXPECT_FALSE(fs::exists(whole.dir / "saves" / "save0.sav")) << "Autosave is off by default";

    play_run split;
    split.dir = fresh_dir("autosave-split");
    split.config += "[General]\nAutosave = 1\nDisableFrameDelay = 1\n";
    split.env = {{"VENDREL_RUN_FRAMES", "300"}, {"VENDREL_STATE_TRACE", "trace.csv"}};
    r = split.run(animated);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The first run finds no slot 0 to load and leaves one behind.
    EXPECT_NE(r.out.find("*** Loading slot 0: saves/save0.sav\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("*** Saving slot 0: saves/save0.sav\n"), std::string::npos) << r.out;
    ASSERT_TRUE(fs::exists(split.dir / "saves" / "save0.sav"));
    const std::vector<std::string> first = lines_of(slurp(split.dir / "trace.csv"));
    ASSERT_EQ(first.size(), 300u);
    EXPECT_EQ(first.back(), expected[299]);

    split.env = {{"VENDREL_RUN_FRAMES", "100"}, {"VENDREL_STATE_TRACE", "trace.csv"}};
    r = split.run(animated);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("*** Loading slot 0: saves/save0.sav\n"), std::string::npos) << r.out;
    const std::vector<std::string> second = lines_of(slurp(split.dir / "trace.csv"));
    ASSERT_EQ(second.size(), 100u);
    for (size_t i = 0; i < second.size(); ++i) {
        EXPECT_EQ(second[i].substr(0, second[i].find(',')), std::to_string(i + 1));
        ASSERT_EQ(machine_part(second[i]), machine_part(expected[300 + i])) << "frame " << 301 + i;
    }
}

// A state larger than the process may write fails like any other failed
// write: the program goes on to its normal end and no file is left behind.
TEST_F(GameRun, AStatePastTheFileSizeLimitFailsWithoutEndingTheProgram)
{
    play_run p;
    p.dir = fresh_dir("file-size-limit");
    p.config += "[General]\nAutosave = 1\nDisableFrameDelay = 1\n";
    p.env = {{"VENDREL_RUN_FRAMES", "5"}};
    p.file_size_limit = 16384;
    program_result r = p.run(rom("HelloWorld/HelloWorld"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("*** Saving slot 0: saves/save0.sav\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("] exit: RUN_FRAMES reached after 5 frames\n"), std::string::npos) << r.err;
    ASSERT_TRUE(fs::is_directory(p.dir / "saves"));
    for (const auto &entry : fs::directory_iterator(p.dir / "saves"))
        ADD_FAILURE() << "left behind: " << entry.path();
}

namespace {

// The battery cases' ROM, with 32 KiB of SRAM, and a save for it whose
// bytes differ from their neighbours'.
const std::string kBatteryRomName = "/roms/byuu/snestest_082506/test_dma.smc";
constexpr size_t kBatterySram = 32768;

std::string battery_start()
{
    std::string start(kBatterySram, '\0');
    for (size_t i = 0; i < kBatterySram; i++)
        start[i] = (char)(i * 7 + 1);
    return start;
}

// A short battery run in a fresh folder with its saves folder made.
play_run battery_run(const std::string &name)
{
    play_run p;
    p.dir = fresh_dir(name);
    p.config += "[General]\nDisableFrameDelay = 1\n";
    p.env = {{"VENDREL_RUN_FRAMES", "10"}};
    fs::create_directories(p.dir / "saves");
    return p;
}

} // namespace

// The battery save as the player left it, through whole runs of a ROM with
// 32 KiB of SRAM. Each case's save.srm is compared with a run that found
// the plain form of its start: a deleted save.srm (its ".bak" beside it)
// starts from the SRAM as it was, like a run with no save; a 1 GiB save.srm
// (sparse) loads the SRAM's size and the run's save is published by a
// process that may not write a file of 1 MiB.
TEST_F(GameRun, TheBatterySaveIsLoadedAndPublishedAsThePlayerLeftIt)
{
    const std::string battery_rom = testdata() + kBatteryRomName;
    if (!have(battery_rom))
        GTEST_SKIP() << "no " << battery_rom;
    constexpr size_t kSram = kBatterySram;
    const std::string start = battery_start();
    const std::string other_save(kSram, '\x77');

    struct outcome {
        program_result r;
        std::string save, bak;
    };
    const auto run_with = [&](const std::string &name, const std::string *srm, uintmax_t srm_size,
                              const std::string *bak, long long file_size_limit) {
        play_run p = battery_run(name);
        p.file_size_limit = file_size_limit;
        if (srm) {
            write_text(p.dir / "saves/save.srm", *srm);
            fs::resize_file(p.dir / "saves/save.srm", srm_size);
        }
        if (bak)
            write_text(p.dir / "saves/save.srm.bak", *bak);
        outcome o;
        o.r = p.run(battery_rom);
        EXPECT_EQ(o.r.exit_code, 0) << name << ": " << o.r.err;
        EXPECT_EQ(fs::file_size(p.dir / "saves/save.srm"), kSram) << name;
        o.save = slurp(p.dir / "saves/save.srm");
        o.bak = fs::exists(p.dir / "saves/save.srm.bak") ? slurp(p.dir / "saves/save.srm.bak") : "";
        return o;
    };

    const outcome fresh = run_with("battery-fresh", nullptr, 0, nullptr, -1);
    const outcome deleted = run_with("battery-deleted", nullptr, 0, &other_save, -1);
    EXPECT_TRUE(deleted.save == fresh.save) << "the SRAM was not filled from the .bak";
    EXPECT_TRUE(deleted.bak == other_save) << "the .bak stays as it was";

    const outcome plain = run_with("battery-plain", &start, kSram, nullptr, -1);
    const outcome huge = run_with("battery-huge", &start, (uintmax_t)1 << 30, nullptr, 1 << 20);
    EXPECT_NE(huge.r.err.find("[saves] saves/save.srm is 1073741824 bytes; only its first 32768 are kept in "
                              "saves/save.srm.bak\n"),
              std::string::npos)
        << huge.r.err;
    EXPECT_TRUE(huge.save == plain.save) << "the run's save is published";
    EXPECT_TRUE(huge.bak == start) << "the .bak keeps the SRAM's size of the old file";
}

// The run's battery save when its backup cannot be made: a folder under the
// ".bak" name, or a 1 MiB disk with room for the new save alone. save.srm
// then holds the run's save for the next start (what a run with room for
// everything writes) and the run says the backup was not kept. With no room
// for the save either, the run says its save was not kept and where the
// last one is, and save.srm is the one the run started from.
TEST_F(GameRun, TheRunsBatterySaveIsKeptWhenItsBackupCannotBeMade)
{
    const std::string battery_rom = testdata() + kBatteryRomName;
    if (!have(battery_rom))
        GTEST_SKIP() << "no " << battery_rom;
    constexpr size_t kSram = kBatterySram;
    const std::string start = battery_start();
    const auto prepared = [&](const std::string &name) {
        play_run p = battery_run(name);
        write_text(p.dir / "saves/save.srm", start);
        return p;
    };
    // What the run tells about its save, line by line.
    const auto save_lines = [](const std::string &err) {
        std::string out;
        for (const std::string &line : lines_of(err))
            if (line.rfind("[saves]", 0) == 0 || line.rfind("Unable to", 0) == 0)
                out += line + "\n";
        return out;
    };

    const play_run plain = prepared("battery-backup-plain");
    const program_result plain_r = plain.run(battery_rom);
    ASSERT_EQ(plain_r.exit_code, 0) << plain_r.err;
    EXPECT_EQ(save_lines(plain_r.err), "");
    const std::string runs_save = slurp(plain.dir / "saves/save.srm");
    ASSERT_EQ(runs_save.size(), kSram);
    ASSERT_NE(runs_save, start) << "the run changes its SRAM";

    const play_run folder = prepared("battery-backup-folder");
    fs::create_directory(folder.dir / "saves/save.srm.bak");
    const program_result folder_r = folder.run(battery_rom);
    EXPECT_EQ(folder_r.exit_code, 0) << folder_r.err;
    EXPECT_EQ(save_lines(folder_r.err),
              "Unable to rotate saves/save.srm to saves/save.srm.bak\n[saves] saves/save.srm holds the new save, but "
              "the one before it could not be kept as saves/save.srm.bak: it is not a regular file\n");
    EXPECT_TRUE(slurp(folder.dir / "saves/save.srm") == runs_save) << "the run's save is what the next start loads";
    EXPECT_TRUE(fs::is_directory(folder.dir / "saves/save.srm.bak"));

    const struct {
        const char *name;
        size_t left; // bytes free on the disk when the run starts
        std::string said;
        bool runs_save_kept;
    } cases[] = {
        {"battery-backup-no-room", kSram + kSram / 2,
         "Unable to rotate saves/save.srm to saves/save.srm.bak\n[saves] saves/save.srm holds the new save, but the "
         "one before it could not be kept as saves/save.srm.bak: cannot write the temporary file (No space left on "
         "device)\n",
         true},
        {"battery-backup-full-disk", kSram / 2,
         "Unable to write saves/save.srm.tmp\n[saves] this run's save was not kept (No space left on device); the "
         "last one is still saves/save.srm\n",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const play_run p = prepared(c.name);
        fs::remove(p.dir / "saves/save.srm");
        // The saves folder is a folder on the small disk, mounted in place.
        const small_disk_run run = run_on_small_disk(
            [&](const fs::path &disk) -> std::string {
                const fs::path saves = disk / "saves";
                fs::create_directory(saves);
                ::chmod(disk.c_str(), 0755);
                write_text(saves / "save.srm", start);
                if (::mount(saves.c_str(), (p.dir / "saves").c_str(), nullptr, MS_BIND, nullptr) != 0)
                    return "skip the saves folder cannot be mounted";
                if (!small_disk_leave_free(disk / "filler", c.left))
                    return "skip the disk cannot be filled as the case needs";
                const program_result r = p.run(battery_rom);
                std::string out = "exit " + std::to_string(r.exit_code) + "\n" + save_lines(r.err);
                const std::string kept = slurp(saves / "save.srm");
                out += kept == runs_save ? "the run's save\n" : kept == start ? "the earlier save\n" : "another save\n";
                for (const auto &entry : fs::directory_iterator(saves))
                    if (entry.path().filename() != "save.srm")
                        out += "left behind: " + entry.path().filename().string() + "\n";
                return out;
            },
            1 << 20);
        if (!run.ran)
            GTEST_SKIP() << run.why;
        if (run.text.rfind("skip ", 0) == 0)
            GTEST_SKIP() << run.text.substr(5);
        EXPECT_EQ(run.text, "exit 0\n" + c.said + (c.runs_save_kept ? "the run's save\n" : "the earlier save\n"));
    }
}

// ---- Keys and the on-screen display ------------------------------------------------

TEST_F(GameRun, TheFrameCounterSitsOverThePictureCorner)
{
    play_run p;
    p.dir = fresh_dir("osd-fps");
    p.env = {{"VENDREL_RUN_FRAMES", "30"}, {"VENDREL_OSD_FPS", "1"}, {"VENDREL_SCREENSHOT", "shot.ppm"},
             {"VENDREL_SCREENSHOT_FRAME", "20"}};
    program_result r = p.run(rom("HelloWorld/HelloWorld"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const rgb_picture shot = read_ppm(slurp(p.dir / "shot.ppm"));
    ASSERT_GT(shot.width, 2);
    const uint8_t *px = &shot.rgb[((size_t)2 * shot.width + 2) * 3];
    EXPECT_EQ(px[0], 0x20);
    EXPECT_EQ(px[1], 0x20);
    EXPECT_EQ(px[2], 0x20);
}

namespace {

// The program in an X server of its own, typed into with xdotool. The shell
// script gets the program as $0 and the ROM as $1; it starts the program in
// the background ($pid), waits for the game loop, gives the window the
// keyboard focus and runs the case's steps; `press` types keys, `settle`
// waits until the presses so far have been answered: the frame trace reaches
// its file a block of frames at a time, so once it has grown twice whole
// frames have run and presented since. SIGTERM then ends the run the way
// closing the window does. The server repeats no key (-r): a press that a
// busy machine holds down past the repeat delay is still one press.
struct keyed_run {
    fs::path dir;
    std::string config;
    std::vector<std::pair<std::string, std::string>> env;
    std::string steps;
    std::string start = "--no-launcher"; // or "--launcher", driven by a ZOV_SCRIPT in env
    std::string before;                    // shell run in the server before the program starts

    program_result run(const std::string &rom_path) const
    {
        write_text(dir / "config.ini", config);
        const std::string script =
            before + "\"$0\" " + start + " --config config.ini \"$1\" >out.txt 2>err.txt & pid=$!; "
            "until grep -q 'entering main loop' err.txt; do kill -0 $pid 2>/dev/null || exit 92; sleep 0.1; done; "
            "win=$(xdotool search --sync --name 'Quarnel in Skarrow' | head -n 1); "
            "[ -n \"$win\" ] || { kill $pid; exit 91; }; "
            "xdotool windowfocus --sync \"$win\"; sleep 0.5; "
            "press() { xdotool key --clearmodifiers \"$@\"; }; "
            "grown() { n=$(wc -c < trace.csv); i=0; "
            "while [ \"$(wc -c < trace.csv)\" -le $n ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done; }; "
            "settle() { grown; grown; }; " +
            steps +
            "; kill -TERM $pid; wait $pid";
        program_options o;
        o.cwd = dir.string();
        o.env = {kNoMesaLeakCheck, {"SDL_VIDEO_DRIVER", "x11"}, {"SDL_AUDIO_DRIVER", "dummy"}, {"SDL_VIDEODRIVER", ""},
                 {"HOME", dir.string()}, {"VENDREL_RUN_FRAMES", "100000"},
                 {"VENDREL_STATE_TRACE", "trace.csv"}};
        for (const auto &kv : env)
            o.env.push_back(kv);
        return run_program(with_x_server(180, "1024x768x24",
                                         {"/bin/sh", "-c", script, program_in(dir, kPlay, false).string(), rom_path},
                                         {"-r"}),
                           o);
    }
};

// The launcher on dir/launcher/config.ini captures the keys the script
// names down and up for Volume down and Volume up; config.ini then holds
// the two lines given, and the next launcher start shows both keys by SDL's
// names, neither the defaults nor the names in gone. *written gets
// config.ini as the launcher left it.
void capture_volume_keys(const fs::path &dir, const std::string &down, const std::string &up,
                         const std::string &down_line, const std::string &up_line,
                         std::initializer_list<const char *> gone, std::string *written)
{
    const fs::path launcher = dir / "launcher";
    fs::create_directories(launcher);
    const fs::path config = launcher / "config.ini", dump = launcher / "items.txt";
    write_text(config, "[Graphics]\nOutputMethod = SDL\n[Sound]\nVolume = 100\n");
    const std::vector<std::string> command = {program_in(launcher, kPlay, false).string(), "--config",
                                              config.string()};
    program_result r = launcher_harness::launch(
        launcher, command,
        {{"ZOV_SCRIPT", "view:settings;size:1100x1100;wait-item:Keypad -;caphk:8;key:" + down + ";wait-item:" + down +
                            ";caphk:7;key:" + up + ";wait-item:" + up + ";quit"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    *written = slurp(config);
    EXPECT_NE(written->find(down_line + "\n"), std::string::npos) << *written;
    EXPECT_NE(written->find(up_line + "\n"), std::string::npos) << *written;

    r = launcher_harness::launch(launcher, command,
                                 {{"ZOV_SCRIPT", "view:settings;size:1100x1100;wait-item:Ctrl+R;wait:2;quit"},
                                  {"VENDREL_TEST_ITEM_RECTS", dump.string()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string items = slurp(dump);
    EXPECT_TRUE(launcher_harness::find_in_dump(items, "item", down)) << items;
    EXPECT_TRUE(launcher_harness::find_in_dump(items, "item", up)) << items;
    std::vector<const char *> absent = {"Keypad +", "Keypad -"};
    absent.insert(absent.end(), gone);
    for (const char *name : absent)
        EXPECT_FALSE(launcher_harness::find_in_dump(items, "item", name)) << name << "\n" << items;
}

class GameRunKeys : public GameRun {
protected:
    void SetUp() override
    {
        GameRun::SetUp();
        if (IsSkipped())
            return;
        if (std::string m = missing_tool({kXvfb, kXdotool}); !m.empty())
            FAIL() << m;
    }
};

} // namespace

TEST_F(GameRunKeys, KeypadMinusTwiceLeavesTheVolumeAtNinety)
{
    keyed_run k;
    k.dir = fresh_dir("keys-volume");
    k.config = "[Graphics]\nOutputMethod = SDL\n[Sound]\nVolume = 100\n";
    k.steps = "press KP_Subtract; settle; press KP_Subtract; settle";
    program_result r = k.run(rom("HelloWorld/HelloWorld"));
    const std::string err = slurp(k.dir / "err.txt");
    ASSERT_EQ(r.exit_code, 0) << r.err << err;
    EXPECT_NE(err.find("] exit: SDL_QUIT event after "), std::string::npos) << err;
    const std::string config = slurp(k.dir / "config.ini");
    EXPECT_NE(config.find("Volume = 90\n"), std::string::npos) << config;
}

// Pellomar's Big Picture makes the run full screen for itself alone: the
// volume the player changes is written at the end, the windowed setting
// stays.
TEST_F(GameRunKeys, BigPictureKeepsThePlayersWindowedSetting)
{
    keyed_run k;
    k.dir = fresh_dir("keys-bigpicture");
    k.config = "[Graphics]\nOutputMethod = SDL\nFullscreen = 0\n[Sound]\nVolume = 100\n";
    k.env = {{"PELLOMAR_MODE", "bigpicture"}};
    k.steps = "press KP_Subtract; settle; press KP_Subtract; settle; press KP_Subtract; settle";
    program_result r = k.run(rom("HelloWorld/HelloWorld"));
    const std::string err = slurp(k.dir / "err.txt");
    ASSERT_EQ(r.exit_code, 0) << r.err << err;
    EXPECT_NE(err.find("] Pellomar Big Picture: full screen for this run\n"), std::string::npos) << err;
    EXPECT_NE(err.find(" fullscreen=1 "), std::string::npos) << err;
    const std::string config = slurp(k.dir / "config.ini");
    EXPECT_NE(config.find("Volume = 85\n"), std::string::npos) << config;
    EXPECT_NE(config.find("Fullscreen = 0\n"), std::string::npos) << config;
    EXPECT_EQ(config.find("Fullscreen = 1"), std::string::npos) << config;
}

// The same from the start-up launcher: Play goes on into a game window
// that fills the screen, and the launcher and the game's own rewrites of
// config.ini keep the player's windowed setting.
TEST_F(GameRunKeys, BigPictureStaysFullScreenFromTheLauncherIntoPlay)
{
    if (std::string m = missing_tool({kXwininfo, kXprop, kOpenbox}); !m.empty())
        FAIL() << m;
    keyed_run k;
    k.dir = fresh_dir("keys-bigpicture-launcher");
    k.config = "[Graphics]\nOutputMethod = SDL\nFullscreen = 0\n";
    k.start = "--launcher";
    // Full screen is the window manager's to give: one runs in the server
    // before the program starts.
    k.before = "openbox --sm-disable >wm.txt 2>&1 & i=0; "
               "until xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; do "
               "i=$((i+1)); [ $i -lt 300 ] || exit 94; sleep 0.1; done; ";
    // Only the click ends the launcher: the wait holds the script until it has.
    k.env = {{"PELLOMAR_MODE", "bigpicture"}, {"ZOV_SCRIPT", "click-item:##play;wait-gone:##play"}};
    // The window's size once it is the screen's, or as it stands when that
    // has not come within 30 s.
    k.steps = "size() { xwininfo \"$@\" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w \"x\" h }'; }; "
              "screen=$(size -root); i=0; "
              "while [ \"$(size -id $win)\" != \"$screen\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done; "
              "echo \"window $(size -id $win) screen $screen\" > result.txt";
    program_result r = k.run(rom("HelloWorld/HelloWorld"));
    const std::string err = slurp(k.dir / "err.txt");
    ASSERT_EQ(r.exit_code, 0) << r.err << err << slurp(k.dir / "wm.txt");
    EXPECT_NE(err.find("] launcher: action=0 rom="), std::string::npos) << err;
    EXPECT_NE(err.find("] Pellomar Big Picture: full screen for this run\n"), std::string::npos) << err;
    EXPECT_EQ(slurp(k.dir / "result.txt"), "window 1024x768 screen 1024x768\n") << err;
    const std::string config = slurp(k.dir / "config.ini");
    EXPECT_NE(config.find("Fullscreen = 0\n"), std::string::npos) << config;
    EXPECT_EQ(config.find("Fullscreen = 1"), std::string::npos) << config;
    EXPECT_EQ(config.find("Fullscreen = 2"), std::string::npos) << config;
}

TEST_F(GameRunKeys, ShiftPPausesTheGuestUntilPressedAgain)
{
    keyed_run k;
    k.dir = fresh_dir("keys-pause");
    // P alone (PauseDimmed) would pause too: unbound, only Shift+P can.
    k.config = "[Graphics]\nOutputMethod = SDL\n[KeyMap]\nPauseDimmed = None\n";
    // Once the trace stops growing the run is paused; it must then stay
    // still for two seconds, and grow again after the second press.
    k.steps = "lines() { wc -l < trace.csv; }; "
              "press shift+p; last=-1; now=$(lines); n=0; "
              "while [ \"$now\" != \"$last\" ] && [ $n -lt 60 ]; do last=$now; sleep 1; now=$(lines); n=$((n+1)); done; "
              "sleep 2; still=$(lines); echo \"paused $now $still\" > result.txt; "
              "press shift+p; grown; echo \"resumed $(lines)\" >> result.txt";
    program_result r = k.run(rom("HelloWorld/HelloWorld"));
    const std::string err = slurp(k.dir / "err.txt");
    ASSERT_EQ(r.exit_code, 0) << r.err << err;
    const std::vector<std::string> result = lines_of(slurp(k.dir / "result.txt"));
    ASSERT_EQ(result.size(), 2u) << err;
    long at_pause = -1, after_wait = -2, resumed = -1;
    ASSERT_EQ(std::sscanf(result[0].c_str(), "paused %ld %ld", &at_pause, &after_wait), 2) << result[0];
    ASSERT_EQ(std::sscanf(result[1].c_str(), "resumed %ld", &resumed), 1) << result[1];
    EXPECT_GT(at_pause, 0);
    EXPECT_EQ(at_pause, after_wait) << "frames ran while paused";
    EXPECT_GT(resumed, after_wait) << "the second press did not resume";
}

// Shell helpers of the screenshot runs: shots counts the pictures, shot N
// waits until there are N.
const char kScreenshotWaits[] =
    "shots() { ls screenshots 2>/dev/null | grep -c '\\.bmp$'; }; "
    "shot() { i=0; while [ \"$(shots)\" -lt $1 ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done; }; ";

// Each press writes one picture. How close two presses may come is a rule
// about their times, tested where the events' times are given (the input
// tests); here the second press goes out more than half a second after the
// first picture was written, which no machine's speed can bring closer.
TEST_F(GameRunKeys, EachScreenshotPressWritesOnePicture)
{
    keyed_run k;
    k.dir = fresh_dir("keys-screenshot");
    k.config = "[Graphics]\nOutputMethod = OpenGL\n[KeyMap]\nScreenshot = k\n";
    k.steps = std::string(kScreenshotWaits) +
              "press k; shot 1; settle; echo \"first $(shots)\" > result.txt; "
              "sleep 0.6; press k; shot 2; settle; echo \"second $(shots)\" >> result.txt";
    program_result r = k.run(rom("HelloWorld/HelloWorld"));
    const std::string err = slurp(k.dir / "err.txt");
    ASSERT_EQ(r.exit_code, 0) << r.err << err;
    EXPECT_NE(err.find("] renderer initialized: opengl\n"), std::string::npos) << err;
    const std::vector<std::string> result = lines_of(slurp(k.dir / "result.txt"));
    ASSERT_EQ(result.size(), 2u) << err;
    EXPECT_EQ(result[0], "first 1") << err;
    EXPECT_EQ(result[1], "second 2") << err;
}

// The window's screenshots in the order they were written: each one's
// pixels as 32-bit words, rows as the file has them.
std::vector<std::vector<uint32_t>> screenshots_of(const fs::path &dir)
{
    std::vector<fs::path> files;
    if (fs::exists(dir / "screenshots"))
        for (const auto &e : fs::directory_iterator(dir / "screenshots"))
            if (e.path().extension() == ".bmp")
                files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<std::vector<uint32_t>> shots;
    for (const fs::path &f : files) {
        const std::string b = slurp(f);
        std::vector<uint32_t> px;
        auto le32 = [&](size_t at) {
            return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 |
                   (uint32_t)(uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24;
        };
        if (b.size() >= 54 && b[0] == 'B' && b[1] == 'M' && (uint8_t)b[28] == 32) {
            const size_t at = le32(10), n = (size_t)le32(18) * (size_t)(int32_t)le32(22);
            for (size_t i = 0; i < n && at + 4 * i + 4 <= b.size(); ++i)
                px.push_back(le32(at + 4 * i) & 0xFFFFFFu);
        }
        shots.push_back(px);
    }
    return shots;
}

// The Reset hotkey is the console's reset: HelloWorld starts again from its
// reset vector, and its picture, gone with the reset, comes back.
TEST_F(GameRunKeys, CtrlRStartsTheGameAgainAndItsPictureComesBack)
{
    keyed_run k;
    k.dir = fresh_dir("keys-reset");
    k.config = "[Graphics]\nOutputMethod = OpenGL\n[KeyMap]\nScreenshot = k\n";
    // Each picture is taken 60 frames after the start and after the reset.
    k.steps = std::string(kScreenshotWaits) +
              "frames() { wc -l < trace.csv; }; "
              "later() { n=$(($(frames) + $1)); i=0; "
              "while [ \"$(frames)\" -lt $n ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done; }; "
              "later 60; press k; shot 1; press ctrl+r; i=0; "
              "until grep -q '] console reset' err.txt || [ $i -ge 600 ]; do sleep 0.1; i=$((i+1)); done; "
              "later 60; press k; shot 2";
    program_result r = k.run(rom("HelloWorld/HelloWorld"));
    const std::string err = slurp(k.dir / "err.txt");
    ASSERT_EQ(r.exit_code, 0) << r.err << err;
    EXPECT_NE(err.find("] console reset\n"), std::string::npos) << err;
    const std::vector<std::vector<uint32_t>> shots = screenshots_of(k.dir);
    ASSERT_EQ(shots.size(), 2u) << err;
    ASSERT_FALSE(shots[0].empty()) << "a 32-bit BMP";
    EXPECT_NE(std::count(shots[0].begin(), shots[0].end(), shots[0][0]), (long)shots[0].size())
        << "HelloWorld's text is in the window";
    EXPECT_TRUE(shots[1] == shots[0]) << "the picture before the reset comes back after it\n" << err;
}

// The two keys SDL names with a '#', captured for the volume keys in the
// launcher: config.ini, where a '#' starts a comment, keeps them by names
// without one, the next launcher start shows them bound, and in the game
// the UK keyboard's '#' key (beside Return) turns the volume down. X has no
// key for the keypad's '#'; the input tests send its event.
TEST_F(GameRunKeys, HotkeysOnKeysNamedWithAHashGoFromTheLauncherToTheGame)
{
    if (std::string m = missing_tool({kSetxkbmap}); !m.empty())
        FAIL() << m;
    const fs::path dir = fresh_dir("keys-hash-hotkeys");
    std::string config;
    ASSERT_NO_FATAL_FAILURE(capture_volume_keys(dir, "#", "Keypad #", "VolumeDown = Hash", "VolumeUp = Keypad Hash",
                                                {"Keypad"}, &config));

    keyed_run k;
    k.dir = dir;
    k.config = config;
    // The server goes back to its own keyboard map when its last client
    // leaves, so the UK map is set once the game is connected; the game
    // takes the map change before the presses, which come after it.
    k.steps = "setxkbmap -layout gb || exit 93; press numbersign; settle; press numbersign; settle";
    program_result r = k.run(rom("HelloWorld/HelloWorld"));
    const std::string err = slurp(k.dir / "err.txt");
    ASSERT_EQ(r.exit_code, 0) << r.err << err;
    EXPECT_EQ(err.find("Unknown key"), std::string::npos) << err;
    const std::string after = slurp(k.dir / "config.ini");
    EXPECT_NE(after.find("Volume = 90\n"), std::string::npos) << after << err;
}

// The two keys SDL names with a ',', captured for the volume keys in the
// launcher: config.ini's [KeyMap], where a ',' ends a key, keeps them by
// names without one, the next launcher start shows them bound, and in the
// game the ',' key turns the volume down. X gives no key event for the
// keypad's ','; the input tests send its event.
TEST_F(GameRunKeys, HotkeysOnKeysNamedWithACommaGoFromTheLauncherToTheGame)
{
    const fs::path dir = fresh_dir("keys-comma-hotkeys");
    std::string config;
    ASSERT_NO_FATAL_FAILURE(capture_volume_keys(dir, ",", "Keypad ,", "VolumeDown = Comma", "VolumeUp = Keypad Comma",
                                                {"Comma", "Keypad Comma"}, &config));

    keyed_run k;
    k.dir = dir;
    k.config = config;
    k.steps = "press comma; settle; press comma; settle";
    program_result r = k.run(rom("HelloWorld/HelloWorld"));
    const std::string err = slurp(k.dir / "err.txt");
    ASSERT_EQ(r.exit_code, 0) << r.err << err;
    EXPECT_EQ(err.find("Unknown key"), std::string::npos) << err;
    const std::string after = slurp(k.dir / "config.ini");
    EXPECT_NE(after.find("Volume = 90\n"), std::string::npos) << after << err;
    EXPECT_NE(after.find("VolumeDown = Comma\n"), std::string::npos) << after;
}

// The launcher writes a hotkey by SDL's name of the key, which for keys such
// as the media keys lies beyond the host's own table of names.
TEST_F(GameRunKeys, AHotkeyOnAMediaKeyWorks)
{
    keyed_run k;
    k.dir = fresh_dir("keys-media-hotkey");
    k.config = "[Graphics]\nOutputMethod = OpenGL\n[KeyMap]\nScreenshot = MediaPlayPause\n";
    k.steps = std::string(kScreenshotWaits) + "press XF86AudioPlay; shot 1; settle; echo \"shots $(shots)\" > result.txt";
    program_result r = k.run(rom("HelloWorld/HelloWorld"));
    const std::string err = slurp(k.dir / "err.txt");
    ASSERT_EQ(r.exit_code, 0) << r.err << err;
    EXPECT_EQ(err.find("Unknown key: 'MediaPlayPause'"), std::string::npos) << err;
    EXPECT_EQ(slurp(k.dir / "result.txt"), "shots 1\n") << err;
}
