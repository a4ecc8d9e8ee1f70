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

// The generated tree: the interrupt handler at $00:8000 in its four M/X forms.
namespace demo_generated {
constexpr uint32_t kNmiEntry = 0x008000;
// Runs of each form that got past the entry checks (index M * 2 + X).
extern uint64_t g_nmi_runs[4];
uint64_t nmi_runs_total();
}  // namespace demo_generated
