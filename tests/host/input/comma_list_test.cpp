/*
 * Checks that comma_list_next walks a comma-separated value entry by entry, trimming spaces, tabs
 * and carriage returns, keeping empty entries so positions hold, and cutting overlong entries to
 * the buffer.
 */
#include "host/input/comma_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects entries until comma_list_next reports the end; cap may be below 64 to force truncation.
std::vector<std::string> split(const char* value, size_t cap) {
  std::vector<std::string> out;
  char entry[64];
  const char* p = value;
  while (comma_list_next(&p, entry, cap)) out.push_back(entry);
  return out;
}

TEST(CommaList, EntriesAreTrimmedAndPositionsKept) {
  struct Case {
    const char* value;
    size_t cap;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"A", 64, {"A"}},
      {" A ,\tB+X\r, ,R", 64, {"A", "B+X", "", "R"}},
      {"", 64, {""}},
      {",", 64, {"", ""}},
      {"Shift+F1,Ctrl+F2\r", 64, {"Shift+F1", "Ctrl+F2"}},
      // An entry longer than the buffer is cut, and the next one still found.
      {"abcdefgh,ij", 5, {"abcd", "ij"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(split(c.value, c.cap), c.expected);
  }
}

}  // namespace
