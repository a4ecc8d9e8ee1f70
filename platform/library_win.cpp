#include "platform/library.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/win_text.h"

const char* platform_library_suffix() { return ".dll"; }

PlatformLibrary* platform_library_open(const char* path, char* error, size_t cap) {
  // The altered search path makes the plugin's own folder the first place
  // its dependencies are looked for, not the executable's.
  HMODULE module = LoadLibraryExW(win_widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module && cap) snprintf(error, cap, "LoadLibrary failed (%lu)", GetLastError());
  return reinterpret_cast<PlatformLibrary*>(module);
}

void* platform_library_symbol(PlatformLibrary* library, const char* name) {
  if (!library) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

void platform_library_close(PlatformLibrary* library) {
  if (library) FreeLibrary(reinterpret_cast<HMODULE>(library));
}

bool platform_real_path(const char* path, char* out, size_t cap) {
  if (!path) return false;
  HANDLE file = CreateFileW(win_widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  wchar_t wide[32768];
  DWORD n = GetFinalPathNameByHandleW(file, wide, DWORD(sizeof wide / sizeof wide[0]), FILE_NAME_NORMALIZED);
  CloseHandle(file);
  if (n == 0 || n >= sizeof wide / sizeof wide[0]) return false;
  // Drop the "\\?\" prefix the call adds, so the result compares with
  // ordinary paths.
  const wchar_t* text = wide;
  if (wcsncmp(text, L"\\\\?\\", 4) == 0) text += 4;
  return win_narrow(text, out, cap);
}
