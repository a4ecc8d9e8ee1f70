#include "platform/paths.h"
#include "platform/switches.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Set by tests and tools that must not depend on where their binary lives.
std::string g_exe_override;
bool g_exe_overridden = false;

bool copy_out(const std::string& s, char* out, size_t cap) {
  if (cap == 0 || s.size() + 1 > cap) return false;
  memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

}  // namespace

bool platform_is_path_separator(char c) { return c == '/' || c == '\\'; }

long platform_last_separator(const char* path) {
  long last = -1;
  for (long i = 0; path[i]; i++)
    if (platform_is_path_separator(path[i])) last = i;
  return last;
}

void platform_override_executable_path(const char* path) {
  g_exe_overridden = path != nullptr;
  g_exe_override = path ? path : "";
}

bool platform_executable_path(char* out, size_t cap) {
  if (g_exe_overridden) return !g_exe_override.empty() && copy_out(g_exe_override, out, cap);
  char buf[kPlatformPathMax + 2];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf - 1) return false;
  buf[n] = 0;
  return copy_out(buf, out, cap);
}

void platform_executable_folder(char* out, size_t cap) {
  char exe[kPlatformPathMax + 1];
  if (cap == 0) return;
  if (platform_executable_path(exe, sizeof exe)) {
    long sep = platform_last_separator(exe);
    if (sep >= 0 && static_cast<size_t>(sep) + 2 <= cap) {
      memcpy(out, exe, sep + 1);
      out[sep + 1] = 0;
      return;
    }
  }
  snprintf(out, cap, "./");
}

bool platform_current_dir(char* out, size_t cap) {
  if (cap == 0) return false;
  return getcwd(out, cap) != nullptr;
}

bool platform_change_dir(const char* path) { return path && *path && chdir(path) == 0; }

bool platform_absolute_path(const char* path, char* out, size_t cap) {
  if (!path || !*path) return false;
  std::string joined;
  if (path[0] == '/') {
    joined = path;
  } else {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return false;
    joined = cwd;
    joined += '/';
    joined += path;
  }
  // Fold the segments lexically, as the Windows full-path query does: the file
  // need not exist and symbolic links are not followed.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < joined.size()) {
    size_t j = joined.find('/', i);
    if (j == std::string::npos) j = joined.size();
    std::string seg = joined.substr(i, j - i);
    if (seg.empty() || seg == ".") {
    } else if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string result;
  for (const auto& p : parts) {
    result += '/';
    result += p;
  }
  if (result.empty()) result = "/";
  // A trailing separator names a folder; keep it so callers can tell.
  if (result.size() > 1 && joined.back() == '/') result += '/';
  return copy_out(result, out, cap);
}

bool platform_local_app_data(char* out, size_t cap) {
  const char* xdg = process_switches().xdg_data_home;
  // Relative values are invalid for XDG variables and are ignored.
  if (xdg && xdg[0] == '/') return copy_out(xdg, out, cap);
  const char* home = process_switches().home;
  if (!home || home[0] != '/') return false;
  std::string s = home;
  if (s.back() != '/') s += '/';
  s += ".local/share";
  return copy_out(s, out, cap);
}
