#pragma once
// The demo title: Star Catch, an original SNES game built with this runtime.
#include <cstdint>

#include "host/title.h"

extern const TitleDescriptor kDemoTitle;
extern const TitleHooks kDemoHooks;

// The presentation hooks of the descriptor.
void demo_presentation_size(int drawable_w, int drawable_h, int* width, int* height);
void demo_on_frame_end(uint64_t frame_number);
void demo_viewport(int texture_w, int texture_h, int drawable_w, int drawable_h, PictureRect* rect);

// The generated tree (src/gen in the build folder): every routine of the
// ROM in the M/X forms it is entered with, the interrupt handler at $00:8000
// in all four.
namespace demo_generated {
constexpr uint32_t kNmiEntry = 0x008000;
}  // namespace demo_generated
