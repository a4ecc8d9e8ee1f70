// Runs a ROM headless for N frames through the frame step and the renderer,
// then writes the last picture as PNG:
//   talvor-rom2png game.sfc frames out.png [--fast] [--input HEX]
// --fast uses the optimised line renderer; --input holds a controller word
// (player 1 in bits 0-11) for every frame.
#include <cstdio>
#include <vector>

#include "tools/tool_boot.h"

int main(int argc, char** argv) {
  ToolArgs args;
  if (!tool_parse_args(argc, argv, 1, "talvor-rom2png game.sfc frames out.png [--fast] [--input HEX]", &args))
    return 2;
  const char* out = args.positional[0];
  std::vector<uint8_t> image;
  std::vector<uint32_t> picture;
  if (!tool_read_rom("talvor-rom2png", args.rom, &image)) return 1;
  if (!tool_boot("rom2png", image, args.ppu_options, &picture)) return 1;
  for (int i = 0; i < args.frames; i++) tool_frame(args.input);
  if (!tool_write_picture("talvor-rom2png", out, picture)) return 1;
  printf("wrote %s after %d frames\n", out, args.frames);
  return 0;
}
