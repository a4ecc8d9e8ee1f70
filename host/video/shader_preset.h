#pragma once
// Shader presets as text: the preset file (a pass count and numbered per-pass
// keys, lookup textures, parameter overrides) and the shader sources with
// their includes and parameter pragmas. Nothing here touches OpenGL, so the
// readers can be tested and fuzzed on their own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kShaderMaxPasses = 20;
constexpr int kShaderMaxLuts = 10;
constexpr int kShaderMaxParameters = 128;  // more are refused with a message
constexpr int kShaderIncludeDepth = 16;     // stops include cycles
constexpr size_t kShaderFileMax = 4u << 20;  // larger preset/shader files are not read

enum class ShaderFilter : uint8_t { unset, nearest, linear };
enum class ShaderScaleType : uint8_t { deflt, source, viewport, absolute };
enum class ShaderWrap : uint8_t { clamp_to_border, clamp_to_edge, repeat };

struct ShaderPassDesc {
  std::string shader_path;  // as written, relative to the preset
  ShaderFilter filter = ShaderFilter::unset;
  ShaderScaleType scale_type_x = ShaderScaleType::deflt;
  ShaderScaleType scale_type_y = ShaderScaleType::deflt;
  float scale_x = 1.0f;
  float scale_y = 1.0f;
  ShaderWrap wrap = ShaderWrap::clamp_to_border;
  bool mipmap_input = false;
  int frame_count_mod = 0;  // 0: FrameCount is not reduced
  bool float_framebuffer = false;
  bool srgb_framebuffer = false;
};

struct ShaderLutDesc {
  std::string name;
  std::string path;  // relative to the preset
  ShaderWrap wrap = ShaderWrap::clamp_to_border;
  bool linear = false;
  bool mipmap = false;
};

struct ShaderParameter {
  std::string name;
  float value = 0.0f;
  bool set_by_preset = false;
  float minimum = -3.402823466e38f;  // no range until a pragma gives one
  float maximum = 3.402823466e38f;
};

struct ShaderPresetDesc {
  std::vector<ShaderPassDesc> passes;
  std::vector<ShaderLutDesc> luts;
  std::vector<ShaderParameter> parameters;
  bool textures_seen = false;  // only the first `textures` line counts
};

// Parses preset text read from a file called name (name only labels the
// messages). False when the first key is not a pass count of 1..20.
bool shader_preset_parse_text(const char* name, std::string_view text, ShaderPresetDesc* out);
// Reads a preset file; a path ending in ".glsl" is a single-pass preset of
// that shader. Prints "Unable to read file '%s'\n" on failure.
bool shader_preset_read(const char* path, ShaderPresetDesc* out);

// Folder part of a path with its trailing slash ("" for a bare name), and a
// path taken relative to such a folder (absolute paths stay as they are).
std::string shader_path_folder(std::string_view path);
std::string shader_path_join(std::string_view folder, std::string_view relative);

// One shader's text with its includes expanded (relative to the including
// file) and its parameter pragmas applied to the preset's parameter list;
// every other line is kept. False with "Unable to read file '%s'\n" for an
// unreadable file, "Couldn't read shader in file '%s'\n" for an empty result.
bool shader_source_read(const char* path, ShaderPresetDesc* preset, std::string* out);
// The same on text that was read from path (includes are still read from
// files). False only when an include fails.
bool shader_source_expand(const char* path, std::string_view text, ShaderPresetDesc* preset, std::string* out,
                          int depth);

// Clamps every parameter to its range (below the minimum gives the minimum).
void shader_preset_clamp_parameters(ShaderPresetDesc* preset);

// A decoded lookup texture: RGBA with 8-bit channels, rows top to bottom.
struct ShaderImage {
  int width = 0, height = 0;
  int channels = 0;  // as stored in the file: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
  std::vector<uint8_t> rgba;
};
// Lookup textures are small tiles and tables; the caps keep a few bytes of
// header from claiming gigabytes.
constexpr int kShaderImageMaxSide = 4096;
constexpr long kShaderImageMaxPixels = 4l << 20;
constexpr size_t kShaderImageFileMax = 64u << 20;

// Decodes PNG, TGA or BMP bytes; false for anything else, or for an
// image past the caps above.
bool shader_image_decode(const uint8_t* data, size_t size, ShaderImage* out);
bool shader_image_load(const char* path, ShaderImage* out);
