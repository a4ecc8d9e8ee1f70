// The workflow's portable pieces, on every system: finding a toolchain pack
// in a fake tree, the environment it prepares, tool search on the search
// path, version comparison, JSON members, the cmd.exe rebuild helper's text
// and the splitting of the generator's output into lines.
#include "regen/codegen_pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system.h"
#include "regen/codegen.h"
#include "regen/codegen_state.h"
#include "tests/regen/progress_record.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// The search-path separator is ';' on Windows and ':' elsewhere; expected PATH texts are built
// with kSep so the same cases hold on each system.
constexpr char kSep = ';';
#else
constexpr char kSep = ':';
#endif

// generic_string always uses '/', so paths passed to the code under test and the expected texts
// built from them share one separator style.
std::string str(const fs::path& p) { return p.generic_string(); }

// Paths compared by their parts, whatever the separators or a trailing one.
fs::path norm(const fs::path& p) { return (p / "x").lexically_normal(); }

// Creates an empty file, making its parent folders first; the tests only need the file to exist,
// not any content.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "";
}

// Unset and empty both come back as "", so expectations can compare a variable's value without a
// null check.
std::string env_or_empty(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

// Saves the variables a test changes and puts them back afterwards.
class EnvScope {
 public:
  // Remembers each variable's value and whether it existed, then removes it, so every test using
  // the scope starts with those variables unset whatever the host environment holds.
  explicit EnvScope(std::vector<const char*> names) : names_(std::move(names)) {
    for (const char* n : names_) {
      const char* v = getenv(n);
      was_set_.push_back(v != nullptr);
      saved_.push_back(v ? v : "");
      unsetenv(n);
    }
  }
  // Walks the three index-aligned vectors together; a variable that was absent at the start is
  // removed again rather than left set to an empty text.
  ~EnvScope() {
    for (size_t i = 0; i < names_.size(); i++) {
      if (was_set_[i]) platform_set_env(names_[i], saved_[i].c_str());
      else unsetenv(names_[i]);
    }
  }

 private:
  std::vector<const char*> names_;
  // Values are copied into strings because the pointer from getenv may no longer hold the text
  // once the environment is changed.
  std::vector<std::string> saved_;
  std::vector<bool> was_set_;
};

// Clearing all of these keeps the host's own settings from adding candidates, so lists and search
// results depend only on what each test sets.
const std::vector<const char*> kPackVars = {"BRANNOW_TOOLCHAIN_DIR", "BRANNOW_TOOLCHAIN_CACHE", "BRANNOW_DATA_HOME",
                                            "LOCALAPPDATA",          "XDG_DATA_HOME",           "HOME"};

TEST(CodegenPack, ACandidateFolderYieldsItsPack) {
  struct Case {
    const char* name;
    std::vector<const char*> cmakes;  // folders below the candidate holding bin/cmake.exe
    const char* expected;             // relative to the candidate; null: no pack
  };
  // A fresh candidate folder gets bin/cmake.exe under each listed subfolder. Traced:
  // {"latest","offline","a"} yields latest, {"offline","a"} yields offline, and {".","latest"}
  // yields the candidate itself. Dot folders and a cmake two levels down yield nothing.
  const Case cases[] = {
      {"itself", {".", "latest"}, "."},
      {"latest before offline", {"latest", "offline", "a"}, "latest"},
      {"offline", {"offline", "a"}, "offline"},
      {"any subfolder", {"zz"}, "zz"},
      {"dot folders skipped", {".hidden"}, nullptr},
      {"cmake one level too deep", {"a/b"}, nullptr},
      {"nothing", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new temporary folder per case keeps files from earlier cases out of later ones.
    fs::path cand = testsupport::temp_dir("codegen-pack");
    for (const char* sub : c.cmakes) touch(cand / sub / "bin/cmake.exe");
    // One extra byte leaves room for the terminator, and the empty start gives a defined text if
    // the call writes nothing.
    char out[kCodegenPathMax + 1] = "";
    // Success must match whether a pack is expected; the path is only compared after a success.
    ASSERT_EQ(codegen_pack_in(str(cand).c_str(), out, sizeof out), c.expected != nullptr);
    if (c.expected) {
      // Normalising both sides lets "cand/." match the candidate and ignores separator
      // differences.
      EXPECT_EQ(norm(out), norm(cand / c.expected));
    }
  }
  // A file is no candidate, and neither is a missing folder.
  fs::path dir = testsupport::temp_dir("codegen-pack-file");
  touch(dir / "file");
  char out[kCodegenPathMax + 1];
  // A plain file, a folder that doesn't exist and the empty text each return false.
  EXPECT_FALSE(codegen_pack_in(str(dir / "file").c_str(), out, sizeof out));
  EXPECT_FALSE(codegen_pack_in(str(dir / "missing").c_str(), out, sizeof out));
  EXPECT_FALSE(codegen_pack_in("", out, sizeof out));
}

TEST(CodegenPack, CacheCandidatesFollowTheirVariables) {
  // With every pack variable cleared, the first call must yield an empty list.
  EnvScope scope(kPackVars);
  CodegenCacheList list;
  codegen_cache_candidates(&list);
  EXPECT_EQ(list.count, 0);
  // With HOME, LOCALAPPDATA and the cache variable set, three folders come out: the cache value
  // verbatim, LOCALAPPDATA with the fixed suffix appended directly after its trailing backslash,
  // then HOME with .local/share and the same suffix.
  platform_set_env("HOME", "/h");
  platform_set_env("LOCALAPPDATA", "C:\\Users\\p\\AppData\\Local\\");
  platform_set_env("BRANNOW_TOOLCHAIN_CACHE", "/cache");
  codegen_cache_candidates(&list);
  ASSERT_EQ(list.count, 3);
  EXPECT_STREQ(list.folders[0], "/cache");
  EXPECT_STREQ(list.folders[1], "C:\\Users\\p\\AppData\\Local\\brannow/toolchains/cmake-clang-v1");
  EXPECT_STREQ(list.folders[2], "/h/.local/share/brannow/toolchains/cmake-clang-v1");
  // Setting the data-home and XDG variables grows the list to five; the data-home entry takes
  // index 1 with toolchains/... directly below it, and the XDG entry index 3 with the project
  // folder in between.
  platform_set_env("BRANNOW_DATA_HOME", "/d");
  platform_set_env("XDG_DATA_HOME", "/x");
  codegen_cache_candidates(&list);
  ASSERT_EQ(list.count, 5);
  EXPECT_STREQ(list.folders[1], "/d/toolchains/cmake-clang-v1");
  EXPECT_STREQ(list.folders[3], "/x/brannow/toolchains/cmake-clang-v1");
}

// Each place is tried in turn; a place without a pack passes on to the next.
TEST(CodegenPack, SearchOrder) {
  EnvScope scope(kPackVars);
  fs::path base = testsupport::temp_dir("codegen-pack-order");
  // Each place holds a pack in the layout it is searched with: the named folder itself, toolchain
  // beside the executable, toolchain/offline under the project root, latest in the cache, and a
  // version folder in the data-home cache path.
  const fs::path named = base / "named", exe = base / "exe", root = base / "root", cache = base / "cache",
                 data = base / "data";
  touch(named / "bin/cmake.exe");
  touch(exe / "toolchain/bin/cmake.exe");
  touch(root / "toolchain/offline/bin/cmake.exe");
  touch(cache / "latest/bin/cmake.exe");
  touch(data / "toolchains/cmake-clang-v1/v1/bin/cmake.exe");
  platform_set_env("BRANNOW_TOOLCHAIN_DIR", str(named).c_str());
  platform_set_env("BRANNOW_TOOLCHAIN_CACHE", str(cache).c_str());
  platform_set_env("BRANNOW_DATA_HOME", str(data).c_str());
  // The executable and root folders come in as arguments; the other three places come from the
  // variables set above.
  const std::string exe_s = str(exe), root_s = str(root);
  struct Step {
    fs::path remove;  // taken away after this step
    fs::path expected;
  };
  // Each step expects the highest place still present and then deletes it, so the sequence proves
  // the order named folder, executable folder, project root, cache, data home.
  const Step steps[] = {
      {named, named},
      {exe / "toolchain", exe / "toolchain"},
      {root / "toolchain", root / "toolchain/offline"},
      {cache, cache / "latest"},
      {data, data / "toolchains/cmake-clang-v1/v1"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(str(s.expected));
    char out[kCodegenPathMax + 1] = "";
    ASSERT_TRUE(codegen_find_pack(exe_s.c_str(), root_s.c_str(), out, sizeof out));
    EXPECT_EQ(norm(out), norm(s.expected));
    fs::remove_all(s.remove);
  }
  char out[kCodegenPathMax + 1];
  // With all five places removed, the search fails.
  EXPECT_FALSE(codegen_find_pack(exe_s.c_str(), root_s.c_str(), out, sizeof out));
  // Unknown folders are skipped.
  EXPECT_FALSE(codegen_find_pack("", "", out, sizeof out));
}

TEST(CodegenPack, PreparingTheEnvironmentTwiceLeavesThePathAlone) {
  std::vector<const char*> vars = kPackVars;
  // The variables the preparation writes are saved too, so the scope puts them back afterwards.
  for (const char* v : {"PATH", "CC", "CXX", "SDL3_DIR", "ZLIB_ROOT", "PYTHONNOUSERSITE"}) vars.push_back(v);
  // PATH is read before EnvScope clears it and set back right after, so the prepared PATH can be
  // compared with the host's.
  const std::string old_path = env_or_empty("PATH");
  EnvScope scope(vars);
  platform_set_env("PATH", old_path.c_str());
  fs::path pack = testsupport::temp_dir("codegen-env");
  // The pack holds cmake, clang, python3, a zlib header and an SDL3 config folder, but no clang++,
  // which is why CXX stays empty below.
  touch(pack / "bin/cmake.exe");
  touch(pack / "bin/clang.exe");
  touch(pack / "python/bin/python3");
  touch(pack / "deps/include/zlib.h");
  fs::create_directories(pack / "deps/lib/cmake/SDL3");
  const std::string p = str(pack);
  codegen_prepare_env(p.c_str());
  const std::string once = env_or_empty("PATH");
  // The three pack folders come first, each followed by the separator, and the old PATH follows
  // unchanged.
  const std::string expected_front = p + "/python" + kSep + p + "/python/bin" + kSep + p + "/bin" + kSep;
  EXPECT_EQ(once.rfind(expected_front, 0), 0u) << once;
  EXPECT_EQ(once.substr(expected_front.size()), old_path);
  // A second call must not add the same three entries again.
  codegen_prepare_env(p.c_str());
  EXPECT_EQ(env_or_empty("PATH"), once);
  EXPECT_EQ(env_or_empty("BRANNOW_TOOLCHAIN_DIR"), p);
  EXPECT_EQ(env_or_empty("CC"), p + "/bin/clang.exe");
  EXPECT_EQ(env_or_empty("CXX"), "");  // no clang++ in this pack
  EXPECT_EQ(env_or_empty("SDL3_DIR"), p + "/deps/lib/cmake/SDL3");
  EXPECT_EQ(env_or_empty("ZLIB_ROOT"), p + "/deps");
  EXPECT_EQ(env_or_empty("PYTHONNOUSERSITE"), "1");
}

TEST(CodegenPack, PathPrepend) {
  char out[kCodegenEnvPathMax + 1];
  // The new entry goes in front, followed by the separator and the old list; a null old list still
  // gives the entry with a trailing separator.
  EXPECT_TRUE(codegen_path_prepend("a", "b", out, sizeof out));
  EXPECT_EQ(std::string(out), std::string("b") + kSep + "a");
  EXPECT_TRUE(codegen_path_prepend(nullptr, "b", out, sizeof out));
  EXPECT_EQ(std::string(out), std::string("b") + kSep);
  // Already one of the entries: left alone. Only part of a longer entry:
  // still put in front.
  const std::string listed = std::string("a") + kSep + "tools/bin" + kSep + "c";
  // An entry already in the list is matched whole, and the call returns false to show nothing
  // changed; a longer entry that merely starts with it doesn't count.
  EXPECT_FALSE(codegen_path_prepend(listed.c_str(), "tools/bin", out, sizeof out));
  EXPECT_TRUE(codegen_path_prepend("tools/bin/more", "tools/bin", out, sizeof out));
  EXPECT_EQ(std::string(out), std::string("tools/bin") + kSep + "tools/bin/more");
  // A 9000-character list is cut to exactly kCodegenEnvPathMax characters, still starting with the
  // new entry, and the call still returns true.
  const std::string huge(9000, 'p');
  EXPECT_TRUE(codegen_path_prepend(huge.c_str(), "front", out, sizeof out));
  EXPECT_EQ(std::string(out).size(), kCodegenEnvPathMax);
  EXPECT_EQ(std::string(out).rfind(std::string("front") + kSep + "ppp", 0), 0u);
}

TEST(CodegenPack, FindsToolsOnTheSearchPath) {
  EnvScope scope({"PATH"});
  fs::path base = testsupport::temp_dir("codegen-where");
  touch(base / "one/ninja.exe");
  touch(base / "two/gcc.exe");
  touch(base / "two/ninja.exe");
  touch(base / "two/tool.cmd");
  // The list starts with a missing folder and an empty entry; both must be passed over without
  // stopping the search.
  const std::string path = str(base / "missing") + kSep + kSep + str(base / "one") + kSep + str(base / "two");
  platform_set_env("PATH", path.c_str());
  struct Case {
    const char* name;
    const char* found;  // relative to base; null: not found
  };
  // Traced: ninja.exe is found in "one" as the earlier entry; bare "gcc" and "tool" find gcc.exe
  // and tool.cmd in "two", so extensions are tried; "tool.exe" fails because a name with an
  // extension is looked up as given, and "cc" exists nowhere.
  const Case cases[] = {
      {"ninja.exe", "one/ninja.exe"}, {"gcc", "two/gcc.exe"}, {"tool", "two/tool.cmd"},
      {"gcc.exe", "two/gcc.exe"},     {"cc", nullptr},        {"tool.exe", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[kCodegenPathMax + 1] = "";
    ASSERT_EQ(codegen_find_on_path(c.name, out, sizeof out), c.found != nullptr);
    if (c.found) {
      EXPECT_EQ(norm(out), norm(base / c.found));
    }
  }
}

TEST(CodegenPack, VersionComparison) {
  struct Case {
    const char* local;
    const char* latest;
    bool newer;
  };
  // Leading v or V is ignored and parts compare as numbers (1.9 is older than 1.10); an extra part
  // counts as newer even when zero ("2" then "2.0"), a suffix like -rc doesn't make the older text
  // newer, empty local loses, and 23-digit parts must not report the smaller one as newer.
  const Case cases[] = {
      {"v1.2", "1.2.1", true},  {"1.10", "1.9", false},     {"1.9", "1.10", true}, {"1.2", "v1.2", false},
      {"V2", "v2.0", true},     {"2.0", "2", false},        {"1.2.3", "1.3", true}, {"3", "2.99", false},
      {"1.x", "1.y", true},     {"1.2-rc", "1.2", false},   {"", "1", true},        {"1", "", false},
      {"99999999999999999999999", "99999999999999999999998", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(codegen_version_newer(c.local, c.latest), c.newer) << c.local << " vs " << c.latest;
}

TEST(CodegenPack, JsonMembers) {
  struct Case {
    const char* json;
    const char* name;
    const char* value;  // null: missing
  };
  const Case cases[] = {
      {R"({"tag_name":"v1.4.2","name":"x"})", "tag_name", "v1.4.2"},
      {R"({"version":"a\"b\\c\/d"})", "version", "a\"b\\c/d"},
      {R"({"v":"t\tn\nu\u0041\u00e9\u00zz"})", "v", "t\tn\nuA??"},
      {R"({"version": "spaced"})", "version", nullptr},
      {R"({"version":""})", "version", nullptr},
      {R"({"other":"1"})", "version", nullptr},
  };
  for (const Case& c : cases) {
    // The buffer starts non-empty so the value check would catch a success that wrote nothing.
    char out[64] = "untouched";
    ASSERT_EQ(codegen_json_member(c.json, c.name, out, sizeof out), c.value != nullptr) << c.json;
    if (c.value) {
      EXPECT_STREQ(out, c.value) << c.json;
    }
  }
  // A four-byte buffer keeps the first three characters plus the terminator, and the call still
  // reports success.
  char small[4];
  ASSERT_TRUE(codegen_json_member(R"({"v":"abcdef"})", "v", small, sizeof small));
  EXPECT_STREQ(small, "abc");
}

TEST(CodegenPack, DownloadedZipMustMatchItsPublishedDigest) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  struct Case {
    const char* digest_text;
    bool matches;
  };
  // The same 64-digit digest is accepted in upper case with a file name and CR LF after it, and
  // with leading spaces; one wrong digit, a short or long digest, an HTML page and the empty text
  // are all rejected.
  const Case cases[] = {
      {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", true},
      {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD  cmake-clang-v1-windows-x64.zip\r\n", true},
      {"  ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n", true},
      {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ae", false},  // one digit off
      {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015", false},    // cut short
      {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad00", false},  // longer
      {"<html>Not Found</html>", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(codegen_digest_matches(abc, sizeof abc, c.digest_text), c.matches) << c.digest_text;
  // A null digest text is rejected as well.
  EXPECT_FALSE(codegen_digest_matches(abc, sizeof abc, nullptr));
}

TEST(CodegenHelper, TheCmdScriptSetsItsValuesAndEndsLinesWithCrLf) {
  // The script text comes from the global state, so the test fills it here and resets it at the
  // end to leave a default state for other tests.
  CodegenState& s = g_codegen;
  s = CodegenState{};
  s.settings.display_name = "100% Game & Co";
  s.settings.cmake_target = "game";
  snprintf(s.cmake, sizeof s.cmake, "C:\\tc\\bin\\cmake.exe");
  snprintf(s.build_dir, sizeof s.build_dir, "C:\\p (x)\\build");
  snprintf(s.built_exe, sizeof s.built_exe, "C:\\p (x)\\build\\game.exe");
  snprintf(s.root, sizeof s.root, "C:\\p (x)");
  snprintf(s.pack, sizeof s.pack, "C:\\tc");
  // 4242 is the parent process id written into PARENT_PID.
  const std::string text = codegen_cmd_helper_text(4242);
  // In the title line % is doubled and & escaped with ^; inside the quoted set lines only % is
  // doubled, and spaces and parentheses in paths stay as they are.
  const std::string head =
      "@echo off\r\n"
      "setlocal EnableExtensions\r\n"
      "title 100%% Game ^& Co - rebuilding\r\n"
      "set \"PARENT_PID=4242\"\r\n"
      "set \"CMAKE=C:\\tc\\bin\\cmake.exe\"\r\n"
      "set \"BUILD_DIR=C:\\p (x)\\build\"\r\n"
      "set \"EXE=C:\\p (x)\\build\\game.exe\"\r\n"
      "set \"ROOT=C:\\p (x)\"\r\n"
      "set \"TARGET=game\"\r\n"
      "set \"DISPLAY=100%% Game & Co\"\r\n"
      "set \"PACK=C:\\tc\"\r\n"
      "echo Waiting for %DISPLAY% to exit...\r\n"
      ":waitloop\r\n"
      "tasklist /FI \"PID eq %PARENT_PID%\" 2>NUL | findstr /I \"%PARENT_PID%\" >NUL\r\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // Build output goes through PowerShell's Tee-Object so it is shown and also appended to the
  // rebuild log; a failed build pauses and exits with 1, otherwise the program starts from the
  // root with --launcher.
  const std::string tail =
      "\"%CMAKE%\" --build \"%BUILD_DIR%\" --parallel --target \"%TARGET%\" 2>&1 | powershell -NoProfile -Command "
      "\"$input | Tee-Object -FilePath '%BUILD_DIR%\\talvor_rebuild.log' -Append\"\r\n"
      "if errorlevel 1 (\r\n"
      "  echo.\r\n"
      "  echo Build failed. Fix the errors above, then rebuild manually.\r\n"
      "  pause\r\n"
      "  exit /b 1\r\n"
      ")\r\n"
      "echo Starting %DISPLAY%...\r\n"
      "start \"\" /D \"%ROOT%\" \"%EXE%\" --launcher\r\n"
      "endlocal\r\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // Every line break is CR LF, and the script has its 42 lines.
  size_t lf = 0;
  // Every LF must be preceded by CR, and the count pins the script's total length in lines.
  for (size_t i = 0; i < text.size(); i++)
    if (text[i] == '\n') {
      lf++;
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
    }
  EXPECT_EQ(lf, 42u);
  // The configure step, run only when CMakeCache.txt is absent, lies between the checked head and
  // tail.
  EXPECT_NE(text.find("if not exist \"%BUILD_DIR%\\CMakeCache.txt\" (\r\n"), std::string::npos);
  s = CodegenState{};
}

// The reader sees the output in pieces as the pipe delivers them; lines
// cross piece boundaries.
TEST(CodegenStream, OutputIsSplitIntoLinesAcrossPieces) {
  codegen_reset_errors();
  // The line starts with "error", which is what lands it in the error list below.
  const std::string long_error = "error " + std::string(1994, 'x');  // 2000 characters
  const std::string out = "{\"event\":\"phase\",\"message\":\"Tra\rcing\",\"pct\":0.5}\r\n" + long_error +
                          "\n\n{\"event\":\"log\",\"message\":\"last\"}";
  // Piece sizes of 1, 7, 512 and the whole output make lines and even escape sequences cross piece
  // boundaries; each size starts with a cleared error list and a new reader.
  for (size_t piece : {size_t(1), size_t(7), size_t(512), out.size()}) {
    SCOPED_TRACE(piece);
    codegen_reset_errors();
    ProgressSeen seen;
    CodegenLineReader reader{record_progress, &seen, {}, 0};
    testing::internal::CaptureStderr();
    // The last piece is shortened so no read goes past the end of the output.
    for (size_t i = 0; i < out.size(); i += piece)
      codegen_read_output(&reader, out.data() + i, std::min(piece, out.size() - i));
    // Finishing hands over the final line, which has no line feed.
    codegen_finish_output(&reader);
    std::string err = testing::internal::GetCapturedStderr();
    // Only the phase and log events give progress texts; the long error line and the blank line
    // don't.
    ASSERT_EQ(seen.texts.size(), 2u);
    EXPECT_EQ(seen.texts[0], "Tracing");  // the carriage return inside is dropped
    EXPECT_FLOAT_EQ(seen.fractions[0], 0.5f);
    EXPECT_EQ(seen.texts[1], "last");  // the last line has no line feed
    ASSERT_EQ(codegen_error_line_count(), 1);
    // The long line is kept as its first 1023 characters (and cut to 199 in
    // the error list).
    EXPECT_NE(err.find("  " + long_error.substr(0, 1023) + "\n"), std::string::npos);
    EXPECT_EQ(err.find(long_error.substr(0, 1024)), std::string::npos);
    EXPECT_EQ(std::string(codegen_error_line(0)), long_error.substr(0, 199));
  }
}

}  // namespace
