// The launcher's images: PNG, JPEG or TGA, decoded by base's image reader,
// optionally colour-keyed, and uploaded as OpenGL textures.
#include "base/image/image.h"
#include "base/text/text.h"
#include "launcher/window/window.h"

// Has to come before the GL headers, which read it to decide whether to declare extension
// prototypes.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A picture file for reading, or null; a file above the picture cap is
// refused before anything is read or decoded, and any refusal but a missing
// file says why.
FILE *open_picture(const char *path)
{
    int status = FILE_READ_OK;
    FILE *f = file_open_read_capped(path, IMAGE_MAX_FILE_BYTES, &status);
    if (!f && status != FILE_READ_MISSING)
        std::fprintf(stderr, "[launcher] image '%s' is not read: %s\n", path, file_last_problem());
    return f;
}

// The formats the launcher's pictures come in.
constexpr int kPictureFormats = IMAGE_FORMAT_PNG | IMAGE_FORMAT_JPEG | IMAGE_FORMAT_TGA;

// Needs a current GL context. The pixels stay the caller's, as GL copies them, and a zeroed
// texture comes back when GL hands out no name.
launcher_texture upload(unsigned char *pixels, int w, int h)
{
    launcher_texture t{};
    GLuint id = 0;
    glGenTextures(1, &id);
    if (!id)
        return t;
    glBindTexture(GL_TEXTURE_2D, id);
    // Rows are tightly packed, so this overrides whatever unpack alignment earlier GL code left
    // set.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL's default minifying filter expects mipmaps; with level 0 alone the texture would be
    // incomplete and not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    t.id = id;
    t.width = w;
    t.height = h;
    return t;
}

launcher_texture load(const char *path, bool keyed, int tolerance)
{
    launcher_texture t{};
    if (!path || !*path)
        return t;
    FILE *f = open_picture(path);
    if (!f)
        return t;
    int w = 0, h = 0;
    // The driver's texture limit goes to the decoder, since the result must fit in one texture;
    // image_load_rgba makes no texture and passes 0.
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    unsigned char *pixels = image_decode_rgba(f, kPictureFormats, max_side, &w, &h);
    std::fclose(f);
    if (!pixels)
        return t;
    // A negative tolerance would match nothing, not even the key pixel itself, so it becomes an
    // exact match.
    if (keyed)
        image_color_key(pixels, w, h, tolerance < 0 ? 0 : tolerance);
    t = upload(pixels, w, h);
    image_pixels_free(pixels);
    return t;
}

} // namespace

extern "C" {

// The key is the first pixel's colour, and matching pixels become transparent wherever they lie,
// not just along the edges. With a key channel of 200 and a tolerance of 10, values 190 to 210
// match, and all three channels must.
void image_color_key(unsigned char *rgba, int width, int height, int tolerance)
{
    if (!rgba || width <= 0 || height <= 0)
        return;
    int kr = rgba[0], kg = rgba[1], kb = rgba[2];
    size_t n = (size_t)width * (size_t)height;
    for (size_t i = 0; i < n; ++i) {
        unsigned char *px = rgba + i * 4;
        if (std::abs(px[0] - kr) <= tolerance && std::abs(px[1] - kg) <= tolerance &&
            std::abs(px[2] - kb) <= tolerance)
            px[3] = 0;
    }
}

// The caller releases the result with image_free. Width and height may be null and are written
// only on success.
unsigned char *image_load_rgba(const char *path, int *width, int *height)
{
    if (!path || !*path)
        return nullptr;
    FILE *f = open_picture(path);
    if (!f)
        return nullptr;
    int w = 0, h = 0;
    unsigned char *pixels = image_decode_rgba(f, kPictureFormats, 0, &w, &h);
    std::fclose(f);
    if (pixels) {
        if (width)
            *width = w;
        if (height)
            *height = h;
    }
    return pixels;
}

void image_free(unsigned char *pixels) { image_pixels_free(pixels); }

int image_read_size(const char *path, int *width, int *height)
{
    if (!path || !*path)
        return 0;
    FILE *f = open_picture(path);
    if (!f)
        return 0;
    const int format = image_read_header(f, kPictureFormats, width, height);
    std::fclose(f);
    return format != 0;
}

launcher_texture platform_texture_load(const char *path) { return load(path, false, 0); }

launcher_texture platform_texture_load_keyed(const char *path, int tolerance) { return load(path, true, tolerance); }

// Clearing the id makes a second call harmless; width and height keep their old values, so test
// the id.
void platform_texture_free(launcher_texture *texture)
{
    if (!texture)
        return;
    if (texture->id) {
        GLuint id = texture->id;
        glDeleteTextures(1, &id);
    }
    texture->id = 0;
}

} // extern "C"
