/*
 * Fills the shared `gl` table by name from the current context and then reads the context's
 * version through it, so until gl_load_functions has run gl_context_version can give nothing but
 * 0.
 */
#include "video/gl_loader.h"

#include <SDL3/SDL_video.h>

#include <cstdio>

gl_functions gl;

bool gl_load_functions()
{
    bool complete = true;
#define VENDREL_GL_LOAD(type, name)                                                                               \
    gl.name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));                                          \
    if (!gl.name)                                                                                                 \
        complete = false;
    VENDREL_GL_FUNCTIONS(VENDREL_GL_LOAD)
#undef VENDREL_GL_LOAD
    return complete;
}

int gl_context_version()
{
    if (!gl.GetString)
        return 0;
    const char *text = reinterpret_cast<const char *>(gl.GetString(GL_VERSION));
    int major = 0, minor = 0;
    // Both numbers must stand at the very start of the text: "4.6.0" gives 46, while text that
    // begins with a word gives 0.
    if (!text || std::sscanf(text, "%d.%d", &major, &minor) != 2)
        return 0;
    return major * 10 + minor;
}
