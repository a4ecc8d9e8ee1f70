#pragma once
// Source regeneration from inside the program: find the title's project tree
// and a toolchain, run the code generator on the player's ROM with its
// progress stream, write a helper that rebuilds the executable once this
// process has exited, and hand over to it (or restart).
#include <cstddef>
#include <cstdint>

// Per-title settings; a null text takes its default. funcs_header: null for
// the default, "" to leave the option out.
struct CodegenSettings {
  const char* display_name;
  const char* project_root_env;
  const char* build_dir_env;
  const char* force_setup_env;
  const char* cli_script;
  const char* project_marker;
  const char* cfg_dir;
  const char* out_dir;
  const char* funcs_header;
  const char* generated_marker;
  const char* build_dir_name;
  const char* cmake_target;  // required
  const char* exe_name;      // required
  const char* expected_crc32;
  const char* expected_sha256;
  bool cfg_roots;
  const char* rebuild_description;
  const char* generate_description;
};

// fraction: 0..1, or -1 for a plain log line; text may be null.
using CodegenProgressFn = void (*)(void* user, float fraction, const char* text);

struct CodegenHooks {
  bool codegen_offered;
  const char* step_title;
  const char* action_label;
  const char* action_description;
  const char* busy_text;
  const char* done_text;
  bool rebuild_offered;
  const char* scheduling_text;
  const char* exiting_text;
  bool setup_required;
  int (*check_toolchain)();
  int (*install_toolchain)(int mode, const char* zip_path, char* error, size_t error_cap, CodegenProgressFn progress,
                           void* user);
  int (*check_toolchain_update)(char* local, size_t local_cap, char* latest, size_t latest_cap);
  int (*generate_sources)(const char* rom_path, char* out, size_t out_cap, char* error, size_t error_cap,
                          CodegenProgressFn progress, void* user);
  int (*schedule_rebuild)(const char* rom_path, char* out, size_t out_cap, char* error, size_t error_cap,
                          CodegenProgressFn progress, void* user);
};

constexpr size_t kCodegenRootMax = 1023;
constexpr size_t kCodegenPathMax = 1099;
constexpr size_t kCodegenToolPathMax = 511;
constexpr size_t kCodegenLineMax = 1023;
constexpr int kCodegenErrorLines = 6;
constexpr size_t kCodegenErrorLineMax = 199;
constexpr size_t kCodegenHintMax = 239;
constexpr int kCodegenClimb = 8;  // a start folder and up to seven ancestors

// Fills hooks (cleared first) for the start-up launcher. With no target or
// executable name, or no project tree, the block stays empty.
void codegen_setup(const CodegenSettings* settings, CodegenHooks* hooks);

// The settings the host derives from the running program: display name, the
// executable's base name as target and executable, cfg_roots on. False when
// the executable's name cannot be used.
bool codegen_host_settings(const char* display_name, const char* exe_path, CodegenSettings* out, char* name_buf,
                           size_t name_cap);

// The path the launcher sets before it returns the hand-over action: the
// rebuild helper after schedule_rebuild, else the executable to start again.
char* codegen_relaunch_path();
constexpr size_t kCodegenRelaunchMax = 511;

// Writes rom.cfg when rom_path is not empty and starts the helper (or the
// executable with --launcher) in the project root; ends this process.
[[noreturn]] void codegen_hand_over(const char* rom_path);

// ---- pieces exposed for tests ----------------------------------------------------

// A folder that holds both cli_script and project_marker.
bool codegen_is_project_tree(const char* folder, const char* cli_script, const char* project_marker);
// Climbs from start (itself and up to seven ancestors); out receives the
// first project tree.
bool codegen_find_root_from(const char* start, const char* cli_script, const char* project_marker, char* out,
                            size_t cap);
// The parent folder of path ("." for a bare name, itself for "." and "/").
void codegen_parent(const char* path, char* out, size_t cap);

// One line of the generator's standard output.
void codegen_handle_line(const char* line, CodegenProgressFn progress, void* user);
// The failure text for a step and exit code into error (see the workflow's
// state for the hint and the kept error lines).
void codegen_failure_summary(const char* step, int code, char* error, size_t cap);
// Forgets the kept error lines and the hint.
void codegen_reset_errors();
// Kept error lines, oldest first.
int codegen_error_line_count();
const char* codegen_error_line(int i);
// Splits the generator's output into lines as it arrives: carriage returns
// dropped, at most kCodegenLineMax characters of a line kept, each line
// handed to codegen_handle_line; finish handles a last line without a line
// feed.
struct CodegenLineReader {
  CodegenProgressFn progress;
  void* user;
  char line[kCodegenLineMax + 1];
  size_t length;
};
void codegen_read_output(CodegenLineReader* reader, const char* data, size_t size);
void codegen_finish_output(CodegenLineReader* reader);
// Runs the generator command line (argv, null-terminated) in folder, feeding
// each output line to codegen_handle_line. Returns false with a message
// when it could not start; *exit_code receives its status.
bool codegen_run_piped(const char* const* argv, const char* folder, CodegenProgressFn progress, void* user,
                       int* exit_code, char* error, size_t cap);
// The rebuild helper's text for the current workflow state.
bool codegen_write_helper(const char* path, char* error, size_t cap);
