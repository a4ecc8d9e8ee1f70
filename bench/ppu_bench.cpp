// Milliseconds per drawn frame: a mode-1 frame with three layers, sprites and
// colour math, and a mode-7 frame, for the per-pixel and the optimised
// renderer (mode 7 always takes the per-pixel path).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "snes/ppu/ppu.h"
#include "snes/snes.h"


namespace {

std::vector<uint32_t> g_picture(size_t(256 + 2 * kMaxExtColumns) * 240);

void set(Ppu* p, uint8_t reg, uint8_t v) { ppu_write(p, reg, v); }

Ppu* fresh(uint32_t options, int ext) {
  Ppu* p = ppu_create();
  g_snes.ppu = p;
  ppu_reset(p);
  ppu_set_widescreen(p, ext);
  ppu_set_output(p, reinterpret_cast<uint8_t*>(g_picture.data()), uint32_t(256 + 2 * ext) * 4, options);
  return p;
}

// A game-like mode-1 screen: two 4bpp layers of mostly opaque tiles, a 2bpp
// status layer with holes, 96 sprites (16x16 and 32x32) spread over the
// lines, and colour math on BG3.
void mode1_scene(Ppu* p) {
  std::mt19937 rng(42);
  for (int i = 0; i < 0x4000; ++i) p->vram[0x4000 + i] = uint16_t(rng() | rng());  // chars, dense
  for (int i = 0; i < 0x1000; ++i) p->vram[0x2000 + i] = uint16_t(rng() & rng());  // BG3 + sprites
  for (int i = 0; i < 2048; ++i) {
    p->vram[i] = uint16_t((rng() & 0x1FF) | (rng() & 0x1C00) | (i % 7 == 0 ? 0x2000 : 0));
    p->vram[0x800 + i] = uint16_t((rng() & 0x1FF) | (rng() & 0xDC00));
    p->vram[0x1000 + i] = uint16_t((rng() & 0xFF) | (rng() & 0x3C00));
  }
  for (uint16_t& c : p->cgram) c = uint16_t(rng() & 0x7FFF);
  for (int i = 0; i < 128; ++i) {
    int y = i < 96 ? int(rng() % 224) : 240;
    p->oam[i * 2] = uint16_t((rng() & 0xFF) | y << 8);
    p->oam[i * 2 + 1] = uint16_t(rng() & 0xFFFF);
  }
  for (uint8_t& b : p->oam_high_table) b = uint8_t(rng() & 0xAA);
  set(p, 0x00, 0x0F);
  set(p, 0x01, 0x62);  // 16/32 sprites, characters at word $4000
  set(p, 0x05, 0x09);
  set(p, 0x07, 0x01);   // BG1 map at 0, 64 wide
  set(p, 0x08, 0x09);   // BG2 map at $800, 64 wide
  set(p, 0x09, 0x10);   // BG3 map at $1000
  set(p, 0x0B, 0x44);   // BG1/BG2 characters at $4000
  set(p, 0x0C, 0x02);   // BG3 characters at $2000
  set(p, 0x0D, 37);
  set(p, 0x0D, 0);
  set(p, 0x0F, 211);
  set(p, 0x0F, 1);
  set(p, 0x2C, 0x17);
  set(p, 0x2D, 0x04);
  set(p, 0x30, 0x02);
  set(p, 0x31, 0x43);
}

void mode7_scene(Ppu* p) {
  std::mt19937 rng(7);
  for (int i = 0; i < 0x4000; ++i) p->vram[i] = uint16_t((rng() & 0xFF) | (rng() & 0xFF) << 8);
  for (uint16_t& c : p->cgram) c = uint16_t(rng() & 0x7FFF);
  for (int i = 0; i < 128; ++i) p->oam[i * 2] = uint16_t(240 << 8);
  set(p, 0x00, 0x0F);
  set(p, 0x05, 0x07);
  set(p, 0x2C, 0x11);
  const int16_t m[4] = {0x00B5, 0x00B5, int16_t(-0x00B5), 0x00B5};  // 45 degrees
  for (int i = 0; i < 4; ++i) {
    set(p, uint8_t(0x1B + i), uint8_t(m[i]));
    set(p, uint8_t(0x1B + i), uint8_t(m[i] >> 8));
  }
  set(p, 0x1F, 0x00);
  set(p, 0x1F, 0x02);
  set(p, 0x20, 0x00);
  set(p, 0x20, 0x02);
}

void run(benchmark::State& state, void (*scene)(Ppu*), uint32_t options, int ext) {
  Ppu* p = fresh(options, ext);
  scene(p);
  for (auto _ : state) {
    draw_frame();
    benchmark::DoNotOptimize(g_picture.data());
  }
}

void BM_Mode1Sprites_PerPixel(benchmark::State& s) { run(s, mode1_scene, 0, 0); }
void BM_Mode1Sprites_Optimised(benchmark::State& s) { run(s, mode1_scene, kPpuOptNewRenderer, 0); }
void BM_Mode1Sprites_Wide64_PerPixel(benchmark::State& s) { run(s, mode1_scene, 0, 64); }
void BM_Mode1Sprites_Wide64_Optimised(benchmark::State& s) { run(s, mode1_scene, kPpuOptNewRenderer, 64); }
void BM_Mode7_PerPixel(benchmark::State& s) { run(s, mode7_scene, 0, 0); }
void BM_Mode7_OptimisedOption(benchmark::State& s) { run(s, mode7_scene, kPpuOptNewRenderer, 0); }

}  // namespace

BENCHMARK(BM_Mode1Sprites_PerPixel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mode1Sprites_Optimised)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mode1Sprites_Wide64_PerPixel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mode1Sprites_Wide64_Optimised)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mode7_PerPixel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mode7_OptimisedOption)->Unit(benchmark::kMillisecond);
