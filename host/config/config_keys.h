#pragma once
// The sections of config.ini and what each key does to the settings record.
#include <string>
#include <vector>

#include "host/config/config.h"

enum ConfigSection : int {
  kSecNone = -1,
  kSecKeyMap,
  kSecGraphics,
  kSecSound,
  kSecGeneral,
  kSecFeatures,
  kSecGamepadMap,
  kSecNetplay,
  kSecController,
  kSecControllerSub,  // "[Controller.<anything>]": read and ignored
  kSecVideo,
  kSecEmulation,
  kSecRewind,
  kSecDiagnostics,
  kSecCount,
};

// The section a header line selects, compared whole without regard to case;
// kSecNone for an unknown header.
int config_section_of_header(std::string_view header);
// "Graphics" for kSecGraphics.
const char* config_section_name(int section);

enum class KeyOutcome {
  applied,
  ignored,      // accepted without effect
  rejected,     // unknown key or a value the key does not take
  key_map,      // a control line for the key map
  gamepad_map,  // a control line for the gamepad map
};

// Applies one key = value to cfg. Migrations that change the value set their
// flag in cfg.
KeyOutcome config_apply_key(HostConfig* cfg, int section, const char* key, const char* value);

// Names of the control table ("Controls", "Load", "VolumeUp", ...).
bool config_is_control_name(const char* name);

// Value parsers shared with the launcher and tests.
bool config_parse_bool(const char* value, bool* out);
int config_parse_int(const char* value);
int config_display_aspect_from_name(const char* value);  // -1: not a name
bool config_equal_nocase(std::string_view a, std::string_view b);

// config.local.ini bookkeeping (kept by the writer): the row texts after
// config.ini alone and after config.local.ini on top.
void config_remember_base_layer();
void config_remember_local_layer();
void config_forget_layers();

// The value texts of the rows a rewrite owns, in writing order.
std::vector<std::string> config_row_values();
