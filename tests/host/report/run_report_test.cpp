// The run report at each way a run can end, written by a child process so
// that the real handlers (signals or the exception filter, terminate, exit)
// do the work; the parent reads the JSON back. Also the report that cannot
// be written.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "host/host_log.h"
#include "host/host_state.h"
#include "host/report/run_report.h"
#include "snes/cpu/cpu_state.h"
#include "snes/snes.h"
#include "platform/win_text.h"
#include "tests/host/host_test_util.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

enum class End { normal, fatal, abort_signal, segv, exception };

[[noreturn]] void end_run(End how) {
  switch (how) {
    case End::normal:
      exit(0);
    case End::fatal:
      host_fatal("the drill's fatal error");
    case End::abort_signal:
      abort();
    case End::segv: {
      volatile uintptr_t unmapped = 8;
      *reinterpret_cast<volatile int*>(unmapped) = 1;
      break;
    }
    case End::exception:
      // Nobody catches it on that thread: terminate runs.
      std::thread([] { throw std::runtime_error("drill exception"); }).join();
      break;
  }
  _exit(99);
}

int count_files(const std::string& dir, const std::string& prefix) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) n++;
  return n;
}

[[noreturn]] void child_run(End how, const std::string& dir, const char* name) {
  static TitleDescriptor d{};
  d.display_name = "Report \"drill\"";
  d.version = "4.5.6";
  g_host.descriptor = &d;
  report_set_folder(dir.c_str());
  report_install_handlers();
  host_log("breadcrumb before the end: %s", name);
  g_cpu.A = 0x1234;
  g_cpu.PB = 0x80;
  g_ram[0x100] = 0x42;
  g_ram[0x18003] = 0x7F;
  end_run(how);
}

#ifdef _WIN32
// Windows has no fork: the child is this test program again, running only
// the test below, told by its environment how to end and where to report.
constexpr char kChildEnd[] = "TALVOR_TEST_REPORT_END";
constexpr char kChildDir[] = "TALVOR_TEST_REPORT_DIR";
constexpr char kChildName[] = "TALVOR_TEST_REPORT_NAME";

TEST(RunReportChild, EndsAsTheParentSays) {
  const char* how = getenv(kChildEnd);
  if (!how || !*how) GTEST_SKIP() << "only runs as the child of RunReport.EveryEndLeavesAReportAndBadEndsKeepACopy";
  child_run(End(atoi(how)), getenv(kChildDir), getenv(kChildName));
}

// The child's exit code, or -1 when it could not be started.
int64_t run_child_process(End how, const std::string& dir, const char* name) {
  char exe[MAX_PATH * 4];
  if (!platform_executable_path(exe, sizeof exe)) return -1;
  setenv(kChildEnd, std::to_string(int(how)).c_str(), 1);
  setenv(kChildDir, dir.c_str(), 1);
  setenv(kChildName, name, 1);
  std::wstring line = L"\"" + win_widen(exe) + L"\" --gtest_filter=RunReportChild.*";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
  unsetenv(kChildEnd);
  unsetenv(kChildDir);
  unsetenv(kChildName);
  if (!started) return -1;
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return int64_t(code);
}
#endif

TEST(RunReport, EveryEndLeavesAReportAndBadEndsKeepACopy) {
  struct Case {
    const char* name;
    End how;
    int exit_code;     // -1: killed by `signal`
    int signal;
    int64_t windows_exit;  // the exit code on Windows
    const char* reason;
    bool bad;          // a crash copy is kept
    bool dump;         // the thread backtrace file (a minidump on Windows) is written
  };
  const Case cases[] = {
      {"normal", End::normal, 0, 0, 0, "atexit", false, false},
      {"fatal", End::fatal, 1, 0, 1, "atexit", true, false},
      {"abort", End::abort_signal, 128 + SIGABRT, 0, 128 + SIGABRT, "signal", true, true},
      // An access violation ends the process with its exception code.
      {"segv", End::segv, -1, SIGSEGV, 0xC0000005LL, "seh", true, true},
      // terminate ends it as abort() does there.
      {"exception", End::exception, -1, SIGABRT, 3, "seh", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = testsupport::temp_dir(std::string("report_") + c.name);
    fflush(nullptr);
#ifdef _WIN32
    EXPECT_EQ(run_child_process(c.how, dir, c.name), c.windows_exit);
    const char* platform = "windows";
    const char* dump_prefix = "crash_minidump_";
#else
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) child_run(c.how, dir, c.name);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (c.exit_code >= 0) {
      ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
      EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), c.signal);
    }
    const char* platform = "linux";
    const char* dump_prefix = "crash_backtrace_";
#endif

    json r = json::parse(hosttest::read_file(dir + "/last_run_report.json"));
    EXPECT_EQ(r["reason"], c.reason);
    EXPECT_EQ(r["build"]["game"], "Report \"drill\"");
    EXPECT_EQ(r["build"]["version"], "4.5.6");
    EXPECT_EQ(r["os"]["platform"], platform);
    EXPECT_GT(r["os"]["cpus"].get<int>(), 0);
    EXPECT_GT(r["os"]["ram_total_mb"].get<uint64_t>(), 0u);
    EXPECT_FALSE(r["modules"].empty());
    bool crumb = false, fatal_line = false;
    for (const json& e : r["breadcrumbs"]["events"]) {
      crumb |= e["msg"] == std::string("breadcrumb before the end: ") + c.name;
      fatal_line |= e["msg"] == "FATAL: the drill's fatal error";
    }
    EXPECT_TRUE(crumb);
    EXPECT_EQ(fatal_line, c.how == End::fatal);
    EXPECT_GE(r["breadcrumbs"]["write_idx"].get<unsigned>(), r["breadcrumbs"]["events"].size());
    EXPECT_EQ(r["cpu"]["A"], 0x1234);
    EXPECT_EQ(r["cpu"]["PB"], 0x80);
    EXPECT_EQ(r["wram"]["GameMode_0100"][0], 0x42);
    EXPECT_EQ(r["wram"]["init_sig_7F8000"][3], 0x7F);
    EXPECT_EQ(r["wram"]["player_state_1925"].size(), 32u);
    EXPECT_TRUE(r["recomp_stack"].contains("frames"));
    EXPECT_TRUE(r["execution_share"].contains("interp_cycle_pct"));
    EXPECT_TRUE(r.contains("unresolved_abandons"));
    ASSERT_TRUE(r["threads"].is_array());
    ASSERT_FALSE(r["threads"].empty());
    EXPECT_FALSE(r["threads"][0]["frames"].empty());
    EXPECT_EQ(r.contains("fatal"), c.how == End::fatal);
    if (c.how == End::fatal) {
      EXPECT_EQ(r["fatal"], "the drill's fatal error");
    }
    if (std::string(c.reason) == "seh") {
      ASSERT_TRUE(r["seh"].is_object());
      EXPECT_EQ(r["seh"]["last_recomp_func"], "(unknown)");
      if (c.how == End::segv) {
        EXPECT_EQ(r["seh"]["access"], "write");
        EXPECT_EQ(r["seh"]["fault_addr"], 8);
#ifdef _WIN32
        EXPECT_EQ(r["seh"]["code"], 0xC0000005u);
#endif
      } else {
        EXPECT_EQ(r["seh"]["exception"], "drill exception");
        EXPECT_GE(r["threads"].size(), 2u);  // the thread that threw is listed too
      }
    } else {
      EXPECT_TRUE(r["seh"].is_null());
    }
    EXPECT_EQ(count_files(dir, "crash_report_"), c.bad ? 1 : 0);
    EXPECT_EQ(count_files(dir, dump_prefix), c.dump ? 1 : 0);
    if (c.bad) {
      for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().rfind("crash_report_", 0) == 0) {
          EXPECT_EQ(hosttest::read_file(e.path().string()), hosttest::read_file(dir + "/last_run_report.json"));
        }
      }
    }
    fs::remove_all(dir);
  }
}

TEST(RunReport, StringsAreEscapedAndCutAtWholeCharacters) {
  struct Case {
    const char* in;
    size_t limit;
    const char* want;
  };
  const Case cases[] = {
      {"a\"b\\c", 127, "a\\\"b\\\\c"},
      {"line\nnext\r\tend", 127, "line\\nnext\\r\\tend"},
      {"bell\x07", 127, "bell\\u0007"},
      {"abc\xC3\xA9", 4, "abc"},  // é would be split: cut before it
      {"abc\xC3\xA9", 5, "abc\xC3\xA9"},
  };
  for (const Case& c : cases) {
    char out[256];
    report_escape(c.in, c.limit, out, sizeof out);
    EXPECT_STREQ(out, c.want) << c.in;
  }
}

TEST(RunReport, AFullDiskOrAFolderThatRefusesFilesFailsCleanly) {
  hosttest::ScratchDir dir("report_fail");
  hosttest::write_file("last_run_report.json", "previous report\n");
  report_set_folder(".");
#ifdef _WIN32
  // The report's temporary file cannot be created: a folder has its name.
  ASSERT_EQ(mkdir("last_run_report.json.tmp", 0755), 0);
  const char* why = "";
  const char* refusing = "no such folder";
#else
  // Disk full: the report's temporary file is the full device.
  ASSERT_EQ(symlink("/dev/full", "last_run_report.json.tmp"), 0);
  const char* why = ": No space left on device";
  // A folder where no file can be created (even by root).
  const char* refusing = "/proc/self";
#endif
  testing::internal::CaptureStderr();
  EXPECT_FALSE(report_write("atexit", nullptr));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(std::string("[post_mortem] cannot write ./last_run_report.json") + why), std::string::npos)
      << err;
  EXPECT_EQ(hosttest::read_file("last_run_report.json"), "previous report\n");
#ifndef _WIN32
  EXPECT_FALSE(hosttest::exists("last_run_report.json.tmp"));
#endif
  EXPECT_EQ(count_files(".", "crash_report_"), 0);

  report_set_folder(refusing);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(report_write("signal", nullptr));
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(std::string("[post_mortem] cannot write ") + refusing + "/last_run_report.json"),
            std::string::npos)
      << err;
  report_set_folder(".");
}

#ifdef _WIN32
// A plain rename refuses to replace a file there; every report after the
// first must still land.
TEST(RunReport, ASecondReportReplacesTheFirst) {
  hosttest::ScratchDir dir("report_again");
  report_set_folder(".");
  hosttest::write_file("last_run_report.json", "previous report\n");
  EXPECT_TRUE(report_write("atexit", nullptr));
  json r = json::parse(hosttest::read_file("last_run_report.json"));
  EXPECT_EQ(r["reason"], "atexit");
  EXPECT_FALSE(hosttest::exists("last_run_report.json.tmp"));
}
#endif

}  // namespace
