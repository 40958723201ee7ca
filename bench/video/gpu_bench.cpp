// The GPU paths on Mesa's llvmpipe through SDL's offscreen driver: the HD
// Mode 7 renderer on Mode7HDMA's capture at scales 2 and 4 (supersample
// 1), and a three-pass preset drawn into a 1280 x 960 viewport. Each
// iteration ends with glFinish, so the time is the frame's whole cost.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "ppu/hdm7/hdm7.h"
#include "tools/floor_run/floor_game.h"
#include "video/gl_loader.h"
#include "video/video.h"

namespace {

// Times two GPU rendering paths headlessly, each benchmark opening its own hidden window and GL
// context through this struct. One runs a ROM on the emulator core and renders the capture it
// leaves behind again and again; the other writes a shader preset to a temporary folder, loads it
// and draws a synthetic frame through it. Both render untimed before their loops, and report a
// missing prerequisite as a skipped benchmark. The window is a local in each function, so its
// destructor ends the context only after the function's own GL objects have been released.
struct gl_window {
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    bool open(int major, int minor)
    {
        // SDL picks its video driver during SDL_Init, so the variable has to be set first; the 1
        // overwrites a value inherited from the shell.
        setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
        if (!SDL_Init(SDL_INIT_VIDEO))
            return false;
        // Context attributes apply to windows and contexts created afterwards, so they come before
        // SDL_CreateWindow.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
        window = SDL_CreateWindow("bench", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        context = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!context)
            return false;
        SDL_GL_MakeCurrent(window, context);
        return gl_load_functions();
    }
    // Also cleans up after an open that stopped halfway: handles never created are still null and
    // skipped, and the context goes before its window.
    ~gl_window()
    {
        if (context)
            SDL_GL_DestroyContext(context);
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

std::string testdata()
{
    // An empty variable counts as unset, so the compiled-in default is used.
    const char *env = std::getenv("VENDREL_TESTDATA");
    return env && *env ? env : VENDREL_TESTDATA_DEFAULT;
}

void BM_HdGpuRender(benchmark::State &state)
{
    const int scale = (int)state.range(0);
    std::ifstream f(testdata() + "/roms/peterlemon/PPU/HDMA/Mode7HDMA/Mode7HDMA.sfc", std::ios::binary);
    if (!f) {
        state.SkipWithError("Mode7HDMA not found");
        return;
    }
    std::vector<uint8_t> rom((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    gl_window w;
    if (!w.open(4, 0)) {
        state.SkipWithError("no OpenGL 4.0 context");
        return;
    }
    snes_attach_game_info(&floor_game_info);
    SnesInit(rom.data(), rom.size());
    hdm7_plan *plan = hdm7_plan_create();
    // The plan is attached before the game runs, and the completed capture is fetched only
    // afterwards.
    hdm7_attach(plan, g_ppu, FLOOR_GAME_HEIGHT);
    floor_game_run(30, 1);
    const hdm7_capture *c = hdm7_completed_capture(plan);
    hd_gpu *gpu = hd_gpu_create();
    if (!c || !gpu) {
        state.SkipWithError("no capture or no renderer");
        hd_gpu_destroy(gpu);
        hdm7_plan_destroy(plan);
        return;
    }
    hd_gpu_result r = {};
    // The driver compiles each program at its first draw: not timed.
    hd_gpu_render(gpu, c, scale, 0, 0, 0, 128ull << 20, floor_game_pixels(), 1024, nullptr, 0, &r);
    // Waits out the warm-up's queued work, which would otherwise be charged to the first timed
    // iteration.
    gl.Finish();
    for (auto _ : state) {
        if (!hd_gpu_render(gpu, c, scale, 0, 0, 0, 128ull << 20, floor_game_pixels(), 1024, nullptr, 0, &r)) {
            // SkipWithError does not leave a range-based loop by itself, hence the break; the
            // cleanup below still runs.
            state.SkipWithError("declined");
            break;
        }
        gl.Finish();
    }
    hd_gpu_destroy(gpu);
    hdm7_plan_destroy(plan);
}
// Wall-clock time is used because llvmpipe rasterises on worker threads, whose work the main
// thread's CPU time would miss.
BENCHMARK(BM_HdGpuRender)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The temporary stream closes at the end of the statement, so the text is flushed before the
// preset loader opens the file.
void write_text(const std::string &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

// Source-sized float pass, a 2x absolute sRGB pass, a viewport pass that
// reads history and an earlier pass.
void BM_ThreePassPreset1280x960(benchmark::State &state)
{
    gl_window w;
    if (!w.open(3, 3)) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    // The process id keeps benchmark processes running at the same time out of each other's
    // folders.
    const std::string dir = "/tmp/vendrel-preset-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    // Holds the whole vertex stage and the start of the fragment stage. The #if stays open here,
    // so every body appended below must supply main and the closing #endif.
    const std::string head = "#version 330\n#if defined(VERTEX)\nin vec4 VertexCoord;\nin vec4 TexCoord;\n"
                             "uniform mat4 MVPMatrix;\nout vec2 uv;\n"
                             "void main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n"
                             "#elif defined(FRAGMENT)\nin vec2 uv;\nout vec4 color;\nuniform sampler2D Texture;\n";
    write_text(dir + "/a.glsl", head + "void main() { color = texture(Texture, uv) * 0.9; }\n#endif\n");
    write_text(dir + "/b.glsl", head + "uniform sampler2D PassPrev2Texture;\n"
                                       "void main() { color = texture(Texture, uv) + texture(PassPrev2Texture, uv) * "
                                       "0.1; }\n#endif\n");
    write_text(dir + "/c.glsl", head + "uniform sampler2D PrevTexture;\nuniform sampler2D Pass1Texture;\n"
                                       "void main() { color = (texture(Texture, uv) + texture(PrevTexture, uv) + "
                                       "texture(Pass1Texture, uv)) / 3.0; }\n#endif\n");
    // The second pass's 512 x 448 is twice the 256 x 224 source in each direction; change them
    // together.
    write_text(dir + "/chain.glslp", "shaders = 3\nshader0 = a.glsl\nscale_type0 = source\nfloat_framebuffer0 = true\n"
                                     "shader1 = b.glsl\nscale_type1 = absolute\nscale_x1 = 512\nscale_y1 = 448\n"
                                     "srgb_framebuffer1 = true\nshader2 = c.glsl\nfilter_linear2 = true\n");
    shader_preset *p = shader_preset_load((dir + "/chain.glslp").c_str());
    if (!p) {
        state.SkipWithError("the preset did not load");
        return;
    }
    std::vector<uint32_t> frame(256 * 224);
    // Fills the frame with varied, repeatable colours at full alpha. For i = 1 the product
    // 0x9E3779B1 shifted right by 8 is 0x9E3779, giving 0xFF9E3779.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = 0xFF000000u | (uint32_t)(i * 2654435761u >> 8);
    GLuint tex = 0, target = 0, fbo = 0, vao = 0;
    // A core profile context refuses to draw without a bound vertex array object.
    gl.GenVertexArrays(1, &vao);
    gl.BindVertexArray(vao);
    gl.GenTextures(1, &tex);
    gl.BindTexture(GL_TEXTURE_2D, tex);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 224, 0, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    gl.GenTextures(1, &target);
    gl.BindTexture(GL_TEXTURE_2D, target);
    // Allocates storage without uploading pixels. The hidden window is only 64 x 64, so the 1280 x
    // 960 output needs its own texture and framebuffer.
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1280, 960, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.GenFramebuffers(1, &fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    // Besides absorbing first-draw costs, these frames give the pass that reads history earlier
    // frames to read.
    for (int warm = 0; warm < 3; ++warm) {
        video_texture source = {tex, 256, 224};
        shader_preset_render(p, &source, 0, 0, 1280, 960);
        gl.Finish();
    }
    for (auto _ : state) {
        gl.BindTexture(GL_TEXTURE_2D, tex);
        // The upload is part of the timed work, and overwrites the existing storage rather than
        // allocating it anew.
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 224, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
        video_texture source = {tex, 256, 224};
        // Bound anew so that no iteration depends on the framebuffer binding the previous render
        // left behind.
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        shader_preset_render(p, &source, 0, 0, 1280, 960);
        gl.Finish();
    }
    shader_preset_free(p);
    gl.DeleteFramebuffers(1, &fbo);
    gl.DeleteTextures(1, &tex);
    gl.DeleteTextures(1, &target);
    gl.DeleteVertexArrays(1, &vao);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ThreePassPreset1280x960)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
