#pragma once
// Child processes started from one command line in the system's own form
// (the C runtime's quoting on Windows, a shell line elsewhere; compose it
// with platform_format_command), optionally waited for or with their
// standard output read through a pipe. The tool runs of the source
// regeneration workflow go through here.
#include <cstddef>
#include <cstdint>

enum class ChildWindow : uint8_t {
  inherit,      // shares this process's console
  hidden,       // no console window of its own (background tools)
  new_console,  // a console of its own that stays after this process ends
};

// Runs line in folder (null or "": this process's folder) and waits for it.
// False when it could not be started; otherwise *exit_code is its status.
bool platform_run_command(const char* line, const char* folder, ChildWindow window, int* exit_code);

// The child's standard output goes into a pipe that is read in pieces of up
// to 512 bytes and handed to on_output; its standard error and input are
// this process's. Waits for the child to end.
using ChildOutputFn = void (*)(void* user, const char* data, size_t size);
enum class PipedRun : uint8_t { finished, no_pipe, not_started };
PipedRun platform_run_piped(const char* line, const char* folder, ChildOutputFn on_output, void* user,
                            int* exit_code);

// Starts line in folder without waiting; the child lives on after this
// process ends. False when it could not be started.
bool platform_launch_command(const char* line, const char* folder, ChildWindow window);
