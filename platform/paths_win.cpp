/*
 * Windows versions of the path queries. Each one asks a wide-character system call to fill a stack
 * buffer of kPlatformPathMax + 2 units and treats a zero result, or one that reaches the buffer's
 * size, as failure. It then hands the text to win_narrow, which converts it to UTF-8 and fails
 * when it does not fit in cap with its NUL.
 */
#include "platform/paths.h"

#include <shlobj.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/paths_os.h"
#include "platform/win_text.h"

bool platform_os_executable_path(char* out, size_t cap) {
  wchar_t buf[kPlatformPathMax + 2];
  DWORD n = GetModuleFileNameW(nullptr, buf, DWORD(sizeof buf / sizeof buf[0]));
  // A result that fills the buffer was cut short.
  if (n == 0 || n >= sizeof buf / sizeof buf[0] - 1) return false;
  return win_narrow(buf, out, cap);
}

bool platform_current_dir(char* out, size_t cap) {
  if (cap == 0) return false;
  wchar_t buf[kPlatformPathMax + 2];
  DWORD n = GetCurrentDirectoryW(DWORD(sizeof buf / sizeof buf[0]), buf);
  // When the buffer is too small, the call returns the size it needs, which is at least the
  // buffer's size.
  if (n == 0 || n >= sizeof buf / sizeof buf[0]) return false;
  return win_narrow(buf, out, cap);
}

bool platform_change_dir(const char* path) {
  return path && *path && SetCurrentDirectoryW(win_widen(path).c_str());
}

bool platform_absolute_path(const char* path, char* out, size_t cap) {
  if (!path || !*path) return false;
  // The full-path query folds "." and ".." lexically; the file need not exist.
  std::wstring wide = win_widen(path);
  wchar_t buf[kPlatformPathMax + 2];
  DWORD n = GetFullPathNameW(wide.c_str(), DWORD(sizeof buf / sizeof buf[0]), buf, nullptr);
  if (n == 0 || n >= sizeof buf / sizeof buf[0]) return false;
  return win_narrow(buf, out, cap);
}

bool platform_local_app_data(char* out, size_t cap) {
  PWSTR folder = nullptr;
  // The folder text must be freed even when the query fails; CoTaskMemFree accepts a null pointer.
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder) != S_OK) {
    CoTaskMemFree(folder);
    return false;
  }
  bool ok = win_narrow(folder, out, cap);
  CoTaskMemFree(folder);
  return ok;
}
