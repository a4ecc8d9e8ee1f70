// Single-instruction SPC700 vectors: 1000 per opcode, each with registers and
// memory before and after and the bus cycles the instruction took. The
// vectors assume flat RAM, so the unit runs with its I/O page and boot ROM
// mapped out.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "snes/apu/apu.h"
#include "snes/apu/spc700.h"
#include "tests/support/testdata.h"

namespace {

using nlohmann::json;

struct Regs {
  uint16_t pc;
  uint8_t a, x, y, sp, psw;
};

// Where the unit's cycle count deliberately differs from the vectors'.
// Every other field of those vectors is still compared.
struct CycleNote {
  uint8_t opcode;
  const char* reason;
  int cycles;  // what the unit takes instead
};

const CycleNote kCycleNotes[] = {
    {0xEF, "SLEEP takes its documented 3 cycles; the vectors go on recording 4 idle cycles after the halt", 3},
    {0xFF, "STOP takes its documented 3 cycles; the vectors go on recording 4 idle cycles after the halt", 3},
};

const CycleNote* cycle_note_for(uint8_t opcode) {
  for (const CycleNote& n : kCycleNotes)
    if (n.opcode == opcode) return &n;
  return nullptr;
}

Regs regs_of(const json& j) {
  return Regs{j["pc"].get<uint16_t>(), j["a"].get<uint8_t>(),  j["x"].get<uint8_t>(),
              j["y"].get<uint8_t>(),   j["sp"].get<uint8_t>(), j["psw"].get<uint8_t>()};
}

struct FileResult {
  int total = 0;
  int raw_pass = 0;       // everything equal to the vector
  int pass = 0;           // equal once the cycle notes are applied
  int excepted = 0;       // vectors whose cycle count the notes changed
  std::string first_failure;
};

FileResult run_file(Apu* apu, int opcode, const json& tests) {
  FileResult result;
  const CycleNote* note = cycle_note_for(uint8_t(opcode));
  for (const json& t : tests) {
    const json& in = t["initial"];
    const json& out = t["final"];
    Regs before = regs_of(in);
    Regs want = regs_of(out);
    int want_cycles = int(t["cycles"].size());

    for (const json& p : in["ram"]) apu->ram[p[0].get<uint16_t>()] = p[1].get<uint8_t>();
    Spc700& s = apu->spc;
    s.PC = before.pc;
    s.A = before.a;
    s.X = before.x;
    s.Y = before.y;
    s.SP = before.sp;
    spc700_set_psw(&s, before.psw);
    s.halted = 0;

    int cycles = spc700_step(apu);
    Regs got{s.PC, s.A, s.X, s.Y, s.SP, spc700_psw(&s)};

    bool mem_ok = true;
    std::string mem_diff;
    for (const json& p : out["ram"]) {
      uint16_t addr = p[0].get<uint16_t>();
      uint8_t value = p[1].get<uint8_t>();
      if (apu->ram[addr] != value) {
        mem_ok = false;
        char buf[64];
        std::snprintf(buf, sizeof buf, " ram[%04x]=%02x want %02x", addr, apu->ram[addr], value);
        mem_diff += buf;
      }
    }
    auto regs_equal = [](const Regs& x, const Regs& y) {
      return x.pc == y.pc && x.a == y.a && x.x == y.x && x.y == y.y && x.sp == y.sp && x.psw == y.psw;
    };
    bool raw = mem_ok && regs_equal(got, want) && cycles == want_cycles;

    bool changed = false;
    if (note && want_cycles != note->cycles) {
      want_cycles = note->cycles;
      changed = true;
    }
    bool ok = mem_ok && regs_equal(got, want) && cycles == want_cycles;

    result.total++;
    result.raw_pass += raw;
    result.pass += ok;
    result.excepted += changed;
    if (!ok && result.first_failure.empty()) {
      char buf[256];
      std::snprintf(buf, sizeof buf,
                    "%s: pc=%04x a=%02x x=%02x y=%02x sp=%02x psw=%02x cyc=%d; want pc=%04x a=%02x x=%02x "
                    "y=%02x sp=%02x psw=%02x cyc=%d;",
                    t["name"].get<std::string>().c_str(), got.pc, got.a, got.x, got.y, got.sp, got.psw, cycles,
                    want.pc, want.a, want.x, want.y, want.sp, want.psw, want_cycles);
      result.first_failure = buf + mem_diff;
    }

    // The next vector lists only the bytes it needs; leave no trace behind.
    for (const json& p : in["ram"]) apu->ram[p[0].get<uint16_t>()] = 0;
    for (const json& p : out["ram"]) apu->ram[p[0].get<uint16_t>()] = 0;
  }
  return result;
}

class Spc700Vectors : public ::testing::TestWithParam<int> {};

TEST_P(Spc700Vectors, MatchesRegistersFlagsMemoryAndCycles) {
  TALVOR_REQUIRE_SHARED_DATA();
  int opcode = GetParam();
  char name[16];
  std::snprintf(name, sizeof name, "spc700/%02x.json", opcode);
  std::ifstream file(testsupport::shared_path(name));
  ASSERT_TRUE(file.good()) << name;
  json tests = json::parse(file);
  ASSERT_FALSE(tests.empty());

  Apu* apu = apu_create();
  ASSERT_NE(apu, nullptr);
  apu->flat_memory = 1;
  FileResult r = run_file(apu, opcode, tests);
  apu_destroy(apu);

  std::printf("[spc700 vectors] %s: %d/%d pass (%d/%d as recorded, %d under the cycle notes)\n", name + 7,
              r.pass, r.total, r.raw_pass, r.total, r.excepted);
  EXPECT_EQ(r.pass, r.total) << "first failure " << r.first_failure;
}

INSTANTIATE_TEST_SUITE_P(AllOpcodes, Spc700Vectors, ::testing::Range(0, 256),
                         [](const ::testing::TestParamInfo<int>& info) {
                           char buf[8];
                           std::snprintf(buf, sizeof buf, "op%02X", info.param);
                           return std::string(buf);
                         });

}  // namespace
