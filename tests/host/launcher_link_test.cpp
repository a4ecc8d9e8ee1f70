// The restart the in-game launcher asks for: this program started again with
// the launcher choice, the configuration, the resume state and the ROM.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "host/config/cmdline.h"
#include "host/launcher_link.h"
#include "platform/paths.h"
#include "tests/host/host_test_util.h"

namespace {

#ifndef _WIN32  // the stand-in program is a shell script
std::string wait_for_file(const std::string& path) {
  for (int i = 0; i < 200; i++) {
    std::string text = hosttest::read_file(path);
    if (!text.empty() && text.back() == '\n' && text.find("END\n") != std::string::npos) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return hosttest::read_file(path);
}

TEST(Restart, StartsThisProgramAgainWithTheChosenArguments) {
  hosttest::ScratchDir dir("restart");
  // A stand-in for this executable that writes down what it was given.
  std::string exe = dir / "game";
  hosttest::write_file(exe, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + (dir / "args.txt") +
                                ".part'\necho END >> '" + (dir / "args.txt") + ".part'\nmv '" +
                                (dir / "args.txt") + ".part' '" + (dir / "args.txt") + "'\n");
  chmod(exe.c_str(), 0755);
  platform_override_executable_path(exe.c_str());

  struct Case {
    bool with_launcher;
    const char* config;  // null: none given
    const char* resume;
    const char* want;
  };
  const Case cases[] = {
      {false, nullptr, "/saves/resume.sav", "--no-launcher\n--resume-state\n/saves/resume.sav\n--rom\nmy rom's.sfc\nEND\n"},
      {true, "/cfg dir/config.ini", "", "--launcher\n--config\n/cfg dir/config.ini\n--rom\nmy rom's.sfc\nEND\n"},
  };
  for (const Case& c : cases) {
    remove((dir / "args.txt").c_str());
    LaunchOptions options{};
    if (c.config) {
      options.config_path.given = true;
      snprintf(options.config_path.text, sizeof options.config_path.text, "%s", c.config);
    }
    ASSERT_TRUE(host_restart(options, c.with_launcher, c.resume, "my rom's.sfc"));
    EXPECT_EQ(wait_for_file(dir / "args.txt"), c.want);
  }
}
#endif

TEST(Restart, AProgramThatCannotStartIsReportedAndFails) {
  hosttest::ScratchDir dir("restart_fail");
  platform_override_executable_path((dir / "missing-game").c_str());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(host_restart(LaunchOptions{}, false, "", "rom.sfc"));
  std::string err = testing::internal::GetCapturedStderr();
#ifdef _WIN32
  // The system's own text of error 2 differs between versions; the code does not.
  EXPECT_NE(err.find("[relaunch] start failed (CreateProcess error 2: "), std::string::npos) << err;
  const std::string want = "): \"" + (dir / "missing-game") + "\" \"--no-launcher\" \"--rom\" \"rom.sfc\"\n";
#else
  const std::string want = "[relaunch] start failed (No such file or directory): '" + (dir / "missing-game") +
                           "' '--no-launcher' '--rom' 'rom.sfc'";
#endif
  EXPECT_NE(err.find(want), std::string::npos) << err;
  EXPECT_NE(err.find("in-game launcher: restart FAILED; start the game again"), std::string::npos) << err;
}

}  // namespace
