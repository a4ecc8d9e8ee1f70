/*
 * Implements the file layer on POSIX calls: attribute queries, bounded whole-file reads, atomic
 * replacement, a writability probe, directory creation, disk flushes and a mount-point test.
 * platform_write_file_atomic writes the data to target plus ".tmp" and fsyncs it. It then runs the
 * optional replace hook and, if asked, keeps the old file as ".bak". Last, it renames the temp
 * file over the target and fsyncs the folder. The two globals are set only through their setters
 * and are read only by that atomic write.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// When set, it is called with the finished temp file and the target before any backup or rename;
// returning false ends the write with AtomicWriteStep::interrupted before the target is touched.
ReplaceHook g_replace_hook = nullptr;
// Replaces rename() for the backup move and the final replace in the atomic write;
// platform_replace_file always calls rename directly.
RenameFn g_rename = nullptr;

int do_rename(const char* from, const char* to) { return g_rename ? g_rename(from, to) : rename(from, to); }

// Stores the failing step only when the caller passed somewhere to put it, and always returns
// false so callers can return its result directly.
bool fail(AtomicWriteStep* out, AtomicWriteStep step) {
  if (out) *out = step;
  return false;
}

// write may take fewer bytes than asked, so the loop advances by what was accepted; EINTR retries
// the same range.
bool write_all(int fd, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The folder to fsync after a rename: "a.txt" gives ".", "/a.txt" gives "/", "dir/sub/a.txt" gives
// "dir/sub".
std::string folder_of(const std::string& path) {
  size_t sep = path.find_last_of('/');
  if (sep == std::string::npos) return ".";
  if (sep == 0) return "/";
  return path.substr(0, sep);
}

// The directory entry, not the file, holds a rename; open or fsync errors are ignored, so an
// already finished replace still reports success.
void sync_folder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

// lstat says whether the path itself is a link, and stat describes what it leads to. A dangling
// link therefore fails the second call and returns false with attrs left at defaults. attrs must
// be non-null, since it is reset before any check.
bool platform_file_attributes(const char* path, FileAttributes* attrs) {
  *attrs = FileAttributes{};
  if (!path || !*path) return false;
  struct stat ls;
  if (lstat(path, &ls) != 0) return false;
  struct stat st;
  if (stat(path, &st) != 0) return false;
  attrs->exists = true;
  attrs->is_symlink = S_ISLNK(ls.st_mode);
  attrs->is_directory = S_ISDIR(st.st_mode);
  attrs->is_regular = S_ISREG(st.st_mode);
  attrs->size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool platform_path_exists(const char* path) {
  FileAttributes a;
  return platform_file_attributes(path, &a);
}

bool platform_is_readable_file(const char* path) {
  if (!path || !*path) return false;
  // Non-blocking so that a named pipe cannot stall the open.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Checking the open descriptor, not the path, tests the file actually opened.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return ok;
}

// A directory, FIFO or device opens and then yields not_regular, and a stat size above max_size
// yields too_large. A zero-length file passes and returns ok with out empty.
ReadStatus platform_read_file(const char* path, size_t max_size, std::vector<uint8_t>* out) {
  out->clear();
  if (!path || !*path) return ReadStatus::missing;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadStatus::missing : ReadStatus::error;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return ReadStatus::error;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return ReadStatus::not_regular;
  }
  if (static_cast<uint64_t>(st.st_size) > max_size) {
    close(fd);
    return ReadStatus::too_large;
  }
  // The file is now known to be regular, so reads go back to blocking mode.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  out->reserve(static_cast<size_t>(st.st_size));
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      out->clear();
      return ReadStatus::error;
    }
    if (n == 0) break;
    // The file may grow while it is read; the limit still holds.
    if (out->size() + static_cast<size_t>(n) > max_size) {
      close(fd);
      out->clear();
      return ReadStatus::too_large;
    }
    out->insert(out->end(), buf, buf + n);
  }
  close(fd);
  return ReadStatus::ok;
}

void platform_set_replace_hook(ReplaceHook hook) { g_replace_hook = hook; }
void platform_set_rename(RenameFn fn) { g_rename = fn; }

bool platform_write_file_atomic(const char* path, const void* data, size_t size, AtomicWriteOptions options,
                                AtomicWriteStep* failed_step) {
  if (failed_step) *failed_step = AtomicWriteStep::none;
  if (!path || !*path || (size && !data)) return fail(failed_step, AtomicWriteStep::write);
  std::string target = path;
  struct stat ls;
  // Writes go to the file a symbolic link resolves to, so the link itself survives the replace; if
  // realpath fails, the link path is used as given.
  if (lstat(path, &ls) == 0 && S_ISLNK(ls.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved)) target = resolved;
  }
  std::string tmp = target + ".tmp";
  struct stat old;
  // Only an existing regular file counts; it drives both the copied permissions and the backup.
  bool had_old = stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);

  // O_TRUNC reuses a leftover temp file; O_NOFOLLOW refuses a link sitting at the temp name.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return fail(failed_step, AtomicWriteStep::write);
  // Gives the replacement the old file's permission bits instead of 0666 less the umask.
  if (had_old) fchmod(fd, old.st_mode & 07777);
  bool ok = write_all(fd, data, size) && fsync(fd) == 0;
  // close runs even after a failed write, and its own error also fails the step.
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(tmp.c_str());
    return fail(failed_step, AtomicWriteStep::write);
  }
  if (g_replace_hook && !g_replace_hook(tmp.c_str(), target.c_str()))
    return fail(failed_step, AtomicWriteStep::interrupted);
  std::string bak = target + ".bak";
  bool moved_to_bak = false;
  if (options.keep_backup && had_old) {
    // link fails on an existing name, so a stale backup is removed first.
    unlink(bak.c_str());
    // A second name for the old file keeps the path filled until the rename
    // below; where hard links are refused the old file moves aside instead.
    if (link(target.c_str(), bak.c_str()) != 0) {
      if (do_rename(target.c_str(), bak.c_str()) != 0) {
        unlink(tmp.c_str());
        return fail(failed_step, AtomicWriteStep::backup);
      }
      moved_to_bak = true;
    }
  }
  if (do_rename(tmp.c_str(), target.c_str()) != 0) {
    // When the old file was moved aside, it is put back so the target path still names it.
    if (moved_to_bak) do_rename(bak.c_str(), target.c_str());
    unlink(tmp.c_str());
    return fail(failed_step, AtomicWriteStep::replace);
  }
  sync_folder(folder_of(target));
  return true;
}

// path_cap counts the NUL: folder "/tmp/" and probe "p" make 6 characters and need a cap of 7. The
// folder is joined with no separator added.
bool platform_probe_writable(const char* folder, const char* probe_name, size_t path_cap,
                             bool* out_probe_too_long) {
  if (out_probe_too_long) *out_probe_too_long = false;
  std::string probe = std::string(folder) + probe_name;
  if (probe.size() + 1 > path_cap) {
    if (out_probe_too_long) *out_probe_too_long = true;
    return false;
  }
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Someone else's file (or a leftover of a crashed run): leave it alone and
    // prove the folder with a name nobody holds.
    std::string unique = probe + ".XXXXXX";
    std::vector<char> name(unique.begin(), unique.end());
    name.push_back(0);
    // mkstemp fills in the X's and creates the file exclusively; the probe name is updated so the
    // unlink below removes that file.
    fd = mkstemp(name.data());
    if (fd >= 0) probe.assign(name.data());
  }
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

bool platform_remove_file(const char* path) { return path && unlink(path) == 0; }

// After the rename, the destination's folder is fsynced so the new name is on disk.
bool platform_replace_file(const char* from, const char* to) {
  if (!from || !to || rename(from, to) != 0) return false;
  sync_folder(folder_of(to));
  return true;
}

#include <sys/stat.h>

// A directory that already exists counts as success; any other existing file at the path fails.
bool platform_make_dir(const char* path) {
  if (mkdir(path, 0755) == 0) return true;
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool platform_flush_to_disk(FILE* file) { return fflush(file) == 0 && fsync(fileno(file)) == 0; }

#include "platform/mount_point.h"

bool platform_is_mount_point(const char* path) {
  struct stat own, parent;
  if (!path || !*path || lstat(path, &own) != 0) return false;
  std::string up = std::string(path) + "/..";
  if (lstat(up.c_str(), &parent) != 0) return false;
  // Another device below, or the root, which is its own parent.
  return own.st_dev != parent.st_dev || own.st_ino == parent.st_ino;
}
