#pragma once
// Small helpers for the host tests: a scratch working directory, an
// executable location of the test's choosing, files as text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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

// A text file the program wrote: the C library there ends its lines with
// "\r\n" in text mode, which the expectations spell "\n".
inline std::string read_text(const std::string& path) {
  std::string text = read_file(path);
#ifdef _WIN32
  std::string plain;
  for (size_t i = 0; i < text.size(); i++)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
  text = plain;
#endif
  return text;
}

// A path as the system's full-path queries write it: Windows separates with
// backslashes; POSIX paths are unchanged.
inline std::string native(std::string path) {
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
#endif
  return path;
}

// Two names of the same file as that system compares them (Windows file
// names ignore case).
inline bool same_path(const std::string& a, const std::string& b) {
#ifdef _WIN32
  std::string x = native(a), y = native(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); i++)
    if (tolower(static_cast<unsigned char>(x[i])) != tolower(static_cast<unsigned char>(y[i]))) return false;
  return true;
#else
  return a == b;
#endif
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
