// Shader presets: the ".glslp" reader, the assembly of pass sources
// (#include, #pragma parameter, the version line and the stage defines),
// compiling and linking the passes, lookup textures, and the one-time
// lookup of every uniform and attribute the renderer sets.
#include "video/gl_shader_preset.h"
#include "base/image/image.h"
#include "base/services.h"
#include "base/text/text.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxIncludeDepth = 16;
// What one preset may read in all: includes can fan out (each file three
// times over is millions of reads a few levels down) and a flood of
// parameters makes every lookup slow, so both have a budget with a message.
constexpr int kMaxSourceFiles = 1024;
// Counts text as it is read, so a file included three times is counted three times.
constexpr size_t kMaxSourceBytes = 4u << 20;
constexpr int kMaxParameters = 256;
// Lines of a preset that say what is wrong with it: a file of junk would
// otherwise print one for each of its millions of lines.
constexpr int kMaxPresetWarnings = 20;
// A lookup texture is a small picture; the cap keeps a huge file (or a
// sparse one) from being read at all.
constexpr uint64_t kMaxLutBytes = 16u << 20;

// An empty string is refused, so a bare "shader" is not taken for pass 0. The cast keeps isdigit
// defined for bytes above 127.
bool all_digits(const char *s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (!std::isdigit((unsigned char)*s))
            return false;
    return true;
}

// A word it does not know gives 0 and no message, since apply_pass_key counts the key as handled
// whatever its value.
int scale_type(const char *text)
{
    if (text_equal_nocase(text, "source"))
        return 1;
    if (text_equal_nocase(text, "viewport"))
        return 2;
    if (text_equal_nocase(text, "absolute"))
        return 3;
    return 0;
}

bool parse_bool(const char *text) { return text_parse_bool(text, nullptr) != 0; }

// Frees memory but no GL objects: for a preset that has any, delete_objects must run first, as the
// names are lost here. It walks the whole arrays, which works for a half-filled preset because
// free accepts null.
void free_preset_memory(shader_preset *p)
{
    for (preset_pass &pass : p->passes)
        std::free(pass.path);
    for (int i = 0; i < p->parameter_count; ++i)
        std::free(p->parameters[i].name);
    std::free(p->parameters);
    for (preset_lut &lut : p->luts) {
        std::free(lut.name);
        std::free(lut.path);
    }
    delete p;
}

// A per-pass key: prefix, then the pass index in decimal below the count.
bool pass_key(const char *key, const char *prefix, int count, int *index)
{
    // Three digits at most keep atoi far from overflow. "scale_type_x2" tested against
    // "scale_type" leaves "_x2", which is not all digits, so the order of the tests in
    // apply_pass_key does not matter. With a count of 3, "shader2" passes and "shader3" does not;
    // *index is written on success alone.
    const char *rest = text_skip_prefix(key, prefix);
    if (!rest || !all_digits(rest) || std::strlen(rest) > 3)
        return false;
    const int n = std::atoi(rest);
    if (n >= count)
        return false;
    *index = n;
    return true;
}

// A file a preset names: beside the preset, unless it is a path of its own.
char *preset_file_path(const char *preset_path, const char *value)
{
    // Only a leading slash makes it a path of its own. The result is a new string that the caller
    // frees with std::free.
    if (value[0] == '/') {
        char *own = nullptr;
        text_replace_copy(&own, value);
        return own;
    }
    return path_sibling(preset_path, value);
}

// True means the key names a pass setting, even when the value makes no sense. An index at or past
// the pass count fails each test, and shader_preset_parse goes on to try the key as something
// else.
bool apply_pass_key(shader_preset *p, const char *preset_path, const char *key, const char *value)
{
    const int count = p->pass_count;
    int n = 0;
    // Preset files count passes from 0 and passes[] is filled from 1, so "shader0" is stored in
    // passes[1].
    auto pass = [&](int i) -> preset_pass & { return p->passes[i + 1]; };
    if (pass_key(key, "filter_linear", count, &n)) {
        // False is stored as 2, so an explicit "false" stays distinct from a zero field.
        pass(n).filter = parse_bool(value) ? 1 : 2;
    } else if (pass_key(key, "scale_type_x", count, &n)) {
        pass(n).scale_type_x = scale_type(value);
    } else if (pass_key(key, "scale_type_y", count, &n)) {
        pass(n).scale_type_y = scale_type(value);
    } else if (pass_key(key, "scale_type", count, &n)) {
        pass(n).scale_type_x = pass(n).scale_type_y = scale_type(value);
    } else if (pass_key(key, "scale_x", count, &n)) {
        pass(n).scale_x = std::strtof(value, nullptr);
    } else if (pass_key(key, "scale_y", count, &n)) {
        pass(n).scale_y = std::strtof(value, nullptr);
    } else if (pass_key(key, "scale", count, &n)) {
        pass(n).scale_x = pass(n).scale_y = std::strtof(value, nullptr);
    } else if (pass_key(key, "shader", count, &n)) {
        std::free(pass(n).path);
        pass(n).path = preset_file_path(preset_path, value);
    } else if (pass_key(key, "wrap_mode", count, &n)) {
        pass(n).wrap = shader_preset_wrap_mode(value);
    } else if (pass_key(key, "mipmap_input", count, &n)) {
        pass(n).mipmap_input = parse_bool(value);
    } else if (pass_key(key, "frame_count_mod", count, &n)) {
        pass(n).frame_count_mod = std::atoi(value);
    } else if (pass_key(key, "float_framebuffer", count, &n)) {
        pass(n).float_fb = parse_bool(value);
    } else if (pass_key(key, "srgb_framebuffer", count, &n)) {
        pass(n).srgb_fb = parse_bool(value);
    } else if (pass_key(key, "alias", count, &n)) {
        // accepted, not used
    } else {
        return false;
    }
    return true;
}

// A lookup texture's keys are its own name and that name with a suffix: for a texture "grid",
// "grid" gives the path and "grid_linear" the filter. Names are known only after the "textures"
// line, so that line has to come before these keys.
bool apply_lut_key(shader_preset *p, const char *preset_path, const char *key, const char *value)
{
    for (int i = 0; i < p->lut_count; ++i) {
        preset_lut &lut = p->luts[i];
        const char *rest = text_skip_prefix(key, lut.name);
        if (!rest)
            continue;
        if (!*rest) {
            std::free(lut.path);
            lut.path = preset_file_path(preset_path, value);
        } else if (std::strcmp(rest, "_wrap_mode") == 0) {
            lut.wrap = shader_preset_wrap_mode(value);
        } else if (std::strcmp(rest, "_mipmap") == 0) {
            lut.mipmap = parse_bool(value);
        } else if (std::strcmp(rest, "_linear") == 0) {
            lut.linear = parse_bool(value);
        } else {
            // One name may begin another: with "LUT" and "LUT2", the key "LUT2" leaves "2" after
            // the first name, and the search must go on to reach the second.
            continue;
        }
        return true;
    }
    return false;
}

// Reads the preset file: 1 when it can be used, 0 when it cannot be read,
// -1 when it was read but refused (the reason already printed).
int shader_preset_parse(shader_preset *p, const char *path)
{
    char *text = file_read_all(path, nullptr);
    if (!text)
        return 0;
    // The cursor moves through the buffer while `text` keeps its start, which is what must be
    // freed.
    char *cursor = text_skip_bom(text);
    int number = 0;
    bool ok = true;
    long warnings = 0;
    // Each warning is counted but only the first kMaxPresetWarnings are printed; the count gives
    // the closing line its number, so 25 warnings print 20 and "5 more".
    const auto warn = [&](const char *what, const char *key) {
        if (++warnings > kMaxPresetWarnings)
            return;
        if (key)
            std::fprintf(stderr, "%s:%d: %s '%s'\n", path, number, what, key);
        else
            std::fprintf(stderr, "%s:%d: %s\n", path, number, what);
    };
    while (char *line = text_next_line(&cursor)) {
        ++number;
        if (!*line)
            continue;
        char *value = text_split_key_value(line);
        if (!value) {
            warn("Expecting key=value", nullptr);
            continue;
        }
        // A quoted value ends at the next quote and the rest of the line is dropped; without a
        // closing quote it runs to the end of the line.
        if (*value == '"') {
            ++value;
            if (char *close = std::strchr(value, '"'))
                *close = '\0';
        }
        const char *key = line;
        // The first key has to be "shaders": pass_key checks its index against pass_count, so no
        // pass key can be placed before the count is known.
        if (!p->pass_count) {
            if (std::strcmp(key, "shaders") != 0) {
                std::fprintf(stderr, "%s:%d: Expecting 'shaders'\n", path, number);
                ok = false;
                break;
            }
            char *end = value;
            const long count = std::strtol(value, &end, 10);
            // `end` still at the start means there was no number. The upper limit keeps later pass
            // indexes inside passes[].
            if (end == value || count < 1 || count > PRESET_MAX_PASSES) {
                std::fprintf(stderr, "%s:%d: 'shaders' must be a number from 1 to %d\n", path, number,
                             PRESET_MAX_PASSES);
                ok = false;
                break;
            }
            p->pass_count = count;
            continue;
        }
        if (apply_pass_key(p, path, key, value))
            continue;
        if (std::strcmp(key, "textures") == 0) {
            // The first line that names a texture fixes the list; later "textures" lines are
            // skipped.
            if (p->lut_count == 0) {
                char *names = value;
                while (char *name = text_next_token(&names, ';')) {
                    size_t n = std::strlen(name);
                    while (n && (name[n - 1] == ' ' || name[n - 1] == '\t'))
                        name[--n] = '\0';
                    if (!*name)
                        continue;
                    if (p->lut_count == PRESET_MAX_LUTS)
                        break;
                    text_replace_copy(&p->luts[p->lut_count++].name, name);
                }
            }
            continue;
        }
        if (apply_lut_key(p, path, key, value))
            continue;
        if (std::strcmp(key, "parameters") == 0) {
            char *names = value;
            while (char *name = text_next_token(&names, ';')) {
                size_t n = std::strlen(name);
                while (n && (name[n - 1] == ' ' || name[n - 1] == '\t'))
                    name[--n] = '\0';
                if (*name)
                    preset_find_parameter(p, name, true);
            }
            continue;
        }
        if (preset_parameter *param = preset_find_parameter(p, key, false)) {
            // The mark makes read_source, which runs after the parse, keep this value instead of
            // the source's initial one.
            param->value = std::strtof(value, nullptr);
            param->set_by_preset = true;
            continue;
        }
        warn("Unknown key", key);
    }
    std::free(text);
    if (warnings > kMaxPresetWarnings)
        std::fprintf(stderr, "%s: %ld more warnings left out\n", path, warnings - kMaxPresetWarnings);
    if (!ok)
        return -1;
    // A file without a single key=value line leaves pass_count at 0 and is reported like one that
    // cannot be read.
    return p->pass_count > 0 ? 1 : 0;
}

// The pass source with its includes in place and its parameter lines
// taken out; false when it (or an include) cannot be read.
bool read_source(shader_preset *p, const char *path, std::string &out, int depth)
{
    // Ends a chain of files that include each other: the pass file is depth 0, depth 16 is still
    // read and depth 17 fails. The failure goes back up through each including file, so the whole
    // source is refused.
    if (depth > kMaxIncludeDepth)
        return false;
    // The count spans all passes and includes of the preset. The message is printed for the first
    // file over the limit and not for those after it.
    if (++p->source_files > kMaxSourceFiles) {
        if (p->source_files == kMaxSourceFiles + 1)
            std::fprintf(stderr, "Shader sources of this preset exceed %d files; '%s' is not read\n",
                         kMaxSourceFiles, path);
        return false;
    }
    uint64_t size = 0;
    char *text = nullptr;
    // What is left of the byte budget is the limit for this file; the test avoids wrapping below
    // zero in unsigned arithmetic.
    const uint64_t room = p->source_bytes < kMaxSourceBytes ? kMaxSourceBytes - p->source_bytes : 0;
    const int status = file_read_whole(path, room, &text, &size);
    if (status == FILE_READ_TOO_LARGE) {
        std::fprintf(stderr, "Shader sources of this preset exceed %zu bytes; '%s' is not read\n", kMaxSourceBytes,
                     path);
        return false;
    }
    if (status == FILE_READ_NO_MEMORY)
        host_fatal("malloc failed");
    if (!text) {
        std::fprintf(stderr, "Unable to read file '%s'\n", path);
        return false;
    }
    p->source_bytes += size;
    bool ok = true;
    // An editor's byte-order mark would stand before a "#version" line and
    // hide it (and break the compile wherever the file is included).
    char *cursor = text_skip_bom(text);
    while (cursor && ok) {
        char *line = cursor;
        char *lf = std::strchr(cursor, '\n');
        if (lf) {
            *lf = '\0';
            cursor = lf + 1;
        } else {
            cursor = nullptr;
            // Text that ends in a line feed leaves an empty remainder, which is not a line of its
            // own and must not add a blank one.
            if (!*line)
                break;
        }
        // Leading blanks go first so that indented directives are recognised; the lines copied to
        // the output lose their indentation too.
        while (*line == ' ' || *line == '\t')
            ++line;
        if (size_t n = std::strlen(line); n && line[n - 1] == '\r')
            line[n - 1] = '\0'; // files saved with CRLF line ends
        // Works on plain text before GLSL sees it: an include inside a disabled #if branch is
        // still read and still counts against the budgets.
        if (std::strncmp(line, "#include", 8) == 0) {
            char *rest = line + 8;
            const char *name = text_next_word(&rest);
            // The path is relative to the file holding the include line, not to the preset, so
            // nested includes resolve from their own directories.
            char *included = preset_file_path(path, name ? name : "");
            ok = read_source(p, included, out, depth + 1);
            std::free(included);
        } else if (std::strncmp(line, "#pragma parameter", 17) == 0 && std::strlen(line) > 16) {
            char *rest = line + 17;
            const char *name = text_next_word(&rest);
            text_next_word(&rest); // the description
            const char *initial = text_next_word(&rest);
            const char *minimum = text_next_word(&rest);
            const char *maximum = text_next_word(&rest);
            if (name && *name) {
                // Null past the parameter budget: the line is dropped.
                if (preset_parameter *param = preset_find_parameter(p, name, true)) {
                    // A value from the preset file stays; otherwise the source's initial value is
                    // taken. The range is taken from the source in both cases.
                    if (!param->set_by_preset)
                        param->value = initial ? std::strtof(initial, nullptr) : 0.f;
                    param->minimum = minimum ? std::strtof(minimum, nullptr) : 0.f;
                    param->maximum = maximum ? std::strtof(maximum, nullptr) : 0.f;
                }
            }
        } else {
            // The line feed is added even after a last line that had none, so an included file
            // cannot run into the line that follows the include.
            out += line;
            out += '\n';
        }
    }
    std::free(text);
    return ok;
}

// Where a "#version" line starts when only blanks and comments come before
// it (GLSL allows that), else npos.
size_t version_line_at(const std::string &source)
{
    size_t i = 0;
    const size_t n = source.size();
    while (i < n) {
        const char ch = source[i];
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
            i++;
        } else if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
        } else if (source.compare(i, 2, "/*") == 0) {
            const size_t end = source.find("*/", i + 2);
            i = end == std::string::npos ? end : end + 2;
        } else {
            break;
        }
    }
    return i < n && source.compare(i, 8, "#version") == 0 ? i : std::string::npos;
}

// Builds one stage from a source that holds both. The text handed to GL is the version line, then
// the stage's defines, then the rest, since GLSL lets nothing but blanks and comments come before
// "#version"; a source without one gets "#version 330". The program must exist already, and the
// shader is attached to it only when it compiled.
bool compile_stage(GLuint program, GLenum stage, const std::string &source, const char *path)
{
    std::string text, rest = source;
    const size_t at = version_line_at(source);
    if (at != std::string::npos) {
        // The version line goes first; the comments before it stay where
        // they were, after the defines.
        const size_t nl = source.find('\n', at);
        const size_t end = nl == std::string::npos ? source.size() : nl + 1;
        text = source.substr(at, end - at);
        // A version line that ends the source has no line feed, and the first define would be
        // glued to it.
        if (nl == std::string::npos)
            text += '\n';
        rest = source.substr(0, at) + source.substr(end);
    } else {
        text = "#version 330\n";
    }
    text += stage == GL_VERTEX_SHADER ? "#define VERTEX\n#define PARAMETER_UNIFORM\n"
                                      : "#define FRAGMENT\n#define PARAMETER_UNIFORM\n";
    text += rest;
    GLuint shader = gl.CreateShader(stage);
    const char *src = text.c_str();
    gl.ShaderSource(shader, 1, &src, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // The log is fetched on success as well, so a driver's warnings are printed with "While"
    // instead of "Error".
    char log[257] = "";
    gl.GetShaderInfoLog(shader, 256, nullptr, log);
    if (!ok || log[0])
        std::fprintf(stderr, "%s compiling %s shader in file '%s':\n%s\n", ok ? "While" : "Error",
                     stage == GL_VERTEX_SHADER ? "vertex" : "fragment", path, log);
    if (ok)
        gl.AttachShader(program, shader);
    // An attached shader is only marked for deletion and lives on until its program goes; one that
    // failed is deleted at once.
    gl.DeleteShader(shader);
    return ok != 0;
}

// Looks up one family of names: the prefix "Orig" asks for OrigTexture, OrigInputSize,
// OrigTextureSize and OrigTexCoord. Names the program does not use come back as -1.
preset_uniform_set lookup_set(GLuint program, const char *prefix)
{
    preset_uniform_set s;
    const std::string p = prefix;
    s.texture = gl.GetUniformLocation(program, (p + "Texture").c_str());
    s.input_size = gl.GetUniformLocation(program, (p + "InputSize").c_str());
    s.texture_size = gl.GetUniformLocation(program, (p + "TextureSize").c_str());
    s.tex_coord = gl.GetAttribLocation(program, (p + "TexCoord").c_str());
    return s;
}

std::string numbered(const char *prefix, unsigned n)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%u", prefix, n);
    return name;
}

void bind_uniforms(shader_preset *p)
{
    // Stored by columns, it maps 0..1 to clip space's -1..1: x = 0.25 gives 2 * 0.25 - 1 = -0.5. A
    // program keeps its uniform values, so setting it once here, with the program in use, is
    // enough.
    static const float kMvp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    p->history_depth = 0;
    for (int i = 1; i <= p->pass_count; ++i) {
        preset_pass &pass = p->passes[i];
        const GLuint prog = pass.program;
        gl.UseProgram(prog);
        pass.mvp = gl.GetUniformLocation(prog, "MVPMatrix");
        if (pass.mvp >= 0)
            gl.UniformMatrix4fv(pass.mvp, 1, GL_FALSE, kMvp);
        pass.own = lookup_set(prog, "");
        pass.output_size = gl.GetUniformLocation(prog, "OutputSize");
        pass.frame_count = gl.GetUniformLocation(prog, "FrameCount");
        pass.frame_direction = gl.GetUniformLocation(prog, "FrameDirection");
        pass.lut_tex_coord = gl.GetAttribLocation(prog, "LUTTexCoord");
        pass.vertex_coord = gl.GetAttribLocation(prog, "VertexCoord");
        pass.orig = lookup_set(prog, "Orig");
        // The first of the seven has no number; the rest are Prev1 to Prev6.
        pass.prev[0] = lookup_set(prog, "Prev");
        for (unsigned k = 1; k < 7; ++k)
            pass.prev[k] = lookup_set(prog, numbered("Prev", k).c_str());
        for (int k = 0; k < 7; ++k)
            if (pass.prev[k].texture >= 0)
                p->history_depth = k + 1;
        for (int k = 0; k < p->pass_count; ++k)
            pass.pass[k] = lookup_set(prog, numbered("Pass", (unsigned)k).c_str());
        for (int k = 0; k <= p->pass_count; ++k)
            pass.pass_prev[k] = lookup_set(prog, numbered("PassPrev", (unsigned)k).c_str());
        for (int k = 0; k < p->lut_count; ++k)
            pass.lut[k] = gl.GetUniformLocation(prog, p->luts[k].name);
        // Indexed by the pass number from 1, as one parameter has a separate location in each
        // program. This needs the full parameter list, so the sources of all passes must have been
        // read before.
        for (int k = 0; k < p->parameter_count; ++k)
            p->parameters[k].location[i] = gl.GetUniformLocation(prog, p->parameters[k].name);
    }
    gl.UseProgram(0);
}

// The lookup texture's pixels as RGBA (every image is widened to four
// channels: the core profile has no luminance format), read as any outside
// file is; null when it is no PNG or cannot be read or decoded.
unsigned char *decode_lut(const char *path, int *w, int *h)
{
    int status = FILE_READ_OK;
    FILE *f = file_open_read_capped(path, kMaxLutBytes, &status);
    if (status == FILE_READ_NO_MEMORY)
        host_fatal("malloc failed");
    if (!f) {
        if (status != FILE_READ_MISSING)
            std::fprintf(stderr, "Lookup texture '%s' is not read: %s\n", path, file_last_problem());
        return nullptr;
    }
    // The header's size first: a small file may claim a picture that takes
    // gigabytes and many seconds to decode.
    GLint max_side = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    // Refuses a size that is too large before decoding. When the header cannot be read the test is
    // skipped and the decoder gets to decide.
    if (image_read_header(f, IMAGE_FORMAT_PNG, w, h) && image_size_refused(*w, *h, max_side)) {
        std::fprintf(stderr,
                     "Lookup texture '%s' is not read: it is %d x %d pixels, more than a texture may have here "
                     "(%lld pixels, %d on a side)\n",
                     path, *w, *h, IMAGE_MAX_PIXELS, (int)max_side);
        std::fclose(f);
        return nullptr;
    }
    unsigned char *pixels = image_decode_rgba(f, IMAGE_FORMAT_PNG, max_side, w, h);
    std::fclose(f);
    return pixels;
}

// Expects the caller to have chosen the texture unit, and leaves nothing bound there. A picture
// that cannot be read does not fail the preset: the message is printed, the texture stays without
// an image, and its name is still freed by delete_objects.
void load_lut(preset_lut &lut)
{
    gl.GenTextures(1, &lut.texture);
    gl.BindTexture(GL_TEXTURE_2D, lut.texture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, lut.wrap);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, lut.wrap);
    const GLint filter = lut.linear ? GL_LINEAR : GL_NEAREST;
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // Mipmap filters exist for shrinking only, so the magnifying filter above stays plain.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                     lut.mipmap ? (lut.linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST) : filter);
    int w = 0, h = 0;
    unsigned char *pixels = lut.path ? decode_lut(lut.path, &w, &h) : nullptr;
    if (!pixels) {
        std::fprintf(stderr, "Unable to read PNG '%s'\n", lut.path ? lut.path : "");
        gl.BindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    image_pixels_free(pixels);
    if (lut.mipmap)
        gl.GenerateMipmap(GL_TEXTURE_2D);
    gl.BindTexture(GL_TEXTURE_2D, 0);
}

// Needs the preset's context to be current. Names of 0 are skipped and deleted ones are set to 0,
// so it can also clear a preset whose load stopped halfway. It covers the whole passes array, not
// just the passes in use.
void delete_objects(shader_preset *p)
{
    for (int i = 1; i <= PRESET_MAX_PASSES; ++i) {
        preset_pass &pass = p->passes[i];
        if (pass.program)
            gl.DeleteProgram(pass.program);
        if (pass.fbo)
            gl.DeleteFramebuffers(1, &pass.fbo);
        if (pass.texture.name)
            gl.DeleteTextures(1, &pass.texture.name);
        pass.program = pass.fbo = 0;
        pass.texture = {};
    }
    for (preset_lut &lut : p->luts)
        if (lut.texture) {
            gl.DeleteTextures(1, &lut.texture);
            lut.texture = 0;
        }
    for (video_texture &h : p->history)
        if (h.name) {
            gl.DeleteTextures(1, &h.name);
            h = {};
        }
    for (GLuint &f : p->copy_fbo)
        if (f) {
            gl.DeleteFramebuffers(1, &f);
            f = 0;
        }
    if (p->vertex_buffer)
        gl.DeleteBuffers(1, &p->vertex_buffer);
    p->vertex_buffer = 0;
}

bool ends_with(const char *s, const char *tail)
{
    // The length test comes first, so s + a - b cannot point before the string.
    const size_t a = std::strlen(s), b = std::strlen(tail);
    return a >= b && std::strcmp(s + a - b, tail) == 0;
}

} // namespace

// The reading half of a load, without any OpenGL: for the fuzz target.
int shader_preset_parse_only(shader_preset *p, const char *path) { return shader_preset_parse(p, path); }
bool shader_preset_read_source_only(shader_preset *p, const char *path, std::string &out)
{
    return read_source(p, path, out, 0);
}
void shader_preset_free_parsed(shader_preset *p) { free_preset_memory(p); }

// Any other word, "clamp_to_border" included, gives the border mode.
GLint shader_preset_wrap_mode(const char *text)
{
    if (text_equal_nocase(text, "repeat"))
        return GL_REPEAT;
    if (text_equal_nocase(text, "clamp_to_edge"))
        return GL_CLAMP_TO_EDGE;
    if (text_equal_nocase(text, "clamp"))
        return GL_CLAMP_TO_EDGE; // the legacy clamp is not in the core profile
    return GL_CLAMP_TO_BORDER;
}

// Finds a parameter by exact name, or adds it when `add` is set; null means not found, over the
// budget or out of memory. Adding may move the array, so a pointer returned earlier must not be
// used after the next addition.
preset_parameter *preset_find_parameter(shader_preset *p, const char *name, bool add)
{
    for (int i = 0; i < p->parameter_count; ++i)
        if (std::strcmp(p->parameters[i].name, name) == 0)
            return &p->parameters[i];
    if (!add)
        return nullptr;
    if (p->parameter_count >= kMaxParameters) {
        if (!p->parameters_refused++)
            std::fprintf(stderr, "Shader parameters of this preset exceed %d; '%s' and later ones are ignored\n",
                         kMaxParameters, name);
        return nullptr;
    }
    // The result goes into its own variable because a failed realloc leaves the old block valid
    // and still owned by p. Growing moves the entries as raw bytes, so preset_parameter must stay
    // a type that can be copied that way.
    auto *grown = static_cast<preset_parameter *>(
        std::realloc(static_cast<void *>(p->parameters), sizeof(preset_parameter) * (size_t)(p->parameter_count + 1)));
    if (!grown)
        return nullptr;
    p->parameters = grown;
    // realloc gives raw memory, so the new entry is constructed in place before its name is set.
    preset_parameter *param = new (&p->parameters[p->parameter_count++]) preset_parameter();
    text_replace_copy(&param->name, name);
    return param;
}

extern "C" {

// Reads the preset or the single shader, builds each pass, then loads the lookup textures, settles
// the parameters and looks up the uniforms. It needs a current context. The caller gets a finished
// preset to release with shader_preset_free, or null with what was built so far already freed.
shader_preset *shader_preset_load(const char *path)
{
    if (!path || !*path || !gl_load_functions())
        return nullptr;
    std::string located = path;
    // For a path under "assets/shaders/" the program's own directory is tried first, so it is
    // found whatever the working directory is. If nothing opens there, the path is used as given.
    if (text_skip_prefix(path, "assets/shaders/")) {
        if (const char *base = SDL_GetBasePath()) {
            const std::string beside = std::string(base) + path;
            if (FILE *f = file_open_read(beside.c_str(), nullptr)) {
                std::fclose(f);
                located = beside;
            }
        }
    }
    auto *p = new shader_preset();
    // A bare ".glsl" file becomes a preset of one pass without any parsing; its parameters come
    // from its source alone.
    if (ends_with(located.c_str(), ".glsl")) {
        p->pass_count = 1;
        text_replace_copy(&p->passes[1].path, located.c_str());
    } else if (const int parsed = shader_preset_parse(p, located.c_str()); parsed != 1) {
        if (parsed == 0)
            std::fprintf(stderr, "Unable to read file '%s'\n", located.c_str());
        free_preset_memory(p);
        return nullptr;
    }
    GLint units = 16;
    gl.GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    p->max_units = units;
    bool ok = true;
    for (int i = 1; i <= p->pass_count && ok; ++i) {
        preset_pass &pass = p->passes[i];
        if (!pass.path) {
            std::fprintf(stderr, "shader%d attribute missing\n", i - 1);
            ok = false;
            break;
        }
        std::string source;
        // An empty result is refused as well, for instance a file that holds nothing but parameter
        // lines.
        if (!read_source(p, pass.path, source, 0) || source.empty()) {
            std::fprintf(stderr, "Couldn't read shader in file '%s'\n", pass.path);
            ok = false;
            break;
        }
        pass.program = gl.CreateProgram();
        if (!compile_stage(pass.program, GL_VERTEX_SHADER, source, pass.path) ||
            !compile_stage(pass.program, GL_FRAGMENT_SHADER, source, pass.path)) {
            ok = false;
            break;
        }
        gl.LinkProgram(pass.program);
        GLint linked = 0;
        gl.GetProgramiv(pass.program, GL_LINK_STATUS, &linked);
        char log[257] = "";
        gl.GetProgramInfoLog(pass.program, 256, nullptr, log);
        if (!linked || log[0])
            std::fprintf(stderr, "%s linking shader in file '%s':\n%s\n", linked ? "While" : "Error", pass.path, log);
        if (!linked) {
            ok = false;
            break;
        }
        gl.GenFramebuffers(1, &pass.fbo);
        gl.GenTextures(1, &pass.texture.name);
    }
    if (ok) {
        // The active unit is global GL state, so the caller's choice is saved and put back around
        // the lookup textures.
        GLint active = 0;
        gl.GetIntegerv(GL_ACTIVE_TEXTURE, &active);
        gl.ActiveTexture(GL_TEXTURE0);
        for (int i = 0; i < p->lut_count; ++i)
            load_lut(p->luts[i]);
        gl.ActiveTexture((GLenum)active);
        // Done after all sources are read, as they supply the ranges: a preset value of 3 for a
        // parameter declared from 0 to 2 becomes 2.
        for (int i = 0; i < p->parameter_count; ++i) {
            preset_parameter &param = p->parameters[i];
            if (param.value < param.minimum)
                param.value = param.minimum;
            else if (param.value > param.maximum)
                param.value = param.maximum;
        }
        bind_uniforms(p);
        // Eight x, y pairs: the corners of the unit square in strip order, then the same corners
        // with y turned over, so (0, 0) is matched by (0, 1).
        static const float kVertices[16] = {0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};
        gl.GenBuffers(1, &p->vertex_buffer);
        gl.BindBuffer(GL_ARRAY_BUFFER, p->vertex_buffer);
        gl.BufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    }
    // The one way out for failures in the pass loop: GL objects go first, while their names are
    // still stored, then the memory.
    if (!ok) {
        delete_objects(p);
        free_preset_memory(p);
        return nullptr;
    }
    return p;
}

// The context the preset was loaded in must be current, as its GL objects are deleted here; null
// is accepted.
void shader_preset_free(shader_preset *p)
{
    if (!p)
        return;
    delete_objects(p);
    free_preset_memory(p);
}

int shader_preset_pass_count(const shader_preset *p) { return p ? p->pass_count : 0; }

// Passes count from 1 here, as in passes[]. Pass 0, a number past the last one or a null preset
// gives 0 x 0.
void shader_preset_pass_size(const shader_preset *p, int pass, int *width, int *height)
{
    const bool ok = p && pass >= 1 && pass <= p->pass_count;
    if (width)
        *width = ok ? p->passes[pass].texture.width : 0;
    if (height)
        *height = ok ? p->passes[pass].texture.height : 0;
}

} // extern "C"
