// The shader pass chain: one GL program, output texture and framebuffer per
// pass, the lookup textures, the history ring of earlier pictures, and the
// draw that runs the picture through every pass into the viewport.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/video/presenter_gl_api.h"
#include "host/video/shader_chain.h"
#include "host/video/shader_preset.h"

namespace {

// Slots in the ring of earlier pictures; only the first history_depth are used, and load never
// sets that above kPrevGroups.
constexpr int kHistorySize = 8;
constexpr int kPrevGroups = 7;  // "Prev", "Prev1" ... "Prev6"
constexpr int kMaxOutputSide = 8192;
// Longest shader or program log that is printed; the log buffers hold one more byte for the
// terminator.
constexpr size_t kLogMax = 255;

// Locations for one named texture set: prefix plus "Texture", "InputSize" and "TextureSize"
// uniforms and a "TexCoord" attribute, each -1 when the program does not use that name.
struct SamplerGroup {
  GLint texture = -1, input_size = -1, texture_size = -1, tex_coord = -1;
};

// width, height and format record what the output texture currently holds, so that define_output
// reallocates only on a change. pass[k] and pass_prev[k] are filled only for k from 1 to the pass
// count minus one, so index 0 stays unused.
struct GlPass {
  ShaderPassDesc desc;
  GLuint program = 0, texture = 0, fbo = 0;
  uint16_t width = 0, height = 0;
  GLenum format = 0;  // internal format the output texture was last defined with
  GLint mvp = -1, output_size = -1, frame_count = -1, frame_direction = -1;
  GLint vertex_coord = -1, lut_tex_coord = -1;
  SamplerGroup input, orig, prev[kPrevGroups], pass[kShaderMaxPasses], pass_prev[kShaderMaxPasses];
  GLint lut[kShaderMaxLuts] = {};
  // One location per entry of g_chain.parameters, in the same order.
  std::vector<GLint> parameter;
};

struct GlLut {
  ShaderLutDesc desc;
  GLuint texture = 0;
};

struct HistoryEntry {
  GLuint texture = 0;
  int width = 0, height = 0;
};

// The one loaded preset; loaded becomes true only after a whole load succeeds, and the history
// textures belong to the chain and are swapped with the caller's texture on each draw.
struct Chain {
  bool loaded = false;
  std::vector<GlPass> passes;
  std::vector<GlLut> luts;
  std::vector<ShaderParameter> parameters;
  GLuint vbo = 0, vao = 0;
  HistoryEntry history[kHistorySize];
  int history_depth = 0;
  unsigned frame_count = 0;
  ShaderChainStats stats{};
};
Chain g_chain;

// Two sets of four corners: the unit square for VertexCoord and intermediate
// texture coordinates, then the last pass's texture coordinates, flipped so
// that the picture (uploaded top row first) ends upright.
const float kVertices[16] = {0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};
// Byte offset of the second, flipped set of corners; the last pass reads its texture coordinates
// from here.
const size_t kFlippedOffset = 8 * sizeof(float);
// Unit square to clip space, column-major.
const float kMvp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};

GLint wrap_of(ShaderWrap w) {
  switch (w) {
    case ShaderWrap::repeat: return GL_REPEAT;
    case ShaderWrap::clamp_to_edge: return GL_CLAMP_TO_EDGE;
    case ShaderWrap::clamp_to_border: break;
  }
  return GL_CLAMP_TO_BORDER;
}

// `what` is a format string with three %s slots (status word, file, log text); "While" marks a log
// from a successful step, such as warnings, and "Error" marks a failure.
void print_log(const char* what, bool ok, const char* file, const char* log, GLsizei n) {
  if (n <= 0) return;
  std::string text(log, size_t(n) > kLogMax ? kLogMax : size_t(n));
  fprintf(stderr, what, ok ? "While" : "Error", file, text.c_str());
}

GLuint compile(GLenum stage, const std::string& source, const char* file) {
  // A leading #version line must stay first; the stage defines follow it.
  std::string version = "#version 330\n", body = source;
  // For "#version 120\nvoid main()…", "#version 120\n" stays first and the rest becomes the body;
  // a lone "#version" line without a newline gets one appended and leaves an empty body.
  if (source.compare(0, 8, "#version") == 0) {
    size_t nl = source.find('\n');
    version = nl == std::string::npos ? source + "\n" : source.substr(0, nl + 1);
    body = nl == std::string::npos ? std::string() : source.substr(nl + 1);
  }
  bool vertex = stage == GL_VERTEX_SHADER;
  // The same source is compiled twice, with VERTEX or FRAGMENT defined, so one file holds both
  // stages.
  std::string full = version + (vertex ? "#define VERTEX\n" : "#define FRAGMENT\n") + "#define PARAMETER_UNIFORM\n" + body;
  GLuint s = gl.CreateShader(stage);
  const char* text = full.c_str();
  gl.ShaderSource(s, 1, &text, nullptr);
  gl.CompileShader(s);
  GLint ok = 0;
  gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
  char log[kLogMax + 1];
  GLsizei n = 0;
  gl.GetShaderInfoLog(s, sizeof log, &n, log);
  std::string what = std::string("%s compiling ") + (vertex ? "vertex" : "fragment") + " shader in file '%s':\n%s\n";
  print_log(what.c_str(), ok, file, log, n);
  if (!ok) {
    gl.DeleteShader(s);
    return 0;
  }
  return s;
}

GLuint build_program(const std::string& source, const char* file) {
  GLuint vs = compile(GL_VERTEX_SHADER, source, file);
  if (!vs) return 0;
  GLuint fs = compile(GL_FRAGMENT_SHADER, source, file);
  if (!fs) {
    gl.DeleteShader(vs);
    return 0;
  }
  GLuint p = gl.CreateProgram();
  gl.AttachShader(p, vs);
  gl.AttachShader(p, fs);
  gl.LinkProgram(p);
  // Deleting attached shaders only flags them in GL; the program keeps them until the program
  // itself is deleted.
  gl.DeleteShader(vs);
  gl.DeleteShader(fs);
  GLint ok = 0;
  gl.GetProgramiv(p, GL_LINK_STATUS, &ok);
  char log[kLogMax + 1];
  GLsizei n = 0;
  gl.GetProgramInfoLog(p, sizeof log, &n, log);
  print_log("%s linking shader in file '%s':\n%s\n", ok, file, log, n);
  if (!ok) {
    gl.DeleteProgram(p);
    return 0;
  }
  return p;
}

// Leaves the new texture bound to GL_TEXTURE_2D with no storage; define_output or the caller's
// upload gives it its size.
GLuint new_texture() {
  GLuint t = 0;
  gl.GenTextures(1, &t);
  gl.BindTexture(GL_TEXTURE_2D, t);
  // The default minification filter wants mipmaps; without them the texture
  // would sample as black.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return t;
}

SamplerGroup lookup_group(GLuint program, const char* prefix) {
  SamplerGroup g;
  std::string p = prefix;
  g.texture = gl.GetUniformLocation(program, (p + "Texture").c_str());
  g.input_size = gl.GetUniformLocation(program, (p + "InputSize").c_str());
  g.texture_size = gl.GetUniformLocation(program, (p + "TextureSize").c_str());
  g.tex_coord = gl.GetAttribLocation(program, (p + "TexCoord").c_str());
  return g;
}

// For ("Prev", 3) this gives "Prev3".
std::string numbered(const char* prefix, unsigned n) {
  char name[32];
  snprintf(name, sizeof name, "%s%u", prefix, n);
  return name;
}

// Reads g_chain.luts and g_chain.parameters, so load must fill both before calling it. When the
// program has an MVPMatrix, it is left current.
void lookup_locations(GlPass& p, int pass_count) {
  GLuint prog = p.program;
  p.mvp = gl.GetUniformLocation(prog, "MVPMatrix");
  p.output_size = gl.GetUniformLocation(prog, "OutputSize");
  p.frame_count = gl.GetUniformLocation(prog, "FrameCount");
  p.frame_direction = gl.GetUniformLocation(prog, "FrameDirection");
  p.vertex_coord = gl.GetAttribLocation(prog, "VertexCoord");
  p.lut_tex_coord = gl.GetAttribLocation(prog, "LUTTexCoord");
  p.input = lookup_group(prog, "");
  p.orig = lookup_group(prog, "Orig");
  p.prev[0] = lookup_group(prog, "Prev");
  for (unsigned k = 1; k < kPrevGroups; k++) p.prev[k] = lookup_group(prog, numbered("Prev", k).c_str());
  for (int k = 1; k < pass_count; k++) {
    p.pass[k] = lookup_group(prog, numbered("Pass", unsigned(k)).c_str());
    p.pass_prev[k] = lookup_group(prog, numbered("PassPrev", unsigned(k)).c_str());
  }
  for (size_t i = 0; i < g_chain.luts.size(); i++)
    p.lut[i] = gl.GetUniformLocation(prog, g_chain.luts[i].desc.name.c_str());
  p.parameter.clear();
  for (const ShaderParameter& q : g_chain.parameters) p.parameter.push_back(gl.GetUniformLocation(prog, q.name.c_str()));
  if (p.mvp >= 0) {
    gl.UseProgram(prog);
    // The matrix is set only here; uniform values persist in the program, so draws never set it
    // again.
    gl.UniformMatrix4fv(p.mvp, 1, GL_FALSE, kMvp);
  }
}

void load_lut(GlLut& t, const std::string& folder) {
  t.texture = 0;
  gl.GenTextures(1, &t.texture);
  gl.BindTexture(GL_TEXTURE_2D, t.texture);
  GLint wrap = wrap_of(t.desc.wrap);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  GLint mag = t.desc.linear ? GL_LINEAR : GL_NEAREST;
  // With mipmaps, a linear LUT gets GL_LINEAR_MIPMAP_LINEAR and a nearest one
  // GL_NEAREST_MIPMAP_NEAREST; without mipmaps the minification filter equals the magnification
  // filter.
  GLint min = !t.desc.mipmap ? mag : t.desc.linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
  std::string path = shader_path_join(folder, t.desc.path);
  ShaderImage image;
  // An empty path or an unreadable image only prints a message; the texture keeps its settings
  // without an image, and load carries on.
  if (t.desc.path.empty() || !shader_image_load(path.c_str(), &image)) {
    fprintf(stderr, "Unable to read PNG '%s'\n", path.c_str());
    return;
  }
  // Grey and grey-alpha images arrive spread over the colour channels.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                image.rgba.data());
  // Restores the GL default alignment of 4 so later uploads are unaffected.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (t.desc.mipmap) gl.GenerateMipmap(GL_TEXTURE_2D);
}

// A path under "assets/shaders/" is found beside the executable first.
std::string resolve_path(const char* path) {
  static const char kAssets[] = "assets/shaders/";
  // sizeof minus one compares the prefix without its terminator.
  if (strncmp(path, kAssets, sizeof kAssets - 1) != 0) return path;
  const char* base = SDL_GetBasePath();
  if (!base) return path;
  std::string candidate = std::string(base) + path;
  SDL_PathInfo info;
  // Otherwise the path is used as given, relative to the working folder.
  if (SDL_GetPathInfo(candidate.c_str(), &info) && info.type == SDL_PATHTYPE_FILE) return candidate;
  return path;
}

// Every shader source is read before any GL object is made, so a missing or unreadable file fails
// before any GL work. GL objects made before a later failure stay in g_chain for shader_chain_load
// to release.
bool load(const char* requested) {
  std::string path = resolve_path(requested);
  ShaderPresetDesc desc;
  if (!shader_preset_read(path.c_str(), &desc)) return false;
  std::string folder = shader_path_folder(path);
  int n = int(desc.passes.size());
  std::vector<std::string> sources(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    if (desc.passes[size_t(i)].shader_path.empty()) {
      fprintf(stderr, "shader%d attribute missing\n", i);
      return false;
    }
    std::string file = shader_path_join(folder, desc.passes[size_t(i)].shader_path);
    if (!shader_source_read(file.c_str(), &desc, &sources[size_t(i)])) return false;
  }
  // Passes are stored before their programs are built, so a build failure midway still leaves the
  // earlier programs, textures and framebuffers where release finds them.
  g_chain.passes.resize(size_t(n));
  for (int i = 0; i < n; i++) {
    GlPass& p = g_chain.passes[size_t(i)];
    p.desc = desc.passes[size_t(i)];
    p.program = build_program(sources[size_t(i)], p.desc.shader_path.c_str());
    if (!p.program) return false;
    p.texture = new_texture();
    gl.GenFramebuffers(1, &p.fbo);
  }
  g_chain.luts.resize(desc.luts.size());
  for (size_t i = 0; i < desc.luts.size(); i++) {
    g_chain.luts[i].desc = desc.luts[i];
    load_lut(g_chain.luts[i], folder);
  }
  shader_preset_clamp_parameters(&desc);
  g_chain.parameters = desc.parameters;
  g_chain.history_depth = 0;
  for (GlPass& p : g_chain.passes) {
    lookup_locations(p, n);
    // Depth is one more than the highest PrevN any pass samples: a pass using only Prev2Texture
    // gives depth 3, so three history textures are made.
    if (p.prev[0].texture >= 0 && g_chain.history_depth < 1) g_chain.history_depth = 1;
    for (int k = 1; k < kPrevGroups; k++)
      if (p.prev[k].texture >= 0 && g_chain.history_depth < k + 1) g_chain.history_depth = k + 1;
  }
  // The entries start at 0x0, so set_group skips them until draws have filled them.
  for (int k = 0; k < g_chain.history_depth; k++) g_chain.history[k] = HistoryEntry{new_texture(), 0, 0};
  gl.GenVertexArrays(1, &g_chain.vao);
  gl.GenBuffers(1, &g_chain.vbo);
  gl.BindBuffer(GL_ARRAY_BUFFER, g_chain.vbo);
  gl.BufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl.UseProgram(0);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  g_chain.frame_count = 0;
  g_chain.stats = ShaderChainStats{};
  g_chain.stats.passes = n;
  g_chain.stats.history_depth = g_chain.history_depth;
  return true;
}

// With the default scale type the last pass fills the viewport and the other passes scale the
// previous size. For example, source scale 2 on 320 gives 640, and absolute 256 gives 256. Results
// below 1, or NaN, give 1.
int output_side(ShaderScaleType type, float scale, int previous, int viewport, bool last) {
  double v;
  switch (type) {
    case ShaderScaleType::source: v = double(previous) * scale; break;
    case ShaderScaleType::viewport: v = double(viewport) * scale; break;
    case ShaderScaleType::absolute: v = scale; break;
    default: v = last ? double(viewport) : double(previous) * scale; break;
  }
  // Truncated, and kept to a texture the driver can make.
  if (!(v >= 1)) return 1;
  if (v > kMaxOutputSide) return kMaxOutputSide;
  return int(v);
}

struct Bound {
  GLuint texture;
  int width, height;
};

// unit is the next free texture unit, enabled lists the attribute arrays to disable after the
// draw, and coord_offset chooses between the plain and the flipped corners.
struct PassDrawState {
  int unit = 0;
  GLint enabled[64];
  int enabled_count = 0;
  uintptr_t coord_offset = 0;
};

void attribute(PassDrawState& s, GLint location, uintptr_t offset) {
  if (location < 0) return;
  gl.VertexAttribPointer(GLuint(location), 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void*>(offset));
  gl.EnableVertexAttribArray(GLuint(location));
  if (s.enabled_count < 64) s.enabled[s.enabled_count++] = location;
}

// A group whose picture does not exist yet (a texture of 0 or width 0, such as an unfilled history
// entry) is skipped; each group that samples takes the next unit.
void set_group(PassDrawState& s, const SamplerGroup& g, const Bound& b) {
  if (b.texture == 0 || b.width == 0) return;
  if (g.texture >= 0) {
    gl.ActiveTexture(GLenum(GL_TEXTURE0 + s.unit));
    gl.BindTexture(GL_TEXTURE_2D, b.texture);
    gl.Uniform1i(g.texture, s.unit);
    s.unit++;
  }
  if (g.input_size >= 0) gl.Uniform2f(g.input_size, float(b.width), float(b.height));
  if (g.texture_size >= 0) gl.Uniform2f(g.texture_size, float(b.width), float(b.height));
  attribute(s, g.tex_coord, s.coord_offset);
}

// sRGB takes precedence over float, and plain RGBA8 is the fallback. Reallocation happens only
// when the size or format changes, so steady frames reuse the texture; the pass's framebuffer is
// left bound.
void define_output(GlPass& p, int w, int h) {
  GLenum format = p.desc.srgb_framebuffer ? GL_SRGB8_ALPHA8 : p.desc.float_framebuffer ? GL_RGBA32F : GL_RGBA8;
  if (p.width == w && p.height == h && p.format == format) return;
  gl.BindTexture(GL_TEXTURE_2D, p.texture);
  GLenum type = format == GL_RGBA32F ? GL_FLOAT : GL_UNSIGNED_BYTE;
  gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(format), w, h, 0, GL_RGBA, type, nullptr);
  gl.BindFramebuffer(GL_FRAMEBUFFER, p.fbo);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.texture, 0);
  if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    fprintf(stderr, "[video] shader pass framebuffer %dx%d is incomplete\n", w, h);
  // Fits in 16 bits because output_side caps sides at 8192.
  p.width = uint16_t(w);
  p.height = uint16_t(h);
  p.format = format;
}

}  // namespace

bool shader_chain_load(const char* path) {
  // Releasing first keeps the old preset's objects from mixing with the new; releasing again on
  // failure frees partial objects and leaves loaded false.
  shader_chain_release();
  if (!load(path)) {
    shader_chain_release();
    return false;
  }
  g_chain.loaded = true;
  return true;
}

void shader_chain_release() {
  for (GlPass& p : g_chain.passes) {
    if (p.program) gl.DeleteProgram(p.program);
    if (p.texture) gl.DeleteTextures(1, &p.texture);
    if (p.fbo) gl.DeleteFramebuffers(1, &p.fbo);
  }
  for (GlLut& t : g_chain.luts)
    if (t.texture) gl.DeleteTextures(1, &t.texture);
  for (HistoryEntry& h : g_chain.history)
    if (h.texture) gl.DeleteTextures(1, &h.texture);
  if (g_chain.vbo) gl.DeleteBuffers(1, &g_chain.vbo);
  if (g_chain.vao) gl.DeleteVertexArrays(1, &g_chain.vao);
  // Resets loaded, the history depth, the frame count and the stats, along with the handles.
  g_chain = Chain{};
}

bool shader_chain_loaded() { return g_chain.loaded; }

ShaderChainStats shader_chain_stats() { return g_chain.stats; }

unsigned shader_chain_draw(unsigned texture, int tex_w, int tex_h, int x, int y, int w, int h, int drawable_w,
                           int drawable_h) {
  (void)drawable_w;  // the rectangle is placed by its top; only the height flips it
  // Without a preset nothing is drawn and the caller keeps uploading into the same texture.
  if (!g_chain.loaded) return texture;
  GLint previous_fbo = 0;
  // The caller's framebuffer is saved so that the last pass draws into it and it is bound again at
  // the end.
  gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_fbo);
  int n = int(g_chain.passes.size());
  // outputs[0] is the picture and outputs[i] is pass i's texture for every pass but the last,
  // which draws straight into the caller's framebuffer.
  Bound outputs[kShaderMaxPasses + 1];
  outputs[0] = {texture, tex_w, tex_h};
  gl.BindVertexArray(g_chain.vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, g_chain.vbo);
  int max_unit = 0;
  for (int i = 1; i <= n; i++) {
    GlPass& p = g_chain.passes[size_t(i - 1)];
    bool last = i == n;
    const Bound& in = outputs[i - 1];
    // For the last pass, w and h are the viewport; a middle pass with source scale 2 on a 256x224
    // picture gets 512x448.
    int ow = output_side(p.desc.scale_type_x, p.desc.scale_x, in.width, w, last);
    int oh = output_side(p.desc.scale_type_y, p.desc.scale_y, in.height, h, last);
    if (last) {
      gl.BindFramebuffer(GL_FRAMEBUFFER, GLuint(previous_fbo));
      // GL counts viewport rows from the bottom.
      gl.Viewport(x, drawable_h - (y + h), w, h);
    } else {
      define_output(p, ow, oh);
      gl.BindFramebuffer(GL_FRAMEBUFFER, p.fbo);
      gl.Viewport(0, 0, ow, oh);
      outputs[i] = {p.texture, ow, oh};
    }
    // sRGB encoding is turned on only for intermediate targets, never for the caller's
    // framebuffer.
    if (p.desc.srgb_framebuffer && !last) gl.Enable(GL_FRAMEBUFFER_SRGB);

    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, in.texture);
    // The preset's filter applies when given; otherwise only the last pass follows the
    // linear-filtering setting, and other passes use nearest. These settings are stored on the
    // input texture itself.
    GLint filter = p.desc.filter == ShaderFilter::linear    ? GL_LINEAR
                   : p.desc.filter == ShaderFilter::nearest ? GL_NEAREST
                   : (last && g_config.s.linear_filtering)  ? GL_LINEAR
                                                            : GL_NEAREST;
    GLint min = filter;
    if (p.desc.mipmap_input) {
      // Mipmaps are rebuilt on every draw because the input's contents change each frame.
      gl.GenerateMipmap(GL_TEXTURE_2D);
      min = filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    }
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
    GLint wrap = wrap_of(p.desc.wrap);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);

    gl.UseProgram(p.program);
    PassDrawState s;
    s.coord_offset = last ? kFlippedOffset : 0;
    // The input always takes unit 0, and every other group is numbered from unit 1.
    if (p.input.texture >= 0) gl.Uniform1i(p.input.texture, 0);
    s.unit = 1;
    if (p.input.input_size >= 0) gl.Uniform2f(p.input.input_size, float(in.width), float(in.height));
    if (p.input.texture_size >= 0) gl.Uniform2f(p.input.texture_size, float(in.width), float(in.height));
    attribute(s, p.input.tex_coord, s.coord_offset);
    if (p.output_size >= 0) gl.Uniform2f(p.output_size, float(ow), float(oh));
    if (p.frame_count >= 0) {
      unsigned fc = g_chain.frame_count;
      // FrameCount 1000 with frame_count_mod 60 gives 40.
      if (p.desc.frame_count_mod > 0) fc %= unsigned(p.desc.frame_count_mod);
      gl.Uniform1i(p.frame_count, GLint(fc));
    }
    if (p.frame_direction >= 0) gl.Uniform1i(p.frame_direction, 1);
    attribute(s, p.lut_tex_coord, s.coord_offset);
    attribute(s, p.vertex_coord, 0);
    set_group(s, p.orig, outputs[0]);
    for (int k = 0; k < g_chain.history_depth && k < kPrevGroups; k++) {
      const HistoryEntry& e = g_chain.history[k];
      set_group(s, p.prev[k], Bound{e.texture, e.width, e.height});
    }
    for (size_t t = 0; t < g_chain.luts.size(); t++) {
      if (p.lut[t] < 0 || !g_chain.luts[t].texture) continue;
      gl.ActiveTexture(GLenum(GL_TEXTURE0 + s.unit));
      gl.BindTexture(GL_TEXTURE_2D, g_chain.luts[t].texture);
      gl.Uniform1i(p.lut[t], s.unit);
      s.unit++;
    }
    // Pass k's output is outputs[k]; PassPrevk counts back from this pass, so for pass 3,
    // PassPrev1 is outputs[2] and PassPrev2 is outputs[1].
    for (int k = 1; k < i; k++) set_group(s, p.pass[k], outputs[k]);
    for (int k = 1; k < i; k++) set_group(s, p.pass_prev[k], outputs[i - k]);
    for (size_t q = 0; q < g_chain.parameters.size(); q++)
      if (p.parameter[q] >= 0) gl.Uniform1f(p.parameter[q], g_chain.parameters[q].value);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    for (int a = 0; a < s.enabled_count; a++) gl.DisableVertexAttribArray(GLuint(s.enabled[a]));
    if (p.desc.srgb_framebuffer && !last) gl.Disable(GL_FRAMEBUFFER_SRGB);
    // Records the highest unit used so the cleanup unbinds only units that were touched.
    if (s.unit > max_unit) max_unit = s.unit;
    // For the last pass the stats record the viewport size rather than ow and oh.
    g_chain.stats.pass_w[i - 1] = last ? w : ow;
    g_chain.stats.pass_h[i - 1] = last ? h : oh;
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, GLuint(previous_fbo));
  gl.UseProgram(0);
  // The picture texture goes back to the presenter (or the history ring) with
  // the edge clamping its plain picture program expects.
  gl.ActiveTexture(GL_TEXTURE0);
  // A pass may have given the picture repeat or border wrapping through wrap_of, so edge clamping
  // is restored here.
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  for (int u = max_unit - 1; u >= 0; u--) {
    gl.ActiveTexture(GLenum(GL_TEXTURE0 + u));
    gl.BindTexture(GL_TEXTURE_2D, 0);
  }
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl.BindVertexArray(0);
  unsigned next = texture;
  int depth = g_chain.history_depth;
  if (depth > 0) {
    // The oldest entry's texture goes back to the caller for the next
    // picture; the picture just drawn becomes the newest entry.
    next = g_chain.history[depth - 1].texture;
    // With depth 3 and entries [A, B, C], the caller gets C's texture back and the ring becomes
    // [picture, A, B], so the number of textures stays constant.
    for (int k = depth - 1; k > 0; k--) g_chain.history[k] = g_chain.history[k - 1];
    g_chain.history[0] = HistoryEntry{texture, tex_w, tex_h};
  }
  g_chain.frame_count++;
  g_chain.stats.frame_count = g_chain.frame_count;
  return next;
}
