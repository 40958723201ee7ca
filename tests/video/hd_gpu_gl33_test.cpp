// The HD Mode 7 renderer under OpenGL 3.3 (Mesa told to offer no more):
// there are no double-precision programs, so a frame with a full Mode 7
// line is declined, while register-only lines still draw.
#include "video/gl_loader.h"
#include "video/video.h"
#include "ppu/hdm7/hdm7.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

hdm7_capture *one_line(int kind)
{
    hdm7_capture *c = hdm7_capture_create(8, 1);
    std::vector<uint16_t> vram(32768, 0x0100);
    if (hdm7_vram_snapshot(c, vram.data()) != 0)
        return c;
    hdm7_line ln;
    std::memset(&ln, 0, sizeof ln);
    ln.kind = (uint8_t)kind;
    ln.brightness = 15;
    ln.view_end = 256;
    ln.x_step[0] = 256;
    ln.y_step[1] = 256;
    ln.matrix[0] = ln.matrix[3] = 256;
    ln.line_number = 1;
    for (int i = 0; i < 8; ++i)
        ln.visibility[i] = HDM7_VIS_BG1_MAIN;
    hdm7_store_line(c, 0, &ln);
    hdm7_capture_finish(c);
    return c;
}

// Mesa's version cap for this test alone: later tests of the program ask
// for the newest context the driver gives.
struct gl33_override {
    gl33_override() { setenv("MESA_GL_VERSION_OVERRIDE", "3.3", 1); }
    ~gl33_override() { unsetenv("MESA_GL_VERSION_OVERRIDE"); }
};

TEST(HdGpuOpenGl33, AFullMode7FrameIsDeclined)
{
    const gl33_override cap;
    setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
    if (!SDL_Init(SDL_INIT_VIDEO))
        GTEST_SKIP() << "no offscreen video: " << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window *window = SDL_CreateWindow("hd33", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
        GTEST_SKIP() << "no OpenGL 3.3 context";
    }
    SDL_GL_MakeCurrent(window, context);
    ASSERT_TRUE(gl_load_functions());
    ASSERT_EQ(gl_context_version(), 33);
    hd_gpu *gpu = hd_gpu_create();
    ASSERT_NE(gpu, nullptr);
    EXPECT_FALSE(hd_gpu_has_affine(gpu));
    hdm7_capture *full = one_line(HDM7_KIND_MODE7);
    hdm7_capture *steps = one_line(HDM7_KIND_STEPS);
    hd_gpu_result r = {};
    EXPECT_FALSE(hd_gpu_render(gpu, full, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r));
    EXPECT_TRUE(hd_gpu_render(gpu, steps, 2, 0, 0, 0, 128ull << 20, nullptr, 0, nullptr, 0, &r));
    EXPECT_EQ(r.width, 16);
    hdm7_capture_free(full);
    hdm7_capture_free(steps);
    hd_gpu_destroy(gpu);
    SDL_GL_DestroyContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

} // namespace
