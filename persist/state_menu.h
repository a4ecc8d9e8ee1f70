#pragma once
// The in-game save-state menu: thirteen slots, three at a time with their
// thumbnails and save times, worked with the pad or the keyboard while the
// game is frozen.
#include <cstdint>

constexpr int kMenuWidth = 512;
constexpr int kMenuHeight = 448;
constexpr int kMenuStatusMax = 47;

// Pad word bits in serial order.
enum : uint16_t {
  kMenuPadB = 1u << 0,
  kMenuPadY = 1u << 1,
  kMenuPadSelect = 1u << 2,
  kMenuPadStart = 1u << 3,
  kMenuPadUp = 1u << 4,
  kMenuPadDown = 1u << 5,
  kMenuPadLeft = 1u << 6,
  kMenuPadRight = 1u << 7,
  kMenuPadA = 1u << 8,
  kMenuPadX = 1u << 9,
  kMenuPadL = 1u << 10,
  kMenuPadR = 1u << 11,
};

// Keys the menu understands besides printable characters.
constexpr int kMenuKeyEscape = 27;
constexpr int kMenuKeyBackspace = 8;

bool state_menu_offer_pad(uint16_t word);  // true when Select+R opened it
void open_state_menu_by_key();
void state_menu_key(int character, bool repeat);
void state_menu_pad(uint16_t word, uint32_t ms);
void close_state_menu();
bool state_menu_open();
bool state_menu_image(const uint32_t** pixels, int* width, int* height);
uint16_t mask_buttons_after_menu(uint16_t word);

// Inspection for tests and the host.
int state_menu_selection();
int state_menu_first_visible();
const char* state_menu_status();
