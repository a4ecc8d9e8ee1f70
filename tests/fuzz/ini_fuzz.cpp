// Feeds arbitrary bytes to the configuration reader and the rewrite, and
// checks the promise of the rewrite: every value it owns reads back as it
// was, and a second rewrite changes nothing. The reader's complaints go to
// standard error; run with -close_fd_mask=2 to keep the log readable.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/config/config.h"
#include "host/config/config_keys.h"

namespace {

void fresh_settings() {
  g_config = HostConfig{};
  TitleDescriptor d{};
  d.display_name = "fuzz";
  d.players = 8;
  d.rewind_settings = 1;
  d.alt_state_keys = 1;
  config_apply_title(&d);
  config_defaults(&g_config.s);
  snprintf(g_config.volume_up_value, sizeof g_config.volume_up_value, "Keypad +");
  snprintf(g_config.volume_down_value, sizeof g_config.volume_down_value, "Keypad -");
}

// The [KeyMap] rows follow a migration that a second read need not repeat.
constexpr size_t kSettingRows = 36;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  fresh_settings();
  config_parse_text("fuzz.ini", text);
  std::vector<std::string> before = config_row_values();
  std::string once = config_rewrite_text(text);
  std::string twice = config_rewrite_text(once);
  if (once != twice) {
    fprintf(stderr, "FUZZ: a second rewrite changed the text:\n--- once\n");
    fwrite(once.data(), 1, once.size(), stderr);
    fprintf(stderr, "--- twice\n");
    fwrite(twice.data(), 1, twice.size(), stderr);
    abort();
  }

  // Includes read other files, which would make the read-back differ.
  if (text.find("!include") != std::string_view::npos) return 0;
  fresh_settings();
  config_parse_text("fuzz.ini", once);
  std::vector<std::string> after = config_row_values();
  for (size_t i = 0; i < kSettingRows; i++)
    if (before[i] != after[i]) {
      fprintf(stderr, "FUZZ: row %zu was '%s', reads back as '%s' from:\n", i, before[i].c_str(), after[i].c_str());
      fwrite(once.data(), 1, once.size(), stderr);
      abort();
    }
  return 0;
}
