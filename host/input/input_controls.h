#pragma once
// The control table: the command ids that keys, gamepad buttons and scripts
// produce, and the 12-button controller word they end up in.
#include <cstdint>

// Controller word, one bit per button.
enum : uint16_t {
  kPadB = 1u << 0,
  kPadY = 1u << 1,
  kPadSelect = 1u << 2,
  kPadStart = 1u << 3,
  kPadUp = 1u << 4,
  kPadDown = 1u << 5,
  kPadLeft = 1u << 6,
  kPadRight = 1u << 7,
  kPadA = 1u << 8,
  kPadX = 1u << 9,
  kPadL = 1u << 10,
  kPadR = 1u << 11,
};
constexpr uint16_t kPadMask = 0x0FFF;
constexpr uint16_t kPadDirections = kPadUp | kPadDown | kPadLeft | kPadRight;
constexpr int kPlayers = 8;
constexpr int kControlsPerPlayer = 12;

// Bits of the 12 controls in table order: Up, Down, Left, Right, Select,
// Start, A, B, X, Y, L, R.
extern const uint16_t kControlBits[kControlsPerPlayer];

// Command ids.
enum : int {
  kCmdNone = 0,
  kCmdControls = 1,     // player 1, 12 ids
  kCmdControlsP2 = 13,  // player 2, 12 ids
  kCmdLoad = 25,        // 20 ids
  kCmdSave = 45,        // 20 ids
  kCmdFullscreen = 65,
  kCmdReset = 66,
  kCmdPause = 67,
  kCmdPauseDimmed = 68,
  kCmdTurbo = 69,
  kCmdWindowBigger = 70,
  kCmdWindowSmaller = 71,
  kCmdDisplayPerf = 72,
  kCmdToggleRenderer = 73,
  kCmdToggleWidescreen = 74,
  kCmdVolumeUp = 75,
  kCmdVolumeDown = 76,
  kCmdSaveStateMenu = 77,
  kCmdRewind = 78,
  kCmdScreenshot = 79,
  kCmdOpenLauncher = 80,
  kCmdControlsP3 = 81,  // players 3-8, 12 ids each, up to 152
  kCmdToggleVSync = 153,
  kCmdToggleFrameBlend = 154,
  kCmdToggleRunAhead = 155,
  kCmdCount = 156,
};
constexpr int kStateSlotKeys = 20;

struct ControlName {
  const char* name;
  int first_id;
  int count;
};
constexpr int kControlNameCount = 29;
extern const ControlName kControlNames[kControlNameCount];

// Index into kControlNames of a name (compared without regard to case), or -1.
int control_find(const char* name);
// The player (0..7) and button bit a command id stands for, or -1 for hotkeys.
int control_player(int command, uint16_t* bit);
// First command id of a player's 12 controls.
int control_first_id(int player);
// Cancels opposite directions of one controller word.
uint16_t pad_cancel_opposites(uint16_t word);
