#include "host/host_state.h"

#include <cstdio>
#include <cstring>

HostState g_host;

void host_state_from_descriptor(const TitleDescriptor* d) {
  g_host.descriptor = d;
  if (d->window_title && *d->window_title)
    snprintf(g_host.window_title, sizeof g_host.window_title, "%s", d->window_title);
  else
    snprintf(g_host.window_title, sizeof g_host.window_title, "%s (Recompiled)", d->display_name);
  if (d->launcher_title && *d->launcher_title)
    snprintf(g_host.launcher_title, sizeof g_host.launcher_title, "%s", d->launcher_title);
  else
    snprintf(g_host.launcher_title, sizeof g_host.launcher_title, "%s \xE2\x80\x94 Launcher",
             d->display_name);
  g_host.frame_rate = d->frame_rate > 0 ? d->frame_rate : kDefaultFrameRate;
  g_host.picture_width = d->width >= 1 ? d->width : 256;
  g_host.picture_height = d->height >= 1 ? d->height : 224;
}

void host_record_fatal_message(const char* message) {
  snprintf(g_host.fatal_message, sizeof g_host.fatal_message, "%s", message);
}
