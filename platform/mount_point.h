#pragma once
// Whether a folder is where another file system (or, on Windows, a volume
// mount point or junction) is attached, rather than a plain folder of its
// parent's file system.

// False for a plain folder and for a path that names nothing.
bool platform_is_mount_point(const char* path);
