/*
 * Implements the line-level TOML subset: cutting comments while respecting quoted strings,
 * trimming white space, and parsing basic strings, booleans, signed 64-bit decimals and unsigned
 * 32-bit addresses. It also quotes strings so the string parser reads them back unchanged, and
 * reads whole files. The single-value parsers write their output only on success and return false
 * otherwise, so a caller can skip a bad value and keep its old one.
 */
#include "mods/toml_subset.h"

#include <charconv>
#include <cstdio>
#include <limits>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Unsigned number in the base its prefix names, like C's base-0 rule.
bool parse_unsigned32(std::string_view text, uint32_t* out) {
  if (text.empty()) return false;
  unsigned base = 10;
  // Example: "0x1F" is hex 31 and "017" is octal 15. A lone "0" stays decimal because the prefix
  // checks need two characters, and "0x" with no digits is rejected.
  if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
    if (text.empty()) return false;
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  uint64_t v = 0;
  for (char c : text) {
    unsigned d;
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
    else return false;
    // Rejects digits beyond the base, such as '8' in octal or 'a' in decimal.
    if (d >= base) return false;
    v = v * base + d;
    // Checked after every digit. v is 64-bit and at most 2^32-1 before multiplying by at most 16,
    // so the product cannot overflow before the check.
    if (v > std::numeric_limits<uint32_t>::max()) return false;
  }
  *out = uint32_t(v);
  return true;
}

}  // namespace

std::string_view toml_strip_comment(std::string_view line) {
  bool in_string = false;
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    // A backslash matters only inside a string; outside one it is an ordinary character.
    if (in_string && c == '\\') {
      i++;
      continue;
    }
    if (c == '"') in_string = !in_string;
    else if (c == '#' && !in_string) return line.substr(0, i);
  }
  return line;
}

std::string_view toml_trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool toml_parse_string(std::string_view value, std::string* out) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
  std::string_view inner = value.substr(1, value.size() - 2);
  std::string text;
  text.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); i++) {
    char c = inner[i];
    if (c != '\\') {
      text.push_back(c);
      continue;
    }
    // A trailing backslash would have escaped the closing quote, so the value is rejected.
    if (i + 1 >= inner.size()) return false;  // would escape the closing quote
    switch (inner[++i]) {
      case '"': text.push_back('"'); break;
      case '\\': text.push_back('\\'); break;
      case 'n': text.push_back('\n'); break;
      case 'r': text.push_back('\r'); break;
      case 't': text.push_back('\t'); break;
      default: return false;
    }
  }
  *out = std::move(text);
  return true;
}

bool toml_parse_bool(std::string_view value, bool* out) {
  // Only lower-case true and false are accepted.
  if (value == "true") *out = true;
  else if (value == "false") *out = false;
  else return false;
  return true;
}

bool toml_parse_int64(std::string_view value, int64_t* out) {
  // from_chars takes a minus sign but not a plus sign.
  if (!value.empty() && value[0] == '+') {
    value.remove_prefix(1);
    if (!value.empty() && value[0] == '-') return false;
  }
  if (value.empty()) return false;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v, 10);
  // The whole text must be used, so "12abc" fails. A value outside the 64-bit range fails through
  // ec.
  if (ec != std::errc() || end != value.data() + value.size()) return false;
  *out = v;
  return true;
}

bool toml_parse_address(std::string_view value, uint32_t* out) {
  // The quotes are removed without handling escapes, so any backslash inside makes the digit loop
  // fail.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return parse_unsigned32(value, out);
}

bool toml_parse_address_pair(std::string_view text, uint32_t* address, uint32_t* value) {
  // Split at the first '='; both sides are trimmed and parsed as unsigned numbers, and address may
  // already be written when value fails.
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  return parse_unsigned32(toml_trim(text.substr(0, eq)), address) &&
         parse_unsigned32(toml_trim(text.substr(eq + 1)), value);
}

std::string toml_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    // Escapes exactly the five characters toml_parse_string decodes; everything else is copied
    // byte for byte.
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

bool toml_read_file(const std::string& path, std::string* text) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  text->clear();
  char buffer[8192];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}
