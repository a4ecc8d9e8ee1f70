#pragma once
// Shared libraries loaded at run time (trusted mod plugins): open one by
// path, look up a symbol, close it. Nothing here decides which files may be
// loaded; the caller checks that first.
#include <cstddef>

struct PlatformLibrary;

// The file name ending shared libraries carry here: ".so", ".dll", ".dylib".
const char* platform_library_suffix();

// Null on failure, with the system's reason in error (capacity cap).
PlatformLibrary* platform_library_open(const char* path, char* error, size_t cap);
void* platform_library_symbol(PlatformLibrary* library, const char* name);
void platform_library_close(PlatformLibrary* library);

// The path with every link and "." or ".." resolved, of a file that exists.
// False when it does not exist or does not fit.
bool platform_real_path(const char* path, char* out, size_t cap);
