// Feeds arbitrary bytes to the shader preset reader and, as if they were a
// shader, to the source reader (include lines point at nothing here), and
// checks what both promise: a preset that reads has 1..20 passes, at most 10
// lookup textures and distinct parameter names; a source keeps no parameter
// pragma and never grows without an include. Run with -close_fd_mask=2 to
// keep the readers' complaints out of the log.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "host/video/shader_preset.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  fprintf(stderr, "FUZZ: %s for:\n", what);
  fwrite(text.data(), 1, text.size(), stderr);
  abort();
}

void check_parameters(const ShaderPresetDesc& p, std::string_view text) {
  if (p.parameters.size() > size_t(kShaderMaxParameters)) fail("too many parameters", text);
  std::set<std::string> names;
  for (const ShaderParameter& q : p.parameters) {
    if (q.name.empty()) fail("an unnamed parameter", text);
    if (!names.insert(q.name).second) fail("a parameter listed twice", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ShaderPresetDesc preset;
  if (shader_preset_parse_text("fuzz.glslp", text, &preset)) {
    if (preset.passes.empty() || preset.passes.size() > size_t(kShaderMaxPasses)) fail("a pass count out of range", text);
    if (preset.luts.size() > size_t(kShaderMaxLuts)) fail("too many lookup textures", text);
    for (const ShaderLutDesc& t : preset.luts)
      if (t.name.empty()) fail("an unnamed lookup texture", text);
    check_parameters(preset, text);
  } else if (!preset.passes.empty()) {
    fail("a failed preset kept passes", text);
  }

  std::string out;
  bool ok = shader_source_expand("/nonexistent-fuzz-dir/fuzz.glsl", text, &preset, &out, 0);
  check_parameters(preset, text);
  if (ok && out.size() > text.size()) fail("the source grew without an include", text);
  if (out.find("#pragma parameter") == 0 || out.find("\n#pragma parameter") != std::string::npos)
    fail("a parameter pragma reached the compiler", text);
  shader_preset_clamp_parameters(&preset);
  for (const ShaderParameter& q : preset.parameters)
    if (q.minimum <= q.maximum && (q.value < q.minimum || q.value > q.maximum)) fail("a value outside its range", text);
  return 0;
}
