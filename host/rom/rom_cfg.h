#pragma once
// rom.cfg: the path of the last accepted ROM, one line, beside the executable.
#include <cstddef>

// The executable's folder followed by "rom.cfg", or "rom.cfg" in the current
// directory when the executable's folder is only known as a relative ".".
void rom_cfg_location(char* out, size_t cap);

// The first line, line ending removed. False (out empty) when there is no
// file or no usable line; a line that cannot be a path (too long, NUL or
// control bytes) is reported on standard error and ignored.
bool rom_cfg_read(char* out, size_t cap);

// Writes "%s\n" atomically. A path with a line break could not be read back
// whole, so it is refused with a message.
bool rom_cfg_write(const char* rom_path);
