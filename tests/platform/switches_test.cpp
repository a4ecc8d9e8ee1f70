#include "platform/switches.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/env_switches.h"

// How each kind of switch reads its variable: exact names keep an empty value,
// titled ones treat it as unset, flags need a non-empty value.
TEST(Switches, KindsAndLookups) {
  struct Case {
    const char* name;
    const char* variable;
    const char* value;  // nullptr: unset
    const char* expect_text;
    bool expect_flag;
  };
  const Case cases[] = {
      {"exact text unset", "TALVOR_DUMP_DIR", nullptr, nullptr, false},
#ifndef _WIN32  // an empty value removes the variable there
      {"exact text empty stays set", "TALVOR_DUMP_DIR", "", "", false},
#endif
      {"exact text value", "TALVOR_DUMP_DIR", "out", "out", false},
      {"titled empty is unset", "TALVOR_RUN_FRAMES", "", nullptr, false},
      {"titled value", "TALVOR_RUN_FRAMES", "12", "12", false},
      {"flag empty is off", "TALVOR_SPC_TRACE", "", nullptr, false},
      {"flag zero is on", "TALVOR_SPC_TRACE", "0", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value) env_set(c.variable, c.value); else env_unset(c.variable);
    const Switches& s = process_switches();
    std::string var = c.variable;
    if (var == "TALVOR_DUMP_DIR") {
      if (c.expect_text) EXPECT_STREQ(s.dump_dir, c.expect_text); else EXPECT_EQ(s.dump_dir, nullptr);
    } else if (var == "TALVOR_RUN_FRAMES") {
      const char* v = switch_named("RUN_FRAMES");
      if (c.expect_text) EXPECT_STREQ(v, c.expect_text); else EXPECT_EQ(v, nullptr);
      EXPECT_EQ(v, s.run_frames);
    } else {
      EXPECT_EQ(s.spc_trace, c.expect_flag);
    }
    env_unset(c.variable);
  }
}

TEST(Switches, DefaultsAndUnknownNames) {
  env_unset("TALVOR_WLOG_FUNC_PREFIX");
  EXPECT_STREQ(process_switches().wlog_func_prefix, "vram_payload_handler_M");
  env_set("TALVOR_WLOG_FUNC_PREFIX", "draw_");
  EXPECT_STREQ(process_switches().wlog_func_prefix, "draw_");
  env_unset("TALVOR_WLOG_FUNC_PREFIX");
  EXPECT_EQ(switch_named("NO_SUCH_SWITCH"), nullptr);
  // Exact-name switches are not reachable through the titled lookup.
  env_set("TALVOR_DUMP_DIR", "x");
  EXPECT_EQ(switch_named("DUMP_DIR"), nullptr);
  env_unset("TALVOR_DUMP_DIR");
}

// Values are taken at load time: a later change of the environment is not
// seen until the next reload, and a text handed out stays intact across it.
TEST(Switches, ReadOnceAndKeptAcrossReload) {
  env_set("TALVOR_DUMP_DIR", "first");
  const char* kept = process_switches().dump_dir;
  setenv("TALVOR_DUMP_DIR", "second", 1);
  EXPECT_STREQ(process_switches().dump_dir, "first");
  switches_reload();
  EXPECT_STREQ(process_switches().dump_dir, "second");
  EXPECT_STREQ(kept, "first");
  env_unset("TALVOR_DUMP_DIR");
}

TEST(Switches, TitlePrefixFallback) {
  env_unset("TALVOR_OSD_FPS");
  env_set("MYGAME_OSD_FPS", "1");
  switches_load("MYGAME");
  EXPECT_STREQ(process_switches().osd_fps, "1");
  switches_load(nullptr);
  EXPECT_EQ(process_switches().osd_fps, nullptr);
  env_unset("MYGAME_OSD_FPS");
}
