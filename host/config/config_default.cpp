// The text of a new config.ini: every setting a player is likely to change,
// each group explained where it stands.
#include <string>

#include "host/config/config.h"

namespace {

// The generated text is cut to this many characters.
constexpr size_t kDefaultTextMax = 2112;

// kHead stops in the middle of [KeyMap]. One of the two state-key blocks and kTail continue that
// section, so each piece has to end with a newline for the joins to produce whole lines.
const char kHead[] =
    "# Settings of this game. Lines starting with # are comments.\n"
    "\n"
    "[General]\n"
    "# Autosave = 1 saves into slot 0 when you quit and loads it at the next start.\n"
    "Autosave = 0\n"
    "# DisableFrameDelay = 1 helps when the display runs at exactly 60 Hz.\n"
    "DisableFrameDelay = 0\n"
    "\n"
    "[Graphics]\n"
    "# WindowSize = Auto, or a fixed size such as 1280x720.\n"
    "WindowSize = Auto\n"
    "# 0 windowed, 1 desktop fullscreen, 2 fullscreen with a mode change.\n"
    "Fullscreen = 0\n"
    "# Window size as a multiple of the picture, in percentage steps.\n"
    "WindowScale = 3\n"
    "# The optimised picture processor.\n"
    "NewRenderer = 1\n"
    "# Stretch to the window, giving up the aspect ratio.\n"
    "IgnoreAspectRatio = 0\n"
    "# Remove the per-line sprite limits.\n"
    "NoSpriteLimits = 1\n"
    "\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "# 0..100; the volume keys move it in 5% steps and show a bar.\n"
    "Volume = 100\n"
    "AudioFreq = 32000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 2048\n"
    "\n"
    "[KeyMap]\n"
    "# System shortcuts. The 12 controller buttons live in keybinds.ini\n"
    "# next to the executable.\n"
    "Fullscreen = Alt+Return\n"
    "Reset = Ctrl+r\n"
    "Pause = Shift+p\n"
    "PauseDimmed = p\n"
    "Turbo = Tab\n"
    "WindowBigger = Ctrl+Up\n"
    "WindowSmaller = Ctrl+Down\n"
    "VolumeUp = Keypad +\n"
    "VolumeDown = Keypad -\n"
    "DisplayPerf = f\n"
    "ToggleRenderer = r\n";

// The standard layout: F11 opens the state menu, F12 rewinds, and F1..F10 load slots 1 to 10.
const char kStateKeys[] =
    "SaveStateMenu = F11\n"
    "Rewind = F12\n"
    "Load =       F1,      F2,      F3,      F4,      F5,      F6,      F7,      F8,      F9,      F10\n";

// The alternative layout moves the state menu and rewind to F7 and F8, so slots 7 and 8 load from
// F11 and F12 instead.
const char kAltStateKeys[] =
    "SaveStateMenu = F7\n"
    "Rewind = F8\n"
    "Load = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n";

// Ends [KeyMap] with the Save row, which matches Load slot for slot with Shift, then writes the
// whole [GamepadMap]. Each Controls row lists 12 buttons in the order given by its comment.
const char kTail[] =
    "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10\n"
    "\n"
    "[GamepadMap]\n"
    "# Switch a player's gamepad slot off to force keyboard-only input.\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "# Order: Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R.\n"
    "# Lb/Rb (L1/R1) are the shoulders, L2/R2 the triggers.\n"
    "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";

}  // namespace

// A title's own default text is returned as given, without the length cap.
const char* config_default_text() {
  if (g_config.default_config) return g_config.default_config;
  // The static string keeps the returned pointer valid after the call; the next call reassigns it.
  static std::string text;
  // Rebuilt on each call, so the result follows the current value of alt_state_keys.
  text = std::string(kHead) + (g_config.alt_state_keys ? kAltStateKeys : kStateKeys) + kTail;
  if (text.size() > kDefaultTextMax) text.resize(kDefaultTextMax);
  return text.c_str();
}
