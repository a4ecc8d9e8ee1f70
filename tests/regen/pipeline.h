#pragma once
// The translator end to end for one of our test ROMs: translate it (with a
// coverage capture when given), build the tree as a shared object and play
// it against the interpreter with talvor-regen-check. Each step logs to a
// file in the test's folder, which the assertions print when a step fails.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#if defined(TALVOR_REGEN_CHECK) && defined(TALVOR_PYTHON) && defined(TALVOR_CXX)
#define TALVOR_REGEN_PIPELINE 1

namespace regen_pipeline {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs a shell command with its output in `log`; returns the exit status.
inline int run(const std::string& command, const fs::path& log) {
  int status = std::system((command + " > '" + log.string() + "' 2>&1 < /dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// Plays `rom` for `frames` on the interpreter with coverage capture into
// dir/capture.json (capture.log).
inline int capture(const std::string& rom, int frames, const fs::path& dir) {
  return run("TALVOR_TIER2_CAPTURE=1 TALVOR_TIER2_MANIFEST='" + (dir / "capture.json").string() + "' '" TALVOR_REGEN_CHECK
             "' --capture '" + rom + "' " + std::to_string(frames),
             dir / "capture.log");
}

// Translates `rom` into dir/gen (generate.log).
inline int translate(const std::string& rom, const fs::path& dir, const std::string& coverage = "") {
  std::string extra = coverage.empty() ? "" : " --coverage '" + coverage + "'";
  return run("cd '" TALVOR_SOURCE_DIR "' && '" TALVOR_PYTHON "' -m regen generate --project-root '" + dir.string() +
                 "' --rom '" + rom + "' --cfg-dir '' --out-dir '" + (dir / "gen").string() + "'" + extra,
             dir / "generate.log");
}

// Builds dir/gen into dir/gen.so (compile.log).
inline int build(const fs::path& dir) {
  fs::path gen = dir / "gen";
  return run("cd '" TALVOR_SOURCE_DIR "' && '" TALVOR_CXX "' -std=c++20 -O1 -fPIC -shared -x c++ -I . -I '" +
                 gen.string() + "' '" + (gen / "bodies.c").string() + "' '" + (gen / "dispatch_v2.c").string() +
                 "' -o '" + (dir / "gen.so").string() + "'",
             dir / "compile.log");
}

// Plays `rom` for `frames` on the interpreter and with dir/gen.so
// (check.log); `env` goes in front of the command.
inline int check(const std::string& rom, int frames, const fs::path& dir, const std::string& env = "") {
  return run(env + " '" TALVOR_REGEN_CHECK "' '" + rom + "' " + std::to_string(frames) + " '" +
                 (dir / "gen.so").string() + "'",
             dir / "check.log");
}

// A whole-number field of the checker's JSON line, or -1.
inline long long json_number(const std::string& out, const std::string& key) {
  size_t at = out.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  return std::atoll(out.c_str() + at + key.size() + 3);
}

}  // namespace regen_pipeline

#endif
