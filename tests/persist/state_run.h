#pragma once
// Runs the console frame by frame the way the host does (frame step, then
// the picture), recording what a player would see and hear: every picture,
// work RAM at every frame end and every sound sample the S-DSP made.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "persist/save_state.h"
#include "runtime/frame_driver.h"
#include "snes/apu/apu.h"
#include "snes/apu/apu_sync.h"
#include "snes/ppu/ppu.h"
#include "snes/snes.h"
#include "snes/title_hooks.h"
#include "tests/support/testdata.h"

namespace state_run {

constexpr int kWidth = 256;
constexpr int kHeight = 224;

struct Recording {
  std::vector<std::vector<uint32_t>> pictures;
  std::vector<std::vector<uint8_t>> wram;
  std::vector<int16_t> samples;
};

// Owns the picture buffer the picture processor draws into.
struct Screen {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight);
  void attach() {
    ppu_set_output(g_snes.ppu, reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4, kPpuOptNewRenderer);
    ppu_set_widescreen(g_snes.ppu, 0);
  }
};

// Everything the S-DSP has made since the last drain, as the audio side
// would take it.
inline void drain_samples(std::vector<int16_t>* out) {
  apu_audio_lock();
  Sdsp* dsp = &g_snes.apu->dsp;
  uint32_t n = sdsp_available(dsp);
  for (uint32_t i = 0; i < n; i++) {
    SdspFrame f = sdsp_peek(dsp, i);
    if (out) {
      out->push_back(f.l);
      out->push_back(f.r);
    }
  }
  sdsp_consume(dsp, n);
  apu_audio_unlock();
}

using InputFor = std::function<uint32_t(int frame)>;

// Frames [first, first + count) with the input the function gives for each.
inline void run(Screen* screen, int first, int count, const InputFor& input, Recording* rec) {
  for (int f = first; f < first + count; f++) {
    frame_step(input(f));
    draw_frame();
    drain_samples(rec ? &rec->samples : nullptr);
    if (rec) {
      rec->pictures.push_back(screen->pixels);
      rec->wram.emplace_back(g_ram, g_ram + kWramSize);
    }
  }
}

inline std::vector<uint8_t> serialize() {
  size_t n = serialize_state(nullptr, 0);
  std::vector<uint8_t> out(n);
  if (n && serialize_state(out.data(), n) != n) out.clear();
  return out;
}

// First frame at which two recordings differ, or -1.
inline int first_difference(const Recording& a, const Recording& b, const char** what) {
  size_t frames = a.pictures.size() < b.pictures.size() ? a.pictures.size() : b.pictures.size();
  for (size_t i = 0; i < frames; i++) {
    if (a.pictures[i] != b.pictures[i]) {
      *what = "picture";
      return int(i);
    }
    if (a.wram[i] != b.wram[i]) {
      *what = "work RAM";
      return int(i);
    }
  }
  if (a.samples != b.samples) {
    *what = "sound samples";
    return int(frames);
  }
  if (a.pictures.size() != b.pictures.size()) {
    *what = "frame count";
    return int(frames);
  }
  return -1;
}

// Loads a ROM into a fresh console driven by the given hooks and attaches
// the screen; false when the file is missing or not a cartridge.
inline bool boot_rom(const std::string& path, const TitleHooks* hooks, Screen* screen) {
  std::vector<uint8_t> image = testsupport::read_file(path);
  if (!runtime_fresh_console(image.data(), image.size(), hooks)) return false;
  screen->attach();
  return true;
}

}  // namespace state_run
