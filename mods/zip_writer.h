#pragma once
// Writes ZIP archives in memory: the example packages' build step and the
// tests build their archives with it.
#include <cstdint>
#include <string>
#include <vector>

struct ZipWriteEntry {
  std::string name;           // a name ending in "/" is a folder
  std::vector<uint8_t> data;
  bool deflate = true;
  uint32_t unix_mode = 0;     // 0: no Unix attributes recorded
};

std::vector<uint8_t> zip_write(const std::vector<ZipWriteEntry>& entries);
