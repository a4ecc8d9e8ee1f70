#pragma once
// Title variants: the builtin ones a title declares and the ones packages
// supply, in one small fixed table with a selected row.
#include <cstdint>

constexpr int kMaxVariants = 32;
constexpr int kVariantTextMax = 63;     // id, label, title, group
constexpr int kVariantStatusMax = 159;
constexpr int kVariantPathMax = 255;
constexpr int kVariantPokes = 8;

struct VariantPoke {
  uint32_t addr24;
  uint8_t value;
};

struct TitleVariant {
  char id[kVariantTextMax + 1];
  char label[kVariantTextMax + 1];
  char title[kVariantTextMax + 1];   // save namespace
  char group[kVariantTextMax + 1];   // selector group
  uint32_t item_count;               // boot pokes in use, at most kVariantPokes
  uint32_t builtin;                  // nonzero: declared by the title
  char status[kVariantStatusMax + 1];
  uint64_t check_result;
  // Filled by the package side.
  char module_id[kVariantTextMax + 1];
  int32_t selector_order;
  uint32_t wram_selector;  // work-RAM address of the selector byte
  uint8_t wram_selector_value;
  char package_id[kVariantTextMax + 1];
  char feature_id[kVariantTextMax + 1];
  char source_rom[kVariantPathMax + 1];
  char source_sha256[65];
  char patch_path[kVariantPathMax + 1];
  char target_sha256[65];
  VariantPoke pokes[kVariantPokes];
  uint32_t boot_entry;
};

struct VariantRegistry {
  TitleVariant rows[kMaxVariants];
  uint32_t count;
  TitleVariant* selected;
};

extern VariantRegistry g_variants;

TitleVariant* variant_registry_acquire(VariantRegistry* reg, const char* id);
TitleVariant* variant_registry_add_package(VariantRegistry* reg, const TitleVariant* source);
void variant_registry_prune_packages(VariantRegistry* reg);

// The process-wide registry.
TitleVariant* variant_slot_acquire(const char* id);
TitleVariant* variant_register_package(const TitleVariant* source_row);
void variant_prune_packages();
