#pragma once
// The command line, and moving the working directory to where config.ini
// and the save folders live.
#include <cstddef>

constexpr size_t kLaunchPathMax = 1023;

struct LaunchPath {
  bool given;
  char text[kLaunchPathMax + 1];
};

struct LaunchOptions {
  LaunchPath rom_path;           // positional <rom> or --rom
  LaunchPath config_path;        // --config
  LaunchPath script_path;        // --script
  LaunchPath framedump_dir;      // --framedump
  LaunchPath resume_state_path;  // --resume-state
  bool paused;
  bool launcher;
  bool no_launcher;
  bool expose_coverage_mod;
  int coverage_capture;  // -1 not given, 0 off, 1 on
  bool help;
};

// Parses argv[1..argc-1] into opts (which it resets first). On success the
// list is compacted in place: the program path, then every argument that was
// not consumed, then nullptr; *argc is updated. False on a parse error, after
// its message (and the usage text where one belongs) went to standard error;
// the entry then exits with 2. With --help, succeeds at once.
bool cmdline_parse(int* argc, char** argv, LaunchOptions* opts);

// Looks at the kept arguments after the first: an option-like one ("-x",
// "--what") prints "unknown option: %s\n\n" and the usage and returns false.
// A lone "-" and extra positional arguments pass.
bool cmdline_check_unknown(int argc, char** argv);

// The whole command-line step of the entry: parse, --help, unknown options.
// Returns -1 to go on, or the exit code to end the process with (0 after the
// usage for --help, 2 for any error, its message already printed). On -1 the
// program path is still argv[0].
int cmdline_process(int* argc, char** argv, LaunchOptions* opts);

// The usage text to standard error; "<game>" stands in for an empty or
// missing program path.
void cmdline_print_usage(const char* program);

// The executable's folder followed by name. False when that folder is only
// known as "." or the result does not fit.
bool exe_dir_path(const char* name, char* out, size_t cap);

// Working-directory anchoring, for runs without --config.
// 1. Moves into the executable's folder after proving it writable; false
//    (declined) when the folder is unknown, read-only or cannot be entered.
bool anchor_to_exe_folder();
bool anchor_to_folder(const char* folder);
// 2. After a declined anchor: moves to the nearest of the current folder, its
//    parent and its grandparent that holds a config.ini.
void anchor_find_config_upwards();
// 3. Makes sure a config.ini exists, writing default_text into the current
//    folder, or else into the program path's folder (and moving there).
void anchor_ensure_config(const char* program_path, const char* default_text);
// All three in order; returns the first step's result for the start-up log.
bool anchor_working_directory(const char* program_path, const char* default_text);
