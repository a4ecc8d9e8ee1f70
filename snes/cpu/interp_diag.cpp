// Interpreter statistics and the two sampling switches.
#include <cstdlib>
#include <cstring>

#include "snes/cpu/interp.h"
#include "platform/switches.h"

// Counters are cleared only by interp_stats_reset, which zeroes every field at once.
InterpStats g_interp_stats;
InterpDiagSwitches g_interp_diag;

namespace {
// Set by both interp_diag_configure and interp_diag_read_env, so interp_diag_init_once reads the
// environment only when no switches were chosen yet; a configure call made before init_once wins.
bool g_diag_chosen = false;
}

void interp_diag_init_once() {
  if (!g_diag_chosen) interp_diag_read_env();
}

void interp_diag_configure(InterpDiagSwitches switches) {
  g_interp_diag = switches;
  g_diag_chosen = true;
}

void interp_diag_read_env() {
  g_diag_chosen = true;
  g_interp_diag.phase_sampling = process_switches().phase_ms;
  const char* hist = process_switches().interp_opcode_hist;
  // The histogram is on only for a set, non-empty value whose first character is not '0': "0" and
  // "" leave it off, "1" turns it on.
  g_interp_diag.opcode_hist = hist != nullptr && hist[0] != '\0' && hist[0] != '0';
  // Page tables follow phase sampling; they have no switch of their own.
  g_interp_diag.page_tables = g_interp_diag.phase_sampling;
}

void interp_stats_reset() { memset(&g_interp_stats, 0, sizeof g_interp_stats); }

uint64_t interp_bank_cycles(uint8_t bank) {
  uint64_t sum = 0;
  // page_cycles is bank-major: bank b, page p sits at b * kInterpPagesPerBank + p.
  for (int p = 0; p < kInterpPagesPerBank; p++) sum += g_interp_stats.page_cycles[bank * kInterpPagesPerBank + p];
  return sum;
}

uint64_t interp_bank_instructions(uint8_t bank) {
  uint64_t sum = 0;
  for (int p = 0; p < kInterpPagesPerBank; p++)
    sum += g_interp_stats.page_instructions[bank * kInterpPagesPerBank + p];
  return sum;
}

// Multiplicative hash of PB:PC; the top 12 bits select one of 4096 buckets.
int interp_phase_bucket(uint8_t pb, uint16_t pc) {
  uint32_t h = uint32_t(pb) * 0x79B10000u - uint32_t(pc) * 1640531535u;
  // Shifting the 32-bit hash right by 20 keeps 12 bits, so the result is always 0..4095.
  return int(h >> 20);
}
