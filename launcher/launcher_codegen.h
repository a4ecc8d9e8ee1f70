#pragma once
// The page's "Rebuild" tab: regenerates the title's sources from the chosen
// ROM and schedules the rebuild, with the generator's progress on a bar.
#include "launcher/launcher_view.h"

bool launcher_codegen_offered(const LauncherView* view);
void launcher_codegen_tab(LauncherPage* page, LauncherView* view);
// The tab's last status line (tests read it).
const char* launcher_codegen_status();
