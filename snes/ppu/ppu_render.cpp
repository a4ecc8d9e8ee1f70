// Renderer driver: output configuration, the frame loop with register and
// HDMA replay, per-line preparation (brightness and mosaic tables, sprite
// evaluation) and the layer-order and window rules both line renderers use.
#include <cstdlib>
#include <cstring>

#include "snes/ppu/ppu.h"
#include "snes/ppu/ppu_render_internal.h"
#include "snes/snes.h"
#include "platform/switches.h"

PpuHdmaHooks g_ppu_hdma_hooks = {nullptr, nullptr, nullptr, nullptr};

namespace ppu_render {
namespace {

constexpr uint8_t kObjSizes[8][2] = {{8, 16},  {8, 32},  {8, 64},  {16, 32},
                                     {16, 64}, {32, 64}, {16, 32}, {16, 32}};

// Front to back; BG bits per pixel after each order.
const ModeInfo kModes[10] = {
    // 0
    {12, {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {3, 1}, {4, 0}, {2, 0}, {3, 0}},
     {2, 2, 2, 2}},
    // 1
    {10, {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {4, 0}, {2, 0}}, {4, 4, 2, 0}},
    // 2
    {8, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}, {4, 4, 0, 0}},
    // 3
    {8, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}, {8, 4, 0, 0}},
    // 4
    {8, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}, {8, 2, 0, 0}},
    // 5
    {8, {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}, {4, 2, 0, 0}},
    // 6
    {6, {{4, 3}, {0, 1}, {4, 2}, {4, 1}, {0, 0}, {4, 0}}, {4, 0, 0, 0}},
    // 7
    {5, {{4, 3}, {4, 2}, {4, 1}, {0, 0}, {4, 0}}, {8, 0, 0, 0}},
    // 1 with BG3 priority (bgmode bit 3)
    {10, {{2, 1}, {4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {4, 0}, {2, 0}}, {4, 4, 2, 0}},
    // 7 with EXTBG: BG2 carries 7 colour bits and a priority bit
    {7, {{4, 3}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}}, {8, 7, 0, 0}},
};

void build_bright_table(Ppu* ppu, int b) {
  uint8_t* t = ppu->bright_table;
  for (int i = 0; i < 32; ++i) t[i] = uint8_t((i * 8 + i / 4) * b / 15);
  for (int i = 32; i < 63; ++i) t[i] = t[31];
  for (int n = 0; n < 64; ++n) t[63 + n] = t[n / 2];
  ppu->cached_bright = uint8_t(b);
}

void build_mosaic_table(Ppu* ppu, int size) {
  for (int x = 0; x < 256; ++x) ppu->mosaic_table[x] = uint8_t(x - x % size);
  ppu->cached_mosaic = uint8_t(size);
}

// Which sprites touch each line (y & $FF), rebuilt only when OAM, the size
// select or OBJ interlace differ from what it was built from. OAM is compared
// in full: it can change without passing through the ports.
struct SpriteLines {
  uint16_t oam[kOamWords];
  uint8_t high[kOamHighBytes];
  uint8_t size_select;  // obsel >> 5, 0xFF: never built
  uint8_t interlace;
  uint64_t lines[256][2];  // bit i: sprite i is on the line
};

SpriteLines g_sprite_lines = [] {
  SpriteLines init{};
  init.size_select = 0xFF;
  return init;
}();

const SpriteLines& sprite_lines(const Ppu* ppu) {
  SpriteLines& t = g_sprite_lines;
  uint8_t size_select = uint8_t(ppu->obsel >> 5), interlace = (ppu->setini >> 1) & 1;
  if (t.size_select == size_select && t.interlace == interlace &&
      std::memcmp(t.oam, ppu->oam, sizeof t.oam) == 0 &&
      std::memcmp(t.high, ppu->oam_high_table, sizeof t.high) == 0)
    return t;
  std::memcpy(t.oam, ppu->oam, sizeof t.oam);
  std::memcpy(t.high, ppu->oam_high_table, sizeof t.high);
  t.size_select = size_select;
  t.interlace = interlace;
  std::memset(t.lines, 0, sizeof t.lines);
  const uint8_t* sizes = kObjSizes[size_select];
  for (int i = 0; i < 128; ++i) {
    int hb = (t.high[i >> 2] >> ((i & 3) * 2)) & 3;
    int size = sizes[(hb >> 1) & 1];
    int height = interlace ? size / 2 : size;
    int top = t.oam[i * 2] >> 8;
    for (int r = 0; r < height; ++r) t.lines[(top + r) & 0xFF][i >> 6] |= uint64_t(1) << (i & 63);
  }
  return t;
}

// Sprites of line y into obj_line; returns whether any sprite is on the line.
bool evaluate_sprites(Ppu* ppu, int y) {
  const int ext_left = ppu->ext_left, ext_right = ppu->ext_right;
  const bool limits = !(ppu->options & kPpuOptNoSpriteLimits);
  const bool interlace = ppu->setini & 2;
  const uint8_t* sizes = kObjSizes[ppu->obsel >> 5];
  const int first = (ppu->oamadd_high & 0x80) ? (ppu->oamadd_low & 0xFE) / 2 : 0;

  const uint64_t* on_line = sprite_lines(ppu).lines[y & 0xFF];
  if (!(on_line[0] | on_line[1])) return false;

  // Candidates in OAM order from the first sprite, wrapping: the bits from
  // `first` up, then those below it.
  uint64_t pending[4] = {on_line[0], on_line[1], on_line[0], on_line[1]};
  for (int w = 0; w < 2; ++w) {
    int lo = w * 64;
    uint64_t below = first <= lo ? 0 : first >= lo + 64 ? ~uint64_t(0) : (uint64_t(1) << (first - lo)) - 1;
    pending[w] &= ~below;     // pass 1: i >= first
    pending[2 + w] &= below;  // pass 2: i < first
  }
  uint8_t selected[128];
  int16_t sel_x[128];
  int count = 0;
  for (int part = 0; part < 4; ++part) {
    for (uint64_t bits = pending[part]; bits; bits &= bits - 1) {
      int i = (part & 1) * 64 + __builtin_ctzll(bits);
      uint16_t w0 = ppu->oam[i * 2];
      int hb = (ppu->oam_high_table[i >> 2] >> ((i & 3) * 2)) & 3;
      int size = sizes[(hb >> 1) & 1];
      int x = (w0 & 0xFF) | (hb & 1) << 8;
      if (x >= 256 + ext_right) x -= 512;
      if (x + size <= -ext_left) continue;
      if (count == 32 && limits) {
        ppu->range_over = 1;
        part = 4;
        break;
      }
      selected[count] = uint8_t(i);
      sel_x[count] = int16_t(x);
      ++count;
    }
  }

  // Last selected first, so the earlier OAM entry ends on top.
  int slivers = 0;
  const uint32_t name_base = uint32_t(ppu->obsel & 7) * 8192;
  const uint32_t name_second = uint32_t((ppu->obsel >> 3) & 3) * 4096 + 4096;
  for (int s = count - 1; s >= 0; --s) {
    int i = selected[s];
    int x = sel_x[s];
    uint16_t w0 = ppu->oam[i * 2], attr = ppu->oam[i * 2 + 1];
    int hb = (ppu->oam_high_table[i >> 2] >> ((i & 3) * 2)) & 3;
    int size = sizes[(hb >> 1) & 1];
    int r = (y - (w0 >> 8)) & 0xFF;
    if (interlace) r = r * 2 + ppu->field_odd;
    if (attr & 0x8000) r = size - 1 - r;
    bool hflip = attr & 0x4000;
    uint32_t base = name_base + ((attr & 0x100) ? name_second : 0);
    int tile0 = attr & 0xFF;
    int pal = (attr >> 9) & 7;
    uint16_t tag = uint16_t(((((attr >> 12) & 3) * 4 + 2) << 12) | (pal >= 4 ? 0x400 : 0x600) |
                            (128 + pal * 16));
    int cols = size / 8;
    for (int k = 0; k < cols; ++k) {
      int p = x + k * 8;
      if (!(p > -ext_left - 8 && p < 256 + ext_right)) continue;
      if (slivers == 34 && limits) {
        ppu->time_over = 1;
        return true;
      }
      ++slivers;
      int col = hflip ? cols - 1 - k : k;
      int tile = (tile0 & 0xF0) | ((tile0 + col) & 0x0F);
      tile = (tile + (r >> 3) * 16) & 0xFF;
      uint64_t px = decode_row(ppu, 4, base + uint32_t(tile) * 16 + uint32_t(r & 7), hflip);
      if (!px) continue;
      if (p >= -kObjLineOrigin && p + 16 <= kObjLineEntries - kObjLineOrigin) {
        // Written as the two aligned blocks of 8 the sliver covers: sprites
        // overlap, and re-reading a block at the very place it was stored
        // lets the store feed the load.
        const int shift = (p & 7) * 8;
        uint16_t* block = ppu->obj_line + kObjLineOrigin + (p & ~7);
        expand_row_over(px << shift, tag, block);
        if (shift) expand_row_over(px >> (64 - shift), tag, block + 8);
        continue;
      }
      for (int j = 0; j < 8; ++j) {
        int c = p + j;
        uint8_t v = row_pixel(px, j);
        if (!v || c < -kObjLineOrigin || c >= kObjLineEntries - kObjLineOrigin) continue;
        ppu->obj_line[kObjLineOrigin + c] = uint16_t(tag + v);
      }
    }
  }
  return count > 0;
}

// A drawn line into the 512-wide picture: even half-columns from `even`,
// odd ones from `odd`, on both rows of the line's pair, or in an interlaced
// frame on the current field's row only, so the other field's row stays and
// the two weave. The first interlaced frame after a progressive one fills
// both rows.
void spread_line(Ppu* ppu, int line, const uint32_t* odd, const uint32_t* even, int width) {
  const bool interlace = ppu->setini & 1;
  const int pair = 2 * (line - 1);
  for (int r = 0; r < 2; ++r) {
    if (interlace && ppu->weave_fields && r != ppu->field_odd) continue;
    uint32_t* out = reinterpret_cast<uint32_t*>(ppu->out + size_t(pair + r) * ppu->out_pitch);
    for (int x = 0; x < width; ++x) {
      out[2 * x] = even[x];
      out[2 * x + 1] = odd[x];
    }
  }
}

// Fills columns [first, last) of a line buffer in whole blocks of 8.
inline void fill_blocks(uint16_t* row, int first, int last, uint16_t value) {
  for (int b = first; b < last; b += 8)
    for (int k = 0; k < 8; ++k) row[b + k] = value;
}

}  // namespace

namespace {

inline uint32_t lit_color(const ColorTables& t, uint16_t c) {
  return uint32_t(t.channels[2][(c >> 10) & 31]) | uint32_t(t.channels[1][(c >> 5) & 31]) << 8 |
         uint32_t(t.channels[0][c & 31]) << 16;
}

ColorTables& tables_now(const Ppu* ppu) {
  static ColorTables t = [] {
    ColorTables init{};
    init.bright = 0xFF;
    return init;
  }();
  const uint8_t b = ppu->inidisp & 15;
  const uint8_t* bt = ppu->bright_table;
  auto build_entry = [&](int i) {
    uint16_t c = t.cgram[i];
    t.colors[i] = uint32_t(bt[(c >> 10) & 31]) | uint32_t(bt[(c >> 5) & 31]) << 8 | uint32_t(bt[c & 31]) << 16;
    if (t.lit_built) t.colors[kCgramWords + i] = lit_color(t, c);
  };
  if (t.bright != b) {
    std::memcpy(t.cgram, ppu->cgram, sizeof t.cgram);
    t.bright = b;
    t.lit_built = false;
    for (int i = 0; i < kCgramWords; ++i) build_entry(i);
    return t;
  }
  if (std::memcmp(t.cgram, ppu->cgram, sizeof t.cgram) == 0) return t;
  // Palettes reloaded between lines change a few entries per line: rebuild
  // only those.
  for (int i = 0; i < kCgramWords; ++i)
    if (t.cgram[i] != ppu->cgram[i]) {
      t.cgram[i] = ppu->cgram[i];
      build_entry(i);
    }
  return t;
}

}  // namespace

const ColorTables& color_tables(const Ppu* ppu) { return tables_now(ppu); }

const ColorTables* lit_tables(const Ppu* ppu, uint16_t fixed, bool half, bool subtract) {
  ColorTables& t = tables_now(ppu);
  fixed &= 0x7FFF;
  if (t.lit_built && t.lit_fixed == fixed && t.lit_half == half && t.lit_subtract == subtract) return &t;
  const bool again = t.wanted_fixed == fixed && t.wanted_half == half && t.wanted_subtract == subtract;
  t.wanted_fixed = fixed;
  t.wanted_half = half;
  t.wanted_subtract = subtract;
  if (!again) return nullptr;
  // The math works on each 5-bit channel alone: adding clamps at 31 unless
  // halved, subtracting stops at 0.
  const uint8_t* bt = ppu->bright_table;
  for (int ch = 0; ch < 3; ++ch) {
    const int o = (fixed >> (5 * ch)) & 31;
    for (int m = 0; m < 32; ++m) {
      int v = subtract ? (m > o ? m - o : 0) : m + o;
      v = half ? v / 2 : v > 31 ? 31 : v;
      t.channels[ch][m] = bt[v];
    }
  }
  t.lit_built = true;
  t.lit_fixed = fixed;
  t.lit_half = half;
  t.lit_subtract = subtract;
  for (int i = 0; i < kCgramWords; ++i) t.colors[kCgramWords + i] = lit_color(t, t.cgram[i]);
  return &t;
}

const ModeInfo& mode_info(const Ppu* ppu) {
  int mode = ppu->bgmode & 7;
  if (mode == 1 && (ppu->bgmode & 8)) return kModes[8];
  if (mode == 7 && (ppu->setini & 0x40)) return kModes[9];
  return kModes[mode];
}

void compute_window(const Ppu* ppu, int n, uint8_t* out) {
  int sel = (ppu->windowsel >> (4 * n)) & 15;
  bool on1 = sel & 2, inv1 = sel & 1, on2 = sel & 8, inv2 = sel & 4;
  int logic = (ppu->wbgobjlog >> (2 * n)) & 3;
  int l1 = ppu->window[0], r1 = ppu->window[1], l2 = ppu->window[2], r2 = ppu->window[3];
  for (int x = 0; x < 256; ++x) {
    bool a = (x >= l1 && x <= r1) != inv1;
    bool b = (x >= l2 && x <= r2) != inv2;
    bool v;
    if (on1 && on2) {
      switch (logic) {
        case 0: v = a || b; break;
        case 1: v = a && b; break;
        case 2: v = a != b; break;
        default: v = a == b; break;
      }
    } else if (on1) {
      v = a;
    } else if (on2) {
      v = b;
    } else {
      v = false;
    }
    out[x] = v;
  }
}

}  // namespace ppu_render

using namespace ppu_render;

uint8_t ppu_parse_layer_mask(const char* text) {
  if (!text || !*text) return 0xFF;
  return uint8_t(std::strtoul(text, nullptr, 0));
}

void ppu_set_output(Ppu* ppu, uint8_t* buffer, uint32_t pitch, uint32_t options) {
  static bool mask_read = false;
  if (!mask_read) {
    g_ppu_layer_mask = ppu_parse_layer_mask(process_switches().layer_mask);
    mask_read = true;
  }
  ppu->out = buffer;
  ppu->out_pitch = pitch;
  ppu->options = options;
}

void ppu_set_widescreen(Ppu* ppu, int n) {
  uint16_t v = uint16_t(n < 0 ? 0 : n > kMaxExtColumns ? kMaxExtColumns : n);
  ppu->ext_margin = ppu->ext_left = ppu->ext_right = v;
}

void ppu_set_margin(Ppu* ppu, int n) {
  ppu->ext_margin = uint16_t(n < 0 ? 0 : n > kMaxExtColumns ? kMaxExtColumns : n);
  ppu->ext_left = ppu->ext_right = 0;
}

void ppu_set_pal(Ppu* ppu, bool pal) { ppu->pal = pal ? 1 : 0; }

void ppu_run_line(Ppu* ppu, int line) {
  if (line < 1 || line > 239) return;
  int bright = ppu->inidisp & 15;
  if (bright != ppu->cached_bright) build_bright_table(ppu, bright);
  int msize = (ppu->mosaic >> 4) + 1;
  if (msize != ppu->cached_mosaic) build_mosaic_table(ppu, msize);

  // Clear the sprite columns this picture can show (whole blocks of 8; the
  // buffer's ends, -272 and 528, are block edges).
  int first = (-int(ppu->ext_margin)) & ~7;
  int last = (255 + ppu->ext_margin + 8) & ~7;  // exclusive
  if (first < -kObjLineOrigin) first = -kObjLineOrigin;
  if (last > kObjLineEntries - kObjLineOrigin) last = kObjLineEntries - kObjLineOrigin;
  fill_blocks(ppu->obj_line + kObjLineOrigin, first, last, kObjLineEmpty);

  bool blank = ppu->inidisp & 0x80;
  ppu->sprites_on_line = blank ? 0 : evaluate_sprites(ppu, line - 1);

  if (!ppu->out) return;
  const int margin = ppu->ext_margin;
  const int width = 256 + 2 * margin;
  const bool hires = (ppu->bgmode & 7) == 5 || (ppu->bgmode & 7) == 6;
  const bool wide_out = ppu->options & kPpuOptHiResOutput;
  // 512-wide output: the line is drawn into line buffers first and then
  // spread over the picture's half-columns and row pair.
  static uint32_t odd_line[kObjLineEntries], even_line[kObjLineEntries];
  uint32_t* row = wide_out ? odd_line : reinterpret_cast<uint32_t*>(ppu->out + size_t(line - 1) * ppu->out_pitch);
  uint32_t* row0 = row + margin;  // screen column 0
  const bool pair = wide_out && !blank && (hires || (ppu->setini & 8));
  if (blank) {
    std::memset(row, 0, size_t(width) * 4);
  } else {
    int x0 = hires ? 0 : -ppu->ext_left, x1 = hires ? 255 : 255 + ppu->ext_right;
    for (int x = -margin; x < x0; ++x) row0[x] = even_line[margin + x] = 0;
    for (int x = x1 + 1; x < 256 + margin; ++x) row0[x] = even_line[margin + x] = 0;
    uint32_t* even0 = pair ? even_line + margin : nullptr;
    const int mode = ppu->bgmode & 7;
    if ((ppu->options & kPpuOptNewRenderer) && (mode < 4 || mode == 7)) {
      render_line_fast(ppu, line, row0);
      // The optimised renderer draws one screen; the per-pixel one supplies
      // the sub screen's half-columns (its own odd ones are the same).
      static uint32_t scratch[kObjLineEntries];
      if (even0) render_line_pixel(ppu, line, scratch + margin, even0);
    } else {
      render_line_pixel(ppu, line, row0, even0);
    }
  }
  if (wide_out) spread_line(ppu, line, row, pair ? even_line : row, width);
}

void draw_frame() {
  Ppu* ppu = g_snes.ppu ? g_snes.ppu : &g_ppu;
  g_snes.hdma_deferred = 1;
  ppu_replay_begin(ppu);
  // What the CPU wrote during V-blank comes before HDMA's first transfer on
  // line 0: a register both set (a colour or scroll the NMI resets, that the
  // table's first entry then holds for its lines) ends with HDMA's value.
  // A $420C value among them is already part of the enable HDMA starts with;
  // it is handed over with line 0's as before.
  const int vblank_enable = ppu_replay_to_line(ppu, kLinesPerFrame - 1);
  // The DMA unit's init hook starts HDMA from the channels enabled at line 0
  // (it keeps the time of every $420C write), not from the end-of-frame enable.
  if (g_ppu_hdma_hooks.init) g_ppu_hdma_hooks.init();
  if (g_ppu_hdma_hooks.preview) g_ppu_hdma_hooks.preview();

  int msize = (ppu->mosaic >> 4) + 1;
  if (msize != ppu->cached_mosaic) build_mosaic_table(ppu, msize);
  ppu->time_over = 0;
  ppu->range_over = 0;
  ppu->weave_fields = ppu->last_frame_interlaced;

  for (int line = 1; line <= kPpuVisibleLines; ++line) {
    ppu_history_set_render_line(line);
    int enable = ppu_replay_to_line(ppu, line - 1);
    if (line == 1 && enable < 0) enable = vblank_enable;
    // Vertical mosaic blocks start on line 1 every frame. A $2106 write
    // replayed just above, made during V-blank or on line 0 where games set
    // it, restarts the blocks at line 0; taken as it stands, every frame that
    // writes the register would be drawn one BG line off the others.
    if (line == 1) ppu->mosaic_start = 1;
    if (enable >= 0 && g_ppu_hdma_hooks.enable) g_ppu_hdma_hooks.enable(uint8_t(enable));
    ppu_run_line(ppu, line);
    if (g_ppu_hdma_hooks.line) g_ppu_hdma_hooks.line();
  }
  ppu->last_frame_interlaced = ppu->setini & 1;
  ppu_replay_end(ppu);
}
