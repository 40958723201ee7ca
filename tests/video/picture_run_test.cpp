// The game run as built (floor_play under Xvfb, its window read back with
// xwd): Mode 7 redrawn at scale 2 shows what the model of the renderer's
// programs predicts for the same ROM's capture, a preset in Shader runs
// over the frame, and a preset that fails to load leaves the plain blit.
#include "tests/host/desktop/ppm_picture.h"
#include "tests/host/desktop/run_program.h"
#include "tests/video/hd_model.h"
#include "tools/floor_run/floor_game.h"
#include "tests/support/outside_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include "tests/support/test_folders.h"
#include "tests/support/x_server.h"

namespace fs = std::filesystem;

namespace {

const std::string kPlay = std::string(VENDREL_BINARY_DIR) + "/tools/floor_play/floor_play";

// An unset and an empty VENDREL_TESTDATA both give the compiled-in default; an empty value taken
// as it is would turn the ROM paths into "/roms/..." at the file system's root.
std::string testdata()
{
    const char *env = std::getenv("VENDREL_TESTDATA");
    return env && *env ? env : VENDREL_TESTDATA_DEFAULT;
}
// The extension is added here, so callers leave it off: "HelloWorld/HelloWorld" becomes
// <testdata>/roms/peterlemon/HelloWorld/HelloWorld.sfc.
std::string rom(const std::string &relative) { return testdata() + "/roms/peterlemon/" + relative + ".sfc"; }

// A file that cannot be opened gives an empty string and no error, so run_window can read the
// outputs of a run that failed before writing them.
std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
void write_text(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

bool have(const std::string &path) { return fs::exists(path); }

// Runs floor_play in a 512x448 window under its own X server until its
// screenshot line shows the picture settled, then reads the window.
struct window_run {
    // window is what xwd read from the X server, shot is the frame the program wrote itself;
    // comparing the two checks the path from frame to screen.
    rgb_picture window, shot;
    std::string err;
    int exit_code = -1;
};

// The name picks the run's folder, so two runs in this file must not share one. The graphics text
// is appended to the [Graphics] section and has to be whole "key = value" lines.
window_run run_window(const std::string &name, const std::string &rom_path, const std::string &graphics,
                      const std::vector<std::pair<std::string, std::string>> &env = {})
{
    window_run out;
    fs::path dir = test_folders::in_build(fs::path("picture-run") / name);
    // 512x448 is exactly twice 256x224, and 256:224 is 8:7, so the picture fills the window
    // without bars. With filtering off, a frame pixel becomes a flat block of 2x2 window pixels,
    // which against_shot relies on.
    write_text(dir / "config.ini", "[Graphics]\nOutputMethod = OpenGL\nDisplayAspect = 8:7\nWindowSize = 512x448\n"
                                   "LinearFiltering = 0\nVSync = 0\n" +
                                       graphics);
    // The config names the shader without a folder and the program starts in dir, so the file must
    // lie there. Runs whose test wrote no shader simply find nothing to copy.
    for (const char *file : {"invert.glsl"})
        if (have((fs::path(VENDREL_BINARY_DIR) / "test-runs" / "picture-run" / file).string()))
            fs::copy_file(fs::path(VENDREL_BINARY_DIR) / "test-runs" / "picture-run" / file, dir / file);
    // The program is asked to quit only once its window was read, so a slow
    // machine cannot end the run first.
    const std::string script =
        "\"$0\" --no-launcher --config config.ini \"$1\" 2>err.txt & pid=$!; "
        "until grep -q 'screenshot: wrote' err.txt; do kill -0 $pid 2>/dev/null || exit 92; sleep 0.1; done; "
        "xwd -silent -name 'Quarnel in Skarrow' -out win.xwd; xwd_status=$?; kill -TERM $pid; wait $pid; status=$?; "
        "[ $xwd_status -eq 0 ] || exit 90; exit $status";
    // The relative names in the script and in VENDREL_SCREENSHOT resolve against this working
    // folder, which is where the results are read back below.
    program_options o;
    o.cwd = dir.string();
    o.env = {{"ASAN_OPTIONS", "detect_leaks=0"}, {"SDL_VIDEO_DRIVER", "x11"}, {"SDL_AUDIO_DRIVER", "dummy"},
             {"SDL_VIDEODRIVER", ""},           {"HOME", dir.string()},    {"VENDREL_RUN_FRAMES", "36000"},
             {"VENDREL_SCREENSHOT", "shot.ppm"}, {"VENDREL_SCREENSHOT_FRAME", "60"}};
    o.env.insert(o.env.end(), env.begin(), env.end());
    // With "sh -c", the arguments after the script count from $0: floor_play's path is $0 and the
    // ROM is $1. Passed this way, paths with spaces need no quoting of their own.
    program_result r = run_program(
        with_x_server(120, "1024x768x24", {"/bin/sh", "-c", script, program_in(dir, kPlay, false).string(), rom_path}),
        o);
    // The script ends with 92 when floor_play dies before its screenshot line, with 90 when xwd
    // fails, and otherwise with floor_play's own status after SIGTERM. A zero therefore also means
    // the program shut down cleanly when asked.
    out.exit_code = r.exit_code;
    // The script sends floor_play's stderr to err.txt; r.err adds what the shell and the X server
    // wrapper printed. The tests search this text and show it when they fail.
    out.err = slurp(dir / "err.txt") + r.err;
    program_result conv =
        run_program({"/usr/bin/convert", (dir / "win.xwd").string(), "-depth", "8", (dir / "win.ppm").string()});
    // After a failed conversion the window picture keeps its default value, so tests assert
    // window.width before they look at pixels.
    if (conv.exit_code == 0)
        out.window = read_ppm(slurp(dir / "win.ppm"));
    out.shot = read_ppm(slurp(dir / "shot.ppm"));
    return out;
}

class PictureRun : public ::testing::Test {
protected:
    // A floor_play that was not built skips the tests, while a missing outside tool fails them.
    // Either way the test body does not run.
    void SetUp() override
    {
        if (!have(kPlay))
            GTEST_SKIP() << "floor_play is not built (no SDL3)";
        if (std::string m = missing_tool({kXvfb, kXwd, kConvert}); !m.empty())
            FAIL() << m;
    }
};

// Every window pixel against the run's own frame scaled 2x, through f.
template <typename F> long against_shot(const window_run &w, F f, std::string *first)
{
    long differing = 0;
    for (int y = 0; y < 448; ++y)
        for (int x = 0; x < 512; ++x) {
            // Halving maps window columns 0 and 1 to frame column 0, and 510 and 511 to 255; rows
            // work alike. The caller must have checked both widths first.
            const uint32_t want = f(w.shot.at(x / 2, y / 2));
            // The increment runs only on a mismatch, and its old value is zero just once, so first
            // keeps the earliest differing position while the count goes on.
            if (w.window.at(x, y) != want && !differing++)
                *first = std::to_string(x) + "," + std::to_string(y);
        }
    return differing;
}

TEST_F(PictureRun, APresetInShaderRunsOverTheFrameAndAFailedLoadLeavesThePlainBlit)
{
    if (!have(rom("HelloWorld/HelloWorld")))
        GTEST_SKIP() << "test ROMs not found";
    // The runs' common folder holds other tests' runs, which ctest may be
    // running beside this one: only the file is this test's to remove.
    const fs::path shared = test_folders::in_build(fs::path("picture-run") / "preset").parent_path();
    test_folders::remove_when_passed(shared / "invert.glsl", shared.parent_path());
    // This must be written before run_window is called, which copies it from the shared folder
    // into the run's own folder.
    write_text(shared / "invert.glsl", "#version 330\n"
                                       "#if defined(VERTEX)\n"
                                       "in vec4 VertexCoord;\nin vec4 TexCoord;\nuniform mat4 MVPMatrix;\nout vec2 uv;\n"
                                       "void main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n"
                                       "#elif defined(FRAGMENT)\n"
                                       "uniform sampler2D Texture;\nin vec2 uv;\nout vec4 color;\n"
                                       "void main() { color = vec4(1.0 - texture(Texture, uv).rgb, 1.0); }\n"
                                       "#endif\n");
    window_run w = run_window("preset", rom("HelloWorld/HelloWorld"), "Shader = invert.glsl\n");
    ASSERT_EQ(w.exit_code, 0) << w.err;
    ASSERT_EQ(w.window.width, 512) << w.err;
    ASSERT_EQ(w.shot.width, 256) << w.err;
    std::string first;
    // For an 8-bit channel, 1.0 minus the value is 255 - v, the same as flipping its bits: 0x10
    // becomes 0xEF. The mask drops the top byte, which the complement would otherwise set.
    EXPECT_EQ(against_shot(w, [](uint32_t c) { return ~c & 0xFFFFFF; }, &first), 0) << first;

    // No file of this name is written, so the load must fail; the run still has to exit with 0 and
    // show the frame unchanged.
    window_run plain = run_window("preset-missing", rom("HelloWorld/HelloWorld"), "Shader = missing.glslp\n");
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    EXPECT_NE(plain.err.find("Unable to read file 'missing.glslp'\n"), std::string::npos) << plain.err;
    ASSERT_EQ(plain.window.width, 512);
    EXPECT_EQ(against_shot(plain, [](uint32_t c) { return c & 0xFFFFFF; }, &first), 0) << first;
}

TEST_F(PictureRun, Mode7AtScaleTwoShowsWhatTheRendererPredicts)
{
    const std::string path = testdata() + "/roms/peterlemon/PPU/HDMA/Mode7HDMA/Mode7HDMA.sfc";
    std::ifstream f(path, std::ios::binary);
    if (!f)
        GTEST_SKIP() << "Mode7HDMA not found";
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    window_run w = run_window("mode7", path, "Mode7Enabled = 1\nMode7Scale = 2\nMode7Supersample = 1\n");
    ASSERT_EQ(w.exit_code, 0) << w.err;
    ASSERT_EQ(w.window.width, 512) << w.err;
    EXPECT_NE(w.err.find("SNES HD GPU available: "), std::string::npos) << w.err;
    // Without this line the window holds the native frame, and a comparison with the scaled model
    // would mean nothing.
    if (w.err.find("[snes-hd] mode=visible-samples requested=2x raster=512x448 target=512x448") == std::string::npos)
        GTEST_SKIP() << "no OpenGL 4.0 here: the frame stays native\n" << w.err;

    // The same ROM's capture here, through the model.
    snes_attach_game_info(&floor_game_info);
    ASSERT_NE(SnesInit(image.data(), image.size()), 0u) << floor_game_error();
    hdm7_plan *plan = hdm7_plan_create();
    // The plan is attached after SnesInit and before the game runs, so that the run below can fill
    // its capture.
    ASSERT_TRUE(hdm7_attach(plan, g_ppu, FLOOR_GAME_HEIGHT));
    // The window was read at no fixed frame, some time after the screenshot at frame 60, so
    // comparing it with this capture works only for a ROM whose picture stands still.
    floor_game_run(30, 1);
    const hdm7_capture *c = hdm7_completed_capture(plan);
    ASSERT_NE(c, nullptr);
    hd_model::model mo(c, floor_game_pixels(), nullptr);
    // The arguments repeat the run's Mode7Scale, Mode7Supersample and window size; a change to
    // either side has to be made in both.
    const hd_model::image want = mo.render(2, 1, 512, 448);
    long wrong = 0, marked = 0;
    std::string first;
    for (int y = 0; y < 448; ++y)
        for (int x = 0; x < 512; ++x) {
            const size_t i = (size_t)y * 512 + x;
            // Pixels the model marks as boundary are counted but not compared.
            if (want.boundary[i]) {
                ++marked;
                continue;
            }
            if (w.window.at(x, y) != want.rgb[i] && !wrong++)
                first = std::to_string(x) + "," + std::to_string(y);
        }
    EXPECT_EQ(wrong, 0) << "first at " << first;
    // This limits what the comparison may leave out: 512 * 448 / 100 is 2293, so at most 2292
    // pixels. Without it, a model that marked the whole picture would pass.
    EXPECT_LT(marked, 512 * 448 / 100);
    // The capture came from the plan, so the plan is destroyed only after the model has finished
    // with it.
    hdm7_plan_destroy(plan);
}

// Under OpenGL 3.3 the full Mode 7 lines cannot be resolved: the frame is
// declined and the window shows the native frame.
TEST_F(PictureRun, UnderOpenGl33Mode7StaysNative)
{
    const std::string path = testdata() + "/roms/peterlemon/PPU/HDMA/Mode7HDMA/Mode7HDMA.sfc";
    if (!have(path))
        GTEST_SKIP() << "Mode7HDMA not found";
    // The override makes Mesa report OpenGL 3.3, so the same ROM and scale as in the test above
    // meet a context without 4.0.
    window_run w = run_window("mode7-gl33", path, "Mode7Enabled = 1\nMode7Scale = 2\n",
                              {{"MESA_GL_VERSION_OVERRIDE", "3.3"}});
    ASSERT_EQ(w.exit_code, 0) << w.err;
    ASSERT_EQ(w.window.width, 512) << w.err;
    ASSERT_EQ(w.shot.width, 256) << w.err;
    // Not a single renderer mode line may appear; together with the pixel check below this shows
    // that the frame was declined and not drawn at another size.
    EXPECT_EQ(w.err.find("[snes-hd]"), std::string::npos) << w.err;
    std::string first;
    EXPECT_EQ(against_shot(w, [](uint32_t c) { return c & 0xFFFFFF; }, &first), 0) << first;
}

} // namespace
