#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "tests/host/host_test_util.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/win_text.h"
#endif

namespace {

namespace fs = std::filesystem;

std::string format(std::vector<const char*> args) {
  args.push_back(nullptr);
  char out[kProcessCommandMax + 1];
  platform_format_command(args.data(), out, sizeof out);
  return out;
}

#ifdef _WIN32
// The C runtime's rules, which every program's argv comes from: backslashes
// are doubled only where they precede a quote, or the closing quote.
TEST(PlatformProcess, CommandLineQuotingFollowsTheRuntimesRules) {
  struct Case {
    const char* arg;
    const char* quoted;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"with space", R"("with space")"},
      {"", R"("")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir\)", R"("C:\dir\\")"},
      {R"(C:\a b\\)", R"("C:\a b\\\\")"},
      {R"(two\\"quote)", R"("two\\\\\"quote")"},
      {R"(in\side)", R"("in\side")"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format({"prog", c.arg}), std::string(R"("prog" )") + c.quoted) << c.arg;
    // And the system's own parser gives back exactly the argument.
    std::wstring line = win_widen(format({"prog", c.arg}).c_str());
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(argc, 2) << c.arg;
    EXPECT_EQ(win_narrow(argv[1]), c.arg);
    LocalFree(argv);
  }
}
#else
TEST(PlatformProcess, CommandLineQuotingFollowsTheShellsRules) {
  struct Case {
    const char* arg;
    const char* quoted;
  };
  const Case cases[] = {
      {"plain", "'plain'"},
      {"with space", "'with space'"},
      {"", "''"},
      {"it's", R"('it'\''s')"},
      {R"(back\slash "q")", R"('back\slash "q"')"},
  };
  for (const Case& c : cases) EXPECT_EQ(format({"prog", c.arg}), std::string("'prog' ") + c.quoted) << c.arg;
}
#endif

TEST(PlatformProcess, AProgramThatIsNotThereIsAnError) {
  hosttest::ScratchDir dir("process-missing");
  const std::string missing = dir / "no-such-program";
  const char* args[] = {missing.c_str(), nullptr};
  char error[256] = "untouched";
  EXPECT_FALSE(platform_start_process(missing.c_str(), args, error, sizeof error));
#ifdef _WIN32
  EXPECT_EQ(std::string(error).rfind("CreateProcess error 2", 0), 0u) << error;  // file not found
#else
  EXPECT_STREQ(error, "No such file or directory");
#endif
}

// The new process is this test program itself, asked only to write its (empty)
// test list into a folder whose name needs quoting; the file appearing shows
// the arguments arrived whole.
TEST(PlatformProcess, StartsAProgramWithItsArguments) {
  hosttest::ScratchDir dir("process-start");
  fs::create_directories(dir / "out dir");
  const std::string report = dir / "out dir/list.json";
  char exe[kPlatformPathMax + 1];
  ASSERT_TRUE(platform_executable_path(exe, sizeof exe));
  const std::string output = "--gtest_output=json:" + report;
  const char* args[] = {exe, "--gtest_filter=-*", output.c_str(), nullptr};
  char error[256] = "untouched";
  ASSERT_TRUE(platform_start_process(exe, args, error, sizeof error)) << error;
  EXPECT_STREQ(error, "");
  // It runs on its own; wait for its file (a slow machine, or Wine's start-up).
  for (int i = 0; i < 600 && !hosttest::exists(report); i++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(hosttest::exists(report));
  // Give the writer time to finish before the folder is removed.
  std::string text;
  for (int i = 0; i < 100 && text.find('}') == std::string::npos; i++) {
    text = hosttest::read_file(report);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(text.find("\"tests\""), std::string::npos) << text;
}

#ifdef _WIN32
TEST(PlatformProcess, ATooLongCommandLineIsRefused) {
  const std::string huge(kProcessCommandMax, 'x');
  const char* args[] = {"prog", huge.c_str(), nullptr};
  char error[256] = "";
  EXPECT_FALSE(platform_start_process("prog", args, error, sizeof error));
  EXPECT_NE(std::string(error).find("longer than 8191"), std::string::npos) << error;
}
#endif

}  // namespace
