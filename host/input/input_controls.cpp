/*
 * Resolves [KeyMap] control names to ranges of command ids, and turns a player-control command id
 * back into a player and a controller-word bit. Players 1 and 2 take ids 1–24 in one block and
 * players 3–8 take 81–152, so control_first_id and control_player both split on that gap. Within
 * each 12-id block, kControlBits gives the bit for each position. pad_cancel_opposites is applied
 * later to the combined word of a player.
 */
#include "host/input/input_controls.h"

#include <strings.h>

const uint16_t kControlBits[kControlsPerPlayer] = {kPadUp,    kPadDown, kPadLeft, kPadRight, kPadSelect, kPadStart,
                                                    kPadA,     kPadB,    kPadX,    kPadY,     kPadL,      kPadR};

// Players 4–8 have no enum names, so their first ids are computed in steps of 12 from
// kCmdControlsP3; Load and Save each span 20 slot ids.
const ControlName kControlNames[kControlNameCount] = {
    {"Controls", kCmdControls, 12},
    {"ControlsP2", kCmdControlsP2, 12},
    {"ControlsP3", kCmdControlsP3, 12},
    {"ControlsP4", kCmdControlsP3 + 12, 12},
    {"ControlsP5", kCmdControlsP3 + 24, 12},
    {"ControlsP6", kCmdControlsP3 + 36, 12},
    {"ControlsP7", kCmdControlsP3 + 48, 12},
    {"ControlsP8", kCmdControlsP3 + 60, 12},
    {"Load", kCmdLoad, kStateSlotKeys},
    {"Save", kCmdSave, kStateSlotKeys},
    {"Fullscreen", kCmdFullscreen, 1},
    {"Reset", kCmdReset, 1},
    {"Pause", kCmdPause, 1},
    {"PauseDimmed", kCmdPauseDimmed, 1},
    {"Turbo", kCmdTurbo, 1},
    {"WindowBigger", kCmdWindowBigger, 1},
    {"WindowSmaller", kCmdWindowSmaller, 1},
    {"DisplayPerf", kCmdDisplayPerf, 1},
    {"ToggleRenderer", kCmdToggleRenderer, 1},
    {"ToggleWidescreen", kCmdToggleWidescreen, 1},
    {"VolumeUp", kCmdVolumeUp, 1},
    {"VolumeDown", kCmdVolumeDown, 1},
    {"SaveStateMenu", kCmdSaveStateMenu, 1},
    {"Rewind", kCmdRewind, 1},
    {"Screenshot", kCmdScreenshot, 1},
    {"OpenLauncher", kCmdOpenLauncher, 1},
    {"ToggleVSync", kCmdToggleVSync, 1},
    {"ToggleFrameBlend", kCmdToggleFrameBlend, 1},
    {"ToggleRunAhead", kCmdToggleRunAhead, 1},
};

// Linear scan, case-insensitive; the first matching entry wins.
int control_find(const char* name) {
  for (int i = 0; i < kControlNameCount; i++)
    if (strcasecmp(name, kControlNames[i].name) == 0) return i;
  return -1;
}

int control_first_id(int player) {
  if (player == 0) return kCmdControls;
  if (player == 1) return kCmdControlsP2;
  // Example: player 2 (the third player) gets 81, and player 7 gets 81 + 5*12 = 141, so its ids
  // run 141..152. There is no range check on player.
  return kCmdControlsP3 + (player - 2) * kControlsPerPlayer;
}

int control_player(int command, uint16_t* bit) {
  int player = -1, index = 0;
  // Ids 1..24 cover players 1 and 2 because kCmdControlsP2 directly follows player 1's 12 ids.
  // Example: 14 gives player 1 (the second player) at index 1, which is kPadDown.
  if (command >= kCmdControls && command < kCmdControlsP2 + kControlsPerPlayer) {
    player = (command - kCmdControls) / kControlsPerPlayer;
    index = (command - kCmdControls) % kControlsPerPlayer;
  } else if (command >= kCmdControlsP3 && command < kCmdControlsP3 + 6 * kControlsPerPlayer) {
    player = 2 + (command - kCmdControlsP3) / kControlsPerPlayer;
    index = (command - kCmdControlsP3) % kControlsPerPlayer;
  }
  // Hotkeys and ids outside both blocks report bit 0 along with -1.
  if (bit) *bit = player < 0 ? 0 : kControlBits[index];
  return player;
}

// A pair is cleared only when both of its directions are set. Example: Up+Down+Left becomes Left.
uint16_t pad_cancel_opposites(uint16_t word) {
  if ((word & (kPadUp | kPadDown)) == (kPadUp | kPadDown)) word &= uint16_t(~(kPadUp | kPadDown));
  if ((word & (kPadLeft | kPadRight)) == (kPadLeft | kPadRight)) word &= uint16_t(~(kPadLeft | kPadRight));
  return word;
}
