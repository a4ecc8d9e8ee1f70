/*
 * Stores the last accepted ROM path as a one-line rom.cfg beside the executable. Reading takes
 * only the first line, after any UTF-8 byte-order mark, and rejects lines that cannot be a path;
 * writing refuses paths that would not read back whole and replaces the file atomically.
 */
#include "host/rom/rom_cfg.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/config/cmdline.h"
#include "platform/files.h"

namespace {

// rom.cfg holds one path; anything much longer is not ours.
constexpr size_t kRomCfgReadMax = 1u << 20;

}  // namespace

void rom_cfg_location(char* out, size_t cap) {
  // When exe_dir_path fails, the bare name is used, relative to the current directory.
  if (!exe_dir_path("rom.cfg", out, cap)) snprintf(out, cap, "rom.cfg");
}

bool rom_cfg_read(char* out, size_t cap) {
  if (cap) out[0] = 0;
  char location[kLaunchPathMax + 1];
  rom_cfg_location(location, sizeof location);
  std::vector<uint8_t> bytes;
  ReadStatus status = platform_read_file(location, kRomCfgReadMax, &bytes);
  // A missing file is the normal first-run case and stays silent; other read failures get a
  // message.
  if (status == ReadStatus::missing) return false;
  if (status != ReadStatus::ok) {
    fprintf(stderr, "[Launcher] Ignoring %s: it cannot be read\n", location);
    return false;
  }
  size_t begin = 0;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) begin = 3;
  // The line runs to the first \n or the end of the file, then trailing \r bytes are dropped, so
  // "C:\a.sfc\r\n" yields "C:\a.sfc".
  size_t end = begin;
  while (end < bytes.size() && bytes[end] != '\n') end++;
  while (end > begin && bytes[end - 1] == '\r') end--;
  std::string line(bytes.begin() + static_cast<long>(begin), bytes.begin() + static_cast<long>(end));
  if (line.empty()) return false;
  // Room is needed for the terminator: with cap 10 the line may hold 9 bytes.
  if (line.size() + 1 > cap) {
    fprintf(stderr, "[Launcher] Ignoring %s: its first line is longer than %zu characters\n", location,
            cap - 1);
    return false;
  }
  for (unsigned char c : line) {
    // NUL is checked before the wider control range so it gets its own message.
    if (c == 0) {
      fprintf(stderr, "[Launcher] Ignoring %s: its first line contains a NUL byte\n", location);
      return false;
    }
    if (c < 0x20 || c == 0x7F) {
      fprintf(stderr, "[Launcher] Ignoring %s: its first line is not a file path\n", location);
      return false;
    }
  }
  memcpy(out, line.c_str(), line.size() + 1);
  return true;
}

bool rom_cfg_write(const char* rom_path) {
  if (!rom_path || !*rom_path) return false;
  if (strpbrk(rom_path, "\r\n")) {
    fprintf(stderr, "[Launcher] Not remembering a ROM path that contains a line break\n");
    return false;
  }
  char location[kLaunchPathMax + 1];
  rom_cfg_location(location, sizeof location);
  std::string text = std::string(rom_path) + "\n";
  if (!platform_write_file_atomic(location, text.data(), text.size())) {
    fprintf(stderr, "[Launcher] Warning: could not write %s\n", location);
    return false;
  }
  return true;
}
