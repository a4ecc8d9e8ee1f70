// Installing a .snesmod archive: read, check, extract into a staging folder
// inside the mods folder, read the manifest there, then one rename into
// packages/<id>/<version>. Every failure removes the staging folder.
#include <chrono>
#include <filesystem>
#include <fstream>

#include "mods/archive.h"
#include "mods/manifest.h"

namespace fs = std::filesystem;

namespace {

// Stores the message in *error and returns false, so each failure path is a single return
// statement; error must point to a string.
bool fail(std::string* error, std::string message) {
  *error = std::move(message);
  return false;
}

// Errors are discarded so that cleanup after a failure can never overwrite the message that
// explains the failure.
void remove_tree(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// A fresh name: the steady clock's count, moved on while one is taken.
fs::path staging_folder_for(const fs::path& mods_folder) {
  auto count = std::chrono::steady_clock::now().time_since_epoch().count();
  std::error_code ec;
  while (true) {
    fs::path candidate = mods_folder / (".staging-" + std::to_string(count));
    // symlink_status is used so that a link at this name counts as taken, even when the link's
    // target is gone.
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    count++;
  }
}

}  // namespace

// The size is found by seeking to the end. tellg gives -1 on failure, so a negative size is
// rejected along with an oversized one. An empty file returns true with no bytes, and
// read_zip_directory then refuses it as shorter than an end record.
bool read_archive_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(error, "cannot open " + path);
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || uint64_t(size) > kArchiveMaxBytes) return fail(error, "archive is too large");
  in.seekg(0, std::ios::beg);
  bytes->resize(size_t(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes->data()), size)) return fail(error, "cannot read " + path);
  return true;
}

// Entries are handled in list order. Each file's bytes are fully read and checked by
// read_archive_entry before anything is written, and parent folders are created for files whose
// folder entries come later or are absent. The loop stops at the first failure and leaves partial
// output, which the caller removes.
bool extract_archive(const std::vector<uint8_t>& bytes, const std::vector<ArchiveEntry>& entries,
                     const std::string& staging_folder, std::string* error) {
  std::error_code ec;
  fs::create_directories(staging_folder, ec);
  if (ec) return fail(error, "cannot create staging directory: " + ec.message());
  std::vector<uint8_t> data;
  for (const ArchiveEntry& entry : entries) {
    // Names were checked by read_zip_directory; this guards callers that
    // bring their own entry list.
    if (!is_safe_archive_path(entry.name)) return fail(error, "unsafe ZIP path: " + entry.name);
    fs::path target = fs::path(staging_folder) / entry.name;
    if (entry.is_directory) {
      fs::create_directories(target, ec);
      if (ec) return fail(error, "cannot create archive directory: " + ec.message());
      continue;
    }
    if (!read_archive_entry(bytes, entry, &data, error)) return false;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(error, "cannot create archive parent directory: " + ec.message());
    // Write and close are both checked, so a failure while flushing on close is also reported.
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (out) out.close();
    if (!out) return fail(error, "cannot extract archive entry: " + entry.name);
  }
  return true;
}

// For example, "1.0" is accepted, while "1.0." and " 1.0" are refused; the limit is 64 bytes.
bool package_version_is_folder_name(std::string_view version) {
  if (version.empty() || version.size() > 64 || version == "." || version == "..") return false;
  // Windows drops a trailing dot or blank from folder names, which would
  // make the folder and the version differ.
  if (version.back() == '.' || version.back() == ' ' || version.front() == ' ') return false;
  // The cast to unsigned char lets bytes above 0x7F, such as UTF-8 letters, pass. Control
  // characters and the characters Windows forbids in names are refused.
  for (unsigned char c : version)
    if (c < 0x20 || c == 0x7F || std::string_view("/\\:*?\"<>|").find(char(c)) != std::string_view::npos)
      return false;
  return true;
}

// The steps run in order: extension, size and directory checks, a root manifest, extraction to
// staging, the manifest and version checks, clearing any existing version, and one rename into
// packages/<id>/<version>.
bool install_package_archive(const std::string& mods_folder, const std::string& archive_path, bool replace,
                             std::string* package_id, std::string* version, std::string* error) {
  // Only the last extension counts, so "pack.snesmod.zip" is refused.
  if (fs::path(archive_path).extension() != kPackageArchiveExtension)
    return fail(error, "SNES mod archives must use the .snesmod extension");
  std::vector<uint8_t> bytes;
  std::vector<ArchiveEntry> entries;
  if (!read_archive_file(archive_path, &bytes, error) || !read_zip_directory(bytes, &entries, error)) return false;
  bool has_manifest = false;
  // read_zip_directory strips a trailing slash, so is_directory is what stops a folder named
  // "manifest.toml" from counting. This check runs before anything touches the disk.
  for (const ArchiveEntry& e : entries) has_manifest |= e.name == "manifest.toml" && !e.is_directory;
  if (!has_manifest) return fail(error, "archive has no root manifest.toml");

  // Until the final rename, extracted files live only under a dot-named sibling folder, never
  // under packages.
  const fs::path staging = staging_folder_for(mods_folder);
  if (!extract_archive(bytes, entries, staging.string(), error)) {
    remove_tree(staging);
    return false;
  }
  PackageManifest manifest;
  if (!read_manifest((staging / "manifest.toml").string(), &manifest, error)) {
    remove_tree(staging);
    return false;
  }
  // The version becomes a folder name; one like "../x" would place the
  // package outside the packages folder.
  if (!package_version_is_folder_name(manifest.version)) {
    remove_tree(staging);
    return fail(error, "package version cannot be used as a folder name: " + manifest.version);
  }

  const fs::path package_folder = fs::path(mods_folder) / "packages" / manifest.id;
  const fs::path destination = package_folder / manifest.version;
  std::error_code ec;
  // symlink_status makes a link at the destination count as installed, and remove_all then deletes
  // the link itself.
  if (fs::exists(fs::symlink_status(destination, ec))) {
    if (!replace) {
      remove_tree(staging);
      return fail(error, manifest.id + " " + manifest.version + " is already installed");
    }
    fs::remove_all(destination, ec);
    if (ec) {
      remove_tree(staging);
      return fail(error, "cannot replace the installed package: " + ec.message());
    }
  }
  // This is recorded before creation, so that a failure only removes a package folder that this
  // call created.
  bool had_package_folder = fs::exists(fs::symlink_status(package_folder, ec));
  fs::create_directories(package_folder, ec);
  // The rename is skipped if the folder could not be made; ec then reports whichever step failed.
  if (!ec) fs::rename(staging, destination, ec);
  if (ec) {
    std::string message = ec.message();
    remove_tree(staging);
    if (!had_package_folder) {
      std::error_code ignored;
      fs::remove(package_folder, ignored);  // only while still empty
    }
    return fail(error, "cannot publish installed package: " + message);
  }
  *package_id = manifest.id;
  *version = manifest.version;
  // The outputs are written only here, so the caller's strings are untouched on any failure.
  return true;
}
