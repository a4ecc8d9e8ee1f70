// Per-ROM save folders of the generic player: two ROMs played in turn in
// one folder never see each other's battery RAM or slots, a renamed ROM
// finds its saves by digest, and the shared files of earlier builds go to
// the first ROM once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "persist/battery.h"
#include "persist/saves_folder.h"
#include "persist/state_slots.h"
#include "snes/title_hooks.h"
#include "tests/host/host_test_util.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
// This is the battery RAM size that play() loads and saves on each run.
constexpr uint32_t kSram = 512;
const std::string kDigestA(64, 'a');
const std::string kDigestB(64, 'b');
// The test expects a name clash to add the digest's first eight characters to the folder name, so
// this digest gives the folder "alpha-c0000000".
const std::string kDigestC = "c" + std::string(63, '0');

// The state prefix names the slot files: slot 3 becomes player3.sav inside the ROM's folder.
const TitleHooks kPlayer = {.short_name = "player", .state_prefix = "player"};

void write_file(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

class SavesFolder : public testing::Test {
 protected:
  // Each test runs in its own temporary directory with the player hooks. TearDown puts back the
  // saves root, the hooks and the working directory.
  void SetUp() override {
    cwd_ = fs::current_path();
    fs::current_path(testsupport::temp_dir("saves-folder"));
    hooks_ = g_title_hooks;
    g_title_hooks = &kPlayer;
  }
  void TearDown() override {
    saves_set_folder(kSavesRoot);
    g_title_hooks = hooks_;
    fs::current_path(cwd_);
  }
  // One run of the player on a ROM: pick the folder, load the battery file
  // into a fresh SRAM, let the game write `mark`, save at exit.
  Bytes play(const char* rom_path, const std::string& digest, uint8_t mark) {
    // Going back to the root first makes each play choose its folder from the same base, whatever
    // the previous play chose.
    saves_set_folder(kSavesRoot);
    EXPECT_TRUE(saves_use_rom_folder(kSavesRoot, rom_path, digest.c_str()));
    Bytes sram(kSram, 0);
    // `seen` is what the battery file held before this run; 0 when there is none. After that the
    // whole SRAM is overwritten with `mark` and saved.
    battery_load_from(saves_folder(), sram.data(), kSram, nullptr);
    Bytes seen = sram;
    sram.assign(kSram, mark);
    EXPECT_TRUE(battery_save_to(saves_folder(), sram.data(), kSram));
    return seen;
  }
  fs::path cwd_;
  const TitleHooks* hooks_ = nullptr;
};

TEST_F(SavesFolder, TwoRomsInTurnKeepTheirOwnBatteryRamAndSlots) {
  EXPECT_EQ(play("games/alpha.sfc", kDigestA, 0xA1), Bytes(kSram, 0));
  char slot_a[kSlotPathMax + 1];
  ASSERT_TRUE(slot_state_path(3, slot_a, sizeof slot_a));
  EXPECT_EQ(hosttest::native(slot_a), hosttest::native("saves/alpha/player3.sav"));

  EXPECT_EQ(play("games/beta.sfc", kDigestB, 0xB1), Bytes(kSram, 0)) << "beta must not see alpha's battery RAM";
  char slot_b[kSlotPathMax + 1];
  ASSERT_TRUE(slot_state_path(3, slot_b, sizeof slot_b));
  EXPECT_EQ(hosttest::native(slot_b), hosttest::native("saves/beta/player3.sav"));

  // Each ROM reads back only its own last mark: alpha gets 0xA1, not beta's 0xB1.
  EXPECT_EQ(play("games/alpha.sfc", kDigestA, 0xA2), Bytes(kSram, 0xA1));
  EXPECT_EQ(play("games/beta.sfc", kDigestB, 0xB2), Bytes(kSram, 0xB1));
  EXPECT_FALSE(fs::exists("saves/save.srm")) << "no shared battery file any more";
}

TEST_F(SavesFolder, ARenamedRomFindsItsFolderAndAnotherRomOfTheSameNameGetsItsOwn) {
  play("alpha.sfc", kDigestA, 0x11);
  // The same digest under another path and name leads back to saves/alpha and its 0x11.
  EXPECT_EQ(play("renamed/Alpha (copy).sfc", kDigestA, 0x12), Bytes(kSram, 0x11));
  EXPECT_EQ(hosttest::native(saves_folder()), hosttest::native("saves/alpha"));
  // Same file name, different digest: a new folder with empty battery RAM.
  EXPECT_EQ(play("elsewhere/alpha.sfc", kDigestC, 0x21), Bytes(kSram, 0)) << "same name, other game";
  EXPECT_EQ(hosttest::native(saves_folder()), hosttest::native("saves/alpha-c0000000"));
  EXPECT_EQ(play("alpha.sfc", kDigestA, 0x13), Bytes(kSram, 0x12));
}

TEST_F(SavesFolder, TheSharedFilesOfEarlierBuildsMoveToTheFirstRomOnce) {
  fs::create_directories("saves");
  write_file("saves/save.srm", Bytes(kSram, 0x77));
  write_file("saves/player0.sav", Bytes(100, 1));
  write_file("saves/player0.sav.thumb", Bytes(12, 2));
  write_file("saves/playerquick.sav", Bytes(100, 3));
  testing::internal::CaptureStderr();
  // The first ROM takes over the legacy battery file with 0x77, together with the slot, thumbnail
  // and quick-save files.
  EXPECT_EQ(play("first.sfc", kDigestA, 0x01), Bytes(kSram, 0x77));
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(hosttest::native("[saves] migrated legacy saves/save.srm -> saves/first/save.srm")),
            std::string::npos)
      << said;
  EXPECT_TRUE(fs::exists("saves/first/player0.sav"));
  EXPECT_TRUE(fs::exists("saves/first/player0.sav.thumb"));
  EXPECT_TRUE(fs::exists("saves/first/playerquick.sav"));
  EXPECT_FALSE(fs::exists("saves/save.srm"));

  testing::internal::CaptureStderr();
  // The migration happens only once: the second ROM finds no legacy files and gets a fresh SRAM
  // and no slots.
  EXPECT_EQ(play("second.sfc", kDigestB, 0x02), Bytes(kSram, 0));
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("migrated"), std::string::npos);
  EXPECT_FALSE(fs::exists("saves/second/player0.sav"));
}

}  // namespace
