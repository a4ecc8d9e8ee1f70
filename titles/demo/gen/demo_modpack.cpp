// Packs one example mod package folder into a .snesmod archive for the demo
// ROM this build assembled: the manifest's "@GAME_ID@" and "@ROM_SHA256@"
// become the ROM's game id and digest. Files go in sorted order so the
// archive is the same on every build.
//   demo_modpack <rom.sfc> <package folder> <out.snesmod>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <openssl/evp.h>
#include <string>
#include <vector>
#include <zlib.h>

#include "mods/archive.h"
#include "mods/zip_writer.h"

namespace fs = std::filesystem;

namespace {

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: demo_modpack <rom.sfc> <package folder> <out.snesmod>\n");
    return 2;
  }
  std::vector<uint8_t> rom;
  std::string error;
  if (!read_archive_file(argv[1], &rom, &error)) {
    fprintf(stderr, "demo_modpack: %s\n", error.c_str());
    return 1;
  }
  unsigned char digest[32];
  unsigned int digest_len = 0;
  EVP_Digest(rom.data(), rom.size(), digest, &digest_len, EVP_sha256(), nullptr);
  char sha[65];
  for (int i = 0; i < 32; i++) snprintf(sha + i * 2, 3, "%02x", digest[i]);
  char game_id[16];
  snprintf(game_id, sizeof game_id, "talvor-%08X", unsigned(crc32_z(crc32_z(0, nullptr, 0), rom.data(), rom.size())));

  const fs::path root = argv[2];
  std::vector<fs::path> files;
  for (const auto& item : fs::recursive_directory_iterator(root))
    if (item.is_regular_file()) files.push_back(item.path());
  std::sort(files.begin(), files.end());
  std::vector<ZipWriteEntry> entries;
  for (const fs::path& file : files) {
    ZipWriteEntry e;
    e.name = file.lexically_relative(root).generic_string();
    if (!read_archive_file(file.string(), &e.data, &error)) {
      fprintf(stderr, "demo_modpack: %s\n", error.c_str());
      return 1;
    }
    if (e.name == "manifest.toml") {
      std::string text(e.data.begin(), e.data.end());
      replace_all(text, "@GAME_ID@", game_id);
      replace_all(text, "@ROM_SHA256@", sha);
      e.data.assign(text.begin(), text.end());
    }
    entries.push_back(std::move(e));
  }
  std::vector<uint8_t> zip = zip_write(entries);
  FILE* out = fopen(argv[3], "wb");
  if (!out || fwrite(zip.data(), 1, zip.size(), out) != zip.size() || fclose(out) != 0) {
    fprintf(stderr, "demo_modpack: cannot write %s\n", argv[3]);
    return 1;
  }
  printf("demo_modpack: %s, %zu files, %zu bytes\n", argv[3], entries.size(), zip.size());
  return 0;
}
