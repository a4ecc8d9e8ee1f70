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

bool codegen_join(const char* left, const char* right, char* out, size_t cap);
void codegen_open_log();
// CMake, Ninja, a C compiler and Python; fills the CMake and Python paths.
bool codegen_check_toolchain(char* message, size_t cap);
void codegen_make_dirs(const char* path);
