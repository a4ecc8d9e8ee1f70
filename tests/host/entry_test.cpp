// The entry's descriptor check and the process-wide values it derives.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/host_state.h"
#include "host/title.h"

namespace {

void no_frame() {}
// These tests need only run_frame in the hooks, and the frame function does nothing.
const TitleHooks kHooks = {.run_frame = no_frame};

// talvor_desktop_main returns 2 and prints the same single line when the descriptor is null or
// lacks display_name or game_info.
TEST(Entry, DescriptorValidation) {
  char arg0[] = "talvor";
  char* argv[] = {arg0, nullptr};
  struct Case {
    const char* name;
    const char* display_name;
    const TitleHooks* hooks;
    bool null_descriptor;
  };
  const Case cases[] = {
      {"null descriptor", "Game", &kHooks, true},
      {"null game_info", "Game", nullptr, false},
      {"null display_name", nullptr, &kHooks, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TitleDescriptor d{};
    d.display_name = c.display_name;
    d.game_info = c.hooks;
    testing::internal::CaptureStderr();
    EXPECT_EQ(talvor_desktop_main(c.null_descriptor ? nullptr : &d, 1, argv), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "talvor_desktop_main: descriptor needs display_name and game_info\n");
  }
}

// A missing window title becomes the display name plus ' (Recompiled)', and a missing launcher
// title gets a fixed suffix. A frame rate that is not positive becomes 60.098811862, and a width
// or height that is not positive becomes 256 or 224. An empty display name is kept, not replaced.
TEST(Entry, DerivedValues) {
  struct Case {
    const char* name;
    TitleDescriptor d;
    const char* window_title;
    const char* launcher_title;
    double rate;
    int width, height;
  };
  const Case cases[] = {
      {"defaults", {.display_name = "Game", .game_info = &kHooks}, "Game (Recompiled)",
       "Game \xE2\x80\x94 Launcher", 60.098811862, 256, 224},
      {"empty display name is accepted", {.display_name = "", .game_info = &kHooks}, " (Recompiled)",
       " \xE2\x80\x94 Launcher", 60.098811862, 256, 224},
      {"explicit values",
       {.display_name = "Game", .window_title = "W", .launcher_title = "L", .game_info = &kHooks,
        .frame_rate = 50.0, .width = 320, .height = 240},
       "W", "L", 50.0, 320, 240},
      {"negative rate and zero size", {.display_name = "G", .game_info = &kHooks, .frame_rate = -1, .width = 0,
                                       .height = -5},
       "G (Recompiled)", "G \xE2\x80\x94 Launcher", 60.098811862, 256, 224},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_state_from_descriptor(&c.d);
    EXPECT_STREQ(g_host.window_title, c.window_title);
    EXPECT_STREQ(g_host.launcher_title, c.launcher_title);
    EXPECT_DOUBLE_EQ(g_host.frame_rate, c.rate);
    EXPECT_EQ(g_host.picture_width, c.width);
    EXPECT_EQ(g_host.picture_height, c.height);
  }
  // Long names are cut at the fixed capacities.
  std::string long_name(400, 'x');
  TitleDescriptor d{.display_name = long_name.c_str(), .game_info = &kHooks};
  host_state_from_descriptor(&d);
  // A 400-character name is cut to exactly kWindowTitleMax characters here and kLauncherTitleMax
  // below.
  EXPECT_EQ(std::string(g_host.window_title).size(), size_t(kWindowTitleMax));
  EXPECT_EQ(std::string(g_host.launcher_title).size(), size_t(kLauncherTitleMax));
}

}  // namespace

#include <cstdlib>

#include "host/host_log.h"
#include "tests/support/env_switches.h"

namespace {

// env_switch looks up TALVOR_<name> first and uses it when it is set and non-empty. Otherwise it
// tries <prefix>_<name> when a prefix is set. It returns nullptr when neither gives a non-empty
// value.
TEST(Entry, EnvironmentSwitchLookup) {
  struct Case {
    const char* name;
    const char* talvor_value;  // nullptr: unset
    const char* prefixed_value;
    const char* prefix;
    const char* expected;
  };
  const Case cases[] = {
      {"talvor name wins", "1", "2", "GAME", "1"},
      {"empty talvor value falls through to the prefix", "", "2", "GAME", "2"},
      {"no prefix", nullptr, "2", nullptr, nullptr},
      {"both empty", "", "", "GAME", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.talvor_value) env_set("TALVOR_RUN_FRAMES", c.talvor_value); else env_unset("TALVOR_RUN_FRAMES");
    env_set("GAME_RUN_FRAMES", c.prefixed_value);
    env_switch_set_prefix(c.prefix);
    const char* v = env_switch("RUN_FRAMES");
    if (c.expected) {
      ASSERT_NE(v, nullptr);
      EXPECT_STREQ(v, c.expected);
    } else {
      EXPECT_EQ(v, nullptr);
    }
  }
  // The prefix and both variables are cleared so that later tests do not pick them up.
  env_switch_set_prefix(nullptr);
  env_unset("TALVOR_RUN_FRAMES");
  env_unset("GAME_RUN_FRAMES");
}

// host_log writes '[host +...] message' to stderr and keeps the message text, without that prefix,
// in a ring. host_log_lines copies the ring out oldest first, and a message longer than
// kHostLogLineMax is cut to that length.
TEST(Entry, HostLogFormatAndRing) {
  testing::internal::CaptureStderr();
  host_log("first %d", 1);
  std::string long_msg(300, 'y');
  host_log("%s", long_msg.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("] first 1\n"), std::string::npos);
  EXPECT_EQ(err.rfind("[host +", 0), 0u);
  // static keeps this large buffer off the stack.
  static char lines[kHostLogRing][kHostLogLineMax + 1];
  int n = host_log_lines(lines, kHostLogRing);
  ASSERT_GE(n, 2);
  EXPECT_STREQ(lines[n - 2], "first 1");
  EXPECT_EQ(std::string(lines[n - 1]).size(), size_t(kHostLogLineMax));
  testing::internal::CaptureStderr();
  for (int i = 0; i < kHostLogRing + 5; i++) host_log("line %d", i);
  n = host_log_lines(lines, kHostLogRing);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(n, kHostLogRing);
  EXPECT_STREQ(lines[kHostLogRing - 1], "line 164");
}

}  // namespace

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "host/config/config.h"
#include "tests/support/testdata.h"

namespace {

// 8000 Hz and 1000 samples are replaced by 44100 and 2048. Zero or three channels become 2, and
// zero samples become 2048. Without an explicit size, the window is 320x240 times the scale, where
// scale 0 counts as 2 and 14 is capped at 10, giving 3200x2400.
TEST(Entry, StartupSettingsRepairAndWindowSize) {
  struct Case {
    const char* name;
    int freq, channels, samples, scale, width, height;
    int want_freq, want_channels, want_samples, want_w, want_h;
  };
  const Case cases[] = {
      {"defaults: 320x240 at scale 2", 44100, 2, 2048, 0, 0, 0, 44100, 2, 2048, 640, 480},
      {"8000 Hz and 1000 samples are replaced", 8000, 2, 1000, 2, 0, 0, 44100, 2, 2048, 640, 480},
      {"three channels become two", 48000, 3, 512, 1, 0, 0, 48000, 2, 512, 320, 240},
      {"scale capped at 10", 11025, 1, 4096, 14, 0, 0, 11025, 1, 4096, 3200, 2400},
      {"explicit window size wins", 32000, 0, 0, 3, 800, 600, 32000, 2, 2048, 800, 600},
  };
  TitleDescriptor d{.display_name = "G", .game_info = &kHooks};
  host_state_from_descriptor(&d);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // config_defaults resets the whole record, so each case varies only the six fields set below.
    config_defaults(&g_config.s);
    g_config.s.audio_freq = c.freq;
    g_config.s.audio_channels = c.channels;
    g_config.s.audio_samples = c.samples;
    g_config.s.window_scale = c.scale;
    g_config.s.window_width = c.width;
    g_config.s.window_height = c.height;
    host_derive_startup_settings(&d);
    host_compute_window_size(&d);
    EXPECT_EQ(g_config.s.audio_freq, c.want_freq);
    EXPECT_EQ(g_config.s.audio_channels, c.want_channels);
    EXPECT_EQ(g_config.s.audio_samples, c.want_samples);
    EXPECT_EQ(g_startup.window_width, c.want_w);
    EXPECT_EQ(g_startup.window_height, c.want_h);
  }
}

// Accepted ports run from 1 to 65535, written in decimal, in hex with 0x, or in octal with a
// leading 0. '08' fails as octal, and a leading space, trailing text, an empty string or a bare 0x
// are rejected.
TEST(Entry, DebugPortValues) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {{"1", true},      {"65535", true}, {"0x1F90", true}, {"017", true},
                        {"0", false},     {"65536", false}, {"80x", false}, {"-1", false},
                        {"", false},      {"0x", false},    {"08", false},  {" 80", false}};
  for (const Case& c : cases) EXPECT_EQ(host_debug_port_valid(c.text), c.valid) << "'" << c.text << "'";
}

// host_build_variant_table appends the ROM's own row unless its SHA-256 is already listed,
// compared without regard to case. The appended label is the display name, with the region in
// parentheses when one is given. host_decode_identity parses the hex CRC-32 and SHA-256 strings
// into numbers and bytes.
TEST(Entry, KnownVariantTableGetsTheDescriptorsDump) {
  const char* sha = "AB00000000000000000000000000000000000000000000000000000000000000";
  const RomVariant listed[] = {{"Other", "ab00000000000000000000000000000000000000000000000000000000000000", "", "", ""}};
  struct Case {
    const char* name;
    const RomVariant* rows;
    int count;
    const char* region;
    int want_count;
    const char* last_label;
  };
  const Case cases[] = {
      {"appended with region", nullptr, 0, "USA", 1, "Game (USA)"},
      {"appended without region", nullptr, 0, "", 1, "Game"},
      {"already listed (case-insensitive)", listed, 1, "USA", 1, "Other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TitleDescriptor d{.display_name = "Game", .region = c.region, .rom_sha256 = sha, .rom_crc32 = "0123ABCD",
                      .game_info = &kHooks, .variants = c.rows, .variant_count = c.count};
    host_build_variant_table(&d);
    ASSERT_EQ(g_host.variant_count, c.want_count);
    EXPECT_STREQ(g_host.variants[c.want_count - 1].label, c.last_label);
    host_decode_identity(&d);
    EXPECT_TRUE(g_host.identity_available);
    EXPECT_EQ(g_host.identity_crc32, 0x0123ABCDu);
    EXPECT_EQ(g_host.identity_sha256[0], 0xAB);
  }
  // A SHA-256 string that does not decode, such as 'xyz', leaves identity_available false.
  TitleDescriptor bad{.display_name = "Game", .rom_sha256 = "xyz", .rom_crc32 = "0123ABCD", .game_info = &kHooks};
  host_decode_identity(&bad);
  EXPECT_FALSE(g_host.identity_available);
}

}  // namespace
