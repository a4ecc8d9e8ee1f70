/*
 * Implements the same file layer with Win32 calls, converting each UTF-8 path with win_widen and
 * narrowing back only for hook and rename callbacks. final_target resolves reparse points for
 * attribute queries and for the atomic write's target. The atomic write creates an unshared
 * ".tmp", flushes it and runs the hook. If asked, it copies the old file to ".bak". Then it moves
 * the temp file over the target with write-through, so no folder flush follows. The globals are
 * changed only by their setters.
 */
#include "platform/files.h"

#include <io.h>
#include <windows.h>

#include <string>

#include "platform/win_text.h"

namespace {

ReplaceHook g_replace_hook = nullptr;
// Reached only through replace_name, so it stands in for the final replace but never for the
// backup, which is a copy.
RenameFn g_rename = nullptr;

bool fail(AtomicWriteStep* failed_step, AtomicWriteStep step) {
  if (failed_step) *failed_step = step;
  return false;
}

// Write-through: the rename is on the disk before the call returns.
bool replace_name(const std::wstring& from, const std::wstring& to) {
  if (g_rename) return g_rename(win_narrow(from.c_str()).c_str(), win_narrow(to.c_str()).c_str()) == 0;
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// The file a link (reparse point) finally names; the path itself otherwise.
std::wstring final_target(const std::wstring& path) {
  // Only reparse points are opened. FILE_FLAG_BACKUP_SEMANTICS lets directories open too, and
  // without FILE_FLAG_OPEN_REPARSE_POINT the handle lands on what the link leads to.
  DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  wchar_t buf[32768];
  DWORD n = GetFinalPathNameByHandleW(h, buf, DWORD(sizeof buf / sizeof buf[0]), FILE_NAME_NORMALIZED);
  CloseHandle(h);
  // On success n is the length without its NUL; a too-small buffer returns the size needed
  // instead, so n at or above capacity falls back to the path.
  if (n == 0 || n >= sizeof buf / sizeof buf[0]) return path;
  return std::wstring(buf, n);
}

bool write_all(HANDLE h, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // Chunks of 0x40000000 bytes fit a DWORD; a 3 GiB write takes three calls.
    DWORD chunk = size > 0x40000000u ? 0x40000000u : DWORD(size);
    DWORD written = 0;
    // A call that writes nothing counts as failure, so the loop cannot spin.
    if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    size -= written;
  }
  return true;
}

}  // namespace

bool platform_file_attributes(const char* path, FileAttributes* attrs) {
  *attrs = FileAttributes{};
  if (!path || !*path) return false;
  std::wstring wide = win_widen(path);
  WIN32_FILE_ATTRIBUTE_DATA own;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &own)) return false;
  bool link = (own.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  WIN32_FILE_ATTRIBUTE_DATA data = own;
  if (link) {
    // Describe the target; a dangling link names nothing.
    std::wstring target = final_target(wide);
    // A target equal to the input means the link could not be resolved, which reports the path as
    // absent.
    if (target == wide || !GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data)) return false;
  }
  attrs->exists = true;
  attrs->is_symlink = link;
  attrs->is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Anything neither a directory nor a device counts as regular.
  attrs->is_regular = !attrs->is_directory && !(data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE);
  // High word 1 and low word 5 give 4294967301.
  attrs->size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool platform_path_exists(const char* path) {
  FileAttributes a;
  return platform_file_attributes(path, &a);
}

bool platform_is_readable_file(const char* path) {
  if (!path || !*path) return false;
  HANDLE h = CreateFileW(win_widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // FILE_TYPE_DISK excludes pipes, consoles and other character devices.
  bool ok = GetFileType(h) == FILE_TYPE_DISK;
  CloseHandle(h);
  return ok;
}

ReadStatus platform_read_file(const char* path, size_t max_size, std::vector<uint8_t>* out) {
  out->clear();
  if (!path || !*path) return ReadStatus::missing;
  std::wstring wide = win_widen(path);
  DWORD attrs = GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    DWORD err = GetLastError();
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? ReadStatus::missing : ReadStatus::error;
  }
  // Directories are caught first, because opening one without backup semantics would only surface
  // as error.
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return ReadStatus::not_regular;
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ReadStatus::error;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return ReadStatus::not_regular;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) {
    CloseHandle(h);
    return ReadStatus::error;
  }
  if (uint64_t(size.QuadPart) > max_size) {
    CloseHandle(h);
    return ReadStatus::too_large;
  }
  out->reserve(size_t(size.QuadPart));
  uint8_t buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      CloseHandle(h);
      out->clear();
      return ReadStatus::error;
    }
    // ReadFile returns true with zero bytes at end of file.
    if (n == 0) break;
    // The file may grow while it is read; the limit still holds.
    if (out->size() + n > max_size) {
      CloseHandle(h);
      out->clear();
      return ReadStatus::too_large;
    }
    out->insert(out->end(), buf, buf + n);
  }
  CloseHandle(h);
  return ReadStatus::ok;
}

void platform_set_replace_hook(ReplaceHook hook) { g_replace_hook = hook; }
void platform_set_rename(RenameFn fn) { g_rename = fn; }

bool platform_write_file_atomic(const char* path, const void* data, size_t size, AtomicWriteOptions options,
                                AtomicWriteStep* failed_step) {
  if (failed_step) *failed_step = AtomicWriteStep::none;
  if (!path || !*path || (size && !data)) return fail(failed_step, AtomicWriteStep::write);
  std::wstring target = final_target(win_widen(path));
  std::wstring tmp = target + L".tmp";
  DWORD old_attrs = GetFileAttributesW(target.c_str());
  // Unlike the POSIX version, any existing non-directory counts as an old file.
  bool had_old = old_attrs != INVALID_FILE_ATTRIBUTES && !(old_attrs & FILE_ATTRIBUTE_DIRECTORY);
  // Share mode 0 keeps others from opening the temp file while it is written; CREATE_ALWAYS
  // truncates a leftover one.
  HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(failed_step, AtomicWriteStep::write);
  bool ok = write_all(h, data, size) && FlushFileBuffers(h);
  // CloseHandle runs even after a failed write, and its own failure also fails the step.
  ok = CloseHandle(h) && ok;
  if (!ok) {
    DeleteFileW(tmp.c_str());
    return fail(failed_step, AtomicWriteStep::write);
  }
  if (g_replace_hook) {
    std::string tmp8 = win_narrow(tmp.c_str()), target8 = win_narrow(target.c_str());
    if (!g_replace_hook(tmp8.c_str(), target8.c_str())) return fail(failed_step, AtomicWriteStep::interrupted);
  }
  if (options.keep_backup && had_old) {
    // A copy keeps the path filled until the replace below.
    std::wstring bak = target + L".bak";
    // FALSE lets CopyFileW overwrite an existing backup; the target itself stays in place.
    if (!CopyFileW(target.c_str(), bak.c_str(), FALSE)) {
      DeleteFileW(tmp.c_str());
      return fail(failed_step, AtomicWriteStep::backup);
    }
  }
  // MOVEFILE_WRITE_THROUGH makes the rename durable, so no folder flush follows.
  if (!replace_name(tmp, target)) {
    DeleteFileW(tmp.c_str());
    return fail(failed_step, AtomicWriteStep::replace);
  }
  return true;
}

bool platform_probe_writable(const char* folder, const char* probe_name, size_t path_cap,
                             bool* out_probe_too_long) {
  if (out_probe_too_long) *out_probe_too_long = false;
  std::string probe = std::string(folder) + probe_name;
  // path_cap counts the NUL, as on POSIX.
  if (probe.size() + 1 > path_cap) {
    if (out_probe_too_long) *out_probe_too_long = true;
    return false;
  }
  // Created new and deleted on close, so an existing file of that name (or a
  // planted link) is never truncated; a unique name beside it is used then.
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    // Attempt 0 uses the probe name; later ones add the process id and attempt number, as in
    // "probe.4321.1".
    std::string name = attempt == 0 ? probe : probe + "." + std::to_string(GetCurrentProcessId()) + "." +
                                                   std::to_string(attempt);
    HANDLE h = CreateFileW(win_widen(name.c_str()).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return true;
    }
    // Only a name collision moves on to the next name; other errors, such as access denied, end
    // the probe at once.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

bool platform_remove_file(const char* path) { return path && DeleteFileW(win_widen(path).c_str()); }

// Write-through replaces the POSIX version's explicit folder sync.
bool platform_replace_file(const char* from, const char* to) {
  return from && to && MoveFileExW(win_widen(from).c_str(), win_widen(to).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool platform_make_dir(const char* path) {
  if (!path || !*path) return false;
  std::wstring wide = win_widen(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  // An existing directory counts as success; an existing file does not.
  DWORD attrs = GetFileAttributesW(wide.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool platform_flush_to_disk(FILE* file) {
  if (fflush(file) != 0) return false;
  // _get_osfhandle maps the CRT descriptor to the Win32 handle that FlushFileBuffers needs.
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
}

#include "platform/mount_point.h"

bool platform_is_mount_point(const char* path) {
  if (!path || !*path) return false;
  std::wstring wide = win_widen(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  // The reparse tag tells a junction or volume mount point from a link.
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(wide.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  // With the reparse-point attribute set, dwReserved0 holds the reparse tag; only
  // IO_REPARSE_TAG_MOUNT_POINT counts, so symbolic links return false.
  return found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
}
