// The OpenGL presenter on an offscreen window (Mesa's software OpenGL):
// texture reuse and the BMP screenshots read back from the window.
#include "video/video.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>
#include "tests/support/test_folders.h"

namespace fs = std::filesystem;

namespace {

// The host callbacks below take no context argument, so the window and the shader name they report
// live in globals. The fixture sets and resets them around a test.
SDL_Window *g_window;
std::string g_shader;

void settings(video_settings *s)
{
    // The pointer is valid only until g_shader is changed, so a test that assigns or clears it
    // calls ops.refresh before presenting again.
    s->shader = g_shader.c_str();
    s->display_aspect = 1;
    s->output_method = 2;
    s->disable_frame_delay = 1;
}
SDL_Window *window() { return g_window; }

// Each case gets a fresh SDL video session, window and presenter, plus a working folder of its
// own, because the presenter writes to a relative "screenshots" folder. The case draws known
// patterns with present and then checks the texture or the files.
class GlPresenter : public ::testing::Test {
protected:
    video_output_ops ops = {};
    // An empty old means SetUp stopped before it changed the working folder, and TearDown then has
    // nothing to restore.
    fs::path dir, old;

    void SetUp() override
    {
        // SDL picks its video driver during SDL_Init, so the variable has to be set before that
        // call.
        setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        if (!SDL_Init(SDL_INIT_VIDEO))
            GTEST_SKIP() << "no offscreen video: " << SDL_GetError();
        video_host_link link = {};
        link.settings = settings;
        link.window = window;
        video_set_host_link(&link);
        // This fills the ops table; ops.init and the other calls go through it and cannot come
        // earlier.
        gl_video_install(&ops);
        g_window = SDL_CreateWindow("presenter", 256, 224, SDL_WINDOW_OPENGL);
        ASSERT_NE(g_window, nullptr) << SDL_GetError();
        if (!ops.init(g_window))
            GTEST_SKIP() << "no OpenGL 3.3 context here";
        // ctest runs the cases side by side: one folder each.
        dir = test_folders::in_build(fs::path("gl-presenter") /
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        old = fs::current_path();
        fs::current_path(dir);
    }
    // GoogleTest calls this even when SetUp skipped or failed, so each part checks how far SetUp
    // got.
    void TearDown() override
    {
        if (!old.empty())
            fs::current_path(old);
        if (g_window) {
            // The presenter is shut down while its window still exists; the window goes next and
            // SDL last.
            ops.shutdown();
            SDL_DestroyWindow(g_window);
            // Clearing the name keeps one case's preset from being loaded by the next when they
            // run in the same process.
            g_shader.clear();
            g_window = nullptr;
        }
        SDL_Quit();
    }

    // Draws one whole frame of the test pattern. The assertions here end only this helper, not the
    // test that called it.
    void present(int w, int h, uint32_t seed)
    {
        uint32_t *px = nullptr;
        int pitch = 0;
        ops.begin_frame(w, h, &px, &pitch);
        ASSERT_NE(px, nullptr);
        // The loop below indexes px[y * w + x], which is right only when rows have no padding:
        // 1024 bytes for a width of 256.
        ASSERT_EQ(pitch, w * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[y * w + x] = pixel(x, y, seed);
        ops.present();
    }
    // Red depends on the column and the seed, green on the row and blue on both, so shifted,
    // flipped or stale pictures differ. pixel(10, 4, 5) has red 75, green 12 and blue 14, which
    // makes 0x4B0C0E.
    static uint32_t pixel(int x, int y, uint32_t seed)
    {
        return ((uint32_t)(x * 7 + seed) & 0xFF) << 16 | ((uint32_t)(y * 3) & 0xFF) << 8 | ((x ^ y) & 0xFF);
    }
};

// The picture of a BMP screenshot as 0xRRGGBB, top row first.
std::vector<uint32_t> bmp_picture(const fs::path &f, int w, int h)
{
    std::ifstream in(f, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> out;
    // A file of the wrong size gives an empty result, which the caller's size check reports. A
    // 256x224 picture needs 54 + 229376 = 229430 bytes.
    if (bytes.size() != 54u + (size_t)w * h * 4)
        return out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The file stores the bottom row first: for a height of 224, picture row 0 is read
            // from file row 223.
            const uint8_t *p = bytes.data() + 54 + ((size_t)(h - 1 - y) * w + x) * 4;
            // Bytes lie in the order blue, green, red; the fourth is ignored.
            out.push_back((uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0]);
        }
    return out;
}

std::vector<fs::path> shots()
{
    std::vector<fs::path> out;
    if (fs::exists("screenshots"))
        for (const auto &e : fs::directory_iterator("screenshots"))
            out.push_back(e.path());
    // Directory order is unspecified. Sorted by name, time stamps run from old to new, and "x.bmp"
    // comes before "x_1.bmp" because '.' sorts before '_', so the first shot stays first.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST_F(GlPresenter, TheFrameTextureIsKeptWhileTheSizeStays)
{
    present(256, 224, 1);
    uint32_t name = 0, again = 0;
    int w = 0, h = 0;
    gl_video_frame_texture(&name, &w, &h);
    EXPECT_NE(name, 0u);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 224);
    present(256, 224, 2);
    gl_video_frame_texture(&again, &w, &h);
    EXPECT_EQ(again, name);
    present(200, 100, 3);
    gl_video_frame_texture(&again, &w, &h);
    // Only the size is checked after the change, since OpenGL may hand out a freed texture name
    // again.
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
}

TEST_F(GlPresenter, ScreenshotsAreBmpFilesOfTheWindowAndNeverReplaceOneAnother)
{
    // The request is served by the present that follows it, so it has to come first, once per
    // picture.
    gl_video_request_screenshot();
    present(256, 224, 5);
    gl_video_request_screenshot();
    present(256, 224, 5);
    const std::vector<fs::path> files = shots();
    ASSERT_EQ(files.size(), 2u);
    // Both within a second or two: the second name carries a number, or the
    // clock moved on between them.
    const std::string a = files[0].filename().string(), b = files[1].filename().string();
    EXPECT_EQ(a.rfind("screenshot_", 0), 0u);
    EXPECT_EQ(a.size(), std::string("screenshot_20260101_000000.bmp").size());
    // The first 26 characters are "screenshot_" (11) and the time stamp (15), so this compares the
    // names without number and extension.
    EXPECT_TRUE(b.find("_1.bmp") != std::string::npos || b.substr(0, 26) != a.substr(0, 26)) << a << " " << b;
    for (const fs::path &f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), 54u + 256u * 224u * 4u);
        uint8_t header[54];
        video_bmp_header(header, 256, 224);
        EXPECT_EQ(std::memcmp(bytes.data(), header, 54), 0);
        long wrong = 0;
        for (int y = 0; y < 224; ++y) {
            const uint8_t *row = bytes.data() + 54 + (size_t)(223 - y) * 256 * 4; // bottom row first
            for (int x = 0; x < 256; ++x) {
                const uint32_t want = pixel(x, y, 5);
                const uint8_t *p = row + x * 4;
                // The fourth byte of a pixel is left out because the pattern defines no value for
                // it.
                if (p[0] != (want & 0xFF) || p[1] != ((want >> 8) & 0xFF) || p[2] != ((want >> 16) & 0xFF))
                    ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << f;
    }
}

// A folder that cannot be made (the working folder is gone): the failure
// line names where the picture was to go, and no flash or file follows.
TEST_F(GlPresenter, AScreenshotThatCannotBeWrittenNamesItsPath)
{
    const fs::path gone = dir / "gone";
    fs::create_directories(gone);
    fs::current_path(gone);
    fs::remove(gone);
    ::testing::internal::CaptureStderr();
    gl_video_request_screenshot();
    present(256, 224, 5);
    const std::string err = ::testing::internal::GetCapturedStderr();
    fs::current_path(dir);
    const std::string head = "Screenshot: couldn't open 'screenshots/screenshot_";
    const size_t at = err.find(head);
    ASSERT_NE(at, std::string::npos) << err;
    // The time stamp cannot be known, so it is skipped by its length of 15 characters; the 18
    // characters compared are the rest of the message with its line end.
    EXPECT_EQ(err.substr(at + head.size() + std::string("20260101_000000").size(), 18), ".bmp' for writing\n") << err;
}

// A preset that shows the previous frame runs over the frame texture; when
// Shader is emptied the preset is freed and the texture, which the preset
// only ever copied, still serves the plain blit.
TEST_F(GlPresenter, APresetWithHistoryNeverTakesTheFrameTexture)
{
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // refresh below loads it.
    std::ofstream("prev.glsl") << "#version 330\n#if defined(VERTEX)\n"
                                  "in vec4 VertexCoord;\nin vec4 TexCoord;\nuniform mat4 MVPMatrix;\nout vec2 uv;\n"
                                  "void main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n"
                                  "#elif defined(FRAGMENT)\nuniform sampler2D PrevTexture;\nin vec2 uv;\n"
                                  "out vec4 color;\nvoid main() { color = texture(PrevTexture, uv); }\n#endif\n";
    std::ofstream("prev.glslp") << "shaders = 1\nshader0 = prev.glsl\n";
    g_shader = "prev.glslp";
    ops.refresh(0);
    present(256, 224, 1);
    present(256, 224, 2);
    // The shader draws PrevTexture, so the shot taken while seed 3 is presented must show seed 2.
    gl_video_request_screenshot();
    present(256, 224, 3);
    uint32_t name = 0;
    gl_video_frame_texture(&name, nullptr, nullptr);
    g_shader.clear();
    ops.refresh(0);
    gl_video_request_screenshot();
    present(256, 224, 4);
    uint32_t after = 0;
    gl_video_frame_texture(&after, nullptr, nullptr);
    // A preset that had kept the frame texture as its history would have forced a new one here, or
    // freed this one along with itself.
    EXPECT_EQ(after, name);
    const std::vector<fs::path> files = shots();
    ASSERT_EQ(files.size(), 2u);
    const uint32_t seeds[2] = {2, 4}; // the previous frame, then the plain blit
    for (int i = 0; i < 2; ++i) {
        const std::vector<uint32_t> got = bmp_picture(files[(size_t)i], 256, 224);
        ASSERT_EQ(got.size(), 256u * 224u);
        long wrong = 0;
        for (int y = 0; y < 224; ++y)
            for (int x = 0; x < 256; ++x)
                wrong += got[(size_t)y * 256 + x] != pixel(x, y, seeds[i]);
        EXPECT_EQ(wrong, 0) << files[(size_t)i];
    }
}

TEST(Screenshot, AFolderThatCannotBeMadeLeavesTheNameItWasToHave)
{
    const fs::path dir = test_folders::in_build("screenshot-gone");
    fs::create_directories(dir / "gone");
    const fs::path old = fs::current_path();
    fs::current_path(dir / "gone");
    fs::remove(dir / "gone");
    const uint8_t px[4 * 4] = {};
    char name[300] = "";
    // The write must report failure and still fill in the name, which lets a caller say where the
    // picture was to go.
    EXPECT_EQ(video_screenshot_write(px, 2, 2, name, sizeof name, nullptr), 0);
    fs::current_path(old);
    EXPECT_EQ(std::string(name).rfind("screenshots/screenshot_", 0), 0u) << name;
}

TEST(Screenshot, ATakenNameGetsTheNextNumber)
{
    fs::path dir = test_folders::in_build("screenshot-names");
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    const uint8_t px[4 * 4] = {};
    char names[3][300];
    for (auto &name : names)
        ASSERT_EQ(video_screenshot_write(px, 2, 2, name, sizeof name, nullptr), 1);
    fs::current_path(old);
    // Three shots in (almost certainly) one second.
    const std::string first = names[0];
    // Numbers appear only within one second. If the first and third names share a stamp, the
    // second does too, and the exact suffixes can be checked; otherwise this part is passed over.
    // Taking 4 off the length drops ".bmp".
    if (std::string(names[2]).substr(0, first.size() - 4) == first.substr(0, first.size() - 4)) {
        EXPECT_EQ(std::string(names[1]), first.substr(0, first.size() - 4) + "_1.bmp");
        EXPECT_EQ(std::string(names[2]), first.substr(0, first.size() - 4) + "_2.bmp");
    }
    // The returned names are relative to the folder the shots were taken in, hence the dir prefix
    // now that the old folder is back. A 2x2 picture has 16 bytes after the 54-byte header.
    EXPECT_EQ(fs::file_size(dir / names[0]), 54u + 16u);
}
