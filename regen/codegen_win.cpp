// The regeneration workflow's Windows side is not built yet: the workflow
// reports itself unavailable (no toolchain), so the launcher never offers it.
#include <cstdio>
#include <cstdlib>

#include "regen/codegen.h"
#include "regen/codegen_state.h"

bool codegen_check_toolchain(char* message, size_t cap) {
  g_codegen.cmake[0] = g_codegen.python[0] = 0;
  snprintf(message, cap, "cmake was not found (no toolchain pack, none on PATH).");
  return false;
}

void codegen_make_dirs(const char*) {}

bool codegen_run_piped(const char* const*, const char*, CodegenProgressFn, void*, int* exit_code, char* error,
                       size_t cap) {
  *exit_code = 1;
  snprintf(error, cap, "Failed to spawn talvor generate.");
  return false;
}

bool codegen_write_helper(const char*, char* error, size_t cap) {
  snprintf(error, cap, "Failed to write rebuild helper: %s", "not available on this system");
  return false;
}

void codegen_hand_over(const char*) {
  fputs("talvor-codegen: relaunch requested but no path\n", stderr);
  _Exit(1);
}
