// The OpenGL entry points the presenter uses, looked up at run time through
// SDL_GL_GetProcAddress once a context is current. The OpenGL 1.x entries
// take their types from the header's declarations (never linked).
#pragma once

#include <SDL3/SDL_opengl.h>

// Each row gives a pointer type and the function's name without its "gl" prefix, and X is applied
// to the rows in turn. The row for GenBuffers becomes the member gl.GenBuffers here and a lookup
// of "glGenBuffers" in gl_load_functions, so a new function needs one row and nothing else. Each
// row is required: a single null lookup makes gl_load_functions return false, on which
// gl_video_init drops the context and shader_preset_load returns null. A // comment between rows
// would swallow the rows after it, since the backslashes join them into one line.
#define VENDREL_GL_FUNCTIONS(X)                                                                                   \
    X(decltype(&glGetString), GetString)                                                                              \
    X(decltype(&glGetError), GetError)                                                                                \
    X(decltype(&glViewport), Viewport)                                                                                \
    X(decltype(&glClearColor), ClearColor)                                                                            \
    X(decltype(&glClear), Clear)                                                                                      \
    X(decltype(&glGenTextures), GenTextures)                                                                          \
    X(decltype(&glDeleteTextures), DeleteTextures)                                                                    \
    X(decltype(&glBindTexture), BindTexture)                                                                          \
    X(decltype(&glTexImage2D), TexImage2D)                                                                            \
    X(decltype(&glTexSubImage2D), TexSubImage2D)                                                                      \
    X(decltype(&glTexParameteri), TexParameteri)                                                                      \
    X(decltype(&glPixelStorei), PixelStorei)                                                                          \
    X(decltype(&glReadPixels), ReadPixels)                                                                            \
    X(decltype(&glReadBuffer), ReadBuffer)                                                                            \
    X(decltype(&glEnable), Enable)                                                                                    \
    X(decltype(&glDisable), Disable)                                                                                  \
    X(decltype(&glBlendFunc), BlendFunc)                                                                              \
    X(decltype(&glDrawArrays), DrawArrays)                                                                            \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                                      \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                                            \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                                      \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                                            \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                                            \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                                  \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                                            \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                                  \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                                  \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                                          \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                                        \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                                        \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                                      \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                                          \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                                                \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                                        \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                                      \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                                        \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                                                            \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                                          \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                                        \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                                              \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                                      \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                                            \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                                            \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                                              \
    X(PFNGLUNIFORM4IPROC, Uniform4i)                                                                              \
    X(PFNGLUNIFORM4FPROC, Uniform4f)                                                                              \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                                                              \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                                                              \
    X(PFNGLUNIFORM2IPROC, Uniform2i)                                                                              \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                                                                \
    X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation)                                                              \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)                                                \
    X(decltype(&glGetIntegerv), GetIntegerv)                                                                          \
    X(decltype(&glGetBooleanv), GetBooleanv)                                                                          \
    X(decltype(&glIsEnabled), IsEnabled)                                                                              \
    X(decltype(&glColorMask), ColorMask)                                                                              \
    X(decltype(&glScissor), Scissor)                                                                                  \
    X(decltype(&glFinish), Finish)                                                                                    \
    X(PFNGLTEXIMAGE3DPROC, TexImage3D)                                                                            \
    X(PFNGLTEXSUBIMAGE3DPROC, TexSubImage3D)                                                                      \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                                  \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                                            \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                                  \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                                        \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                                    \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                                                  \
    X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap)                                                                    \
    X(decltype(&glIsTexture), IsTexture)                                                                              \
    X(decltype(&glGetTexLevelParameteriv), GetTexLevelParameteriv)

// One function pointer per row of the list. The struct has no initialisers, but `gl` has static
// storage and so starts with null in each member, which lets gl_context_version test GetString
// before a load. Using a member before gl_load_functions has run is a call through null. A load
// that returns false leaves a mixture: the entries found are set and the missing ones are null.
// Destroying the context does not reset the members, so they must be loaded again for the next
// context, as gl_video_init does.
struct gl_functions {
// Turns one row into one member declaration: X(PFNGLGENBUFFERSPROC, GenBuffers) becomes
// `PFNGLGENBUFFERSPROC GenBuffers;`. For a decltype(&glClear) row the member gets the header's
// exact pointer type, calling convention included, and because decltype does not evaluate its
// operand, no reference to glClear reaches the linker. A row's type must hold no bare comma, or
// the macro would be given three arguments. The helper is undefined right after use, so it does
// not leak into the files that include this header.
#define VENDREL_GL_MEMBER(type, name) type name;
    // Expands the same list that gl_load_functions expands, so a member cannot exist without its
    // lookup, nor a lookup without its member. Row order becomes member order, on which the loader
    // does not depend, as it reaches the members by name. A name listed twice would be declared
    // twice and fail to compile here.
    VENDREL_GL_FUNCTIONS(VENDREL_GL_MEMBER)
#undef VENDREL_GL_MEMBER
};

// The one table shared by the presenter, the shader presets and gl_context_version, defined in
// gl_loader.cpp. gl_load_functions writes it without a lock and asks for the pointers of whichever
// context is current on the calling thread, so make the context current first and load before the
// first call through it. shader_preset_load loads it again on its own, which overwrites the
// members in place. A local variable or parameter named gl would hide it.
extern gl_functions gl;

// Fills `gl` from the current context; false when any entry is missing.
bool gl_load_functions();
// The context's version as major * 10 + minor (33 for 3.3); 0 when unknown.
int gl_context_version();
