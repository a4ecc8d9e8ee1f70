#pragma once
// Paths as the operating system sees them: the executable, the working
// directory, absolute forms and the per-user data folder.
#include <cstddef>

// Longest path any host component keeps (buffers are this plus one).
constexpr size_t kPlatformPathMax = 1023;

// Full path of the running executable. False when it cannot be determined or
// does not fit.
bool platform_executable_path(char* out, size_t cap);

// Folder of the executable up to and including its last separator; "./" when
// the executable path is unknown (callers treat that as "only known as .").
void platform_executable_folder(char* out, size_t cap);

// Makes tests and tools independent of where their binary lives: every later
// executable query answers from this path. nullptr restores the real one.
void platform_override_executable_path(const char* path);

bool platform_current_dir(char* out, size_t cap);
bool platform_change_dir(const char* path);

// Joins a relative path onto the current directory and folds "." and ".."
// segments and repeated separators, without touching the file system (the
// file need not exist). False when the result does not fit; out is then
// unspecified.
bool platform_absolute_path(const char* path, char* out, size_t cap);

bool platform_is_path_separator(char c);
// Index of the last "/" or "\\", or -1.
long platform_last_separator(const char* path);

// Per-user application data: $XDG_DATA_HOME, else $HOME/.local/share.
bool platform_local_app_data(char* out, size_t cap);
