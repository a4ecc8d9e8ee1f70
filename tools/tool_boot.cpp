// The headless tools' shared start: command line, ROM, console, picture.
#include "tools/tool_boot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/png_write.h"
#include "platform/files.h"
#include "runtime/frame_driver.h"
#include "snes/ppu/ppu.h"
#include "snes/snes.h"
#include "snes/title_hooks.h"

namespace {

// One tool runs per process; its hooks live as long as the console.
TitleHooks g_tool_hooks = {};

}  // namespace

// own counts the tool's own arguments, so with own 1 at least four argv entries (program, ROM,
// frames, output) must be present.
bool tool_parse_args(int argc, char** argv, int own, const char* usage, ToolArgs* out) {
  if (argc < 3 + own) {
    fprintf(stderr, "usage: %s\n", usage);
    return false;
  }
  *out = {};
  out->rom = argv[1];
  // atoi gives 0 for a non-number, and then the tool's frame loop runs no frames.
  out->frames = atoi(argv[2]);
  // positional points into argv itself, so it stays valid only as long as argv does.
  out->positional = argv + 3;
  out->positional_count = own;
  // Options begin after the tool's own arguments. A trailing --input with no value is ignored, and
  // its value is read as hex, so 80 gives 0x80.
  for (int i = 3 + own; i < argc; i++) {
    if (strcmp(argv[i], "--fast") == 0) out->ppu_options |= kPpuOptNewRenderer;
    else if (strcmp(argv[i], "--input") == 0 && i + 1 < argc) out->input = uint32_t(strtoul(argv[++i], nullptr, 16));
  }
  return true;
}

bool tool_read_rom(const char* tool, const char* path, std::vector<uint8_t>* image) {
  if (platform_read_file(path, kToolRomMax, image) == ReadStatus::ok) return true;
  fprintf(stderr, "%s: cannot read %s\n", tool, path);
  return false;
}

bool tool_boot(const char* tool, const std::vector<uint8_t>& image, uint32_t ppu_options,
               std::vector<uint32_t>* picture) {
  // Cleared first because one global set of hooks is shared by every boot in the process.
  g_tool_hooks = {};
  g_tool_hooks.short_name = tool;
  g_tool_hooks.run_frame = run_frame;
  g_tool_hooks.draw_frame = draw_frame;
  if (!runtime_fresh_console(image.data(), image.size(), &g_tool_hooks)) return false;
  // 256 x 224 gives 57344 pixels, all starting at zero.
  picture->assign(size_t(kToolPictureWidth) * kToolPictureHeight, 0);
  // The row stride is in bytes: 256 pixels of four bytes each gives 1024.
  ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(picture->data()), kToolPictureWidth * 4, ppu_options);
  return true;
}

void tool_stop_picture() { ppu_set_output(g_snes.ppu, nullptr, 0, 0); }

void tool_frame(uint32_t input) {
  frame_step(input);
  draw_frame();
}

bool tool_write_picture(const char* tool, const char* path, const std::vector<uint32_t>& picture) {
  if (png_write_xrgb(path, kToolPictureWidth, kToolPictureHeight, picture.data(), kToolPictureWidth)) return true;
  fprintf(stderr, "%s: cannot write %s\n", tool, path);
  return false;
}
