// The frozen overlays: while the save-state browser or the rewind filmstrip
// is open no frame runs, audio is paused, and the loop only pumps events and
// draws the overlay.
#include <SDL3/SDL.h>

#include "host/input/gamepad_slots.h"
#include "host/input/hotkey_map.h"
#include "host/host_log.h"
#include "host/input/input_players.h"
#include "host/loop/loop.h"
#include "host/loop/loop_hooks.h"
#include "host/video/video.h"

namespace {

constexpr uint32_t kOverlaySleepMs = 8;
constexpr uint32_t kRepeatFirstMs = 350;
constexpr uint32_t kRepeatNextMs = 90;

uint16_t held_player1() {
  int key_count = 0;
  const bool* keys = SDL_GetKeyboardState(&key_count);
  input_read_keyboard(keys, key_count);
  return input_player_word(0, false);
}

// Player-1 controls bound in the key map still work while frozen.
void key_control(const SDL_Event& e) {
  int command = keymap_command(e.key.key, e.key.mod);
  if (command >= kCmdControls && command < kCmdControls + kControlsPerPlayer)
    input_key_control(command, e.type == SDL_EVENT_KEY_DOWN);
}

// The filmstrip's keys as pad bits: Escape backs out like B, Enter and Space
// commit like A.
uint16_t filmstrip_key_bits(SDL_Keycode k) {
  switch (k) {
    case SDLK_ESCAPE: return kPadB;
    case SDLK_RETURN:
    case SDLK_SPACE: return kPadA;
    case SDLK_LEFT: return kPadLeft;
    case SDLK_RIGHT: return kPadRight;
    default: return 0;
  }
}

}  // namespace

void loop_freeze_begin() {
  g_loop.frozen = true;
  g_gamepads.guest_frozen = true;
  if (g_loop_audio.pause) g_loop_audio.pause(true);
}

void loop_freeze_end() {
  g_loop.frozen = false;
  g_gamepads.guest_frozen = false;
  if (g_loop_audio.resync) g_loop_audio.resync();
  if (!g_loop.paused && g_loop_audio.pause) g_loop_audio.pause(false);
  g_loop.audio_paused = g_loop.paused;
  g_loop.latch_p1 |= held_player1();
  g_loop.resync = true;
}

void loop_browser_freeze() {
  host_log("save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
  loop_freeze_begin();
  uint32_t pumps = 0;
  while (g_loop_menu.is_open && g_loop_menu.is_open()) {
    pumps++;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (gamepad_handle_event(&e)) continue;
      if (e.type == SDL_EVENT_QUIT) {
        if (g_loop_menu.close) g_loop_menu.close();
        loop_stop("SDL_QUIT event");
      } else if (e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_KEY_UP) {
        if (e.type == SDL_EVENT_KEY_DOWN && g_loop_menu.key) g_loop_menu.key(int(e.key.key), e.key.repeat);
        key_control(e);
      }
    }
    if (!(g_loop_menu.is_open && g_loop_menu.is_open())) break;
    if (g_loop_menu.pad) g_loop_menu.pad(held_player1(), g_loop.clock.ticks_ms());
    const uint32_t* page = nullptr;
    int w = 0, h = 0;
    if (g_loop_menu.image && g_loop_menu.image(&page, &w, &h)) video_present_overlay(page, w, h, false);
    g_loop.clock.sleep_ms(kOverlaySleepMs);
    if (!g_loop_menu.close) break;  // a browser that cannot close would hold the loop forever
  }
  host_log("save-state browser CLOSED after %u pumps - guest resuming", pumps);
  loop_post_load();
  loop_freeze_end();
}

void loop_rewind_freeze() {
  if (!g_loop_rewind.open_browser || !g_loop_rewind.open_browser()) return;
  host_log("rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter "
           "commits)");
  loop_freeze_begin();
  uint32_t pumps = 0;
  uint16_t previous = held_player1();
  uint16_t key_word = 0;
  int held_direction = 0;
  uint32_t next_repeat = 0;
  auto browsing = [] { return g_loop_rewind.browsing && g_loop_rewind.browsing(); };
  // One word for pads and keyboard: an arrow key reaches it both as its key
  // event and through the keyboard's bound keys, and must still step once.
  auto act = [&](uint16_t word, uint32_t ms) {
    uint16_t pressed = uint16_t(word & ~previous);
    previous = word;
    if (pressed & kPadA) {
      if (g_loop_rewind.commit) g_loop_rewind.commit();
    } else if (pressed & kPadB) {
      if (g_loop_rewind.cancel) g_loop_rewind.cancel();
    } else {
      int direction = word & kPadLeft ? -1 : word & kPadRight ? 1 : 0;
      if (direction != held_direction) {
        held_direction = direction;
        if (direction && g_loop_rewind.step) g_loop_rewind.step(direction);
        next_repeat = ms + kRepeatFirstMs;
      } else if (direction && ms >= next_repeat) {
        if (g_loop_rewind.step) g_loop_rewind.step(direction);
        next_repeat = ms + kRepeatNextMs;
      }
    }
  };
  while (browsing()) {
    pumps++;
    SDL_Event e;
    while (SDL_PollEvent(&e) && browsing()) {
      if (gamepad_handle_event(&e)) continue;
      if (e.type == SDL_EVENT_QUIT) {
        if (g_loop_rewind.cancel) g_loop_rewind.cancel();
        loop_stop("SDL_QUIT event");
      } else if (e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_KEY_UP) {
        uint16_t bits = filmstrip_key_bits(e.key.key);
        if (!bits) continue;
        key_word = e.type == SDL_EVENT_KEY_DOWN ? uint16_t(key_word | bits) : uint16_t(key_word & ~bits);
        // Each key acts in the order it came, so Right then Escape steps and
        // then backs out.
        act(uint16_t(held_player1() | key_word), g_loop.clock.ticks_ms());
      }
    }
    if (!browsing()) break;
    act(uint16_t(held_player1() | key_word), g_loop.clock.ticks_ms());
    const uint32_t* strip = nullptr;
    int w = 0, h = 0;
    if (browsing() && g_loop_rewind.overlay && g_loop_rewind.overlay(&strip, &w, &h))
      video_present_overlay(strip, w, h, true);
    g_loop.clock.sleep_ms(kOverlaySleepMs);
    if (!g_loop_rewind.cancel) break;
  }
  host_log("rewind filmstrip CLOSED after %u pumps - guest resuming", pumps);
  if (g_loop_states.generation) g_loop.generation = g_loop_states.generation();
  loop_post_load();
  loop_freeze_end();
}
