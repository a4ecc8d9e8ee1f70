// Plays a ROM twice, once on the interpreter alone and once with a
// generated tree, and compares work RAM and the picture after every frame:
//   talvor-regen-check game.sfc frames generated.so [picture-prefix]
// With a prefix, the last frame of each run is written as
// <prefix>-interpreted.png and <prefix>-generated.png.
// The generated tree is a shared object built from the translator's output
// (its static initialiser registers the module "main" with this program).
// Prints one JSON line; exit 0 when both runs end on the same picture, 1
// when they do not, 2 on a usage or loading problem. The line also counts
// the frames whose work RAM or picture differ on the way: generated code
// keeps other cycle accounts than the interpreter, so a program that is
// not tied to the frame interrupt may reach a frame boundary elsewhere.
#include <dlfcn.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/aot_ops.h"
#include "runtime/program_module.h"
#include "snes/cpu/interp.h"
#include "snes/snes.h"
#include "tools/tool_boot.h"

namespace {

struct Run {
  std::vector<uint32_t> wram, picture;
  std::vector<uint32_t> last_pixels;
  uint64_t interpreted = 0, generated = 0;
};

bool play(const std::vector<uint8_t>& image, int frames, const ProgramModule* module, Run* run) {
  aot_bind_module(module);
  std::vector<uint32_t> pixels;
  if (!tool_boot("regen-check", image, 0, &pixels)) return false;
  uint64_t i0 = g_interp_stats.instructions, a0 = g_aot_instructions;
  for (int f = 0; f < frames; f++) {
    tool_frame(0);
    run->wram.push_back(uint32_t(crc32(0, g_ram, 0x20000)));
    run->picture.push_back(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(pixels.data()), 256 * 224 * 4)));
  }
  run->last_pixels = pixels;
  run->interpreted = g_interp_stats.instructions - i0;
  run->generated = g_aot_instructions - a0;
  tool_stop_picture();
  return true;
}

int count_differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) n += a[i] != b[i];
  return n;
}

int first_difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); i++)
    if (a[i] != b[i]) return int(i);
  return a.size() == b.size() ? -1 : int(std::min(a.size(), b.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: talvor-regen-check game.sfc frames generated.so [picture-prefix]\n");
    return 2;
  }
  int frames = atoi(argv[2]);
  if (frames < 1) {
    fprintf(stderr, "talvor-regen-check: bad frame count %s\n", argv[2]);
    return 2;
  }
  std::vector<uint8_t> image;
  if (!tool_read_rom("talvor-regen-check", argv[1], &image)) return 2;
  if (!dlopen(argv[3], RTLD_NOW | RTLD_GLOBAL)) {
    fprintf(stderr, "talvor-regen-check: %s\n", dlerror());
    return 2;
  }
  const ProgramModule* module = recomp_module_find("main");
  if (!module) {
    fprintf(stderr, "talvor-regen-check: %s registered no module \"main\"\n", argv[3]);
    return 2;
  }
  Run interpreted, native;
  if (!play(image, frames, nullptr, &interpreted) || !play(image, frames, module, &native)) {
    fprintf(stderr, "talvor-regen-check: the console refused %s\n", argv[1]);
    return 2;
  }
  if (argc == 5) {
    std::string prefix = argv[4];
    tool_write_picture("talvor-regen-check", (prefix + "-interpreted.png").c_str(), interpreted.last_pixels);
    tool_write_picture("talvor-regen-check", (prefix + "-generated.png").c_str(), native.last_pixels);
  }
  bool last_same = interpreted.picture.back() == native.picture.back();
  int wram = first_difference(interpreted.wram, native.wram);
  int picture = first_difference(interpreted.picture, native.picture);
  double share = native.generated + native.interpreted
                     ? 100.0 * double(native.interpreted) / double(native.generated + native.interpreted)
                     : 0.0;
  printf("{\"rom\":\"%s\",\"frames\":%d,\"first_wram_difference\":%d,\"first_picture_difference\":%d,"
         "\"wram_differing_frames\":%d,\"picture_differing_frames\":%d,\"last_picture_same\":%s,"
         "\"generated_instructions\":%llu,\"interpreted_instructions\":%llu,\"interpreted_pct\":%.3f,"
         "\"interpreter_only_instructions\":%llu}\n",
         argv[1], frames, wram, picture, count_differences(interpreted.wram, native.wram),
         count_differences(interpreted.picture, native.picture), last_same ? "true" : "false",
         (unsigned long long)native.generated,
         (unsigned long long)native.interpreted, share, (unsigned long long)interpreted.interpreted);
  return last_same ? 0 : 1;
}
