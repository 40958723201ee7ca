// The HD Mode 7 GPU renderer: the context with its programs and nine plane
// textures on fixed units, the VRAM and tilemap caches, the sizing under
// the byte budget, supersampling with the box filter, the upload of one
// capture and its draw. Every entry saves the OpenGL state it touches and
// puts it back, so the presenter's own state survives.
#include "video/gl_hd_gpu.h"
#include "video/gl_loader.h"
#include "video/video.h"
#include "ppu/hdm7/hdm7.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Redraws one captured picture at a chosen scale into a texture it owns. A render picks the target
// size, saves the caller's state and goes through the supersampling step, which either draws
// directly or draws an enlarged image and averages it down. The draw step lays the capture out as
// integer textures, fills a coordinate texture first if some lines need doubles, then runs the
// composite program. These steps share one hd_gpu, whose snapshot caches carry over between draws.
// A return of 0 tells the caller to use another path. The OpenGL context must be current whenever
// objects are created, drawn with or destroyed.
constexpr int kUnits = 9;
// Each value is at once a texture unit, an index into hd_gpu::textures and an index into
// kSamplers, so a new plane means changing all of them together with kUnits.
enum unit {
    kNative = 0,
    kObject = 1,
    kPalette = 2,
    kMetadata = 3,
    kPicture = 4,
    kTilemaps = 5,
    kAffine = 6,
    kOverlay = 7,
    // Written as a render target by the coordinate pass and read as a texture by the composite
    // within the same draw.
    kCoordinate = 8,
};
// In the order of the enum and spelled as the composite program's uniforms. A misspelt name would
// raise no error, because OpenGL ignores a uniform set at location -1.
const char *const kSamplers[kUnits] = {"native_plane", "object_plane", "palette_plane", "metadata",        "picture",
                                       "tilemaps",     "affine_plane", "overlay_plane", "coordinate_plane"};
// One layer of the picture texture: 256 x 128 texels of 16 bits, which is 32768 words or 65536
// bytes.
constexpr size_t kVramBytes = 65536;
// One layer of the tilemap texture, one byte for each of its 1024 x 512 cells.
constexpr size_t kTilemapBytes = 1024 * 512;

// The CPU's record of what one layer of the picture texture holds. The full copy is kept so that
// two snapshots with the same key but different bytes are told apart.
struct vram_slot {
    bool used = false;
    uint64_t key = 0;
    std::vector<uint8_t> data;
    // The value of hd_gpu::draws when the slot was last taken. Equal to the current draw it marks
    // the slot as occupied; otherwise the smallest value is replaced first.
    uint64_t last_draw = 0;
};

// The same record for one layer of the tilemap texture. The cell counts belong to the identity,
// since equal bytes with another width or height are another map.
struct tilemap_slot {
    bool used = false;
    uint64_t key = 0;
    uint32_t across = 0, down = 0;
    std::vector<uint8_t> data;
    uint64_t last_draw = 0;
};

// The state this renderer changes, as the caller had it. Code that touches a further piece of
// OpenGL state has to add it here and in both save_state and restore_state. Only the draw
// framebuffer is held because the read binding is left alone.
struct saved_state {
    GLint program, vertex_array, active, viewport[4], scissor[4], unpack_alignment, row_length, unpack_buffer,
        draw_framebuffer;
    GLboolean colour_mask[4];
    GLboolean blend, depth, cull, scissor_test, srgb;
    // Both targets are kept for each unit, since a unit holds a 2D and an array binding side by
    // side.
    GLint tex2d[kUnits], tex_array[kUnits];
};

} // namespace

// Everything that outlives a draw. Programs and targets that are made on demand stay 0 until then,
// and the cached sizes tell whether a texture needs new storage.
struct hd_gpu {
    GLuint vertex = 0;
    // The last three may stay 0: without composite_affine a capture with affine lines is declined,
    // without coordinates the composite works from doubles alone, and box is linked at the first
    // supersampled draw.
    GLuint composite = 0, composite_affine = 0, coordinates = 0, box = 0;
    GLuint textures[kUnits] = {};
    GLuint vertex_array = 0;
    int max_texture = 0, layers = 0;
    // Entry l describes layer l of the picture texture, so the vector has exactly `layers`
    // entries.
    std::vector<vram_slot> vram;
    tilemap_slot tilemaps[HDM7_MAX_TILEMAP_SNAPSHOTS];
    // Raised before the caches are searched, so the first draw is number 1.
    uint64_t draws = 0;
    // VRAM layers sent by the latest draw that reached the cache; tilemap uploads are not counted.
    int last_uploads = 0;
    // Staging for the planes built here (the others are uploaded straight
    // from the capture or the caller's rows) and the sizes their textures
    // were given.
    std::vector<uint32_t> affine;
    // Four values for each captured pixel: key, colour, visibility and the keep-native flag, read
    // by the composite as x, y, z and w.
    std::vector<uint16_t> object;
    // Twenty-four integers for each captured line, stored as six RGBA texels.
    std::vector<int32_t> metadata;
    // Texture layers by snapshot index for the current draw. They are members only so that their
    // storage is reused.
    std::vector<int> layer_of, slot_of;
    // The affine plane has its own height because it holds one row per output row, while the other
    // planes hold one per captured line.
    int plane_w = 0, plane_h = 0, affine_h = 0;
    // The texture handed to the caller and the framebuffer that draws into it.
    GLuint result = 0, result_fbo = 0;
    int result_w = 0, result_h = 0;
    // The last values logged by hd_gpu_render. The mode starts at -1, which no render produces, so
    // the first success is logged.
    int shown_w = 0, shown_h = 0, shown_scale = 0, shown_mode = -1;
    // The enlarged image that the box filter reads, sampling times the target in both directions.
    GLuint ss = 0, ss_fbo = 0;
    int ss_w = 0, ss_h = 0;
    GLuint coord_fbo = 0;
    int coord_w = 0, coord_h = 0;
    // Once set it stays set, and both the draw and the render return 0 from then on.
    bool failed = false;
};

namespace {

// The active unit is read before the loop, which has to switch units to query their bindings, and
// is put back afterwards. Saving therefore leaves the state as it found it.
void save_state(saved_state &s)
{
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertex_array);
    gl.GetIntegerv(GL_ACTIVE_TEXTURE, &s.active);
    gl.GetIntegerv(GL_VIEWPORT, s.viewport);
    gl.GetIntegerv(GL_SCISSOR_BOX, s.scissor);
    gl.GetBooleanv(GL_COLOR_WRITEMASK, s.colour_mask);
    gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &s.unpack_alignment);
    gl.GetIntegerv(GL_UNPACK_ROW_LENGTH, &s.row_length);
    gl.GetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s.unpack_buffer);
    gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.draw_framebuffer);
    s.blend = gl.IsEnabled(GL_BLEND);
    s.depth = gl.IsEnabled(GL_DEPTH_TEST);
    s.cull = gl.IsEnabled(GL_CULL_FACE);
    s.scissor_test = gl.IsEnabled(GL_SCISSOR_TEST);
    s.srgb = gl.IsEnabled(GL_FRAMEBUFFER_SRGB);
    for (int u = 0; u < kUnits; ++u) {
        gl.ActiveTexture(GL_TEXTURE0 + u);
        gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &s.tex2d[u]);
        gl.GetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &s.tex_array[u]);
    }
    gl.ActiveTexture(s.active);
}

void set_enabled(GLenum cap, GLboolean on)
{
    if (on)
        gl.Enable(cap);
    else
        gl.Disable(cap);
}

void restore_state(const saved_state &s)
{
    // Bindings belong to the active unit, so each is restored with its unit selected, and only
    // then is the caller's active unit set again.
    for (int u = 0; u < kUnits; ++u) {
        gl.ActiveTexture(GL_TEXTURE0 + u);
        gl.BindTexture(GL_TEXTURE_2D, (GLuint)s.tex2d[u]);
        gl.BindTexture(GL_TEXTURE_2D_ARRAY, (GLuint)s.tex_array[u]);
    }
    gl.ActiveTexture(s.active);
    gl.UseProgram((GLuint)s.program);
    gl.BindVertexArray((GLuint)s.vertex_array);
    gl.Viewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    gl.Scissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
    gl.ColorMask(s.colour_mask[0], s.colour_mask[1], s.colour_mask[2], s.colour_mask[3]);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, s.unpack_alignment);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, s.row_length);
    gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, (GLuint)s.unpack_buffer);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)s.draw_framebuffer);
    set_enabled(GL_BLEND, s.blend);
    set_enabled(GL_DEPTH_TEST, s.depth);
    set_enabled(GL_CULL_FACE, s.cull);
    set_enabled(GL_SCISSOR_TEST, s.scissor_test);
    set_enabled(GL_FRAMEBUFFER_SRGB, s.srgb);
}

// OpenGL may hold several error flags, and each call to GetError clears one. The bound of 64 ends
// the loop even if a broken context keeps reporting errors.
void drain_errors()
{
    for (int i = 0; i < 64 && gl.GetError() != GL_NO_ERROR; ++i) {
    }
}

GLuint compile_stage(GLenum stage, const char *source, int affine)
{
    // A #version line must come before everything else in a shader. The vertex source brings its
    // own, while fragment sources get theirs here, which lets one composite source build both the
    // 3.30 variant and the 4.00 variant with doubles.
    const char *parts[2] = {"", source};
    if (stage == GL_FRAGMENT_SHADER)
        parts[0] = affine ? "#version 400 core\n#define HD_AFFINE 1\n" : "#version 330 core\n";
    GLuint shader = gl.CreateShader(stage);
    gl.ShaderSource(shader, 2, parts, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2049] = "";
        gl.GetShaderInfoLog(shader, 2048, nullptr, log);
        std::fprintf(stderr, "SNES HD GPU shader: %s\n", log);
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

// Takes a shared vertex shader that stays the caller's. A vertex shader of 0 yields a program of
// 0, so a failed vertex stage shows up as a failed composite in hd_gpu_create.
GLuint link_program(GLuint vertex, const char *fragment_source, int affine)
{
    if (!vertex)
        return 0;
    GLuint fragment = compile_stage(GL_FRAGMENT_SHADER, fragment_source, affine);
    if (!fragment)
        return 0;
    GLuint program = gl.CreateProgram();
    gl.AttachShader(program, vertex);
    gl.AttachShader(program, fragment);
    gl.LinkProgram(program);
    // Only marks the shader for deletion while it is attached; it disappears with the program.
    gl.DeleteShader(fragment);
    GLint ok = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2049] = "";
        gl.GetProgramInfoLog(program, 2048, nullptr, log);
        std::fprintf(stderr, "SNES HD GPU %s program link: %s\n", affine ? "affine" : "register", log);
        gl.DeleteProgram(program);
        return 0;
    }
    return program;
}

// Nearest filtering is required rather than chosen here: integer textures are incomplete with
// linear filters, and the default minifying filter expects mipmaps that are not supplied.
void nearest(GLenum target)
{
    gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// A colour texture with its framebuffer, (re)allocated at w x h.
void colour_target(GLuint &texture, GLuint &fbo, int w, int h)
{
    // Names are created once and kept, so a change of size gives the same texture name new
    // storage.
    if (!texture)
        gl.GenTextures(1, &texture);
    if (!fbo)
        gl.GenFramebuffers(1, &fbo);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    nearest(GL_TEXTURE_2D);
    // Leaves this framebuffer bound for drawing, so a caller that needs the earlier target must
    // read its name first.
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

// A plane texture takes new contents in place while its size stays.
void upload_plane(GLuint texture, int unit, GLenum internal, GLenum format, GLenum type, int w, int h, bool respecify,
                  const void *data)
{
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    // New storage is needed only when the size changes; otherwise the texels are overwritten. A
    // wrong `respecify` of false would write outside the old storage and raise an OpenGL error.
    if (respecify)
        gl.TexImage2D(GL_TEXTURE_2D, 0, (GLint)internal, w, h, 0, format, type, data);
    else
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, type, data);
}

// Sets all that could alter or drop a fragment. The shaders write finished colour values, so
// blending or an sRGB conversion would change them, and a scissor or colour mask left by the
// caller would cut the image.
void use_disabled_raster_state(int w, int h)
{
    gl.Viewport(0, 0, w, h);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_FRAMEBUFFER_SRGB);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// A uniform that the compiler dropped as unused has location -1, and setting it does nothing. This
// lets both composite variants receive the same list of samplers.
void uniform_i(GLuint program, const char *name, int v) { gl.Uniform1i(gl.GetUniformLocation(program, name), v); }
void uniform_i2(GLuint program, const char *name, int a, int b)
{
    gl.Uniform2i(gl.GetUniformLocation(program, name), a, b);
}

// Works on a partly built context too, because names still at 0 are skipped here or ignored by
// OpenGL.
void destroy_objects(hd_gpu *g)
{
    GLuint programs[] = {g->composite, g->composite_affine, g->coordinates, g->box};
    for (GLuint p : programs)
        if (p)
            gl.DeleteProgram(p);
    if (g->vertex)
        gl.DeleteShader(g->vertex);
    gl.DeleteTextures(kUnits, g->textures);
    GLuint more[] = {g->result, g->ss};
    for (GLuint t : more)
        if (t)
            gl.DeleteTextures(1, &t);
    GLuint fbos[] = {g->result_fbo, g->ss_fbo, g->coord_fbo};
    for (GLuint f : fbos)
        if (f)
            gl.DeleteFramebuffers(1, &f);
    if (g->vertex_array)
        gl.DeleteVertexArrays(1, &g->vertex_array);
}

// Decides for the whole capture: a single such line is enough to select the 4.00 programs and the
// affine rows.
bool any_affine_line(const hdm7_capture_summary &s)
{
    for (uint32_t i = 0; i < s.line_count; ++i)
        if (s.lines[i].kind == HDM7_KIND_AFFINE || s.lines[i].kind == HDM7_KIND_MODE7)
            return true;
    return false;
}

// Gives every VRAM snapshot of the capture a layer: an equal cached layer,
// else the lowest layer this draw has not used, uploaded. -1 entries
// never happen once the count fits the layers.
bool place_vram(hd_gpu *g, const hdm7_capture_summary &s, std::vector<int> &layer_of)
{
    layer_of.assign(s.vram_snapshot_count, -1);
    const uint64_t draw = g->draws;
    g->last_uploads = 0;
    // All matches are claimed before anything is replaced. If the layers hold A and B and the
    // capture brings C and then A, a single pass could put C over A and have to upload A again.
    for (uint32_t i = 0; i < s.vram_snapshot_count; ++i) {
        const struct hdm7_vram_snapshot *snap = s.vram_snapshots[i];
        for (int l = 0; l < g->layers; ++l) {
            vram_slot &slot = g->vram[(size_t)l];
            // The key is a quick filter and the byte comparison decides. A layer already claimed
            // in this draw is passed over, so two equal snapshots in one capture take two layers.
            if (slot.used && slot.last_draw != draw && slot.key == snap->key &&
                std::memcmp(slot.data.data(), snap->vram, kVramBytes) == 0) {
                slot.last_draw = draw;
                layer_of[i] = l;
                break;
            }
        }
    }
    for (uint32_t i = 0; i < s.vram_snapshot_count; ++i) {
        if (layer_of[i] >= 0)
            continue;
        // An empty layer first, else the one used longest ago, so images
        // that come back stay cached.
        int l = -1;
        for (int k = 0; k < g->layers; ++k) {
            const vram_slot &slot = g->vram[(size_t)k];
            if (!slot.used) {
                l = k;
                break;
            }
            // The strict comparison keeps the lower index when two layers are equally old. Layers
            // claimed by this draw are excluded, as lines already refer to them.
            if (slot.last_draw != draw && (l < 0 || slot.last_draw < g->vram[(size_t)l].last_draw))
                l = k;
        }
        // Not reached from hd_gpu_draw_capture, which has already declined a capture with more
        // snapshots than layers.
        if (l < 0)
            return false;
        vram_slot &slot = g->vram[(size_t)l];
        const struct hdm7_vram_snapshot *snap = s.vram_snapshots[i];
        slot.used = true;
        slot.key = snap->key;
        slot.data.assign(snap->vram, snap->vram + kVramBytes);
        slot.last_draw = draw;
        layer_of[i] = l;
        gl.ActiveTexture(GL_TEXTURE0 + kPicture);
        gl.BindTexture(GL_TEXTURE_2D_ARRAY, g->textures[kPicture]);
        // Word a of VRAM lands at column a & 255 and row a >> 8, the layout the shader's vram()
        // reads. Word 0x1234, for example, is at column 0x34, row 0x12.
        gl.TexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, l, 256, 128, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, snap->vram);
        ++g->last_uploads;
    }
    return true;
}

// The same two passes as place_vram over a fixed set of layers. There are as many layers as
// snapshots that can be accepted, so a free one can be found for each; a null snapshot makes the
// whole draw decline.
bool place_tilemaps(hd_gpu *g, const hdm7_capture_summary &s, std::vector<int> &slot_of)
{
    const uint32_t count = s.tilemap_snapshot_count < HDM7_MAX_TILEMAP_SNAPSHOTS ? s.tilemap_snapshot_count
                                                                                  : HDM7_MAX_TILEMAP_SNAPSHOTS;
    slot_of.assign(count, -1);
    const uint64_t draw = g->draws;
    for (uint32_t i = 0; i < count; ++i) {
        const hdm7_tilemap_snapshot *snap = s.tilemap_snapshots[i];
        if (!snap)
            return false;
        for (int k = 0; k < HDM7_MAX_TILEMAP_SNAPSHOTS; ++k) {
            tilemap_slot &slot = g->tilemaps[k];
            if (slot.used && slot.last_draw != draw && slot.key == snap->key && slot.across == snap->cells_across &&
                slot.down == snap->cells_down && std::memcmp(slot.data.data(), snap->cells, kTilemapBytes) == 0) {
                slot.last_draw = draw;
                slot_of[i] = k;
                break;
            }
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (slot_of[i] >= 0)
            continue;
        int k = -1;
        for (int j = 0; j < HDM7_MAX_TILEMAP_SNAPSHOTS; ++j) {
            const tilemap_slot &slot = g->tilemaps[j];
            if (!slot.used) {
                k = j;
                break;
            }
            if (slot.last_draw != draw && (k < 0 || slot.last_draw < g->tilemaps[k].last_draw))
                k = j;
        }
        if (k < 0)
            return false;
        const hdm7_tilemap_snapshot *snap = s.tilemap_snapshots[i];
        tilemap_slot &slot = g->tilemaps[k];
        slot.used = true;
        slot.key = snap->key;
        slot.across = snap->cells_across;
        slot.down = snap->cells_down;
        slot.data.assign(snap->cells, snap->cells + kTilemapBytes);
        slot.last_draw = draw;
        slot_of[i] = k;
        gl.ActiveTexture(GL_TEXTURE0 + kTilemaps);
        gl.BindTexture(GL_TEXTURE_2D_ARRAY, g->textures[kTilemaps]);
        // The full 1024 x 512 block is sent whatever the map's own cell counts are; those travel
        // in the line's metadata.
        gl.TexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, k, 1024, 512, 1, GL_RED_INTEGER, GL_UNSIGNED_BYTE, snap->cells);
    }
    return true;
}

// A plane uploaded in place from rows `stride` bytes apart (a multiple of
// the texel size); the row length is put back for the next upload.
void upload_rows(GLuint texture, int unit, GLenum internal, GLenum format, GLenum type, int w, int h, bool respecify,
                 const void *data, size_t stride, size_t texel)
{
    // OpenGL counts the row length in texels, not bytes: a stride of 2048 bytes with 4-byte texels
    // becomes 512.
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)(stride / texel));
    upload_plane(texture, unit, internal, format, type, w, h, respecify, data);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Packs one captured line into the object and metadata planes. It runs after both place functions,
// whose results turn snapshot numbers into texture layers.
void fill_line(hd_gpu *g, const hdm7_capture_summary &s, uint32_t y, const std::vector<int> &layer_of,
               const std::vector<int> &slot_of, int scale)
{
    const hdm7_line &ln = s.lines[y];
    const uint32_t span = s.span_width;
    uint16_t *obj = &g->object[(size_t)y * span * 4];
    for (uint32_t i = 0; i < span; ++i) {
        obj[i * 4 + 0] = ln.keys[i];
        obj[i * 4 + 1] = ln.colours[i];
        obj[i * 4 + 2] = ln.visibility[i];
        obj[i * 4 + 3] = ln.keep_native[i];
    }
    int32_t *m = &g->metadata[(size_t)y * 24];
    // Relies on the order of the kind constants: HDM7_KIND_STEPS and all larger kinds are taken to
    // use a VRAM snapshot.
    const bool mode7 = ln.kind >= HDM7_KIND_STEPS;
    int layer = 0;
    if (mode7 && ln.vram_snapshot < layer_of.size())
        layer = layer_of[ln.vram_snapshot];
    int tile_slot = 0, across = 0, down = 0;
    // Here 0 means no tilemap and n means snapshot n - 1. The slot is passed on in the same form,
    // so the shader tests for 0 and subtracts 1, whereas the VRAM layer is a plain index.
    if (ln.tilemap_snapshot && ln.tilemap_snapshot <= slot_of.size()) {
        const hdm7_tilemap_snapshot *snap = s.tilemap_snapshots[ln.tilemap_snapshot - 1];
        tile_slot = slot_of[ln.tilemap_snapshot - 1] + 1;
        across = (int)snap->cells_across;
        down = (int)snap->cells_down;
    }
    bool use_plane = false;
    // The shader interpolates between columns in 32-bit integers with 16 fraction bits, which
    // limits both scale and step. A step of 65536 is 256 texels after the shader's division by
    // 256, or 2^24 in fixed point; times a sub-position of at most 63 it stays below 2^30. Lines
    // over the limits are computed from doubles at each pixel.
    if (g->coordinates && scale <= 64) {
        if (ln.kind == HDM7_KIND_MODE7)
            use_plane = true;
        else if (ln.kind == HDM7_KIND_AFFINE)
            use_plane = std::fabs(ln.affine[2]) + std::fabs(ln.affine[6]) < 65536.0 &&
                        std::fabs(ln.affine[3]) + std::fabs(ln.affine[7]) < 65536.0;
    }
    // The order is a contract with the shaders, four values to a texel: m0 is kind to brightness,
    // m1 starts at origin[0], m2 at y_step[0], m3 at view_end, m4 at tile_slot and m5 at
    // tilemap_offset[0]. first_column is thus m2.z, which the coordinate program reads as well.
    // Moving a value means changing both programs.
    const int32_t values[24] = {
        ln.kind,         layer,           ln.m7sel,          ln.brightness,     ln.origin[0],           ln.origin[1],
        ln.x_step[0],    ln.x_step[1],    ln.y_step[0],      ln.y_step[1],      ln.first_column,        ln.view_start,
        ln.view_end,     ln.fixed_colour, ln.cgwsel,         ln.cgadsub,        tile_slot,              across,
        down,            use_plane,       (int32_t)ln.tilemap_offset[0], (int32_t)ln.tilemap_offset[1],
        ln.colour_modes, 0,
    };
    std::memcpy(m, values, sizeof values);
}

// An OpenGL error during a draw makes the context decline from now on.
int draw_succeeded(hd_gpu *g)
{
    const GLenum error = gl.GetError();
    if (error == GL_NO_ERROR)
        return 1;
    g->failed = true;
    std::fprintf(stderr, "SNES HD GPU error0x%x; native fallback\n", (unsigned)error);
    return 0;
}

} // namespace

extern "C" {

// Returns null when the context is too old or too small or when the composite does not build, with
// the caller's state restored. Failure of the 4.00 programs is tolerated and only removes affine
// support.
hd_gpu *hd_gpu_create(void)
{
    if (!gl_load_functions() || gl_context_version() < 33)
        return nullptr;
    GLint max_texture = 0, max_layers = 0, units = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    gl.GetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &max_layers);
    gl.GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    // The tilemap texture alone is 1024 texels wide, and the composite needs all nine units at
    // once.
    if (max_texture < 1024 || max_layers < 16 || units < kUnits)
        return nullptr;
    saved_state saved;
    save_state(saved);
    drain_errors();
    auto *g = new hd_gpu();
    g->max_texture = max_texture;
    // The cap bounds the memory of the picture texture: 256 layers of 64 KiB make 16 MiB.
    g->layers = max_layers < 256 ? max_layers : 256;
    g->vram.resize((size_t)g->layers);
    g->vertex = compile_stage(GL_VERTEX_SHADER, kHdVertexSource, 0);
    g->composite = link_program(g->vertex, kHdCompositeSource, 0);
    if (!g->composite) {
        destroy_objects(g);
        restore_state(saved);
        delete g;
        return nullptr;
    }
    if (gl_context_version() >= 40) {
        g->composite_affine = link_program(g->vertex, kHdCompositeSource, 1);
        g->coordinates = link_program(g->vertex, kHdCoordinateSource, 1);
    }
    // From here each texture stays bound to its own unit, so the allocations below only have to
    // select the unit.
    gl.GenTextures(kUnits, g->textures);
    for (int u = 0; u < kUnits; ++u) {
        const GLenum target = (u == kPicture || u == kTilemaps) ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
        gl.ActiveTexture(GL_TEXTURE0 + u);
        gl.BindTexture(target, g->textures[u]);
        nearest(target);
    }
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // With an unpack buffer bound, the null pointers below would be read as offsets into that
    // buffer instead of as a request for empty storage.
    gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    gl.ActiveTexture(GL_TEXTURE0 + kPicture);
    gl.TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_R16UI, 256, 128, g->layers, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                  nullptr);
    gl.ActiveTexture(GL_TEXTURE0 + kTilemaps);
    gl.TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_R8UI, 1024, 512, HDM7_MAX_TILEMAP_SNAPSHOTS, 0, GL_RED_INTEGER,
                  GL_UNSIGNED_BYTE, nullptr);
    gl.GenVertexArrays(1, &g->vertex_array);
    // Catches a failed allocation of the large array textures as well, since the older errors were
    // drained above.
    if (gl.GetError() != GL_NO_ERROR) {
        destroy_objects(g);
        restore_state(saved);
        delete g;
        return nullptr;
    }
    restore_state(saved);
    const char *renderer = reinterpret_cast<const char *>(gl.GetString(GL_RENDERER));
    std::fprintf(stderr, "SNES HD GPU available: %s, max texture%u, source layers%u\n", renderer ? renderer : "",
                 (unsigned)g->max_texture, (unsigned)g->layers);
    return g;
}

// Accepts null. The texture that hd_gpu_render handed out is deleted along with the rest.
void hd_gpu_destroy(hd_gpu *g)
{
    if (!g)
        return;
    destroy_objects(g);
    delete g;
}

// Asks for both 4.00 programs, which is stricter than the draw itself: that can do without the
// coordinate program.
int hd_gpu_has_affine(const hd_gpu *g) { return g && g->composite_affine && g->coordinates; }
int hd_gpu_last_uploads(const hd_gpu *g) { return g ? g->last_uploads : 0; }

// Draws into whatever draw framebuffer is bound and leaves its own bindings behind; hd_gpu_render
// wraps it in the save and restore. Scale, width and height already include the sampling factor,
// so 2 samples at scale 4 arrive here as scale 8.
int hd_gpu_draw_capture(hd_gpu *g, const hdm7_capture *capture, int scale, int width, int height,
                        const uint32_t *pixels, int pitch, const uint32_t *overlay, int overlay_pitch, int sampling)
{
    hdm7_capture_summary s;
    // The order of the tests matters: the summary has to be filled before its snapshot count is
    // read. The size limits keep the viewport and the affine and coordinate textures within what
    // the context allows.
    if (!g || g->failed || !hdm7_capture_summarize(capture, &s) || scale < 1 || scale > 256 || width < 1 ||
        height < 1 || width > g->max_texture || height > g->max_texture || s.vram_snapshot_count > (uint32_t)g->layers)
        return 0;
    if (s.span_width < 1 || s.span_width > HDM7_MAX_SPAN || s.line_count < 1 || s.line_count > HDM7_MAX_LINES)
        return 0;
    // Rows are uploaded in place, so their pitch must be whole pixels.
    if ((pixels && (pitch < (int)s.span_width * 4 || pitch % 4)) ||
        (overlay && (overlay_pitch < (int)s.span_width * 4 || overlay_pitch % 4)))
        return 0;
    const int m = sampling < 1 ? 1 : sampling;
    const bool affine = any_affine_line(s);
    if (affine && !g->composite_affine)
        return 0;
    // Without the coordinate program the affine composite still runs, because fill_line then
    // leaves use_plane off and every such pixel is computed from the row's doubles.
    const bool coordinate_pass = affine && g->coordinates;
    const uint32_t span = s.span_width, lines = s.line_count;
    // Must come before the caches are searched, or layers used by the previous draw would look
    // occupied in this one.
    ++g->draws;

    gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);

    // Affine rows: per output row, the doubles of the requested row's line
    // at the row's fraction of it.
    if (affine) {
        // Eight 32-bit words hold four doubles, stored as two texels per row: the origins in the
        // first and the steps per column in the second.
        g->affine.assign((size_t)height * 8, 0);
        const uint64_t lm = (uint64_t)lines, sm = (uint64_t)(scale / m), hm = (uint64_t)(height / m);
        for (int k = 0; k < height; ++k) {
            const uint64_t j = (uint64_t)(k / m);
            const uint64_t v = (uint64_t)(k % m) + (uint64_t)m * (hm ? lm * (2 * j + 1) * sm / (2 * hm) : 0);
            double d[4] = {0, 0, 0, 0};
            if (!hdm7_line_sample(capture, (int)(v / (uint64_t)scale), (double)(v % (uint64_t)scale) / scale, d))
                d[0] = d[1] = d[2] = d[3] = 0;
            // Copies the raw bits, which the shader joins again with packDouble2x32. That function
            // takes the first word as the low half, the order of a little-endian host.
            std::memcpy(&g->affine[(size_t)k * 8], d, sizeof d);
        }
    }

    if (!place_vram(g, s, g->layer_of) || !place_tilemaps(g, s, g->slot_of))
        return 0;

    g->object.resize((size_t)span * lines * 4);
    g->metadata.resize((size_t)lines * 24);
    for (uint32_t y = 0; y < lines; ++y)
        fill_line(g, s, y, g->layer_of, g->slot_of, scale);

    // One flag serves all planes with a row per captured line. The sizes start at 0, so the first
    // draw gives every one of them storage.
    const bool resize = g->plane_w != (int)span || g->plane_h != (int)lines;
    g->plane_w = (int)span;
    g->plane_h = (int)lines;
    const int w = (int)span, h = (int)lines;
    // The native, palette and overlay planes come straight from their rows.
    const size_t line_bytes = sizeof(hdm7_line);
    // The field sits at the same offset in each element of the line array, so stepping by the size
    // of a line walks from one captured row to the next without a copy. The caller's rows, when
    // given, replace the captured ones.
    upload_rows(g->textures[kNative], kNative, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, w, h, resize,
                pixels ? pixels : s.lines[0].pixels, pixels ? (size_t)pitch : line_bytes, 4);
    upload_plane(g->textures[kObject], kObject, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, w, h, resize,
                 g->object.data());
    upload_rows(g->textures[kPalette], kPalette, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 256, h, resize,
                s.lines[0].palette, line_bytes, 2);
    upload_plane(g->textures[kMetadata], kMetadata, GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, 6, h, resize,
                 g->metadata.data());
    upload_rows(g->textures[kOverlay], kOverlay, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, w, h, resize,
                overlay ? overlay : s.lines[0].overlay_pixels, overlay ? (size_t)overlay_pitch : line_bytes, 4);
    // The affine plane is respecified by output height alone; a draw without affine lines leaves
    // it and its recorded height as they were.
    if (affine) {
        upload_plane(g->textures[kAffine], kAffine, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 2, height,
                     g->affine_h != height, g->affine.data());
        g->affine_h = height;
    }
    GLint target_fbo = 0;
    // The coordinate pass needs a framebuffer of its own, so the caller's target is noted here and
    // bound again after it.
    gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target_fbo);
    // The caches bind their textures only when they upload, so a draw served from the cache would
    // otherwise find the caller's textures on those units.
    for (int u = 0; u < kUnits; ++u) {
        gl.ActiveTexture(GL_TEXTURE0 + u);
        gl.BindTexture((u == kPicture || u == kTilemaps) ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, g->textures[u]);
    }
    gl.BindVertexArray(g->vertex_array);

    if (coordinate_pass) {
        // One column more than the picture, because the composite interpolates between a column's
        // left edge and the next one's, and the last column needs a right edge too.
        const int cw = w + 1;
        if (!g->coord_fbo)
            gl.GenFramebuffers(1, &g->coord_fbo);
        gl.ActiveTexture(GL_TEXTURE0 + kCoordinate);
        if (g->coord_w != cw || g->coord_h != height) {
            // Acts on the coordinate texture still bound to this unit, and therefore has to come
            // before the unbinding below.
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32I, cw, height, 0, GL_RGBA_INTEGER, GL_INT, nullptr);
            g->coord_w = cw;
            g->coord_h = height;
        }
        // Never sampled while it is drawn into: the composite reads it after.
        gl.BindTexture(GL_TEXTURE_2D, 0);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g->coord_fbo);
        gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g->textures[kCoordinate], 0);
        use_disabled_raster_state(cw, height);
        gl.UseProgram(g->coordinates);
        uniform_i(g->coordinates, "affine_plane", kAffine);
        uniform_i(g->coordinates, "metadata", kMetadata);
        // The height of the requested raster, one row for each captured line and sub-row, from
        // which the shader finds the line of an output row.
        uniform_i(g->coordinates, "requested_height", scale * h);
        uniform_i(g->coordinates, "output_height", height);
        uniform_i(g->coordinates, "scale", scale);
        uniform_i(g->coordinates, "sampling", m);
        gl.DrawArrays(GL_TRIANGLES, 0, 3);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)target_fbo);
        gl.BindTexture(GL_TEXTURE_2D, g->textures[kCoordinate]);
    }

    const GLuint program = affine ? g->composite_affine : g->composite;
    gl.UseProgram(program);
    for (int u = 0; u < kUnits; ++u)
        uniform_i(program, kSamplers[u], u);
    // The shader maps each output pixel to the raster of this size; dividing by scale gives the
    // captured pixel and the remainder gives the position inside it.
    uniform_i2(program, "requested", scale * w, scale * h);
    uniform_i2(program, "output_size", width, height);
    uniform_i(program, "scale", scale);
    uniform_i(program, "sampling", m);
    // Also resets the viewport, which the coordinate pass left one captured line wide plus a
    // column.
    use_disabled_raster_state(width, height);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);

    return draw_succeeded(g);
}

// Draws sampling times larger in both directions into its own image, then averages each block into
// one pixel of the bound target. It calls hd_gpu_draw_capture with everything multiplied,
// including the scale, which that function limits to 256: scale 64 passes with 4 samples but not
// with 8.
int hd_gpu_supersample(hd_gpu *g, const hdm7_capture *capture, int scale, int width, int height,
                       const uint32_t *pixels, int pitch, const uint32_t *overlay, int overlay_pitch)
{
    hdm7_capture_summary s;
    if (!g || scale < 1 || scale > 64 || !hdm7_capture_summarize(capture, &s))
        return 0;
    const int m = s.supersample > 1 ? (int)s.supersample : 1;
    if (m == 1)
        return hd_gpu_draw_capture(g, capture, scale, width, height, pixels, pitch, overlay, overlay_pitch, 1);
    // Dividing the limit instead of multiplying the size avoids overflow. With a limit of 16384
    // and 4 samples, the target may be up to 4096 wide.
    if (width < 1 || height < 1 || width > g->max_texture / m || height > g->max_texture / m)
        return 0;
    if (!g->box) {
        g->box = link_program(g->vertex, kHdBoxSource, 0);
        if (!g->box)
            return 0;
    }
    GLint target_fbo = 0;
    // Read before colour_target, which may bind the enlarged image's framebuffer in its place.
    gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target_fbo);
    if (g->ss_w != width * m || g->ss_h != height * m) {
        colour_target(g->ss, g->ss_fbo, width * m, height * m);
        g->ss_w = width * m;
        g->ss_h = height * m;
    }
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g->ss_fbo);
    const int drawn = hd_gpu_draw_capture(g, capture, scale * m, width * m, height * m, pixels, pitch, overlay,
                                          overlay_pitch, m);
    // Done before the result is tested, so the target is bound again on failure too.
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)target_fbo);
    if (!drawn)
        return 0;
    use_disabled_raster_state(width, height);
    gl.UseProgram(g->box);
    // Takes over unit 0 from the native plane, which the next draw binds again.
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, g->ss);
    uniform_i(g->box, "plane", 0);
    uniform_i(g->box, "samples", m);
    gl.BindVertexArray(g->vertex_array);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    return draw_succeeded(g);
}

// The entry that can be called in the midst of other drawing, since it restores the caller's state
// on success and failure alike. On success `out` names a texture that stays owned by the context:
// the next render draws into it again, so it has to be used before then and not deleted by the
// caller. Row 0 of it holds the top of the capture.
int hd_gpu_render(hd_gpu *g, const hdm7_capture *capture, int scale, int viewport_w, int viewport_h,
                  int visible_samples, uint64_t budget, const uint32_t *pixels, int pitch, const uint32_t *overlay,
                  int overlay_pitch, hd_gpu_result *out)
{
    hdm7_capture_summary s;
    if (!g || !out || !hdm7_capture_summarize(capture, &s) || g->failed)
        return 0;
    int w = 0, h = 0;
    if (!hd_gpu_target_size(s.span_width, s.line_count, scale, viewport_w, viewport_h, visible_samples, budget,
                            g->max_texture, (int)s.supersample, &w, &h))
        return 0;
    saved_state saved;
    save_state(saved);
    drain_errors(); // what the caller left pending is not this draw's
    if (g->result_w != w || g->result_h != h || !g->result) {
        colour_target(g->result, g->result_fbo, w, h);
        g->result_w = w;
        g->result_h = h;
    }
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g->result_fbo);
    // The error test covers the allocation just made. A failure at this point declines this call
    // only, without marking the context as failed.
    int ok = gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && gl.GetError() == GL_NO_ERROR;
    if (ok)
        ok = hd_gpu_supersample(g, capture, scale, w, h, pixels, pitch, overlay, overlay_pitch);
    restore_state(saved);
    if (!ok)
        return 0;
    const int mode = visible_samples ? 1 : 0;
    // Logs a line only when the size, scale or mode changes, not for every picture.
    if (w != g->shown_w || h != g->shown_h || scale != g->shown_scale || mode != g->shown_mode) {
        std::fprintf(stderr, "[snes-hd] mode=%s requested=%ux raster=%ux%u target=%ux%u bytes=%llu\n",
                     mode ? "visible-samples" : "full-target", (unsigned)scale, (unsigned)(scale * s.span_width),
                     (unsigned)(scale * s.line_count), (unsigned)w, (unsigned)h,
                     (unsigned long long)w * (unsigned long long)h * 4ull);
        g->shown_w = w;
        g->shown_h = h;
        g->shown_scale = scale;
        g->shown_mode = mode;
    }
    out->texture = g->result;
    out->width = (uint16_t)w;
    out->height = (uint16_t)h;
    out->visible_samples = mode;
    return 1;
}

} // extern "C"
