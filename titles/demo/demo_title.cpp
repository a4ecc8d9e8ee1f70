// The demo's descriptor and hook record. Its digests come from the ROM this
// build assembled; its presentation modes widen the picture with black side
// columns rather than drawing more of the playfield.
#include <cmath>

#include "demo_rom_digest.h"
#include "host/config/config.h"
#include "runtime/frame_driver.h"
#include "snes/ppu/ppu.h"
#include "snes/snes.h"
#include "titles/demo/demo_title.h"

namespace {

// "talvor-" and the eight digits of the ROM's CRC-32.
constexpr auto mod_game_id() {
  // The array is wrapped in a struct so the constexpr function can return it by value. Its 16
  // bytes hold 7 prefix characters, 8 digits and the zero that t{} leaves at the end.
  struct Text {
    char s[16];
  } t{};
  const char prefix[] = "talvor-";
  int n = 0;
  for (; prefix[n]; n++) t.s[n] = prefix[n];
  // At this point n is 7, so the first eight characters of kDemoRomCrc32 fill t.s[7..14].
  for (int i = 0; i < 8; i++) t.s[n + i] = kDemoRomCrc32[i];
  return t;
}
// The value is built at compile time and has static storage, so the descriptor can keep a pointer
// to its .s.
constexpr auto kModGameId = mod_game_id();

// The position of each label is the display_aspect value the hooks below test for. Entry 3 takes
// the whole-drawable branch of demo_viewport.
const char* const kModes[] = {
    "4:3 (Original Cl\xC3\xA1sico)",
    "16:9 Panor\xC3\xA1mico (Hack FOV)",
    "16:10 Panor\xC3\xA1mico (Steam Deck)",
    "Pantalla Completa (Estirado)",
};

int mode() { return g_config.s.display_aspect; }

}  // namespace

// The widths add side columns to the 256-pixel picture: 384 = 256 + 2×64 and 352 = 256 + 2×48.
// These match the margins set in demo_on_frame_end.
void demo_presentation_size(int, int, int* width, int* height) {
  int m = mode();
  *width = m == 1 ? 384 : m == 2 ? 352 : 256;
  *height = 224;
}

void demo_on_frame_end(uint64_t) {
  Ppu* ppu = g_snes.ppu;
  if (!ppu) return;
  ppu_set_pal(ppu, false);
  int m = mode();
  // Margins are applied only for modes 1 and 2, and only while ignore_aspect_ratio is off. Every
  // other case resets widescreen to 0.
  if (!g_config.s.ignore_aspect_ratio && (m == 1 || m == 2))
    ppu_set_margin(ppu, m == 1 ? 64 : 48);
  else
    ppu_set_widescreen(ppu, 0);
}

void demo_viewport(int, int, int drawable_w, int drawable_h, PictureRect* rect) {
  int m = mode();
  // Mode 3, or any value out of range, fills the whole drawable, clamped to at least 1×1.
  if (m < 0 || m > 2) {
    *rect = {0, 0, drawable_w < 1 ? 1 : drawable_w, drawable_h < 1 ? 1 : drawable_h};
    return;
  }
  const double aspects[] = {1.3333333333333333, 1.7777777777777777, 1.6};
  double aspect = aspects[m];
  int w = drawable_w, h = drawable_h;
  // Example: a 1280×720 drawable in mode 0 has a ratio of 1.78, which is wider than 1.33. So w =
  // lround(720×1.333) = 960 and h = 720, giving rect {160, 0, 960, 720}. A zero height takes the
  // else branch and is then clamped.
  if (drawable_h > 0 && aspect < double(drawable_w) / drawable_h)
    w = int(std::lround(drawable_h * aspect));
  else
    h = int(std::lround(drawable_w / aspect));
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  *rect = {(drawable_w - w) / 2, (drawable_h - h) / 2, w, h};
}

extern const TitleHooks kDemoHooks = {
    .short_name = "starcatch",
    .run_frame = run_frame,
    .draw_frame = draw_frame,
    .state_prefix = "save",
    .reset_program = frame_reset_program,
};

extern const TitleDescriptor kDemoTitle = {
    .display_name = "Star Catch",
    .region = "USA",
    .rom_file_name = TALVOR_DEMO_ROM_NAME,
    .rom_sha256 = kDemoRomSha256,
    .rom_crc32 = kDemoRomCrc32,
    .mod_game_id = kModGameId.s,
    .version = "1.0.0",
    .sram_path = "saves/save.srm",
    .game_info = &kDemoHooks,
    .players = 2,
    .launcher_flag_a = 1,
    .launcher_flag_b = 0,
    .widescreen = 1,
    .alt_state_keys = 0,
    .offer_display_aspect = 1,
    .offer_shaders = 1,
    .presentation_size = demo_presentation_size,
    .on_frame_end = demo_on_frame_end,
    .viewport = demo_viewport,
    .presentation_modes = kModes,
    .presentation_mode_count = 4,
    .presentation_mode_label = "Modo de Pantalla",
    .presentation_mode_help =
        "4:3 clasico original, 16:9 Panoramico, 16:10 Steam Deck o Pantalla Completa estirada.",
    .ingame_launcher = 1,
};
