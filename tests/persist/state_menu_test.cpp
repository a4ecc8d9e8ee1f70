// The save-state menu's controls and the on-screen messages: stepping and
// wrapping, key repeat timing, the chord that must be pressed anew, loading
// an empty slot, saving with a thumbnail, and what the toast, FPS line and
// volume bar show.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "persist/overlay_text.h"
#include "persist/save_state.h"
#include "persist/saves_folder.h"
#include "persist/state_menu.h"
#include "persist/state_slots.h"
#include "persist/state_writer.h"
#include "runtime/frame_driver.h"
#include "snes/state_stream.h"
#include "snes/title_hooks.h"
#include "tests/persist/state_run.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using namespace state_run;
// Fake clocks handed to the overlay in SetUp, so toast expiry and the FPS count move only when a
// test advances them; at a frequency of 1,000,000 the counter counts microseconds.
uint64_t g_now_ms = 0;
uint64_t g_counter = 0;
uint64_t fake_ms() { return g_now_ms; }
uint64_t fake_counter() { return g_counter; }
uint64_t fake_frequency() { return 1000000; }

// With the "save" prefix, slot index 4 is stored as saves/save4.sav and its thumbnail beside it
// with a .thumb suffix, while the messages number slots from 1 ("Slot 5").
const TitleHooks kHooks = {
    .short_name = "menu-test", .run_frame = run_frame, .draw_frame = draw_frame, .state_prefix = "save"};

// Select and R together open the menu and close it again.
constexpr uint16_t kSelectR = kMenuPadSelect | kMenuPadR;

class Menu : public testing::Test {
 protected:
  // Each test starts at 1,000 ms with the menu closed and no buttons held, so no press or mask
  // from an earlier test leaks in.
  void SetUp() override {
    cwd_ = fs::current_path();
    fs::current_path(testsupport::temp_dir("state-menu"));
    g_title_hooks = &kHooks;
    overlay_set_clock({fake_ms, fake_counter, fake_frequency});
    g_now_ms = 1000;
    if (state_menu_open()) close_state_menu();
    state_menu_pad(0, 0);
    mask_buttons_after_menu(0);
    state_menu_offer_pad(0);
  }
  // Closing first keeps a menu left open by a failed assertion out of the next test.
  void TearDown() override {
    if (state_menu_open()) close_state_menu();
    overlay_set_clock({});
    fs::current_path(cwd_);
  }
  // The chord is offered, pressed and released, then a key picks the slot; '1' + slot only reaches
  // slots 0 to 8, so other slots need the quick-slot key or the pad.
  void open_on(int slot) {
    ASSERT_TRUE(state_menu_offer_pad(kSelectR));
    state_menu_pad(kSelectR, 0);
    state_menu_pad(0, 0);
    state_menu_key(slot == kQuickSlot ? 'q' : '1' + slot, false);
    ASSERT_EQ(state_menu_selection(), slot);
  }
  fs::path cwd_;
};

// Up from slot 0 wraps to the quick slot (12), and the list scrolls so the last three rows, from
// 10, are shown; Down must follow a release, so the pad is cleared at 10 ms first.
TEST_F(Menu, StepsWrapAndTheRangeFollows) {
  open_on(0);
  state_menu_pad(kMenuPadUp, 0);
  EXPECT_EQ(state_menu_selection(), kQuickSlot);
  EXPECT_EQ(state_menu_first_visible(), 10) << "the range line reads 11-13 / 13";
  state_menu_pad(0, 10);
  state_menu_pad(kMenuPadDown, 20);
  EXPECT_EQ(state_menu_selection(), 0);
  EXPECT_EQ(state_menu_first_visible(), 0);
}

// A held direction steps on the first press, again 350 ms later, then every 90 ms: holding from
// 1000 gives steps at 1000, 1350, 1440 and 1530.
TEST_F(Menu, HoldingDownStepsAtOnceThenAfter350ThenEvery90) {
  open_on(0);
  struct Step {
    uint32_t ms;
    int selection;
  };
  const Step steps[] = {{1000, 1}, {1200, 1}, {1349, 1}, {1350, 2}, {1439, 2}, {1440, 3}, {1530, 4}};
  for (const Step& s : steps) {
    state_menu_pad(kMenuPadDown, s.ms);
    EXPECT_EQ(state_menu_selection(), s.selection) << "at " << s.ms << " ms";
  }
}

// Buttons held when the menu closes stay masked from the game until released; A, not held at
// closing, passes through, and R comes back only after a frame with it up.
TEST_F(Menu, TheChordHeldThroughClosingMustBePressedAgain) {
  open_on(0);
  state_menu_pad(kSelectR, 10);  // the chord again closes
  EXPECT_FALSE(state_menu_open());
  EXPECT_EQ(mask_buttons_after_menu(kSelectR | kMenuPadA), kMenuPadA) << "held buttons stay hidden from the game";
  EXPECT_FALSE(state_menu_offer_pad(kSelectR)) << "still held: no new press";
  EXPECT_FALSE(state_menu_offer_pad(kMenuPadR));
  EXPECT_EQ(mask_buttons_after_menu(kMenuPadR), 0) << "R is still held since closing";
  EXPECT_EQ(mask_buttons_after_menu(0), 0);
  EXPECT_EQ(mask_buttons_after_menu(kMenuPadR), kMenuPadR) << "released and pressed again: the game sees it";
  EXPECT_TRUE(state_menu_offer_pad(kSelectR));
}

// Keys 1 to 9, 0, '-' and '=' pick slots 0 to 11 and 'q' the quick slot; a key marked as a repeat
// changes nothing.
TEST_F(Menu, KeysSelectSlotsAndEscapeCloses) {
  open_on(0);
  const std::pair<int, int> keys[] = {{'5', 4}, {'0', 9}, {'-', 10}, {'=', 11}, {'q', 12}, {'1', 0}};
  for (auto [key, slot] : keys) {
    state_menu_key(key, false);
    EXPECT_EQ(state_menu_selection(), slot) << char(key);
  }
  state_menu_key('5', true);
  EXPECT_EQ(state_menu_selection(), 0) << "key repeats are ignored";
  state_menu_key(kMenuKeyEscape, false);
  EXPECT_FALSE(state_menu_open());
}

// The picture is a multiplicative hash of the pixel index masked to 24 bits, so every pixel
// differs and carries no alpha byte.
TEST_F(Menu, SavingAndLoadingSlotsFromTheMenu) {
  Bytes image = testsupport::read_file(testsupport::rom_path("frame_nmi.sfc"));
  ASSERT_TRUE(runtime_fresh_console(image.data(), image.size(), &kHooks));
  for (int i = 0; i < 5; i++) frame_step(0);
  std::vector<uint32_t> picture(256 * 224);
  for (size_t i = 0; i < picture.size(); i++) picture[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
  offer_latest_frame(picture.data(), 256, 224);

  open_on(4);
  // Loading an empty slot keeps the menu open and reports it both in the menu and as a toast.
  state_menu_pad(kMenuPadA, 100);
  EXPECT_TRUE(state_menu_open());
  EXPECT_STREQ(state_menu_status(), "SLOT 05 IS EMPTY");
  EXPECT_STREQ(toast_text(), "Slot 5 empty");

  // The release before X makes it a new press; without it X would not count.
  state_menu_pad(0, 110);
  state_menu_pad(kMenuPadX, 120);
  EXPECT_STREQ(state_menu_status(), "SAVED SLOT 05");
  EXPECT_STREQ(toast_text(), "Slot 5 saved");
  state_writer_wait();  // the slot file reaches the disk behind the game
  EXPECT_TRUE(fs::exists("saves/save4.sav"));
  ASSERT_NE(slot_thumbnail(4), nullptr);
  uint32_t expected[kThumbWidth * kThumbHeight];
  scale_thumbnail(picture.data(), 256, 224, expected);
  EXPECT_EQ(memcmp(slot_thumbnail(4), expected, sizeof expected), 0);
  // The thumbnail gets an opaque alpha byte though the offered pixels had none.
  EXPECT_EQ(slot_thumbnail(4)[0] >> 24, 0xFFu);

  uint8_t kept = g_ram[0x10];
  g_ram[0x10] ^= 0xFF;
  // Flipping a work RAM byte after the save shows that the load brings the saved value back.
  state_menu_pad(0, 130);
  state_menu_pad(kMenuPadA, 140);
  EXPECT_FALSE(state_menu_open()) << "a successful load closes the menu";
  EXPECT_EQ(g_ram[0x10], kept);
  EXPECT_STREQ(toast_text(), "Slot 5 loaded");
}

// The offered picture is only scaled when a thumbnail is made; what the menu
// saves must still be the picture the game stopped on, though its buffer is
// drawn over while the menu is open.
TEST_F(Menu, TheThumbnailIsThePictureTheGameStoppedOn) {
  // The expected thumbnail is scaled from the first picture before the buffer is overwritten with
  // a flat colour while the menu is open.
  Bytes image = testsupport::read_file(testsupport::rom_path("frame_nmi.sfc"));
  ASSERT_TRUE(runtime_fresh_console(image.data(), image.size(), &kHooks));
  frame_step(0);
  std::vector<uint32_t> picture(256 * 224);
  for (size_t i = 0; i < picture.size(); i++) picture[i] = uint32_t(i * 40503u) & 0xFFFFFF;
  uint32_t expected[kThumbWidth * kThumbHeight];
  scale_thumbnail(picture.data(), 256, 224, expected);
  offer_latest_frame(picture.data(), 256, 224);

  open_on(3);
  for (uint32_t& p : picture) p = 0x123456;
  offer_latest_frame(picture.data(), 256, 224);  // refused while the menu is open
  state_menu_pad(kMenuPadX, 10);
  ASSERT_STREQ(state_menu_status(), "SAVED SLOT 04");
  state_writer_wait();
  ASSERT_NE(slot_thumbnail(3), nullptr);
  EXPECT_EQ(memcmp(slot_thumbnail(3), expected, sizeof expected), 0);
}

// A thumbnail file is "STHB", a 32-bit width and height, then 4 bytes a pixel; here only 128 by
// 112 with every pixel present is accepted, and a wrong width is refused though the byte count is
// right.
TEST_F(Menu, ThumbnailFilesAreCheckedWhenRead) {
  fs::create_directories("saves");
  struct Case {
    const char* what;
    uint32_t width, height;
    size_t pixels;
    bool present;
  };
  const Case cases[] = {{"whole", 128, 112, 128 * 112, true},
                        {"width 127", 127, 112, 128 * 112, false},
                        {"one pixel short", 128, 112, 128 * 112 - 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file(12 + c.pixels * 4, 0x40);
    memcpy(file.data(), "STHB", 4);
    state_put32(file.data() + 4, c.width);
    state_put32(file.data() + 8, c.height);
    FILE* f = fopen("saves/save2.sav.thumb", "wb");
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    read_slot_thumbnails();
    EXPECT_EQ(slot_thumbnail(2) != nullptr, c.present);
  }
}

// A duration of 0 gives 2,000 ms, so the toast shows at 1,999 ms and is gone at 2,000; its image
// is 8 plus 16 pixels per character wide.
TEST_F(Menu, ToastFpsLineAndVolumeBar) {
  show_toast("Hello", 0);
  g_now_ms += 1999;
  EXPECT_STREQ(toast_text(), "Hello") << "0 ms means 2,000";
  const uint32_t* px;
  int w, h;
  ASSERT_TRUE(toast_image(&px, &w, &h));
  EXPECT_EQ(w, 8 + 16 * 5);
  EXPECT_EQ(h, 24);
  g_now_ms += 1;
  EXPECT_STREQ(toast_text(), "");

  set_fps_display(true);
  // 70 ticks of 16,667 µs each settle the count at 60 a second.
  for (int i = 0; i < 70; i++) {
    g_counter += 16667;  // 60 frames a second at a 1 MHz counter
    fps_tick();
  }
  set_turbo_display(true);
  EXPECT_STREQ(overlay_line_text(), "60 FPS  TURBO");
  show_toast("Slot 1 saved", 0);
  ASSERT_TRUE(toast_image(&px, &w, &h));
  // With the FPS line above it the image grows from 24 to 42 rows.
  EXPECT_EQ(h, 42) << "line and toast together";
  set_turbo_display(false);
  set_fps_display(false);
  EXPECT_STREQ(overlay_line_text(), "");

  // Row 4 sits near the top of the track and row 131 near its bottom; both sample column 30, which
  // lies inside it.
  set_volume_overlay(100);
  ASSERT_TRUE(volume_overlay_image(&px, &w, &h));
  ASSERT_EQ(w, kVolumeWidth);
  EXPECT_EQ(px[4 * w + 30], 0xFFFFFFFFu) << "full volume fills the track to the top";
  set_volume_overlay(0);
  ASSERT_TRUE(volume_overlay_image(&px, &w, &h));
  EXPECT_EQ(px[131 * w + 30], 0xFF505050u) << "nothing filled at volume 0";
  set_volume_overlay(150);
  ASSERT_TRUE(volume_overlay_image(&px, &w, &h));
  EXPECT_EQ(px[4 * w + 30], 0xFFFFFFFFu) << "clamped to 100";
  // The bar disappears once kVolumeShowMs have passed since the last change.
  g_now_ms += kVolumeShowMs;
  EXPECT_FALSE(volume_overlay_image(&px, &w, &h));
}

}  // namespace
