#pragma once
// Mode 7 depth words, shared by the line renderer and its vector loops.
#include <cstdint>

namespace ppu_render {

// BG1 sits between OBJ priorities 1 and 0; EXTBG's BG2 carries its own
// priority bit: above OBJ1 when set, below OBJ0 when not.
constexpr uint16_t kMode7Bg1 = 0x4000;
constexpr uint16_t kMode7Bg2[2] = {0x1100, 0x8100};

// `count` columns of a plane that repeats (no mosaic, no clipping) from
// plane position X, Y (x.8 fixed point) stepping by step_x, step_y per
// column, as depth words of `layer` (0 = BG1, 1 = EXTBG's BG2). `vb` is
// VRAM read as bytes. Needs the 256-bit vector unit.
void mode7_repeat_avx2(const uint8_t* vb, int layer, int32_t X, int32_t Y, int32_t step_x, int32_t step_y,
                       int count, uint16_t* out);

// `count` columns of one plane row already turned into depth words: out[i]
// = words[(X + i * step_x) >> 8] (every index inside words). Needs the
// 256-bit vector unit.
void mode7_row_avx2(const uint16_t* words, int32_t X, int32_t step_x, int count, uint16_t* out);

// A line whose only colour math is with the fixed colour: out[i] =
// colors[low byte of words[i]], or the entry 256 further on when the word's
// layer code (bits 8-11) has its bit set in math_layers. Needs the 256-bit
// vector unit.
void lit_line_avx2(const uint16_t* words, const uint32_t* colors, uint32_t math_layers, int count, uint32_t* out);

// A screen's colours: out[i] = cgram[low byte of words[i]] for `count`
// columns. Reads two bytes past the 256 entries: `cgram` must be followed by
// two readable bytes (ColorTables' copy is). Needs the 256-bit vector unit.
void cgram_line_avx2(const uint16_t* words, const uint16_t* cgram, int count, uint16_t* out);

// A line without colour math: out[i] = plain[low byte of words[i]] for
// `count` columns. Needs the 256-bit vector unit.
void plain_line_avx2(const uint16_t* words, const uint32_t* plain, int count, uint32_t* out);

}  // namespace ppu_render
