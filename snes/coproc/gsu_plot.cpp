// PLOT and RPIX: the two-entry pixel cache in front of the bitplane screen
// in cartridge RAM, for 2, 4 and 8 bits per pixel and every screen height.
#include "snes/coproc/gsu_internal.h"

namespace gsu_detail {

namespace {

constexpr uint8_t kBppByDepth[4] = {2, 4, 4, 8};

inline unsigned bpp(const Gsu* g) { return kBppByDepth[g->scmr & 3]; }

// Address of the bitplane row holding pixel (x, y); plane i adds
// (i & 1) + (i >> 1) * 16.
uint32_t row_address(const Gsu* g, uint8_t x, uint8_t y) {
  unsigned height = ((g->scmr >> 5) & 1) * 2 + ((g->scmr >> 2) & 1);
  uint32_t cn;
  if ((g->por & 0x10) || height == 3) {
    cn = ((y & 0x80u) << 2) | ((x & 0x80u) << 1) | ((y & 0x78u) << 1) | ((x >> 3) & 0x0Fu);
  } else {
    static constexpr uint32_t kColumnStride[3] = {16, 20, 24};
    cn = (y >> 3) + (x >> 3) * kColumnStride[height];
  }
  return 0x700000u + (uint32_t(g->scbr) << 10) + cn * bpp(g) * 8 + (y & 7u) * 2;
}

inline uint32_t plane_offset(unsigned i) { return (i & 1) + (i >> 1) * 16; }

// The older entry is written out before the newer one takes its place.
void rotate(Gsu* g, uint16_t new_offset) {
  flush_pixel_cache(g, &g->pixcache[1]);
  g->pixcache[1] = g->pixcache[0];
  g->pixcache[0].bitpend = 0;
  g->pixcache[0].offset = new_offset;
}

}  // namespace

void flush_pixel_cache(Gsu* g, GsuPixelCache* pc) {
  if (!pc->bitpend) return;
  uint8_t x = uint8_t(pc->offset << 3);
  uint8_t y = uint8_t(pc->offset >> 5);
  uint32_t row = row_address(g, x, y);
  uint32_t cost = access_cycles(g);
  unsigned planes = bpp(g);
  for (unsigned i = 0; i < planes; i++) {
    uint8_t byte = 0;
    for (int j = 0; j < 8; j++) byte |= uint8_t(((pc->data[j] >> i) & 1) << j);
    uint32_t a = row + plane_offset(i);
    if (pc->bitpend != 0xFF) {
      // A partial row merges with what the screen already holds.
      step(g, cost);
      byte = uint8_t((byte & pc->bitpend) | (bus_read(g, a) & ~pc->bitpend));
    }
    step(g, cost);
    ram_store(g, a, byte);
  }
  pc->bitpend = 0;
}

void plot(Gsu* g) {
  uint8_t x = uint8_t(g->r[1]);
  uint8_t y = uint8_t(g->r[2]);
  uint8_t colr = g->colr;
  bool depth8 = (g->scmr & 3) == 3;
  if (!(g->por & 0x01)) {
    bool transparent;
    if (depth8) transparent = (g->por & 0x08) ? (colr & 0x0F) == 0 : colr == 0;
    else transparent = (colr & 0x0F) == 0;
    if (transparent) return;
  }
  uint8_t c = colr;
  if ((g->por & 0x02) && !depth8) c = ((x ^ y) & 1) ? uint8_t(colr >> 4) : uint8_t(colr & 0x0F);
  uint16_t offset = uint16_t((y << 5) + (x >> 3));
  GsuPixelCache* pc = &g->pixcache[0];
  if (offset != pc->offset) rotate(g, offset);
  unsigned bit = 7 - (x & 7);
  pc->data[bit] = c;
  pc->bitpend |= uint8_t(1u << bit);
  if (pc->bitpend == 0xFF) rotate(g, offset);
}

uint16_t rpix(Gsu* g) {
  flush_pixel_cache(g, &g->pixcache[1]);
  flush_pixel_cache(g, &g->pixcache[0]);
  uint8_t x = uint8_t(g->r[1]);
  uint8_t y = uint8_t(g->r[2]);
  uint32_t row = row_address(g, x, y);
  uint32_t cost = access_cycles(g);
  unsigned planes = bpp(g);
  unsigned shift = 7 - (x & 7);
  uint16_t result = 0;
  for (unsigned i = 0; i < planes; i++) {
    step(g, cost);
    result |= uint16_t(((bus_read(g, row + plane_offset(i)) >> shift) & 1) << i);
  }
  return result;
}

}  // namespace gsu_detail
