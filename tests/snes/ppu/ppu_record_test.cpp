// The frame record: register writes and CGRAM stores made while a frame runs
// are replayed at their lines when the frame is drawn, VRAM and OAM are drawn
// as they stand at the end, HDMA is replayed through the DMA unit's hooks,
// and the live registers come back unchanged. Also the write history behind the state dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "snes/ppu/ppu.h"
#include "tests/snes/ppu/ppu_test_scene.h"

using namespace ppu_test;

namespace {

struct PpuRecord : ::testing::Test {
  Picture pic;
  Ppu* p = nullptr;
  uint32_t frame = 0;

  void SetUp() override {
    p = fresh_ppu(pic, kPpuOptNewRenderer);
    g_ppu_hdma_hooks = {};
    g_ppu_write_source = kPpuSourceCpu;
    ppu_history_clear();
    g_ppu_history_frame_source = &frame;
    hide_sprites(p);
  }
  void TearDown() override {
    g_ppu_hdma_hooks = {};
    g_ppu_history_frame_source = nullptr;
  }
  void at(uint16_t vpos) { g_snes.vpos = vpos; }
  void w(uint8_t reg, uint8_t v) { ppu_write(p, reg, v); }

  // BG2 in mode 1: tile row r of the map is a solid tile of colour r % 15 + 1.
  void striped_bg2() {
    w(0x00, 0x0F);
    w(0x05, 0x01);
    w(0x2C, 0x02);
    w(0x08, 2 << 2);
    w(0x0B, 0x10);  // BG2 characters at word $1000
    for (int c = 1; c < 16; ++c) put_solid_tile(p, 0x1000 + c * 16, 4, c);
    for (int row = 0; row < 32; ++row)
      for (int col = 0; col < 32; ++col) p->vram[2048 + row * 32 + col] = uint16_t(row % 15 + 1);
    for (int c = 1; c < 16; ++c) p->cgram[c] = bgr(c * 2, 31 - c * 2, c);
  }
  uint32_t stripe(int row) const {
    int c = row % 15 + 1;
    return out_pixel(c * 2, 31 - c * 2, c);
  }
};

TEST_F(PpuRecord, ScrollWriteLandsOnTheNextLine) {
  ppu_record_start(p);
  at(230);  // V-blank set-up, recorded at frame line 5
  striped_bg2();
  at(100);
  w(0x10, 8);  // BG2 V scroll = 8 on line 100
  w(0x10, 0);
  ppu_vblank_start();
  draw_frame();
  EXPECT_EQ(pic.at(99, 0), stripe(99 / 8));
  EXPECT_EQ(pic.at(100, 0), stripe(100 / 8));        // old scroll
  EXPECT_EQ(pic.at(101, 0), stripe((101 + 8) / 8));  // new scroll from line 101
  EXPECT_EQ(pic.at(103, 0), stripe((103 + 8) / 8));
  EXPECT_EQ(p->vscroll[1], 8);  // live value back after the replay

  PpuHistoryRow rows[64];
  bool evicted = true;
  size_t n = ppu_history_query(frame, rows, 64, &evicted);
  EXPECT_FALSE(evicted);
  bool found = false;
  for (size_t i = 0; i < n; ++i)
    if (rows[i].addr == 0x2110 && rows[i].source == kPpuSourceCpu) {
      EXPECT_EQ(rows[i].line, 100);
      found = true;
    }
  EXPECT_TRUE(found);
}

TEST_F(PpuRecord, FrameLineMapping) {
  struct Case {
    uint16_t vpos, frame_line;
  };
  const Case cases[] = {{225, 0}, {261, 36}, {0, 37}, {100, 137}, {224, 261}};
  for (const Case& c : cases) EXPECT_EQ(ppu_frame_line(c.vpos), c.frame_line) << c.vpos;
}

// Palettes reloaded between lines (DMA or CPU stores in H-blank) show from
// the line after the store, and the live palette is the emulated one after
// the draw.
TEST_F(PpuRecord, ColourStoresLandOnTheNextLine) {
  striped_bg2();  // before the record: part of its palette
  ppu_record_start(p);
  at(230);
  w(0x21, 1);  // V-blank: colour 1 red before line 1
  w(0x22, 0x1F);
  w(0x22, 0x00);
  at(50);
  w(0x21, 1);  // white from line 51
  w(0x22, 0xFF);
  w(0x22, 0x7F);
  at(120);
  g_ppu_write_source = kPpuSourceDma;
  w(0x21, 1);  // blue from line 121
  w(0x22, 0x00);
  w(0x22, 0x7C);
  g_ppu_write_source = kPpuSourceCpu;
  ppu_vblank_start();
  draw_frame();
  // Line L shows map row L / 8; rows 0 and 15 use colour 1: lines 1-7 and
  // 120-127.
  struct Case {
    int line;
    uint32_t want;
  };
  const Case cases[] = {
      {1, out_pixel(31, 0, 0)},    {7, out_pixel(31, 0, 0)},   {119, stripe(14)},
      {120, out_pixel(31, 31, 31)}, {121, out_pixel(0, 0, 31)}, {127, out_pixel(0, 0, 31)},
  };
  for (const Case& c : cases) EXPECT_EQ(pic.at(c.line, 0), c.want) << "line " << c.line;
  EXPECT_EQ(p->cgram[1], bgr(0, 0, 31));  // live palette as emulated

  // Line 50/51 through a colour that is on screen there: colour 7 (map row 6).
  ppu_record_start(p);
  at(50);
  w(0x21, 7);
  w(0x22, 0xE0);
  w(0x22, 0x03);  // green
  ppu_vblank_start();
  draw_frame();
  EXPECT_EQ(pic.at(50, 0), stripe(6));
  EXPECT_EQ(pic.at(51, 0), out_pixel(0, 31, 0));
  // The frame before ended blue: that is where this one started.
  EXPECT_EQ(pic.at(121, 0), out_pixel(0, 0, 31));
}

// A palette reloaded on every scanline, 16 entries at a time (more colours
// per tile row than one palette holds), over the whole frame: every store
// must replay on its line, V-blank ones included.
TEST_F(PpuRecord, SixteenColourStoresOnEveryScanline) {
  striped_bg2();
  ppu_record_start(p);
  auto shade = [](int vpos, int c) { return bgr(vpos & 31, (c * 2) & 31, (vpos >> 5) & 31); };
  g_ppu_write_source = kPpuSourceDma;
  for (int i = 0; i < 262; ++i) {
    int vpos = (225 + i) % 262;  // frame order: V-blank first
    at(uint16_t(vpos));
    w(0x21, 0);
    for (int c = 0; c < 16; ++c) {
      w(0x22, uint8_t(shade(vpos, c)));
      w(0x22, uint8_t(shade(vpos, c) >> 8));
    }
  }
  g_ppu_write_source = kPpuSourceCpu;
  EXPECT_EQ(ppu_record_overflow(), 0u);
  ppu_vblank_start();
  draw_frame();
  // Line L shows map row L / 8 with the colours stored on scanline L - 1.
  int wrong = 0;
  for (int line = 1; line <= 224; ++line) {
    uint16_t want = shade(line - 1, (line / 8) % 15 + 1);
    uint32_t px = out_pixel(want & 31, (want >> 5) & 31, want >> 10);
    if (pic.at(line, 0) != px && ++wrong <= 5) ADD_FAILURE() << "line " << line;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(p->cgram[15], shade(224, 15));  // live palette as emulated
}

// When the record cannot reproduce the live palette, the frame is drawn with
// the palette as it stands and CGRAM is left as emulated.
TEST_F(PpuRecord, ColourReplayStandsAsideWhenTheRecordFallsShort) {
  struct Case {
    const char* name;
    bool fill_record;  // else CGRAM changes behind the ports (a state load)
  };
  const Case cases[] = {{"record full", true}, {"changed behind the ports", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p = fresh_ppu(pic, kPpuOptNewRenderer);
    hide_sprites(p);
    striped_bg2();
    ppu_record_start(p);
    at(30);
    w(0x21, 1);
    w(0x22, 0x1F);
    w(0x22, 0x00);  // red from line 31
    if (c.fill_record) {
      while (ppu_record_overflow() == 0) w(0x2F, 0);
      w(0x21, 1);
      w(0x22, 0xE0);
      w(0x22, 0x03);  // green: dropped from the record
    } else {
      p->cgram[1] = bgr(0, 31, 0);
    }
    ppu_vblank_start();
    draw_frame();
    EXPECT_EQ(pic.at(1, 0), out_pixel(0, 31, 0));  // no red stripe at the top
    EXPECT_EQ(pic.at(121, 0), out_pixel(0, 31, 0));
    EXPECT_EQ(p->cgram[1], bgr(0, 31, 0));

    // The next frame replays again from the palette the draw left.
    ppu_record_start(p);
    at(100);
    w(0x21, 1);
    w(0x22, 0x1F);
    w(0x22, 0x00);
    ppu_vblank_start();
    draw_frame();
    EXPECT_EQ(pic.at(1, 0), out_pixel(0, 31, 0));
    EXPECT_EQ(pic.at(121, 0), out_pixel(31, 0, 0));
  }
}

// What HDMA stores into CGRAM while the lines are drawn stays, as on the
// console: the next frame starts with it, and its own stores still replay.
TEST_F(PpuRecord, HdmaColourStoresCarryIntoTheNextFrame) {
  static int lines;
  static Ppu* ppu;
  lines = 0;
  ppu = p;
  g_ppu_hdma_hooks.init = [] { lines = 0; };
  g_ppu_hdma_hooks.line = [] {
    if (++lines != 100) return;
    g_ppu_write_source = kPpuSourceHdma;
    ppu_write(ppu, 0x21, 1);
    ppu_write(ppu, 0x22, 0x00);
    ppu_write(ppu, 0x22, 0x7C);  // blue from line 101
    g_ppu_write_source = kPpuSourceCpu;
  };
  striped_bg2();
  ppu_record_start(p);
  ppu_vblank_start();
  draw_frame();
  EXPECT_EQ(pic.at(1, 0), stripe(0));
  EXPECT_EQ(pic.at(121, 0), out_pixel(0, 0, 31));
  EXPECT_EQ(p->cgram[1], bgr(0, 0, 31));

  g_ppu_hdma_hooks.line = [] { ++lines; };
  ppu_record_start(p);
  at(4);
  w(0x21, 1);
  w(0x22, 0x1F);
  w(0x22, 0x00);  // red from line 5
  ppu_vblank_start();
  draw_frame();
  EXPECT_EQ(pic.at(4, 0), out_pixel(0, 0, 31));
  EXPECT_EQ(pic.at(5, 0), out_pixel(31, 0, 0));
  EXPECT_EQ(pic.at(121, 0), out_pixel(31, 0, 0));
}

// Games set the mosaic in V-blank or on line 0; the replayed write must not
// move the vertical blocks off line 1, in either renderer.
TEST_F(PpuRecord, MosaicSetBeforeTheFirstLineKeepsBlocksOnLine1) {
  for (uint32_t options : {0u, kPpuOptNewRenderer})
    for (uint16_t vpos : {230, 0}) {
      SCOPED_TRACE(testing::Message() << "options " << options << " vpos " << vpos);
      p = fresh_ppu(pic, options);
      hide_sprites(p);
      ppu_record_start(p);
      at(vpos);
      striped_bg2();
      w(0x06, 0x32);  // BG2, blocks of 4: lines 1-4, 5-8, 9-12 ...
      ppu_vblank_start();
      draw_frame();
      EXPECT_EQ(pic.at(4, 0), stripe(0));
      EXPECT_EQ(pic.at(8, 0), stripe(0));  // BG line 5
      EXPECT_EQ(pic.at(9, 0), stripe(1));  // BG line 9
      EXPECT_EQ(pic.at(16, 0), stripe(1));
      EXPECT_EQ(pic.at(17, 0), stripe(2));
    }
}

TEST_F(PpuRecord, ReplayLeavesLiveRegistersAsEmulated) {
  ppu_record_start(p);
  at(230);
  striped_bg2();
  w(0x02, 0x10);
  at(10);
  w(0x0F, 0x33);
  w(0x0F, 0x01);
  at(224);
  w(0x2C, 0x03);  // on line 224, after the last drawn line
  ppu_vblank_start();
  at(240);
  w(0x05, 0x09);  // after the V-blank start: belongs to the next record
  w(0x02, 0x20);
  w(0x03, 0x01);
  w(0x04, 0xAA);  // OAM address state mid-word
  uint8_t live[kPpuRegImageSize];
  std::memcpy(live, p, sizeof live);
  uint8_t oam_addr = p->oam_addr, oam_high = p->oam_high, oam_second = p->oam_second;
  uint8_t latch = p->scroll_latch, latch_h = p->scroll_latch_h;

  draw_frame();
  EXPECT_EQ(std::memcmp(live, p, sizeof live), 0);
  EXPECT_EQ(p->tm, 0x03);
  EXPECT_EQ(p->bgmode, 0x09);
  EXPECT_EQ(p->oam_addr, oam_addr);
  EXPECT_EQ(p->oam_high, oam_high);
  EXPECT_EQ(p->oam_second, oam_second);
  EXPECT_EQ(p->scroll_latch, latch);
  EXPECT_EQ(p->scroll_latch_h, latch_h);
  // The picture used the registers of the frame just run: mode 1, not 9.
  EXPECT_EQ(pic.at(1, 0), stripe(0));

  // A second frame: its record starts from the registers at the V-blank start.
  ppu_record_start(p);
  at(20);
  w(0x2C, 0x00);
  ppu_vblank_start();
  draw_frame();
  EXPECT_EQ(pic.at(20, 0), stripe(20 / 8));  // bgmode $09 (from the V-blank), tm $03
  EXPECT_EQ(pic.at(21, 0), 0u);              // tm 0 from line 21: backdrop colour 0
}

TEST_F(PpuRecord, HdmaReplayThroughHooks) {
  // The DMA unit's side, recorded as text: "enable 05@60" = dma_start($05)
  // after 60 lines were drawn.
  static std::vector<std::string> calls;
  static int lines;
  static Ppu* ppu;
  calls.clear();
  lines = 0;
  ppu = p;
  g_ppu_hdma_hooks.init = [] { calls.push_back("init"); };
  g_ppu_hdma_hooks.preview = [] { calls.push_back("preview"); };
  g_ppu_hdma_hooks.enable = [](uint8_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "enable %02X@%d", v, lines);
    calls.push_back(text);
  };
  g_ppu_hdma_hooks.line = [] {
    // A channel writing brightness: dark from line 151 on.
    if (++lines == 150) {
      g_ppu_write_source = kPpuSourceHdma;
      ppu_write(ppu, 0x00, 0x03);
      g_ppu_write_source = kPpuSourceCpu;
    }
  };

  ppu_log_io(0x420C, 250, 0x03);  // before the frame: the record starts with it
  ppu_record_start(p);
  at(230);
  striped_bg2();
  ppu_log_io(0x420C, 240, 0x01);  // V-blank: in force at line 0
  ppu_log_io(0x420C, 60, 0x05);
  ppu_log_io(0x420C, 150, 0x00);  // switched off mid-frame
  g_snes.hdma_deferred = 0;
  ppu_vblank_start();
  draw_frame();

  EXPECT_EQ(g_snes.hdma_deferred, 1);
  EXPECT_EQ(lines, 224);
  // The DMA unit starts its tables from the line-0 enable it tracked itself;
  // then each logged value goes in before the line after the one it was
  // written on.
  const std::vector<std::string> want = {"init", "preview", "enable 01@0", "enable 05@60", "enable 00@150"};
  EXPECT_EQ(calls, want);
  EXPECT_EQ(ppu_hdmaen_last(), 0x00);

  EXPECT_EQ(pic.at(150, 0), stripe(150 / 8));
  EXPECT_EQ(pic.at(151, 0), [&] {
    int c = (151 / 8) % 15 + 1;
    return out_pixel(c * 2, 31 - c * 2, c, 3);
  }());
  // HDMA writes made while drawing are history, not record; like on the
  // console, the last value a channel wrote stays in the register.
  EXPECT_EQ(p->inidisp, 0x03);
  PpuHistoryRow rows[512];
  size_t n = ppu_history_query(frame, rows, 512, nullptr);
  int hdma_rows = 0;
  for (size_t i = 0; i < n; ++i)
    if (rows[i].source == kPpuSourceHdma) {
      EXPECT_EQ(rows[i].line, 150);
      ++hdma_rows;
    }
  EXPECT_EQ(hdma_rows, 1);
}

// The NMI sets the fixed colour in V-blank, and HDMA's first entry sets it
// again on line 0 and holds it for its lines: those lines show HDMA's
// colour, in both renderers.
TEST_F(PpuRecord, VblankWritesComeBeforeTheFirstHdmaTransfer) {
  static Ppu* ppu;
  static int lines;
  for (uint32_t options : {0u, kPpuOptNewRenderer}) {
    SCOPED_TRACE(options);
    p = fresh_ppu(pic, options);
    hide_sprites(p);
    ppu = p;
    g_ppu_hdma_hooks.init = [] { lines = 0; };
    g_ppu_hdma_hooks.preview = [] {  // line 0's transfer: blue 20 and red 5 for 8 lines
      g_ppu_write_source = kPpuSourceHdma;
      ppu_write(ppu, 0x32, 0x80 | 20);
      ppu_write(ppu, 0x32, 0x20 | 5);
      g_ppu_write_source = kPpuSourceCpu;
    };
    g_ppu_hdma_hooks.line = [] {
      if (++lines != 8) return;
      g_ppu_write_source = kPpuSourceHdma;
      ppu_write(ppu, 0x32, 0xE0 | 9);  // all three 9 from line 9
      g_ppu_write_source = kPpuSourceCpu;
    };
    ppu_record_start(p);
    at(240);
    w(0x00, 0x0F);
    w(0x05, 0x01);
    w(0x2C, 0x00);
    w(0x31, 0x20);  // backdrop + fixed colour
    w(0x32, 0xE0);  // the NMI clears the fixed colour
    w(0x32, 0x40 | 31);  // and sets green
    ppu_vblank_start();
    draw_frame();
    EXPECT_EQ(pic.at(1, 0), out_pixel(5, 31, 20));
    EXPECT_EQ(pic.at(8, 0), out_pixel(5, 31, 20));
    EXPECT_EQ(pic.at(9, 0), out_pixel(9, 9, 9));
  }
}

TEST_F(PpuRecord, FullRecordCountsOverflow) {
  ppu_record_start(p);
  at(230);
  striped_bg2();
  int writes = 0;
  while (ppu_record_overflow() == 0) {
    w(0x2F, 0);
    ++writes;
  }
  EXPECT_LE(writes, kFrameRecordEntries);
  EXPECT_GT(writes, kFrameRecordEntries - 20);  // the set-up used the rest
  at(30);
  w(0x00, 0x80);  // forced blank from line 31: dropped
  EXPECT_EQ(ppu_record_overflow(), 2u);
  ppu_vblank_start();
  draw_frame();
  EXPECT_NE(pic.at(100, 0), 0u);  // the dropped write never shows
}

TEST_F(PpuRecord, ResetStopsRecordingUntilNextFrame) {
  ppu_record_start(p);
  EXPECT_TRUE(ppu_recording());
  ppu_reset(p);
  EXPECT_FALSE(ppu_recording());
  // Without a record the picture comes from the live registers.
  striped_bg2();
  draw_frame();
  EXPECT_EQ(pic.at(1, 0), stripe(0));
  ppu_record_start(p);
  EXPECT_TRUE(ppu_recording());
}

TEST_F(PpuRecord, HistoryRowsAndEvictionNote) {
  frame = 7;
  at(250);
  w(0x05, 1);  // frame 7 after line 224: reported with frame 8 as line -1
  frame = 8;
  at(3);
  w(0x2C, 1);
  g_ppu_write_source = kPpuSourceDma;
  w(0x2D, 2);
  g_ppu_write_source = kPpuSourceCpu;
  ppu_log_io(0x420C, 5, 0x80);
  w(0x18, 0x55);  // data ports stay out of the history
  w(0x22, 0x55);
  at(250);
  w(0x2E, 3);  // belongs to frame 9's view

  PpuHistoryRow rows[16];
  bool evicted = true;
  size_t n = ppu_history_query(8, rows, 16, &evicted);
  EXPECT_FALSE(evicted);
  struct Want {
    int32_t line;
    uint16_t addr;
    uint8_t value, source;
  };
  const Want want[] = {
      {-1, 0x2105, 1, kPpuSourceCpu},
      {3, 0x212C, 1, kPpuSourceCpu},
      {3, 0x212D, 2, kPpuSourceDma},
      {5, 0x420C, 0x80, kPpuSourceCpu},
  };
  ASSERT_EQ(n, std::size(want));
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(rows[i].line, want[i].line) << i;
    EXPECT_EQ(rows[i].addr, want[i].addr) << i;
    EXPECT_EQ(rows[i].value, want[i].value) << i;
    EXPECT_EQ(rows[i].source, want[i].source) << i;
  }
  EXPECT_STREQ(ppu_source_name(kPpuSourceReplay), "replay");
  EXPECT_STREQ(ppu_source_name(9), "?");

  // Fill the ring past its size: frame 11's writes overwrite frame 10's, so
  // frames 10 and 11 carry the note.
  frame = 10;
  at(100);
  for (int i = 0; i < kPpuHistoryEntries; ++i) w(0x2C, uint8_t(i));
  frame = 11;
  for (int i = 0; i < 100; ++i) w(0x2C, uint8_t(i));
  ppu_history_query(11, rows, 16, &evicted);
  EXPECT_TRUE(evicted);
  n = ppu_history_query(10, rows, 16, &evicted);
  EXPECT_TRUE(evicted);
  EXPECT_EQ(n, 16u);  // capped by the caller's capacity
  // A later frame with nothing evicted yet that could belong to it.
  frame = 13;
  w(0x2C, 0);
  ppu_history_query(13, rows, 16, &evicted);
  EXPECT_FALSE(evicted);
}

}  // namespace
