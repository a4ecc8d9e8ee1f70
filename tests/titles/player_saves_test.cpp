// The player executable with save states across processes: two ROMs played
// in turn in one folder keep apart, and a state saved by Autosave at the end
// of one run and loaded at the start of the next continues exactly as one
// long run does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace {

// The player runs as a separate process for each call, so state passes from one run to the next
// only through files in the run's folder.
const std::string kPlayer = std::string(TALVOR_BINARY_DIR) + "/titles/player/talvor-player";

// Autosave on, audio off (so no audio thread takes samples at its own pace).
void write_config(const std::string& dir, int autosave = 1) {
  // std::ofstream truncates, so each call replaces the whole file. The later write_config(dir, 0)
  // therefore turns Autosave off for every following run in the same folder.
  std::ofstream(dir + "/config.ini") << "[General]\nAutosave = " << autosave << "\n[Sound]\nEnableAudio = 0\n";
}

int run_player(const std::string& dir, const std::string& rom, int frames, std::string* output,
               const std::string& args = "") {
  // The command first changes into dir, so relative paths such as saves/<name>/player0.sav land
  // inside the test's folder. The frame count reaches the player through TALVOR_RUN_FRAMES. Both
  // stdout and stderr go to output.txt.
  std::string cmd = "cd '" + dir + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TALVOR_RUN_FRAMES=" +
                    std::to_string(frames) + " '" + kPlayer + "' --config '" + dir + "/config.ini' " + args + " '" +
                    rom + "' > '" + dir + "/output.txt' 2>&1";
  // std::system blocks until the shell has finished and returns the raw wait status.
  int status = std::system(cmd.c_str());
  // The > redirection truncates output.txt on every run, so *output holds only this run's text.
  std::ifstream in(dir + "/output.txt");
  *output = std::string(std::istreambuf_iterator<char>(in), {});
  // On a normal exit this returns the exit code, and -1 when the process ended some other way.
  // Every test asserts 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint8_t> bytes(const std::string& path) { return testsupport::read_file(path); }

// Alpha, then beta, then alpha again in one folder. Each ROM's first run finds no slot and writes
// one under a folder named after the ROM file. Alpha's second run must load its own slot.
TEST(PlayerSaves, TwoRomsInOneFolderKeepTheirSlotsApart) {
  TALVOR_REQUIRE_SHARED_DATA();
  std::string dir = testsupport::temp_dir("player-saves-two");
  write_config(dir);
  std::string out;
  std::string alpha = testsupport::shared_path("roms/SPC700/Twinkle.sfc");
  std::string beta = testsupport::shared_path("roms/PPU/WaveHDMA.sfc");
  ASSERT_EQ(run_player(dir, alpha, 30, &out), 0) << out;
  EXPECT_NE(out.find("autosave: slot 0 not loaded"), std::string::npos) << out;
  EXPECT_NE(out.find("autosave: slot 0 saved"), std::string::npos) << out;
  ASSERT_TRUE(fs::exists(dir + "/saves/Twinkle/player0.sav"));

  ASSERT_EQ(run_player(dir, beta, 30, &out), 0) << out;
  // Alpha's slot 0 already exists in this folder, yet beta must still report that nothing was
  // loaded.
  EXPECT_NE(out.find("autosave: slot 0 not loaded"), std::string::npos) << "beta must not load alpha's slot\n" << out;
  ASSERT_TRUE(fs::exists(dir + "/saves/WaveHDMA/player0.sav"));

  ASSERT_EQ(run_player(dir, alpha, 30, &out), 0) << out;
  EXPECT_NE(out.find("autosave: slot 0 loaded"), std::string::npos) << out;
  // The two rom.sha256 files must differ in content.
  EXPECT_NE(bytes(dir + "/saves/Twinkle/rom.sha256"), bytes(dir + "/saves/WaveHDMA/rom.sha256"));
}

// The first run, with Autosave on, fills slot 0. The second runs with Autosave off and a script
// that loads slot 0 and then slot 7, which no run ever wrote.
TEST(PlayerSaves, TheScriptsLoadstateLoadsASlot) {
  TALVOR_REQUIRE_SHARED_DATA();
  std::string dir = testsupport::temp_dir("player-saves-script");
  std::string rom = testsupport::shared_path("roms/PPU/WaveHDMA.sfc");
  std::string out;
  write_config(dir, 1);
  ASSERT_EQ(run_player(dir, rom, 20, &out), 0) << out;
  write_config(dir, 0);
  std::ofstream(dir + "/load.script") << "wait 3\nloadstate 0\nwait 3\nloadstate 7\nwait 3\n";
  ASSERT_EQ(run_player(dir, rom, 100, &out, "--script '" + dir + "/load.script'"), 0) << out;
  size_t first = out.find("savestate load done");
  EXPECT_NE(first, std::string::npos) << "slot 0 holds the first run's state\n" << out;
  // The search for the failure starts at the first success, so the order of the two messages is
  // checked as well.
  EXPECT_NE(out.find("savestate load failed", first), std::string::npos) << "slot 7 is empty\n" << out;
}

TEST(PlayerSaves, AResumeStateIsLoadedOnceAndADamagedOneIsKept) {
  TALVOR_REQUIRE_SHARED_DATA();
  std::string dir = testsupport::temp_dir("player-saves-resume");
  std::string rom = testsupport::shared_path("roms/PPU/WaveHDMA.sfc");
  std::string out;
  write_config(dir, 1);
  ASSERT_EQ(run_player(dir, rom, 20, &out), 0) << out;
  // The resume file is a copy of the slot the first run autosaved.
  fs::copy_file(dir + "/saves/WaveHDMA/player0.sav", dir + "/resume.sav");
  write_config(dir, 0);
  ASSERT_EQ(run_player(dir, rom, 5, &out, "--resume-state '" + dir + "/resume.sav'"), 0) << out;
  EXPECT_NE(out.find("resume.sav: loaded"), std::string::npos) << out;
  // After a successful load the resume file is gone.
  EXPECT_FALSE(fs::exists(dir + "/resume.sav"));

  std::vector<uint8_t> damaged = bytes(dir + "/saves/WaveHDMA/player0.sav");
  // Flipping one bit assumes the slot file is longer than 1000 bytes.
  damaged[1000] ^= 1;
  std::ofstream(dir + "/resume.sav", std::ios::binary)
      .write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
  ASSERT_EQ(run_player(dir, rom, 5, &out, "--resume-state '" + dir + "/resume.sav'"), 0) << out;
  EXPECT_NE(out.find("resume.sav: not loaded"), std::string::npos) << out;
  // The damaged file is rejected and left in place.
  EXPECT_TRUE(fs::exists(dir + "/resume.sav"));
}

// For each ROM, 90 frames and then 70 frames in a second run that loads the autosave must end in
// the same slot bytes as one run of 160 frames in a fresh folder.
TEST(PlayerSaves, AutosaveCarriesTheGameIntoTheNextRunFrameExactly) {
  TALVOR_REQUIRE_SHARED_DATA();
  const int before = 90, after = 70;
  struct Case {
    const char* rom;
    const char* folder;
  };
  const Case cases[] = {{"roms/SPC700/Twinkle.sfc", "Twinkle"}, {"roms/PPU/WaveHDMA.sfc", "WaveHDMA"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rom);
    std::string rom = testsupport::shared_path(c.rom);
    std::string split = testsupport::temp_dir("player-saves-split");
    std::string whole = testsupport::temp_dir("player-saves-whole");
    write_config(split);
    write_config(whole);
    std::string out;
    ASSERT_EQ(run_player(split, rom, before, &out), 0) << out;
    ASSERT_EQ(run_player(split, rom, after, &out), 0) << out;
    EXPECT_NE(out.find("autosave: slot 0 loaded"), std::string::npos) << out;
    ASSERT_EQ(run_player(whole, rom, before + after, &out), 0) << out;
    std::string slot = std::string("/saves/") + c.folder + "/player0.sav";
    std::vector<uint8_t> a = bytes(split + slot), b = bytes(whole + slot);
    ASSERT_FALSE(a.empty());
    // The comparison is byte for byte over the whole slot file.
    EXPECT_TRUE(a == b) << "the state after " << before << " + " << after
                        << " frames in two runs differs from one run of " << before + after;
  }
}

}  // namespace
