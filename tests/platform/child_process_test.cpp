// Child processes from one command line: the arguments of a line composed
// with the system's quoting arrive whole, the output comes through the pipe,
// the exit status comes back, and a program that is not there is told apart
// from one that ran and failed.
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace {

// The regeneration workflow's stand-in program, built beside this one.
std::string standin() {
  char exe[kPlatformPathMax + 1];
  EXPECT_TRUE(platform_executable_path(exe, sizeof exe));
#ifdef _WIN32
  return (fs::path(exe).parent_path() / "codegen_standin.exe").string();
#else
  return (fs::path(exe).parent_path() / "codegen_standin").string();
#endif
}

std::string line_of(std::vector<const char*> args) {
  args.push_back(nullptr);
  char out[kProcessCommandMax + 1];
  platform_format_command(args.data(), out, sizeof out);
  return out;
}

void collect(void* user, const char* data, size_t size) { static_cast<std::string*>(user)->append(data, size); }

class ChildProcess : public testing::Test {
 protected:
  void TearDown() override {
    unsetenv("TALVOR_STANDIN_EXIT");
    unsetenv("TALVOR_STANDIN_OUTPUT");
    unsetenv("TALVOR_STANDIN_MARK");
  }
};

TEST_F(ChildProcess, PipedOutputArgumentsAndStatus) {
  const std::string program = standin();
  ASSERT_TRUE(fs::exists(program)) << program;
  const fs::path dir = testsupport::temp_dir("child-piped");
  fs::create_directories(dir / "work folder");
  // Output larger than one 512-byte piece of the pipe.
  const std::string big(3000, 'z');
  std::ofstream(dir / "out.txt", std::ios::binary) << big;
  platform_set_env("TALVOR_STANDIN_OUTPUT", (dir / "out.txt").string().c_str());
  platform_set_env("TALVOR_STANDIN_EXIT", "7");
  platform_set_env("TALVOR_STANDIN_MARK", (dir / "mark.txt").string().c_str());
  const std::string line =
      line_of({program.c_str(), "two words", "say \"hi\"", "dir\\", "it's", "$HOME", "%PATH%"});
  std::string out;
  int status = -1;
  ASSERT_EQ(platform_run_piped(line.c_str(), (dir / "work folder").string().c_str(), collect, &out, &status),
            PipedRun::finished);
  EXPECT_EQ(status, 7);
  // The stand-in writes text: Windows ends its lines with CR LF.
  std::erase(out, '\r');
  for (const char* arg : {"arg1=<two words>\n", "arg2=<say \"hi\">\n", "arg3=<dir\\>\n", "arg4=<it's>\n",
                          "arg5=<$HOME>\n", "arg6=<%PATH%>\n"})
    EXPECT_NE(out.find(arg), std::string::npos) << arg << " in " << out.substr(0, 400);
  EXPECT_NE(out.find(big), std::string::npos);
  // It ran in the folder it was given.
  std::ifstream mark(dir / "mark.txt");
  std::string first;
  std::getline(mark, first);
  EXPECT_EQ(fs::path(first.substr(5, first.size() - 6)), fs::path(dir / "work folder").make_preferred()) << first;
}

TEST_F(ChildProcess, WaitsForTheStatusAndReportsAMissingProgram) {
  const std::string program = standin();
  platform_set_env("TALVOR_STANDIN_EXIT", "3");
  int status = -1;
  ASSERT_TRUE(platform_run_command(line_of({program.c_str()}).c_str(), nullptr, ChildWindow::hidden, &status));
  EXPECT_EQ(status, 3);
  const fs::path dir = testsupport::temp_dir("child-missing");
  const std::string missing = (dir / "no such program").string();
  const std::string line = line_of({missing.c_str()});
  std::string out;
#ifdef _WIN32
  EXPECT_FALSE(platform_run_command(line.c_str(), nullptr, ChildWindow::hidden, &status));
  EXPECT_EQ(platform_run_piped(line.c_str(), nullptr, collect, &out, &status), PipedRun::not_started);
  EXPECT_FALSE(platform_launch_command(line.c_str(), nullptr, ChildWindow::inherit));
#else
  // The shell starts and reports the missing program itself.
  EXPECT_TRUE(platform_run_command(line.c_str(), nullptr, ChildWindow::hidden, &status));
  EXPECT_EQ(status, 127);
#endif
  // A folder that is not there: nothing runs.
  const std::string nowhere = (dir / "nowhere").string();
  EXPECT_FALSE(platform_run_command(line_of({program.c_str()}).c_str(), nowhere.c_str(), ChildWindow::hidden,
                                    &status));
}

}  // namespace
