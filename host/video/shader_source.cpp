// Shader sources: include lines expanded in place, parameter pragmas turned
// into preset parameters, everything else kept for the GLSL compiler.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/video/shader_preset.h"
#include "platform/files.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view skip_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

// The next blank-separated word, or the text between double quotes.
std::string_view next_token(std::string_view* s) {
  *s = skip_blanks(*s);
  // An empty token marks the end of input; callers treat an empty name as absent.
  if (s->empty()) return {};
  // An unterminated quote takes everything to the end as the token.
  if (s->front() == '"') {
    size_t end = s->find('"', 1);
    std::string_view t = s->substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    s->remove_prefix(end == std::string_view::npos ? s->size() : end + 1);
    return t;
  }
  size_t end = 0;
  while (end < s->size() && !is_blank((*s)[end])) end++;
  std::string_view t = s->substr(0, end);
  s->remove_prefix(end);
  return t;
}

float token_float(std::string_view t) {
  // The copy gives strtof the terminator a view lacks; an empty or non-numeric token reads as 0.
  std::string owned(t);
  return strtof(owned.c_str(), nullptr);
}

// "#pragma parameter NAME "Description" default minimum maximum [step]"
void apply_parameter_pragma(std::string_view rest, ShaderPresetDesc* preset) {
  // Tokens after the maximum, such as a step, are ignored, and missing numbers read as 0.
  std::string_view name = next_token(&rest);
  if (name.empty()) return;
  next_token(&rest);  // description
  float def = token_float(next_token(&rest));
  float lo = token_float(next_token(&rest));
  float hi = token_float(next_token(&rest));
  ShaderParameter* q = nullptr;
  for (ShaderParameter& p : preset->parameters)
    if (p.name == name) q = &p;
  if (!q) {
    if (int(preset->parameters.size()) >= kShaderMaxParameters) {
      fprintf(stderr, "Too many shader parameters; '%.*s' ignored\n", int(name.size()), name.data());
      return;
    }
    preset->parameters.push_back(ShaderParameter{});
    q = &preset->parameters.back();
    q->name = std::string(name);
  }
  if (!q->set_by_preset) q->value = def;
  q->minimum = lo;
  q->maximum = hi;
}

bool read_text(const char* path, std::string* text) {
  std::vector<uint8_t> bytes;
  if (platform_read_file(path, kShaderFileMax, &bytes) != ReadStatus::ok) return false;
  text->assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

bool shader_source_expand(const char* path, std::string_view text, ShaderPresetDesc* preset, std::string* out,
                          int depth) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    // The directive must start in the first column; an indented include passes through as text.
    if (line.substr(0, 8) == "#include") {
      std::string_view rest = line.substr(8);
      while (!rest.empty() && (rest.back() == '\n' || is_blank(rest.back()))) rest.remove_suffix(1);
      std::string name(next_token(&rest));
      // Names resolve against the including file's folder, so nested includes resolve from their
      // own file.
      std::string included = shader_path_join(shader_path_folder(path), name);
      std::string body;
      // Checked before reading, so a chain of includes, including a file that includes itself,
      // stops at kShaderIncludeDepth levels.
      if (depth + 1 >= kShaderIncludeDepth) {
        fprintf(stderr, "Unable to read file '%s'\n", included.c_str());
        return false;
      }
      if (name.empty() || !read_text(included.c_str(), &body)) {
        fprintf(stderr, "Unable to read file '%s'\n", included.c_str());
        return false;
      }
      if (!shader_source_expand(included.c_str(), body, preset, out, depth + 1)) return false;
      // The include line's own newline is not copied, so one is added only when the included body
      // did not end with one.
      if (!out->empty() && out->back() != '\n') out->push_back('\n');
      continue;
    }
    if (line.substr(0, 8) == "#pragma ") {
      std::string_view rest = skip_blanks(line.substr(8));
      if (rest.substr(0, 9) == "parameter") {
        rest.remove_prefix(9);
        while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
        apply_parameter_pragma(rest, preset);
        continue;
      }
    }
    out->append(line);
  }
  return true;
}

bool shader_source_read(const char* path, ShaderPresetDesc* preset, std::string* out) {
  // preset is not cleared, so parameters accumulate across files and keep values the preset set.
  out->clear();
  std::string text;
  if (!read_text(path, &text)) {
    fprintf(stderr, "Unable to read file '%s'\n", path);
    return false;
  }
  if (!shader_source_expand(path, text, preset, out, 0)) return false;
  if (out->empty()) {
    fprintf(stderr, "Couldn't read shader in file '%s'\n", path);
    return false;
  }
  return true;
}
