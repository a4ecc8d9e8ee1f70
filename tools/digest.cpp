// Runs a ROM headless for N frames and prints one digest of every picture
// drawn and one of every sound sample the S-DSP put out, so that a change
// meant to leave the output alone (a faster renderer or voice loop) can be
// checked bit for bit against the build before it:
//   talvor-digest game.sfc frames [--fast] [--input HEX]
// --fast uses the optimised line renderer; --input holds a controller word
// (player 1 in bits 0-11) for every frame.
#include <cstdio>
#include <vector>

#include "snes/apu/apu.h"
#include "snes/snes.h"
#include "tools/tool_boot.h"

namespace {

// FNV-1a, 64 bits: enough to tell two output streams apart.
struct Digest {
  uint64_t h = 0xCBF29CE484222325ull;
  uint64_t bytes = 0;
  void add(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001B3ull;
    bytes += n;
  }
};

}  // namespace

int main(int argc, char** argv) {
  ToolArgs args;
  if (!tool_parse_args(argc, argv, 0, "talvor-digest game.sfc frames [--fast] [--input HEX]", &args)) return 2;
  std::vector<uint8_t> image;
  std::vector<uint32_t> picture;
  if (!tool_read_rom("talvor-digest", args.rom, &image)) return 1;
  if (!tool_boot("digest", image, args.ppu_options, &picture)) return 1;
  Digest pictures, sound;
  Sdsp* dsp = &g_snes.apu->dsp;
  for (int i = 0; i < args.frames; i++) {
    tool_frame(args.input);
    pictures.add(picture.data(), picture.size() * 4);
    // Nothing else drains the ring here: take every sample of the frame.
    uint32_t n = sdsp_available(dsp);
    for (uint32_t k = 0; k < n; k++) {
      SdspFrame f = sdsp_peek(dsp, k);
      sound.add(&f, sizeof f);
    }
    sdsp_consume(dsp, n);
  }
  printf("frames %d picture %016llx sound %016llx (%llu sample bytes)\n", args.frames,
         static_cast<unsigned long long>(pictures.h), static_cast<unsigned long long>(sound.h),
         static_cast<unsigned long long>(sound.bytes));
  return 0;
}
