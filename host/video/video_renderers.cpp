/*
 * Builds and caches the renderer list shown to the player and maps the stored choice to and from
 * it. The list holds Auto and OpenGL first, then the SDL render drivers reported at run time.
 * renderer_resolve_choice turns the configuration into a list index, and renderer_apply_choice
 * writes an index back into the configuration and, for a named SDL driver, sets SDL's
 * render-driver hint.
 */
#include "host/video/video_renderers.h"

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_render.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "host/config/config.h"
#include "host/host_log.h"

namespace {

RendererEntry g_list[kRendererListMax];
int g_count = 0;
bool g_built = false;

struct DisplayName {
  const char* driver;
  const char* display;
};
const DisplayName kDisplayNames[] = {
    {"direct3d", "Direct3D 9"}, {"direct3d11", "Direct3D 11"}, {"direct3d12", "Direct3D 12"}, {"vulkan", "Vulkan"},
    {"metal", "Metal"},         {"gpu", "SDL3_GPU"},          {"software", "Software"},
};

void set_entry(RendererEntry* e, const char* name, const char* display) {
  snprintf(e->name, sizeof e->name, "%s", name);
  snprintf(e->display, sizeof e->display, "%s", display);
}

}  // namespace

int renderer_list_build(const char* const* drivers, int count, RendererEntry* out) {
  int n = 0;
  set_entry(&out[n++], "auto", "Auto");
  set_entry(&out[n++], "opengl", "OpenGL");
  // Stops at kRendererListMax entries; later drivers are dropped.
  for (int i = 0; i < count && n < kRendererListMax; i++) {
    const char* d = drivers[i];
    // Null names and the GL-family drivers are skipped, so the fixed "opengl" entry is the only GL
    // choice.
    if (!d || strcmp(d, "opengl") == 0 || strcmp(d, "opengles2") == 0 || strcmp(d, "opengles") == 0) continue;
    const char* display = d;
    // Drivers without a mapping show their SDL name.
    for (const DisplayName& m : kDisplayNames)
      if (strcmp(d, m.driver) == 0) display = m.display;
    set_entry(&out[n++], d, display);
  }
  return n;
}

int renderer_list(const RendererEntry** entries) {
  if (!g_built) {
    const char* drivers[64];
    int count = SDL_GetNumRenderDrivers();
    // At most 64 driver names are read, and a negative count, SDL's error result, gives none.
    if (count > 64) count = 64;
    for (int i = 0; i < count; i++) drivers[i] = SDL_GetRenderDriver(i);
    g_count = renderer_list_build(drivers, count < 0 ? 0 : count, g_list);
    g_built = true;
  }
  *entries = g_list;
  return g_count;
}

int renderer_resolve_choice() {
  const ConfigSettings& s = g_config.s;
  // A non-empty Renderer wins; otherwise OutputMethod picks opengl, software or auto.
  const char* want = s.renderer[0]                          ? s.renderer
                     : s.output_method == kOutputOpenGL       ? "opengl"
                     : s.output_method == kOutputSdlSoftware ? "software"
                                                              : "auto";
  const RendererEntry* list;
  int n = renderer_list(&list);
  for (int i = 0; i < n; i++)
    if (strcasecmp(list[i].name, want) == 0) return i;
  if (strcasecmp(want, "auto") != 0)
    printf("[video] Renderer '%s' is not available in this build; using Auto\n", want);
  return 0;
}

void renderer_apply_choice(int index) {
  const RendererEntry* list;
  int n = renderer_list(&list);
  // Out-of-range indexes fall back to Auto.
  if (index < 0 || index >= n) index = 0;
  const char* name = list[index].name;
  ConfigSettings& s = g_config.s;
  snprintf(s.renderer, sizeof s.renderer, "%s", name);
  if (strcmp(name, "opengl") == 0) {
    s.output_method = kOutputOpenGL;
  } else if (strcmp(name, "software") == 0) {
    s.output_method = kOutputSdlSoftware;
  } else {
    s.output_method = kOutputSdl;
    // Auto sets no hint and leaves the driver to SDL.
    if (strcmp(name, "auto") != 0) {
      SDL_SetHint(SDL_HINT_RENDER_DRIVER, name);
      host_log("renderer request: %s ([Graphics] Renderer)", name);
    }
  }
}
