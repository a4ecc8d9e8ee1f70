#pragma once
// Connects the diagnostics to the host: the frame dump to the presenter, the
// input script's "dump" to the state dump, and the write logs to the console.
struct LaunchOptions;

void host_link_diagnostics(const LaunchOptions& options);
// The input script's "dump": the state dump into TALVOR_DUMP_DIR with the
// renderer's picture; 0 when complete, -1 when partial.
int host_script_state_dump(const char* name);
