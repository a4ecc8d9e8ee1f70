/*
 * Tests how the launcher settles on a ROM path: a path given on the command line, the path
 * remembered in rom.cfg beside the executable, or a file picker asked again until a file verifies.
 * Fake picker and warning callbacks stand in for the real UI; they take answers from g_picks and
 * record calls and warnings in globals that each test resets. Later tests cover finding a ROM by
 * conventional names, resolving a relative path through nearby folders, the usage text when no ROM
 * is found, and reading and writing rom.cfg. The fixtures point the executable path into a scratch
 * folder, so rom.cfg is written there.
 */
#include "host/rom/rom_select.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/rom/digest.h"
#include "host/rom/rom_cfg.h"
#include "tests/host/host_test_util.h"

namespace {

using hosttest::read_file;
using hosttest::write_file;
namespace fs = std::filesystem;

// What the player does in the picker, in order: a path, "" to cancel, or
// "!" for a system without any dialog.
std::vector<std::string> g_picks;
// Counts every picker call, including those made after the answers run out.
int g_pick_calls = 0;
// Caption and text of each warning box, in the order they were shown.
std::vector<std::pair<std::string, std::string>> g_warnings;

// Takes the front answer, and an empty queue reads as a cancel. "!" writes the reason "no display"
// into out and reports the picker unavailable; the launcher prints that reason after "File picker
// unavailable: ".
DialogOutcome fake_pick(char* out, size_t cap) {
  g_pick_calls++;
  std::string next = g_picks.empty() ? "" : g_picks.front();
  if (!g_picks.empty()) g_picks.erase(g_picks.begin());
  if (next == "!") {
    snprintf(out, cap, "no display");
    return DialogOutcome::unavailable;
  }
  snprintf(out, cap, "%s", next.c_str());
  return next.empty() ? DialogOutcome::cancelled : DialogOutcome::chosen;
}

void fake_warn(const char* caption, const char* text) { g_warnings.emplace_back(caption, text); }

// Picker first, then warning, in the order RomSelectUi declares them.
const RomSelectUi kFakeUi = {fake_pick, fake_warn};

// 0x8000 bytes of i * 31 + seed; seed 1 is the good ROM whose SHA-256 becomes the wanted digest,
// and seed 2 is the one refused.
std::string rom_bytes(uint8_t seed) {
  std::string s(0x8000, 0);
  for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<char>(i * 31 + seed);
  return s;
}

std::string sha256_of(const std::string& bytes) {
  uint8_t d[32];
  char hex[65];
  digest_sha256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), d);
  digest_hex(d, 32, hex);
  return hex;
}

class RomSelect : public testing::Test {
 protected:
  // The executable is placed at bin/talvor in the scratch folder, so rom.cfg resolves to
  // bin/rom.cfg there. With no rows, every file but good.sfc is not recognised. The globals are
  // reset because they keep their values from one test to the next.
  RomSelect() : dir_("romselect") {
    fs::create_directories(dir_ / "bin");
    platform_override_executable_path((dir_ / "bin/talvor").c_str());
    write_file("good.sfc", rom_bytes(1));
    write_file("other.sfc", rom_bytes(2));
    expected_ = sha256_of(rom_bytes(1));
    ctx_ = RomIdContext{expected_.c_str(), nullptr, 0, "Talvor", ""};
    g_picks.clear();
    g_warnings.clear();
    g_pick_calls = 0;
  }
  // abs joins a name to the scratch folder; full also puts it in the platform's native form, as
  // the launcher shows a path given relative.
  std::string abs(const std::string& name) const { return dir_ / name; }
  // A name given relative, as the program makes it absolute.
  std::string full(const std::string& name) const { return hosttest::native(abs(name)); }
  std::string rom_cfg() const { return read_file(dir_ / "bin/rom.cfg"); }
  // out starts empty, so chosen is "" when nothing is selected.
  bool select(const char* given, std::string* chosen) {
    char out[1024] = "";
    bool ok = rom_select_and_verify(given, ctx_, out, sizeof out, &kFakeUi);
    *chosen = out;
    return ok;
  }
  // The two stderr lines for a refused file: the result label with the quoted path, then the
  // message.
  std::string not_recognised(const std::string& path, const std::string& bytes) const {
    return "[Launcher] ROM not recognized: '" + path +
           "'\n[Launcher] This file does not match any known dump (its SHA-256 is " + sha256_of(bytes) +
           "). It may be another revision or region, a hack, a translation or a bad dump. Talvor needs the "
           "original ROM (SHA-256 " + expected_ + ").\n";
  }

  hosttest::ScratchDir dir_;
  std::string expected_;
  RomIdContext ctx_;
};

// A given path is used even when it is not recognised or cannot be read, after a warning on
// stderr. rom.cfg takes it only when the file could be read, so the unverified but readable
// other.sfc replaces the entry. The picker and the warning box are never used.
TEST_F(RomSelect, GivenPathIsUsedEvenWhenItFailsAndRememberedWhenReadable) {
  write_file(dir_ / "bin/rom.cfg", "/previous/good.sfc\n");
  const std::string unreadable = "[Launcher] ROM unreadable: '" + full("missing.sfc") +
                                 "'\n[Launcher] This file could not be read. It may have been moved or deleted.\n";
  struct Case {
    const char* given;
    std::string chosen;
    std::string stderr_text;
    std::string rom_cfg;
  };
  const Case cases[] = {
      {"good.sfc", full("good.sfc"), "[Launcher] ROM: " + full("good.sfc") + "\n", full("good.sfc") + "\n"},
      {"other.sfc", full("other.sfc"),
       not_recognised(full("other.sfc"), rom_bytes(2)) +
           "[Launcher] Warning: continuing anyway with an unverified ROM\n[Launcher] ROM: " + full("other.sfc") + "\n",
       full("other.sfc") + "\n"},
      // A typo must not replace the remembered path.
      {"missing.sfc", full("missing.sfc"),
       unreadable + "[Launcher] Warning: continuing anyway with an unverified ROM\n[Launcher] ROM: " +
           full("missing.sfc") + "\n",
       "/previous/good.sfc\n"},
  };
  for (const Case& c : cases) {
    // rom.cfg is reset before each case, so a write from one case cannot carry over to the next.
    write_file(dir_ / "bin/rom.cfg", "/previous/good.sfc\n");
    std::string chosen;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(select(c.given, &chosen)) << c.given;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.given;
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(rom_cfg(), c.rom_cfg) << c.given;
  }
  EXPECT_EQ(g_pick_calls, 0);
  EXPECT_TRUE(g_warnings.empty());
}

// With no given path, the remembered file is checked first. A file that is read but refused shows
// a warning box captioned with its result label, then the picker opens again; a stale entry that
// cannot be read goes straight to the picker without a box. In "wrong file, then the right one",
// the remembered other.sfc warns, the picked other.sfc warns again, and good.sfc is accepted,
// giving two picker calls and two warnings.
TEST_F(RomSelect, RememberedPathIsCheckedAndThePickerAskedUntilAFileFits) {
  struct Case {
    const char* name;
    std::string rom_cfg;             // before
    std::vector<std::string> picks;  // the player's answers
    bool ok;
    std::string chosen;
    int pick_calls;
    std::vector<std::string> warning_captions;
    std::string stderr_tail;  // how the output ends
  };
  const Case cases[] = {
      {"remembered file fits", abs("good.sfc") + "\n", {}, true, abs("good.sfc"), 0, {},
       "[Launcher] ROM: " + abs("good.sfc") + "\n"},
      {"stale entry opens the picker silently", "/gone/game.sfc\n", {abs("good.sfc")}, true, abs("good.sfc"), 1, {},
       "[Launcher] ROM: " + abs("good.sfc") + "\n"},
      {"no rom.cfg", "", {abs("good.sfc")}, true, abs("good.sfc"), 1, {}, "[Launcher] ROM: " + abs("good.sfc") + "\n"},
      {"wrong file, then the right one", abs("other.sfc") + "\n", {abs("other.sfc"), abs("good.sfc")}, true,
       abs("good.sfc"), 2, {"ROM not recognized", "ROM not recognized"}, "[Launcher] ROM: " + abs("good.sfc") + "\n"},
      {"cancelled", abs("other.sfc") + "\n", {""}, false, "", 1, {"ROM not recognized"},
       "[Launcher] No ROM selected - exiting.\n"},
      {"no dialog on this system", "", {"!"}, false, "", 1, {},
       "[Launcher] File picker unavailable: no display\n[Launcher] No ROM selected - exiting.\n"},
  };
  for (const Case& c : cases) {
    // An empty rom_cfg here means no file at all, not an empty file.
    if (c.rom_cfg.empty())
      fs::remove(dir_ / "bin/rom.cfg");
    else
      write_file(dir_ / "bin/rom.cfg", c.rom_cfg);
    g_picks = c.picks;
    g_pick_calls = 0;
    g_warnings.clear();
    std::string chosen;
    testing::internal::CaptureStderr();
    EXPECT_EQ(select(nullptr, &chosen), c.ok) << c.name;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(chosen, c.chosen) << c.name;
    EXPECT_EQ(g_pick_calls, c.pick_calls) << c.name;
    ASSERT_EQ(g_warnings.size(), c.warning_captions.size()) << c.name;
    for (size_t i = 0; i < g_warnings.size(); i++) EXPECT_EQ(g_warnings[i].first, c.warning_captions[i]) << c.name;
    // Only the tail is compared, since the earlier lines depend on which files were refused first.
    ASSERT_GE(err.size(), c.stderr_tail.size()) << c.name;
    EXPECT_EQ(err.substr(err.size() - c.stderr_tail.size()), c.stderr_tail) << c.name;
    // On success rom.cfg now holds the chosen path; after a failure it is left unchanged, as the
    // next test shows.
    if (c.ok) {
      EXPECT_EQ(rom_cfg(), c.chosen + "\n") << c.name;
    }
  }
}

// An empty given path acts like none: the remembered other.sfc is checked, refused and reported,
// and the player then cancels.
TEST_F(RomSelect, WarningBoxCarriesTheMessageAndTheRequest) {
  write_file(dir_ / "bin/rom.cfg", abs("other.sfc") + "\n");
  g_picks = {""};
  std::string chosen;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(select("", &chosen));
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(g_warnings.size(), 1u);
  const std::string report = not_recognised(abs("other.sfc"), rom_bytes(2));
  // The offset 12 skips "\n[Launcher] ": one newline, ten characters of the tag and a space,
  // leaving the message line with its newline.
  const std::string message = report.substr(report.find("\n[Launcher] ") + 12);
  // The box shows that message without its newline, a blank line, then the request.
  EXPECT_EQ(g_warnings[0].second, message.substr(0, message.size() - 1) + "\n\nPlease select the correct ROM file.");
  EXPECT_EQ(err, report + "[Launcher] No ROM selected - exiting.\n");
  EXPECT_EQ(rom_cfg(), abs("other.sfc") + "\n") << "a refused file does not change rom.cfg";
}

// Each name is looked for in every folder before the next name is tried: Game.sfc in the
// grandparent beats Game.smc in the run folder. The other extension, including upper-case .SMC,
// comes next, then the fallback names rom.sfc and rom.smc; a folder carrying the name is skipped.
// A name with no extension is tried only as it stands, and a null name finds nothing, not even a
// fallback.
TEST(RomCandidate, ConventionalNamesAndFolders) {
  hosttest::ScratchDir dir("candidate");
  struct Case {
    const char* name;
    const char* rom_file_name;
    std::vector<std::string> files;  // relative to the scratch root; "dir:" makes a folder
    const char* found;               // relative to the root, nullptr for none
  };
  // The run folder is root/work/run and the executable lives in root/bin.
  const Case cases[] = {
      {"beside the executable first", "Game.sfc", {"bin/Game.sfc", "work/run/Game.sfc"}, "bin/Game.sfc"},
      {"current folder", "Game.sfc", {"work/run/Game.sfc"}, "work/run/Game.sfc"},
      {"every folder for one name before the next name", "Game.sfc", {"work/run/Game.smc", "Game.sfc"}, "Game.sfc"},
      {"other extension in the parent", "Game.sfc", {"work/Game.smc"}, "work/Game.smc"},
      {"upper-case SMC", "Game.sfc", {"work/run/roms para recompilar/Game.SMC"},
       "work/run/roms para recompilar/Game.SMC"},
      {"grandparent's rom folder", "Game.smc", {"roms para recompilar/Game.sfc"}, "roms para recompilar/Game.sfc"},
      {"a folder with the name is skipped", "Game.sfc", {"dir:work/run/Game.sfc", "work/run/rom.smc"},
       "work/run/rom.smc"},
      {"fallback in the parent", "Game.sfc", {"work/rom.sfc"}, "work/rom.sfc"},
      {"no extension: only the name itself", "Game", {"work/run/Game.sfc"}, nullptr},
      {"nothing anywhere", "Game.sfc", {}, nullptr},
      {"no conventional name at all", nullptr, {"work/run/rom.sfc"}, nullptr},
  };
  for (const Case& c : cases) {
    // The case folder is rebuilt for every case, so files from earlier cases cannot be found.
    const fs::path root = fs::path(dir.path()) / "case";
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "work/run");
    for (const std::string& f : c.files) {
      if (f.rfind("dir:", 0) == 0) {
        fs::create_directories(root / f.substr(4));
        continue;
      }
      fs::create_directories((root / f).parent_path());
      write_file((root / f).string(), "rom");
    }
    platform_override_executable_path((root / "bin/talvor").string().c_str());
    // The search starts from work/run as the current folder.
    ASSERT_EQ(chdir((root / "work/run").string().c_str()), 0);
    char out[1024];
    bool found = rom_find_candidate(c.rom_file_name, out, sizeof out);
    EXPECT_EQ(found, c.found != nullptr) << c.name;
    if (c.found) {
      EXPECT_TRUE(hosttest::same_path(out, (root / c.found).string())) << c.name << ": " << out;
    }
    // The current folder is moved back to the scratch root before the next case removes the case
    // folder.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
}

// A relative name not found in the current folder is looked for in its parent folders and in "roms
// para recompilar"; when it is found nowhere, the path joined to the current folder is returned,
// and an absolute path comes back as given even when it is missing.
TEST(RomResolve, MissingPathIsLookedForInTheUsualFolders) {
  hosttest::ScratchDir dir("resolve");
  const fs::path root = dir.path();
  fs::create_directories(root / "a/b/run");
  fs::create_directories(root / "a/roms para recompilar");
  write_file((root / "a/game.sfc").string(), "x");
  write_file((root / "a/roms para recompilar/other.sfc").string(), "x");
  write_file((root / "a/b/run/here.sfc").string(), "x");
  ASSERT_EQ(chdir((root / "a/b/run").string().c_str()), 0);
  struct Case {
    const char* given;
    std::string resolved;
  };
  const Case cases[] = {
      {"here.sfc", (root / "a/b/run/here.sfc").string()},
      {"game.sfc", (root / "a/game.sfc").string()},  // found under ../../
      {"other.sfc", (root / "a/roms para recompilar/other.sfc").string()},
      {"nowhere.sfc", (root / "a/b/run/nowhere.sfc").string()},
#ifdef _WIN32
      {"C:\\abs\\missing.sfc", "C:\\abs\\missing.sfc"},
#else
      {"/abs/missing.sfc", "/abs/missing.sfc"},
#endif
  };
  for (const Case& c : cases) {
    char out[1024];
    rom_resolve_path(c.given, out, sizeof out);
    // The expected path is compared in native form, as the resolver writes it.
    EXPECT_EQ(std::string(out), hosttest::native(c.resolved)) << c.given;
  }
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
}

TEST(RomResolve, NoRomMeansUsageAndTheOwnershipNote) {
  testing::internal::CaptureStderr();
  // Returns 1 after printing usage that starts with the given program name.
  EXPECT_EQ(rom_no_rom_exit("./talvor", "Talvor"), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("usage: ./talvor [options] [<rom>]\n", 0), 0u);
  // The text ends with the last option and a note that uses the display name.
  const std::string tail = "  --help, -h            this message.\n\nYou must legally own a copy of Talvor.\n";
  ASSERT_GE(err.size(), tail.size());
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
}

// Only the first line counts: a CRLF ending and a leading byte-order mark are stripped, and its
// other bytes are kept as they are. An empty file or empty first line fails silently, while a NUL
// byte, more than 1023 characters, or text that is not a path fail with a reason on stderr. out
// starts as "x" to show it is cleared on failure.
TEST(RomCfg, FirstLineIsThePathAndAnythingElseIsRefused) {
  hosttest::ScratchDir dir("romcfg");
  fs::create_directories(dir / "bin");
  platform_override_executable_path((dir / "bin/talvor").c_str());
  const std::string loc = dir / "bin/rom.cfg";
  std::string garbage;
  // 200 bytes of 1 + (i * 37) % 254, so i = 0 gives 1 and i = 1 gives 38; no byte is NUL, and '\n'
  // is swapped for '\v' so all 200 stay on the first line.
  for (int i = 0; i < 200; i++) {
    char c = static_cast<char>(1 + (i * 37) % 254);
    garbage += c == '\n' ? '\v' : c;
  }
  struct Case {
    const char* name;
    std::string content;
    bool ok;
    std::string path;
    std::string err;
  };
  const Case cases[] = {
      {"plain", "/roms/game.sfc\n", true, "/roms/game.sfc", ""},
      {"windows line end", "/roms/game.sfc\r\n", true, "/roms/game.sfc", ""},
      {"no line end, more lines", "/roms/a.sfc\n/roms/b.sfc", true, "/roms/a.sfc", ""},
      {"byte-order mark", "\xEF\xBB\xBF/roms/game.sfc\n", true, "/roms/game.sfc", ""},
      {"invalid UTF-8 is a valid file name here", "/roms/caf\xE9\xFF.sfc\n", true, "/roms/caf\xE9\xFF.sfc", ""},
      {"empty", "", false, "", ""},
      {"empty first line", "\n/roms/game.sfc\n", false, "", ""},
      {"NUL byte", std::string("/roms/a\0b.sfc\n", 14), false, "",
       "[Launcher] Ignoring " + loc + ": its first line contains a NUL byte\n"},
      {"one line of a megabyte", std::string(1000000, 'a') + "\n", false, "",
       "[Launcher] Ignoring " + loc + ": its first line is longer than 1023 characters\n"},
      {"binary garbage", garbage, false, "", "[Launcher] Ignoring " + loc + ": its first line is not a file path\n"},
  };
  for (const Case& c : cases) {
    write_file(loc, c.content);
    char out[1024] = "x";
    testing::internal::CaptureStderr();
    EXPECT_EQ(rom_cfg_read(out, sizeof out), c.ok) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
    EXPECT_EQ(std::string(out), c.path) << c.name;
  }
  fs::remove(loc);
  // A folder in rom.cfg's place cannot be read, which is reported with its own reason.
  fs::create_directories(loc);
  char out[1024];
  testing::internal::CaptureStderr();
  EXPECT_FALSE(rom_cfg_read(out, sizeof out));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Launcher] Ignoring " + loc + ": it cannot be read\n");
}

TEST(RomCfg, WriteRefusesLineBreaksAndLivesInTheCurrentFolderWithoutAnExecutableFolder) {
  hosttest::ScratchDir dir("romcfg-write");
  // An executable path with no folder places rom.cfg in the current folder, under the bare name.
  platform_override_executable_path("talvor");  // folder only known as "./"
  char loc[1024];
  rom_cfg_location(loc, sizeof loc);
  EXPECT_STREQ(loc, "rom.cfg");
  // Writing adds a line ending after the path.
  ASSERT_TRUE(rom_cfg_write("/roms/game.sfc"));
  EXPECT_EQ(read_file("rom.cfg"), "/roms/game.sfc\n");
  testing::internal::CaptureStderr();
  // A path with a line break is refused and the file already there is left as it was, so the next
  // read still returns the earlier path.
  EXPECT_FALSE(rom_cfg_write("/roms/two\nlines.sfc"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Launcher] Not remembering a ROM path that contains a line break\n");
  EXPECT_EQ(read_file("rom.cfg"), "/roms/game.sfc\n");
  char out[1024];
  ASSERT_TRUE(rom_cfg_read(out, sizeof out));
  EXPECT_STREQ(out, "/roms/game.sfc");
}

}  // namespace
