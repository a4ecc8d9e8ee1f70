// The workflow's Windows side: the toolchain check against fake packs and
// search paths, installing, the generator run through a stand-in program
// (arguments with spaces, quotes and trailing backslashes must arrive
// whole), the cmd.exe helper, and the hand-over ending this process.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/system.h"
#include "regen/codegen.h"
#include "regen/codegen_pack.h"
#include "regen/codegen_state.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace {

// Normalizes the path lexically and returns it as a narrow string, the form these tests both put
// into environment variables and compare against.
std::string win(const fs::path& p) { return p.lexically_normal().string(); }

// Creates any missing parent folders, then opens the file for writing. The default open mode
// truncates, so an existing file is left empty.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "";
}

// Text mode on Windows turns each "\r\n" into "\n". The default of binary keeps the bytes exactly
// as they were written, so "\r\n" endings can be checked.
std::string read_text(const fs::path& p, bool binary = true) {
  std::ifstream f(p, binary ? std::ios::binary : std::ios::in);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Expects codegen_standin.exe in the same folder as the running test executable. If the executable
// path cannot be read, the test fails, but the path is still built from whatever the buffer holds.
fs::path standin() {
  char exe[kPlatformPathMax + 1];
  EXPECT_TRUE(platform_executable_path(exe, sizeof exe));
  return fs::path(exe).parent_path() / "codegen_standin.exe";
}

// Every variable the workflow reads or sets, put back after each test.
class CodegenWin : public testing::Test {
 protected:
  // Saves each listed variable, noting whether it was set at all, and then unsets every one except
  // PATH. Tests that depend on PATH replace it through tools_on_path.
  void SetUp() override {
    // A death test's child runs the test again: it must find the same folder.
    const char* shared = getenv("TALVOR_TEST_CODEGEN_BASE");
    // An empty value counts as unset, so a fresh temporary folder is made in that case.
    base_ = shared && *shared ? fs::path(shared) : fs::path(testsupport::temp_dir("codegen-win"));
    for (const char* n : {"TALVOR_TEST_CODEGEN_BASE", "PATH", "BRANNOW_TOOLCHAIN_DIR", "BRANNOW_TOOLCHAIN_CACHE", "BRANNOW_DATA_HOME",
                          "LOCALAPPDATA", "XDG_DATA_HOME", "HOME", "CMAKE", "PYTHON", "CC", "CXX", "SDL3_DIR",
                          "ZLIB_ROOT", "PYTHONNOUSERSITE", "TALVOR_PROJECT_ROOT", "TALVOR_BUILD_DIR",
                          "TALVOR_FORCE_SETUP", "TALVOR_STANDIN_OUTPUT", "TALVOR_STANDIN_MARK", "TALVOR_STANDIN_EXIT"}) {
      const char* v = getenv(n);
      saved_.push_back({n, v ? v : "", v != nullptr});
      if (strcmp(n, "PATH") != 0) unsetenv(n);
    }
    // This is set after the loop has saved and unset the old value. The child then inherits this
    // test's folder, and TearDown still restores the value from before the test.
    platform_set_env("TALVOR_TEST_CODEGEN_BASE", win(base_).c_str());
    // Clears the paths and flags a previous test left in the shared state, so each test starts its
    // searches from nothing.
    g_codegen = CodegenState{};
  }
  void TearDown() override {
    // The build log stays open for the process; a test's folder can only go
    // once it is closed.
    if (g_codegen.log) fclose(g_codegen.log);
    // Restores each variable in the order it was saved. A variable that was set to an empty string
    // comes back set and empty, not unset.
    for (const Saved& s : saved_) {
      if (s.set) platform_set_env(s.name, s.value.c_str());
      else unsetenv(s.name);
    }
    // Resets the shared state again, because the log handle was just closed and must not be closed
    // twice by a later test.
    g_codegen = CodegenState{};
  }
  // A search path of one folder holding these (empty) programs.
  void tools_on_path(std::vector<const char*> names) {
    // The folder name contains a space. PATH is replaced entirely, so only the programs named in
    // the call can be found on it. An empty list leaves a PATH on which nothing is found.
    fs::path dir = base_ / "path tools";
    for (const char* n : names) touch(dir / n);
    platform_set_env("PATH", win(dir).c_str());
  }
  // The set flag tells an unset variable apart from one set to an empty string. The name points at
  // the string literals listed in SetUp, so it stays valid.
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved_;
  fs::path base_;
};

// Each table row rebuilds the folder from empty, places a pack, PATH programs and PYTHON as the
// row says, then checks the return value, the message and the chosen Python.
TEST_F(CodegenWin, ToolchainCheck) {
  struct Case {
    const char* name;
    std::vector<const char*> pack;  // files in the pack (none: no pack)
    std::vector<const char*> path;  // programs on the search path
    bool python_var;                // PYTHON names a file
    const char* message;            // "" on success
    const char* python;             // expected Python, relative to base_
  };
  // Rows one and two fix the Python order inside a pack. When python/bin/python3 exists it beats
  // python/python.exe, and python/python.exe beats python/python3.exe. On PATH, py.exe is passed
  // over in favour of python3.exe.
  const Case cases[] = {
      {"pack with everything",
       {"bin/cmake.exe", "bin/clang.exe", "python/python.exe", "python/bin/python3"},
       {},
       false,
       "",
       "pack/python/bin/python3"},
      {"pack Python candidates in order", {"bin/cmake.exe", "bin/clang.exe", "python/python3.exe", "python/python.exe"},
       {}, false, "", "pack/python/python.exe"},
      {"pack without Python takes PYTHON", {"bin/cmake.exe", "bin/clang.exe"}, {"python.exe"}, true, "", "py/python.exe"},
      {"pack without Python searches the path", {"bin/cmake.exe", "bin/clang.exe"}, {"py.exe", "python3.exe"}, false,
       "", "path tools/python3.exe"},
      {"pack without a compiler", {"bin/cmake.exe", "python/python.exe"}, {}, false,
       "No C compiler found (toolchain pack incomplete?).", nullptr},
      {"pack without its compiler uses one on the path", {"bin/cmake.exe", "python/python.exe"}, {"gcc.exe"}, false,
       "", "pack/python/python.exe"},
      {"no pack, all on the path", {}, {"cmake.exe", "ninja.exe", "python.exe", "cc.exe"}, false, "",
       "path tools/python.exe"},
      {"no pack, no cmake", {}, {"ninja.exe", "python.exe", "gcc.exe"}, false,
       "cmake was not found (no toolchain pack, none on PATH).", nullptr},
      {"no pack, no ninja", {}, {"cmake.exe", "python.exe", "gcc.exe"}, false,
       "ninja was not found (no toolchain pack, none on PATH).", nullptr},
      {"no pack, no python", {}, {"cmake.exe", "ninja.exe", "gcc.exe"}, false,
       "python3 was not found (no toolchain pack, none on PATH).", nullptr},
      {"no pack, no compiler", {}, {"cmake.exe", "ninja.exe", "python.exe"}, false,
       "No C compiler found (toolchain pack incomplete?).", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wipes files left by earlier rows and unsets the variables only some rows set. Otherwise a
    // leftover pack or PYTHON would decide the result.
    fs::remove_all(base_);
    fs::create_directories(base_);
    unsetenv("BRANNOW_TOOLCHAIN_DIR");
    unsetenv("PYTHON");
    tools_on_path(c.path);
    for (const char* f : c.pack) touch(base_ / "pack" / f);
    if (!c.pack.empty()) platform_set_env("BRANNOW_TOOLCHAIN_DIR", win(base_ / "pack").c_str());
    if (c.python_var) {
      touch(base_ / "py/python.exe");
      platform_set_env("PYTHON", win(base_ / "py/python.exe").c_str());
    }
    // The "untouched" sentinel shows the message is written in every case: cleared to empty on
    // success and filled with text on failure.
    char message[256] = "untouched";
    // A true return is expected exactly when the row's message is empty.
    EXPECT_EQ(codegen_check_toolchain(message, sizeof message), c.message[0] == 0);
    EXPECT_STREQ(message, c.message);
    // Failing rows have no Python to compare.
    if (c.python) {
      EXPECT_EQ(fs::path(g_codegen.python).lexically_normal(), (base_ / c.python).lexically_normal());
    }
    // Any row with a pack expects the pack's cmake. This includes the row whose compiler comes
    // from PATH.
    if (!c.pack.empty()) {
      EXPECT_EQ(fs::path(g_codegen.cmake).lexically_normal(), (base_ / "pack/bin/cmake.exe").lexically_normal());
      // The pack's tools come first on the search path.
      EXPECT_EQ(std::string(getenv("PATH")).rfind(win(base_ / "pack") + "/", 0), 0u) << getenv("PATH");
    }
  }
}

TEST_F(CodegenWin, InstallingTheToolchain) {
  // Each failing call below writes its own text into this buffer, replacing what the previous call
  // left.
  char error[512] = "";
  // A usable toolchain: modes 0 and 1 succeed at once, the zip untouched
  // (it does not even exist).
  touch(base_ / "pack/bin/cmake.exe");
  touch(base_ / "pack/bin/clang.exe");
  touch(base_ / "pack/python/python.exe");
  platform_set_env("BRANNOW_TOOLCHAIN_DIR", win(base_ / "pack").c_str());
  // The name contains a space, and no file by that name is ever created.
  const std::string zip = win(base_ / "no such.zip");
  // The pack is already complete, so the call returns 1 without looking at the zip.
  EXPECT_EQ(codegen_install_toolchain(0, zip.c_str(), error, sizeof error, nullptr, nullptr), 1);
  EXPECT_EQ(codegen_install_toolchain(1, zip.c_str(), error, sizeof error, nullptr, nullptr), 1);
  // An update without a cache to put it in.
  EXPECT_EQ(codegen_install_toolchain(2, nullptr, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_STREQ(error, "No writable toolchain cache (set BRANNOW_TOOLCHAIN_CACHE).");

  // No toolchain: without a zip and without download, the check's message.
  unsetenv("BRANNOW_TOOLCHAIN_DIR");
  // An empty PATH folder makes the toolchain check fail on cmake. Its message then appears in
  // parentheses at the end of the install error.
  tools_on_path({});
  // Neither "cache" nor "deep" exists yet.
  platform_set_env("BRANNOW_TOOLCHAIN_CACHE", win(base_ / "cache/deep").c_str());
  EXPECT_EQ(codegen_install_toolchain(0, nullptr, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_STREQ(error,
               "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set "
               "BRANNOW_TOOLCHAIN_DIR. (cmake was not found (no toolchain pack, none on PATH).)");
  EXPECT_TRUE(fs::is_directory(base_ / "cache/deep"));  // the cache is made with its parents
  std::vector<std::string> seen;
  // The lambda captures nothing, so it converts to a plain function pointer. It ignores the
  // fraction and keeps only the text.
  auto note = [](void* user, float, const char* text) { static_cast<std::vector<std::string>*>(user)->push_back(text); };
  // The "Installing…" report comes before the missing zip is detected, and it is the only report
  // made.
  EXPECT_EQ(codegen_install_toolchain(0, zip.c_str(), error, sizeof error, note, &seen), 0);
  EXPECT_EQ(std::string(error), "Toolchain zip not found: " + zip);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "Installing toolchain from zip…");
}

TEST_F(CodegenWin, UpdateCheckReadsThePacksVersion) {
  // Starting both buffers at "x" shows that each call clears them, even when it returns 0.
  char local[32] = "x", latest[32] = "x";
  EXPECT_EQ(codegen_check_update(local, sizeof local, latest, sizeof latest), 0);  // no pack
  EXPECT_STREQ(local, "");
  EXPECT_STREQ(latest, "");
  touch(base_ / "pack/bin/cmake.exe");
  platform_set_env("BRANNOW_TOOLCHAIN_DIR", win(base_ / "pack").c_str());
  EXPECT_EQ(codegen_check_update(local, sizeof local, latest, sizeof latest), 0);  // no description
  EXPECT_STREQ(local, "");
  // The pack's description file sits at the pack root. Its version field becomes the local
  // version.
  std::ofstream(base_ / "pack/brannow-toolchain.json") << R"({"name":"cmake-clang","version":"v1.2"})";
  // The version is read even though there is no cache to fetch the latest into.
  EXPECT_EQ(codegen_check_update(local, sizeof local, latest, sizeof latest), 0);
  EXPECT_STREQ(local, "v1.2");
  EXPECT_STREQ(latest, "");
}

// A project tree in a folder whose name needs quoting, with the stand-in as
// the pack's Python: the generator's arguments come back in its output.
class CodegenWinRun : public CodegenWin {
 protected:
  // The project root's name has a space and parentheses. The toolchain sits inside the project as
  // root_/toolchain, and BRANNOW_TOOLCHAIN_DIR stays unset. The pack's python.exe is a copy of
  // codegen_standin.exe, so running the generator runs that program.
  void SetUp() override {
    CodegenWin::SetUp();
    root_ = base_ / "my project (1)";
    touch(root_ / "talvor/talvor_cli.py");
    touch(root_ / "recomp/bank00.cfg");
    touch(root_ / "src/gen/dispatch_v2.c");
    fs::path pack = root_ / "toolchain";
    touch(pack / "bin/cmake.exe");
    touch(pack / "bin/clang.exe");
    fs::create_directories(pack / "python");
    fs::copy_file(standin(), pack / "python/python.exe", fs::copy_options::overwrite_existing);
    platform_set_env("TALVOR_PROJECT_ROOT", win(root_).c_str());
    settings_.display_name = "Demo";
    // Both names are the same, so the built program is expected as build/talvor-demo.exe.
    settings_.cmake_target = settings_.exe_name = "talvor-demo";
    settings_.cfg_roots = true;
    settings_.expected_crc32 = "1234abcd";
    // Fills hooks_ and the shared state from these settings. Every test in this fixture reads what
    // this call produced.
    codegen_setup(&settings_, &hooks_);
  }
  // The output file is written in binary so "\r\n" reaches the child unchanged. Its path and the
  // exit status go through environment variables that the child reads. On success the output
  // buffer must hold the ROM path exactly as it was passed.
  int generate(const std::string& rom, const std::string& output, int status, char* error, size_t cap) {
    std::ofstream(base_ / "out.txt", std::ios::binary) << output;
    platform_set_env("TALVOR_STANDIN_OUTPUT", win(base_ / "out.txt").c_str());
    platform_set_env("TALVOR_STANDIN_EXIT", std::to_string(status).c_str());
    char out[kCodegenPathMax + 1] = "";
    seen_.clear();
    // Captures stderr so the echoed arguments and output lines can be searched afterwards.
    testing::internal::CaptureStderr();
    int ok = hooks_.generate_sources(rom.c_str(), out, sizeof out, error, cap, note, &seen_);
    stderr_ = testing::internal::GetCapturedStderr();
    if (ok) {
      EXPECT_EQ(rom, out);
    }
    return ok;
  }
  // Truncates fraction times 100 to an int. Fraction 0.25 with "Tracing" gives "25 Tracing", -1
  // with "emit" gives "-100 emit", and a null text prints "(null)".
  static void note(void* user, float fraction, const char* text) {
    static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(int(fraction * 100)) + " " +
                                                             (text ? text : "(null)"));
  }
  fs::path root_;
  CodegenSettings settings_{};
  CodegenHooks hooks_{};
  std::vector<std::string> seen_;
  std::string stderr_;
};

TEST_F(CodegenWinRun, SetUpOffersTheWindowsRebuild) {
  ASSERT_TRUE(hooks_.codegen_offered);
  EXPECT_TRUE(hooks_.rebuild_offered);
  EXPECT_FALSE(hooks_.setup_required);
  EXPECT_STREQ(hooks_.action_label, "Generate & rebuild…");
  EXPECT_STREQ(hooks_.exiting_text, "Exiting for Windows rebuild — a console will finish the build…");
  EXPECT_NE(std::string(hooks_.action_description).find("so the running .exe is not locked"), std::string::npos);
  // The built program's name is the exe name plus ".exe" under build/. The helper script sits next
  // to it.
  EXPECT_EQ(fs::path(g_codegen.built_exe), root_ / "build/talvor-demo.exe");
  EXPECT_EQ(fs::path(g_codegen.helper), root_ / "build/recomp_deferred_rebuild.cmd");
  EXPECT_EQ(hooks_.check_toolchain(), 1);
}

TEST_F(CodegenWinRun, ArgumentsArriveWholeAndProgressIsReported) {
  ASSERT_TRUE(hooks_.codegen_offered);
  // Quotes, a trailing backslash and spaces at both ends must all survive.
  const std::string rom = " C:\\roms\\my \"best\" game\\\\";
  // Line one ends in "\r\n" and carries a message and a pct of 0.25, giving "25 Tracing". Line two
  // has neither, so its phase name is the text and the fraction is -1. The plain line is not a
  // progress event.
  const std::string output =
      "{\"event\":\"phase\",\"phase\":\"trace\",\"message\":\"Tracing\",\"pct\":0.25}\r\n"
      "{\"event\":\"phase\",\"phase\":\"emit\"}\n"
      "plain line\n";
  char error[512] = "";
  ASSERT_EQ(generate(rom, output, 0, error, sizeof error), 1) << error;
  const std::vector<std::string> expected = {"2 Starting talvor generate…", "25 Tracing", "-100 emit",
                                             "100 Generate complete"};
  EXPECT_EQ(seen_, expected);
  const std::string r = win(root_);
  // Sixteen arguments in this exact order. The config and output folders are relative to the
  // project root. The cfg-roots flag and the CRC come from settings_.
  const std::vector<std::string> args = {
      "arg1=<" + r + "/talvor/talvor_cli.py>", "arg2=<generate>", "arg3=<--project-root>", "arg4=<" + r + ">",
      "arg5=<--rom>", "arg6=<" + rom + ">", "arg7=<--cfg-dir>", "arg8=<recomp>", "arg9=<--out-dir>",
      "arg10=<src/gen>", "arg11=<--funcs-h>", "arg12=<recomp/funcs.h>", "arg13=<--cfg-roots>",
      "arg14=<--expected-crc32>", "arg15=<1234abcd>", "arg16=<--json-progress>",
  };
  // Each argument line the child prints reaches stderr indented by two spaces. The arg17 check
  // confirms that nothing extra was passed.
  for (const std::string& a : args) EXPECT_NE(stderr_.find("  " + a + "\n"), std::string::npos) << a;
  EXPECT_EQ(stderr_.find("arg17="), std::string::npos);
  EXPECT_NE(stderr_.find("  plain line\n"), std::string::npos);
  // The same lines go to the build log (a text file with the system's line
  // ends).
  const std::string log = read_text(root_ / "build/talvor_rebuild.log", false);
  EXPECT_NE(log.find("\n==== talvor generate ====\n"), std::string::npos) << g_codegen.log_path << ": " << log;
  EXPECT_NE(log.find("arg16=<--json-progress>\n"), std::string::npos);
}

TEST_F(CodegenWinRun, ExitStatusesAndFailureSummary) {
  char error[512] = "";
  // Exit status 3 gets a fixed message, whatever the output said.
  EXPECT_EQ(generate("rom.sfc", "error: checksum\n", 3, error, sizeof error), 0);
  EXPECT_STREQ(error, "ROM verification failed (wrong dump).");
  EXPECT_EQ(generate("rom.sfc", "error: one\nfatal: two\nfine\n", 2, error, sizeof error), 0);
  const std::string log = win(root_) + "/build/talvor_rebuild.log";
  // For other failures the summary shows the exit code, then the "fatal:" line before the "error:"
  // line, then the log path. The "fine" line is left out.
  EXPECT_EQ(std::string(error), "talvor generate failed (exit 2).\nfatal: two\nerror: one\nLog: " + log);
  EXPECT_NE(stderr_.find("talvor-codegen: full log: " + log + "\n"), std::string::npos);
  // An empty ROM path is refused before anything is started.
  EXPECT_EQ(generate("", "", 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "No ROM selected.");
  // A generator that cannot be started.
  fs::remove(root_ / "toolchain/python/python.exe");
  // An empty file in place of the program, so starting it fails.
  touch(root_ / "toolchain/python/python.exe");  // not a program
  EXPECT_EQ(generate("rom.sfc", "", 0, error, sizeof error), 0);
  EXPECT_STREQ(error, "Failed to spawn talvor generate.");
}

TEST_F(CodegenWinRun, ScheduleRebuildWritesTheHelper) {
  ASSERT_NE(hooks_.schedule_rebuild, nullptr);
  char out[kCodegenPathMax + 1] = "", error[512] = "";
  // Reports 0.4 and then 1.0. The written helper path is returned in out.
  ASSERT_EQ(hooks_.schedule_rebuild("ignored", out, sizeof out, error, sizeof error, note, &seen_), 1) << error;
  EXPECT_EQ(fs::path(out), root_ / "build/recomp_deferred_rebuild.cmd");
  const std::vector<std::string> expected = {"40 Scheduling Windows rebuild after exit…",
                                             "100 Exiting so Windows can rebuild safely…"};
  EXPECT_EQ(seen_, expected);
  const std::string text = read_text(out);
  // The file must match the generated helper text for this process's ID byte for byte, with "\r\n"
  // line ends.
  EXPECT_EQ(text, codegen_cmd_helper_text(long(GetCurrentProcessId())));
  EXPECT_NE(text.find("set \"PARENT_PID=" + std::to_string(GetCurrentProcessId()) + "\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("set \"PACK=" + win(root_) + "/toolchain\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("set \"EXE=" + win(root_) + "/build/talvor-demo.exe\"\r\n"), std::string::npos);
  // A helper that cannot be written is an error, and no rebuild is scheduled.
  fs::remove(out);
  fs::create_directories(out);
  EXPECT_EQ(hooks_.schedule_rebuild("ignored", out, sizeof out, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(error).rfind("Failed to write rebuild helper: ", 0), 0u) << error;
  EXPECT_FALSE(g_codegen.rebuild_scheduled);
}

// The hand-over ends the process; each case runs in a child of its own.
class CodegenWinHandOver : public CodegenWinRun {
 protected:
  // Changes the working directory to work_ so that any rom.cfg the hand-over writes lands there.
  // TALVOR_STANDIN_MARK tells the relaunched program where to leave its mark.
  void SetUp() override {
    CodegenWinRun::SetUp();
    work_ = base_ / "cwd";
    fs::create_directories(work_);
    old_cwd_ = fs::current_path();
    fs::current_path(work_);
    platform_set_env("TALVOR_STANDIN_MARK", win(base_ / "mark.txt").c_str());
  }
  // Puts the working directory back before the parent fixture closes the log and restores the
  // environment.
  void TearDown() override {
    fs::current_path(old_cwd_);
    CodegenWinRun::TearDown();
  }
  // The mark is written by a process that outlives the hand-over. This waits up to 20 seconds (400
  // × 50 ms) for the file to appear, then up to 2 seconds (100 × 20 ms) for a first full line. If
  // time runs out, it returns whatever was read.
  std::string wait_for_mark() {
    for (int i = 0; i < 400 && !fs::exists(base_ / "mark.txt"); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string text;
    for (int i = 0; i < 100 && text.find("\n") == std::string::npos; i++) {
      text = read_text(base_ / "mark.txt");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
  }
  fs::path work_, old_cwd_;
};

TEST_F(CodegenWinHandOver, WithoutARelaunchPathNothingIsWritten) {
  // With no relaunch path set, the child exits with code 1 before writing rom.cfg.
  EXPECT_EXIT(codegen_hand_over("C:\\game.sfc"), testing::ExitedWithCode(1), "relaunch requested but no path");
  EXPECT_FALSE(fs::exists(work_ / "rom.cfg"));
}

TEST_F(CodegenWinHandOver, RestartsTheProgramInTheProjectRoot) {
  const fs::path exe = base_ / "new build" / "game.exe";
  fs::create_directories(exe.parent_path());
  fs::copy_file(standin(), exe, fs::copy_options::overwrite_existing);
  // Copies the path into the buffer codegen_relaunch_path returns, truncated to
  // kCodegenRelaunchMax characters.
  snprintf(codegen_relaunch_path(), kCodegenRelaunchMax + 1, "%s", win(exe).c_str());
  EXPECT_EXIT(codegen_hand_over("C:\\roms\\game one.sfc"), testing::ExitedWithCode(0), "relaunching");
  // The ROM path, followed by one newline, is written relative to the working directory, which is
  // work_ here.
  EXPECT_EQ(read_text(work_ / "rom.cfg"), "C:\\roms\\game one.sfc\n");
  const std::string mark = wait_for_mark();
  EXPECT_NE(mark.find("arg1=<--launcher>\n"), std::string::npos) << mark;
  // The mark's first line, without its first five characters and the closing ">", must name the
  // project root. That shows the program did not start in work_.
  EXPECT_EQ(fs::path(mark.substr(5, mark.find(">\n") - 5)), fs::path(win(root_)).make_preferred()) << mark;
}

TEST_F(CodegenWinHandOver, StartsTheHelperThroughCmd) {
  // A folder name with cmd.exe's own operators in it.
  const fs::path helper = base_ / "helper (a) & b" / "recomp_deferred_rebuild.cmd";
  fs::create_directories(helper.parent_path());
  std::ofstream(helper, std::ios::binary) << "@echo off\r\n\"" << win(standin()) << "\" from-helper\r\n";
  snprintf(codegen_relaunch_path(), kCodegenRelaunchMax + 1, "%s", win(helper).c_str());
  // With a rebuild scheduled and a relaunch path set, the hand-over starts that path through
  // cmd.exe. The mark shows that the script ran.
  g_codegen.rebuild_scheduled = true;
  EXPECT_EXIT(codegen_hand_over(""), testing::ExitedWithCode(0), "starting deferred rebuild helper");
  EXPECT_FALSE(fs::exists(work_ / "rom.cfg"));  // an empty ROM path writes nothing
  const std::string mark = wait_for_mark();
  EXPECT_NE(mark.find("arg1=<from-helper>\n"), std::string::npos) << mark;
}

}  // namespace
#endif
