/*
 * Wraps dlopen, dlsym and dlclose, passing the dlopen handle out as an opaque PlatformLibrary
 * pointer. The suffix is ".dylib" on Apple and ".so" elsewhere. Real paths come from realpath.
 */
#include "platform/library.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>

const char* platform_library_suffix() {
#if defined(__APPLE__)
  return ".dylib";
#else
  return ".so";
#endif
}

PlatformLibrary* platform_library_open(const char* path, char* error, size_t cap) {
  // RTLD_LOCAL: two plugins may export the same entry name without one
  // answering for the other.
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  // The message is written only on failure with a nonzero cap, and snprintf truncates it to fit.
  if (!handle && cap) {
    const char* why = dlerror();
    snprintf(error, cap, "%s", why ? why : "cannot load library");
  }
  return static_cast<PlatformLibrary*>(handle);
}

void* platform_library_symbol(PlatformLibrary* library, const char* name) {
  // A null library gives null instead of reaching dlsym.
  return library ? dlsym(library, name) : nullptr;
}

void platform_library_close(PlatformLibrary* library) {
  if (library) dlclose(library);
}

bool platform_real_path(const char* path, char* out, size_t cap) {
  char resolved[PATH_MAX];
  if (!path || !realpath(path, resolved)) return false;
  size_t n = strlen(resolved);
  // The NUL must fit too: "/a/b.so" has 7 characters and needs a cap of 8.
  if (n + 1 > cap) return false;
  memcpy(out, resolved, n + 1);
  return true;
}
