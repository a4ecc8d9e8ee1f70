#pragma once
// The SA-1 of "sa1" boards: a second 65816 (our interpreter on its own bus)
// with 2 KiB of I-RAM, a memory controller that banks the ROM in 1 MiB
// pages, the battery RAM as BW-RAM with packed 2/4-bit bitmap views, an H/V
// timer, a multiply/divide/accumulate unit, a variable-length bit reader, a
// DMA unit with character conversion, and interrupt and message registers in
// both directions. It answers every cartridge access of the console CPU and
// runs its processor at one SA-1 cycle per two master cycles.
#include <cstddef>
#include <cstdint>

#include "snes/cpu/interp.h"

constexpr size_t kSa1CpuRegsSize = 28;
constexpr size_t kSa1RegBlockSize = 128;
constexpr size_t kSa1IramSize = 2048;
constexpr size_t kSa1StateSize = 2238;

// The register block exactly as it sits in the state block (little-endian;
// flags are bytes holding 0 or 1).
struct Sa1Regs {
  uint8_t irq_req, ready_wait, reset_hold, nmi_req, smeg;  // CCNT
  uint8_t cpu_irq_enable, cpu_dma_irq_enable;              // SIE
  uint8_t nmi_delivered;  // the pending NMI has been entered once
  uint16_t crv, cnv, civ;
  uint8_t cpu_irq_req, ivsw, nvsw, cmeg;  // SCNT
  uint8_t cie_cpu, cie_timer, cie_dma, cie_nmi;
  uint16_t snv, siv;
  uint8_t timer_linear, timer_v_enable, timer_h_enable, unused29;
  uint16_t htime, vtime;
  uint8_t bank_remap[4];
  uint8_t bank[4];
  uint8_t bmaps, bmap_bitmap, bmap, sbwe, cbwe, bwpa, siwp, ciwp;
  uint8_t dma_enable, dma_priority, dma_char_conv, dma_conv_type1, dma_dest_bwram, dma_source;
  uint8_t conv_end, conv_width, conv_depth, unused59;
  uint32_t sda, dda;
  uint16_t dtc;
  uint8_t bbf;
  uint8_t brf[16];
  uint8_t math_accumulate, math_divide, unused89;
  uint16_t ma, mb;
  uint16_t unused94;
  uint64_t mr;  // 40 bits
  uint8_t overflow, vb_auto, vb_bits, vb_shift;
  uint32_t vda;  // 24 bits
  uint8_t cpu_irq_pending, cpu_dma_pending;  // towards the console CPU
  uint8_t sa1_cpu_pending, sa1_timer_pending, sa1_dma_pending, sa1_nmi_pending;
  uint16_t latch_h, latch_v;
  uint8_t unused122[6];
};
static_assert(sizeof(Sa1Regs) == kSa1RegBlockSize);

struct Sa1 {
  const uint8_t* rom;  // borrowed from the cartridge
  uint32_t rom_size;
  uint8_t* bwram;  // the cartridge's battery RAM; null or size 0: none
  uint32_t bwram_size;
  uint8_t iram[kSa1IramSize];
  InterpCpu cpu;
  Sa1Regs r;
  uint64_t clock;  // master-clock time the SA-1 has reached
  uint64_t steps;
  uint32_t hcnt;  // master cycles into the line, or the 11-bit linear count
  uint16_t vcnt;
  uint8_t conv_line;
  uint8_t conv1_active;
  uint8_t open_bus;
  uint8_t vector_source;  // 0, 1 NMI, 2 IRQ: the entry being taken
  uint32_t penalty;       // extra SA-1 cycles of the instruction in progress
  uint32_t cpu_address;   // the console CPU's last 24-bit address
};

Sa1* sa1_create(const uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size);
void sa1_destroy(Sa1* sa1);
void sa1_reset(Sa1* sa1);
void sa1_set_cpu_address(Sa1* sa1, uint32_t address);
// Runs the processor until its clock reaches `clock` (it may run a little
// past and carries the overshoot).
void sa1_run(Sa1* sa1, uint64_t clock);

// Called after every SA-1 instruction with its address, its entry widths
// (M*2+X), E and the cycles it took, while coverage capture listens; null
// (the usual case) costs one test per instruction.
using Sa1InstructionHook = void (*)(uint32_t address, uint8_t mx, uint8_t e, uint32_t cycles);
extern Sa1InstructionHook g_sa1_instruction_hook;

// The console CPU's accesses to cartridge space.
uint8_t sa1_cpu_read(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t open_bus);
void sa1_cpu_write(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t value);
// Direct view of cartridge memory for code fetches; null where no plain
// memory answers (registers, unmapped space, switched vectors).
const uint8_t* sa1_rom_pointer(const Sa1* sa1, uint8_t bank, uint16_t offset);
bool sa1_cpu_irq(const Sa1* sa1);

void sa1_save_state(const Sa1* sa1, uint8_t out[kSa1StateSize]);
void sa1_load_state(Sa1* sa1, const uint8_t in[kSa1StateSize]);

// Inside the engine (sa1_bus.cpp and sa1_units.cpp share these).
// ROM offset through the memory controller, or -1 where no ROM is mapped.
int64_t sa1_mmc_offset(const Sa1* sa1, uint8_t bank, uint16_t offset);
uint8_t sa1_bwram_read(const Sa1* sa1, uint32_t index, uint8_t open_bus);
void sa1_bwram_write(Sa1* sa1, uint32_t index, uint8_t value);
uint8_t sa1_bitmap_read(const Sa1* sa1, uint32_t pixel);
void sa1_bitmap_write(Sa1* sa1, uint32_t pixel, uint8_t value);
// The processor's bus (its read and write callbacks).
uint8_t sa1_bus_read(void* sa1, uint32_t addr24);
void sa1_bus_write(void* sa1, uint32_t addr24, uint8_t value);
// The timer over n master cycles.
void sa1_timer_advance(Sa1* sa1, uint32_t cycles);
// Multiply, divide or accumulate on the write of MB's high byte.
void sa1_math_start(Sa1* sa1);
// Bit reader: the data port byte ($230C low, $230D high, which may advance).
uint8_t sa1_bits_read(Sa1* sa1, bool high);
void sa1_bits_advance(Sa1* sa1);
// A write to one of the DMA registers both sides share ($2231-$2237).
// `by_sa1` charges the transfer's cost to the SA-1's current instruction.
void sa1_dma_register_write(Sa1* sa1, uint16_t offset, uint8_t value, bool by_sa1);
uint8_t sa1_conv1_read(Sa1* sa1, uint32_t bwram_index);
void sa1_conv2_row(Sa1* sa1);
