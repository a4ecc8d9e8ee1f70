// The generic title: no digest, so any ROM is accepted and runs on the
// interpreter floor.
#include "host/title.h"
#include "runtime/frame_driver.h"
#include "snes/ppu/ppu.h"

namespace {

const TitleHooks kPlayerHooks = {
    .short_name = "player",
    .run_frame = run_frame,
    .draw_frame = draw_frame,
    .state_prefix = "player",
    .reset_program = frame_reset_program,
};

}  // namespace

extern const TitleDescriptor kPlayerTitle = {
    .display_name = "Talvor Player",
    .window_title = "Talvor",
    .version = "0.1.0",
    .sram_path = "saves/save.srm",
    .game_info = &kPlayerHooks,
    .players = 2,
    .launcher_flag_a = 1,
    .launcher_flag_b = 0,
    .offer_display_aspect = 1,
    .offer_shaders = 1,
    .ingame_launcher = 1,
};
