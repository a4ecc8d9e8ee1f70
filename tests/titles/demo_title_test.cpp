// The demo title's records: the descriptor values, its presentation hooks,
// and how identification treats its own ROM, damaged copies of it and
// another program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/config/config.h"
#include "host/rom/rom_identify.h"
#include "snes/ppu/ppu.h"
#include "tests/titles/demo_harness.h"

namespace {

using namespace demo_test;

TEST(DemoTitle, DescriptorCarriesTheTitleValuesAndItsOwnDigests) {
  const TitleDescriptor& d = kDemoTitle;
  EXPECT_STREQ(d.region, "USA");
  EXPECT_STREQ(d.version, "1.0.0");
  EXPECT_STREQ(d.sram_path, "saves/save.srm");
  EXPECT_STREQ(d.rom_file_name, "talvor-demo.sfc");
  EXPECT_EQ(d.players, 2);
  EXPECT_EQ(d.launcher_flag_a, 1);
  EXPECT_EQ(d.launcher_flag_b, 0);
  EXPECT_EQ(d.widescreen, 1);
  EXPECT_EQ(d.alt_state_keys, 0);
  EXPECT_EQ(d.offer_display_aspect, 1);
  EXPECT_EQ(d.offer_shaders, 1);
  ASSERT_EQ(d.presentation_mode_count, 4);
  // Each \xC3\xA1 pair is the UTF-8 encoding of á; the help text below spells the same words
  // without accents.
  EXPECT_STREQ(d.presentation_modes[0], "4:3 (Original Cl\xC3\xA1sico)");
  EXPECT_STREQ(d.presentation_modes[1], "16:9 Panor\xC3\xA1mico (Hack FOV)");
  EXPECT_STREQ(d.presentation_modes[2], "16:10 Panor\xC3\xA1mico (Steam Deck)");
  EXPECT_STREQ(d.presentation_modes[3], "Pantalla Completa (Estirado)");
  EXPECT_STREQ(d.presentation_mode_label, "Modo de Pantalla");
  EXPECT_STREQ(d.presentation_mode_help,
               "4:3 clasico original, 16:9 Panoramico, 16:10 Steam Deck o Pantalla Completa estirada.");
  EXPECT_NE(d.presentation_size, nullptr);
  EXPECT_NE(d.on_frame_end, nullptr);
  EXPECT_NE(d.viewport, nullptr);
  EXPECT_EQ(d.compose_picture, nullptr);
  EXPECT_EQ(d.presentation_rate, nullptr);
  EXPECT_EQ(d.default_config, nullptr);
  EXPECT_EQ(d.env_prefix, nullptr);
  EXPECT_EQ(d.rom_hint, nullptr);
  EXPECT_EQ(d.variant_count, 0);
  ASSERT_EQ(d.game_info, &kDemoHooks);
  EXPECT_STREQ(kDemoHooks.state_prefix, "save");
  EXPECT_NE(kDemoHooks.run_frame, nullptr);
  EXPECT_NE(kDemoHooks.draw_frame, nullptr);
  EXPECT_NE(kDemoHooks.reset_program, nullptr);
  EXPECT_EQ(kDemoHooks.input_filter, nullptr);

  // The digests are those of the ROM this build placed beside the program.
  std::vector<uint8_t> rom = rom_image();
  ASSERT_EQ(rom.size(), 65536u);
  // With no expected digest in the context, rom_identify_bytes still computes the SHA-256 and
  // CRC-32 of the image; the descriptor must hold those same strings, and mod_game_id is that
  // CRC-32 with talvor- in front.
  RomIdContext ctx{nullptr, nullptr, 0, d.display_name, nullptr};
  RomIdResult r{};
  rom_identify_bytes(rom.data(), rom.size(), ctx, true, &r);
  EXPECT_STREQ(d.rom_sha256, r.sha256);
  EXPECT_STREQ(d.rom_crc32, r.crc32);
  EXPECT_EQ(std::string(d.mod_game_id), std::string("talvor-") + r.crc32);
}

TEST(DemoTitle, IdentificationOfItsOwnRomAndOthers) {
  std::vector<uint8_t> rom = rom_image();
  ASSERT_FALSE(rom.empty());
  // A copier header is 512 bytes placed before the image; here they are zeros, and this copy is
  // expected to be accepted just like the headerless one.
  std::vector<uint8_t> headered(512 + rom.size(), 0);
  std::copy(rom.begin(), rom.end(), headered.begin() + 512);
  std::vector<uint8_t> patched = rom;
  patched[0x9000] ^= 0x01;  // a byte of the graphics in bank 1
  // 0x8000 bytes is 32768, half of the 65536-byte image; the message still names the header, so it
  // is read from this first half, but the checksum fails.
  std::vector<uint8_t> truncated(rom.begin(), rom.begin() + 0x8000);
  std::vector<uint8_t> other = testsupport::read_file(testsupport::rom_path("frame_nmi.sfc"));
  ASSERT_FALSE(other.empty());

  const char* kHeaderPatched =
      "Its header reads \"TALVOR STAR CATCH\" v1.0 (North America), but its checksum no longer matches";
  struct Case {
    const char* name;
    const std::vector<uint8_t>* image;
    int code;
    const char* message_part;
  };
  const Case cases[] = {
      {"headerless copy", &rom, kRomAccepted, ""},
      {"copier-headered copy", &headered, kRomAccepted, ""},
      {"one byte patched", &patched, kRomNotRecognised, kHeaderPatched},
      {"cut to its first bank", &truncated, kRomNotRecognised, kHeaderPatched},
      {"a test program of this project", &other, kRomNotRecognised, "This file does not match any known dump"},
  };
  // Each case is checked against the title's own SHA-256; only the exact image and its headered
  // copy are expected to be accepted.
  RomIdContext ctx{kDemoTitle.rom_sha256, nullptr, 0, kDemoTitle.display_name, kRomDefaultHint};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RomIdResult r{};
    rom_identify_bytes(c.image->data(), c.image->size(), ctx, true, &r);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(std::string(r.message).find(c.message_part), std::string::npos) << r.message;
    if (c.code == kRomNotRecognised) {
      EXPECT_STREQ(rom_result_label(r.code), "ROM not recognized");
      EXPECT_NE(std::string(r.message).find("Star Catch needs the original ROM (SHA-256 "), std::string::npos)
          << r.message;
    }
  }
  // The untouched image names its own header with a good checksum.
  RomIdContext unknown{"0000000000000000000000000000000000000000000000000000000000000000", nullptr, 0,
                       kDemoTitle.display_name, ""};
  // For the untouched image the header sentence ends with a period after the region, where the
  // damaged copies go on with the checksum complaint.
  RomIdResult r{};
  rom_identify_bytes(rom.data(), rom.size(), unknown, true, &r);
  EXPECT_NE(std::string(r.message).find("Its header reads \"TALVOR STAR CATCH\" v1.0 (North America)."),
            std::string::npos)
      << r.message;
}

// Each test here changes g_config.s; the fixture copies it in SetUp and restores it in TearDown so
// the display settings don't carry into other tests.
class DemoPresentation : public testing::Test {
 protected:
  void SetUp() override { saved_ = g_config.s; }
  void TearDown() override { g_config.s = saved_; }
  ConfigSettings saved_{};
};

TEST_F(DemoPresentation, PictureSizePerMode) {
  // The height stays 224 in every mode; modes 1 and 2 widen to 384 and 352, while mode 3 and the
  // unknown mode 4 keep 256.
  const int widths[] = {256, 384, 352, 256, 256};
  for (int mode = 0; mode < 5; mode++) {
    g_config.s.display_aspect = mode;
    int w = 256, h = 224;
    kDemoTitle.presentation_size(1920, 1080, &w, &h);
    EXPECT_EQ(w, widths[mode]) << "mode " << mode;
    EXPECT_EQ(h, 224) << "mode " << mode;
  }
}

TEST_F(DemoPresentation, ViewportFitsTheModeAspect) {
  struct Case {
    int mode, W, H;
    PictureRect want;
  };
  // Mode 0 in 1920x1080 is 1440 wide, (1920 - 1440) / 2 = 240 from the left; mode 2 is 1080 * 16 /
  // 10 = 1728 wide at 96; mode 0 in 800x800 is 600 high at 100; mode 1 in 1280x1024 is 720 high at
  // 152. Mode 3 and unknown mode 9 fill the window, and a 0x0 window still gets a 1x1 rect.
  const Case cases[] = {
      {0, 1920, 1080, {240, 0, 1440, 1080}}, {1, 1920, 1080, {0, 0, 1920, 1080}},
      {2, 1920, 1080, {96, 0, 1728, 1080}},  {0, 800, 800, {0, 100, 800, 600}},
      {1, 1280, 1024, {0, 152, 1280, 720}},  {3, 1920, 1080, {0, 0, 1920, 1080}},
      {9, 640, 480, {0, 0, 640, 480}},       {3, 0, 0, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.W << "x" << c.H);
    g_config.s.display_aspect = c.mode;
    // Starting every field at -1 makes a case fail if viewport leaves a field unwritten.
    PictureRect r{-1, -1, -1, -1};
    kDemoTitle.viewport(256, 224, c.W, c.H, &r);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
  }
}

// The side columns of the wide modes stay black margins: the picture
// processor never draws an extension for this title.
TEST_F(DemoPresentation, FrameEndSetsMarginsNotExtensions) {
  ASSERT_TRUE(boot(rom_image()));
  Ppu* ppu = g_snes.ppu;
  struct Case {
    int mode;
    bool ignore_aspect;
    int margin;
  };
  // The margins match the picture widths above: 256 + 2 * 64 = 384 for mode 1 and 256 + 2 * 48 =
  // 352 for mode 2; with ignore_aspect_ratio set the wide modes get no margin.
  const Case cases[] = {{0, false, 0}, {1, false, 64}, {2, false, 48}, {3, false, 0}, {1, true, 0}, {2, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " ignore " << c.ignore_aspect);
    g_config.s.display_aspect = c.mode;
    g_config.s.ignore_aspect_ratio = c.ignore_aspect;
    // Widescreen 32 and PAL are set before each call so the checks show on_frame_end clearing
    // them, not values left from the previous case.
    ppu_set_widescreen(ppu, 32);
    ppu_set_pal(ppu, true);
    kDemoTitle.on_frame_end(1);
    EXPECT_EQ(ppu->pal, 0);
    EXPECT_EQ(ppu->ext_margin, c.margin);
    EXPECT_EQ(ppu->ext_left, 0);
    EXPECT_EQ(ppu->ext_right, 0);
  }
}

}  // namespace
