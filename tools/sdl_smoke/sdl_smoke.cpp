// Opens a window with an OpenGL 3.3 context, draws one Dear ImGui frame
// through the SDL3 and OpenGL3 backends, reads a pixel back, then opens an
// audio stream and checks the device drains it. Exit code 0 when all of it
// works; every failure names its step.
//
// Headless: SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy sdl_smoke
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Returns 1 so that a caller can return it directly or store it as its result. The reason printed
// is SDL's current error text, whichever library the step belongs to.
int fail(const char* step) {
  std::fprintf(stderr, "sdl_smoke: %s failed: %s\n", step, SDL_GetError());
  return 1;
}

// Needs SDL's video subsystem to be running. Returns 0 when every check passes and 1 at the first
// one that does not.
int check_video() {
  // These attributes are read when the window and context are created, so they must be set before
  // both calls.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window = SDL_CreateWindow("sdl_smoke", kWidth, kHeight, SDL_WINDOW_OPENGL);
  if (!window) return fail("SDL_CreateWindow");
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  if (!gl) {
    SDL_DestroyWindow(window);
    return fail("SDL_GL_CreateContext");
  }
  SDL_GL_MakeCurrent(window, gl);

  using GetString = const GLubyte*(APIENTRY*)(GLenum);
  using ReadPixels = void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
  using ClearColor = void(APIENTRY*)(GLfloat, GLfloat, GLfloat, GLfloat);
  using Clear = void(APIENTRY*)(GLbitfield);
  using Viewport = void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei);
  // The entry points are fetched at run time, so this code does not need to link the OpenGL
  // library for them. The context is already current because on some platforms the addresses
  // depend on it.
  auto gl_get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  auto gl_read_pixels = reinterpret_cast<ReadPixels>(SDL_GL_GetProcAddress("glReadPixels"));
  auto gl_clear_color = reinterpret_cast<ClearColor>(SDL_GL_GetProcAddress("glClearColor"));
  auto gl_clear = reinterpret_cast<Clear>(SDL_GL_GetProcAddress("glClear"));
  auto gl_viewport = reinterpret_cast<Viewport>(SDL_GL_GetProcAddress("glViewport"));
  if (!gl_get_string || !gl_read_pixels || !gl_clear_color || !gl_clear || !gl_viewport)
    return fail("OpenGL function lookup");
  std::printf("sdl_smoke: OpenGL %s on %s\n",
              reinterpret_cast<const char*>(gl_get_string(GL_VERSION)),
              reinterpret_cast<const char*>(gl_get_string(GL_RENDERER)));

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // leave no imgui.ini behind
  int result = 0;
  // The platform backend starts first, then the renderer. Each failing branch shuts down just what
  // had started, and the ImGui context is destroyed after either backend is gone.
  if (!ImGui_ImplSDL3_InitForOpenGL(window, gl)) {
    result = fail("ImGui_ImplSDL3_InitForOpenGL");
  } else if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
    result = fail("ImGui_ImplOpenGL3_Init");
    ImGui_ImplSDL3_Shutdown();
  } else {
    SDL_Event event;
    while (SDL_PollEvent(&event)) ImGui_ImplSDL3_ProcessEvent(&event);
    // Both backends begin their frame before ImGui::NewFrame, which uses the display size and
    // timing that the platform backend supplies.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
    // Position and size apply to the next Begin. They fix the window to x 0-199 and y 0-119 from
    // the top left, which the pixel probes below rely on.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 120));
    ImGui::Begin("smoke");
    ImGui::TextUnformatted("Quarnel in Skarrow");
    ImGui::End();
    // Render closes the frame and builds the draw lists. The draw data stays valid until the next
    // NewFrame.
    ImGui::Render();
    ImDrawData* draw = ImGui::GetDrawData();

    // Pure red behind the ImGui window: any other colour inside it means
    // the backend really drew.
    gl_viewport(0, 0, kWidth, kHeight);
    gl_clear_color(1.0f, 0.0f, 0.0f, 1.0f);
    gl_clear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(draw);
    // Zeroed so that a read which stores nothing leaves black, which then fails the test for red
    // outside the window.
    unsigned char inside[4] = {0, 0, 0, 0};
    unsigned char outside[4] = {0, 0, 0, 0};
    // OpenGL counts rows from the bottom, so row 80 from the top is 240 - 1 - 80 = 159. Column
    // 100, row 80 lies inside the 200 x 120 window.
    gl_read_pixels(100, kHeight - 1 - 80, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, inside);
    // Column 310, ten rows up from the bottom, is clear of the ImGui window and should still show
    // the clear colour.
    gl_read_pixels(kWidth - 10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, outside);
    // Swapping comes after the reads because the back buffer's contents are undefined once it has
    // been swapped.
    SDL_GL_SwapWindow(window);
    const char* loader = io.Fonts->FontLoaderName ? io.Fonts->FontLoaderName : "(none)";
    std::printf("sdl_smoke: Dear ImGui %s, font loader %s\n", ImGui::GetVersion(), loader);
    std::printf("sdl_smoke: %d vertices, pixel inside (%u,%u,%u), outside (%u,%u,%u)\n",
                draw ? draw->TotalVtxCount : 0, inside[0], inside[1], inside[2], outside[0],
                outside[1], outside[2]);
    // The order of the tests matters: red outside proves that the clear and the read work, and
    // only then does red inside mean that ImGui drew nothing there.
    if (std::strcmp(loader, "FreeType") != 0) {
      std::fprintf(stderr, "sdl_smoke: fonts are not rasterised by FreeType\n");
      result = 1;
    } else if (!draw || draw->TotalVtxCount == 0) {
      std::fprintf(stderr, "sdl_smoke: ImGui produced no vertices\n");
      result = 1;
    } else if (outside[0] != 255 || outside[1] != 0 || outside[2] != 0) {
      std::fprintf(stderr, "sdl_smoke: the clear colour did not reach the frame buffer\n");
      result = 1;
    } else if (inside[0] == 255 && inside[1] == 0 && inside[2] == 0) {
      std::fprintf(stderr, "sdl_smoke: the ImGui window was not drawn\n");
      result = 1;
    }
    // The renderer backend frees its OpenGL objects here, so this must happen while the context
    // still exists.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
  }
  ImGui::DestroyContext();
  SDL_GL_DestroyContext(gl);
  SDL_DestroyWindow(window);
  return result;
}

int check_audio() {
  const SDL_AudioSpec format = {SDL_AUDIO_S16, 2, 48000};
  // With no callback the stream is fed by SDL_PutAudioStreamData. The device opens paused and
  // takes nothing until it is resumed.
  SDL_AudioStream* stream =
      SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &format, nullptr, nullptr);
  if (!stream) return fail("SDL_OpenAudioDeviceStream");
  // A tenth of a second of silence; the device must take some of it.
  std::vector<Sint16> silence(4800 * 2, 0);
  // 4800 stereo frames of two 2-byte samples are 19,200 bytes.
  const int bytes = static_cast<int>(silence.size() * sizeof(Sint16));
  int result = 0;
  if (!SDL_PutAudioStreamData(stream, silence.data(), bytes)) {
    result = fail("SDL_PutAudioStreamData");
  } else if (!SDL_ResumeAudioStreamDevice(stream)) {
    result = fail("SDL_ResumeAudioStreamDevice");
  } else {
    int queued = SDL_GetAudioStreamQueued(stream);
    // Polls every 10 ms for about 2 s and stops as soon as fewer than the 19,200 bytes remain
    // queued. Complete playback is not required.
    for (int waited = 0; queued >= bytes && waited < 2000; waited += 10) {
      SDL_Delay(10);
      queued = SDL_GetAudioStreamQueued(stream);
    }
    std::printf("sdl_smoke: audio driver %s, %d of %d bytes still queued\n",
                SDL_GetCurrentAudioDriver(), queued, bytes);
    if (queued >= bytes) {
      std::fprintf(stderr, "sdl_smoke: the audio device took no data in 2 s\n");
      result = 1;
    }
  }
  // Destroying a stream opened this way also closes its device.
  SDL_DestroyAudioStream(stream);
  return result;
}

}  // namespace

int main() {
  const int v = SDL_GetVersion();
  std::printf("sdl_smoke: SDL %d.%d.%d\n", SDL_VERSIONNUM_MAJOR(v), SDL_VERSIONNUM_MINOR(v),
              SDL_VERSIONNUM_MICRO(v));
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO)) return fail("SDL_Init");
  std::printf("sdl_smoke: video driver %s\n", SDL_GetCurrentVideoDriver());
  int result = check_video();
  // Audio is tried only after video has passed, so one run reports the first subsystem that fails.
  if (result == 0) result = check_audio();
  SDL_Quit();
  if (result == 0) std::printf("sdl_smoke: ok\n");
  return result;
}
