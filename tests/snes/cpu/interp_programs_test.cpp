// Small 65816 programs of our own (tests/roms/interp_*.s) for what the
// single-instruction vectors lack: addressing modes, decimal mode, stack and
// direct-page wrap, block moves, control flow and interrupts. Each program
// runs from reset on flat memory until STP and leaves its results in RAM at
// the slots of tests/roms/interp_results.inc.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "snes/cpu/interp.h"
#include "tests/support/testdata.h"

namespace {

// Result slot n is the little-endian 16-bit word at $0400 + 2n.
constexpr uint32_t kResults = 0x0400;
// Status byte saved with slot n, at $0600 + n.
constexpr uint32_t kFlags = 0x0600;
// Request kind (1 NMI, 2 IRQ) that the harness raises only once the CPU is waiting in WAI.
constexpr uint32_t kReqWait = 0x0FF0;
// Request kind the harness raises after kReqCount more steps, whether or not the CPU waits.
constexpr uint32_t kReqNow = 0x0FF1;
// Remaining steps before a kReqNow request is raised; the harness counts it down to zero.
constexpr uint32_t kReqCount = 0x0FF2;
// Programs write $A5 here at their end; run_program requires it, so an early STP is told apart
// from a finished run.
constexpr uint32_t kDone = 0x0FFF;
// Upper bound on steps, so a program that never reaches STP fails instead of hanging.
constexpr int kStepLimit = 200000;

struct Program {
  std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 24);
  InterpCpu cpu{};
  int steps = 0;
  int interrupts_raised = 0;

  // Little-endian word read from the results area.
  uint16_t slot(int n) const { return uint16_t(mem[kResults + 2 * n] | mem[kResults + 2 * n + 1] << 8); }
  uint8_t flags(int n) const { return mem[kFlags + n]; }
};

// Both accessors mask to 24 bits and treat all 16 MiB as plain RAM.
uint8_t flat_read(void* ctx, uint32_t a) { return static_cast<Program*>(ctx)->mem[a & 0xFFFFFF]; }
void flat_write(void* ctx, uint32_t a, uint8_t v) { static_cast<Program*>(ctx)->mem[a & 0xFFFFFF] = v; }

// Kind 1 sets an NMI request and kind 2 an IRQ request; interrupts_raised counts every call.
void raise(Program& p, uint8_t kind) {
  if (kind == 1) p.cpu.nmi_wanted = 1;
  if (kind == 2) p.cpu.irq_wanted = 1;
  p.interrupts_raised++;
}

// Loads the 32 KiB image at $00:8000, resets and steps until STP, serving
// the programs' interrupt requests.
void run_program(Program& p, const char* name) {
  std::vector<uint8_t> image = testsupport::read_file(testsupport::rom_path(name));
  // Exactly 32 KiB copied to $8000, so the image's last bytes become the vectors at $00:FFE0 and
  // above, including the reset vector read by interp_reset.
  ASSERT_EQ(image.size(), 0x8000u) << name;
  std::copy(image.begin(), image.end(), p.mem.begin() + 0x8000);
  p.cpu = interp_create(&p, flat_read, flat_write);
  // BRK reports off, so programs that execute BRK on purpose stay quiet.
  p.cpu.log_brk = 0;
  interp_reset(&p.cpu);
  while (!p.cpu.stopped && p.steps < kStepLimit) {
    // Example: a program stores 2 in kReqNow and 3 in kReqCount. Three more steps run while the
    // count falls to zero, then the IRQ is raised before the following step.
    if (p.mem[kReqNow]) {
      if (p.mem[kReqCount] > 0) {
        p.mem[kReqCount]--;
      } else {
        raise(p, p.mem[kReqNow]);
        p.mem[kReqNow] = 0;
      }
    }
    // Checked before each step so a request waiting for WAI is raised on the first idle step after
    // WAI has executed.
    if (p.cpu.waiting && p.mem[kReqWait]) {
      raise(p, p.mem[kReqWait]);
      p.mem[kReqWait] = 0;
    }
    int cycles = interp_step(&p.cpu);
    // Every step, idle or not, must report at least one cycle.
    ASSERT_GE(cycles, 1);
    p.steps++;
  }
  ASSERT_TRUE(p.cpu.stopped) << name << " still running at $" << std::hex << int(p.cpu.PB) << ":"
                             << p.cpu.PC << " after " << std::dec << p.steps << " steps";
  ASSERT_EQ(p.mem[kDone], 0xA5) << name << " stopped at $" << std::hex << int(p.cpu.PB) << ":" << p.cpu.PC
                                << " before its end";
}

// One expected result slot: value of the 16-bit slot and, when has_flags,
// the status byte saved with it.
struct Slot {
  int n;
  uint16_t value;
  int flags;  // -1 = not saved
  const char* what;
};

// Looks each slot up by its own n, so table order does not matter.
void expect_slots(const Program& p, const Slot* slots, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const Slot& s = slots[i];
    EXPECT_EQ(p.slot(s.n), s.value) << "slot " << s.n << ": " << s.what;
    if (s.flags >= 0) {
      EXPECT_EQ(p.flags(s.n), s.flags) << "flags of slot " << s.n << ": " << s.what;
    }
  }
}

// Worked: slot 0 adds $19 + $28 in decimal mode for $47, while slot 27 repeats the sum with D
// clear and gets the binary $41. Slot 2, $99 + $01, wraps to $00 with Z and C set, giving flags
// $3F.
TEST(InterpPrograms, DecimalAdcSbcInBothWidths) {
  Program p;
  ASSERT_NO_FATAL_FAILURE(run_program(p, "interp_decimal.sfc"));
  // P: m per width, x = 1, D = 1, I = 1 ($3C for 8-bit, $1C for 16-bit).
  const Slot slots[] = {
      {0, 0x0047, 0x3C, "ADC $19 + $28"},
      {1, 0x0005, 0x7D, "ADC $58 + $46 + 1: decimal carry, V from the binary top nibble"},
      {2, 0x0000, 0x3F, "ADC $99 + $01: wraps to zero with carry"},
      {3, 0x0000, 0x7F, "ADC $50 + $50: V and carry"},
      {4, 0x0080, 0xFC, "ADC $79 + $00 + 1: N and V"},
      {5, 0x0018, 0x3C, "ADC $09 + $09: low-digit adjust"},
      {6, 0x0034, 0x3D, "SBC $46 - $12"},
      {7, 0x0027, 0x3D, "SBC $40 - $13: low-digit borrow"},
      {8, 0x0029, 0x3D, "SBC $32 - $02 - 1"},
      {9, 0x0091, 0xBC, "SBC $12 - $21: borrow out"},
      {10, 0x0099, 0xBC, "SBC $00 - $01"},
      {11, 0x0079, 0x7D, "SBC $80 - $01: V"},
      {12, 0x0000, 0x1F, "ADC $1234 + $8766: carry out of four digits"},
      {13, 0x1000, 0x1C, "ADC $0999 + $0001: carry through three digits"},
      {14, 0x0000, 0x5F, "ADC $4999 + $5000 + 1"},
      {15, 0x8000, 0xDC, "ADC $7999 + $0001: N and V at bit 15"},
      {16, 0x0100, 0x1C, "ADC $0019 + $0081"},
      {17, 0x9999, 0xDD, "ADC $9999 + $9999 + 1"},
      {18, 0x0999, 0x1D, "SBC $1000 - $0001"},
      {19, 0x9999, 0x9C, "SBC $0000 - $0001: borrow out"},
      {20, 0x2498, 0x1D, "SBC $5000 - $2501 - 1"},
      {21, 0x7999, 0x5D, "SBC $8000 - $0001: V"},
      {22, 0x0000, 0x1F, "SBC $1234 - $1234: zero"},
      {23, 0x0001, 0x1D, "SBC $0100 - $0099"},
      {24, 0x1000, 0x1C, "ADC direct-page word $0456 + $0544"},
      {25, 0x000A, -1, "INC A is binary in decimal mode"},
      {26, 0x000F, -1, "DEC A is binary in decimal mode"},
      {27, 0x0041, 0x34, "ADC $19 + $28 with D clear"},
      {28, 0x0FFF, 0x15, "SBC $1000 - $0001 with D clear"},
  };
  expect_slots(p, slots, std::size(slots));
}

// An expected byte of memory after the program.
struct Byte {
  uint32_t addr;
  uint8_t value;
  const char* what;
};

// Compares single bytes at full 24-bit addresses.
void expect_bytes(const Program& p, const Byte* bytes, size_t count) {
  for (size_t i = 0; i < count; i++)
    EXPECT_EQ(p.mem[bytes[i].addr], bytes[i].value) << std::hex << "$" << bytes[i].addr << ": " << bytes[i].what;
}

// The 16-bit direct-page cases at $FFFF take the high byte from $00:0000, not $01:0000; the byte
// table checks $01:0000 is left alone by the matching store.
TEST(InterpPrograms, AddressingModesLoadsStoresAndReadModifyWrite) {
  Program p;
  ASSERT_NO_FATAL_FAILURE(run_program(p, "interp_modes.sfc"));
  // P bases: I = 1 throughout; m and x as the program sets them.
  const Slot slots[] = {
      {0, 0x0011, -1, "LDA dp"},
      {1, 0x0022, -1, "LDA dp with D = $1000"},
      {2, 0x0022, -1, "LDA dp,X"},
      {3, 0x0011, -1, "LDA dp,X wraps at the end of bank 0"},
      {4, 0x0033, -1, "LDA (dp)"},
      {5, 0x0044, -1, "LDA (dp,X)"},
      {6, 0x0055, -1, "LDA (dp),Y"},
      {7, 0x0066, -1, "LDA (dp),Y carries into the next bank"},
      {8, 0x0077, -1, "LDA [dp]"},
      {9, 0x0088, -1, "LDA [dp],Y"},
      {10, 0x0099, -1, "LDA [dp],Y carries into the next bank"},
      {11, 0x0033, -1, "LDA abs uses DB"},
      {12, 0x0044, -1, "LDA abs,X"},
      {13, 0x0066, -1, "LDA abs,X carries into the next bank"},
      {14, 0x0055, -1, "LDA abs,Y"},
      {15, 0x0077, -1, "LDA long"},
      {16, 0x0088, -1, "LDA long,X"},
      {17, 0x005A, -1, "LDA sr,S"},
      {18, 0x0055, -1, "LDA (sr,S),Y"},
      {19, 0x0011, -1, "LDX dp,Y 16-bit"},
      {20, 0x4433, -1, "LDY abs,X 16-bit"},
      {21, 0x5544, -1, "LDX abs,Y 16-bit"},
      {22, 0x6612, -1, "16-bit LDA long: high byte in the next bank"},
      {23, 0x6612, -1, "16-bit LDA abs: high byte in the next bank"},
      {24, 0xCDAB, -1, "16-bit LDA dp: high byte wraps to $00:0000"},
      {25, 0xBEEF, -1, "16-bit LDA sr,S"},
      {26, 0x40AB, -1, "STA sr,S"},
      {30, 0, 0x25, "ASL dp 8-bit: C"},
      {31, 0, 0x25, "LSR dp 8-bit: C"},
      {32, 0, 0x25, "ROL dp 8-bit: C in and out"},
      {33, 0, 0x27, "ROR dp 8-bit: Z and C"},
      {34, 0, 0xA4, "INC dp 8-bit: N"},
      {35, 0, 0xA4, "DEC dp 8-bit: N"},
      {36, 0, 0xA4, "ASL abs 8-bit: N, C out 0"},
      {37, 0, 0x26, "INC dp,X 8-bit: Z"},
      {38, 0, 0x26, "DEC abs,X 8-bit: Z"},
      {39, 0, 0x26, "TSB dp: Z from A AND memory"},
      {40, 0, 0x24, "TRB dp: Z clear"},
      {41, 0, 0x84, "ASL dp 16-bit: N from bit 15"},
      {42, 0, 0x07, "LSR dp 16-bit: Z and C"},
      {43, 0, 0x05, "ROL dp 16-bit"},
      {44, 0, 0x85, "ROR dp 16-bit: C into bit 15"},
      {45, 0, 0x04, "INC dp 16-bit carries into the high byte"},
      {46, 0, 0x84, "DEC dp 16-bit: $0000 -> $FFFF"},
      {47, 0, 0x06, "TSB dp 16-bit: Z, N untouched"},
      {48, 0, 0x84, "TRB dp 16-bit: N from LDA stays"},
      {49, 0xFF02, 0x25, "ASL A 8-bit keeps B"},
      {50, 0x4000, 0x04, "LSR A 16-bit"},
      {51, 0x8001, 0x84, "ROL A 16-bit"},
      {52, 0x0000, 0x07, "ROR A 16-bit"},
      {53, 0x0000, 0x06, "INC A 16-bit wraps"},
      {54, 0, 0xE6, "BIT dp: N, V from memory, Z from A AND memory"},
      {55, 0, 0xE4, "BIT # sets only Z"},
      {56, 0, 0x46, "BIT dp 16-bit: V from bit 14"},
      {57, 0, 0xA4, "BIT abs,X"},
      {58, 0, 0x64, "BIT dp,X"},
      {59, 0, 0xE4, "CMP # below: N, borrow"},
      {60, 0, 0x67, "CMP # equal"},
      {61, 0, 0x45, "CPX # 16-bit"},
      {62, 0, 0x47, "CPY dp 16-bit equal"},
      {63, 0, 0xC4, "CPX abs 16-bit below"},
      {64, 0, 0xD4, "CPY # 8-bit index"},
      {65, 0x0080, 0xF4, "ADC 8-bit signed overflow"},
      {66, 0, 0x75, "SBC 8-bit signed overflow"},
      {67, 0x8000, 0xD4, "ADC 16-bit signed overflow"},
      {68, 0xFFFF, 0x94, "SBC 16-bit borrow"},
      {69, 0, 0x17, "ADC 16-bit carry out to zero"},
      {70, 0xFFFF, -1, "ORA 16-bit"},
      {71, 0x1234, -1, "AND 16-bit"},
      {72, 0xEDCB, -1, "EOR 16-bit"},
      {73, 0x0034, -1, "SEP #$10 clears X's high byte"},
      {74, 0x1256, -1, "TAX with 16-bit X and 8-bit A copies all of A"},
      {75, 0xAB77, -1, "TXA with 8-bit A keeps B"},
      {76, 0x3412, -1, "XBA"},
      {77, 0, 0x85, "XBA: N from the new low byte"},
      {78, 0, 0x07, "XBA: Z from the new low byte"},
      {79, 0x4321, -1, "TCD / TDC"},
      {80, 0x1FFF, -1, "TSC"},
      {81, 0x2222, -1, "TXY"},
      {82, 0x1E00, -1, "TCS / TSX"},
      {83, 0x1FFF, -1, "TSC with 8-bit A moves 16 bits"},
      {84, 0xBEEF, -1, "PEA"},
      {85, 0xCAFE, -1, "PEI"},
      {86, 0x0000, -1, "PER pushes the label's address"},
      {87, 0x007E, -1, "PHB"},
      {88, 0x0012, -1, "PLB then PHB"},
      {89, 0x5678, -1, "PLD"},
      {90, 0, 0xA5, "PLB sets N"},
  };
  expect_slots(p, slots, std::size(slots));
  const Byte bytes[] = {
      {0x000013, 0xA1, "STA dp,X"},
      {0x7E2003, 0xA2, "STA (dp),Y"},
      {0x7F0103, 0xA3, "STA [dp],Y"},
      {0x7E3003, 0xA4, "STA abs,X"},
      {0x7F3003, 0xA5, "STA long,X"},
      {0x7E3103, 0xA6, "STA abs,Y"},
      {0x7E4010, 0xA7, "STA (dp)"},
      {0x7E4000, 0xA8, "STA (dp,X)"},
      {0x7E5000, 0xA9, "STA abs"},
      {0x7F5000, 0xAA, "STA long"},
      {0x7F0100, 0xAD, "STA [dp]"},
      {0x7E6001, 0xAC, "STA (sr,S),Y"},
      {0x7EFFFF, 0xC3, "16-bit STA long low byte, then INC abs"},
      {0x7F0000, 0xC1, "16-bit STA long high byte in the next bank"},
      {0x00FFFF, 0xD2, "16-bit STA dp low byte"},
      {0x000000, 0xD1, "16-bit STA dp high byte wraps to $00:0000"},
      {0x010000, 0xEF, "16-bit STA dp does not reach bank 1"},
      {0x000040, 0x00, "STZ dp 16-bit low"},
      {0x000041, 0x00, "STZ dp 16-bit high"},
      {0x000042, 0xFF, "STZ dp 8-bit leaves the next byte"},
      {0x000043, 0x00, "STZ dp 8-bit"},
      {0x000044, 0x00, "STZ dp,X 16-bit low"},
      {0x000045, 0x00, "STZ dp,X 16-bit high"},
      {0x7E7001, 0x00, "STZ abs 16-bit high"},
      {0x7E7003, 0xFF, "untouched by STZ"},
      {0x7E7004, 0x00, "STZ abs,X 16-bit low"},
      {0x7E7005, 0x00, "STZ abs,X 16-bit high"},
      {0x000050, 0xB1, "STX dp"},
      {0x000051, 0xB2, "STY dp"},
      {0x000052, 0xB1, "STX dp,Y"},
      {0x000053, 0xB2, "STY dp,X"},
      {0x000054, 0xC4, "STX dp 16-bit low"},
      {0x000055, 0xC3, "STX dp 16-bit high"},
      {0x7E6100, 0xB1, "STX abs"},
      {0x7E6101, 0xB2, "STY abs"},
      {0x7E6102, 0xC6, "STY abs 16-bit low"},
      {0x7E6103, 0xC5, "STY abs 16-bit high"},
      {0x000060, 0x02, "ASL dp"},
      {0x000061, 0x40, "LSR dp"},
      {0x000062, 0x01, "ROL dp"},
      {0x000063, 0x00, "ROR dp"},
      {0x000064, 0x80, "INC dp"},
      {0x000065, 0xFF, "DEC dp"},
      {0x7E7000, 0x80, "ASL abs"},
      {0x000066, 0x00, "INC dp,X"},
      {0x7E7002, 0x00, "DEC abs,X"},
      {0x000068, 0xFF, "TSB dp"},
      {0x000069, 0x30, "TRB dp"},
      {0x000070, 0x02, "ASL dp 16-bit low"},
      {0x000071, 0x80, "ASL dp 16-bit high"},
      {0x000072, 0x00, "LSR dp 16-bit low"},
      {0x000074, 0x01, "ROL dp 16-bit low"},
      {0x000075, 0x00, "ROL dp 16-bit high"},
      {0x000076, 0x00, "ROR dp 16-bit low"},
      {0x000077, 0x80, "ROR dp 16-bit high"},
      {0x000078, 0x00, "INC dp 16-bit low"},
      {0x000079, 0x01, "INC dp 16-bit high"},
      {0x00007A, 0xFF, "DEC dp 16-bit low"},
      {0x00007B, 0xFF, "DEC dp 16-bit high"},
      {0x00007C, 0xFF, "TSB dp 16-bit low"},
      {0x00007D, 0xFF, "TSB dp 16-bit high"},
      {0x00007E, 0x0F, "TRB dp 16-bit low"},
      {0x00007F, 0x00, "TRB dp 16-bit high"},
  };
  expect_bytes(p, bytes, std::size(bytes));
}

// Emulation keeps the stack and page-aligned direct page wrapped within their page, and the slots
// record S and the loaded values on each side of the wrap.
TEST(InterpPrograms, EmulationStackAndDirectPageWrap) {
  Program p;
  ASSERT_NO_FATAL_FAILURE(run_program(p, "interp_stack.sfc"));
  const Slot slots[] = {
      {0, 0x00FE, -1, "two pushes from S = $0100 wrap to $01FE"},
      {1, 0x0022, -1, "PLA from $01FF"},
      {2, 0x0011, -1, "PLA wraps back to $0100"},
      {3, 0x0000, -1, "S back at $0100"},
      {4, 0x00FE, -1, "JSR from S = $0100 pushes at $0100 and $01FF"},
      {5, 0x0000, -1, "RTS pulls back across the wrap"},
      {6, 0x0031, -1, "LDA dp,X wraps in page 0"},
      {7, 0x0031, -1, "LDX dp,Y wraps in page 0"},
      {8, 0x0033, -1, "LDA (dp,X): index and pointer high byte wrap in page 0"},
      {9, 0x0033, -1, "LDA (dp): pointer high byte from $0000"},
      {10, 0x0034, -1, "LDA (dp),Y: pointer high byte from $0000"},
      {11, 0x0032, -1, "D = $0100 wraps in page 1"},
      {12, 0x0035, -1, "D = $0101 does not wrap"},
      {13, 0x0032, -1, "native mode does not wrap"},
      {14, 0x0034, -1, "XCE to emulation clears X's high byte"},
      {15, 0x0078, -1, "XCE to emulation clears Y's high byte"},
      {16, 0x0145, -1, "XCE to emulation puts S in page 1"},
      {17, 0, 0x34, "XCE to emulation: C = old E, m = x = 1"},
      {18, 0, 0x35, "XCE to native: C = old E, widths stay 8-bit"},
      {19, 0x0180, -1, "TCS in emulation keeps S in page 1"},
      {20, 0x00FE, -1, "native 16-bit push leaves page 1"},
      {21, 0, 0x30, "PLP in emulation keeps m and x"},
      {22, 0, 0x34, "REP #$30 in emulation keeps m and x"},
  };
  expect_slots(p, slots, std::size(slots));
  // Native 16-bit push from S = $0100: the high byte goes to $0100 and the low byte to $00FF,
  // outside page 1, unlike in emulation mode.
  const Byte bytes[] = {
      {0x000100, 0xAB, "native PHA high byte at $0100"},
      {0x0000FF, 0xCD, "native PHA low byte at $00FF"},
  };
  expect_bytes(p, bytes, std::size(bytes));
}

TEST(InterpPrograms, PullsAndReturnsInBothModes) {
  Program p;
  ASSERT_NO_FATAL_FAILURE(run_program(p, "interp_pulls.sfc"));
  // Slot 35 belongs with the PLD case above it, so it is listed beside slot 30 rather than in
  // numeric order.
  const Slot slots[] = {
      {0, 0, 0xF3, "native PLP with 8-bit registers: every flag from the byte"},
      {1, 0, 0x30, "native PLP clears every flag it finds clear"},
      {2, 0x005A, 0x25, "PLP leaves A alone; x clear in the byte widens the index registers"},
      {3, 0x0034, -1, "PLP setting x clears X's high byte"},
      {4, 0x0078, -1, "PLP setting x clears Y's high byte"},
      {5, 0x7710, 0x10, "PLP clearing m keeps B"},
      {6, 0x0080, 0xB0, "PLA 8-bit: N"},
      {7, 0, 0x32, "PLA 8-bit: Z"},
      {8, 0x8001, 0x90, "PLA 16-bit: N from bit 15"},
      {9, 0, 0x12, "PLA 16-bit: Z from both bytes"},
      {10, 0x00FF, 0xB0, "PLX 8-bit: one byte, N"},
      {11, 0x00FF, -1, "PLY 8-bit"},
      {12, 0x8642, 0x80, "PLX 16-bit"},
      {13, 0x0000, 0x02, "PLY 16-bit: Z"},
      {14, 0x0085, 0xB0, "PLB loads DB, N from it"},
      {15, 0, 0x32, "PLB: Z"},
      {16, 0x8000, 0x90, "PLD: sixteen bits, N from bit 15"},
      {17, 0, 0x12, "PLD: Z from both bytes"},
      {18, 0x0011, -1, "RTS returns after the JSR"},
      {19, 0x0022, -1, "RTL returns after the JSL"},
      {20, 0, 0x31, "native RTI loads P from the frame"},
      {21, 0x00CD, -1, "native RTI setting x clears X's high byte"},
      {22, 0x0001, -1, "native RTI setting x clears Y's high byte"},
      {23, 0, 0xFF, "emulation PLP: every flag from the byte, m and x set"},
      {24, 0, 0x30, "emulation PLP of $00 keeps m and x"},
      {25, 0x0042, -1, "emulation PLA at S = $01FF wraps to $0100"},
      {26, 0x0000, -1, "and leaves S at $0100"},
      {27, 0, 0x72, "emulation PLP at S = $01FF wraps to $0100"},
      {28, 0x0099, -1, "emulation PLB at S = $01FF reads $0200"},
      {29, 0x0000, -1, "and puts S back in page 1"},
      {30, 0x0034, -1, "emulation PLD at S = $01FE reads $01FF"},
      {35, 0x0012, -1, "and $0200"},
      {31, 0x0000, -1, "and puts S back in page 1"},
      {32, 0x0000, -1, "emulation RTL at S = $01FD reads up to $0200 and puts S back in page 1"},
      {33, 0, 0xF3, "emulation RTI forces m and x"},
      {34, 0x0001, -1, "emulation RTS at S = $01FF wraps to $0100 and $0101"},
  };
  expect_slots(p, slots, std::size(slots));
}

TEST(InterpPrograms, BlockMoves) {
  Program p;
  ASSERT_NO_FATAL_FAILURE(run_program(p, "interp_blockmove.sfc"));
  // The count in C drops past zero to $FFFF, so a move copies count + 1 bytes; with A = 0 exactly
  // one byte moves.
  const Slot slots[] = {
      {0, 0xFFFF, -1, "MVN ends with the count at $FFFF"},
      {1, 0x1010, -1, "MVN source steps up"},
      {2, 0x2010, -1, "MVN destination steps up"},
      {3, 0xFF02, -1, "MVN leaves DB at the destination bank"},
      {4, 0xFFFF, -1, "MVP count"},
      {5, 0x0FFF, -1, "MVP source steps down"},
      {6, 0x2FFF, -1, "MVP destination steps down"},
      {7, 0xFFFF, -1, "MVN with A = 0"},
      {8, 0x1006, -1, "MVN with A = 0 moves one byte"},
      {9, 0x0002, -1, "8-bit X wraps inside the page"},
      {10, 0x0014, -1, "8-bit Y"},
      {11, 0x8102, -1, "8-bit A still counts with all of C"},
      {12, 0xFFFF, -1, "count after the long move"},
      {13, 0x100A, -1, "interrupted move completes"},
      {14, 0xFFFF, -1, "interrupted move count"},
  };
  expect_slots(p, slots, std::size(slots));
  // Sixteen bytes copied by MVN to $02:2000 and by MVP to $03:3000, each carrying the same $40 + i
  // pattern.
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(p.mem[0x022000 + i], 0x40 + i) << "MVN copy byte " << i;
    EXPECT_EQ(p.mem[0x033000 + i], 0x40 + i) << "MVP copy byte " << i;
  }
  const Byte bytes[] = {
      {0x044000, 0x45, "one-byte MVN"},
      {0x044001, 0x00, "one-byte MVN stops"},
      {0x055008, 0x77, "overlapping MVN fills"},
      {0x055009, 0x00, "fill ends after count + 1 bytes"},
      {0x060010, 0xA0, "8-bit index move, byte 0"},
      {0x060011, 0xA1, "8-bit index move, byte 1"},
      {0x060012, 0xA2, "8-bit index move, byte 2 from $01:0000"},
      {0x060013, 0xA3, "8-bit index move, byte 3"},
      {0x080102, 0x00, "long move stops after $102 bytes"},
      {0x000FE8, 0x01, "one NMI during the move"},
      {0x000FEA, 0x02, "NMI taken after two bytes (X low)"},
      {0x000FEB, 0x10, "NMI taken after two bytes (X high)"},
  };
  expect_bytes(p, bytes, std::size(bytes));
  for (int i = 0; i < 8; i++) EXPECT_EQ(p.mem[0x055000 + i], 0x77) << "fill byte " << i;
  // The long move copies $102 bytes of the program image itself, from $00:8000 to $08:0000.
  for (int i = 0; i < 0x102; i++) ASSERT_EQ(p.mem[0x080000 + i], p.mem[0x008000 + i]) << "long move byte " << i;
  // The move interrupted by an NMI still completes all ten bytes.
  for (int i = 0; i < 10; i++) EXPECT_EQ(p.mem[0x099000 + i], 0x40 + i) << "interrupted move byte " << i;
}

TEST(InterpPrograms, ControlFlowCallsAndInterrupts) {
  Program p;
  ASSERT_NO_FATAL_FAILURE(run_program(p, "interp_control.sfc"));
  // Branch tests store 'T' when the branch was taken and 'N' when it fell through.
  constexpr uint16_t T = 'T', N = 'N';
  const Slot slots[] = {
      {0, N, -1, "BPL with N set"},
      {1, T, -1, "BMI with N set"},
      {2, N, -1, "BVC with V set"},
      {3, T, -1, "BVS with V set"},
      {4, N, -1, "BCC with C set"},
      {5, T, -1, "BCS with C set"},
      {6, N, -1, "BNE with Z set"},
      {7, T, -1, "BEQ with Z set"},
      {8, T, -1, "BPL with N clear"},
      {9, N, -1, "BMI with N clear"},
      {10, T, -1, "BVC with V clear"},
      {11, N, -1, "BVS with V clear"},
      {12, T, -1, "BCC with C clear"},
      {13, N, -1, "BCS with C clear"},
      {14, T, -1, "BNE with Z clear"},
      {15, N, -1, "BEQ with Z clear"},
      {16, 5, -1, "backward BNE loop runs five times"},
      {17, T, -1, "BRL forward and backward"},
      {18, T, -1, "PC wraps from $02:FFFF to $02:0000"},
      {19, T, -1, "JMP (abs) through bank 0"},
      {20, T, -1, "JMP (abs,X) through the program bank"},
      {21, 0x0001, -1, "JSL sets PB; PHK pushes it"},
      {22, T, -1, "JMP (abs,X) reads its table from the program bank"},
      {23, T, -1, "JSR (abs,X) reads its table from the program bank"},
      {24, T, -1, "JMP (abs) reads its pointer from bank 0, stays in PB"},
      {25, 'H', -1, "JML [abs] to bank 0, then RTL to the JSL"},
      {26, 0x0000, -1, "nested JSR/RTS restore S"},
      {27, 'I', -1, "inner subroutine ran"},
      {28, 'O', -1, "outer subroutine resumed"},
      {29, 0x1EFC, -1, "COP pushes four bytes in native mode"},
      {30, 0, 0x04, "COP handler runs with D clear, I set"},
      {31, 0x0000, -1, "COP pushes the address after its signature byte"},
      {32, 0, 0x0C, "RTI restores P"},
      {33, 0x1F00, -1, "RTI pulls four bytes"},
      {34, 0x1EFC, -1, "BRK pushes four bytes in native mode"},
      {35, 0x0000, -1, "BRK pushes the address after its signature byte"},
      {36, 0, 0x04, "BRK handler runs with D clear, I set"},
      {37, 0x00ED, -1, "emulation BRK pushes three bytes"},
      {38, 0x0034, -1, "emulation BRK pushes P with bit 4 set"},
      {39, 0x0000, -1, "emulation BRK pushes the address after its signature byte"},
      {40, 1, -1, "I clear: before WAI"},
      {42, 2, -1, "I clear: IRQ handler"},
      {41, 3, -1, "I clear: after WAI, after the handler"},
      {43, 4, -1, "I set: before WAI"},
      {44, 5, -1, "I set: WAI ends without the handler"},
      {46, 6, -1, "I set: IRQ handler right after CLI"},
      {45, 7, -1, "I set: after CLI"},
      {47, 8, -1, "NMI: before WAI"},
      {49, 9, -1, "NMI handler with I set"},
      {48, 10, -1, "NMI: after WAI"},
      {50, 11, -1, "emulation NMI: before"},
      {52, 12, -1, "emulation NMI: handler through the native vector"},
      {51, 13, -1, "emulation NMI: RTI came back"},
      {53, 14, -1, "emulation IRQ: before WAI"},
      {55, 15, -1, "emulation IRQ: handler through the native vector"},
      {54, 16, -1, "emulation IRQ: after WAI"},
  };
  expect_slots(p, slots, std::size(slots));
  const Byte bytes[] = {
      {0x000F06, 3, "IRQs taken"},
      {0x000F07, 2, "NMIs taken"},
      {0x0001F0, 0x00, "interrupt in emulation mode pushes PB"},
  };
  expect_bytes(p, bytes, std::size(bytes));
  // Five requests raised by the harness: three IRQs and two NMIs, matching the counts the handlers
  // kept in memory.
  EXPECT_EQ(p.interrupts_raised, 5);
}

TEST(InterpPrograms, AluThroughEveryOperandForm) {
  Program p;
  ASSERT_NO_FATAL_FAILURE(run_program(p, "interp_alu.sfc"));
  // Slot for an operation is its base plus the index of the mode in this order, fourteen modes per
  // row.
  const char* const modes[14] = {"dp",    "dp,X",  "(dp)", "(dp,X)", "(dp),Y", "[dp]", "[dp],Y",
                                 "abs",   "abs,X", "abs,Y", "long", "long,X", "sr,S", "(sr,S),Y"};
  struct Row {
    const char* op;
    int base;
    uint16_t a;
    uint8_t p;
  };
  // A = $C3 / $3CC3 against $5A / $A55A, carry set, V clear before each.
  const Row rows[] = {
      {"ORA", 0, 0x00DB, 0xA5},  {"AND", 14, 0x0042, 0x25},  {"EOR", 28, 0x0099, 0xA5},
      {"ADC", 42, 0x001E, 0x25}, {"CMP", 56, 0x00C3, 0x25},  {"SBC", 70, 0x0069, 0x65},
      {"LDA", 84, 0x005A, 0x25}, {"ADC16", 100, 0xE21E, 0x84}, {"SBC16", 114, 0x9769, 0xC4},
      {"CMP16", 128, 0x3CC3, 0x84}, {"AND16", 142, 0x2442, 0x05},
  };
  for (const Row& r : rows) {
    for (int m = 0; m < 14; m++) {
      EXPECT_EQ(p.slot(r.base + m), r.a) << r.op << " " << modes[m];
      EXPECT_EQ(p.flags(r.base + m), r.p) << r.op << " " << modes[m] << " flags";
    }
  }
  // Four read-modify-write modes, four slots per row starting at the row's base.
  const char* const rmw_modes[4] = {"dp", "dp,X", "abs", "abs,X"};
  // Worked on $81 with carry set: ASL gives $02 with C out; ROR brings the carry into bit 7 for
  // $C0 with N and C; DEC and INC give $80 and $82.
  const Row rmw_rows[] = {
      {"ASL", 160, 0x02, 0x25}, {"LSR", 164, 0x40, 0x25}, {"ROL", 168, 0x03, 0x25},
      {"ROR", 172, 0xC0, 0xA5}, {"DEC", 176, 0x80, 0xA5}, {"INC", 180, 0x82, 0xA5},
  };
  for (const Row& r : rmw_rows) {
    for (int m = 0; m < 4; m++) {
      EXPECT_EQ(p.slot(r.base + m), r.a) << r.op << " " << rmw_modes[m] << " on $81";
      EXPECT_EQ(p.flags(r.base + m), r.p) << r.op << " " << rmw_modes[m] << " flags";
    }
  }
  // Slots 186 to 188 are not checked here.
  const Slot slots[] = {
      {184, 0x008F, 0x25, "TSB abs"},
      {185, 0x0080, 0x25, "TRB abs"},
      {189, 0, 0x64, "BIT abs: V from bit 6, Z clear"},
      {190, 0xA55A, -1, "LDY dp"},
      {191, 0xA55A, -1, "LDX dp"},
      {192, 0xA55A, -1, "LDY abs"},
      {193, 0xA55A, -1, "LDX abs"},
      {194, 0xA55A, -1, "LDY dp,X"},
      {195, 0, 0x27, "CPY abs equal"},
      {196, 0, 0x24, "CPX dp below"},
      {197, 0x1234, -1, "PHX / PLX 16-bit"},
      {198, 0x4321, -1, "PHD / PLD"},
      {199, 'T', -1, "JML long"},
  };
  expect_slots(p, slots, std::size(slots));
}

}  // namespace
