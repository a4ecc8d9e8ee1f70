// Runs a ROM headless for N frames and prints one digest of every picture
// drawn and one of every sound sample the S-DSP put out, so that a change
// meant to leave the output alone (a faster renderer or voice loop) can be
// checked bit for bit against the build before it:
//   talvor-digest game.sfc frames [--fast] [--input HEX]
// --fast uses the optimised line renderer; --input holds a controller word
// (player 1 in bits 0-11) for every frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "runtime/frame_driver.h"
#include "snes/apu/apu.h"
#include "snes/ppu/ppu.h"
#include "snes/snes.h"
#include "snes/title_hooks.h"

namespace {

const TitleHooks kHooks = {.short_name = "digest", .run_frame = run_frame, .draw_frame = draw_frame};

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
  if (argc < 3) {
    fprintf(stderr, "usage: talvor-digest game.sfc frames [--fast] [--input HEX]\n");
    return 2;
  }
  int frames = atoi(argv[2]);
  uint32_t options = 0, input = 0;
  for (int i = 3; i < argc; i++) {
    if (strcmp(argv[i], "--fast") == 0) options |= kPpuOptNewRenderer;
    else if (strcmp(argv[i], "--input") == 0 && i + 1 < argc) input = uint32_t(strtoul(argv[++i], nullptr, 16));
  }
  std::vector<uint8_t> image;
  if (platform_read_file(argv[1], 64u << 20, &image) != ReadStatus::ok) {
    fprintf(stderr, "talvor-digest: cannot read %s\n", argv[1]);
    return 1;
  }
  g_title_hooks = &kHooks;
  if (!snes_create(image.data(), image.size())) return 1;
  runtime_install_console_hooks();
  std::vector<uint32_t> picture(256 * 224);
  ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(picture.data()), 256 * 4, options);
  Digest pictures, sound;
  Sdsp* dsp = &g_snes.apu->dsp;
  for (int i = 0; i < frames; i++) {
    frame_step(input);
    draw_frame();
    pictures.add(picture.data(), picture.size() * 4);
    // Nothing else drains the ring here: take every sample of the frame.
    uint32_t n = sdsp_available(dsp);
    for (uint32_t k = 0; k < n; k++) {
      SdspFrame f = sdsp_peek(dsp, k);
      sound.add(&f, sizeof f);
    }
    sdsp_consume(dsp, n);
  }
  printf("frames %d picture %016llx sound %016llx (%llu sample bytes)\n", frames,
         static_cast<unsigned long long>(pictures.h), static_cast<unsigned long long>(sound.h),
         static_cast<unsigned long long>(sound.bytes));
  return 0;
}
