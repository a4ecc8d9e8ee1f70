/*
 * Declares the OpenGL entry points as an X-macro list that expands twice. It becomes GlApi's
 * function-pointer members here and name lookups in gl_api_load. Adding a function takes one line
 * in the list, and both its member and its loading follow from it. Every GL call in the presenter
 * goes through the global gl, so gl_api_load must have run with a context current first.
 */
#pragma once
// The OpenGL 3.3 core entry points the presenter uses, loaded through SDL
// once a context is current.
#include <GL/glcorearb.h>

// Each X(type, name) pairs a glcorearb.h pointer type with the function name without its "gl"
// prefix, which the loader adds back. gl_api_load returns false if any one listed name cannot be
// found, including ones presenter_gl.cpp does not call itself.
#define TALVOR_GL_FUNCTIONS(X)                                \
  X(PFNGLGETSTRINGPROC, GetString)                            \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                        \
  X(PFNGLGENTEXTURESPROC, GenTextures)                        \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                  \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                        \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                    \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                    \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                          \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                    \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                        \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                          \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                    \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                          \
  X(PFNGLBUFFERDATAPROC, BufferData)                          \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)          \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)        \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray) \
  X(PFNGLCREATESHADERPROC, CreateShader)                      \
  X(PFNGLDELETESHADERPROC, DeleteShader)                      \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                      \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                    \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                        \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)              \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                    \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                    \
  X(PFNGLATTACHSHADERPROC, AttachShader)                      \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)          \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                        \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                      \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)            \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                          \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)          \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                            \
  X(PFNGLUNIFORM4FPROC, Uniform4f)                            \
  X(PFNGLVIEWPORTPROC, Viewport)                              \
  X(PFNGLCLEARCOLORPROC, ClearColor)                          \
  X(PFNGLCLEARPROC, Clear)                                    \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                          \
  X(PFNGLENABLEPROC, Enable)                                  \
  X(PFNGLDISABLEPROC, Disable)                                \
  X(PFNGLBLENDFUNCPROC, BlendFunc)                            \
  X(PFNGLREADPIXELSPROC, ReadPixels)                          \
  X(PFNGLREADBUFFERPROC, ReadBuffer)                          \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)          \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)      \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)  \
  X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap)                  \
  X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation)            \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray) \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                            \
  X(PFNGLUNIFORM2FPROC, Uniform2f)                            \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)

// A member stays null until loaded, and a lookup that fails leaves just that member null.
struct GlApi {
#define TALVOR_GL_MEMBER(type, name) type name;
  TALVOR_GL_FUNCTIONS(TALVOR_GL_MEMBER)
#undef TALVOR_GL_MEMBER
};
// There is one table for the whole process, and each gl_api_load call overwrites every member.
extern GlApi gl;

// Loads every entry point; false when one is missing.
bool gl_api_load();
// The context's version as major * 10 + minor (33 for 3.3), 0 when unknown.
int gl_api_version();
