// The OpenGL 3.3 core presenter: the picture as a texture on a quad in the
// letterboxed viewport, or through a shader preset when one is loaded.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/config/config.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/video/presenter.h"
#include "host/video/presenter_gl_api.h"
#include "host/video/screenshot.h"
#include "host/video/shader_chain.h"
#include "host/video/video.h"
#include "platform/clock.h"

// Each hook is tested for null before every call in this file.
GlShaderPresetHooks g_gl_shader_hooks = {shader_chain_load, shader_chain_release, shader_chain_draw};

namespace {

const char* const kVertexShader =
    "#version 330 core\n"
    "layout(location = 0) in vec3 aPos;\n"
    "layout(location = 1) in vec2 aTexCoord;\n"
    "out vec2 TexCoord;\n"
    "void main() {\n"
    "  gl_Position = vec4(aPos, 1.0);\n"
    "  TexCoord = aTexCoord;\n"
    "}\n";
const char* const kPictureFragment =
    "#version 330 core\n"
    "in vec2 TexCoord;\n"
    "out vec4 FragColor;\n"
    "uniform sampler2D texture1;\n"
    "void main() {\n"
    "  FragColor = texture(texture1, TexCoord);\n"
    "}\n";
const char* const kFlashFragment =
    "#version 330 core\n"
    "out vec4 FragColor;\n"
    "uniform vec4 color;\n"
    "void main() {\n"
    "  FragColor = color;\n"
    "}\n";

// Triangle strip over the whole viewport: position (x, y, z), texture (u, v).
const float kQuad[] = {
    -1, 1, 0, 0, 0,  //
    -1, -1, 0, 0, 1,  //
    1, 1, 0, 1, 0,  //
    1, -1, 0, 1, 1,  //
};

// Holds all OpenGL presenter state in one global, which starts zeroed. gl_destroy resets it to
// zero.
struct GlPresenter {
  SDL_Window* window;
  SDL_GLContext context;
  GLuint texture, vbo, vao;
  GLuint picture_program, flash_program;
  GLint flash_color;
  std::vector<uint32_t> buffer;
  // Written by gl_lock and read by gl_present to know how many pixels of buffer to upload.
  int width, height;          // of the last lock
  // A zero here forces the next present to define the texture with TexImage2D instead of updating
  // it.
  int uploaded_w, uploaded_h;  // of the texture
  bool screenshot_pending;
  bool preset_loaded;
  // Holds the shader path that sync_preset last acted on, compared each time to detect a change.
  char preset_path[kConfigValueMax + 1];
};
GlPresenter g_gl;

void print_log(GLuint object, bool program) {
  char text[512];
  GLsizei n = 0;
  if (program)
    gl.GetProgramInfoLog(object, sizeof text - 1, &n, text);
  else
    gl.GetShaderInfoLog(object, sizeof text - 1, &n, text);
  // n is clamped into the buffer before terminating, in case the driver reports a length outside
  // it.
  text[n < 0 ? 0 : n > 511 ? 511 : n] = 0;
  printf("%s\n", text);
}

GLuint compile(GLenum type, const char* source) {
  GLuint s = gl.CreateShader(type);
  gl.ShaderSource(s, 1, &source, nullptr);
  gl.CompileShader(s);
  GLint ok = 0;
  gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) print_log(s, false);
  // The shader handle is returned even when compilation fails, after its log is printed.
  return s;
}

GLuint link(const char* vertex, const char* fragment) {
  GLuint vs = compile(GL_VERTEX_SHADER, vertex), fs = compile(GL_FRAGMENT_SHADER, fragment);
  GLuint p = gl.CreateProgram();
  gl.AttachShader(p, vs);
  gl.AttachShader(p, fs);
  gl.LinkProgram(p);
  GLint ok = 0;
  gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) print_log(p, true);
  // The shaders can be flagged for deletion once linked, because the program keeps them attached
  // until the program itself is deleted.
  gl.DeleteShader(vs);
  gl.DeleteShader(fs);
  return p;
}

void apply_swap_interval() {
  int mode = g_video.swap_mode;
  // Adaptive vsync (-1) falls back to ordinary vsync (1) when the driver refuses it.
  if (!SDL_GL_SetSwapInterval(mode) && mode == -1) SDL_GL_SetSwapInterval(1);
}

// A preset is reloaded only when its path changed; an empty path unloads it.
void sync_preset() {
  const char* path = g_config.s.shader;
  if (strcmp(path, g_gl.preset_path) == 0) return;
  if (g_gl.preset_loaded && g_gl_shader_hooks.release) g_gl_shader_hooks.release();
  g_gl.preset_loaded = false;
  // The path is recorded even when loading fails. A failing preset is therefore not retried until
  // the configured path changes.
  snprintf(g_gl.preset_path, sizeof g_gl.preset_path, "%s", path);
  if (*path && g_gl_shader_hooks.load) g_gl.preset_loaded = g_gl_shader_hooks.load(path);
}

bool gl_init(SDL_Window* window) {
  g_gl.window = window;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  // The profile and version attributes must be set before the context is created to take effect.
  g_gl.context = SDL_GL_CreateContext(window);
  if (!g_gl.context) {
    printf("Failed to create OpenGL context: %s\n", SDL_GetError());
    return false;
  }
  SDL_GL_MakeCurrent(window, g_gl.context);
  apply_swap_interval();
  // Entry points are loaded only after the context is made current, and missing 3.3 support ends
  // the program.
  if (!gl_api_load() || gl_api_version() < 33) host_fatal("You need OpenGL 3.3");
  gl.GenTextures(1, &g_gl.texture);
  gl.BindTexture(GL_TEXTURE_2D, g_gl.texture);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.GenVertexArrays(1, &g_gl.vao);
  gl.BindVertexArray(g_gl.vao);
  gl.GenBuffers(1, &g_gl.vbo);
  gl.BindBuffer(GL_ARRAY_BUFFER, g_gl.vbo);
  gl.BufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
  // Each vertex spans 5 floats. Attribute 0 is the position (3 floats at offset 0) and attribute 1
  // is the texture coordinate (2 floats at offset 3).
  gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
  gl.EnableVertexAttribArray(0);
  gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
  gl.EnableVertexAttribArray(1);
  g_gl.picture_program = link(kVertexShader, kPictureFragment);
  g_gl.flash_program = link(kVertexShader, kFlashFragment);
  gl.UseProgram(g_gl.picture_program);
  // The sampler is bound to unit 0 once, matching the ActiveTexture(GL_TEXTURE0) in gl_present.
  gl.Uniform1i(gl.GetUniformLocation(g_gl.picture_program, "texture1"), 0);
  g_gl.flash_color = gl.GetUniformLocation(g_gl.flash_program, "color");
  g_gl.uploaded_w = g_gl.uploaded_h = 0;
  // Clearing the path makes sync_preset treat any non-empty configured shader as new.
  g_gl.preset_path[0] = 0;
  g_gl.preset_loaded = false;
  sync_preset();
  return true;
}

void gl_destroy() {
  if (!g_gl.context) return;
  if (g_gl.preset_loaded && g_gl_shader_hooks.release) g_gl_shader_hooks.release();
  gl.DeleteProgram(g_gl.picture_program);
  gl.DeleteProgram(g_gl.flash_program);
  gl.DeleteBuffers(1, &g_gl.vbo);
  gl.DeleteVertexArrays(1, &g_gl.vao);
  gl.DeleteTextures(1, &g_gl.texture);
  SDL_GL_DestroyContext(g_gl.context);
  // Resetting clears every field, including a pending screenshot request and the preset path.
  g_gl = GlPresenter{};
}

void gl_output_size(int* w, int* h) {
  *w = *h = 0;
  if (g_gl.window && !SDL_GetWindowSizeInPixels(g_gl.window, w, h)) *w = *h = 0;
}

void gl_lock(int w, int h, uint32_t** pixels, int* pitch) {
  size_t n = size_t(w) * size_t(h);
  // The buffer only grows, so a smaller picture reuses the larger allocation.
  if (g_gl.buffer.size() < n) g_gl.buffer.resize(n);
  g_gl.width = w;
  g_gl.height = h;
  *pixels = g_gl.buffer.data();
  *pitch = w * 4;
}

void draw_strip() {
  gl.BindVertexArray(g_gl.vao);
  gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void take_screenshot(int W, int H) {
  std::vector<uint8_t> pixels(size_t(W) * size_t(H) * 4);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.ReadPixels(0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  // flash_start is set only when the file was saved, so a failed screenshot shows no flash.
  if (screenshot_save(pixels.data(), W, H)) g_video.flash_start = platform_seconds();
}

void gl_present() {
  if (!g_gl.context) return;
  int W = 0, H = 0;
  gl_output_size(&W, &H);
  int w = g_gl.width, h = g_gl.height;
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, g_gl.texture);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Before the first lock nothing is uploaded, and the texture keeps whatever it last held.
  if (w > 0 && h > 0) {
    // A size change reallocates the texture; the same size just overwrites its pixels.
    if (w != g_gl.uploaded_w || h != g_gl.uploaded_h) {
      gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, g_gl.buffer.data());
      g_gl.uploaded_w = w;
      g_gl.uploaded_h = h;
    } else {
      gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, g_gl.buffer.data());
    }
  }
  gl.Viewport(0, 0, W, H);
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  // The rectangle comes from the last locked picture size and the current drawable size.
  PictureRect r = present_viewport(g_host.descriptor, w, h, W, H, g_config.s.display_aspect,
                                   g_config.s.ignore_aspect_ratio);
  if (g_gl.preset_loaded && g_gl_shader_hooks.draw) {
    // The preset draws into the viewport itself and may hand back a different texture for the next
    // upload.
    GLuint next = g_gl_shader_hooks.draw(g_gl.texture, w, h, r.x, r.y, r.w, r.h, W, H);
    if (next != g_gl.texture) {
      g_gl.texture = next;
      g_gl.uploaded_w = g_gl.uploaded_h = 0;  // a history texture: define it anew
    }
  } else {
    // GL counts viewport rows from the bottom.
    gl.Viewport(r.x, H - (r.y + r.h), r.w, r.h);
    gl.UseProgram(g_gl.picture_program);
    // The filters are set on every present, so a change to linear_filtering takes effect on the
    // next frame.
    GLint filter = g_config.s.linear_filtering ? GL_LINEAR : GL_NEAREST;
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    draw_strip();
  }
  // The capture happens after the picture is drawn but before the flash overlay, so the flash
  // never appears in the saved image.
  if (g_gl.screenshot_pending) {
    g_gl.screenshot_pending = false;
    take_screenshot(W, H);
  }
  double alpha = g_video.flash_start >= 0 ? screenshot_flash_alpha(platform_seconds() - g_video.flash_start) : 0;
  if (alpha > 0) {
    // The viewport is widened back to the full drawable, because the plain picture path narrowed
    // it to the letterbox.
    gl.Viewport(0, 0, W, H);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.UseProgram(g_gl.flash_program);
    gl.Uniform4f(g_gl.flash_color, 1, 1, 1, float(alpha));
    draw_strip();
    gl.Disable(GL_BLEND);
  } else {
    // Once the flash has faded, flash_start goes back to -1 so later frames skip the alpha
    // computation.
    g_video.flash_start = -1;
  }
  SDL_GL_SwapWindow(g_gl.window);
}

void gl_set_vsync(int) {
  if (!g_gl.context) return;
  // The context is made current before the swap interval is set. The preset is also re-synced here
  // so a changed shader setting is picked up.
  SDL_GL_MakeCurrent(g_gl.window, g_gl.context);
  apply_swap_interval();
  sync_preset();
}

const Presenter kGl = {"opengl", gl_init, gl_destroy, gl_output_size, gl_lock, gl_present, gl_set_vsync};

}  // namespace

const Presenter* presenter_opengl() { return &kGl; }

// The flag is consumed by the next gl_present that finds a context.
void presenter_gl_request_screenshot() { g_gl.screenshot_pending = true; }
