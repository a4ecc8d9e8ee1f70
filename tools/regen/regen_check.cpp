// Plays a ROM twice, once on the interpreter alone and once with a
// generated tree, and compares work RAM and the picture after every frame:
//   talvor-regen-check [--script input.script] game.sfc frames generated.so [picture-prefix]
// With a script, both runs get its buttons frame by frame, as the player
// loop would give them.
//   talvor-regen-check --capture game.sfc frames
// plays the ROM on the interpreter alone with coverage capture (switched on
// and placed by the usual TALVOR_TIER2_* variables) and writes its
// checkpoint: the translator's input for what only shows up while playing,
// such as routines the game copies to work RAM.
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

#include "diag/png_write.h"
#include "host/input/input_players.h"
#include "host/input/script.h"
#include "platform/files.h"
#include "platform/hash.h"
#include "runtime/coverage.h"
#include "runtime/aot_ops.h"
#include "runtime/program_module.h"
#include "snes/cpu/interp.h"
#include "snes/snes.h"
#include "tools/tool_boot.h"

namespace {

struct Run {
  std::vector<uint32_t> wram, picture;
  std::vector<uint32_t> last_pixels;
  std::vector<uint64_t> clock;  // the CPU's master clock after each frame
  std::vector<uint8_t> probe_wram;  // work RAM after the probed frame
  uint64_t interpreted = 0, generated = 0;
  // Work-RAM bodies: entered, refused by their guard, and finished by the
  // interpreter after rewriting their own bytes.
  uint64_t ram_entered = 0, ram_refused = 0, ram_rewritten = 0;
};

// TALVOR_REGEN_CHECK_PROBE=N: after the run, the work-RAM bytes that differ
// after frame N and the clocks of both runs around it are printed.
int probe_frame() {
  const char* v = getenv("TALVOR_REGEN_CHECK_PROBE");
  return v && *v ? atoi(v) : -1;
}

bool g_capture_pass = false;

bool play(const std::vector<uint8_t>& image, int frames, const ProgramModule* module, const char* script_path,
          Run* run) {
  aot_bind_module(module);
  std::vector<uint32_t> pixels;
  if (!tool_boot("regen-check", image, 0, &pixels)) return false;
  if (g_capture_pass) {
    uint8_t d[32];
    platform_sha256(image.data(), image.size(), d);
    char hex[65];
    for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", d[i]);
    coverage_console_start(hex);
  }
  Script script{};
  if (script_path && !script_load(&script, script_path)) return false;
  uint64_t i0 = g_interp_stats.instructions, a0 = g_aot_instructions;
  for (int f = 0; f < frames; f++) {
    uint32_t input = 0;
    if (script_path) {
      uint32_t buttons = script_step(&script, g_ram, nullptr);
      input = input_compose_word(0, 0, buttons, true, script.port2_device);
    }
    tool_frame(input);
    if (script_path) script_apply_pokes(&script, g_ram);
    run->wram.push_back(uint32_t(crc32(0, g_ram, 0x20000)));
    run->picture.push_back(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(pixels.data()), 256 * 224 * 4)));
    run->clock.push_back(g_cpu.master_clock);
    if (f == probe_frame()) run->probe_wram.assign(g_ram, g_ram + 0x20000);
  }
  run->last_pixels = pixels;
  run->interpreted = g_interp_stats.instructions - i0;
  run->generated = g_aot_instructions - a0;
  run->ram_entered = g_ram_body_stats.entered;
  run->ram_refused = ram_guard_refusals_total();
  run->ram_rewritten = g_ram_body_stats.rewritten;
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

// The distinct states a run went through, in order (runs of equal frames
// folded into one), compared between the two runs: "same" when both went
// through the same states, "prefix" when one stopped earlier on the other's
// path (the same work at another speed), "different" otherwise (other work).
std::vector<uint32_t> fold(const std::vector<uint32_t>& frames) {
  std::vector<uint32_t> out;
  for (uint32_t v : frames)
    if (out.empty() || out.back() != v) out.push_back(v);
  return out;
}

const char* path_agreement(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  std::vector<uint32_t> fa = fold(a), fb = fold(b);
  size_t n = std::min(fa.size(), fb.size());
  for (size_t i = 0; i < n; i++)
    if (fa[i] != fb[i]) return "different";
  return fa.size() == fb.size() ? "same" : "prefix";
}

}  // namespace

int main(int argc, char** argv) {
  const char* script_path = nullptr;
  if (argc >= 3 && strcmp(argv[1], "--script") == 0) {
    script_path = argv[2];
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  if (argc == 4 && strcmp(argv[1], "--capture") == 0) {
    int frames = atoi(argv[3]);
    std::vector<uint8_t> image;
    if (frames < 1 || platform_read_file(argv[2], 64u << 20, &image) != ReadStatus::ok) {
      fprintf(stderr, "talvor-regen-check: cannot read %s (or bad frame count)\n", argv[2]);
      return 2;
    }
    if (!coverage_enabled()) {
      fprintf(stderr, "talvor-regen-check: coverage capture is off (set TALVOR_TIER2_CAPTURE=1)\n");
      return 2;
    }
    g_capture_pass = true;
    Run run;
    if (!play(image, frames, nullptr, script_path, &run)) return 2;
    coverage_shutdown();
    if (coverage_failed()) return 2;
    printf("{\"rom\":\"%s\",\"frames\":%d,\"checkpoint\":\"%s\",\"ram_routines\":%u}\n", argv[2], frames,
           coverage_checkpoint_path(), coverage_routine_count());
    return 0;
  }
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: talvor-regen-check [--script input.script] game.sfc frames generated.so [picture-prefix]\n");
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
  if (!play(image, frames, nullptr, script_path, &interpreted) ||
      !play(image, frames, module, script_path, &native)) {
    fprintf(stderr, "talvor-regen-check: the console refused %s (or the script)\n", argv[1]);
    return 2;
  }
  if (argc == 5) {
    std::string prefix = argv[4];
    tool_write_picture("talvor-regen-check", (prefix + "-interpreted.png").c_str(), interpreted.last_pixels);
    tool_write_picture("talvor-regen-check", (prefix + "-generated.png").c_str(), native.last_pixels);
  }
  if (!interpreted.probe_wram.empty() && !native.probe_wram.empty()) {
    int f = probe_frame();
    for (int i = std::max(0, f - 2); i <= f + 2 && i < frames; i++)
      fprintf(stderr, "probe: frame %d clock interpreted %llu generated %llu\n", i,
              (unsigned long long)interpreted.clock[size_t(i)], (unsigned long long)native.clock[size_t(i)]);
    for (size_t a = 0; a < 0x20000; a++)
      if (interpreted.probe_wram[a] != native.probe_wram[a])
        fprintf(stderr, "probe: $7E%04X+%zu interpreted %02X generated %02X\n", unsigned(a & 0xFFFF), a >> 16,
                interpreted.probe_wram[a], native.probe_wram[a]);
  }
  bool last_same = interpreted.picture.back() == native.picture.back();
  int wram = first_difference(interpreted.wram, native.wram);
  int picture = first_difference(interpreted.picture, native.picture);
  double share = native.generated + native.interpreted
                     ? 100.0 * double(native.interpreted) / double(native.generated + native.interpreted)
                     : 0.0;
  printf("{\"rom\":\"%s\",\"frames\":%d,\"first_wram_difference\":%d,\"first_picture_difference\":%d,"
         "\"wram_differing_frames\":%d,\"picture_differing_frames\":%d,\"last_picture_same\":%s,"
         "\"last_wram_same\":%s,"
         "\"generated_instructions\":%llu,\"interpreted_instructions\":%llu,\"interpreted_pct\":%.3f,"
         "\"interpreter_only_instructions\":%llu,\"picture_path\":\"%s\",\"wram_path\":\"%s\","
         "\"ram_guard_admissions\":%llu,\"ram_guard_refusals\":%llu,\"ram_body_rewrites\":%llu}\n",
         argv[1], frames, wram, picture, count_differences(interpreted.wram, native.wram),
         count_differences(interpreted.picture, native.picture), last_same ? "true" : "false",
         interpreted.wram.back() == native.wram.back() ? "true" : "false",
         (unsigned long long)native.generated,
         (unsigned long long)native.interpreted, share, (unsigned long long)interpreted.interpreted,
         path_agreement(interpreted.picture, native.picture), path_agreement(interpreted.wram, native.wram),
         (unsigned long long)native.ram_entered, (unsigned long long)native.ram_refused,
         (unsigned long long)native.ram_rewritten);
  return last_same ? 0 : 1;
}
