/*
 * Paths come from the TALVOR_TESTDATA_DIR and TALVOR_TEST_ROM_DIR macros. Files are read whole,
 * and each process gets its own scratch folders.
 */
#include "tests/support/testdata.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace testsupport {

// The shared data counts as present only when its roms subfolder is a directory.
bool shared_available() {
  return std::filesystem::is_directory(std::filesystem::path(TALVOR_TESTDATA_DIR) / "roms");
}

std::string shared_path(const std::string& relative) {
  if (!shared_available()) return "";
  return (std::filesystem::path(TALVOR_TESTDATA_DIR) / relative).string();
}

std::string rom_path(const std::string& name) {
  return (std::filesystem::path(TALVOR_TEST_ROM_DIR) / name).string();
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string temp_dir(const std::string& tag) {
  auto dir = std::filesystem::temp_directory_path() /
             ("talvor-test-" + tag + "-" + std::to_string(getpid()));
  // The process id keeps concurrent runs apart, and remove_all clears what an earlier process with
  // the same id left.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

}  // namespace testsupport
