// The shader preset record, shared by its loader and its renderer.
#pragma once

#include <string>

#include "video/gl_loader.h"
#include "video/video.h"

#define PRESET_MAX_PASSES 20
#define PRESET_MAX_LUTS 10
#define PRESET_HISTORY 8

struct preset_uniform_set {
    GLint texture = -1, input_size = -1, texture_size = -1, tex_coord = -1;
};

struct preset_pass {
    char *path = nullptr;
    int scale_type_x = 0, scale_type_y = 0; // 0 unset, 1 source, 2 viewport, 3 absolute
    float scale_x = 1.f, scale_y = 1.f;
    bool float_fb = false, srgb_fb = false, mipmap_input = false;
    GLint wrap = GL_CLAMP_TO_BORDER;
    int filter = 0; // 0 unset, 1 linear, 2 nearest
    int frame_count_mod = 0;
    GLuint program = 0, fbo = 0;
    video_texture texture = {};
    preset_uniform_set own, orig, prev[7], pass[PRESET_MAX_PASSES], pass_prev[PRESET_MAX_PASSES + 1];
    GLint mvp = -1, output_size = -1, frame_count = -1, frame_direction = -1, lut_tex_coord = -1, vertex_coord = -1;
    GLint lut[PRESET_MAX_LUTS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

struct preset_parameter {
    char *name = nullptr;
    bool set_by_preset = false;
    float value = 0.f, minimum = 0.f, maximum = 0.f;
    GLint location[PRESET_MAX_PASSES + 1] = {};
};

struct preset_lut {
    char *name = nullptr;
    char *path = nullptr;
    GLint wrap = GL_CLAMP_TO_BORDER;
    bool linear = false, mipmap = false;
    GLuint texture = 0;
};

struct shader_preset {
    int pass_count = 0;
    preset_pass passes[PRESET_MAX_PASSES + 1]; // 0 is the source
    preset_parameter *parameters = nullptr;
    int parameter_count = 0;
    preset_lut luts[PRESET_MAX_LUTS];
    int lut_count = 0;
    GLuint vertex_buffer = 0;
    uint32_t frame_count = 0;
    int history_depth = 0;
    video_texture history[PRESET_HISTORY] = {};
    GLuint copy_fbo[2] = {}; // read and draw framebuffers of the history copies
    GLint max_units = 16;
    // What the loader has read for this preset so far, against its budgets.
    int source_files = 0;
    uint64_t source_bytes = 0;
    int parameters_refused = 0;
};

GLint shader_preset_wrap_mode(const char *text);
// The reading half of a load, without any OpenGL (the fuzz target's): the
// preset file (1 usable, 0 unreadable, -1 refused), one pass source with its
// includes, and freeing what those two made.
int shader_preset_parse_only(shader_preset *p, const char *path);
bool shader_preset_read_source_only(shader_preset *p, const char *path, std::string &out);
void shader_preset_free_parsed(shader_preset *p);
// The parameter of that name, added when absent.
preset_parameter *preset_find_parameter(shader_preset *preset, const char *name, bool add);
