// Feeds arbitrary bytes to the ZIP directory reader and reads every file
// entry it accepts in memory. Accepted names must be safe, the declared
// total must be within the limit, and an entry's data must be exactly its
// declared size.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mods/archive.h"

namespace {

void require(bool ok, const char* promise) {
  if (ok) return;
  fprintf(stderr, "FUZZ: accepted archive breaks: %s\n", promise);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
