#pragma once
// Archives for the installer tests: built with the project's ZIP writer,
// then bent where a case needs a structure to lie.
#include <cstdint>
#include <string>
#include <vector>

#include "mods/zip_writer.h"

namespace zipfix {

inline std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

inline ZipWriteEntry file(const std::string& name, const std::string& text, bool deflate = true) {
  return ZipWriteEntry{name, bytes(text), deflate, 0};
}

inline uint32_t get32(const std::vector<uint8_t>& z, size_t at) {
  return uint32_t(z[at]) | uint32_t(z[at + 1]) << 8 | uint32_t(z[at + 2]) << 16 | uint32_t(z[at + 3]) << 24;
}
inline void set16(std::vector<uint8_t>& z, size_t at, uint32_t v) {
  z[at] = uint8_t(v);
  z[at + 1] = uint8_t(v >> 8);
}
inline void set32(std::vector<uint8_t>& z, size_t at, uint32_t v) {
  set16(z, at, v & 0xFFFF);
  set16(z, at + 2, v >> 16);
}

// Offsets of the end record (the writer adds no comment), the i-th central
// directory header and the i-th local header.
inline size_t end_record(const std::vector<uint8_t>& z) { return z.size() - 22; }
inline size_t central(const std::vector<uint8_t>& z, int index) {
  size_t at = get32(z, end_record(z) + 16);
  for (int i = 0; i < index; i++)
    at += 46 + (z[at + 28] | z[at + 29] << 8) + (z[at + 30] | z[at + 31] << 8) + (z[at + 32] | z[at + 33] << 8);
  return at;
}
inline size_t local(const std::vector<uint8_t>& z, int index) { return get32(z, central(z, index) + 42); }

}  // namespace zipfix
