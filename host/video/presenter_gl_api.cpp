/*
 * Fills the global gl table by looking up each listed name, prefixed with "gl", through SDL, and
 * reads the context version through that table.
 */
#include "host/video/presenter_gl_api.h"

#include <SDL3/SDL_video.h>

GlApi gl;

bool gl_api_load() {
  bool ok = true;
#define TALVOR_GL_LOAD(type, name)                                                     \
  gl.name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));                 \
  ok = ok && gl.name != nullptr;
  TALVOR_GL_FUNCTIONS(TALVOR_GL_LOAD)
#undef TALVOR_GL_LOAD
  return ok;
}

int gl_api_version() {
  if (!gl.GetIntegerv) return 0;
  GLint major = 0, minor = 0;
  gl.GetIntegerv(GL_MAJOR_VERSION, &major);
  gl.GetIntegerv(GL_MINOR_VERSION, &minor);
  return major * 10 + minor;
}
