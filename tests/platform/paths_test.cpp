/*
 * Checks the path and system helpers: turning relative paths into absolute ones by folding ".",
 * ".." and doubled separators against the current folder, refusing input that is empty or too
 * long, taking the executable's folder from an overridable executable path, choosing the per-user
 * data folder from the environment, and the UTF-8 code page. The executable-path override and the
 * environment variables are process-wide, so the tests restore them when done.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/system.h"
#include "tests/host/host_test_util.h"
#include "tests/support/env_switches.h"

namespace {

#ifndef _WIN32  // POSIX path forms
// Folding is plain text work: the expected results need not exist on disk, ".." at the root stays
// at "/", and a trailing separator is kept.
TEST(PlatformPaths, AbsolutePathFoldsSegmentsAgainstTheCurrentFolder) {
  hosttest::ScratchDir dir("abs");
  const std::string here = hosttest::cwd();
  struct Case {
    const char* input;
    std::string expected;
  };
  const Case cases[] = {
      {"game.sfc", here + "/game.sfc"},
      {"./roms/../game.sfc", here + "/game.sfc"},
      {"a//b/./c", here + "/a/b/c"},
      {"/x/y/../../z", "/z"},
      {"/..", "/"},
      {"/a/b/", "/a/b/"},       // a folder keeps its separator
      {"missing/dir/file", here + "/missing/dir/file"},  // need not exist
  };
  for (const Case& c : cases) {
    char out[kPlatformPathMax + 1];
    ASSERT_TRUE(platform_absolute_path(c.input, out, sizeof out)) << c.input;
    EXPECT_EQ(std::string(out), c.expected) << c.input;
  }
}
#else
TEST(PlatformPaths, AbsolutePathFoldsSegmentsAgainstTheCurrentFolder) {
  hosttest::ScratchDir dir("abs");
  const std::string here = hosttest::cwd();
  // The drive is the first two characters of the current folder, such as "C:". A rooted path with
  // no drive takes that drive: "\x\y\..\..\z" becomes "C:\z".
  const std::string drive = here.substr(0, 2);
  struct Case {
    const char* input;
    std::string expected;
  };
  const Case cases[] = {
      {"game.sfc", here + "\\game.sfc"},
      {"./roms/../game.sfc", here + "\\game.sfc"},
      {"a//b/./c", here + "\\a\\b\\c"},
      {"\\x\\y\\..\\..\\z", drive + "\\z"},
      {"C:\\a\\b\\", "C:\\a\\b\\"},  // a folder keeps its separator
      {"missing/dir/file", here + "\\missing\\dir\\file"},  // need not exist
  };
  for (const Case& c : cases) {
    char out[kPlatformPathMax + 1];
    ASSERT_TRUE(platform_absolute_path(c.input, out, sizeof out)) << c.input;
    EXPECT_EQ(std::string(out), c.expected) << c.input;
  }
}
#endif

TEST(PlatformPaths, AbsolutePathRefusesEmptyInputAndResultsThatDoNotFit) {
  char out[kPlatformPathMax + 1];
  EXPECT_FALSE(platform_absolute_path("", out, sizeof out));
  EXPECT_FALSE(platform_absolute_path(nullptr, out, sizeof out));
  std::string long_name(2000, 'a');
  // A 2000-character name is expected not to fit in kPlatformPathMax + 1 bytes, so the call must
  // fail.
  EXPECT_FALSE(platform_absolute_path(long_name.c_str(), out, sizeof out));
  char small[8];
  // "/abc/defgh" needs 11 bytes with its terminator, more than the 8 given.
  EXPECT_FALSE(platform_absolute_path("/abc/defgh", small, sizeof small));
}

// The folder runs up to and including the last '/' or '\', whichever the host is. No separator, or
// an empty path, gives "./".
TEST(PlatformPaths, ExecutableFolderEndsAtTheLastSeparator) {
  struct Case {
    const char* exe;
    const char* folder;
  };
  const Case cases[] = {
      {"/opt/game/bin/talvor", "/opt/game/bin/"},
      {"C:\\Games\\talvor.exe", "C:\\Games\\"},
      {"talvor", "./"},  // no folder known
      {"", "./"},
  };
  for (const Case& c : cases) {
    platform_override_executable_path(c.exe);
    char folder[kPlatformPathMax + 1];
    platform_executable_folder(folder, sizeof folder);
    EXPECT_STREQ(folder, c.folder) << c.exe;
  }
  // The override is process-wide, so it is cleared for tests that read the real path.
  platform_override_executable_path(nullptr);
}

TEST(PlatformPaths, RealExecutablePathIsThisTestProgram) {
  platform_override_executable_path(nullptr);
  char exe[kPlatformPathMax + 1];
  ASSERT_TRUE(platform_executable_path(exe, sizeof exe));
#ifdef _WIN32
  EXPECT_EQ(exe[1], ':') << exe;
#else
  EXPECT_EQ(exe[0], '/');
#endif
  EXPECT_NE(std::string(exe).find("test_platform"), std::string::npos) << exe;
  char folder[kPlatformPathMax + 1];
  platform_executable_folder(folder, sizeof folder);
  // rfind(folder, 0) == 0 checks that the folder is a prefix of the executable path.
  EXPECT_EQ(std::string(exe).rfind(folder, 0), 0u);
  EXPECT_TRUE(platform_is_path_separator(folder[strlen(folder) - 1])) << folder;
}

#ifndef _WIN32  // the XDG rules
TEST(PlatformPaths, LocalAppDataFollowsXdgThenHome) {
  // had_xdg separates an unset variable from an empty one, so the restore at the end brings back
  // exactly what was there.
  std::string saved_xdg = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  bool had_xdg = getenv("XDG_DATA_HOME") != nullptr;
  std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* home;
    bool ok;
    const char* expected;
  };
  // An absolute XDG_DATA_HOME is used as it stands. A relative one is ignored and HOME plus
  // "/.local/share" is used, with no doubled separator when HOME ends in '/'. An empty HOME with
  // no XDG value fails.
  const Case cases[] = {
      {"/data/xdg", "/home/p", true, "/data/xdg"},
      {"relative/xdg", "/home/p", true, "/home/p/.local/share"},  // relative XDG values are invalid
      {nullptr, "/home/p/", true, "/home/p/.local/share"},
      {nullptr, "", false, ""},
  };
  for (const Case& c : cases) {
    if (c.xdg)
      env_set("XDG_DATA_HOME", c.xdg);
    else
      env_unset("XDG_DATA_HOME");
    env_set("HOME", c.home);
    char out[kPlatformPathMax + 1] = "";
    EXPECT_EQ(platform_local_app_data(out, sizeof out), c.ok) << (c.xdg ? c.xdg : "(unset)");
    if (c.ok) {
      EXPECT_STREQ(out, c.expected);
    }
  }
  if (had_xdg)
    env_set("XDG_DATA_HOME", saved_xdg.c_str());
  else
    env_unset("XDG_DATA_HOME");
  env_set("HOME", saved_home.c_str());
}
#else
TEST(PlatformPaths, LocalAppDataIsTheUsersExistingFolder) {
  char out[kPlatformPathMax + 1];
  ASSERT_TRUE(platform_local_app_data(out, sizeof out));
  FileAttributes a;
  EXPECT_TRUE(platform_file_attributes(out, &a) && a.is_directory) << out;
}
#endif

TEST(PlatformSystem, NarrowStringsAreUtf8AndThereAreNoFaultDialogs) {
  // 65001 is the Windows code page number for UTF-8.
  EXPECT_EQ(platform_code_page(), 65001u);
#ifdef _WIN32
  EXPECT_TRUE(platform_suppress_fault_dialogs());
#else
  EXPECT_FALSE(platform_suppress_fault_dialogs());  // nothing to switch off
#endif
}

}  // namespace
