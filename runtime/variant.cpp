/*
 * Keeps the title variants in one fixed table of kMaxVariants rows with a selected-row pointer.
 * Rows are found by id with a linear scan, and new rows are appended zeroed at the end. Package
 * rows are copied over or into a row, with their empty text fields filled in. Pruning removes
 * every package row. The wrapper functions at the end act on the process-wide g_variants.
 */
#include "runtime/variant.h"

#include <cstdio>
#include <cstring>

VariantRegistry g_variants;

namespace {

TitleVariant* find(VariantRegistry* reg, const char* id) {
  for (uint32_t i = 0; i < reg->count; i++)
    if (strcmp(reg->rows[i].id, id) == 0) return &reg->rows[i];
  return nullptr;
}

void copy_text(char* dst, const char* src, size_t cap) {
  snprintf(dst, cap, "%s", src);
}

}  // namespace

// A null id skips the lookup and appends a zeroed row with an empty id. When the table is full it
// logs the drop and returns nullptr.
TitleVariant* variant_registry_acquire(VariantRegistry* reg, const char* id) {
  if (id)
    if (TitleVariant* row = find(reg, id)) return row;
  if (reg->count >= kMaxVariants) {
    fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", unsigned(kMaxVariants), id ? id : "(null)");
    return nullptr;
  }
  TitleVariant* row = &reg->rows[reg->count++];
  memset(row, 0, sizeof *row);
  if (id) copy_text(row->id, id, sizeof row->id);
  return row;
}

// The source may itself be a table row, and the pointer check avoids copying a row onto itself.
// The label and title default to the id, item_count is clamped to kVariantPokes, and the check
// state is reset on every registration.
TitleVariant* variant_registry_add_package(VariantRegistry* reg, const TitleVariant* source) {
  if (!source || !source->id[0]) return nullptr;
  TitleVariant* existing = find(reg, source->id);
  if (existing && existing->builtin) {
    fprintf(stderr, "[variant] package variant '%s' collides with the title's builtin variant; ignored\n",
            source->id);
    return nullptr;
  }
  TitleVariant* row = existing ? existing : variant_registry_acquire(reg, source->id);
  if (!row) return nullptr;
  if (row != source) *row = *source;
  if (!row->label[0]) copy_text(row->label, row->id, sizeof row->label);
  if (!row->title[0]) copy_text(row->title, row->id, sizeof row->title);
  if (!row->group[0]) copy_text(row->group, "default", sizeof row->group);
  if (row->item_count > kVariantPokes) row->item_count = kVariantPokes;
  row->builtin = 0;
  copy_text(row->status, "not yet checked", sizeof row->status);
  row->check_result = 0;
  return row;
}

// The selected index is taken before compaction because rows move. For example, with rows builtin,
// package, builtin and the third row selected, two rows are kept and selected becomes row 1. If
// the selected row was a package row, selection falls back to row 0.
void variant_registry_prune_packages(VariantRegistry* reg) {
  int selected_index = reg->selected ? int(reg->selected - reg->rows) : -1;
  int new_selected = -1;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < reg->count; i++) {
    if (!reg->rows[i].builtin) continue;
    if (int(i) == selected_index) new_selected = int(kept);
    if (kept != i) reg->rows[kept] = reg->rows[i];
    kept++;
  }
  reg->count = kept;
  reg->selected = new_selected >= 0 ? &reg->rows[new_selected] : nullptr;
  if (!reg->selected && reg->count > 0) reg->selected = &reg->rows[0];
}

TitleVariant* variant_slot_acquire(const char* id) { return variant_registry_acquire(&g_variants, id); }
TitleVariant* variant_register_package(const TitleVariant* source_row) {
  return variant_registry_add_package(&g_variants, source_row);
}
void variant_prune_packages() { variant_registry_prune_packages(&g_variants); }
