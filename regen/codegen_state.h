#pragma once
// The workflow's process-wide state, shared by the portable part and the
// operating system's part.
#include <cstdio>

#include "regen/codegen.h"

struct CodegenState {
  CodegenSettings settings;
  char root[kCodegenRootMax + 1];
  char script[kCodegenPathMax + 1];
  char build_dir[kCodegenPathMax + 1];
  char built_exe[kCodegenPathMax + 1];
  char helper[kCodegenPathMax + 1];
  char cmake[kCodegenToolPathMax + 1];
  char python[kCodegenToolPathMax + 1];
  char pack[kCodegenPathMax + 1];  // the portable toolchain in use, if any
  char exe_folder[kCodegenRootMax + 1];
  FILE* log;
  char log_path[kCodegenPathMax + 1];
  char hint[kCodegenHintMax + 1];
  char errors[kCodegenErrorLines][kCodegenErrorLineMax + 1];
  int error_count;
  bool workflow_available;
  bool rebuild_scheduled;
  char relaunch[kCodegenRelaunchMax + 1];
};
extern CodegenState g_codegen;

// The hand-over's first steps on every system: without a relaunch path the
// process ends with status 1; a chosen ROM goes to rom.cfg in the same bytes
// the launcher writes there.
void codegen_hand_over_prepare(const char* rom_path);
bool codegen_join(const char* left, const char* right, char* out, size_t cap);
void codegen_open_log();
// CMake, Ninja, a C compiler and Python; fills the CMake and Python paths.
bool codegen_check_toolchain(char* message, size_t cap);
// Creates the folder with all missing parents.
void codegen_make_dirs(const char* path);
// The operations whose work differs by system (see CodegenHooks).
int codegen_install_toolchain(int mode, const char* zip, char* error, size_t cap, CodegenProgressFn progress,
                              void* user);
int codegen_check_update(char* local, size_t local_cap, char* latest, size_t latest_cap);

// What the workflow says and names differently on each system.
struct CodegenSystemTexts {
  const char* helper_name;          // the rebuild helper, in the build folder
  const char* exe_suffix;           // appended to exe_name for the built program
  const char* scheduling_progress;  // schedule_rebuild's progress before the helper is written
  const char* exiting_progress;     // and once it is
  const char* exiting_text;
  const char* rebuild_description;
  bool built_exe_below_build;       // the built program may sit in a subfolder like this one's
};
extern const CodegenSystemTexts kCodegenSystem;
