#pragma once
// The portable toolchain: a folder holding bin/cmake.exe with clang, an
// optional Python and the build's dependencies, found beside the program,
// in the project tree or in a per-user cache; the environment the build
// tools need from it; finding tools on the search path; and the pack's
// version against the latest release.
#include <cstddef>
#include <cstdint>
#include <string>

#include "regen/codegen.h"

constexpr size_t kCodegenEnvPathMax = 8191;  // the search path is cut here
constexpr int kCodegenCacheCandidates = 5;
constexpr const char* kToolchainZipName = "cmake-clang-v1-windows-x64.zip";

// A candidate folder yields a pack when it holds bin/cmake.exe itself, or
// its "latest" or "offline" subfolder does, or else the first subfolder (in
// listing order, names starting with "." skipped) that does.
bool codegen_pack_in(const char* candidate, char* out, size_t cap);

// The per-user cache folders to look in, in order (only those whose
// variable is set); the first is the one downloads go to.
struct CodegenCacheList {
  char folders[kCodegenCacheCandidates][kCodegenPathMax + 1];
  int count;
};
void codegen_cache_candidates(CodegenCacheList* out);
// The first candidate, created with its parents; false when there is none
// or it is not a folder afterwards.
bool codegen_writable_cache(char* out, size_t cap);

// BRANNOW_TOOLCHAIN_DIR, then "toolchain" beside the program and in the
// project tree (either may be empty), then the caches.
bool codegen_find_pack(const char* exe_folder, const char* root, char* out, size_t cap);

// old with folder put in front (as "folder;old"), unless one of old's
// entries already is the folder; cut to kCodegenEnvPathMax. False when
// nothing changes.
bool codegen_path_prepend(const char* old, const char* folder, char* out, size_t cap);

// Puts the pack's tools first on the search path and exports the compiler,
// dependency and Python variables the project's build reads.
void codegen_prepare_env(const char* pack);

// First match of name in the current folder, then each search-path folder;
// a name without an extension also matches name.exe, .cmd and .bat.
bool codegen_find_on_path(const char* name, char* out, size_t cap);

// Latest newer than local: an optional leading "v", then dotted decimal
// numbers compared one by one; a local version that ends first is older.
bool codegen_version_newer(const char* local, const char* latest);

// The string value of "name":"..." in a JSON text, with its escapes
// resolved; false when absent or empty.
bool codegen_json_member(const char* json, const char* name, char* out, size_t cap);

// A downloaded toolchain runs on this machine, so its zip must match the
// SHA-256 published beside it: digest_text is that file, 64 hex digits
// (either case) optionally followed by white space and a file name.
bool codegen_digest_matches(const uint8_t* data, size_t size, const char* digest_text);

// The rebuild helper (a cmd.exe script) for the workflow's current state and
// the given process id, with CR LF line ends.
std::string codegen_cmd_helper_text(long parent_pid);
