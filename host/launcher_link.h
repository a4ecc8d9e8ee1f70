#pragma once
// The host's side of the launcher: the launcher configuration filled from the
// descriptor and the settings, the start-up decision's call, the in-game
// launcher's call, and the restart into a new process.
#include <cstddef>

struct LaunchOptions;

// Opens the launcher window over the current settings; returns its action
// (0 play, 1 quit, 2 no window / nothing applied) and the chosen ROM.
int host_open_launcher(const char* initial_rom, bool ingame, char* rom_out, size_t cap);

// Makes the main loop's in-game launcher open the launcher window.
void host_link_launcher();

// Starts this executable again with "--launcher"/"--no-launcher", the
// configuration path when one was given, the resume state and the ROM.
// False (with the messages printed and logged) when it could not start.
bool host_restart(const LaunchOptions& options, bool with_launcher, const char* resume_state, const char* rom);
