#pragma once
// File queries and the writes that must survive a crash halfway through.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

struct FileAttributes {
  bool exists;
  bool is_directory;
  bool is_regular;
  bool is_symlink;  // the name itself is a link (attributes describe its target)
  uint64_t size;
};

// False (and attrs zeroed) when the path names nothing, or a dangling link.
bool platform_file_attributes(const char* path, FileAttributes* attrs);
bool platform_path_exists(const char* path);
inline bool platform_is_regular_file(const char* path) {
  FileAttributes a;
  return platform_file_attributes(path, &a) && a.is_regular;
}
inline bool platform_is_directory(const char* path) {
  FileAttributes a;
  return platform_file_attributes(path, &a) && a.is_directory;
}
// Opens as a regular file for reading. Directories, devices and pipes are
// refused: reading them would fail late, or block.
bool platform_is_readable_file(const char* path);

enum class ReadStatus {
  ok,
  missing,      // nothing by that name
  not_regular,  // a directory, device or pipe
  too_large,    // larger than the caller's limit
  error,        // could not be opened or read (permissions, I/O)
};
// Reads a regular file whole, refusing anything above max_size bytes.
ReadStatus platform_read_file(const char* path, size_t max_size, std::vector<uint8_t>* out);

struct AtomicWriteOptions {
  // The file being replaced stays beside the new one as "<path>.bak" (an
  // older ".bak" is dropped). The path holds the old or the new file at
  // every moment, backup or not.
  bool keep_backup;
};

// Which step of an atomic write failed.
enum class AtomicWriteStep : uint8_t {
  none,
  write,        // the ".tmp" file could not be created, written or flushed
  interrupted,  // the replace hook abandoned the write
  backup,       // the old file could not be kept as ".bak"
  replace,      // the new file could not take the final name
};

// Writes "<path>.tmp", flushes it to the disk, then renames it over the path,
// so that a crash leaves either the old or the new file, never a torn one.
// A path that is a symbolic link is written through to its target, keeping
// the link (a backup then lies beside the target). The new file keeps the old
// one's permission bits. On failure the old file is still at the path and
// the ".tmp" file is removed (except when the replace hook abandoned it).
bool platform_write_file_atomic(const char* path, const void* data, size_t size,
                                AtomicWriteOptions options = {}, AtomicWriteStep* failed_step = nullptr);

// Test seam: runs after the ".tmp" file is complete and before the rename.
// Returning false abandons the replace as an interrupted process would: the
// ".tmp" file stays and the write reports failure. nullptr removes it.
using ReplaceHook = bool (*)(const char* tmp_path, const char* final_path);
void platform_set_replace_hook(ReplaceHook hook);
// Test seam: replaces rename() inside atomic writes (0 on success). nullptr
// restores it.
using RenameFn = int (*)(const char* from, const char* to);
void platform_set_rename(RenameFn fn);

// Proves a folder writable by creating and deleting a probe file in it. The
// probe is created exclusively and never follows a link, so an existing file
// of that name (or a planted link) is never truncated; in that case a unique
// name beside it is used instead. out_probe_too_long: the name did not fit.
bool platform_probe_writable(const char* folder, const char* probe_name, size_t path_cap,
                             bool* out_probe_too_long);

bool platform_remove_file(const char* path);

// Flushes a stdio file and asks the system to put its data on the disk,
// for writes that another name takes over afterwards.
bool platform_flush_to_disk(FILE* file);

// Gives the file at from the name to, replacing a file already there (which
// a plain rename refuses on Windows), the change on the disk before it
// returns. False, with both files as they were, on failure.
bool platform_replace_file(const char* from, const char* to);

// Creates a folder; true when it exists afterwards.
bool platform_make_dir(const char* path);
