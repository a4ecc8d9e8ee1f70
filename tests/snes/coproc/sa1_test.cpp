// The SA-1 engine on its own: the memory controller, the vectors it swaps,
// I-RAM protection, DMA, BW-RAM without a chip, the timer's two paths, the
// separation from the console CPU's interpreter and the state block.
// (tests/runtime/sa1_rom_test.cpp runs the whole board from a test ROM.)
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/coproc/sa1.h"
#include "snes/cpu/interp.h"

namespace {

class Sa1Engine : public ::testing::Test {
 protected:
  void TearDown() override {
    for (Sa1* s : made_) sa1_destroy(s);
  }
  Sa1* make(uint32_t rom_size, uint32_t bwram_size) {
    rom_.assign(rom_size, 0);
    for (uint32_t i = 0; i < rom_size; i++) rom_[i] = uint8_t(i * 7 + (i >> 16));
    bwram_.assign(bwram_size, 0);
    Sa1* s = sa1_create(rom_.data(), rom_size, bwram_size ? bwram_.data() : nullptr, bwram_size);
    made_.push_back(s);
    return s;
  }
  static void cpu_w(Sa1* s, uint16_t offset, uint8_t v, uint8_t bank = 0) { sa1_cpu_write(s, bank, offset, v); }
  static void sa1_w(Sa1* s, uint16_t offset, uint8_t v) { sa1_bus_write(s, offset, v); }
  // Program bytes into I-RAM through the CPU's window, then the SA-1 leaves
  // reset at `entry` (bank 0).
  static void boot(Sa1* s, uint16_t at, const std::vector<uint8_t>& code, uint16_t entry) {
    cpu_w(s, 0x2229, 0xFF);
    for (size_t i = 0; i < code.size(); i++) cpu_w(s, uint16_t(at + i), code[i]);
    cpu_w(s, 0x2203, uint8_t(entry));
    cpu_w(s, 0x2204, uint8_t(entry >> 8));
    cpu_w(s, 0x2200, 0x00);
  }

  std::vector<uint8_t> rom_, bwram_;
  std::vector<Sa1*> made_;
};

TEST_F(Sa1Engine, MemoryControllerPages) {
  struct Case {
    const char* what;
    uint8_t bank_regs[4];  // CXB..FXB as written to $2220-$2223
    uint8_t bank;
    uint16_t offset;
    int64_t rom;  // -1: not ROM
  };
  const Case cases[] = {
      {"LoROM bank 0", {0, 1, 2, 3}, 0x00, 0x8000, 0x000000},
      {"LoROM bank 1", {0, 1, 2, 3}, 0x01, 0x8123, 0x008123},
      {"$20 starts the second MiB", {0, 1, 2, 3}, 0x20, 0x8000, 0x100000},
      {"$80 starts the third", {0, 1, 2, 3}, 0x80, 0x8000, 0x200000},
      {"$BF ends the fourth", {0, 1, 2, 3}, 0xBF, 0xFFFF, 0x3FFFFF},
      {"$D0 follows DXB", {0, 1, 2, 3}, 0xD0, 0x1234, 0x101234},
      {"without remap $00 stays on the first MiB", {0x05, 1, 2, 3}, 0x00, 0x8000, 0x000000},
      {"... while $C0 follows CXB", {0x05, 1, 2, 3}, 0xC0, 0x0000, 0x500000},
      {"with remap $00 follows CXB", {0x85, 1, 2, 3}, 0x1F, 0xFFFF, 0x5FFFFF},
      {"FXB with remap moves $A0", {0, 1, 2, 0x87}, 0xA0, 0x8000, 0x700000},
      {"FXB moves $F0", {0, 1, 2, 0x07}, 0xF5, 0x0001, 0x750001},
      {"lower half of a system bank", {0, 1, 2, 3}, 0x00, 0x7FFF, -1},
      {"BW-RAM banks are not ROM", {0, 1, 2, 3}, 0x40, 0x8000, -1},
      {"bank $70", {0, 1, 2, 3}, 0x70, 0x8000, -1},
  };
  Sa1* s = make(0x800000, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 4; i++) cpu_w(s, uint16_t(0x2220 + i), c.bank_regs[i]);
    EXPECT_EQ(sa1_mmc_offset(s, c.bank, c.offset), c.rom);
    uint8_t want = c.rom >= 0 ? rom_[size_t(c.rom)] : 0x5C;
    EXPECT_EQ(sa1_cpu_read(s, c.bank, c.offset, 0x5C), want) << "console CPU";
    s->open_bus = 0xFF;
    EXPECT_EQ(sa1_bus_read(s, uint32_t(c.bank) << 16 | c.offset), c.rom >= 0 ? want : 0xFF) << "SA-1 (open bus $FF)";
  }
  // A smaller ROM repeats: 512 KiB seen at the second MiB is its start.
  Sa1* small = make(0x80000, 0);
  EXPECT_EQ(sa1_mmc_offset(small, 0x20, 0x8000), 0);
}

TEST_F(Sa1Engine, SwitchedVectorsForTheCpuAndItsOwnForTheSa1) {
  Sa1* s = make(0x8000, 0);
  // ROM vectors: NMI $8111, IRQ $8222 (the image's $FFEA/$FFEE).
  rom_[0x7FEA] = 0x11, rom_[0x7FEB] = 0x81, rom_[0x7FEE] = 0x22, rom_[0x7FEF] = 0x82;
  sa1_w(s, 0x220C, 0x34), sa1_w(s, 0x220D, 0x12);  // SNV
  sa1_w(s, 0x220E, 0x78), sa1_w(s, 0x220F, 0x56);  // SIV
  EXPECT_EQ(sa1_cpu_read(s, 0x00, 0xFFEA, 0), 0x11);
  EXPECT_NE(sa1_rom_pointer(s, 0x00, 0xFFEA), nullptr);
  sa1_w(s, 0x2209, 0x10);  // NVSW
  EXPECT_EQ(sa1_cpu_read(s, 0x00, 0xFFEA, 0), 0x34);
  EXPECT_EQ(sa1_cpu_read(s, 0x80, 0xFFEB, 0), 0x12);
  EXPECT_EQ(sa1_cpu_read(s, 0x00, 0xFFEE, 0), 0x22) << "IRQ vector not switched yet";
  EXPECT_EQ(sa1_rom_pointer(s, 0x00, 0xFFEA), nullptr);
  sa1_w(s, 0x2209, 0x50);  // NVSW and IVSW
  EXPECT_EQ(sa1_cpu_read(s, 0x80, 0xFFEE, 0), 0x78);
  EXPECT_EQ(sa1_cpu_read(s, 0x00, 0xFFEF, 0), 0x56);
  EXPECT_EQ(sa1_rom_pointer(s, 0x80, 0xFFEF), nullptr);

  // The SA-1's own NMI entry takes CNV: its handler at $3040 marks I-RAM.
  const std::vector<uint8_t> code = {
      0xA9, 0xFF, 0x8D, 0x2A, 0x22,  // $3000 lda #$FF, sta $222A (CIWP)
      0x58, 0xCB, 0x80, 0xFD,        // $3005 cli; wai; bra -3
  };
  boot(s, 0x3000, code, 0x3000);
  const std::vector<uint8_t> handler = {0xA9, 0x5A, 0x8D, 0x10, 0x30, 0xDB};  // lda #$5A, sta $3010, stp
  for (size_t i = 0; i < handler.size(); i++) cpu_w(s, uint16_t(0x3040 + i), handler[i]);
  cpu_w(s, 0x2205, 0x40), cpu_w(s, 0x2206, 0x30);  // CNV = $3040
  sa1_w(s, 0x220A, 0x10);                           // CIE: NMI
  sa1_run(s, 2000);
  ASSERT_EQ(s->cpu.waiting, 1);
  cpu_w(s, 0x2200, 0x10);  // NMI to the SA-1
  sa1_run(s, 4000);
  EXPECT_EQ(s->iram[0x10], 0x5A);
  EXPECT_EQ(s->cpu.stopped, 1);
}

TEST_F(Sa1Engine, IramWriteProtectionPerPage) {
  struct Case {
    uint8_t protect;  // SIWP / CIWP
    int page;
    bool lands;
  };
  const Case cases[] = {
      {0x08, 3, true}, {0x08, 2, false}, {0x08, 4, false}, {0xF7, 3, false}, {0xF7, 7, true}, {0x00, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "protect $" << std::hex << int(c.protect) << " page " << c.page);
    Sa1* s = make(0x8000, 0);
    uint16_t at = uint16_t(c.page * 0x100 + 0x21);
    cpu_w(s, 0x2229, c.protect);
    cpu_w(s, uint16_t(0x3000 + at), 0xA5);
    EXPECT_EQ(s->iram[at], c.lands ? 0xA5 : 0x00) << "console CPU";
    sa1_w(s, 0x222A, c.protect);
    sa1_w(s, at, 0x3C);  // the SA-1 also sees I-RAM at $0000
    EXPECT_EQ(s->iram[at], c.lands ? 0x3C : 0x00) << "SA-1";
    EXPECT_EQ(sa1_cpu_read(s, 0, uint16_t(0x3000 + at), 0), s->iram[at]);
  }
}

TEST_F(Sa1Engine, LeavingResetStartsAtCrvWithIramClosed) {
  Sa1* s = make(0x8000, 0);
  sa1_w(s, 0x222A, 0xFF);  // CIWP open before the release
  const std::vector<uint8_t> code = {
      0xA9, 0x42, 0x8D, 0x20, 0x30,  // lda #$42, sta $3020: dropped
      0xA9, 0xFF, 0x8D, 0x2A, 0x22,  // CIWP
      0xA9, 0x43, 0x8D, 0x21, 0x30,  // lda #$43, sta $3021
      0xDB,                          // stp
  };
  boot(s, 0x3100, code, 0x3100);
  EXPECT_EQ(s->cpu.PC, 0x3100);
  EXPECT_EQ(s->cpu.PB, 0);
  EXPECT_EQ(s->r.ciwp, 0);
  sa1_run(s, 1000);
  EXPECT_EQ(s->iram[0x20], 0x00);
  EXPECT_EQ(s->iram[0x21], 0x43);
  EXPECT_EQ(s->cpu.stopped, 1);
}

TEST_F(Sa1Engine, DmaCountZeroMovesAWholeBank) {
  Sa1* s = make(0x100000, 0x20000);
  bwram_[0x10000] = 0xEE;  // just past the transfer
  cpu_w(s, 0x2226, 0x80);  // SBWE
  sa1_w(s, 0x2230, 0x84);  // DMA on, ROM to BW-RAM
  sa1_w(s, 0x2238, 0), sa1_w(s, 0x2239, 0);
  cpu_w(s, 0x2232, 0x00), cpu_w(s, 0x2233, 0x00), cpu_w(s, 0x2234, 0xC0);  // ROM $C0:0000
  cpu_w(s, 0x2235, 0x00), cpu_w(s, 0x2236, 0x00);
  EXPECT_EQ(bwram_[0], 0) << "a BW-RAM destination waits for the high byte";
  cpu_w(s, 0x2237, 0x00);
  EXPECT_EQ(memcmp(bwram_.data(), rom_.data(), 0x10000), 0);
  EXPECT_EQ(bwram_[0x10000], 0xEE);
  EXPECT_EQ(s->r.sda, 0xC10000u);
  EXPECT_EQ(s->r.dda, 0x010000u);
  EXPECT_EQ(s->r.sa1_dma_pending, 1);
  EXPECT_EQ(s->penalty, 0u) << "the console CPU's transfer costs the SA-1 nothing";

  // Started by the SA-1, 16 bytes BW-RAM to I-RAM cost 2 cycles each.
  sa1_w(s, 0x2230, 0x81);
  sa1_w(s, 0x2238, 16);
  sa1_w(s, 0x2232, 0x00), sa1_w(s, 0x2233, 0x00), sa1_w(s, 0x2234, 0x00);
  sa1_w(s, 0x2235, 0x80), sa1_w(s, 0x2236, 0x01);
  EXPECT_EQ(memcmp(s->iram + 0x180, rom_.data(), 16), 0);
  EXPECT_EQ(s->penalty, 32u);
}

TEST_F(Sa1Engine, WithoutBwramReadsGiveTheOpenBus) {
  Sa1* s = make(0x8000, 0);
  s->open_bus = 0xB4;
  EXPECT_EQ(sa1_bus_read(s, 0x400000), 0xB4);
  s->open_bus = 0xB4;
  EXPECT_EQ(sa1_bus_read(s, 0x600001), 0x0B) << "4 bpp pixel 1: high nibble of the open bus";
  sa1_w(s, 0x223F, 0x80);  // (a write drives the bus too)
  s->open_bus = 0xB4;
  EXPECT_EQ(sa1_bus_read(s, 0x600002), 0x03) << "2 bpp pixel 2: bits 4-5";
  sa1_bus_write(s, 0x400000, 0x11);  // dropped, nothing to write to
  sa1_bus_write(s, 0x600000, 0x01);
  EXPECT_EQ(sa1_cpu_read(s, 0x40, 0x0000, 0x77), 0x77);
}

// With no compare enabled the counters move in one step; with a compare the
// timer ticks one cycle at a time. Both must land on the same count.
TEST_F(Sa1Engine, TimerCountsAlikeWithAndWithoutCompares) {
  for (uint8_t mode : {uint8_t(0x00), uint8_t(0x80)}) {
    SCOPED_TRACE(mode ? "linear" : "H/V");
    Sa1* bulk = make(0x8000, 0);
    Sa1* ticked = make(0x8000, 0);
    sa1_w(bulk, 0x2210, mode);
    sa1_w(ticked, 0x2210, uint8_t(mode | 0x03));
    sa1_w(ticked, 0x2214, 0xFF), sa1_w(ticked, 0x2215, 0x01);  // a line never reached
    for (uint32_t n : {7u, 1364u, 2047u, 100000u, 3u}) {
      sa1_timer_advance(bulk, n);
      sa1_timer_advance(ticked, n);
      ASSERT_EQ(bulk->hcnt, ticked->hcnt) << n;
      ASSERT_EQ(bulk->vcnt, ticked->vcnt) << n;
    }
    EXPECT_EQ(ticked->r.sa1_timer_pending, 0);
  }
  Sa1* s = make(0x8000, 0);
  sa1_w(s, 0x2210, 0x03);  // H and V: dot 100 of line 2
  sa1_w(s, 0x2212, 100), sa1_w(s, 0x2214, 2);
  sa1_timer_advance(s, 2 * 1364 + 399);
  EXPECT_EQ(s->r.sa1_timer_pending, 0);
  sa1_timer_advance(s, 1);
  EXPECT_EQ(s->r.sa1_timer_pending, 1);
}

// A loop that keeps the arithmetic unit, the bit reader, I-RAM and the timer
// busy: accumulate (counter x (counter ^ $AA55)), read 16 bits of the
// stream, forever.
const std::vector<uint8_t> kBusyLoop = {
    0x18, 0xFB, 0xC2, 0x30,  // $3000 clc, xce, rep #$30
    0xA2, 0xFF, 0x07, 0x9A,  // $3004 ldx #$07FF, txs
    0xA9, 0x02, 0x00,        // $3008 lda #$0002
    0x8D, 0x50, 0x22,        // $300B sta $2250: accumulate
    0xA9, 0xFF, 0x00,        // $300E lda #$00FF
    0x8D, 0x2A, 0x22,        // $3011 sta $222A: CIWP
    0xEE, 0x00, 0x31,        // $3014 inc $3100
    0xAD, 0x00, 0x31,        // $3017 lda $3100
    0x8D, 0x51, 0x22,        // $301A sta $2251: MA
    0x49, 0x55, 0xAA,        // $301D eor #$AA55
    0x8D, 0x53, 0x22,        // $3020 sta $2253: MB, starts
    0xAD, 0x0C, 0x23,        // $3023 lda $230C: 16 bits, advances
    0x8D, 0x02, 0x31,        // $3026 sta $3102
    0x80, 0xE9,              // $3029 bra $3014
};

void start_busy(Sa1* s) {
  sa1_bus_write(s, 0x2258, 0x85);  // bit reader: 5 bits, auto
  sa1_bus_write(s, 0x2259, 0x00), sa1_bus_write(s, 0x225A, 0x80), sa1_bus_write(s, 0x225B, 0x00);
  sa1_bus_write(s, 0x2210, 0x03);  // timer: dot 10 of line 3
  sa1_bus_write(s, 0x2212, 10), sa1_bus_write(s, 0x2214, 3);
}

TEST_F(Sa1Engine, StateBlockSurvivesSaveLoadContinue) {
  Sa1* a = make(0x10000, 0x2000);
  start_busy(a);
  boot(a, 0x3000, kBusyLoop, 0x3000);
  sa1_set_cpu_address(a, 0x808000);  // the CPU on ROM: reads of ROM wait
  sa1_run(a, 50001);

  std::vector<uint8_t> block(kSa1StateSize), copy(kSa1StateSize), resumed(kSa1StateSize);
  sa1_save_state(a, block.data());
  EXPECT_EQ(block[kSa1CpuRegsSize + 2], 0) << "reset_hold at register offset 2";
  uint64_t clock = 0;
  memcpy(&clock, block.data() + kSa1CpuRegsSize + kSa1RegBlockSize + kSa1IramSize, 8);
  EXPECT_EQ(clock, a->clock);

  Sa1* b = sa1_create(rom_.data(), uint32_t(rom_.size()), bwram_.data(), uint32_t(bwram_.size()));
  made_.push_back(b);
  sa1_load_state(b, block.data());
  sa1_save_state(b, copy.data());
  EXPECT_EQ(copy, block) << "the block does not read back as it was written";

  sa1_run(a, 400000);
  sa1_run(b, 400000);
  sa1_save_state(a, block.data());
  sa1_save_state(b, resumed.data());
  EXPECT_EQ(resumed, block);
  EXPECT_GT(a->steps, 10000u);
  EXPECT_NE(a->r.mr, 0u);
  EXPECT_EQ(a->r.sa1_timer_pending, 1);
}

TEST_F(Sa1Engine, RunningLeavesTheConsoleInterpreterAlone) {
  Sa1* s = make(0x10000, 0x2000);
  boot(s, 0x3000, kBusyLoop, 0x3000);
  interp_current_pc = 0x12ABCD;
  const uint64_t instructions = g_interp_stats.instructions, cycles = g_interp_stats.cycles;
  sa1_run(s, 20000);
  EXPECT_GT(s->steps, 100u);
  EXPECT_EQ(interp_current_pc, 0x12ABCDu);
  EXPECT_EQ(g_interp_stats.instructions, instructions);
  EXPECT_EQ(g_interp_stats.cycles, cycles);
}

TEST_F(Sa1Engine, HeldProcessorStillCountsTime) {
  Sa1* s = make(0x8000, 0);
  sa1_run(s, 1001);
  EXPECT_EQ(s->clock, 1002u);
  EXPECT_EQ(s->steps, 0u);
  EXPECT_EQ(s->hcnt, 1002u);
}

}  // namespace
