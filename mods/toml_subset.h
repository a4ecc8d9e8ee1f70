#pragma once
// The small line-oriented TOML subset shared by package manifests and the
// mod state file: comment stripping, trimming and the scalar value kinds.
#include <cstdint>
#include <string>
#include <string_view>

// Cuts the line at the first "#" outside a double-quoted string. Inside a
// string a backslash makes the next character ordinary, so "\"#" stays.
std::string_view toml_strip_comment(std::string_view line);
// Trims spaces, tabs and carriage returns (and other ASCII white space).
std::string_view toml_trim(std::string_view text);

// A quoted basic string: escapes \" \\ \n \r \t only; a bare quote between
// the outer quotes is kept as it is.
bool toml_parse_string(std::string_view value, std::string* out);
bool toml_parse_bool(std::string_view value, bool* out);
// Decimal digits with an optional sign, a whole signed 64-bit number.
bool toml_parse_int64(std::string_view value, int64_t* out);
// Unsigned decimal, "0x" hexadecimal or leading-"0" octal fitting 32 bits,
// optionally inside double quotes.
bool toml_parse_address(std::string_view value, uint32_t* out);
// "address=value" as used by selector_wram and boot_pokes items.
bool toml_parse_address_pair(std::string_view text, uint32_t* address, uint32_t* value);

// Reads a whole file; false when it cannot be opened or read (a folder
// included).
bool toml_read_file(const std::string& path, std::string* text);

// Writes text as a basic string the parser above reads back unchanged.
std::string toml_quote(std::string_view text);
