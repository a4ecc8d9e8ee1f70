#pragma once
// Between the manifest's line reader and its whole-manifest checks.
#include <string>

#include "mods/manifest.h"

// Runs the checks in their fixed order, filling the defaults they own
// (file patterns, display names). The first failure is the message.
bool manifest_validate(PackageManifest* manifest, std::string* error);
