#pragma once
// MSU-1: the cartridge extension that gives a game a large read-only data
// file and CD-quality audio tracks, at CPU addresses $2000-$2007.
//
// A pack is a base path: the data file is "<base>.msu" and track n is
// "<base>-<n>.pcm" (44,100 Hz stereo, 16-bit signed little-endian, optionally
// led by "MSU1" and a 32-bit loop point in sample frames).
//
// Who calls what:
//  - the mod runtime, at every successful commit: msu1_set_pack with the
//    enabled pack resource's path ("" when there is none);
//  - console setup: msu1_configure, then msu1_set_rom_path with the ROM path;
//  - the CPU bus: msu1_read / msu1_write through g_msu_ports, which is set
//    only while msu1_active();
//  - the APU's frame boundary: msu1_mix_dsp_output, which adds the track to
//    the S-DSP frames produced since its last call, before anyone (the sound
//    dump, the audio output) reads them;
//  - save states: msu1_state, in the console's timing block.
#include <cstddef>
#include <cstdint>

struct Sdsp;
struct StateStream;

constexpr size_t kMsu1BaseMax = 1023;
constexpr uint32_t kMsu1TrackRate = 44100;
constexpr uint32_t kMsu1CarryFrames = 8;
constexpr size_t kMsu1StateSize = 80;

// The pack the next msu1_configure uses instead of TALVOR_MSU1: a base path,
// a folder, one of the words "1", "on", "auto", "true" (the ROM's own path),
// or "" (MSU-1 off). nullptr goes back to the environment. The mod runtime
// calls this at commit, before the console is set up.
void msu1_set_pack(const char* value);

// Closes every file, clears the state (volume 255) and reads the pack.
void msu1_configure();
// With a pack that asked for it: the base becomes the ROM path without its
// extension.
void msu1_set_rom_path(const char* rom_path);
bool msu1_active();
const char* msu1_base();

uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);

// Adds the playing track to `frames` stereo frames at `rate` Hz, advancing
// it (also at volume 0).
void msu1_mix(int16_t* stereo, uint32_t frames, uint32_t rate);
// Adds the track to the S-DSP ring frames written since the last call.
void msu1_mix_dsp_output(Sdsp* dsp);

// The 80-byte block (table in msu1_state.cpp).
void msu1_state(StateStream* s);

// Closes the files (process exit, tests).
void msu1_shutdown();
