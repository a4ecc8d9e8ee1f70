// Feeds arbitrary bytes to the ZIP directory reader and reads every file
// entry it accepts in memory. Accepted names must be safe, the declared
// total must be within the limit, and an entry's data must be exactly its
// declared size. The same bytes, taken as one entry name, check the name
// rule against the file system's own idea of a path: a name it calls safe
// stays strictly inside the folder it is joined to.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/archive.h"

namespace {

void require(bool ok, const char* promise) {
  if (ok) return;
  fprintf(stderr, "FUZZ: accepted archive breaks: %s\n", promise);
  abort();
}

void check_name_rule(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), std::min<size_t>(size, kArchiveMaxNameBytes + 1));
  if (!is_safe_archive_path(name)) return;
  for (char& c : name)
    if (c == '\\') c = '/';
  std::string joined = (std::filesystem::path("/staging") / name).lexically_normal().generic_string();
  require(joined.rfind("/staging/", 0) == 0 && joined.size() > 9 && joined.back() != '/',
          "a safe name stays below its folder");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_name_rule(data, size);
  std::vector<uint8_t> bytes(data, data + size);
  std::vector<ArchiveEntry> entries;
  std::string error;
  if (!read_zip_directory(bytes, &entries, &error)) {
    require(!error.empty(), "a refusal without a message");
    return 0;
  }
  require(entries.size() <= kArchiveMaxEntries, "entry count");
  uint64_t total = 0;
  std::vector<uint8_t> out;
  for (const ArchiveEntry& e : entries) {
    require(is_safe_archive_path(e.name), "entry name is safe");
    require(e.method == 0 || e.method == 8, "method");
    total += e.uncompressed_size;
    if (e.is_directory) continue;
    if (read_archive_entry(bytes, e, &out, &error)) require(out.size() == e.uncompressed_size, "entry size");
    else require(!error.empty(), "an entry refusal without a message");
  }
  require(total <= kArchiveMaxExpanded, "expanded size");
  return 0;
}
