#pragma once
// Where tests find their data: the shared public test data beside the
// project, and the test ROMs this build assembled.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Path under the shared test data folder, or "" when that folder is absent.
std::string shared_path(const std::string& relative);
bool shared_available();
std::string rom_path(const std::string& name);     // an assembled tests/roms program
std::vector<uint8_t> read_file(const std::string& path);
std::string temp_dir(const std::string& tag);       // fresh empty folder for one test

}  // namespace testsupport

// Skips the current test with a clear message when the shared data is absent.
#define TALVOR_REQUIRE_SHARED_DATA()                                               \
  do {                                                                             \
    if (!testsupport::shared_available())                                          \
      GTEST_SKIP() << "shared test data not found at " TALVOR_TESTDATA_DIR;        \
  } while (0)
