// Drawing a loaded shader preset: pass sizes, the framebuffer chain, the
// uniform sets of every pass, and the frame history, which keeps copies of
// earlier sources in textures the preset owns.
#include "video/gl_shader_preset.h"

#include <algorithm>
#include <cmath>

namespace {

// Walks the sources of one pass, handing out texture units from 0 upward and noting the attribute
// arrays it turns on. The render loop makes a fresh one for each pass, so units start again at 0.
struct pass_binder {
    shader_preset *p = nullptr;
    int unit = 0;
    GLint tex_offset = 0; // of the texture-coordinate set in the vertex buffer
    GLint enabled[64] = {};
    int enabled_count = 0;

    // The pointer is an offset into whatever is bound to GL_ARRAY_BUFFER, so the preset's vertex
    // buffer must be bound first. A negative attribute means the program does not use it.
    void enable(GLint attribute, GLint offset)
    {
        if (attribute < 0)
            return;
        gl.VertexAttribPointer((GLuint)attribute, 2, GL_FLOAT, GL_FALSE, 0,
                               reinterpret_cast<const void *>((intptr_t)offset));
        gl.EnableVertexAttribArray((GLuint)attribute);
        if (enabled_count < 64)
            enabled[enabled_count++] = attribute;
    }

    void bind_source(const preset_uniform_set &set, const video_texture &t)
    {
        // A unit is spent only when the program has this sampler. Once max_units is reached the
        // texture is skipped, while its sizes are still set, so sources bound earlier take
        // precedence.
        if (set.texture >= 0 && unit < p->max_units) {
            gl.ActiveTexture(GL_TEXTURE0 + (GLenum)unit);
            gl.BindTexture(GL_TEXTURE_2D, t.name);
            gl.Uniform1i(set.texture, unit);
            ++unit;
        }
        if (set.input_size >= 0)
            gl.Uniform2f(set.input_size, (float)t.width, (float)t.height);
        if (set.texture_size >= 0)
            gl.Uniform2f(set.texture_size, (float)t.width, (float)t.height);
        enable(set.tex_coord, tex_offset);
    }
};

// Output size of a pass along one axis, clamped to 1..max_texture. With type 1, a source of 256
// and a factor of 2.5 give 640. When the type is unset, the last pass fills the viewport and the
// others scale their source.
int axis_size(int type, float factor, int source, int viewport, bool last, int max_texture)
{
    double v;
    switch (type) {
    case 1:
        v = source * (double)factor;
        break;
    case 2:
        v = viewport * (double)factor;
        break;
    case 3:
        v = factor;
        break;
    default:
        v = last ? viewport : source * (double)factor;
        break;
    }
    // Written as a negation so that a NaN also ends up as 1. The upper bound is tested while the
    // value is still a double, before the conversion to int could overflow.
    if (!(v >= 1.0))
        return 1;
    return v > max_texture ? max_texture : (int)v;
}

GLint min_filter(GLint filter, bool mipmap)
{
    if (!mipmap)
        return filter;
    return filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

// history[slot] becomes a copy of the source (sized like it).
void keep_history(shader_preset *p, const video_texture &source)
{
    // The slot follows from frame_count, so this has to run before the counter moves on. An empty
    // source leaves the slot as it was.
    video_texture &h = p->history[p->frame_count % PRESET_HISTORY];
    if (!source.name || !source.width || !source.height)
        return;
    if (!h.name)
        gl.GenTextures(1, &h.name);
    // Both framebuffers are generated together, so testing the first is enough.
    if (!p->copy_fbo[0])
        gl.GenFramebuffers(2, p->copy_fbo);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, h.name);
    // Storage is made again only when the source changes size; a new slot has size 0 and so always
    // gets it. The filters are set because GL's default minifying filter needs mipmaps, which
    // these copies lack.
    if (h.width != source.width || h.height != source.height) {
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, source.width, source.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        h.width = source.width;
        h.height = source.height;
    }
    gl.BindTexture(GL_TEXTURE_2D, 0);
    // The blit needs its own read and draw bindings, so the caller's are saved here and put back
    // at the end.
    GLint read = 0, draw = 0;
    gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, p->copy_fbo[0]);
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source.name, 0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, p->copy_fbo[1]);
    gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, h.name, 0);
    gl.BlitFramebuffer(0, 0, source.width, source.height, 0, 0, source.width, source.height, GL_COLOR_BUFFER_BIT,
                       GL_NEAREST);
    // Let go of the caller's texture: nothing of the preset keeps it attached.
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)read);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)draw);
}

} // namespace

// Draws into the draw framebuffer bound on entry, within the rectangle x, y, w, h, and leaves that
// framebuffer bound. The current program, array buffer and unit 0 texture are reset to 0, not
// restored. With no passes nothing is drawn, but history and frame count still advance.
extern "C" void shader_preset_render(shader_preset *p, video_texture *source, int x, int y, int w, int h)
{
    if (!p || !source)
        return;
    GLint max_texture = 4096;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    // Storing the source as pass 0 lets pass 1 find its input like any other pass, at i - 1.
    p->passes[0].texture = *source;
    GLint framebuffer = 0;
    gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    gl.BindBuffer(GL_ARRAY_BUFFER, p->vertex_buffer);
    const int n = p->pass_count;
    for (int i = 1; i <= n; ++i) {
        preset_pass &pass = p->passes[i];
        const video_texture &in = p->passes[i - 1].texture;
        const bool last = i == n;
        const int ow = axis_size(pass.scale_type_x, pass.scale_x, in.width, w, last, max_texture);
        const int oh = axis_size(pass.scale_type_y, pass.scale_y, in.height, h, last, max_texture);
        pass.texture.width = (uint16_t)ow;
        pass.texture.height = (uint16_t)oh;
        bool srgb = false;
        if (last) {
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)framebuffer);
            gl.Viewport(x, y, w, h);
        } else {
            gl.ActiveTexture(GL_TEXTURE0);
            gl.BindTexture(GL_TEXTURE_2D, pass.texture.name);
            // If both flags are set, sRGB wins over float.
            if (pass.srgb_fb) {
                gl.TexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, ow, oh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                srgb = true;
            } else if (pass.float_fb) {
                gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, ow, oh, 0, GL_RGBA, GL_FLOAT, nullptr);
            } else {
                gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, ow, oh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            }
            // The next pass may have left a mipmap filter on this texture in the previous frame,
            // so plain sampling is set again.
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            gl.BindTexture(GL_TEXTURE_2D, 0);
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, pass.fbo);
            gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pass.texture.name, 0);
            gl.Viewport(0, 0, ow, oh);
            if (srgb)
                gl.Enable(GL_FRAMEBUFFER_SRGB);
        }

        // The input on unit 0 with this pass's sampling.
        GLint filter = pass.filter == 1 ? GL_LINEAR : GL_NEAREST;
        // An unset filter means nearest for intermediate passes; the last one follows the user's
        // linear filtering setting.
        if (pass.filter == 0) {
            video_settings s;
            video_read_settings(&s);
            filter = last && s.linear_filtering ? GL_LINEAR : GL_NEAREST;
        }
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, in.name);
        // Sampling state belongs to the texture object, so it is set again for each pass that
        // reads it. Mipmaps are built here because the previous pass has only now finished drawing
        // the input.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter(filter, pass.mipmap_input));
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, pass.wrap);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, pass.wrap);
        if (pass.mipmap_input)
            gl.GenerateMipmap(GL_TEXTURE_2D);

        gl.UseProgram(pass.program);
        pass_binder b;
        b.p = p;
        // The first 32 bytes hold four vertices of two floats. Intermediate passes use them for
        // both position and texture coordinates, while the last pass takes its texture coordinates
        // from the set after them.
        b.tex_offset = last ? 32 : 0;
        // Own input, sizes and frame counters.
        b.bind_source(pass.own, in);
        if (pass.output_size >= 0)
            gl.Uniform2f(pass.output_size, (float)ow, (float)oh);
        // A modulus of 0 passes the full counter; with 60, frame 130 is sent as 10.
        if (pass.frame_count >= 0)
            gl.Uniform1i(pass.frame_count,
                         (GLint)(pass.frame_count_mod ? p->frame_count % (uint32_t)pass.frame_count_mod
                                                      : p->frame_count));
        if (pass.frame_direction >= 0)
            gl.Uniform1i(pass.frame_direction, 1);
        b.enable(pass.lut_tex_coord, b.tex_offset);
        b.enable(pass.vertex_coord, 0);
        b.bind_source(pass.orig, p->passes[0].texture);
        // k = 0 is the previous frame. At frame 10 it reads slot 25 % 8 = 1, which frame 9 wrote.
        // The added 16 keeps the subtraction from going below zero in the first frames.
        // history_depth must stay within the 7 entries of prev.
        for (int k = 0; k < p->history_depth; ++k) {
            const video_texture &hist = p->history[(p->frame_count + PRESET_HISTORY * 2 - 1 - (uint32_t)k) %
                                                   PRESET_HISTORY];
            // Width 0 marks a slot that has not been filled yet.
            if (hist.width)
                b.bind_source(pass.prev[k], hist);
        }
        for (int k = 0; k < p->lut_count; ++k)
            if (pass.lut[k] >= 0 && b.unit < p->max_units) {
                gl.ActiveTexture(GL_TEXTURE0 + (GLenum)b.unit);
                gl.BindTexture(GL_TEXTURE_2D, p->luts[k].texture);
                gl.Uniform1i(pass.lut[k], b.unit);
                ++b.unit;
            }
        for (int j = 1; j < i; ++j)
            b.bind_source(pass.pass[j], p->passes[j].texture);
        // The same outputs counted backwards: for pass 3, k = 1 is pass 2, k = 2 is pass 1 and k =
        // 3 is the source.
        for (int k = 1; k <= i; ++k)
            b.bind_source(pass.pass_prev[k], p->passes[i - k].texture);
        for (int k = 0; k < p->parameter_count; ++k)
            if (p->parameters[k].location[i] >= 0)
                gl.Uniform1f(p->parameters[k].location[i], p->parameters[k].value);
        gl.ActiveTexture(GL_TEXTURE0);

        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Attribute locations differ between programs, so arrays left on would carry over into the
        // next pass.
        for (int k = 0; k < b.enabled_count; ++k)
            gl.DisableVertexAttribArray((GLuint)b.enabled[k]);
        if (srgb)
            gl.Disable(GL_FRAMEBUFFER_SRGB);
    }
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)framebuffer);
    gl.UseProgram(0);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    // Copied after all passes have drawn, so the history they read holds earlier frames only.
    if (p->history_depth > 0)
        keep_history(p, p->passes[0].texture);
    p->frame_count++;
}
