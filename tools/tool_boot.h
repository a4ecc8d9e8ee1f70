#pragma once
// What the headless tools share: their command line (a ROM, a frame count,
// the tool's own arguments, then --fast and --input), reading the ROM, and
// a fresh console on it that draws into a picture of the tool's own.
#include <cstdint>
#include <vector>

constexpr int kToolPictureWidth = 256;
constexpr int kToolPictureHeight = 224;
constexpr uint32_t kToolRomMax = 64u << 20;

struct ToolArgs {
  const char* rom;
  int frames;
  char** positional;     // the tool's own arguments after the frame count
  int positional_count;
  uint32_t ppu_options;  // kPpuOptNewRenderer with --fast
  uint32_t input;        // --input: the controller word of every frame
};

// Reads "game.sfc frames" and `own` further arguments, then the options
// (unknown ones are passed over). False, after printing the usage line,
// when an argument is missing.
bool tool_parse_args(int argc, char** argv, int own, const char* usage, ToolArgs* out);

// False, with "<tool>: cannot read <path>", when the file cannot be read.
bool tool_read_rom(const char* tool, const char* path, std::vector<uint8_t>* image);

// A fresh console on image (the runtime back at power-on, the plain frame
// hooks named after the tool) whose renderer draws into *picture, a
// 256x224 picture of 0x00RRGGBB pixels. False when the console refuses the
// image. tool_stop_picture detaches the picture again.
bool tool_boot(const char* tool, const std::vector<uint8_t>& image, uint32_t ppu_options,
               std::vector<uint32_t>* picture);
void tool_stop_picture();

// One frame as the host runs it: the frame step, then the picture.
void tool_frame(uint32_t input);

// Writes the picture as PNG; false, with "<tool>: cannot write <path>".
bool tool_write_picture(const char* tool, const char* path, const std::vector<uint32_t>& picture);
