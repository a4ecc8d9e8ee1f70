// Runs a ROM headless for N frames through the frame step and the renderer,
// then writes the last picture as PNG:
//   talvor-rom2png game.sfc frames out.png [--fast] [--input HEX]
// --fast uses the optimised line renderer; --input holds a controller word
// (player 1 in bits 0-11) for every frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diag/png_write.h"
#include "platform/files.h"
#include "runtime/frame_driver.h"
#include "snes/ppu/ppu.h"
#include "snes/snes.h"
#include "snes/title_hooks.h"

namespace {

const TitleHooks kHooks = {.short_name = "rom2png", .run_frame = run_frame, .draw_frame = draw_frame};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: talvor-rom2png game.sfc frames out.png [--fast] [--input HEX]\n");
    return 2;
  }
  int frames = atoi(argv[2]);
  uint32_t options = 0, input = 0;
  for (int i = 4; i < argc; i++) {
    if (strcmp(argv[i], "--fast") == 0) options |= kPpuOptNewRenderer;
    else if (strcmp(argv[i], "--input") == 0 && i + 1 < argc) input = uint32_t(strtoul(argv[++i], nullptr, 16));
  }
  std::vector<uint8_t> image;
  if (platform_read_file(argv[1], 64u << 20, &image) != ReadStatus::ok) {
    fprintf(stderr, "talvor-rom2png: cannot read %s\n", argv[1]);
    return 1;
  }
  g_title_hooks = &kHooks;
  if (!snes_create(image.data(), image.size())) return 1;
  runtime_install_console_hooks();
  std::vector<uint32_t> picture(256 * 224);
  ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(picture.data()), 256 * 4, options);
  for (int i = 0; i < frames; i++) {
    frame_step(input);
    draw_frame();
  }
  if (!png_write_xrgb(argv[3], 256, 224, picture.data(), 256)) {
    fprintf(stderr, "talvor-rom2png: cannot write %s\n", argv[3]);
    return 1;
  }
  printf("wrote %s after %d frames\n", argv[3], frames);
  return 0;
}
