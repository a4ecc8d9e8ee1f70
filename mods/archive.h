#pragma once
// .snesmod package archives: plain ZIP files read whole into memory, their
// central directory and every entry name checked, extracted into a staging
// folder and moved into packages/<id>/<version> with one rename.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint64_t kArchiveMaxBytes = 268435456;     // the archive file itself
constexpr uint64_t kArchiveMaxExpanded = 268435456;  // all entries uncompressed
constexpr size_t kArchiveMaxEntries = 4096;
constexpr size_t kArchiveMaxNameBytes = 512;

struct ArchiveEntry {
  std::string name;  // backslashes turned into "/", no trailing "/"
  uint16_t method;   // 0 stored, 8 deflate
  uint32_t crc32;
  uint32_t compressed_size;
  uint32_t uncompressed_size;
  uint32_t local_header_offset;
  bool is_directory;
};

// Reads any file whole (up to kArchiveMaxBytes).
bool read_archive_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
bool read_zip_directory(const std::vector<uint8_t>& bytes, std::vector<ArchiveEntry>* entries, std::string* error);
// One file entry's uncompressed bytes, size and checksum checked.
bool read_archive_entry(const std::vector<uint8_t>& bytes, const ArchiveEntry& entry, std::vector<uint8_t>* data,
                        std::string* error);
bool extract_archive(const std::vector<uint8_t>& bytes, const std::vector<ArchiveEntry>& entries,
                     const std::string& staging_folder, std::string* error);
// A relative name that stays inside the folder it is extracted into.
bool is_safe_archive_path(std::string_view name);

// A version is the last folder of an installed package's path.
bool package_version_is_folder_name(std::string_view version);

bool install_package_archive(const std::string& mods_folder, const std::string& archive_path, bool replace,
                             std::string* package_id, std::string* version, std::string* error);

// The file picker's wording for package archives.
constexpr const char* kPackageArchiveExtension = ".snesmod";
constexpr const char* kPackageArchiveTypeLabel = "Talvor mod package (.snesmod)";
