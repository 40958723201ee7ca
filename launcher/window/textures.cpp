// The launcher's images: decoded by stb_image, optionally colour-keyed, and
// uploaded as OpenGL textures.
#include "base/image/image.h"
#include "base/text/text.h"
#include "launcher/window/window.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <stb/stb_image.h>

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

// Only the header: width and height, without decoding the pixels.
bool image_header(FILE *f, int *w, int *h)
{
    int comp = 0;
    long at = std::ftell(f);
    bool ok = stbi_info_from_file(f, w, h, &comp) != 0;
    std::fseek(f, at, SEEK_SET);
    return ok;
}

launcher_texture upload(unsigned char *pixels, int w, int h)
{
    launcher_texture t{};
    GLuint id = 0;
    glGenTextures(1, &id);
    if (!id)
        return t;
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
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
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    if (!image_header(f, &w, &h) || image_size_refused(w, h, max_side)) {
        std::fclose(f);
        return t;
    }
    int comp = 0;
    unsigned char *pixels = stbi_load_from_file(f, &w, &h, &comp, 4);
    std::fclose(f);
    if (!pixels)
        return t;
    if (keyed)
        image_color_key(pixels, w, h, tolerance < 0 ? 0 : tolerance);
    t = upload(pixels, w, h);
    stbi_image_free(pixels);
    return t;
}

} // namespace

extern "C" {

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

unsigned char *image_load_rgba(const char *path, int *width, int *height)
{
    if (!path || !*path)
        return nullptr;
    FILE *f = open_picture(path);
    if (!f)
        return nullptr;
    int w = 0, h = 0, comp = 0;
    unsigned char *pixels = nullptr;
    if (image_header(f, &w, &h) && !image_size_refused(w, h, 0))
        pixels = stbi_load_from_file(f, &w, &h, &comp, 4);
    std::fclose(f);
    if (pixels) {
        if (width)
            *width = w;
        if (height)
            *height = h;
    }
    return pixels;
}

void image_free(unsigned char *pixels) { stbi_image_free(pixels); }

launcher_texture platform_texture_load(const char *path) { return load(path, false, 0); }

launcher_texture platform_texture_load_keyed(const char *path, int tolerance) { return load(path, true, tolerance); }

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
