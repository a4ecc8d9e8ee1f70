#pragma once
// What each operating system's side of the path queries provides; the shared
// part (overrides, folders, separators) lives in paths.cpp.
#include <cstddef>
#include <string>

bool platform_os_executable_path(char* out, size_t cap);
// Copies s with its NUL; false when it does not fit.
bool platform_copy_path(const std::string& s, char* out, size_t cap);
