// The entry's descriptor check and the process-wide values it derives.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/host_state.h"
#include "host/title.h"

namespace {

void no_frame() {}
const TitleHooks kHooks = {.run_frame = no_frame};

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
  EXPECT_EQ(std::string(g_host.window_title).size(), size_t(kWindowTitleMax));
  EXPECT_EQ(std::string(g_host.launcher_title).size(), size_t(kLauncherTitleMax));
}

}  // namespace

#include <cstdlib>

#include "host/host_log.h"

namespace {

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
    if (c.talvor_value) setenv("TALVOR_TEST_SWITCH", c.talvor_value, 1); else unsetenv("TALVOR_TEST_SWITCH");
    setenv("GAME_TEST_SWITCH", c.prefixed_value, 1);
    env_switch_set_prefix(c.prefix);
    const char* v = env_switch("TEST_SWITCH");
    if (c.expected) {
      ASSERT_NE(v, nullptr);
      EXPECT_STREQ(v, c.expected);
    } else {
      EXPECT_EQ(v, nullptr);
    }
  }
  env_switch_set_prefix(nullptr);
  unsetenv("TALVOR_TEST_SWITCH");
  unsetenv("GAME_TEST_SWITCH");
}

TEST(Entry, HostLogFormatAndRing) {
  testing::internal::CaptureStderr();
  host_log("first %d", 1);
  std::string long_msg(300, 'y');
  host_log("%s", long_msg.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("] first 1\n"), std::string::npos);
  EXPECT_EQ(err.rfind("[host +", 0), 0u);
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
