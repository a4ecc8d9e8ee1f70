// Feeds arbitrary text to the lenient state reader, then checks the writer
// against it: what was read is written, reads back the same (every feature
// now explicitly decided, empty paths dropped), and a second write changes
// nothing.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mods/mod_state.h"

namespace {

// What a write keeps of a state.
ModState as_written(ModState s) {
  // The write keeps packages and shared resources as read, but marks each feature explicitly set,
  // drops option keys that mod_state_key_is_writable rejects and drops resource paths that are
  // empty.
  for (auto& [id, package] : s.packages)
    for (auto& [fid, feature] : package.features) {
      feature.explicitly_set = true;
      std::erase_if(feature.option_values, [](const auto& kv) { return !mod_state_key_is_writable(kv.first); });
      std::erase_if(feature.resource_paths, [](const auto& kv) { return kv.second.empty(); });
    }
  return s;
}

// The walk pairs entries by position after the sizes match, so two equal states only compare equal
// if both containers list their keys in the same order.
bool same(const ModState& a, const ModState& b) {
  if (a.shared_resources != b.shared_resources || a.packages.size() != b.packages.size()) return false;
  for (auto ia = a.packages.begin(), ib = b.packages.begin(); ia != a.packages.end(); ++ia, ++ib) {
    if (ia->first != ib->first || ia->second.version != ib->second.version ||
        ia->second.features.size() != ib->second.features.size())
      return false;
    auto fa = ia->second.features.begin();
    auto fb = ib->second.features.begin();
    for (; fa != ia->second.features.end(); ++fa, ++fb)
      if (fa->first != fb->first || fa->second.enabled != fb->second.enabled ||
          fa->second.explicitly_set != fb->second.explicitly_set ||
          fa->second.option_values != fb->second.option_values ||
          fa->second.resource_paths != fb->second.resource_paths)
        return false;
  }
  return true;
}

// Built once on first use: one package "pkg" at "1.0" with features "first" and "second" and a
// resource "music" owned by "second", so input naming these exercises the catalog-aware parts of
// the reader.
const ModCatalog& catalog() {
  static const ModCatalog c = [] {
    ModCatalog out;
    PackageManifest& m = out["pkg"]["1.0"].manifest;
    m.features.resize(2);
    m.features[0].id = "first";
    m.features[1].id = "second";
    m.resources.resize(1);
    m.resources[0].feature = "second";
    m.resources[0].id = "music";
    return out;
  }();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ModState read;
  // The result is ignored: the reader is lenient, and whatever it fills in becomes the baseline
  // for the round trip.
  parse_mod_state_text(std::string_view(reinterpret_cast<const char*>(data), size), &read, &catalog());
  const std::string once = format_mod_state_text(read);
  ModState again;
  parse_mod_state_text(once, &again, &catalog());
  // The re-read state is compared with as_written(read), not read itself, because the writer
  // normalises features as as_written does.
  if (!same(again, as_written(read))) {
    fprintf(stderr, "FUZZ: the written state reads back differently:\n%s", once.c_str());
    abort();
  }
  // One write must already be a fixed point: formatting the re-read state has to give identical
  // text.
  if (format_mod_state_text(again) != once) {
    fprintf(stderr, "FUZZ: a second write changed the text:\n%s", once.c_str());
    abort();
  }
  return 0;
}
