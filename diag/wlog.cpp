/*
 * Keeps two independent store logs, each configured from the process switches. The per-call log
 * snapshots CPU registers when a call begins through the call hooks. It writes a header and then
 * each CPU store, but only once the first store arrives, and stops after max_calls calls. The
 * address log records every store whose address lies in lo..hi, from the CPU hook or the work-RAM
 * observer, up to cap lines. It can also end the process when a watched work-RAM byte reaches a
 * threshold. wlog_install connects hooks only for logs whose file opened, and wlog_shutdown
 * disconnects only hooks that are still its own.
 */
#include "diag/wlog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/switches.h"
#include "runtime/bridge.h"
#include "runtime/frame_driver.h"
#include "runtime/recomp_stack.h"
#include "snes/cpu/cpu_state.h"
#include "snes/cpu/interp.h"
#include "snes/cpu_bus.h"
#include "snes/snes.h"

namespace {

// armed is true from the start of a logged call until its end. header_written delays the CALL line
// until the first store, so a call with no stores leaves no lines.
struct CallLog {
  FILE* file;
  int max_calls;
  int calls;  // calls logged so far (begun and ended)
  bool armed;
  bool header_written;
  uint16_t A, X, Y;
  uint8_t m, x, DB, PB;
  char name[kWlogNameMax + 1];
};

struct AddrLog {
  FILE* file;
  uint16_t lo, hi;
  uint32_t cap;
  uint32_t lines;
  bool with_state;
  int32_t halt_offset;  // -1: no watch
  uint8_t halt_min;
};

CallLog g_call = {};
AddrLog g_addr = {};

void update_armed_hook() {
  // The hook's flag means a new call may begin: the file is open, no call is in progress and the
  // limit is not reached. It is therefore false while a call is being logged.
  g_recomp_wlog.armed = g_call.file && !g_call.armed && g_call.calls < g_call.max_calls;
}

void on_cpu_write(uint8_t bank, uint16_t offset, uint16_t value, int width) {
  if (g_call.armed) wlog_write(bank, offset, value, width);
  if (g_addr.file) wlog_addr(bank, offset, value, width, nullptr);
}

void on_wram_write(uint32_t offset, uint8_t value, const char* tag) {
  // Bit 16 of the offset picks the bank. For example, offset 0x1ABCD becomes bank 0x7F, address
  // 0xABCD.
  wlog_addr(uint8_t(0x7E + ((offset >> 16) & 1)), uint16_t(offset), value, 1, tag);
}

void on_call_start(const char* name, int) { wlog_call_begin(name); }
void on_call_stop() { wlog_call_end(); }

// Reads go through the CPU bus in bank 0 with a 16-bit address, so direct-page sums past 0xFFFF
// wrap within the bank.
uint8_t peek8(uint32_t at) { return cpu_read8(&g_cpu, 0, uint16_t(at)); }
uint16_t peek16(uint32_t at) { return cpu_read16(&g_cpu, 0, uint16_t(at)); }

void print_state(FILE* f) {
  const CpuState& c = g_cpu;
  uint32_t d = c.D;
  // The p34 field is the byte at D+0x36 followed by the word at D+0x34, printed as one six-digit
  // hex value.
  fprintf(f,
          " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X p34=%02X%04X p38=%04X p3C=%04X p3E=%04X "
          "p42=%02X p46=%02X p4A=%02X p4E=%02X p52=%02X p53=%02X p54=%04X p56=%02X p57=%02X",
          c.A, c.X, c.Y, c.S, c.D, c.DB, unsigned(c.m), unsigned(c.x), interp_current_pc & 0xFFFFFF, peek8(d + 0x36),
          peek16(d + 0x34), peek16(d + 0x38), peek16(d + 0x3C), peek16(d + 0x3E), peek8(d + 0x42), peek8(d + 0x46),
          peek8(d + 0x4A), peek8(d + 0x4E), peek8(d + 0x52), peek8(d + 0x53), peek16(d + 0x54), peek8(d + 0x56),
          peek8(d + 0x57));
}

// The work-RAM byte the watch looks at, when this store reaches it.
bool reaches_watch(uint8_t bank, uint16_t address, uint16_t value, int width, uint8_t* byte) {
  uint32_t watch = uint32_t(g_addr.halt_offset);
  uint32_t at;
  // Bank 0x7E or 0x7F gives a 17-bit offset, so bank 0x7F, address 0x0010 is 0x10010. A bank with
  // bit 6 clear below 0x2000 maps onto the low 8 KiB, so bank 0x80, address 0x0123 is 0x0123.
  if (bank == 0x7E || bank == 0x7F)
    at = (uint32_t(bank & 1) << 16) | address;
  else if (!(bank & 0x40) && address < 0x2000)
    at = address;  // the low 8 KiB mirror in the system banks
  else
    return false;
  if (at == watch) {
    *byte = uint8_t(value);
    return true;
  }
  // A 16-bit store one byte below the watch reaches it with its high byte. For example, watch
  // 0x0200 and value 0xABCD stored at 0x01FF give 0xAB.
  if (width == 2 && at + 1 == watch) {
    *byte = uint8_t(value >> 8);
    return true;
  }
  return false;
}

[[noreturn]] void halt(uint8_t byte, const char* func) {
  fprintf(stderr, "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting for post-mortem\n",
          byte, static_cast<unsigned long>(g_addr.halt_offset), int(g_frame.frame_counter), func,
          interp_current_pc & 0xFFFFFF);
  interp_recent(kWlogHaltSteps, stderr);
  // _Exit skips atexit handlers and stream flushing, so this fflush is what gets buffered output
  // to its files.
  fflush(nullptr);
  _Exit(kWlogHaltExitCode);
}

uint32_t number(const char* text, uint32_t fallback) {
  return text && *text ? uint32_t(strtoul(text, nullptr, 0)) : fallback;
}

void read_addr_switches(const Switches& env) {
  g_addr.cap = number(env.wlog_addr_cap, kWlogDefaultCap);
  g_addr.with_state = env.wlog_state != nullptr;
  g_addr.halt_offset = -1;
  unsigned long offset, min;
  // The switch has the form "offset:min" in hex, and the offset is masked to 17 bits. A switch
  // that doesn't parse leaves the watch off.
  if (env.wlog_addr_halt && sscanf(env.wlog_addr_halt, "%lx:%lx", &offset, &min) == 2) {
    g_addr.halt_offset = int32_t(offset & 0x1FFFF);
    g_addr.halt_min = uint8_t(min);
  }
  if (!env.wlog_addr) return;
  unsigned lo, hi;
  char path[kWlogPathMax + 1];
  // The switch has the form "lo:hi:path", with lo and hi in hex and the path running up to 511
  // characters or a newline. A parse failure leaves the address log off.
  if (sscanf(env.wlog_addr, "%x:%x:%511[^\n]", &lo, &hi, path) != 3) return;
  g_addr.lo = uint16_t(lo);
  g_addr.hi = uint16_t(hi);
  g_addr.file = fopen(path, "w");
  // Unbuffered, so every line is already in the file if the process ends without flushing.
  if (g_addr.file) setvbuf(g_addr.file, nullptr, _IONBF, 0);
}

}  // namespace

void wlog_call_begin(const char* name) {
  // A begin during an armed call is ignored, so the stores of a nested call land in the outer
  // call's log.
  if (!g_call.file || g_call.armed || g_call.calls >= g_call.max_calls) return;
  const CpuState& c = g_cpu;
  g_call.A = c.A;
  g_call.X = c.X;
  g_call.Y = c.Y;
  g_call.m = c.m;
  g_call.x = c.x;
  g_call.DB = c.DB;
  g_call.PB = c.PB;
  snprintf(g_call.name, sizeof g_call.name, "%s", name ? name : "");
  g_call.header_written = false;
  g_call.armed = true;
  update_armed_hook();
}

void wlog_call_end() {
  if (!g_call.armed) return;
  g_call.armed = false;
  // calls is incremented even for calls that wrote nothing. With max_calls 3, only calls numbered
  // 0 to 2 are ever armed.
  if (g_call.header_written) {
    const CpuState& c = g_cpu;
    fprintf(g_call.file, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", g_call.calls, c.A, c.X, c.Y, c.m, c.x,
            c.DB);
  }
  g_call.calls++;
  fflush(g_call.file);
  update_armed_hook();
}

void wlog_write(uint8_t bank, uint16_t address, uint16_t value, int width) {
  if (!g_call.armed) return;
  if (!g_call.header_written) {
    fprintf(g_call.file, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n", g_call.calls, g_call.name,
            g_call.A, g_call.X, g_call.Y, g_call.m, g_call.x, g_call.DB, g_call.PB);
    g_call.header_written = true;
  }
  // Width 2 prints four hex digits and any other width prints two.
  fprintf(g_call.file, "%02X:%04X=%0*X w%d\n", bank, address, width == 2 ? 4 : 2, value, width);
}

void wlog_addr(uint8_t bank, uint16_t address, uint16_t value, int width, const char* tag) {
  // The halt watch is checked only for stores that pass this range test.
  if (!g_addr.file || address < g_addr.lo || address > g_addr.hi) return;
  if (g_addr.lines >= g_addr.cap) {
    // lines keeps counting past cap, but nothing more is written.
    g_addr.lines++;  // counted, no longer written
    return;
  }
  g_addr.lines++;
  const char* func = recomp_stack_depth() > 0 ? recomp_current_name() : "(none)";
  fprintf(g_addr.file, "f%-6d %02X:%04X=%0*X w%d %s%s%s", int(g_frame.frame_counter), bank, address,
          width == 2 ? 4 : 2, value, width, func, tag ? " via=" : "", tag ? tag : "");
  if (g_addr.with_state) print_state(g_addr.file);
  fputc('\n', g_addr.file);
  uint8_t byte;
  // The process halts once the watched byte receives a value at or above halt_min.
  if (g_addr.halt_offset >= 0 && reaches_watch(bank, address, value, width, &byte) && byte >= g_addr.halt_min)
    halt(byte, func);
}

void wlog_install() {
  // Shutting down first closes any earlier files and zeroes both logs, so installing again starts
  // over.
  wlog_shutdown();
  const Switches& env = process_switches();
  if (env.wlog && *env.wlog) g_call.file = fopen(env.wlog, "w");
  g_call.max_calls = int(number(env.wlog_maxcalls, kWlogDefaultMaxCalls));
  read_addr_switches(env);
  // One CPU write hook serves both logs, and on_cpu_write routes each store to whichever logs are
  // active.
  if (g_call.file || g_addr.file) g_cpu_write_hook = on_cpu_write;
  if (g_addr.file) g_wram_write_observer = on_wram_write;
  if (g_call.file) {
    g_recomp_wlog.start = on_call_start;
    g_recomp_wlog.stop = on_call_stop;
  }
  update_armed_hook();
}

void wlog_shutdown() {
  if (g_call.file) fclose(g_call.file);
  if (g_addr.file) fclose(g_addr.file);
  g_call = CallLog{};
  g_addr = AddrLog{};
  // Each hook is cleared only if it still points here, so hooks installed by other code stay in
  // place.
  if (g_cpu_write_hook == on_cpu_write) g_cpu_write_hook = nullptr;
  if (g_wram_write_observer == on_wram_write) g_wram_write_observer = nullptr;
  if (g_recomp_wlog.start == on_call_start) g_recomp_wlog = RecompWriteLogHooks{};
}

bool wlog_calls_on() { return g_call.file != nullptr; }
bool wlog_addr_on() { return g_addr.file != nullptr; }
