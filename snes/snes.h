#pragma once
// The console record: one process-wide instance around the work-RAM array,
// created once and reset in place.
#include <cstddef>
#include <cstdint>

struct Apu;
struct Ppu;
struct Dma;
struct Cart;
struct CpuState;

constexpr uint32_t kWramSize = 0x20000;
extern uint8_t g_ram[kWramSize];

constexpr uint32_t kMasterPerLine = 1364;
constexpr uint32_t kLinesPerFrame = 262;
constexpr uint32_t kMasterPerFrame = kMasterPerLine * kLinesPerFrame;  // 357,368
constexpr int kMaxSeats = 8;

struct Snes {
  uint8_t cpu_image[24];  // legacy CPU register image, carried in save states only
  Apu* apu;
  Ppu* ppu;
  Dma* dma;
  Cart* cart;
  uint16_t pad1, pad2;
  uint8_t pad_strobe;
  uint8_t pad_shift1, pad_shift2;
  uint16_t pad_latch1, pad_latch2;
  uint8_t skip_draw;
  uint32_t wram_port;  // 17 significant bits
  uint8_t* wram;
  uint8_t nmi_flag;
  uint64_t cycles;  // how far scanline timing has been run, in master cycles
  uint16_t hpos;    // 0..1363
  uint16_t vpos;    // 0..261
  double apu_catch_up;
  uint8_t h_irq_enabled, v_irq_enabled, nmi_enabled;
  uint16_t h_timer, v_timer;
  uint8_t in_nmi;
  uint8_t irq_flag;
  // IRQ statistics (diagnostics and save states only).
  uint32_t irq_count;
  uint32_t irq_missed_frames;
  uint16_t irq_missed_v_timer;
  uint32_t irq_points_passed;
  uint32_t irq_last_passed_point;
  uint16_t irq_last_passed_line;
  uint16_t irq_last_passed_late;
  uint32_t v_timer_behind_writes;
  uint16_t v_timer_behind_value;
  uint16_t v_timer_behind_vpos;
  uint8_t irq_fired_this_frame;
  uint8_t in_vblank;
  uint8_t hdma_deferred;
  uint8_t auto_joy_enabled;
  uint16_t auto_joy_timer;
  uint8_t wrio_latch;
  uint8_t mul_a;
  uint16_t mul_result;
  uint16_t dividend;
  uint16_t quotient;
};

// Controller ports beyond the two plain seats: multitaps, latches, read
// positions and the automatic-read results.
struct PortState {
  uint16_t seat[kMaxSeats];          // current 12-bit state per seat, set by the host
  uint16_t latched[kMaxSeats];       // captured at the last latch
  bool multitap[2];                  // per port
  bool connected[kMaxSeats];
  uint8_t read_pos[2][2];            // per port and I/O-pin level
  uint16_t auto_result[4];           // JOY1..JOY4
  bool auto_valid;
  uint8_t io_pins;                   // bits 6 and 7 of $4201
};

extern Snes g_snes;
extern PortState g_ports;

// True once snes_create has given the console its chips. Before that (the
// launcher, start-up) a state can be measured but not written or applied.
inline bool snes_exists() { return g_snes.ppu && g_snes.dma && g_snes.apu; }

// Observer of work-RAM stores made through the console bus.
using WramWriteObserver = void (*)(uint32_t offset, uint8_t value, const char* tag);
extern WramWriteObserver g_wram_write_observer;

// Creation and reset. snes_create without an image gives a dummy console.
bool snes_create(const uint8_t* image, size_t size);
void snes_reset(Snes* snes, bool clear_wram);

// Console bus: plain decode, used by DMA, the frame driver and coprocessors.
uint8_t snes_read(Snes* snes, uint32_t addr24);
void snes_write(Snes* snes, uint32_t addr24, uint8_t value);
uint8_t snes_read_b(Snes* snes, uint8_t reg);
void snes_write_b(Snes* snes, uint8_t reg, uint8_t value);
uint8_t snes_read_reg(Snes* snes, uint16_t addr);
void snes_write_reg(Snes* snes, uint16_t addr, uint8_t value);

void snes_set_pal(Snes* snes, bool pal);
// The legacy image's bytes after start-up and after the host's console reset.
void snes_post_reset_image(Snes* snes);

// The ROM image that unresolvable CPU reads fall back to.
extern const uint8_t* g_offrails_rom;
// Installed by the runtime: coverage set-up when a console is created with a ROM.
using ConsoleCreateHook = void (*)();
extern ConsoleCreateHook g_console_create_hook;
