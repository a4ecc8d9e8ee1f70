// Reading ZIP archives in memory: the central directory, entry names and
// each entry's data. Sizes come from the central directory; the declared
// sizes are never trusted for allocation beyond what real data fills.
#include <algorithm>
#include <cstdio>
#include <set>
#include <zlib.h>

#include "mods/archive.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kEndSearch = 65557;  // end record plus the longest comment
constexpr unsigned kUnixHost = 3;
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixSymlink = 0120000;

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool fail(std::string* error, std::string message) {
  *error = std::move(message);
  return false;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Splits a name into its lexically normalised components; trailing tells
// whether the normal form ends in a separator.
void normalise(std::string_view name, std::vector<std::string_view>* out, bool* trailing) {
  out->clear();
  *trailing = false;
  size_t start = 0;
  while (true) {
    size_t slash = name.find_first_of("/\\", start);
    bool last = slash == std::string_view::npos;
    std::string_view part = name.substr(start, last ? std::string_view::npos : slash - start);
    if (part.empty() || part == ".") {
      if (last && start > 0) *trailing = true;
    } else if (part == ".." && !out->empty() && out->back() != "..") {
      out->pop_back();
      if (last) *trailing = true;
    } else {
      out->push_back(part);
      if (last) *trailing = false;
    }
    if (last) break;
    start = slash + 1;
  }
  if (out->empty()) *trailing = false;  // written as "."
}

// Two names that would land on the same file: the same components, letter
// case aside (the players' file systems mostly ignore case).
std::string collision_key(std::string_view name) {
  std::vector<std::string_view> parts;
  bool trailing;
  normalise(name, &parts, &trailing);
  std::string key;
  for (std::string_view p : parts) {
    if (!key.empty()) key.push_back('/');
    for (char c : p) key.push_back(ascii_lower(c));
  }
  return key;
}

bool inflate_raw(const uint8_t* in, size_t in_size, uint32_t expected, std::vector<uint8_t>* out) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  // The declared size bounds the output; the buffer grows only as real data
  // arrives, so a tiny archive declaring a huge entry costs nothing.
  size_t limit = size_t(expected) + 1;
  out->assign(std::min<size_t>(limit, 1 << 16), 0);
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = uInt(in_size);
  size_t produced = 0;
  int status = Z_OK;
  while (true) {
    if (produced == out->size()) {
      if (out->size() == limit) break;
      out->resize(std::min(limit, out->size() * 2));
    }
    z.next_out = out->data() + produced;
    z.avail_out = uInt(out->size() - produced);
    status = inflate(&z, Z_NO_FLUSH);
    produced = out->size() - z.avail_out;
    if (status != Z_OK) break;
  }
  inflateEnd(&z);
  out->resize(produced);
  return status == Z_STREAM_END && produced == expected;
}

}  // namespace

bool is_safe_archive_path(std::string_view name) {
  if (name.empty() || name.size() > kArchiveMaxNameBytes) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')) && name[1] == ':')
    return false;
  // A NUL would cut the name short at the file system; a colon elsewhere
  // names an alternate data stream on Windows.
  if (name.find('\0') != std::string_view::npos || name.find(':') != std::string_view::npos) return false;
  std::vector<std::string_view> parts;
  bool trailing;
  normalise(name, &parts, &trailing);
  if (parts.empty() || trailing) return false;
  for (std::string_view p : parts)
    if (p == "..") return false;
  return true;
}

bool read_zip_directory(const std::vector<uint8_t>& bytes, std::vector<ArchiveEntry>* entries, std::string* error) {
  entries->clear();
  const size_t size = bytes.size();
  const uint8_t* data = bytes.data();
  if (size < kEndSize) return fail(error, "not a ZIP archive");
  size_t lowest = size > kEndSearch ? size - kEndSearch : 0;
  size_t end = SIZE_MAX;
  for (size_t at = size - kEndSize + 1; at-- > lowest;)
    if (get32(data + at) == kEndSignature) {
      end = at;
      break;
    }
  if (end == SIZE_MAX) return fail(error, "ZIP end record is missing");
  uint32_t count = get16(data + end + 10);
  uint64_t directory_size = get32(data + end + 12);
  uint64_t directory_offset = get32(data + end + 16);
  if (count > kArchiveMaxEntries || directory_offset + directory_size > size)
    return fail(error, "ZIP central directory is invalid");

  std::set<std::string> seen;
  uint64_t expanded = 0;
  uint64_t at = directory_offset;
  for (uint32_t i = 0; i < count; i++) {
    if (at + kCentralSize > size || get32(data + at) != kCentralSignature)
      return fail(error, "ZIP entry record is invalid");
    const uint8_t* h = data + at;
    uint16_t flags = get16(h + 8);
    uint16_t method = get16(h + 10);
    if (flags & 1) return fail(error, "encrypted ZIP entries are not supported");
    if (method != 0 && method != 8) return fail(error, "ZIP compression method is not supported");
    uint16_t name_length = get16(h + 28);
    uint64_t next = at + kCentralSize + name_length + get16(h + 30) + get16(h + 32);
    if (next > size) return fail(error, "ZIP entry name is truncated");

    std::string name(reinterpret_cast<const char*>(h + kCentralSize), name_length);
    for (char& c : name)
      if (c == '\\') c = '/';
    std::string shown = name;
    bool is_directory = !name.empty() && name.back() == '/';
    if (is_directory) name.pop_back();
    if (!is_safe_archive_path(name)) return fail(error, "unsafe ZIP path: " + shown);
    // A link would be extracted as a plain file holding its target's name:
    // not what its author meant, so it is refused instead.
    uint32_t external = get32(h + 38);
    if ((get16(h + 4) >> 8) == kUnixHost && ((external >> 16) & kUnixTypeMask) == kUnixSymlink)
      return fail(error, "ZIP symbolic link entries are not supported: " + shown);
    // Two entries for one file: a checker reading the first and an
    // extractor keeping the last would disagree about the package.
    if (!seen.insert(collision_key(name)).second) return fail(error, "duplicate ZIP entry name: " + shown);

    expanded += get32(h + 24);
    if (expanded > kArchiveMaxExpanded) return fail(error, "expanded archive exceeds the size limit");
    entries->push_back(ArchiveEntry{std::move(name), method, get32(h + 16), get32(h + 20), get32(h + 24),
                                    get32(h + 42), is_directory});
    at = next;
  }
  return true;
}

bool read_archive_entry(const std::vector<uint8_t>& bytes, const ArchiveEntry& entry, std::vector<uint8_t>* out,
                        std::string* error) {
  const size_t size = bytes.size();
  uint64_t local = entry.local_header_offset;
  if (local + kLocalSize > size || get32(bytes.data() + local) != kLocalSignature)
    return fail(error, "ZIP local entry is invalid");
  const uint8_t* h = bytes.data() + local;
  uint64_t start = local + kLocalSize + get16(h + 26) + get16(h + 28);
  if (start + entry.compressed_size > size) return fail(error, "ZIP entry payload is invalid");
  const uint8_t* payload = bytes.data() + start;
  if (entry.method == 8) {
    if (!inflate_raw(payload, entry.compressed_size, entry.uncompressed_size, out))
      return fail(error, "cannot inflate ZIP entry: " + entry.name);
  } else {
    if (entry.compressed_size != entry.uncompressed_size) return fail(error, "stored ZIP entry has inconsistent size");
    out->assign(payload, payload + entry.compressed_size);
  }
  if (uint32_t(crc32_z(crc32_z(0, nullptr, 0), out->data(), out->size())) != entry.crc32)
    return fail(error, "ZIP entry checksum failed: " + entry.name);
  return true;
}
