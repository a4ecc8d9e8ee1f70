// Per-ROM save folders for the generic player.
#include "persist/saves_folder.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace {

// Holds the folder in use, "saves" until a per-ROM folder is chosen. The extra byte leaves room
// for the terminator, so text of up to kSavesFolderMax characters fits whole.
char g_folder[kSavesFolderMax + 1] = "saves";

namespace fs = std::filesystem;

// Returns the digest text in a folder's "rom.sha256", reading at most 64 bytes. It is empty when
// the file is missing or empty, and such a folder then counts as no ROM's folder.
std::string read_digest(const fs::path& folder) {
  FILE* f = fopen((folder / kRomDigestFile).string().c_str(), "rb");
  if (!f) return {};
  char text[65] = {};
  size_t n = fread(text, 1, 64, f);
  fclose(f);
  return std::string(text, n);
}

bool write_digest(const fs::path& folder, const char* sha256_hex) {
  std::string path = (folder / kRomDigestFile).string();
  return platform_write_file_atomic(path.c_str(), sha256_hex, strlen(sha256_hex));
}

// File stem with anything but letters, digits, '-', '_', '.' and ' ' turned
// into '_', so the folder name is safe on every file system.
std::string folder_stem(const char* rom_path) {
  // A null path gives an empty stem, which becomes "rom" below. For example, "games/My Game!.sfc"
  // has the stem "My Game!", which becomes "My Game_".
  std::string stem = fs::path(rom_path ? rom_path : "").stem().string();
  for (char& c : stem) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.' || c == ' ';
    if (!ok) c = '_';
  }
  while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) stem.pop_back();
  if (stem.empty()) stem = "rom";
  if (stem.size() > 96) stem.resize(96);
  return stem;
}

// The generic player's files from before per-ROM folders: the shared battery
// file and the slot files with their thumbnails.
bool is_shared_leftover(const std::string& name) {
  // Matches "save.srm" and any name that starts with "player" and contains ".sav" anywhere, so
  // thumbnails named after a slot file match as well.
  if (name == "save.srm") return true;
  if (name.rfind("player", 0) != 0) return false;
  return name.size() >= 4 && (name.find(".sav") != std::string::npos);
}

// Moves each matching regular file from root into the ROM's folder and never overwrites a file
// already there. Errors are only kept in ec, so a file that cannot be moved stays where it is.
void inherit_shared_files(const fs::path& root, const fs::path& folder) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(root, ec)) {
    if (!e.is_regular_file(ec)) continue;
    std::string name = e.path().filename().string();
    if (!is_shared_leftover(name)) continue;
    fs::path to = folder / name;
    if (fs::exists(to, ec)) continue;
    fs::rename(e.path(), to, ec);
    if (!ec) fprintf(stderr, "[saves] migrated legacy %s -> %s\n", e.path().string().c_str(), to.string().c_str());
  }
}

}  // namespace

const char* saves_folder() { return g_folder; }

// A null folder falls back to kSavesRoot. snprintf cuts any longer text to kSavesFolderMax
// characters.
void saves_set_folder(const char* folder) { snprintf(g_folder, sizeof g_folder, "%s", folder ? folder : kSavesRoot); }

bool saves_use_rom_folder(const char* root, const char* rom_path, const char* sha256_hex) {
  // Only the length of the digest is checked, not its characters or case, and comparisons later
  // are exact string matches.
  if (!root || !*root || !sha256_hex || strlen(sha256_hex) != 64) return false;
  std::error_code ec;
  fs::path base(root);
  fs::create_directories(base, ec);

  // A folder that already belongs to this ROM, whatever the file is called now.
  fs::path chosen;
  bool any_rom_folder = false;
  for (const fs::directory_entry& e : fs::directory_iterator(base, ec)) {
    if (!e.is_directory(ec)) continue;
    std::string digest = read_digest(e.path());
    if (digest.empty()) continue;
    any_rom_folder = true;
    if (digest == sha256_hex) {
      chosen = e.path();
      break;
    }
  }
  bool fresh = chosen.empty();
  if (fresh) {
    std::string stem = folder_stem(rom_path);
    chosen = base / stem;
    std::string owner = read_digest(chosen);
    // The stem belongs to another ROM, so the first 8 digest digits are added, e.g.
    // "Game-1a2b3c4d".
    if (!owner.empty() && owner != sha256_hex) chosen = base / (stem + "-" + std::string(sha256_hex, 8));
    fs::create_directories(chosen, ec);
    // On failure g_folder is left as it was.
    if (!fs::is_directory(chosen, ec) || !write_digest(chosen, sha256_hex)) return false;
  }
  std::string path = chosen.string();
  // Refuses a path that saves_set_folder would have to cut short.
  if (path.size() > kSavesFolderMax) return false;
  // Migration runs only when this call created the very first ROM folder under root.
  if (fresh && !any_rom_folder) inherit_shared_files(base, chosen);
  saves_set_folder(path.c_str());
  return true;
}
