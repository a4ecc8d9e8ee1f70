/*
 * Provides the fixture shared by the config tests. It resets the global settings, applies a
 * default two-player title, and installs a sink that turns each map callback into a string in one
 * process-wide list, which tests compare through events(). The destructor detaches the sink again.
 */
#pragma once
// A clean settings record per test and a sink that records the map lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/config/config.h"
#include "tests/host/host_test_util.h"

namespace configtest {

inline std::vector<std::string>& events() {
  static std::vector<std::string> e;
  return e;
}

// The six callbacks are, in order: open keys, one key line, close keys, open pads, one pad line,
// close pads. Each call appends one string to events().
inline const ConfigMapSink* recording_sink() {
  static const ConfigMapSink sink = {
      [] { events().push_back("keys{"); },
      [](const char* c, const char* v) { events().push_back(std::string("key ") + c + "=" + v); },
      [] { events().push_back("}keys"); },
      [] { events().push_back("pads{"); },
      [](const char* c, const char* v) { events().push_back(std::string("pad ") + c + "=" + v); },
      [] { events().push_back("}pads"); },
  };
  return &sink;
}

inline TitleDescriptor title(int players = 2, bool rewind = false, bool alt_keys = false) {
  TitleDescriptor d{};
  d.display_name = "Talvor";
  d.players = players;
  d.rewind_settings = rewind;
  d.alt_state_keys = alt_keys;
  return d;
}

class ConfigTest : public testing::Test {
 protected:
  // The sink is installed before events() is cleared, so each test starts with an empty list and
  // records only its own reads.
  explicit ConfigTest(const char* tag = "config") : dir_(tag) {
    g_config = HostConfig{};
    TitleDescriptor d = title();
    config_apply_title(&d);
    config_set_map_sink(recording_sink());
    events().clear();
  }
  ~ConfigTest() override { config_set_map_sink(nullptr); }

  // Reads text as config.ini; returns what went to standard error.
  std::string load(const std::string& text) {
    hosttest::write_file("config.ini", text);
    testing::internal::CaptureStderr();
    config_load_startup(nullptr);
    return testing::internal::GetCapturedStderr();
  }

  hosttest::ScratchDir dir_;
};

}  // namespace configtest
