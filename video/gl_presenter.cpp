// The OpenGL presenter: the frame uploaded into one texture and drawn as a
// quad into the fitted viewport, with a short white flash after a
// screenshot.
#include "video/gl_loader.h"
#include "video/video.h"
#include "base/services.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The presenter's state, kept in the single object g. Pixels go from gl_video_begin_frame, which
// hands out `frame`, to gl_video_present, which uploads them (or takes the HD result) and draws
// through `blit` or `preset`. GL names are 0 while nothing is created, and gl_video_shutdown puts
// them back to 0 for a later gl_video_init.
struct gl_presenter {
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    // Owned here; a pointer handed out earlier is dead once a larger frame makes the buffer grow.
    uint32_t *frame = nullptr;
    // Counted in pixels, not bytes: 512 x 448 is 229376, and the allocation is four times that.
    size_t frame_capacity = 0;
    int frame_w = 0, frame_h = 0;
    video_texture texture = {};
    GLuint quad_buffer = 0, quad_array = 0, preset_array = 0;
    GLuint blit = 0, flash = 0;
    // -1 is what GL returns for a uniform it does not find, and the glUniform calls ignore that
    // location.
    GLint blit_texture = -1, blit_exact = -1, blit_viewport = -1, flash_color = -1;
    bool swap_explicit = false;
    int swap_value = 1;
    // Borrowed from the caller, not copied: they must stay valid until the gl_video_present that
    // uses them.
    const hdm7_capture *hd_capture = nullptr;
    const uint32_t *hd_overlay = nullptr;
    int hd_overlay_pitch = 0;
    hd_gpu *hd = nullptr;
    // Set after the first attempt whether it worked or not, so a failed hd_gpu_create is not
    // repeated on each frame.
    bool hd_tried = false;
    shader_preset *preset = nullptr;
    char preset_path[1024] = "";
    bool preset_synced = false;
    bool screenshot_requested = false;
    // Time of the last saved screenshot; negative while no flash is running.
    double flash_start = -1.0;
    video_viewport_hook viewport_hook = nullptr;
};

gl_presenter g;

// Four vertices of x, y, z, u, v in triangle-strip order. v is 0 where y is 1, so the first row of
// the uploaded frame is drawn at the top.
const float kQuad[20] = {
    -1.f, 1.f, 0.f, 0.f, 0.f, -1.f, -1.f, 0.f, 0.f, 1.f, 1.f, 1.f, 0.f, 1.f, 0.f, 1.f, -1.f, 0.f, 1.f, 1.f,
};

const char kBlitVertex[] = "#version 330 core\n"
                           "layout(location = 0) in vec3 position;\n"
                           "layout(location = 1) in vec2 texcoord;\n"
                           "out vec2 uv;\n"
                           "void main() { gl_Position = vec4(position, 1.0); uv = texcoord; }\n";

// With exactNearest every window pixel takes the texel under its centre,
// in integer arithmetic, so no rounding of the interpolated coordinate can
// pick a neighbour.
const char kBlitFragment[] = "#version 330 core\n"
                             "in vec2 uv;\n"
                             "out vec4 color;\n"
                             "uniform sampler2D texture1;\n"
                             "uniform bool exactNearest;\n"
                             "uniform ivec4 nearestViewport;\n"
                             "void main() {\n"
                             "  if (!exactNearest) { color = texture(texture1, uv); return; }\n"
                             "  ivec2 size = textureSize(texture1, 0);\n"
                             "  ivec2 p = ivec2(gl_FragCoord.xy) - nearestViewport.xy;\n"
                             "  p.y = nearestViewport.w - 1 - p.y;\n"
                             "  ivec2 t = ((2 * p + 1) * size) / (2 * nearestViewport.zw);\n"
                             "  t = clamp(t, ivec2(0), size - 1);\n"
                             "  color = texelFetch(texture1, t, 0);\n"
                             "}\n";

const char kFlashFragment[] = "#version 330 core\n"
                              "out vec4 out_color;\n"
                              "uniform vec4 color;\n"
                              "void main() { out_color = color; }\n";

// Returns the shader's name even when it did not compile, with the log printed, so the caller has
// a name to delete in either case.
GLuint compile(GLenum kind, const char *source)
{
    GLuint shader = gl.CreateShader(kind);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[513] = "";
        gl.GetShaderInfoLog(shader, 512, nullptr, log);
        std::printf("%s\n", log);
    }
    return shader;
}

// Attribute locations take effect at link time, so they are bound before LinkProgram; 0 and 1
// match the VertexAttribPointer calls in gl_video_init.
GLuint link(GLuint vertex, GLuint fragment)
{
    GLuint program = gl.CreateProgram();
    gl.AttachShader(program, vertex);
    gl.AttachShader(program, fragment);
    gl.BindAttribLocation(program, 0, "position");
    gl.BindAttribLocation(program, 1, "texcoord");
    gl.LinkProgram(program);
    GLint ok = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[513] = "";
        gl.GetProgramInfoLog(program, 512, nullptr, log);
        std::printf("%s\n", log);
    }
    return program;
}

// SDL sets the interval on the current context, so one must be current. A value given to
// gl_video_set_swap_interval wins over the setting.
void apply_swap_interval()
{
    int value;
    if (g.swap_explicit) {
        value = g.swap_value;
    } else {
        video_settings s;
        video_read_settings(&s);
        value = s.disable_frame_delay ? 0 : 1;
    }
    // A negative interval asks for adaptive sync, which some drivers refuse; plain sync is used
    // then. A refused 0 or 1 is left alone.
    if (!SDL_GL_SetSwapInterval(value) && value < 0)
        SDL_GL_SetSwapInterval(1);
}

void sync_shader()
{
    video_settings s;
    video_read_settings(&s);
    const char *wanted = s.shader ? s.shader : "";
    // The path stays recorded even when its load failed, so a preset that cannot be loaded is not
    // tried again on each refresh.
    if (g.preset_synced && std::strcmp(wanted, g.preset_path) == 0)
        return;
    shader_preset_free(g.preset);
    g.preset = nullptr;
    std::snprintf(g.preset_path, sizeof g.preset_path, "%s", wanted);
    g.preset_synced = true;
    if (g.preset_path[0])
        g.preset = shader_preset_load(g.preset_path);
}

// Tries 4.0 first and settles for 3.3, the least the "#version 330" shaders accept. The core
// profile chosen in gl_video_install holds for both tries, as just the version numbers are changed
// here.
bool create_context()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    g.context = SDL_GL_CreateContext(g.window);
    if (g.context)
        return true;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    g.context = SDL_GL_CreateContext(g.window);
    return g.context != nullptr;
}

// Leaves the frame's texture bound on unit 0; gl_video_present relies on that for its
// TexParameteri calls and for the draw.
void upload_frame_texture()
{
    gl.ActiveTexture(GL_TEXTURE0);
    if (!g.texture.name)
        gl.GenTextures(1, &g.texture.name);
    gl.BindTexture(GL_TEXTURE_2D, g.texture.name);
    // Pixel-store state outlives the call that set it, and load_lut leaves this at 1, so it is set
    // for each upload.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // An unchanged size reuses the texture's storage. gl_video_init records the size as 0 x 0,
    // which sends the first upload to the other branch. In both, the packed format reads a pixel
    // as a whole 32-bit number: 0xFF112233 has red 0x11, green 0x22 and blue 0x33 on either byte
    // order.
    if (g.texture.width == g.frame_w && g.texture.height == g.frame_h) {
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g.frame_w, g.frame_h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                         g.frame);
    } else {
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, g.frame_w, g.frame_h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                      g.frame);
        g.texture.width = (uint16_t)g.frame_w;
        g.texture.height = (uint16_t)g.frame_h;
    }
}

// Reads what has been drawn but not yet shown, so it must run before the swap. glReadPixels
// delivers the bottom row first, and the rows are passed on in that order.
void write_screenshot(int w, int h)
{
    if (w < 1 || h < 1)
        return;
    auto *pixels = static_cast<uint8_t *>(std::malloc((size_t)w * (size_t)h * 4u));
    if (!pixels)
        return;
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    char name[300] = "";
    int err = 0;
    const int result = video_screenshot_write(pixels, w, h, name, sizeof name, &err);
    if (result == VIDEO_SHOT_SAVED) {
        std::printf("Screenshot saved: %s\n", name);
        std::fflush(stdout);
        g.flash_start = host_seconds();
    } else if (result == VIDEO_SHOT_NOT_OPENED) {
        std::fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", name);
    } else {
        std::fprintf(stderr, "Screenshot not saved: couldn't write '%s' whole (%s)\n", name,
                     err ? std::strerror(err) : "the write failed");
    }
    std::free(pixels);
}

void draw_flash(int w, int h)
{
    if (g.flash_start < 0)
        return;
    // The blit leaves the fitted viewport set; the flash covers the whole window, borders
    // included.
    gl.Viewport(0, 0, w, h);
    const double elapsed = host_seconds() - g.flash_start;
    if (elapsed >= 0.15) {
        g.flash_start = -1.0;
        return;
    }
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.UseProgram(g.flash);
    // The white starts half opaque and fades evenly over 0.15 seconds: at 0.075 the alpha is (1 -
    // 0.5) * 0.5 = 0.25.
    gl.Uniform4f(g.flash_color, 1.f, 1.f, 1.f, (float)((1.0 - elapsed / 0.15) * 0.5));
    gl.BindVertexArray(g.quad_array);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Blending left on would mix the next frame's blit with the cleared background.
    gl.Disable(GL_BLEND);
}

} // namespace

extern "C" {

// SDL wants the GL attributes set before the window is created, so call this first. With a null
// ops the attributes are still set.
void gl_video_install(video_output_ops *ops)
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    if (!ops)
        return;
    ops->init = gl_video_init;
    ops->shutdown = gl_video_shutdown;
    ops->drawable_size = gl_video_drawable_size;
    ops->begin_frame = gl_video_begin_frame;
    ops->present = gl_video_present;
    ops->refresh = gl_video_refresh;
}

// Takes effect when apply_swap_interval next runs, in gl_video_init or gl_video_refresh.
void gl_video_set_swap_interval(int mode)
{
    g.swap_explicit = true;
    g.swap_value = mode;
}

void gl_video_set_overlay_callback(video_viewport_hook hook) { g.viewport_hook = hook; }

// Call it after gl_video_begin_frame, which clears the capture and the overlay, and before the
// gl_video_present that is to use them.
void gl_video_set_hd_source(const hdm7_capture *capture, const uint32_t *overlay, int overlay_pitch)
{
    g.hd_capture = capture;
    g.hd_overlay = overlay;
    g.hd_overlay_pitch = overlay_pitch;
}

// Served by the next gl_video_present; several requests before it still give one picture.
void gl_video_request_screenshot(void) { g.screenshot_requested = true; }

int gl_video_init(SDL_Window *window)
{
    g.window = window;
    if (!create_context())
        return 0;
    // The context must be current before the swap interval, the function lookup and the version
    // query, as all three act on the current one.
    SDL_GL_MakeCurrent(window, g.context);
    apply_swap_interval();
    if (!gl_load_functions() || gl_context_version() < 33) {
        SDL_GL_DestroyContext(g.context);
        g.context = nullptr;
        return 0;
    }
    gl.GenTextures(1, &g.texture.name);
    g.texture.width = g.texture.height = 0;
    gl.GenBuffers(1, &g.quad_buffer);
    gl.GenVertexArrays(1, &g.quad_array);
    gl.BindVertexArray(g.quad_array);
    gl.BindBuffer(GL_ARRAY_BUFFER, g.quad_buffer);
    gl.BufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    gl.EnableVertexAttribArray(0);
    // One vertex is five floats, 20 bytes, with the texture coordinate 12 bytes in. These calls
    // store the buffer bound now in the vertex array, so a later draw has to bind just the array.
    gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
    gl.EnableVertexAttribArray(1);
    gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void *>(12));
    // The core profile draws nothing without a vertex array. Presets get their own, so their
    // attribute setup cannot disturb quad_array.
    gl.GenVertexArrays(1, &g.preset_array);
    gl.BindVertexArray(0);

    GLuint vertex = compile(GL_VERTEX_SHADER, kBlitVertex);
    GLuint blit_fragment = compile(GL_FRAGMENT_SHADER, kBlitFragment);
    GLuint flash_fragment = compile(GL_FRAGMENT_SHADER, kFlashFragment);
    g.blit = link(vertex, blit_fragment);
    g.flash = link(vertex, flash_fragment);
    // A shader still attached to a program is only marked here and goes away with the program.
    gl.DeleteShader(vertex);
    gl.DeleteShader(blit_fragment);
    gl.DeleteShader(flash_fragment);
    g.blit_texture = gl.GetUniformLocation(g.blit, "texture1");
    g.blit_exact = gl.GetUniformLocation(g.blit, "exactNearest");
    g.blit_viewport = gl.GetUniformLocation(g.blit, "nearestViewport");
    g.flash_color = gl.GetUniformLocation(g.flash, "color");
    // Comes last because loading a preset needs the current context and the loaded functions.
    sync_shader();
    return 1;
}

void gl_video_shutdown(void)
{
    hd_gpu_destroy(g.hd);
    g.hd = nullptr;
    g.hd_tried = false;
    shader_preset_free(g.preset);
    g.preset = nullptr;
    g.preset_path[0] = '\0';
    g.preset_synced = false;
    if (g.context) {
        SDL_GL_MakeCurrent(g.window, g.context);
        if (g.texture.name)
            gl.DeleteTextures(1, &g.texture.name);
        if (g.blit)
            gl.DeleteProgram(g.blit);
        if (g.flash)
            gl.DeleteProgram(g.flash);
        if (g.quad_array)
            gl.DeleteVertexArrays(1, &g.quad_array);
        if (g.preset_array)
            gl.DeleteVertexArrays(1, &g.preset_array);
        if (g.quad_buffer)
            gl.DeleteBuffers(1, &g.quad_buffer);
    }
    g.texture = {};
    g.blit = g.flash = g.quad_array = g.preset_array = g.quad_buffer = 0;
    std::free(g.frame);
    g.frame = nullptr;
    g.frame_capacity = 0;
    if (g.context)
        SDL_GL_DestroyContext(g.context);
    g.context = nullptr;
}

void gl_video_drawable_size(int *width, int *height)
{
    int w = 0, h = 0;
    if (g.window)
        SDL_GetWindowSizeInPixels(g.window, &w, &h);
    if (width)
        *width = w;
    if (height)
        *height = h;
}

// Starts a frame. The buffer grows but never shrinks: after 512 x 448, a 256 x 224 frame reuses
// it. When the allocation fails or a side is not positive, *pixels is null.
void gl_video_begin_frame(int width, int height, uint32_t **pixels, int *pitch)
{
    g.hd_capture = nullptr;
    g.hd_overlay = nullptr;
    const size_t need = width > 0 && height > 0 ? (size_t)width * (size_t)height : 0;
    if (g.frame_capacity < need) {
        std::free(g.frame);
        g.frame = static_cast<uint32_t *>(std::malloc(need * sizeof(uint32_t)));
        g.frame_capacity = g.frame ? need : 0;
    }
    g.frame_w = width;
    g.frame_h = height;
    if (pixels)
        *pixels = need && g.frame ? g.frame : nullptr;
    if (pitch)
        *pitch = width * 4;
}

void gl_video_present(void)
{
    if (!g.context)
        return;
    video_settings s;
    video_read_settings(&s);
    int dw = 0, dh = 0;
    gl_video_drawable_size(&dw, &dh);
    video_viewport vp;
    present_viewport(g.frame_w, g.frame_h, dw, dh, s.display_aspect, s.ignore_aspect, 0, &vp);
    if (g.viewport_hook)
        g.viewport_hook(g.frame_w, g.frame_h, dw, dh, &vp);

    bool hd_source = false;
    video_texture source = {};
    if (g.hd_capture && s.mode7_enabled) {
        if (!g.hd_tried) {
            g.hd = hd_gpu_create();
            g.hd_tried = true;
        }
        hd_gpu_result result = {};
        // 1 when the HD picture goes straight to the window through the nearest blit, with neither
        // a preset nor linear filtering in between.
        const int visible = !s.linear_filtering && !g.preset;
        if (g.hd && hd_gpu_render(g.hd, g.hd_capture, s.mode7_scale, vp.width, vp.height, visible, 134217728ull,
                                  g.frame, g.frame_w * 4, g.hd_overlay, g.hd_overlay_pitch, &result)) {
            hd_source = true;
            source = {result.texture, result.width, result.height};
            gl.ActiveTexture(GL_TEXTURE0);
            gl.BindTexture(GL_TEXTURE_2D, result.texture);
        }
    }
    // Also the fallback when there is an HD capture but hd_gpu_render gave no picture.
    if (!hd_source && g.frame && g.frame_w > 0 && g.frame_h > 0) {
        upload_frame_texture();
        source = g.texture;
    }

    // Clears the whole window, so the borders around the fitted viewport are black.
    gl.Viewport(0, 0, dw, dh);
    gl.ClearColor(0.f, 0.f, 0.f, 1.f);
    gl.Clear(GL_COLOR_BUFFER_BIT);

    if (g.preset) {
        // The preset gets a copy: it never takes the presenter's texture.
        video_texture copy = source;
        gl.BindVertexArray(g.preset_array);
        shader_preset_render(g.preset, &copy, vp.x, vp.y, vp.width, vp.height);
    } else {
        gl.Viewport(vp.x, vp.y, vp.width, vp.height);
        gl.UseProgram(g.blit);
        gl.Uniform1i(g.blit_texture, 0);
        // Exact mode is for HD pictures without linear filtering. With a source 512 wide in a
        // viewport 1024 wide, window pixel 3 takes texel (2 * 3 + 1) * 512 / 2048 = 1.
        gl.Uniform1i(g.blit_exact, (hd_source && !s.linear_filtering) ? 1 : 0);
        gl.Uniform4i(g.blit_viewport, vp.x, vp.y, vp.width, vp.height);
        const GLint filter = s.linear_filtering ? GL_LINEAR : GL_NEAREST;
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl.BindVertexArray(g.quad_array);
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // Comes after the picture and before draw_flash and the swap, so the flash of an earlier shot
    // is not in the file.
    if (g.screenshot_requested) {
        g.screenshot_requested = false;
        write_screenshot(dw, dh);
    }
    draw_flash(dw, dh);
    gl.BindVertexArray(0);
    SDL_GL_SwapWindow(g.window);
}

void gl_video_refresh(int)
{
    if (!g.context)
        return;
    SDL_GL_MakeCurrent(g.window, g.context);
    apply_swap_interval();
    sync_shader();
}

// Reports the texture of the plain frame as last uploaded; an HD picture shown instead does not
// appear here.
void gl_video_frame_texture(uint32_t *name, int *width, int *height)
{
    if (name)
        *name = g.texture.name;
    if (width)
        *width = g.texture.width;
    if (height)
        *height = g.texture.height;
}

} // extern "C"
