// Feeds arbitrary text to the manifest reader. A manifest it accepts must
// keep every promise the rest of the mod code relies on without checking
// again. The deprecation notice goes to standard error; run with
// -close_fd_mask=2 to keep the log readable.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mods/manifest.h"

namespace {

// Prints the broken promise to standard error and aborts, so the fuzzer keeps the input as a
// crash; a kept promise returns silently.
void require(bool ok, const char* promise) {
  if (ok) return;
  fprintf(stderr, "FUZZ: accepted manifest breaks: %s\n", promise);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  PackageManifest m;
  std::string error;
  // A refusal is judged only by its message; whatever the reader left in m is not inspected.
  if (!read_manifest_text(text, &m, &error)) {
    require(!error.empty(), "a refusal without a message");
    return 0;
  }
  // Every accepted manifest must carry format version 1, an id that manifest_is_valid_id accepts,
  // and a non-empty version and name.
  require(m.format_version == 1 && manifest_is_valid_id(m.id) && !m.version.empty() && !m.name.empty(),
          "package fields");
  require(!m.targets.empty() && !m.features.empty(), "targets and features");
  for (const ManifestTarget& t : m.targets) require(manifest_is_sha256(t.rom_sha256), "target digest");
  for (const ManifestFeature& f : m.features) {
    require(manifest_is_valid_id(f.id), "feature id");
    for (const std::string& p : f.plugins) require(manifest_is_valid_id(p), "plugin id");
  }
  for (const ManifestOption& o : m.options) {
    std::string message;
    // The default goes through the same check as a chosen value would; the check's message is
    // thrown away.
    require(manifest_check_option_value(o, o.default_value, &message), "option default fits its type");
  }
  // A resource that is not a folder must bring at least one file pattern and a description.
  for (const ManifestResource& r : m.resources)
    require(manifest_resource_is_folder(r) || (!r.file_patterns.empty() && !r.file_description.empty()),
            "file resource defaults");
  for (const ManifestVariant& v : m.variants) {
    require(!v.display_name.empty() && !v.save_namespace.empty() && !v.module.empty(), "variant names");
    // boot_poke_count bounds the loop below over boot_pokes, so it must lie in 0..kMaxBootPokes
    // before that loop can index safely.
    require(v.boot_poke_count >= 0 && v.boot_poke_count <= kMaxBootPokes, "boot poke count");
    // The selector offset must fall below 0x20000 and the boot entry within 24 bits.
    require(v.selector_wram_offset < 0x20000 && v.boot_entry < 0x1000000, "variant addresses");
    for (int i = 0; i < v.boot_poke_count; i++) require(v.boot_pokes[i].address <= 0xFFFFFF, "boot poke address");
  }
  // The emptiness test comes first so that p.file[0] is only read on a non-empty name.
  for (const ManifestPatch& p : m.patches)
    require(!p.file.empty() && p.file.find("..") == std::string::npos && p.file[0] != '/' && p.file[0] != '\\',
            "patch file stays inside the package");
  return 0;
}
