#pragma once
// Where this run keeps battery RAM and save-state slots. A hosted title plays
// one game and keeps everything in "saves". The generic player plays many, so
// each ROM gets its own folder below "saves", named after the ROM file, with
// the ROM's SHA-256 kept in a "rom.sha256" file there: a renamed ROM still
// finds its folder, and two different ROMs of the same file name never share.
#include <cstddef>

constexpr size_t kSavesFolderMax = 255;
constexpr const char kSavesRoot[] = "saves";
constexpr const char kRomDigestFile[] = "rom.sha256";

// "saves" unless saves_use_rom_folder chose another.
const char* saves_folder();
void saves_set_folder(const char* folder);

// Picks (and creates) the folder of the ROM at rom_path with the given
// lower-case SHA-256 text, below root: first a folder whose digest file
// names this ROM, else "<root>/<file stem>", or "<root>/<stem>-<8 digits of
// the digest>" when the stem is taken by another ROM. The first ROM to get a
// folder inherits what a single shared save left behind ("save.srm" and the
// generic player's slot files directly in root), moved, so it happens once.
// Returns false (and keeps root) when no folder could be made.
bool saves_use_rom_folder(const char* root, const char* rom_path, const char* sha256_hex);
