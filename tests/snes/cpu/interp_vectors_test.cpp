// Single-instruction vectors: every file of the shared 65816 set, one
// instruction per case, on flat 16 MiB memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "snes/cpu/interp.h"
#include "tests/support/testdata.h"

namespace {

using nlohmann::json;

// Flat memory that remembers what it touched, so a case can be undone
// without clearing 16 MiB.
struct FlatMemory {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(1u << 24);
  std::vector<uint32_t> touched;

  void poke(uint32_t a, uint8_t v) {
    bytes[a] = v;
    touched.push_back(a);
  }
  void clear() {
    for (uint32_t a : touched) bytes[a] = 0;
    touched.clear();
  }
};

uint8_t flat_read(void* ctx, uint32_t a) { return static_cast<FlatMemory*>(ctx)->bytes[a & 0xFFFFFF]; }
void flat_write(void* ctx, uint32_t a, uint8_t v) { static_cast<FlatMemory*>(ctx)->poke(a & 0xFFFFFF, v); }

// Where our cycle model deliberately gives a different count from the
// vector's bus-cycle list. Keyed by opcode and mode ('e' emulation, 'n' native).
struct CycleDeparture {
  uint8_t opcode;
  char mode;
  int cycles;  // what the interpreter returns instead
  const char* reason;
};
// None of the opcodes in the shared set needs one: the implied, accumulator,
// immediate and push forms all match the base table plus penalties. The
// departures (interrupt frames, RTI, BRK/COP, branches, block moves) sit in
// opcodes the set does not cover and are checked by the program tests.
constexpr std::array<CycleDeparture, 0> kCycleDepartures{};

int expected_cycles(uint8_t opcode, char mode, int bus_cycles) {
  for (const CycleDeparture& d : kCycleDepartures)
    if (d.opcode == opcode && d.mode == mode) return d.cycles;
  return bus_cycles;
}

void load_state(InterpCpu* c, const json& s) {
  c->e = uint8_t(s["e"].get<int>());
  c->S = uint16_t(s["s"].get<int>());
  if (c->e) c->S = uint16_t(0x100 | (c->S & 0xFF));
  c->A = uint16_t(s["a"].get<int>());
  c->X = uint16_t(s["x"].get<int>());
  c->Y = uint16_t(s["y"].get<int>());
  c->PC = uint16_t(s["pc"].get<int>());
  c->D = uint16_t(s["d"].get<int>());
  c->PB = uint8_t(s["pbr"].get<int>());
  c->DB = uint8_t(s["dbr"].get<int>());
  interp_set_flags(c, uint8_t(s["p"].get<int>()));
}

// Returns "" when the CPU and memory match the expected state, else what differs.
std::string compare_state(const InterpCpu& c, const FlatMemory& mem, const json& s) {
  char buf[200];
  char label[16];
  std::string diff;
  auto check = [&](const char* name, int got, int want) {
    if (got != want) {
      snprintf(buf, sizeof buf, " %s=$%X (want $%X)", name, got, want);
      diff += buf;
    }
  };
  check("pc", c.PC, s["pc"].get<int>());
  check("s", c.S, s["s"].get<int>());
  check("p", interp_pack_p(&c), s["p"].get<int>());
  check("a", c.A, s["a"].get<int>());
  check("x", c.X, s["x"].get<int>());
  check("y", c.Y, s["y"].get<int>());
  check("d", c.D, s["d"].get<int>());
  check("dbr", c.DB, s["dbr"].get<int>());
  check("pbr", c.PB, s["pbr"].get<int>());
  check("e", c.e, s["e"].get<int>());
  for (const json& pair : s["ram"]) {
    uint32_t a = pair[0].get<uint32_t>();
    snprintf(label, sizeof label, "[$%06X]", a);
    check(label, mem.bytes[a], pair[1].get<int>());
  }
  return diff;
}

TEST(InterpVectors, EveryFileMatchesRegistersMemoryAndCycles) {
  TALVOR_REQUIRE_SHARED_DATA();
  std::string dir = testsupport::shared_path("cpu65816");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".json") files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no vector files in " << dir;

  FlatMemory mem;
  int files_clean = 0;
  for (const std::string& name : files) {
    std::ifstream in(dir + "/" + name);
    json cases = json::parse(in);
    uint8_t opcode = uint8_t(std::stoi(name.substr(0, 2), nullptr, 16));
    char mode = name[3];
    int pass = 0;
    int reported = 0;
    for (const json& t : cases) {
      InterpCpu c = interp_create(&mem, flat_read, flat_write);
      c.log_brk = 0;
      load_state(&c, t["initial"]);
      for (const json& pair : t["initial"]["ram"]) mem.poke(pair[0].get<uint32_t>(), uint8_t(pair[1].get<int>()));
      int cycles = interp_step(&c);
      std::string diff = compare_state(c, mem, t["final"]);
      int want = expected_cycles(opcode, mode, int(t["cycles"].size()));
      if (cycles != want) diff += " cycles=" + std::to_string(cycles) + " (want " + std::to_string(want) + ")";
      if (diff.empty()) {
        pass++;
      } else if (reported++ < 3) {
        ADD_FAILURE() << name << " " << t["name"].get<std::string>() << ":" << diff;
      }
      mem.clear();
    }
    printf("[vectors] %s: %d/%zu passed\n", name.c_str(), pass, cases.size());
    EXPECT_EQ(pass, int(cases.size())) << name;
    if (pass == int(cases.size())) files_clean++;
  }
  printf("[vectors] %d of %zu files fully passed\n", files_clean, files.size());
}

}  // namespace
