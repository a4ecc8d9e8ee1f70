// The regeneration workflow on this system: the project-tree search, the
// generator's progress stream and failure summary, a real translator run
// over a copy of the demo's project tree, and the rebuild helper driving
// stand-in build tools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "regen/codegen.h"
#include "tests/regen/progress_record.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace {

// Mode 0755 lets the shell scripts written here be run directly, including by name through PATH.
void write_text(const fs::path& p, const std::string& text, bool executable = false) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
  if (executable) chmod(p.c_str(), 0755);
}

// Reads the whole file; a missing file gives an empty string.
std::string read_text(const fs::path& p) {
  std::ifstream f(p);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The two files whose joint presence marks a project tree; their content doesn't matter.
void make_tree(const fs::path& root) {
  write_text(root / "talvor/talvor_cli.py", "# stand-in\n");
  write_text(root / "recomp/bank00.cfg", "\n");
}

TEST(CodegenRoot, SevenLevelsUpIsFoundEightIsNot) {
  struct Case {
    int depth;
    bool found;
  };
  // Depth 0 starts at the root itself; seven nested folders below it are still found, eight are
  // not.
  const Case cases[] = {{0, true}, {7, true}, {8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    fs::path root = testsupport::temp_dir("codegen-root");
    make_tree(root);
    fs::path start = root;
    // Builds root/d0/d1/... to the case's depth.
    for (int i = 0; i < c.depth; i++) start /= "d" + std::to_string(i);
    fs::create_directories(start);
    char out[kCodegenRootMax + 1] = "";
    EXPECT_EQ(codegen_find_root_from(start.c_str(), "talvor/talvor_cli.py", "recomp/bank00.cfg", out, sizeof out),
              c.found);
    if (c.found) {
      EXPECT_EQ(fs::path(out), root);
    }
  }
  // A tree needs both files.
  fs::path half = testsupport::temp_dir("codegen-half");
  // Only the first of the two files exists here, so the folder doesn't qualify.
  write_text(half / "talvor/talvor_cli.py", "");
  EXPECT_FALSE(codegen_is_project_tree(half.c_str(), "talvor/talvor_cli.py", "recomp/bank00.cfg"));
}

TEST(CodegenSetup, ForcedSetupStepAndTheMarker) {
  struct Case {
    const char* force;
    bool marker;
    bool required;
  };
  // With the generated marker present, force unset or "0" leaves setup optional while "1" or "yes"
  // forces it; without the marker setup is required even when force is "0".
  const Case cases[] = {{nullptr, true, false}, {"0", true, false}, {"1", true, true},
                        {"yes", true, true},   {"0", false, true},  {nullptr, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.force ? c.force : "unset") << " marker " << c.marker);
    fs::path root = testsupport::temp_dir("codegen-setup");
    make_tree(root);
    if (c.marker) write_text(root / "src/gen/dispatch_v2.c", "\n");
    // The project root is taken from the variable, pointing setup at this case's tree.
    setenv("TALVOR_PROJECT_ROOT", root.c_str(), 1);
    if (c.force) setenv("TALVOR_FORCE_SETUP", c.force, 1);
    else unsetenv("TALVOR_FORCE_SETUP");
    CodegenSettings st{};
    st.cmake_target = st.exe_name = "talvor-demo";
    CodegenHooks hooks;
    codegen_setup(&st, &hooks);
    EXPECT_TRUE(hooks.codegen_offered);
    EXPECT_EQ(hooks.setup_required, c.required);
    EXPECT_STREQ(hooks.action_label, "Generate & rebuild…");
    EXPECT_STREQ(hooks.step_title, "2. Generate C sources & rebuild");
  }
  unsetenv("TALVOR_FORCE_SETUP");
  // No target: nothing offered.
  CodegenSettings none{};
  CodegenHooks hooks;
  codegen_setup(&none, &hooks);
  EXPECT_FALSE(hooks.codegen_offered);
  EXPECT_EQ(hooks.generate_sources, nullptr);
  unsetenv("TALVOR_PROJECT_ROOT");
}

TEST(CodegenStream, ProgressEventsAndLogLines) {
  codegen_reset_errors();
  ProgressSeen seen;
  codegen_handle_line(R"({"event":"phase","phase":"trace","message":"Tracing","pct":0.25})", record_progress, &seen);
  codegen_handle_line(R"({"event":"phase","phase":"emit"})", record_progress, &seen);
  codegen_handle_line(R"({"event":"phase","phase":"x","message":"", "pct" : 0.5})", record_progress, &seen);
  codegen_handle_line(R"({"event":"log","message":""})", record_progress, &seen);
  codegen_handle_line(R"({"event":"error","message":"error: bad \u0041\t!"})", record_progress, &seen);
  codegen_handle_line(R"({"event":"other","message":"ignored"})", record_progress, &seen);
  codegen_handle_line("", record_progress, &seen);
  ASSERT_EQ(seen.texts.size(), 4u);
  EXPECT_FLOAT_EQ(seen.fractions[0], 0.25f);
  EXPECT_EQ(seen.texts[0], "Tracing");
  EXPECT_FLOAT_EQ(seen.fractions[1], -1.0f);  // no pct
  EXPECT_EQ(seen.texts[1], "emit");           // the phase stands in for the message
  EXPECT_FLOAT_EQ(seen.fractions[2], 0.5f);
  EXPECT_FLOAT_EQ(seen.fractions[3], -1.0f);
  EXPECT_EQ(seen.texts[3], "error: bad A\t!");
  // Only the error event lands in the error list.
  ASSERT_EQ(codegen_error_line_count(), 1);
  // Without a progress function, events are neither shown nor logged;
  // plain lines still are.
  codegen_reset_errors();
  // Without a progress function the error event is neither shown nor counted, but a plain line
  // starting with "fatal:" is.
  codegen_handle_line(R"({"event":"error","message":"error: hidden"})", nullptr, nullptr);
  codegen_handle_line("fatal: plain", nullptr, nullptr);
  ASSERT_EQ(codegen_error_line_count(), 1);
  EXPECT_STREQ(codegen_error_line(0), "fatal: plain");
}

TEST(CodegenStream, SevenErrorLinesKeepSixAndShowTheTwoNewest) {
  codegen_reset_errors();
  // Seven lines starting with "error" are handled; the list keeps six, dropping the oldest.
  for (int i = 1; i <= 7; i++) codegen_handle_line(("error number " + std::to_string(i)).c_str(), nullptr, nullptr);
  ASSERT_EQ(codegen_error_line_count(), 6);
  EXPECT_STREQ(codegen_error_line(0), "error number 2");
  char buf[512];
  testing::internal::CaptureStderr();
  // The summary names the tool and exit code, then lists the two newest lines, newest first;
  // stderr gets all six kept lines with a prefix.
  codegen_failure_summary("talvor generate", 2, buf, sizeof buf);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(buf).rfind("talvor generate failed (exit 2).\nerror number 7\nerror number 6", 0), 0u) << buf;
  EXPECT_EQ(std::string(buf).find("number 5"), std::string::npos);
  for (int i = 2; i <= 7; i++) EXPECT_NE(err.find("talvor-codegen:   error number " + std::to_string(i)), std::string::npos);
  EXPECT_EQ(err.find("error number 1\n"), std::string::npos);
  // A tiny buffer still ends in a terminated text.
  char tiny[8];
  testing::internal::CaptureStderr();
  // An eight-byte buffer must come back holding seven characters and a terminator.
  codegen_failure_summary("talvor generate", 2, tiny, sizeof tiny);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(strlen(tiny), 7u);
}

TEST(CodegenStream, LongLinesAreCutAndTheLastLineCounts) {
  fs::path dir = testsupport::temp_dir("codegen-pipe");
  // The script prints a 2000-character line of 'a', then a log event with no trailing newline, and
  // exits with 4.
  write_text(dir / "gen.sh",
             "printf '%2000s\\n' x | tr ' ' a\n"
             "printf '{\"event\":\"log\",\"message\":\"error: last\"}'\nexit 4\n",
             true);
  codegen_reset_errors();
  ProgressSeen seen;
  std::string script = (dir / "gen.sh").string();
  const char* argv[] = {"/bin/sh", script.c_str(), nullptr};
  int code = 0;
  char error[256] = "";
  testing::internal::CaptureStderr();
  // The call succeeds once the process has run; its exit code comes back separately in code.
  ASSERT_TRUE(codegen_run_piped(argv, dir.c_str(), record_progress, &seen, &code, error, sizeof error)) << error;
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 4);
  ASSERT_EQ(seen.texts.size(), 1u);
  EXPECT_EQ(seen.texts[0], "error: last");
  // The long line is echoed to stderr indented by two spaces and cut to 1023 characters.
  EXPECT_NE(err.find("  " + std::string(1023, 'a') + "\n"), std::string::npos);
  EXPECT_EQ(err.find(std::string(1024, 'a')), std::string::npos);
}

// A copy of the demo's project tree, its generator run on the demo ROM.
class CodegenDemo : public testing::Test {
 protected:
  // Only the CLI script and the recomp folder are copied; the three variables point the workflow
  // at the copy, a build folder inside it and the source tree as translator.
  void SetUp() override {
    root_ = testsupport::temp_dir("codegen-demo");
    fs::path src = fs::path(TALVOR_SOURCE_DIR) / "titles/demo";
    fs::create_directories(root_ / "talvor");
    fs::copy(src / "talvor/talvor_cli.py", root_ / "talvor/talvor_cli.py");
    fs::copy(src / "recomp", root_ / "recomp", fs::copy_options::recursive);
    setenv("TALVOR_PROJECT_ROOT", root_.c_str(), 1);
    setenv("TALVOR_BUILD_DIR", (root_ / "build").c_str(), 1);
    setenv("TALVOR_TRANSLATOR_DIR", TALVOR_SOURCE_DIR, 1);
    rom_ = fs::path(TALVOR_BINARY_DIR) / "titles/demo/talvor-demo.sfc";
  }
  // The variables are cleared so later tests don't pick up this copy.
  void TearDown() override {
    unsetenv("TALVOR_PROJECT_ROOT");
    unsetenv("TALVOR_BUILD_DIR");
    unsetenv("TALVOR_TRANSLATOR_DIR");
  }
  fs::path root_, rom_;
};

TEST_F(CodegenDemo, GeneratesTheTreeAndRefusesAWrongDump) {
  // The test needs the built demo ROM and is skipped without it.
  if (!fs::exists(rom_)) GTEST_SKIP() << "the demo ROM is not built at " << rom_;
  CodegenSettings st{};
  st.cmake_target = st.exe_name = "talvor-demo";
  st.display_name = "Star Catch";
  CodegenHooks hooks;
  codegen_setup(&st, &hooks);
  ASSERT_TRUE(hooks.codegen_offered);
  EXPECT_TRUE(hooks.setup_required);  // nothing generated yet
  // A zero result means a required tool is missing, and the run is skipped rather than failed.
  if (!hooks.check_toolchain()) GTEST_SKIP() << "no cmake, ninja, compiler or python here";
  ProgressSeen seen;
  char out[1024] = "", error[1024] = "";
  testing::internal::CaptureStderr();
  // One means success; out receives the ROM path that was used.
  int ok = hooks.generate_sources(rom_.c_str(), out, sizeof out, error, sizeof error, record_progress, &seen);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(ok, 1) << error;
  EXPECT_EQ(std::string(out), rom_.string());
  EXPECT_TRUE(fs::exists(root_ / "src/gen/dispatch_v2.c"));
  EXPECT_NE(read_text(root_ / "src/gen/bodies.c").find("int32_t I_NMI_M1X1(CpuState* c)"), std::string::npos);
  EXPECT_TRUE(fs::exists(root_ / "recomp/funcs.h"));
  // The bar moved forward and ended full.
  std::vector<float> bar;
  // Negative fractions mean an event without pct and are left out; the rest must rise, number at
  // least four and end at 1.
  for (float f : seen.fractions)
    if (f >= 0) bar.push_back(f);
  ASSERT_GE(bar.size(), 4u);
  EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
  EXPECT_FLOAT_EQ(bar.back(), 1.0f);
  EXPECT_NE(read_text(root_ / "build/talvor_rebuild.log").find("==== talvor generate ===="), std::string::npos);

  st.expected_sha256 = "0000000000000000000000000000000000000000000000000000000000000000";
  // Setting up again picks up the expected digest and now finds the generated marker.
  codegen_setup(&st, &hooks);
  EXPECT_FALSE(hooks.setup_required);  // the marker exists now
  testing::internal::CaptureStderr();
  ok = hooks.generate_sources(rom_.c_str(), out, sizeof out, error, sizeof error, record_progress, &seen);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ok, 0);
  EXPECT_STREQ(error, "ROM verification failed (wrong dump).");
  // An empty ROM path is refused with its own message, and a null progress function is accepted.
  EXPECT_EQ(hooks.generate_sources("", out, sizeof out, error, sizeof error, nullptr, nullptr), 0);
  EXPECT_STREQ(error, "No ROM selected.");
}

// The helper waits for this process, configures once, builds the target,
// then starts the new program with --launcher; stand-in tools record it.
TEST_F(CodegenDemo, RebuildHelperConfiguresBuildsAndStartsTheProgram) {
  fs::path bin = root_ / "fakebin";
  // The cmake script logs every call and, when called with -S, creates the folder in its fourth
  // argument (the -B folder) and a CMakeCache.txt in it; the other tools only need to exist and
  // run.
  write_text(bin / "cmake", "#!/bin/sh\necho \"cmake $*\" >> \"" + (root_ / "calls.txt").string() +
                                "\"\ncase \"$1\" in -S) mkdir -p \"$4\"; touch \"$4/CMakeCache.txt\";; esac\n",
             true);
  for (const char* tool : {"ninja", "cc", "python3"}) write_text(bin / tool, "#!/bin/sh\n", true);
  const char* old_path = getenv("PATH");
  std::string saved = old_path ? old_path : "";
  // PATH holds only the scripts and the system folders, so the host's build tools aren't found
  // first.
  setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
  unsetenv("CMAKE");
  CodegenSettings st{};
  st.cmake_target = st.exe_name = "talvor-demo";
  CodegenHooks hooks;
  codegen_setup(&st, &hooks);
  ASSERT_NE(hooks.schedule_rebuild, nullptr);
  char out[1024] = "", error[1024] = "";
  // An empty ROM path is accepted here; on success out holds the helper script's path.
  ASSERT_EQ(hooks.schedule_rebuild("", out, sizeof out, error, sizeof error, nullptr, nullptr), 1) << error;
  setenv("PATH", saved.c_str(), 1);
  fs::path helper = out;
  EXPECT_EQ(helper, root_ / "build/recomp_deferred_rebuild.sh");
  std::string text = read_text(helper);
  EXPECT_NE(text.find("PARENT_PID="), std::string::npos);
  // The stand-in program records that it was started, and how.
  write_text(root_ / "build/talvor-demo", "#!/bin/sh\necho \"started $*\" >> \"" + (root_ / "calls.txt").string() + "\"\n",
             true);
  // Run the helper as if this process had already gone: another PID.
  std::string edited = text;
  // The PARENT_PID line gets a process id that is not expected to be running, so the wait loop
  // ends at once.
  size_t at = edited.find("PARENT_PID=");
  edited.replace(at, edited.find('\n', at) - at, "PARENT_PID=999999999");
  write_text(helper, edited, true);
  // The helper's output goes to helper.out so a failed run can show it.
  std::string cmd = "/bin/sh '" + helper.string() + "' > '" + (root_ / "helper.out").string() + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_text(root_ / "helper.out");
  std::string calls = read_text(root_ / "calls.txt");
  // The configure call must use the copy's root, its build folder and Ninja, and the three
  // recorded calls must come in the order configure, build, start.
  size_t configure = calls.find("cmake -S " + root_.string() + " -B " + (root_ / "build").string() + " -G Ninja");
  size_t build = calls.find("cmake --build " + (root_ / "build").string() + " --parallel --target talvor-demo");
  size_t started = calls.find("started --launcher");
  EXPECT_NE(configure, std::string::npos) << calls;
  EXPECT_NE(build, std::string::npos) << calls;
  EXPECT_NE(started, std::string::npos) << calls;
  EXPECT_TRUE(configure < build && build < started) << calls;
}

}  // namespace

TEST_F(CodegenDemo, WithoutCMakeTheToolchainMessage) {
  // PATH holds only a python3 script, so no cmake can be found anywhere.
  fs::path bin = root_ / "onlypython";
  write_text(bin / "python3", "#!/bin/sh\n", true);
  std::string saved = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", bin.c_str(), 1);
  unsetenv("CMAKE");
  CodegenSettings st{};
  st.cmake_target = st.exe_name = "talvor-demo";
  CodegenHooks hooks;
  codegen_setup(&st, &hooks);
  ASSERT_TRUE(hooks.codegen_offered);
  // The toolchain check reports zero, yet the generate hook is still called to get its error text.
  EXPECT_EQ(hooks.check_toolchain(), 0);
  char out[256] = "", error[256] = "";
  int ok = hooks.generate_sources("/some/rom.sfc", out, sizeof out, error, sizeof error, nullptr, nullptr);
  // PATH is put back before the expectations, whatever they find.
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(ok, 0);
  EXPECT_STREQ(error, "cmake was not found (no toolchain pack, none on PATH).");
}
