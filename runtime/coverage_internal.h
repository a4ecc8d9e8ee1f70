#pragma once
// The capture's process-wide record, shared by its configuration, tables and
// writers.
#include <cstdint>
#include <cstdio>

#include "runtime/coverage.h"

namespace coverage_detail {

struct Identity {
  bool set;
  char rom_sha256[65];
  char module_id[128];
  char program_digest[65];
  char generation_digest[65];
  char build_digest[65];
  char mapper[32];
  char rom_title[128];
  char capture_id[128];
  char reduced_name[80];
};

struct Capture {
  // Decision inputs.
  bool expose;
  int config_value = -1;
  int launch_value = -1;
  bool title_default;
  bool mod_on;
  // Decision.
  bool configured;
  bool enabled;
  const char* label = "default";
  // Lifecycle.
  bool initialised;
  bool initialised_enabled;  // whether the last initialisation ran while enabled
  bool failed;
  bool archive_failed;
  bool exit_registered;
  bool build_digest_known;
  uint32_t init_counter;
  char checkpoint_path[kCoveragePathMax + 1];
  char journal_path[kCoveragePathMax + 1];
  FILE* journal;
  char* journal_buffer;  // whole rows not yet written
  size_t journal_used;
  uint64_t sequence;
  uint64_t journal_row_failures;
  int64_t last_flush_second;
  int64_t last_checkpoint_second;
  CoverageReasonFn reason;
  Identity id;

  // Sites: a growable array indexed by an open-addressing table.
  CoverageSite* sites;
  uint32_t site_count;
  uint32_t site_capacity;
  int32_t* site_slots;  // kCoverageSiteSlots entries, -1 free
  uint64_t overflowed_tuples;

  CoverageRoutine routines[kCoverageRoutinesMax];
  uint32_t routine_count;
  uint64_t ram_routines_overflow;

  CoverageCost* costs;  // kCoverageCostSlots entries
  uint64_t dropped_cost_samples;
};

extern Capture g_capture;

// Lazily builds the capture id, the build digest and the paths.
void ensure_initialised();
void journal_append_site(const CoverageSite& site);
void journal_flush();
void journal_close();
void tables_clear_sites_and_routines();
void tables_free_costs();
int32_t current_frame();

}  // namespace coverage_detail
