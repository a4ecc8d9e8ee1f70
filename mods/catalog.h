#pragma once
// The installed package versions the mod runtime knows: package id, then
// version text, each with its manifest and folder, both sorted by text.
#include <map>
#include <string>

#include "mods/manifest.h"

struct CatalogVersion {
  PackageManifest manifest;
  std::string folder;
};

using ModCatalog = std::map<std::string, std::map<std::string, CatalogVersion>>;
