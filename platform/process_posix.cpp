#include "platform/process.h"

#include <spawn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

extern char** environ;

bool platform_start_process(const char* path, const char* const* args, char* error, size_t error_cap) {
  pid_t pid = 0;
  // posix_spawn reports a program that cannot be executed as its own error,
  // not as a child that exits with 127, on this C library.
  int rc = posix_spawn(&pid, path, nullptr, nullptr, const_cast<char* const*>(args), environ);
  if (rc != 0) {
    if (error_cap) snprintf(error, error_cap, "%s", strerror(rc));
    return false;
  }
  if (error_cap) error[0] = 0;
  return true;
}

void platform_format_command(const char* const* args, char* out, size_t cap) {
  std::string line;
  for (int i = 0; args[i]; i++) {
    if (i) line += ' ';
    line += '\'';
    for (const char* c = args[i]; *c; c++) {
      if (*c == '\'')
        line += "'\\''";
      else
        line += *c;
    }
    line += '\'';
  }
  if (cap) snprintf(out, cap, "%s", line.c_str());
}
