#pragma once
// Windows builds of the tests only: the few POSIX calls the tests use that
// the Windows C library spells differently. Force-included by the build.
#ifdef _WIN32
#include <stdlib.h>
#include <sys/stat.h>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name)) return 0;
  return _putenv_s(name, value);
}
// An empty value removes the variable from the process environment.
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
// No symbolic links to tell apart in the tests that run there.
#define lstat stat
#endif

#ifdef _WIN32
#include <direct.h>
// Folders have no permission bits there.
inline int mkdir(const char* path, int) { return _mkdir(path); }
#endif
