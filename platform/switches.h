#pragma once
// Environment switches, read once into one record at start-up. The host loads
// them (with the title's prefix) before it creates the console; every layer
// then reads fields of this record instead of the environment, so no hot path
// and no console code ever looks a variable up.
#include <cstdint>

// A text switch is nullptr when its variable is unset. Switches read by exact
// name keep an empty value ("" is "set"); switches read through the title
// lookup ("TALVOR_<name>", then "<prefix>_<name>") count an empty value as
// unset. A flag is true when its variable is set and not empty.
struct Switches {
  // Host switches, through the title lookup.
  const char* keymap_dump;
  const char* run_frames;
  const char* state_trace;
  const char* state_trace_start_frame;
  const char* frame_timing;
  const char* host_profile;
  const char* host_profile_start_frame;
  const char* osd_fps;
  const char* screenshot;
  const char* screenshot_frame;
  const char* present_log;
  const char* screenshot_dir;
  const char* screenshot_from;
  const char* screenshot_to;

  // Start-up and platform.
  const char* sdl_videodriver;
  bool no_launcher;
  // A file the launcher rewrites after every frame with where each clickable
  // item sits on screen, for driving the page from outside (xdotool).
  const char* launcher_layout;
  const char* debug_port;
  const char* crash_test;  // the crash drill's mode (run report)
  const char* xdg_data_home;
  const char* home;

  // Picture snapshots, frame dump, state dump.
  const char* frame_bmp;
  const char* frame_bmp_frame;
  const char* frame_bmp_dir;
  const char* frame_bmp_start;
  const char* frame_bmp_end;
  const char* frame_bmp_step;
  const char* framedump_pixels;
  const char* framedump_start;
  const char* framedump_end;
  const char* framedump_video;
  const char* dump_dir;

  // Write logs.
  const char* wlog;
  const char* wlog_maxcalls;
  const char* wlog_func_prefix;  // default "vram_payload_handler_M"
  const char* wlog_addr;
  const char* wlog_addr_cap;
  const char* wlog_addr_halt;
  const char* wlog_state;

  // Frame driver, bridge, call stack.
  const char* fps;
  const char* multitap;
  const char* interp_step_cap;
  const char* no_d9ff;
  const char* no_pollgate;
  const char* lle_bounce;
  const char* lle_interp_target;
  const char* lle_interp_target_file;
  const char* lle_apu_flush_thresh;
  const char* trap_badpb;
  const char* trap_yield;
  const char* deadline_diag;
  const char* interp_trace;
  const char* xce_trace;
  const char* interp_dtrace;
  const char* interp_pctrace;
  const char* stack_cap_abort;
  const char* offrails_stderr;

  // Console diagnostics.
  const char* reg_trace;
  const char* layer_mask;
  bool spc_trace;
  const char* audio_shadow;
  bool interp_noapu;
  const char* apu_touch_cycles;
  bool apu_port_diag;
  bool regwrite_diag;
  const char* dspout;
  const char* audio_stats;
  bool phase_ms;
  const char* interp_opcode_hist;
  const char* dma_debug;

  // Coverage capture.
  const char* tier2_capture;
  const char* tier2;
  const char* tier2_journal;
  const char* tier2_manifest;
  const char* tier2_verbose;
  const char* coverage_dir;
  const char* localappdata;

  // MSU-1 pack (a base path, a folder, or a word asking for the ROM's path).
  const char* msu1;
};

// Reads every switch from the environment; prefix is the title's second
// prefix (nullptr for none). The host calls this once, first thing.
void switches_load(const char* title_prefix);
// Reads them again with the prefix of the last load: for tests that change
// the environment. Texts handed out earlier stay valid.
void switches_reload();
// The record; loaded without a prefix on first use when nobody loaded it.
const Switches& process_switches();

// A host switch by its short name ("RUN_FRAMES"); nullptr when unset or when
// the name is not one of the looked-up switches.
const char* switch_named(const char* short_name);
