#pragma once
// Small helpers for the host tests: a scratch working directory, an
// executable location of the test's choosing, files as text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/paths.h"
#include "tests/support/testdata.h"

namespace hosttest {

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline std::string cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// Runs the test inside a fresh folder and returns to the old one afterwards;
// the executable is reported to live in <dir>/bin/ unless told otherwise.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag) : old_(cwd()), dir_(testsupport::temp_dir(tag)) {
    EXPECT_EQ(chdir(dir_.c_str()), 0);
  }
  ~ScratchDir() {
    platform_override_executable_path(nullptr);
    if (chdir(old_.c_str()) != 0) perror("chdir");
  }
  const std::string& path() const { return dir_; }
  std::string operator/(const std::string& rel) const { return dir_ + "/" + rel; }

 private:
  std::string old_;
  std::string dir_;
};

}  // namespace hosttest
