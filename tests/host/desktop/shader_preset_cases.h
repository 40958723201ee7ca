// What the game-run and launcher tests of a configured shader preset share:
// config.ini's renderer settings other than OpenGL, the host log line that
// switches each to OpenGL, and one-pass presets that paint the picture in
// one colour.
#pragma once

#include "tests/host/desktop/run_files.h"

#include <filesystem>
#include <string>

namespace shader_preset_cases {

struct renderer_case {
    const char *name;
    const char *graphics; // [Graphics] lines besides Shader
    const char *id;       // the renderer the host log line names
};

inline constexpr renderer_case kBesideOpenGL[] = {
    {"software-row", "OutputMethod = OpenGL\nRenderer = software\n", "software"},
    {"sdl-driver-row", "OutputMethod = SDL\nRenderer = vulkan\n", "vulkan"},
    // Auto is the SDL renderer without HD Mode 7.
    {"auto-row", "OutputMethod = SDL-Software\nRenderer = auto\nMode7Enabled = 0\n", "auto"},
};

inline std::string switch_line(const renderer_case &c)
{
    return std::string("] renderer '") + c.id + "' -> opengl: shader 'magenta.glslp' needs OpenGL\n";
}

// A one-pass preset <name>.glslp with its pass <name>.glsl in dir, which
// paints the whole picture in one colour (each channel 0.0 to 1.0).
inline void write_preset(const std::filesystem::path &dir, const std::string &name, const char *rgb)
{
    std::filesystem::create_directories(dir);
    run_files::write_text(dir / (name + ".glsl"),
                          "#version 330\n#if defined(VERTEX)\n"
                          "in vec4 VertexCoord;\nin vec4 TexCoord;\nuniform mat4 MVPMatrix;\nout vec2 uv;\n"
                          "void main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n"
                          "#elif defined(FRAGMENT)\nuniform sampler2D Texture;\nin vec2 uv;\nout vec4 color;\n"
                          "void main() { color = vec4(" +
                              std::string(rgb) +
                              ", 1.0) + 0.0 * texture(Texture, uv); }\n"
                              "#endif\n");
    run_files::write_text(dir / (name + ".glslp"), "shaders = 1\nshader0 = " + name + ".glsl\n");
}

// magenta.glslp and its pass in dir, and config.ini naming it with the
// case's renderer.
inline void write_folder(const std::filesystem::path &dir, const renderer_case &c)
{
    write_preset(dir, "magenta", "1.0, 0.0, 1.0");
    run_files::write_text(dir / "config.ini", std::string("[Graphics]\n") + c.graphics + "Shader = magenta.glslp\n");
}

} // namespace shader_preset_cases
