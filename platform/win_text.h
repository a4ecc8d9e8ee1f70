#pragma once
// UTF-8 <-> UTF-16 for the wide-character Windows calls. Every narrow string
// in the program is UTF-8; Windows paths are handed over as UTF-16.
#ifdef _WIN32
#include <string>

std::wstring win_widen(const char* utf8);
// False when the text cannot be represented or does not fit (with its NUL).
bool win_narrow(const wchar_t* wide, char* out, size_t cap);
std::string win_narrow(const wchar_t* wide);
#endif
