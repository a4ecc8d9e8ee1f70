/*
 * Holds the path helpers shared by all platforms. The executable path comes from the override when
 * one is set, otherwise from the operating system query. The folder is that path cut after its
 * last separator, with "./" as the fallback.
 */
#include "platform/paths.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/paths_os.h"

namespace {

// Set by tests and tools that must not depend on where their binary lives.
std::string g_exe_override;
// Kept apart from the string so an empty override still takes effect: platform_executable_path
// then returns false instead of querying the system.
bool g_exe_overridden = false;

}  // namespace

bool platform_copy_path(const std::string& s, char* out, size_t cap) {
  // A zero cap is refused before anything is written.
  if (cap == 0 || s.size() + 1 > cap) return false;
  memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

bool platform_is_path_separator(char c) { return c == '/' || c == '\\'; }

// Both separators count on every platform; "a/b\\c" gives 3.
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
  if (g_exe_overridden) return !g_exe_override.empty() && platform_copy_path(g_exe_override, out, cap);
  return platform_os_executable_path(out, cap);
}

void platform_executable_folder(char* out, size_t cap) {
  char exe[kPlatformPathMax + 1];
  if (cap == 0) return;
  if (platform_executable_path(exe, sizeof exe)) {
    long sep = platform_last_separator(exe);
    // The folder needs sep + 1 characters plus a NUL: "/opt/app/bin" has sep 8 and copies
    // "/opt/app/" into a cap of at least 10.
    if (sep >= 0 && static_cast<size_t>(sep) + 2 <= cap) {
      memcpy(out, exe, sep + 1);
      out[sep + 1] = 0;
      return;
    }
  }
  // Reached when the path is unknown, has no separator or does not fit; snprintf truncates "./" to
  // the cap.
  snprintf(out, cap, "./");
}
