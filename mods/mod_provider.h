#pragma once
// The launcher provider: one table of functions through which a launcher
// page lists packages, versions, features, options, resources and problems,
// and changes the working selection. Answers are copied into fixed-size
// records the caller owns; texts are NUL-terminated and cut to their field.
// Each function that changes the selection re-resolves the plan, so what
// the page reads next is current. Failures leave a text in provider_error.
#include <cstdint>

struct ModProviderPackage {
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  char description[512];
  char license[64];
  char status[256];
  int32_t any_feature_enabled;
  int32_t option_count;
  int32_t removable;
  int32_t needs_attention;
  int32_t reserved[8];  // left zero
};

struct ModProviderVersion {
  char version[32];
  int32_t selected;
  int32_t removable;
};

struct ModProviderFeature {
  char feature_id[96];
  char package_id[96];
  char package_version[32];
  char package_name[128];
  char feature_name[128];
  char package_author[96];
  char description[512];
  char group[96];
  char status[256];
  int32_t enabled;
  int32_t option_count;
  int32_t needs_attention;
  int32_t hidden;
};

enum ModProviderOptionType : int32_t { kModOptionBoolean = 0, kModOptionChoice = 1, kModOptionInteger = 2 };

struct ModProviderOption {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  char value[128];
  char default_value[128];
  int32_t type;
  int64_t minimum;
  int64_t maximum;
  int64_t step;
  int32_t choice_count;
};

struct ModProviderChoice {
  char value[128];
  char label[128];
};

struct ModProviderDiagnostic {
  int32_t severity;  // always 2 (error)
  char key[192];
  char message[512];
  char other_package_id[96];
  char other_feature_id[96];
};

struct ModProviderResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];
  char status[256];
  char file_patterns[128];
  char file_description[128];
  int32_t required;
  int32_t ok;
  char format[64];
};

// The table, in its fixed order. Every entry takes the context first.
struct ModLauncherProvider {
  void* context;
  int (*package_count)(void* ctx);
  int (*package_get)(void* ctx, int index, ModProviderPackage* out);
  int (*option_get)(void* ctx, ...);  // package-level options: none
  int (*choice_get)(void* ctx, ...);  // package-level choices: none
  int (*version_count)(void* ctx, const char* package_id);
  int (*version_get)(void* ctx, const char* package_id, int index, ModProviderVersion* out);
  int (*install)(void* ctx, const char* archive_path);
  int (*remove)(void* ctx, const char* package_id, const char* version);
  int (*enable)(void* ctx, const char* package_id, int on);
  int (*select)(void* ctx, const char* package_id, const char* version);
  int (*set_option)(void* ctx, ...);  // package-level options: always refused
  int (*commit)(void* ctx, const char* rom_path);
  const char* (*error)(void* ctx);
  int (*feature_count)(void* ctx);
  int (*feature_get)(void* ctx, int index, ModProviderFeature* out);
  int (*feature_option_get)(void* ctx, const char* package_id, const char* feature_id, int index,
                            ModProviderOption* out);
  int (*feature_choice_get)(void* ctx, const char* package_id, const char* feature_id, const char* option_id,
                            int index, ModProviderChoice* out);
  int (*feature_enable)(void* ctx, const char* package_id, const char* feature_id, int on);
  int (*feature_set_option)(void* ctx, const char* package_id, const char* feature_id, const char* option_id,
                            const char* value);
  int (*diagnostic_count)(void* ctx, const char* package_id, const char* feature_id);
  int (*diagnostic_get)(void* ctx, const char* package_id, const char* feature_id, int index,
                        ModProviderDiagnostic* out);
  const char* (*archive_extension)(void* ctx);
  const char* (*archive_type_label)(void* ctx);
  void* reserved;
  int (*feature_resource_count)(void* ctx, const char* package_id, const char* feature_id);
  int (*feature_resource_get)(void* ctx, const char* package_id, const char* feature_id, int index,
                              ModProviderResource* out);
  int (*feature_resource_set_path)(void* ctx, const char* package_id, const char* feature_id,
                                   const char* resource_id, const char* path);
};

// The mod runtime's own provider (context null).
const ModLauncherProvider* mod_launcher_provider();
