#pragma once
// A mods folder for the runtime tests: packages written straight into
// packages/<id>/<version>, a ROM file of known content, and the runtime
// initialised over them.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"
#include "mods/mod_runtime_c.h"
#include "mods/mod_provider.h"
#include "tests/support/testdata.h"

namespace modfix {

namespace fs = std::filesystem;

inline void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr const char* kGame = "talvor-test";

// The manifest head of a package aimed at (game, sha), then the sections.
inline std::string manifest(const std::string& id, const std::string& version, const std::string& game,
                            const std::string& sha, const std::string& sections) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
         " package\"\n\n[[target]]\ngame_id = \"" + game + "\"\nrom_sha256 = \"" + sha + "\"\n\n" + sections;
}

inline std::string feature(const std::string& id, const std::string& extra = "") {
  return "[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\n" + extra + "\n";
}

struct ModsFolder {
  fs::path root;
  fs::path rom;
  std::string rom_sha;

  explicit ModsFolder(const std::string& tag) {
    root = fs::path(testsupport::temp_dir(tag)) / "mods";
    rom = root.parent_path() / "game.sfc";
    write(rom, std::string(0x8000, '\x5A'));
    rom_sha = mod_normalized_sha256(rom.string());
  }
  // A package for this folder's ROM.
  void add(const std::string& id, const std::string& version, const std::string& sections,
           const std::string& game = kGame) const {
    write(root / "packages" / id / version / "manifest.toml", manifest(id, version, game, rom_sha, sections));
  }
  bool init() const { return snes_mod_runtime_initialize_c(root.string().c_str(), kGame, rom_sha.c_str()) == 1; }
  std::string error() const {
    const char* e = snes_mod_runtime_last_error_c();
    return e ? e : "(null)";
  }
};

inline const ModLauncherProvider* provider() {
  return static_cast<const ModLauncherProvider*>(snes_mod_runtime_launcher_provider_c());
}

// The plan's diagnostics for one feature, as "key|message|other pkg|other feature".
inline std::vector<std::string> diagnostics(const std::string& package, const std::string& feature_id) {
  std::vector<std::string> out;
  const ModLauncherProvider* p = provider();
  int n = p->diagnostic_count(nullptr, package.c_str(), feature_id.c_str());
  for (int i = 0; i < n; i++) {
    ModProviderDiagnostic d;
    if (p->diagnostic_get(nullptr, package.c_str(), feature_id.c_str(), i, &d))
      out.push_back(std::string(d.key) + "|" + d.message + "|" + d.other_package_id + "|" + d.other_feature_id);
  }
  return out;
}

}  // namespace modfix
