/*
 * Exercises how the launcher picks its working folder and makes sure a config.ini exists. It
 * builds the executable-folder path, probes whether that folder can be written, and either moves
 * into it or stays put. Failing that, it searches up to two parent folders for config.ini, and it
 * writes the default text where it can. Each test builds its files under a ScratchDir and uses
 * chdir to set the starting folder. Results are checked through the current folder afterwards and
 * through the exact text captured from stdout and stderr.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "host/config/cmdline.h"
#include "tests/host/host_test_util.h"

namespace {

namespace fs = std::filesystem;
using hosttest::read_file;
using hosttest::write_file;

const char kDefaultText[] = "[General]\nAutosave = 0\n";

TEST(Anchor, ExecutableFolderPaths) {
  struct Case {
    const char* exe;
    const char* name;
    bool ok;
    const char* path;
  };
  const Case cases[] = {
      {"/opt/game/talvor", "rom.cfg", true, "/opt/game/rom.cfg"},
      {"./talvor", "rom.cfg", false, ""},
      {".\\talvor.exe", "rom.cfg", false, ""},
      {"talvor", "rom.cfg", false, ""},
      {"/opt/game/talvor", "a-very-long-name-that-does-not-fit", false, ""},
  };
  for (const Case& c : cases) {
    platform_override_executable_path(c.exe);
    // The 24-byte buffer makes the size limit testable: "/opt/game/rom.cfg" needs 18 bytes with
    // its terminator and fits, while "/opt/game/" plus the 34-character name needs 45 and fails.
    // Relative paths and a bare name have no folder to join, so they fail too.
    char out[24] = "";
    EXPECT_EQ(exe_dir_path(c.name, out, sizeof out), c.ok) << c.exe;
    if (c.ok) {
      EXPECT_STREQ(out, c.path);
    }
  }
  // Clears the override so later tests see the real executable path again.
  platform_override_executable_path(nullptr);
}

// Tests run as root, who may write anywhere on a normal file system: the
// folders that cannot be written here are /proc and a "folder" that is a file.
TEST(Anchor, ToTheExecutableFolder) {
  hosttest::ScratchDir dir("anchor");
  fs::create_directories(dir / "writable");
  // A folder already named like the write probe must not stop anchoring, and it must survive the
  // probe, as checked at the end of this test.
  fs::create_directories(dir / "taken/.talvor_write_probe");  // someone's folder of the probe's name
  write_file(dir / "file", "not a folder");
  const std::string writable = dir / "writable/";
  const std::string taken = dir / "taken/";
  const std::string file = dir / "file/";
  auto not_writable = [](const std::string& f) {
    return "[Launcher] Executable directory '" + f +
           "' is not writable; config and saves stay in the current directory.\n";
  };
  struct Case {
    std::string folder;
    bool anchored;
    std::string err;
    std::string cwd_after;
  };
  const Case cases[] = {
      {writable, true, "[Launcher] Config/saves anchored to '" + writable + "'.\n", dir / "writable"},
      {taken, true, "[Launcher] Config/saves anchored to '" + taken + "'.\n", dir / "taken"},
      {"/proc/", false, not_writable("/proc/"), dir.path()},
      {file, false, not_writable(file), dir.path()},
      {"./", false, "", dir.path()},
      {".", false, "", dir.path()},
      {".\\", false, "", dir.path()},
  };
  for (const Case& c : cases) {
    // A successful anchor moves into the folder, so each case starts again from the scratch root.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(anchor_to_folder(c.folder.c_str()), c.anchored) << c.folder;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.folder;
    EXPECT_EQ(hosttest::cwd(), c.cwd_after) << c.folder;
  }
  // The probe file written to test writability is removed after a successful probe.
  EXPECT_FALSE(hosttest::exists(writable + ".talvor_write_probe")) << "probe left behind";
  EXPECT_TRUE(fs::is_directory(taken + ".talvor_write_probe"));
}

TEST(Anchor, ConfigSearchGoesAtMostTwoFoldersUp) {
  hosttest::ScratchDir dir("anchor-up");
  const fs::path deep = fs::path(dir.path()) / "a/b/c/d";
  struct Case {
    const char* name;
    const char* config_in;  // relative to the scratch root, nullptr for none
    fs::path cwd_after;
    bool announced;
  };
  const Case cases[] = {
      {"here", "a/b/c/d", deep, false},
      {"parent", "a/b/c", fs::path(dir.path()) / "a/b/c", true},
      {"grandparent", "a/b", fs::path(dir.path()) / "a/b", true},
      {"three up is too far", "a", deep, false},
      {"none", nullptr, deep, false},
  };
  for (const Case& c : cases) {
    // Each case rebuilds a/b/c/d from nothing so that a config.ini left by the previous case
    // cannot be found.
    fs::remove_all(fs::path(dir.path()) / "a");
    fs::create_directories(deep);
    // The contents do not matter; only the existence of a regular file named config.ini is
    // expected to count.
    if (c.config_in) write_file((fs::path(dir.path()) / c.config_in / "config.ini").string(), "x");
    ASSERT_EQ(chdir(deep.string().c_str()), 0);
    testing::internal::CaptureStdout();
    anchor_find_config_upwards();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(hosttest::cwd(), c.cwd_after.string()) << c.name;
    EXPECT_EQ(out, c.announced ? "Found config.ini in " + c.cwd_after.string() + "\n" : "") << c.name;
  }
  // A folder named config.ini is not a configuration.
  fs::remove_all(fs::path(dir.path()) / "a");
  fs::create_directories(deep);
  fs::create_directories(fs::path(dir.path()) / "a/b/c/config.ini");
  ASSERT_EQ(chdir(deep.string().c_str()), 0);
  anchor_find_config_upwards();
  EXPECT_EQ(hosttest::cwd(), deep.string());
}

TEST(Anchor, SearchStopsAtTheRoot) {
  hosttest::ScratchDir dir("anchor-root");
  // From "/" there is no parent to step to, so the search must end there.
  ASSERT_EQ(chdir("/"), 0);
  anchor_find_config_upwards();  // must not loop or leave "/"
  EXPECT_EQ(hosttest::cwd(), "/");
  // Returns to the scratch folder so that later tests do not start from the root.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
}

TEST(Anchor, DefaultConfigIsWrittenWhereItCanBe) {
  hosttest::ScratchDir dir("anchor-default");
  const std::string prog_dir = dir / "prog";
  struct Case {
    const char* name;
    bool cwd_blocked;      // config.ini cannot be created in the current folder
    bool prog_blocked;     // nor beside the program
    bool prog_has_config;  // the program's folder already has one
    std::string out, err;
    std::string config_in;  // where config.ini now is ("" for nowhere new)
    std::string cwd_after;
  };
  const Case cases[] = {
      {"current folder", false, false, false, "[config.ini] Generated config.ini in the anchored directory\n", "",
       dir / "run/config.ini", dir / "run"},
      {"program folder", true, false, false, "[config.ini] Generated " + prog_dir + "/config.ini\n", "",
       prog_dir + "/config.ini", prog_dir},
      {"nowhere", true, true, false, "", "Warning: could not write default config.ini to " + prog_dir + "\n", "",
       dir / "run"},
      // The player's own file beside the program is used, never replaced.
      {"program folder already has one", true, false, true, "", "", prog_dir + "/config.ini", prog_dir},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "run");
    fs::remove_all(prog_dir);
    fs::create_directories(dir / "run");
    fs::create_directories(prog_dir);
    // A folder sitting at config.ini.tmp is meant to make writing config.ini fail there; the
    // expected outputs show the next location then being tried.
    if (c.cwd_blocked) fs::create_directories(dir / "run/config.ini.tmp");
    if (c.prog_blocked) fs::create_directories(prog_dir + "/config.ini.tmp");
    if (c.prog_has_config) write_file(prog_dir + "/config.ini", "# mine\n");
    ASSERT_EQ(chdir((dir / "run").c_str()), 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Only the executable's path is passed; the program folder is derived from it. The expected
    // results show the order: the current folder first, then the program folder (moving into it),
    // and otherwise a warning naming the program folder, with the current folder unchanged.
    anchor_ensure_config((prog_dir + "/talvor").c_str(), kDefaultText);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.name;
    EXPECT_EQ(hosttest::cwd(), c.cwd_after) << c.name;
    if (!c.config_in.empty()) {
      EXPECT_EQ(read_file(c.config_in), c.prog_has_config ? "# mine\n" : kDefaultText) << c.name;
    }
  }
  // An existing config.ini is left alone.
  fs::remove_all(dir / "run");
  fs::create_directories(dir / "run");
  ASSERT_EQ(chdir((dir / "run").c_str()), 0);
  write_file("config.ini", "# hand-written\n");
  testing::internal::CaptureStdout();
  // With config.ini already present in the current folder, nothing is written or printed, even
  // with a bare program name.
  anchor_ensure_config("talvor", kDefaultText);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(read_file("config.ini"), "# hand-written\n");
}

// The whole sequence for an executable in a folder that cannot be written:
// the probe message, then config.ini is found two folders up.
TEST(Anchor, ReadOnlyExecutableFolderFallsBackToTheSearch) {
  hosttest::ScratchDir dir("anchor-all");
  fs::create_directories(dir / "home/x/y");
  write_file(dir / "home/config.ini", "[General]\n");
  // "/proc/" cannot be written even as root, so the executable folder fails the probe.
  platform_override_executable_path("/proc/talvor");
  ASSERT_EQ(chdir((dir / "home/x/y").c_str()), 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // False means no anchoring took place; the upward search still runs from home/x/y and finds
  // config.ini two folders up, leaving the file untouched.
  EXPECT_FALSE(anchor_working_directory("/proc/talvor", kDefaultText));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Launcher] Executable directory '/proc/' is not writable; config and saves stay in the current "
            "directory.\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Found config.ini in " + (dir / "home") + "\n");
  EXPECT_EQ(hosttest::cwd(), dir / "home");
  EXPECT_EQ(read_file(dir / "home/config.ini"), "[General]\n");
}

TEST(Anchor, WritableExecutableFolderGetsTheDefaultConfig) {
  hosttest::ScratchDir dir("anchor-exe");
  fs::create_directories(dir / "bin");
  platform_override_executable_path((dir / "bin/talvor").c_str());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // True after a successful probe. The default text is then written into the new folder because
  // none is there, which gives the message on stdout.
  EXPECT_TRUE(anchor_working_directory((dir / "bin/talvor").c_str(), kDefaultText));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Launcher] Config/saves anchored to '" + (dir / "bin/") + "'.\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[config.ini] Generated config.ini in the anchored directory\n");
  EXPECT_EQ(read_file(dir / "bin/config.ini"), kDefaultText);
}

}  // namespace
