// The input script's "dump" entries on the demo: the files hold the console
// as it was at that frame.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "host/diag_links.h"
#include "platform/le_bytes.h"
#include "snes/dma/dma.h"
#include "snes/io_regs.h"
#include "snes/ppu/ppu.h"
#include "tests/support/env_switches.h"
#include "tests/titles/demo_harness.h"

namespace {

// Runs the demo under an input script whose three "dump" entries reach hold_then_dump, which first
// records work RAM, video memory, PPU registers, DMA channels and the HDMA enable byte into g_held
// and then calls the host's own dump action. The test then reads every written file back and
// compares it with the record of the same name. g_held is cleared before the run, so its three
// entries line up with the script's three dumps in order.
struct Held {
  std::string name;
  uint32_t frame;
  std::vector<uint8_t> wram, vram, cgram, oam, sram;
  Ppu regs;
  DmaChannel dma[kDmaChannels];
  uint8_t hdmaen;
};
std::vector<Held> g_held;

// Lays out n words as 2n bytes through put16, so word arrays can be compared byte for byte with
// the dumped files.
std::vector<uint8_t> le_words(const uint16_t* w, size_t n) {
  std::vector<uint8_t> out(n * 2);
  for (size_t i = 0; i < n; i++) put16(&out[i * 2], w[i]);
  return out;
}

// What the console holds at the moment the script asks, then the dump the
// host's script action makes.
int hold_then_dump(const char* name) {
  Held h;
  h.name = name;
  h.frame = g_frame.frame_counter;
  h.wram.assign(g_ram, g_ram + kWramSize);
  h.vram = le_words(g_ppu.vram, kVramWords);
  h.cgram = le_words(g_ppu.cgram, kCgramWords);
  h.oam = le_words(g_ppu.oam, kOamWords);
  // The OAM file holds the low table's words followed directly by the high table's bytes.
  h.oam.insert(h.oam.end(), g_ppu.oam_high_table, g_ppu.oam_high_table + kOamHighBytes);
  // Without cartridge SRAM the vector stays empty, so the comparison below skips the .sram.bin
  // file and info's sram_size is expected to be 0.
  if (g_cart.sram) h.sram.assign(g_cart.sram, g_cart.sram + g_cart.sram_size);
  h.regs = g_ppu;
  std::copy(g_dma.channels, g_dma.channels + kDmaChannels, h.dma);
  h.hdmaen = hdmaen_last;
  g_held.push_back(std::move(h));
  // The snapshot is taken before the host writes its files, so both describe the same frame; the
  // host's result is returned as the action's result.
  return host_script_state_dump(name);
}

uint32_t frame_number() { return g_frame.frame_counter; }

nlohmann::json read_json(const std::string& path) {
  std::vector<uint8_t> bytes = testsupport::read_file(path);
  return nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
}

TEST(DemoDump, ScriptDumpEntriesWriteTheConsoleAsItWas) {
  std::string dir = testsupport::temp_dir("demo-dump");
  // The dump folder is passed through the environment and removed again once the run is over.
  env_set("TALVOR_DUMP_DIR", dir.c_str());
  ASSERT_TRUE(demo_test::boot(demo_test::rom_image()));
  Script script{};
  int pending = 0;
  for (const char* line : {"wait 90\n", "dump title\n", "press start 2\n", "wait 40\n", "dump playing\n",
                           "press left 10\n", "dump moving\n", "quit\n"})
    script_parse_line(&script, line, &pending);
  script.active = true;
  ScriptActions actions{};
  actions.frame_number = frame_number;
  actions.dump = hold_then_dump;
  g_held.clear();
  // Stdout is captured so the host's "dump <name> ok" lines can be checked per entry.
  testing::internal::CaptureStdout();
  // Stops when the script reaches "quit" or after 400 frames, whichever comes first, so a script
  // that never finishes cannot hang the test.
  for (int i = 0; i < 400 && !script.finished; i++) {
    uint32_t buttons = script_step(&script, g_ram, &actions);
    frame_step(input_compose_word(0, 0, buttons, true, false));
  }
  std::string said = testing::internal::GetCapturedStdout();
  env_unset("TALVOR_DUMP_DIR");
  // Exactly one record per "dump" line; on a mismatch the captured output is printed.
  ASSERT_EQ(g_held.size(), 3u) << said;

  for (const Held& h : g_held) {
    SCOPED_TRACE(h.name);
    EXPECT_NE(said.find("dump " + h.name + " ok"), std::string::npos) << said;
    std::string base = dir + "/" + h.name;
    EXPECT_EQ(testsupport::read_file(base + ".wram.bin"), h.wram);
    EXPECT_EQ(testsupport::read_file(base + ".vram.bin"), h.vram);
    EXPECT_EQ(testsupport::read_file(base + ".cgram.bin"), h.cgram);
    EXPECT_EQ(testsupport::read_file(base + ".oam.bin"), h.oam);
    if (!h.sram.empty()) {
      EXPECT_EQ(testsupport::read_file(base + ".sram.bin"), h.sram);
    }

    nlohmann::json r = read_json(base + ".regs.json");
    const Ppu& p = h.regs;
    EXPECT_EQ(r["frame"], h.frame);
    EXPECT_EQ(r["inidisp"], p.inidisp);
    EXPECT_EQ(r["obsel"], p.obsel);
    EXPECT_EQ(r["bgmode"], p.bgmode);
    EXPECT_EQ(r["bg_tile_adr"], p.bg_tile_adr);
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(r["bgsc"][i], p.bgsc[i]);
      EXPECT_EQ(r["hscroll"][i], p.hscroll[i]);
      EXPECT_EQ(r["vscroll"][i], p.vscroll[i]);
      EXPECT_EQ(r["window"][i], p.window[i]);
    }
    // Each matrix entry is compared after a cast to int16_t, so the JSON is expected to hold these
    // values signed.
    for (int i = 0; i < 8; i++) EXPECT_EQ(r["m7matrix"][i], int16_t(p.m7matrix[i]));
    EXPECT_EQ(r["fixed_color"], p.fixed_color);
    EXPECT_EQ(r["windowsel"], p.windowsel);
    EXPECT_EQ(r["tm"], p.tm);
    EXPECT_EQ(r["ts"], p.ts);
    EXPECT_EQ(r["cgwsel"], p.cgwsel);
    EXPECT_EQ(r["cgadsub"], p.cgadsub);
    EXPECT_EQ(r["hdmaen_last"], h.hdmaen);
    ASSERT_EQ(r["dma"].size(), size_t(kDmaChannels));
    for (int ch = 0; ch < kDmaChannels; ch++) {
      EXPECT_EQ(r["dma"][ch]["ch"], ch);
      EXPECT_EQ(r["dma"][ch]["mode"], h.dma[ch].mode);
      EXPECT_EQ(r["dma"][ch]["bAdr"], h.dma[ch].bAdr);
      EXPECT_EQ(r["dma"][ch]["aBank"], h.dma[ch].aBank);
      EXPECT_EQ(r["dma"][ch]["aAdr"], h.dma[ch].aAdr);
      EXPECT_EQ(r["dma"][ch]["size"], h.dma[ch].size);
    }
    nlohmann::json info = read_json(base + ".info.json");
    EXPECT_EQ(info["frame"], h.frame);
    EXPECT_EQ(info["source"], "talvor");
    EXPECT_EQ(info["sram_size"], h.sram.size());
  }
  // The game talks to its sound program: both sides of the ports show up.
  std::vector<uint8_t> apu = testsupport::read_file(dir + "/moving.apu.tsv");
  std::string table(apu.begin(), apu.end());
  // Each of the four kinds, with a tab on both sides, must appear as a column value in the
  // "moving" dump's APU table.
  for (const char* kind : {"\tcpu_wr\t", "\tcpu_ap\t", "\tspc_rd\t", "\tspc_wr\t"})
    EXPECT_NE(table.find(kind), std::string::npos) << kind;
  // The dumps are of different moments of the game.
  EXPECT_NE(g_held[0].wram, g_held[2].wram);
}

}  // namespace
