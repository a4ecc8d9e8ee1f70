// HDMA: table entries, line counters and repeat, direct and indirect tables,
// mid-frame enables, the preview, and the replay the renderer drives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "snes/dma/dma.h"
#include "snes/ppu/ppu.h"
#include "snes/scheduler.h"
#include "snes/snes.h"

namespace {

constexpr uint32_t kTable = 0x7E1000;
constexpr uint32_t kIndirect = 0x7F2000;

void reg(uint16_t addr, uint8_t value) { snes_write(&g_snes, addr, value); }

void put(uint32_t addr24, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); i++) snes_write(&g_snes, (addr24 & 0xFF0000) | uint16_t(addr24 + i), bytes[i]);
}

void program_hdma(int ch, uint8_t ctrl, uint8_t b, uint32_t table, uint8_t ind_bank) {
  uint16_t base = uint16_t(0x4300 | ch << 4);
  reg(base + 0, ctrl);
  reg(base + 1, b);
  reg(base + 2, uint8_t(table));
  reg(base + 3, uint8_t(table >> 8));
  reg(base + 4, uint8_t(table >> 16));
  reg(base + 7, ind_bank);
}

class HdmaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    snes_create(nullptr, 0);
    std::memset(g_ram, 0, sizeof g_ram);
    ppu_history_clear();
    frame_ = 1;
    g_ppu_history_frame_source = &frame_;
  }
  void TearDown() override { g_ppu_history_frame_source = nullptr; }

  // Runs hdma_line for lines first..first+count-1 with the beam on that line.
  static void run_lines(int first, int count) {
    for (int line = first; line < first + count; line++) {
      g_snes.vpos = uint16_t(line);
      hdma_line(&g_dma);
    }
  }

  // The HDMA writes of this frame, one text per line: "2126=11 2127=22".
  std::vector<std::string> per_line(int lines) {
    std::vector<PpuHistoryRow> rows(4096);
    rows.resize(ppu_history_query(frame_, rows.data(), rows.size(), nullptr));
    std::vector<std::string> out(static_cast<size_t>(lines));
    for (const PpuHistoryRow& r : rows) {
      EXPECT_EQ(r.source, kPpuSourceHdma);
      if (r.line < 0 || r.line >= lines) continue;
      char text[16];
      snprintf(text, sizeof text, "%s%04X=%02X", out[size_t(r.line)].empty() ? "" : " ", r.addr, r.value);
      out[size_t(r.line)] += text;
    }
    return out;
  }

  uint32_t frame_ = 1;
};

TEST_F(HdmaTest, TablesLineCountersAndRepeat) {
  struct Case {
    const char* name;
    uint8_t ctrl;
    uint16_t table_addr;  // in bank $7E
    std::vector<uint8_t> table;
    std::vector<uint8_t> indirect;  // at $7F:2000
    int lines;
    std::map<int, std::string> writes;  // lines not listed write nothing
  };
  const Case cases[] = {
      {"non-repeat entries transfer once and wait their count",
       0x00, 0x1000, {0x03, 0x11, 0x02, 0x22, 0x00}, {}, 7,
       {{0, "2126=11"}, {3, "2126=22"}}},
      {"repeat entries transfer on every line",
       0x00, 0x1000, {0x83, 0x01, 0x02, 0x03, 0x81, 0x04, 0x00}, {}, 6,
       {{0, "2126=01"}, {1, "2126=02"}, {2, "2126=03"}, {3, "2126=04"}}},
      {"$80 counts 128 lines and transfers once",
       0x00, 0x1000, {0x80, 0x55, 0x01, 0x66, 0x00}, {}, 130,
       {{0, "2126=55"}, {128, "2126=66"}}},
      {"a zero entry ends the table for the frame",
       0x00, 0x1000, {0x00, 0x81, 0x77}, {}, 4, {}},
      {"mode 1 writes a unit of two registers",
       0x01, 0x1000, {0x82, 0xA1, 0xA2, 0xB1, 0xB2, 0x00}, {}, 3,
       {{0, "2126=A1 2127=A2"}, {1, "2126=B1 2127=B2"}}},
      {"the direction bit is not consulted",
       0x80, 0x1000, {0x01, 0x99, 0x00}, {}, 2, {{0, "2126=99"}}},
      {"the table address wraps within its bank",
       0x00, 0xFFFE, {0x01, 0x31, 0x01, 0x32, 0x00}, {}, 3, {{0, "2126=31"}, {1, "2126=32"}}},
      {"indirect $85 writes five lines from consecutive addresses",
       0x40, 0x1000, {0x85, 0x00, 0x20, 0x00}, {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6}, 7,
       {{0, "2126=C1"}, {1, "2126=C2"}, {2, "2126=C3"}, {3, "2126=C4"}, {4, "2126=C5"}}},
      {"indirect non-repeat entries point anywhere",
       0x41, 0x1000, {0x02, 0x04, 0x20, 0x01, 0x01, 0x20, 0x00}, {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5}, 4,
       {{0, "2126=D4 2127=D5"}, {2, "2126=D1 2127=D2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_++;
    dma_reset(&g_dma);
    // The table may straddle the end of the bank.
    for (size_t i = 0; i < c.table.size(); i++) g_ram[uint16_t(c.table_addr + i)] = c.table[i];
    put(kIndirect, c.indirect);
    program_hdma(0, c.ctrl, 0x26, 0x7E0000 | c.table_addr, 0x7F);
    dma_start(&g_dma, 0x01, true);
    hdma_init(&g_dma);
    run_lines(0, c.lines);
    std::vector<std::string> got = per_line(c.lines);
    for (int line = 0; line < c.lines; line++) {
      auto it = c.writes.find(line);
      EXPECT_EQ(got[size_t(line)], it == c.writes.end() ? "" : it->second) << "line " << line;
    }
    EXPECT_TRUE(g_dma.channels[0].terminated);
  }
}

TEST_F(HdmaTest, EveryModeWritesItsUnit) {
  struct Case {
    uint8_t mode;
    const char* unit;
  };
  const Case cases[] = {
      {0, "2126=01"},
      {1, "2126=01 2127=02"},
      {2, "2126=01 2126=02"},
      {3, "2126=01 2126=02 2127=03 2127=04"},
      {4, "2126=01 2127=02 2128=03 2129=04"},
      {5, "2126=01 2127=02 2126=03 2127=04"},
      {6, "2126=01 2126=02"},
      {7, "2126=01 2126=02 2127=03 2127=04"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
    frame_++;
    dma_reset(&g_dma);
    std::vector<uint8_t> table = {0x01};
    for (const char* p = c.unit; (p = strchr(p, '=')) != nullptr; p++) table.push_back(uint8_t(table.size()));
    table.push_back(0x00);
    put(kTable, table);
    program_hdma(3, c.mode, 0x26, kTable, 0);
    dma_start(&g_dma, 0x08, true);
    hdma_init(&g_dma);
    run_lines(0, 2);
    std::vector<std::string> got = per_line(2);
    EXPECT_EQ(got[0], c.unit);
    EXPECT_EQ(got[1], "");
  }
}

TEST_F(HdmaTest, ChannelEnabledMidFrameStartsOnTheNextLine) {
  put(kTable, {0x81, 0x41, 0x81, 0x42, 0x00});
  program_hdma(1, 0x00, 0x26, kTable, 0);
  program_hdma(2, 0x00, 0x28, 0x7E1100, 0);
  put(0x7E1100, {0x84, 1, 2, 3, 4, 0x00});
  dma_start(&g_dma, 0x04, true);
  hdma_init(&g_dma);
  run_lines(0, 2);
  // Channel 1 enabled before line 2: its table starts there, data from line 3.
  dma_start(&g_dma, 0x06, true);
  EXPECT_EQ(g_dma.hdma_init_pending, 0x02);
  // Writing the same enable again does not start channel 2 over.
  dma_start(&g_dma, 0x06, true);
  EXPECT_EQ(g_dma.hdma_init_pending, 0x02);
  run_lines(2, 4);
  std::vector<std::string> got = per_line(6);
  EXPECT_EQ(got[0], "2128=01");
  EXPECT_EQ(got[1], "2128=02");
  EXPECT_EQ(got[2], "2128=03");
  EXPECT_EQ(got[3], "2126=41 2128=04");
  EXPECT_EQ(got[4], "2126=42");
  EXPECT_EQ(got[5], "");
  // Disabling drops a start that has not happened yet.
  dma_start(&g_dma, 0x08, true);
  dma_start(&g_dma, 0x00, true);
  EXPECT_EQ(g_dma.hdma_init_pending, 0);
}

TEST_F(HdmaTest, InitAndPreview) {
  put(kTable, {0x83, 0x11, 0x12, 0x13, 0x00});
  put(0x7E1100, {0x00, 0x99});  // ends at once
  put(0x7E1200, {0x02, 0x00, 0x21, 0x00});
  put(0x7F2100, {0xE1, 0xE2});
  program_hdma(0, 0x00, 0x26, kTable, 0);
  program_hdma(1, 0x00, 0x27, 0x7E1100, 0);
  program_hdma(2, 0x41, 0x28, 0x7E1200, 0x7F);
  program_hdma(3, 0x00, 0x29, kTable, 0);  // not enabled
  dma_start(&g_dma, 0x07, true);
  hdma_init(&g_dma);
  EXPECT_EQ(g_dma.channels[0].tableAdr, 0x1001);
  EXPECT_EQ(g_dma.channels[0].repCount, 0x83);
  EXPECT_TRUE(g_dma.channels[0].doTransfer);
  EXPECT_TRUE(g_dma.channels[1].terminated);
  EXPECT_EQ(g_dma.channels[2].size, 0x2100);  // the indirect address
  EXPECT_EQ(g_dma.channels[2].tableAdr, 0x1203);

  DmaChannel before[kDmaChannels];
  std::memcpy(before, g_dma.channels, sizeof before);
  g_snes.vpos = 0;
  hdma_preview(&g_dma);
  EXPECT_EQ(0, std::memcmp(before, g_dma.channels, sizeof before)) << "the preview moved a table";
  std::vector<std::string> got = per_line(1);
  EXPECT_EQ(got[0], "2126=11 2128=E1 2129=E2");
  EXPECT_EQ(g_snes.ppu->window[0], 0x11);
}

// A small frame: the backdrop colour, the colour window's edges and the
// fixed colour all come from HDMA, so every drawn row shows which values
// were in the registers when it was drawn.
struct HdmaFrame {
  static void configure() {
    snes_create(nullptr, 0);
    std::memset(g_ram, 0, sizeof g_ram);
    reg(0x2100, 0x0F);
    reg(0x2105, 0x00);
    reg(0x212C, 0x00);  // no layers: the backdrop everywhere
    reg(0x2125, 0x20);  // colour window = window 1
    reg(0x2130, 0x10);  // no colour math outside the window
    reg(0x2131, 0x20);  // backdrop + fixed colour inside it

    // Channel 0, mode 3 to $2121: CGRAM 0 per line for 16 lines (repeat), then
    // one colour for 32 lines, then 4 more lines of repeat.
    std::vector<uint8_t> t0 = {0x90};
    for (int i = 0; i < 16; i++) t0.insert(t0.end(), {0, 0, uint8_t(i * 2), uint8_t(i)});
    t0.insert(t0.end(), {0x20, 0, 0, 0x1F, 0x00});
    t0.push_back(0x84);
    for (int i = 0; i < 4; i++) t0.insert(t0.end(), {0, 0, 0x00, uint8_t(0x40 + i * 8)});
    t0.insert(t0.end(), {0x70, 0, 0, 0xE0, 0x03, 0x00});
    put(0x7E1000, t0);
    program_hdma(0, 0x03, 0x21, 0x7E1000, 0);

    // Channel 1, mode 1 indirect to $2126/$2127: window edges.
    put(0x7E1100, {0x85, 0x00, 0x18, 0x30, 0x04, 0x18, 0x81, 0x08, 0x18, 0x00});
    std::vector<uint8_t> edges;
    for (int i = 0; i < 6; i++) edges.insert(edges.end(), {uint8_t(10 + i * 7), uint8_t(200 - i * 5)});
    put(0x7E1800, edges);
    program_hdma(1, 0x41, 0x26, 0x7E1100, 0x7E);

    // Channel 2, mode 0 to $2132: fixed colour.
    put(0x7E1200, {0x05, 0x3F, 0x83, 0x41, 0x5F, 0x8A, 0x40, 0x9F, 0x10, 0xC0, 0x00});
    program_hdma(2, 0x00, 0x32, 0x7E1200, 0);

    // Channel 3, mode 0 to $2127: enabled in the middle of the frame.
    put(0x7E1300, {0x10, 0xF0, 0x85, 100, 110, 120, 130, 140, 0x00});
    program_hdma(3, 0x00, 0x27, 0x7E1300, 0);

    g_snes.cycles = 40ull * kMasterPerFrame;
    g_snes.vpos = 225;
    g_snes.hpos = 0;
  }

  // One frame from V-blank start to the next. $420C is written late in a
  // line (after the line's HDMA), where a write is seen by the replay at
  // the same line as by live HDMA. With `draw_live` every line is drawn as
  // the beam reaches it.
  static void run(bool draw_live) {
    snes_run_cycles(&g_snes, 5 * kMasterPerLine);
    reg(0x420C, 0x07);
    snes_run_cycles(&g_snes, cycles_to_line(&g_snes, 0));
    for (int line = 0; line < 225; line++) {
      if (draw_live && line >= 1) ppu_run_line(g_snes.ppu, line);
      snes_run_cycles(&g_snes, 1100);
      if (line == 100) reg(0x420C, 0x0F);
      if (line == 150) reg(0x420C, 0x0B);
      snes_run_cycles(&g_snes, kMasterPerLine - 1100);
    }
    ASSERT_EQ(g_snes.vpos, 225);
  }
};

std::vector<PpuHistoryRow> hdma_rows(uint32_t frame) {
  std::vector<PpuHistoryRow> rows(8192);
  rows.resize(ppu_history_query(frame, rows.data(), rows.size(), nullptr));
  std::vector<PpuHistoryRow> out;
  for (const PpuHistoryRow& r : rows)
    if (r.source == kPpuSourceHdma) out.push_back(r);
  return out;
}

TEST_F(HdmaTest, ReplayDrawsWhatLiveHdmaWouldShow) {
  const size_t kPixels = 256 * kPpuVisibleLines;
  std::vector<uint32_t> live(kPixels, 0xDEADBEEF), replay(kPixels, 0xDEADBEEF);

  // Live: HDMA runs in the scheduler and each line is drawn as it comes.
  HdmaFrame::configure();
  ppu_history_clear();
  frame_ = 1;
  ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(live.data()), 256 * 4, 0);
  g_snes.hdma_deferred = 0;
  HdmaFrame::run(true);

  // Deferred, as the frame driver runs it: nothing moves during the frame,
  // and the renderer replays HDMA when it draws.
  HdmaFrame::configure();
  frame_ = 2;
  ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(replay.data()), 256 * 4, 0);
  g_snes.hdma_deferred = 1;
  ppu_record_start(g_snes.ppu);
  HdmaFrame::run(false);
  EXPECT_EQ(g_dma.channels[0].repCount, 0xFF) << "HDMA ran during a deferred frame";
  ppu_history_set_render_line(0);
  draw_frame();

  // The live picture shows the tables' line structure.
  auto row = [&](const std::vector<uint32_t>& pic, int r) {
    return std::vector<uint32_t>(pic.begin() + r * 256, pic.begin() + (r + 1) * 256);
  };
  std::set<std::vector<uint32_t>> first16;
  for (int r = 0; r < 16; r++) first16.insert(row(live, r));
  EXPECT_EQ(first16.size(), 16u) << "16 repeat lines give 16 different rows";
  EXPECT_NE(live[0], 0xDEADBEEFu);

  for (int r = 0; r < kPpuVisibleLines; r++) {
    ASSERT_EQ(row(replay, r), row(live, r)) << "picture row " << r << " (line " << r + 1 << ")";
  }

  // The same register writes, in the same order, on the same lines.
  std::vector<PpuHistoryRow> a = hdma_rows(1), b = hdma_rows(2);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) {
    SCOPED_TRACE(testing::Message() << "write " << i);
    EXPECT_EQ(a[i].line, b[i].line);
    EXPECT_EQ(a[i].addr, b[i].addr);
    EXPECT_EQ(a[i].value, b[i].value);
  }
  EXPECT_GT(a.size(), 60u);

  // The CPU's last enable stays in force after the replay.
  uint8_t active = 0;
  for (int ch = 0; ch < kDmaChannels; ch++) active |= uint8_t(g_dma.channels[ch].hdmaActive << ch);
  EXPECT_EQ(active, 0x0B);
}

TEST_F(HdmaTest, ReplayStartsWithTheEnableOfTheFrameStart) {
  // A frame whose CPU turned HDMA off at line 200 and on again during the
  // next V-blank: the replay of that next frame must start with it on.
  HdmaFrame::configure();
  reg(0x420C, 0x01);
  g_snes.hdma_deferred = 1;
  snes_run_cycles(&g_snes, cycles_to_line(&g_snes, 200) + 1100);
  reg(0x420C, 0x00);
  snes_run_cycles(&g_snes, cycles_to_line(&g_snes, 230));
  reg(0x420C, 0x01);
  snes_run_cycles(&g_snes, cycles_to_line(&g_snes, 100));
  EXPECT_EQ(hdma_enable_at_frame_start(&g_dma), 0x01);
  reg(0x420C, 0x04);
  EXPECT_EQ(hdma_enable_at_frame_start(&g_dma), 0x01);
  snes_run_cycles(&g_snes, cycles_to_line(&g_snes, 225));
  EXPECT_EQ(hdma_enable_at_frame_start(&g_dma), 0x01);
  // The frame after it has no writes: it starts with the last one.
  snes_run_cycles(&g_snes, kMasterPerFrame);
  EXPECT_EQ(hdma_enable_at_frame_start(&g_dma), 0x04);
}

}  // namespace
