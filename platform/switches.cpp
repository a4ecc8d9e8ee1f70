// The one reader of the process environment.
#include "platform/switches.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace {

enum class Lookup : uint8_t {
  exact,   // the variable by this exact name
  titled,  // "TALVOR_<name>", then "<prefix>_<name>"; empty counts as unset
};

enum class Kind : uint8_t {
  text,  // const char*, nullptr when unset
  flag,  // bool: set and not empty
};

// One row per field of Switches. read_all writes a bool at offset for a flag and a const char* for
// text, so a rule's kind must match the type of the field it names.
struct SwitchRule {
  const char* name;
  Lookup lookup;
  Kind kind;
  size_t offset;              // into Switches
  const char* default_text;   // text kinds: the value when unset
};

#define AT(f) offsetof(Switches, f)

// Titled rules hold only the short name and look_up adds the prefixes, so RUN_FRAMES is read from
// TALVOR_RUN_FRAMES and then from <prefix>_RUN_FRAMES. switch_named searches only these titled
// rows.
const SwitchRule kRules[] = {
    {"KEYMAP_DUMP", Lookup::titled, Kind::text, AT(keymap_dump), nullptr},
    {"RUN_FRAMES", Lookup::titled, Kind::text, AT(run_frames), nullptr},
    {"STATE_TRACE", Lookup::titled, Kind::text, AT(state_trace), nullptr},
    {"STATE_TRACE_START_FRAME", Lookup::titled, Kind::text, AT(state_trace_start_frame), nullptr},
    {"FRAME_TIMING", Lookup::titled, Kind::text, AT(frame_timing), nullptr},
    {"HOST_PROFILE", Lookup::titled, Kind::text, AT(host_profile), nullptr},
    {"HOST_PROFILE_START_FRAME", Lookup::titled, Kind::text, AT(host_profile_start_frame), nullptr},
    {"OSD_FPS", Lookup::titled, Kind::text, AT(osd_fps), nullptr},
    {"SCREENSHOT", Lookup::titled, Kind::text, AT(screenshot), nullptr},
    {"SCREENSHOT_FRAME", Lookup::titled, Kind::text, AT(screenshot_frame), nullptr},
    {"PRESENT_LOG", Lookup::titled, Kind::text, AT(present_log), nullptr},
    {"SCREENSHOT_DIR", Lookup::titled, Kind::text, AT(screenshot_dir), nullptr},
    {"SCREENSHOT_FROM", Lookup::titled, Kind::text, AT(screenshot_from), nullptr},
    {"SCREENSHOT_TO", Lookup::titled, Kind::text, AT(screenshot_to), nullptr},

    {"SDL_VIDEODRIVER", Lookup::exact, Kind::text, AT(sdl_videodriver), nullptr},
    // This exact name: the title prefix does not apply.
    {"TALVOR_NO_LAUNCHER", Lookup::exact, Kind::flag, AT(no_launcher), nullptr},
    {"TALVOR_DEBUG_PORT", Lookup::exact, Kind::text, AT(debug_port), nullptr},
    {"TALVOR_LAUNCHER_LAYOUT", Lookup::exact, Kind::text, AT(launcher_layout), nullptr},
    {"TALVOR_CRASH_TEST", Lookup::exact, Kind::text, AT(crash_test), nullptr},
    {"XDG_DATA_HOME", Lookup::exact, Kind::text, AT(xdg_data_home), nullptr},
    {"HOME", Lookup::exact, Kind::text, AT(home), nullptr},

    {"TALVOR_FRAME_BMP", Lookup::exact, Kind::text, AT(frame_bmp), nullptr},
    {"TALVOR_FRAME_BMP_FRAME", Lookup::exact, Kind::text, AT(frame_bmp_frame), nullptr},
    {"TALVOR_FRAME_BMP_DIR", Lookup::exact, Kind::text, AT(frame_bmp_dir), nullptr},
    {"TALVOR_FRAME_BMP_START", Lookup::exact, Kind::text, AT(frame_bmp_start), nullptr},
    {"TALVOR_FRAME_BMP_END", Lookup::exact, Kind::text, AT(frame_bmp_end), nullptr},
    {"TALVOR_FRAME_BMP_STEP", Lookup::exact, Kind::text, AT(frame_bmp_step), nullptr},
    {"TALVOR_FRAMEDUMP_PIXELS", Lookup::exact, Kind::text, AT(framedump_pixels), nullptr},
    {"TALVOR_FRAMEDUMP_START", Lookup::exact, Kind::text, AT(framedump_start), nullptr},
    {"TALVOR_FRAMEDUMP_END", Lookup::exact, Kind::text, AT(framedump_end), nullptr},
    {"TALVOR_FRAMEDUMP_VIDEO", Lookup::exact, Kind::text, AT(framedump_video), nullptr},
    {"TALVOR_DUMP_DIR", Lookup::exact, Kind::text, AT(dump_dir), nullptr},

    {"TALVOR_WLOG", Lookup::exact, Kind::text, AT(wlog), nullptr},
    {"TALVOR_WLOG_MAXCALLS", Lookup::exact, Kind::text, AT(wlog_maxcalls), nullptr},
    {"TALVOR_WLOG_FUNC_PREFIX", Lookup::exact, Kind::text, AT(wlog_func_prefix), "vram_payload_handler_M"},
    {"TALVOR_WLOG_ADDR", Lookup::exact, Kind::text, AT(wlog_addr), nullptr},
    {"TALVOR_WLOG_ADDR_CAP", Lookup::exact, Kind::text, AT(wlog_addr_cap), nullptr},
    {"TALVOR_WLOG_ADDR_HALT", Lookup::exact, Kind::text, AT(wlog_addr_halt), nullptr},
    {"TALVOR_WLOG_STATE", Lookup::exact, Kind::text, AT(wlog_state), nullptr},

    {"TALVOR_FPS", Lookup::exact, Kind::text, AT(fps), nullptr},
    {"SNES_MULTITAP", Lookup::exact, Kind::text, AT(multitap), nullptr},
    {"TALVOR_INTERP_STEP_CAP", Lookup::exact, Kind::text, AT(interp_step_cap), nullptr},
    {"TALVOR_NO_D9FF", Lookup::exact, Kind::text, AT(no_d9ff), nullptr},
    {"TALVOR_NO_POLLGATE", Lookup::exact, Kind::text, AT(no_pollgate), nullptr},
    {"TALVOR_LLE_BOUNCE", Lookup::exact, Kind::text, AT(lle_bounce), nullptr},
    {"TALVOR_LLE_INTERP_TARGET", Lookup::exact, Kind::text, AT(lle_interp_target), nullptr},
    {"TALVOR_LLE_INTERP_TARGET_FILE", Lookup::exact, Kind::text, AT(lle_interp_target_file), nullptr},
    {"TALVOR_LLE_APU_FLUSH_THRESH", Lookup::exact, Kind::text, AT(lle_apu_flush_thresh), nullptr},
    {"TALVOR_TRAP_BADPB", Lookup::exact, Kind::text, AT(trap_badpb), nullptr},
    {"TALVOR_TRAP_YIELD", Lookup::exact, Kind::text, AT(trap_yield), nullptr},
    {"TALVOR_DEADLINE_DIAG", Lookup::exact, Kind::text, AT(deadline_diag), nullptr},
    {"TALVOR_INTERP_TRACE", Lookup::exact, Kind::text, AT(interp_trace), nullptr},
    {"TALVOR_XCE_TRACE", Lookup::exact, Kind::text, AT(xce_trace), nullptr},
    {"TALVOR_INTERP_DTRACE", Lookup::exact, Kind::text, AT(interp_dtrace), nullptr},
    {"TALVOR_INTERP_PCTRACE", Lookup::exact, Kind::text, AT(interp_pctrace), nullptr},
    {"TALVOR_STACK_CAP_ABORT", Lookup::exact, Kind::text, AT(stack_cap_abort), nullptr},
    {"TALVOR_OFFRAILS_STDERR", Lookup::exact, Kind::text, AT(offrails_stderr), nullptr},

    {"TALVOR_REG_TRACE", Lookup::exact, Kind::text, AT(reg_trace), nullptr},
    {"TALVOR_LAYER_MASK", Lookup::exact, Kind::text, AT(layer_mask), nullptr},
    {"TALVOR_SPC_TRACE", Lookup::exact, Kind::flag, AT(spc_trace), nullptr},
    {"TALVOR_AUDIO_SHADOW", Lookup::exact, Kind::text, AT(audio_shadow), nullptr},
    {"TALVOR_INTERP_NOAPU", Lookup::exact, Kind::flag, AT(interp_noapu), nullptr},
    {"TALVOR_APU_TOUCH_CYCLES", Lookup::exact, Kind::text, AT(apu_touch_cycles), nullptr},
    {"TALVOR_APU_PORT_DIAG", Lookup::exact, Kind::flag, AT(apu_port_diag), nullptr},
    {"TALVOR_REGWRITE_DIAG", Lookup::exact, Kind::flag, AT(regwrite_diag), nullptr},
    {"TALVOR_DSPOUT", Lookup::exact, Kind::text, AT(dspout), nullptr},
    {"TALVOR_AUDIO_STATS", Lookup::exact, Kind::text, AT(audio_stats), nullptr},
    {"TALVOR_PHASE_MS", Lookup::exact, Kind::flag, AT(phase_ms), nullptr},
    {"TALVOR_INTERP_OPCODE_HIST", Lookup::exact, Kind::text, AT(interp_opcode_hist), nullptr},
    {"TALVOR_DMA_DEBUG", Lookup::exact, Kind::text, AT(dma_debug), nullptr},

    {"TALVOR_TIER2_CAPTURE", Lookup::exact, Kind::text, AT(tier2_capture), nullptr},
    {"TALVOR_TIER2", Lookup::exact, Kind::text, AT(tier2), nullptr},
    {"TALVOR_TIER2_JOURNAL", Lookup::exact, Kind::text, AT(tier2_journal), nullptr},
    {"TALVOR_TIER2_MANIFEST", Lookup::exact, Kind::text, AT(tier2_manifest), nullptr},
    {"TALVOR_TIER2_VERBOSE", Lookup::exact, Kind::text, AT(tier2_verbose), nullptr},
    {"TALVOR_COVERAGE_DIR", Lookup::exact, Kind::text, AT(coverage_dir), nullptr},
    {"LOCALAPPDATA", Lookup::exact, Kind::text, AT(localappdata), nullptr},

    {"TALVOR_MSU1", Lookup::exact, Kind::text, AT(msu1), nullptr},
};

#undef AT

// The record handed out by process_switches; each read_all replaces it whole.
Switches g_switches_record = {};
// Set by the first read_all; until then process_switches loads on demand.
bool g_loaded = false;
// The second prefix of the last switches_load. g_has_prefix is false before any load and after a
// load with nullptr, and then look_up tries only the TALVOR_ form.
std::string g_prefix;
bool g_has_prefix = false;
// Texts are never freed: a reload must not pull a value out from under a
// component that kept the pointer.
std::deque<std::string> g_texts;

// Copies value into a deque element. emplace_back on a deque leaves earlier elements in place, so
// pointers from earlier loads stay valid, at the cost of one more copy per set text on each
// reload.
const char* keep(const char* value) {
  g_texts.emplace_back(value);
  return g_texts.back().c_str();
}

// Exact rules return getenv's result as is, so an empty value counts as set. Titled rules skip
// empty values and fall through to the next name: with prefix "XY", STATE_TRACE checks
// TALVOR_STATE_TRACE first and XY_STATE_TRACE only when that is unset or empty.
const char* look_up(const SwitchRule& r) {
  if (r.lookup == Lookup::exact) return getenv(r.name);
  char var[96];
  snprintf(var, sizeof var, "TALVOR_%s", r.name);
  const char* v = getenv(var);
  if (v && *v) return v;
  // An empty prefix is skipped, since it would look up "_<name>".
  if (g_has_prefix && !g_prefix.empty()) {
    snprintf(var, sizeof var, "%s_%s", g_prefix.c_str(), r.name);
    v = getenv(var);
    if (v && *v) return v;
  }
  return nullptr;
}

// Fills a zeroed local record and assigns it at the end, so the shared record changes in one copy
// and any field that no rule names stays zero.
void read_all() {
  Switches s = {};
  auto* base = reinterpret_cast<unsigned char*>(&s);
  for (const SwitchRule& r : kRules) {
    const char* v = look_up(r);
    // A flag is false for an unset or empty variable; unlike text, it keeps no copy.
    if (r.kind == Kind::flag) {
      *reinterpret_cast<bool*>(base + r.offset) = v && *v;
    } else {
      // Text is copied so the pointer outlives later changes to the environment. Unset text takes
      // the rule's default, which is nullptr for all but one rule.
      const char* text = v ? keep(v) : r.default_text;
      *reinterpret_cast<const char**>(base + r.offset) = text;
    }
  }
  g_switches_record = s;
  g_loaded = true;
}

}  // namespace

// Stores the prefix before reading, so a later switches_reload reuses it; nullptr and "" both end
// up with no prefix lookup.
void switches_load(const char* title_prefix) {
  g_has_prefix = title_prefix != nullptr;
  g_prefix = title_prefix ? title_prefix : "";
  read_all();
}

// Keeps whatever prefix the last switches_load stored; before any load, that is none.
void switches_reload() { read_all(); }

// First use without a load reads with no prefix and marks the record loaded, so a later
// switches_load still rereads everything with its prefix.
const Switches& process_switches() {
  if (!g_loaded) read_all();
  return g_switches_record;
}

// Linear search of the titled rules only: switch_named("RUN_FRAMES") gives run_frames, while an
// exact name such as "HOME" gives nullptr even when set. Loads the record first if needed.
const char* switch_named(const char* short_name) {
  const Switches& s = process_switches();
  auto* base = reinterpret_cast<const unsigned char*>(&s);
  for (const SwitchRule& r : kRules)
    if (r.lookup == Lookup::titled && strcmp(r.name, short_name) == 0)
      return *reinterpret_cast<const char* const*>(base + r.offset);
  return nullptr;
}
