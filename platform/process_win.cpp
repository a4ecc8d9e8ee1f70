#include "platform/process.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win_text.h"

namespace {

// One argument as the C runtime's command-line parser reads it back: always
// in double quotes; backslashes are literal except in a run that ends at a
// double quote (doubled, and the quote escaped) or at the closing quote
// (doubled).
void append_quoted(std::string* line, const char* arg) {
  *line += '"';
  size_t backslashes = 0;
  for (const char* c = arg; *c; c++) {
    if (*c == '\\') {
      backslashes++;
      continue;
    }
    if (*c == '"') {
      line->append(backslashes * 2 + 1, '\\');
    } else {
      line->append(backslashes, '\\');
    }
    backslashes = 0;
    *line += *c;
  }
  line->append(backslashes * 2, '\\');
  *line += '"';
}

std::string command_line(const char* const* args) {
  std::string line;
  for (int i = 0; args[i]; i++) {
    if (i) line += ' ';
    append_quoted(&line, args[i]);
  }
  return line;
}

void system_message(DWORD code, char* out, size_t cap) {
  wchar_t text[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           DWORD(sizeof text / sizeof text[0]), nullptr);
  // The system's texts end in a line break.
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) n--;
  text[n] = 0;
  std::string narrow = win_narrow(text);
  snprintf(out, cap, "CreateProcess error %lu%s%s", static_cast<unsigned long>(code), narrow.empty() ? "" : ": ",
           narrow.c_str());
}

}  // namespace

bool platform_start_process(const char* path, const char* const* args, char* error, size_t error_cap) {
  std::string line = command_line(args);
  if (line.size() > kProcessCommandMax) {
    if (error_cap) snprintf(error, error_cap, "the command line is longer than %zu characters", kProcessCommandMax);
    return false;
  }
  std::wstring program = win_widen(path);
  // CreateProcessW may write into the command line, so it gets its own copy.
  std::wstring wide_line = win_widen(line.c_str());
  wide_line.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), wide_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    if (error_cap) system_message(GetLastError(), error, error_cap);
    return false;
  }
  // The new process lives on by itself; only our handles to it go.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  if (error_cap) error[0] = 0;
  return true;
}

void platform_format_command(const char* const* args, char* out, size_t cap) {
  if (cap) snprintf(out, cap, "%s", command_line(args).c_str());
}
