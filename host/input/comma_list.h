#pragma once
// Walking a comma-separated value of keybinds.ini or config.ini: "A, B+X, ,R".
#include <cstddef>
#include <cstring>

// Copies the next entry into out (cut to cap - 1 characters, then trimmed of
// blanks, tabs and carriage returns at both ends) and moves the cursor past
// it; false once the list is used up. Empty entries are returned as "", so
// callers can count positions. Start with *cursor at the value.
inline bool comma_list_next(const char** cursor, char* out, size_t cap) {
  const char* p = *cursor;
  if (!p || cap == 0) return false;
  const char* comma = strchr(p, ',');
  size_t n = comma ? size_t(comma - p) : strlen(p);
  if (n >= cap) n = cap - 1;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (n > 0 && blank(*p)) p++, n--;
  while (n > 0 && blank(p[n - 1])) n--;
  memcpy(out, p, n);
  out[n] = 0;
  *cursor = comma ? comma + 1 : nullptr;
  return true;
}
