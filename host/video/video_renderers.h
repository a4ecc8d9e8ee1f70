#pragma once
// The renderer choice offered in the launcher and stored as [Graphics]
// Renderer: "auto", "opengl", then the SDL render drivers of this build.
#include "host/config/config.h"

constexpr int kRendererListMax = 12;

struct RendererEntry {
  char name[kRendererNameMax + 1];     // internal name
  char display[kRendererNameMax + 1];  // shown to the player
};

// Built once on first use.
int renderer_list(const RendererEntry** entries);
// Builds the list from driver names (SDL's order); for tests and the first use.
int renderer_list_build(const char* const* drivers, int count, RendererEntry* out);
// The list index of the configured choice (Renderer, else OutputMethod).
int renderer_resolve_choice();
// Stores the choice and selects the presenter it implies.
void renderer_apply_choice(int index);
