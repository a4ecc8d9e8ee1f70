/*
 * UTF-8 and UTF-16 conversion in two passes. A call with no buffer measures the length including
 * the NUL, a second call fills a string of that size, and the NUL is then trimmed. Null, empty or
 * unconvertible input gives an empty string.
 */
#include "platform/win_text.h"

#include <windows.h>

#include <cstring>

std::wstring win_widen(const char* utf8) {
  if (!utf8 || !*utf8) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

std::string win_narrow(const wchar_t* wide) {
  if (!wide || !*wide) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

bool win_narrow(const wchar_t* wide, char* out, size_t cap) {
  std::string s = win_narrow(wide);
  // Empty or unconvertible input still copies "" and succeeds whenever cap is at least 1.
  if (cap == 0 || s.size() + 1 > cap) return false;
  memcpy(out, s.c_str(), s.size() + 1);
  return true;
}
