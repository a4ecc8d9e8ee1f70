/*
 * Wires input into start-up. It registers the key-map and gamepad-map readers as the config map
 * sink, applies the title descriptor to the key defaults and pad gestures, resets gamepad slots
 * and player words, loads keybinds and opens gamepads.
 */
#include "host/config/config.h"
#include "host/input/gamepad_map.h"
#include "host/input/gamepad_slots.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/input/hotkey_map.h"
#include "host/input/input_players.h"
#include "host/config/keybinds_file.h"
#include "host/loop/loop_startup.h"

namespace {

const ConfigMapSink kSink = {keymap_begin,       keymap_bind_line,       keymap_end,
                             gamepad_map_begin,  gamepad_map_bind_line,  gamepad_map_end};

}  // namespace

// The title defaults are set before the sink is installed, so keymap_end sees them on any read
// that goes through the sink.
void input_startup_key_defaults(const TitleDescriptor* d) {
  // A null descriptor turns off both title options.
  keymap_set_title_defaults(d && d->alt_state_keys, d && d->ingame_launcher);
  config_set_map_sink(&kSink);
}

void input_startup_keymap_dump() {
  if (env_switch("KEYMAP_DUMP")) keymap_dump();
}

void input_startup_gestures(const TitleDescriptor* d) {
  g_loop.rewind_gesture = gesture_parse(g_config.s.rewind_gesture, "rewind", "RewindGesture", "Select+R3");
  // Only titles with an in-game launcher get a launcher gesture. Otherwise it is zeroed, so
  // gesture_update never fires it.
  if (d && d->ingame_launcher)
    g_loop.launcher_gesture = gesture_parse(g_config.s.launcher_gesture, "launcher", "LauncherGesture", "Select+L3");
  else
    g_loop.launcher_gesture = PadGesture{};
}

void input_startup_slots() {
  gamepad_slots_init();
  input_players_reset();
}

void input_startup_keybinds() { keybinds_load(g_host.program_path); }

void input_startup_gamepads() { gamepad_open_all(); }
