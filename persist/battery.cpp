// Battery saves: the SRAM image as a raw file, published atomically.
#include "persist/battery.h"

#include <cstdio>
#include <cstring>

#include "persist/saves_folder.h"
#include "platform/files.h"
#include "snes/cart/cart.h"
#include "snes/title_hooks.h"

namespace {

// Legacy per-title saves live in this folder, and battery_load_from runs the migration only when
// its folder string equals this one exactly.
constexpr const char kSavesFolder[] = "saves";

// Checks for a file by opening it for reading, so a file that exists but cannot be opened counts
// as absent.
bool readable(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

// Copies the legacy file into a new save.srm; false when the new file could
// not be created (then nothing was migrated).
bool copy_file(const char* from, const char* to) {
  FILE* in = fopen(from, "rb");
  if (!in) return false;
  FILE* out = fopen(to, "wb");
  if (!out) {
    fclose(in);
    return false;
  }
  uint8_t block[kBatteryCopyBlock];
  size_t n;
  while ((n = fread(block, 1, sizeof block, in)) > 0) fwrite(block, 1, n, out);
  fclose(in);
  fclose(out);
  return true;
}

void migrate_legacy(const char* path, const char* short_name) {
  // Runs only with a non-empty short name and only while the new path does not exist yet, so an
  // existing save.srm is never replaced by the legacy file.
  if (!short_name || !*short_name || readable(path)) return;
  char legacy[kLegacyBatteryPathMax + 1];
  // Short name "abc" gives "saves/abc.srm"; a name that would not fit in kLegacyBatteryPathMax
  // characters makes snprintf truncate, and the migration is skipped.
  int n = snprintf(legacy, sizeof legacy, "%s/%s.srm", kSavesFolder, short_name);
  if (n < 0 || size_t(n) >= sizeof legacy) return;
  // Skips the case where both paths are the same file, which would copy a file onto itself.
  if (strcmp(legacy, path) == 0 || !readable(legacy)) return;
  platform_make_dir(kSavesFolder);
  if (!copy_file(legacy, path)) return;
  fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy, path);
}

bool battery_path(const char* folder, char* out, size_t cap) {
  // Builds "<folder>/save.srm" and reports false if snprintf fails or the result needs cap bytes
  // or more, so a truncated path is never used.
  int n = snprintf(out, cap, "%s/save.srm", folder);
  return n >= 0 && size_t(n) < cap;
}

}  // namespace

void battery_set_publish_hook(BatteryPublishHook hook) { platform_set_replace_hook(hook); }
void battery_set_rename(BatteryRenameFn fn) { platform_set_rename(fn); }

bool write_file_atomically(const char* path, const void* bytes, size_t length) {
  // A null bytes pointer is accepted only for an empty write.
  if (!path || !*path || (length && !bytes)) return false;
  AtomicWriteStep failed = AtomicWriteStep::none;
  if (platform_write_file_atomic(path, bytes, length, AtomicWriteOptions{.keep_backup = true}, &failed)) return true;
  // Each failing step prints one line; none and interrupted print nothing.
  switch (failed) {
    case AtomicWriteStep::write: fprintf(stderr, "Unable to write %s.tmp\n", path); break;
    case AtomicWriteStep::backup: fprintf(stderr, "Unable to rotate %s to %s.bak\n", path, path); break;
    case AtomicWriteStep::replace: fprintf(stderr, "Unable to publish %s\n", path); break;
    case AtomicWriteStep::none:
    case AtomicWriteStep::interrupted: break;
  }
  return false;
}

void battery_load_from(const char* folder, uint8_t* sram, uint32_t size, const char* short_name) {
  if (!sram || size == 0) return;
  char path[kBatteryPathMax + 1];
  if (!battery_path(folder, path, sizeof path)) return;
  // Migration runs before the open, so a freshly copied legacy file is the one read into SRAM.
  if (strcmp(folder, kSavesFolder) == 0) migrate_legacy(path, short_name);
  FILE* f = fopen(path, "rb");
  if (!f) return;
  size_t got = fread(sram, 1, size, f);
  fclose(f);
  // A short file still lands in the start of SRAM, the remainder keeps its previous bytes, and
  // only an error line is printed.
  if (got < size) fprintf(stderr, "Error reading %s\n", path);
}

bool battery_save_to(const char* folder, const uint8_t* sram, uint32_t size) {
  // A cartridge without SRAM counts as success, as save_battery_ram promises.
  if (!sram || size == 0) return true;
  char path[kBatteryPathMax + 1];
  if (!battery_path(folder, path, sizeof path)) return false;
  // Creates the folder before writing, since path.tmp is written in it.
  platform_make_dir(folder);
  return write_file_atomically(path, sram, size);
}

void load_battery_ram() {
  // Without title hooks the short name is null, which makes migrate_legacy return at once.
  battery_load_from(saves_folder(), g_cart.sram, g_cart.sram_size, g_title_hooks ? g_title_hooks->short_name : nullptr);
}

bool save_battery_ram() { return battery_save_to(saves_folder(), g_cart.sram, g_cart.sram_size); }
