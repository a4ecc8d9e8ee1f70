/*
 * Checks that config_write rewrites config.ini in place. Lines the reader accepted get their
 * current values, while comments, blank lines, unknown keys, broken headers and odd bytes are
 * kept. Keys the file lacks are added to their sections, or in new sections at the end.
 * ConfigWrite::rewrite writes to the default path, requires silent stderr and returns the file
 * text. Further tests cover a failed or interrupted temp-file replace, local overrides,
 * migrations, the save-on-exit flag and the path the save goes to.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/config/config.h"
#include "platform/files.h"
#include "tests/host/config/config_test_util.h"

namespace {

namespace fs = std::filesystem;
using hosttest::read_file;
using hosttest::write_file;

class ConfigWrite : public configtest::ConfigTest {
 protected:
  // Any write warning fails the test, so callers can compare the returned text directly.
  std::string rewrite() {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(config_write(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    return read_file("config.ini");
  }
};

// Contains CRLF endings, padding, a comment after a value, a ';' that is not a comment, an unknown
// key, a section the reader rejects, a retired Msu1Dir key and no final newline.
const char kHandEdited[] =
    "# My settings, edited by hand\n"
    "[General]\n"
    "SkipLauncher=1\n"
    "  Autosave   =   1   # keep saving\r\n"
    "\n"
    "[Graphics]\n"
    "WindowScale = 4\n"
    "fullscreen=0\n"
    "Shader = shaders/crt.glslp ; not a comment\n"
    "Unknown Key = whatever\n"
    "\n"
    "[MyOwnSection]\n"
    "Volume = 5\n"
    "Something\n"
    "\n"
    "[Sound]\n"
    "Volume = 60 # living room\n"
    "Msu1Dir = msu\n"
    "[Video]\n"
    "Vsync = 1\n"
    "[KeyMap]\n"
    "Pause = p";

// Compared with kHandEdited: missing keys of a known section are added at the end of that section,
// before its blank line. The CR and the missing final newline are repaired, and Msu1Dir is gone.
// [MyOwnSection] is untouched, and [Video] Vsync follows the new vsync value together with
// [Graphics] VSync.
const char kHandEditedAfter[] =
    "# My settings, edited by hand\n"
    "[General]\n"
    "SkipLauncher = 1\n"
    "  Autosave   =   1   # keep saving\n"
    "RunAhead = 0\n"
    "\n"
    "[Graphics]\n"
    "WindowScale = 4\n"
    "Fullscreen = 0\n"
    "Shader = shaders/crt.glslp ; not a comment\n"
    "Unknown Key = whatever\n"
    "DisplayAspect = 4:3\n"
    "OutputMethod = SDL\n"
    "LinearFiltering = 0\n"
    "Widescreen = 0\n"
    "FrameBlend = 0\n"
    "VSync = 0\n"
    "Renderer = auto\n"
    "\n"
    "[MyOwnSection]\n"
    "Volume = 5\n"
    "Something\n"
    "\n"
    "[Sound]\n"
    "Volume = 35 # living room\n"
    "EnableAudio = 1\n"
    "AudioFreq = 32040\n"
    "[Video]\n"
    "Vsync = 0\n"
    "[KeyMap]\n"
    "Pause = p\n"
    "\n"
    "[GamepadMap]\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "GamepadDeadzone = 3277\n"
    "\n"
    "[Netplay]\n"
    "PlayerName = \n"
    "\n"
    "[Controller]\n"
    "SourceP1 = 1\n"
    "SourceP2 = 0\n";

TEST_F(ConfigWrite, HandEditedFileKeepsEverythingButTheValues) {
  const std::string first_read = load(kHandEdited);
  EXPECT_EQ(first_read,
            "config.ini:10: Can't parse 'Unknown Key'\nconfig.ini:12: Invalid .ini section [MyOwnSection]\n");
  EXPECT_EQ(g_config.s.volume, 60);
  g_config.s.volume = 35;  // changed while playing
  g_config.s.vsync = kVSyncOff;
  EXPECT_EQ(rewrite(), kHandEditedAfter);
  // Read back, the file gives the same settings and the same complaints
  // (a few lines further down now).
  EXPECT_EQ(load(read_file("config.ini")),
            "config.ini:11: Can't parse 'Unknown Key'\nconfig.ini:20: Invalid .ini section [MyOwnSection]\n");
  EXPECT_EQ(g_config.s.volume, 35);
  EXPECT_EQ(g_config.s.vsync, kVSyncOff);
  EXPECT_EQ(g_config.s.autosave, 1);
  // Unlike '#', a ';' and everything after it stay part of the value.
  EXPECT_STREQ(g_config.s.shader, "shaders/crt.glslp ; not a comment");
  // A second rewrite changes nothing.
  EXPECT_EQ(rewrite(), kHandEditedAfter);
}

// An empty file gets every owned section in a fixed order, each preceded by a blank line. [Rewind]
// and ports beyond two are missing because the default title has two players and no rewind.
TEST_F(ConfigWrite, EmptyFileGetsEverySectionItOwns) {
  load("");
  EXPECT_EQ(rewrite(),
            "\n[Graphics]\nWindowScale = 3\nFullscreen = 0\nDisplayAspect = 4:3\nOutputMethod = SDL\n"
            "LinearFiltering = 0\nShader = \nWidescreen = 0\nFrameBlend = 0\nVSync = 1\nRenderer = auto\n"
            "\n[Sound]\nEnableAudio = 1\nAudioFreq = 32040\nVolume = 100\n"
            "\n[GamepadMap]\nEnableGamepad1 = true\nEnableGamepad2 = true\nGamepadDeadzone = 3277\n"
            "\n[General]\nSkipLauncher = 0\nRunAhead = 0\n"
            "\n[Netplay]\nPlayerName = \n"
            "\n[Controller]\nSourceP1 = 1\nSourceP2 = 0\n");
}

// Missing sections go after everything already in the file, including foreign sections such as
// [Extra], so the player's text keeps its order.
TEST_F(ConfigWrite, MissingSoundSectionIsAppendedAtTheEnd) {
  load("# comment\n[Graphics]\nFullscreen = 1\nMystery = 3\n[Extra]\nkey = value\n");
  std::string text = rewrite();
  EXPECT_EQ(text.rfind("# comment\n[Graphics]\nFullscreen = 1\nMystery = 3\n", 0), 0u) << text;
  EXPECT_NE(text.find("[Extra]\nkey = value\n"), std::string::npos);
  EXPECT_NE(text.find("\n[Sound]\nEnableAudio = 1\nAudioFreq = 32040\nVolume = 100\n"), std::string::npos) << text;
  EXPECT_LT(text.find("[Extra]"), text.find("[Sound]"));
}

// Msu1 keys are dropped in any letter case. Every repeated Volume line gets the new value,
// including the one under the lowercase [sound] header, and VOLUME is written in its usual casing.
TEST_F(ConfigWrite, RetiredAndRepeatedKeys) {
  load("[Sound]\nMsu1Dir = C:/msu\nVolume = 10\nmsu1enabled=1\nVolume = 20\n[sound]\nVOLUME = 30\n");
  EXPECT_EQ(g_config.s.volume, 30);
  g_config.s.volume = 45;
  std::string text = rewrite();
  EXPECT_EQ(text.find("Msu1"), std::string::npos);
  EXPECT_EQ(text.find("msu1"), std::string::npos);
  // Every copy carries the new value, so none can bring back an old one.
  EXPECT_EQ(text.rfind("[Sound]\nVolume = 45\nVolume = 45\n", 0), 0u) << text;
  EXPECT_NE(text.find("[sound]\nVolume = 45\n"), std::string::npos) << text;
  load(text);
  EXPECT_EQ(g_config.s.volume, 45);
}

// Values go only under headers the reader accepts: a value written below a
// broken header would be lost on the next start.
TEST_F(ConfigWrite, BrokenHeadersDoNotReceiveValues) {
  struct Case {
    std::string header;
  };
  // The four headers are a missing ']', text after ']', an unknown name, and a NUL after ']'. The
  // explicit length 8 keeps that NUL.
  const Case cases[] = {{"[Sound"}, {"[Sound] extra"}, {"[Sounds]"}, {std::string("[Sound]\0", 8)}};
  for (const Case& c : cases) {
    std::string broken = c.header + "\nVolume = 60\n";
    load(broken);
    g_config.s.volume = 25;
    std::string text = rewrite();
    // The broken text must come back unchanged at the start, with the new value in a fresh [Sound]
    // section further down.
    EXPECT_EQ(text.rfind(broken, 0), 0u) << c.header << "\n" << text;
    EXPECT_NE(text.find("\n[Sound]\nEnableAudio = 1\nAudioFreq = 32040\nVolume = 25\n"), std::string::npos)
        << c.header;
    load(text);
    EXPECT_EQ(g_config.s.volume, 25) << c.header;
  }
  // A comment after a good header is still that section.
  load("[Sound] # audio\nVolume = 60\n");
  g_config.s.volume = 26;
  EXPECT_EQ(rewrite().rfind("[Sound] # audio\nVolume = 26\nEnableAudio = 1\n", 0), 0u);
}

// Whatever the first rewrite makes of a line, the second leaves alone.
TEST_F(ConfigWrite, SecondRewriteChangesNothing) {
  struct Case {
    std::string line;
    std::string after;
  };
  // One space follows '=', and a '#' glued to the value gets a space before it. Blanks already in
  // front of a comment are kept, and trailing CRs are removed. Text between a NUL and the comment
  // is dropped. The length 13 keeps the NUL.
  const Case cases[] = {
      {"Volume = 60 # c", "Volume = 100 # c"},
      {"Volume = 60#c", "Volume = 100 #c"},
      {"Volume =   60   \t# c", "Volume = 100   \t# c"},
      {"Shader = #only a comment", "Shader = #only a comment"},
      {std::string("Shader = \0x#c", 13), "Shader = #c"},  // ignored by the reader, owned by the writer
      {"Volume = 60\r\r", "Volume = 100"},
      {"Other = 1\r\r\r", "Other = 1"},
  };
  for (const Case& c : cases) {
    // Shader lines need [Graphics], because keys are read only under their own section.
    std::string section = c.line.rfind("Shader", 0) == 0 ? "[Graphics]\n" : "[Sound]\n";
    load(section + c.line + "\n");
    g_config.s.volume = 100;
    std::string once = rewrite();
    EXPECT_EQ(once.substr(0, section.size() + c.after.size() + 1), section + c.after + "\n") << c.line;
    EXPECT_EQ(rewrite(), once) << c.line;
  }
}

// EnableGamepad and SourceP rows run up to the port count; 9 players are clamped to 8. [Rewind]
// appears only for titles that ask for it, and VolumeUp/VolumeDown are written only after a
// migration moved them to the keypad.
TEST_F(ConfigWrite, WhichRowsAreWritten) {
  struct Case {
    const char* name;
    int players;
    bool rewind;
    const char* keymap;  // [KeyMap] text read first
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"two ports", 2, false, "", {"SourceP2 = 0"}, {"EnableGamepad3", "SourceP3", "[Rewind]", "VolumeUp"}},
      {"three ports", 3, false, "", {"EnableGamepad3 = false", "SourceP3 = 0"}, {"EnableGamepad4", "SourceP4"}},
      {"eight ports", 9, false, "", {"EnableGamepad8 = false", "SourceP8 = 0"}, {}},
      {"rewind settings", 2, true, "", {"[Rewind]\nEnabled = 1\nDepth = 60\nInterval = 6\n"}, {}},
      {"volume keys migrated", 2, false, "[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-, Keypad 2\n",
       {"[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -, Keypad 2\n"}, {"Shift+"}},
  };
  for (const Case& c : cases) {
    g_config = HostConfig{};
    TitleDescriptor d = configtest::title(c.players, c.rewind);
    config_apply_title(&d);
    load(c.keymap);
    std::string text = rewrite();
    for (const std::string& p : c.present) EXPECT_NE(text.find(p), std::string::npos) << c.name << ": " << p;
    for (const std::string& a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << c.name << ": " << a;
  }
}

TEST_F(ConfigWrite, BadBytesAndLongLinesSurviveTheRewrite) {
  // Holds a '#' followed by 2^20 'c' characters.
  std::string long_comment(1 + (1 << 20), 'c');
  long_comment[0] = '#';
  // The length 16 keeps the NUL inside the value.
  const std::string nul_line("[Odd]\nkey = a\0b\n", 16);
  const std::string text = "[General]\n" + long_comment + "\n" + nul_line + "[Bin]\n\xFF\xFE\x01 = \xC3\x28\n";
  load(text);
  std::string out = rewrite();
  // Lines the reader ignores or cannot parse are copied through unchanged, whatever their length
  // or bytes.
  EXPECT_NE(out.find(long_comment + "\n"), std::string::npos);
  EXPECT_NE(out.find(nul_line), std::string::npos);
  EXPECT_NE(out.find("[Bin]\n\xFF\xFE\x01 = \xC3\x28\n"), std::string::npos);
}

// A directory named config.ini.tmp blocks the temp file. The write fails with a warning, the old
// file stays as it was, and the value in memory is kept.
TEST_F(ConfigWrite, FailedRewritesLeaveTheFileAlone) {
  load("[Sound]\nVolume = 60\n");
  g_config.s.volume = 10;
  fs::create_directories("config.ini.tmp");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(config_write(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: unable to write config file config.ini\n");
  EXPECT_EQ(read_file("config.ini"), "[Sound]\nVolume = 60\n");
  EXPECT_EQ(g_config.s.volume, 10) << "the setting stays in memory";

  // A configuration that exists but cannot be read is not replaced by one
  // without the player's lines.
  fs::create_directories("dir.ini");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(config_write("dir.ini"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: unable to write config file dir.ini\n");
  EXPECT_TRUE(fs::is_directory("dir.ini"));
}

// Installed through platform_set_replace_hook so that the rewrite stops just before the temp file
// replaces config.ini. One hook ends the process with exit code 9, the other returns false.
bool die_before_rename(const char*, const char*) { _exit(9); }
bool abandon_before_rename(const char*, const char*) { return false; }

TEST_F(ConfigWrite, RewriteInterruptedBeforeTheRenameLeavesTheOldFile) {
  load(kHandEdited);
  g_config.s.volume = 1;
#ifdef _WIN32
  // A death-test child there starts the test over in a folder of its own;
  // the hook abandons the replace as a process ending at that moment would.
  (void)die_before_rename;
  platform_set_replace_hook(abandon_before_rename);
  testing::internal::CaptureStderr();
  config_write(nullptr);
  testing::internal::GetCapturedStderr();
  platform_set_replace_hook(nullptr);
#else
  (void)abandon_before_rename;
  // EXPECT_EXIT runs the block in a child process, so _exit(9) ends only the child, and the parent
  // can then check that config.ini is untouched.
  EXPECT_EXIT(
      {
        platform_set_replace_hook(die_before_rename);
        config_write(nullptr);
      },
      testing::ExitedWithCode(9), "");
#endif
  EXPECT_EQ(read_file("config.ini"), kHandEdited);
  // The next rewrite goes through over the leftover temp file.
  EXPECT_TRUE(hosttest::exists("config.ini.tmp"));
  std::string text = rewrite();
  // The new value is written with the comment the line had in kHandEdited.
  EXPECT_NE(text.find("Volume = 1 # living room"), std::string::npos);
}

// Values taken from config.local.ini are not written back, so Volume keeps the 70 from config.ini.
// Fullscreen, changed after loading, is written even though the local file also names it.
TEST_F(ConfigWrite, LocalOverridesAreNotCopiedIntoConfigIni) {
  write_file("config.local.ini", "[Sound]\nVolume = 20\n[Graphics]\nFullscreen = 1\n");
  load("[Sound]\nVolume = 70\n[Graphics]\nFullscreen = 0\n");
  EXPECT_EQ(g_config.s.volume, 20);
  g_config.s.fullscreen = 2;  // changed while playing: that one is the player's new choice
  std::string text = rewrite();
  EXPECT_EQ(text.rfind("[Sound]\nVolume = 70\n", 0), 0u) << text;
  EXPECT_NE(text.find("[Graphics]\nFullscreen = 2\n"), std::string::npos) << text;
}

// config_run_migrations returns true when it changed something. It logs one host_log line per
// migration, ending with '(rewriting config.ini)', and writes the file. After the rewritten text
// is reloaded it finds nothing to do and returns false.
TEST_F(ConfigWrite, MigrationsRewriteAndLog) {
  load("[GamepadMap]\nGamepadDeadzone = 10000\n[KeyMap]\nVolumeUp = Shift+=\n");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(config_run_migrations());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("] config: GamepadDeadzone moved from the former default 10000 (30%) to 3277 (10%) "
                     "(rewriting config.ini)\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("] config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - "
                     "(rewriting config.ini)\n"),
            std::string::npos)
      << err;
  std::string text = read_file("config.ini");
  EXPECT_NE(text.find("GamepadDeadzone = 3277\n"), std::string::npos);
  EXPECT_NE(text.find("[KeyMap]\nVolumeUp = Keypad +\n"), std::string::npos) << text;
  // Nothing to migrate the second time.
  load(text);
  EXPECT_FALSE(config_run_migrations());
}

// Changing a setting in memory does not trigger a save. config_save_if_changed writes only after
// config_mark_changed, and a successful save clears changed_at_run_time.
TEST_F(ConfigWrite, ExitRewriteOnlyAfterARunTimeChange) {
  load("[Sound]\nVolume = 60\n");
  g_config.s.volume = 30;
  EXPECT_FALSE(config_save_if_changed());
  EXPECT_EQ(read_file("config.ini"), "[Sound]\nVolume = 60\n");
  config_mark_changed();
  EXPECT_TRUE(config_save_if_changed());
  EXPECT_NE(read_file("config.ini").find("Volume = 30\n"), std::string::npos);
  EXPECT_FALSE(g_config.changed_at_run_time);
}

TEST_F(ConfigWrite, RewriteGoesToTheConfigPathInUse) {
  fs::create_directories("elsewhere");
  write_file("elsewhere/my.ini", "[Sound]\nVolume = 60\n");
  testing::internal::CaptureStderr();
  config_load_startup("elsewhere/my.ini");
  testing::internal::GetCapturedStderr();
  g_config.s.volume = 5;
  config_mark_changed();
  EXPECT_TRUE(config_save_if_changed());
  EXPECT_EQ(read_file("elsewhere/my.ini").rfind("[Sound]\nVolume = 5\n", 0), 0u);
  EXPECT_FALSE(hosttest::exists("config.ini"));
}

}  // namespace
