// The preset reader: key = value lines like config.ini's, a pass count first,
// then numbered pass keys, lookup textures and parameter overrides.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config/config_keys.h"
#include "host/video/shader_preset.h"
#include "platform/files.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Strips blanks from both ends, and also a trailing '\n', so "  x = 1\r" gives "x = 1".
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Strips one pair of double quotes only when the value both starts and ends with one, so a lone
// '"' or "\"a" stays as written.
std::string_view unquote(std::string_view v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

// Text that config_parse_bool does not recognise counts as false, the same as an explicit off.
bool parse_bool(const std::string& v) {
  bool on = false;
  return config_parse_bool(v.c_str(), &on) && on;
}

// Non-numeric text parses as 0, and text after a number is ignored, so "1.5x" gives 1.5.
float parse_float(const std::string& v) { return strtof(v.c_str(), nullptr); }

// Any other word, including an empty value, gives clamp_to_border.
ShaderWrap parse_wrap(const std::string& v) {
  if (v == "repeat") return ShaderWrap::repeat;
  if (v == "clamp_to_edge" || v == "clamp") return ShaderWrap::clamp_to_edge;
  return ShaderWrap::clamp_to_border;
}

// Unrecognised or empty text gives deflt rather than failing the preset.
ShaderScaleType parse_scale_type(const std::string& v) {
  if (v == "source") return ShaderScaleType::source;
  if (v == "viewport") return ShaderScaleType::viewport;
  if (v == "absolute") return ShaderScaleType::absolute;
  return ShaderScaleType::deflt;
}

// key == prefix + N with N a decimal pass index below count and nothing after.
bool pass_key(std::string_view key, std::string_view prefix, int count, int* pass) {
  // A bare prefix with no digits is rejected, so "shader" alone never names a pass.
  if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) return false;
  std::string_view digits = key.substr(prefix.size());
  // At most three digits, so n cannot overflow; "shader0123" is refused.
  if (digits.size() > 3) return false;
  int n = 0;
  for (char c : digits) {
    // Any non-digit rejects the key, which is why the order of checks in apply_pass_key does not
    // matter: "scale_type_x0" fails the "scale" and "scale_type" prefixes on '_' and matches only
    // "scale_type_x".
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  // Pass numbers count from zero; with shaders = 2, "shader2" is not a pass key.
  if (n >= count) return false;
  *pass = n;
  return true;
}

ShaderParameter* find_parameter(ShaderPresetDesc* p, std::string_view name) {
  for (ShaderParameter& q : p->parameters)
    if (q.name == name) return &q;
  return nullptr;
}

// A repeated name returns the existing entry; null only when the list is full.
ShaderParameter* add_parameter(ShaderPresetDesc* p, std::string_view name) {
  if (ShaderParameter* q = find_parameter(p, name)) return q;
  if (int(p->parameters.size()) >= kShaderMaxParameters) {
    fprintf(stderr, "Too many shader parameters; '%.*s' ignored\n", int(name.size()), name.data());
    return nullptr;
  }
  p->parameters.push_back(ShaderParameter{});
  p->parameters.back().name = std::string(name);
  return &p->parameters.back();
}

// Calls f with each trimmed, non-empty name of a ';'-separated list; "a; ;b;" yields "a" then "b".
template <typename F>
void for_each_name(std::string_view list, F&& f) {
  size_t i = 0;
  // Using <= also visits the segment after the last ';'; once i passes the end the loop stops.
  while (i <= list.size()) {
    size_t j = list.find(';', i);
    if (j == std::string_view::npos) j = list.size();
    std::string_view name = trim(list.substr(i, j - i));
    if (!name.empty()) f(name);
    i = j + 1;
  }
}

// The per-pass keys; false when key is none of them.
bool apply_pass_key(ShaderPresetDesc* p, const std::string& key, const std::string& value) {
  int count = int(p->passes.size()), n = 0;
  if (pass_key(key, "filter_linear", count, &n)) {
    p->passes[n].filter = parse_bool(value) ? ShaderFilter::linear : ShaderFilter::nearest;
  } else if (pass_key(key, "scale_type", count, &n)) {
    // The shared key sets both axes; a later scale_type_x or scale_type_y line still overrides one
    // axis, since lines apply in file order.
    p->passes[n].scale_type_x = p->passes[n].scale_type_y = parse_scale_type(value);
  } else if (pass_key(key, "scale_type_x", count, &n)) {
    p->passes[n].scale_type_x = parse_scale_type(value);
  } else if (pass_key(key, "scale_type_y", count, &n)) {
    p->passes[n].scale_type_y = parse_scale_type(value);
  } else if (pass_key(key, "scale", count, &n)) {
    p->passes[n].scale_x = p->passes[n].scale_y = parse_float(value);
  } else if (pass_key(key, "scale_x", count, &n)) {
    p->passes[n].scale_x = parse_float(value);
  } else if (pass_key(key, "scale_y", count, &n)) {
    p->passes[n].scale_y = parse_float(value);
  } else if (pass_key(key, "shader", count, &n)) {
    // The path is stored as written; nothing joins it with the preset's folder here.
    p->passes[n].shader_path = value;
  } else if (pass_key(key, "wrap_mode", count, &n)) {
    p->passes[n].wrap = parse_wrap(value);
  } else if (pass_key(key, "mipmap_input", count, &n)) {
    p->passes[n].mipmap_input = parse_bool(value);
  } else if (pass_key(key, "frame_count_mod", count, &n)) {
    p->passes[n].frame_count_mod = atoi(value.c_str());
  } else if (pass_key(key, "float_framebuffer", count, &n)) {
    p->passes[n].float_framebuffer = parse_bool(value);
  } else if (pass_key(key, "srgb_framebuffer", count, &n)) {
    p->passes[n].srgb_framebuffer = parse_bool(value);
  } else if (pass_key(key, "alias", count, &n)) {
    // Named pass outputs are not offered; the key is accepted so presets load.
  } else {
    return false;
  }
  return true;
}

// Only LUTs already declared by the textures line are searched, so a LUT's keys are recognised
// only after that line.
bool apply_lut_key(ShaderPresetDesc* p, const std::string& key, const std::string& value) {
  for (ShaderLutDesc& t : p->luts) {
    if (key == t.name) {
      t.path = value;
    } else if (key.size() > t.name.size() && key.compare(0, t.name.size(), t.name) == 0) {
      std::string_view rest = std::string_view(key).substr(t.name.size());
      if (rest == "_wrap_mode")
        t.wrap = parse_wrap(value);
      else if (rest == "_mipmap")
        t.mipmap = parse_bool(value);
      else if (rest == "_linear")
        t.linear = parse_bool(value);
      else
        continue;
    } else {
      continue;
    }
    return true;
  }
  return false;
}

}  // namespace

// Replaces whatever out held; returns false only when the first key/value line is not a valid
// "shaders" count. Bad later lines are reported and skipped.
bool shader_preset_parse_text(const char* name, std::string_view text, ShaderPresetDesc* out) {
  *out = ShaderPresetDesc{};
  bool counted = false;
  int line_no = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    line_no++;
    // A '#' anywhere, even inside a quoted value, starts a comment, so the rest of the line is
    // dropped before splitting on '='.
    size_t hash = raw.find('#');
    std::string_view line = trim(hash == std::string_view::npos ? raw : raw.substr(0, hash));
    if (line.empty()) continue;
    // Only the first '=' splits, so a value may itself contain '='.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      fprintf(stderr, "%s:%d: Expecting key=value\n", name, line_no);
      continue;
    }
    std::string key(trim(line.substr(0, eq)));
    std::string value(unquote(trim(line.substr(eq + 1))));
    // A NUL would cut the key or value short for every C-string consumer.
    if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) {
      fprintf(stderr, "%s:%d: Unknown key '%s'\n", name, line_no, key.c_str());
      continue;
    }
    // The count must be the first key because every pass key needs passes already sized.
    if (!counted) {
      if (key != "shaders") {
        fprintf(stderr, "%s:%d: Expecting 'shaders'\n", name, line_no);
        return false;
      }
      int n = atoi(value.c_str());
      // A count outside 1..kShaderMaxPasses, including text atoi reads as 0, fails the preset with
      // no message.
      if (n < 1 || n > kShaderMaxPasses) return false;
      out->passes.resize(size_t(n));
      counted = true;
      continue;
    }
    // Pass keys are tried first, so a LUT or parameter named like a pass key is never reached.
    if (apply_pass_key(out, key, value)) continue;
    if (key == "textures") {
      // Only the first textures line declares LUTs; repeats and names beyond kShaderMaxLuts are
      // dropped silently.
      if (!out->textures_seen) {
        out->textures_seen = true;
        for_each_name(value, [&](std::string_view n) {
          if (int(out->luts.size()) >= kShaderMaxLuts) return;
          for (const ShaderLutDesc& t : out->luts)
            if (t.name == n) return;
          out->luts.push_back(ShaderLutDesc{});
          out->luts.back().name = std::string(n);
        });
      }
      continue;
    }
    if (key == "parameters") {
      for_each_name(value, [&](std::string_view n) { add_parameter(out, n); });
      continue;
    }
    if (apply_lut_key(out, key, value)) continue;
    if (ShaderParameter* q = find_parameter(out, key)) {
      q->value = parse_float(value);
      q->set_by_preset = true;
      continue;
    }
    fprintf(stderr, "%s:%d: Unknown key '%s'\n", name, line_no, key.c_str());
  }
  if (!counted) fprintf(stderr, "%s:%d: Expecting 'shaders'\n", name, line_no > 0 ? line_no : 1);
  return counted;
}

// A ".glsl" path becomes a one-pass preset whose shader path is the bare file name, e.g.
// "shaders/crt.glsl" gives "crt.glsl".
bool shader_preset_read(const char* path, ShaderPresetDesc* out) {
  *out = ShaderPresetDesc{};
  size_t len = strlen(path);
  if (len >= 5 && strcmp(path + len - 5, ".glsl") == 0) {
    out->passes.resize(1);
    out->passes[0].shader_path = std::string(path).substr(shader_path_folder(path).size());
    return true;
  }
  std::vector<uint8_t> bytes;
  // Read and parse failures share one message, and out is reset so it is never left half-filled.
  if (platform_read_file(path, kShaderFileMax, &bytes) != ReadStatus::ok ||
      !shader_preset_parse_text(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                out)) {
    fprintf(stderr, "Unable to read file '%s'\n", path);
    *out = ShaderPresetDesc{};
    return false;
  }
  return true;
}

// Keeps the trailing separator: "a/b/c.glslp" gives "a/b/", and a bare file name gives an empty
// folder.
std::string shader_path_folder(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string shader_path_join(std::string_view folder, std::string_view relative) {
  // A leading '/' or '\\', or ':' as the second character as in a drive letter, counts as absolute
  // and is returned unchanged; otherwise the folder, which already ends in a separator, is
  // prefixed.
  bool absolute = !relative.empty() && (relative[0] == '/' || relative[0] == '\\' ||
                                        (relative.size() > 1 && relative[1] == ':'));
  if (absolute) return std::string(relative);
  return std::string(folder) + std::string(relative);
}

void shader_preset_clamp_parameters(ShaderPresetDesc* preset) {
  // A NaN value compares false both ways and passes through unchanged.
  for (ShaderParameter& q : preset->parameters) {
    if (q.value > q.maximum) q.value = q.maximum;
    if (q.value < q.minimum) q.value = q.minimum;  // last, so an inverted range gives the minimum
  }
}
