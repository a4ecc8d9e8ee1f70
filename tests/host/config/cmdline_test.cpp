/*
 * Checks the command-line parser. It records recognised options in LaunchOptions, compacts argv in
 * place so that only unconsumed arguments remain after the program name, and turns relative paths
 * into absolute ones under the current folder. The tests also cover the later check that rejects
 * leftover arguments that look like options, the overall step that maps the outcome to an exit
 * code, and the usage text. Each parse is run by building a NUL-terminated argv from strings and
 * capturing stderr, so messages are compared byte for byte.
 */
#include "host/config/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/host_test_util.h"

namespace {

// Must match cmdline_print_usage's output after "usage: " and the program name exactly, since
// whole stderr captures are compared against it.
const char kUsageTail[] =
    " [options] [<rom>]\n"
    "\n"
    "  <rom>                 ROM to run. Optional: the launcher or a\n"
    "                        cached rom.cfg supplies one otherwise.\n"
    "  --rom <path>          the same thing under a flag, for callers\n"
    "                        that build a command line programmatically.\n"
    "  --no-launcher         boot straight into the game.\n"
    "  --launcher            force the launcher even with a ROM given.\n"
    "  --config <path>       use this config.ini instead of anchoring to\n"
    "                        the executable's directory.\n"
    "  --expose-coverage-mod show the optional Coverage Capture mod.\n"
    "  --coverage-capture=on|off override capture for this run.\n"
    "  --paused              start paused.\n"
    "  --script <path>       run an input script.\n"
    "  --framedump <dir>     write frames to this directory.\n"
    "  --resume-state <path> load this save state before the first frame,\n"
    "                        then delete it (the in-game launcher's restart).\n"
    "  --help, -h            this message.\n";

std::string usage(const std::string& program) { return "usage: " + program + kUsageTail; }

// Flattens the parsed options into one string in a fixed order so that table rows can state the
// expected result briefly; paths appear only when given.
std::string describe(const LaunchOptions& o) {
  std::string s;
  auto path = [&](const char* name, const LaunchPath& p) {
    if (p.given) s += std::string(name) + "=" + p.text + " ";
  };
  path("rom", o.rom_path);
  path("config", o.config_path);
  path("script", o.script_path);
  path("framedump", o.framedump_dir);
  path("resume", o.resume_state_path);
  if (o.paused) s += "paused ";
  if (o.launcher) s += "launcher ";
  if (o.no_launcher) s += "no-launcher ";
  if (o.expose_coverage_mod) s += "expose ";
  // A negative coverage_capture means the option was not given; 0 and 1 stand for off and on.
  if (o.coverage_capture >= 0) s += "capture=" + std::to_string(o.coverage_capture) + " ";
  if (o.help) s += "help ";
  return s;
}

struct Parsed {
  bool ok;
  std::string options;
  std::vector<std::string> kept;  // after the program path
  std::string err;
};

// argv[0] is always "talvor" and argv ends with nullptr, as a real main would receive. The storage
// vector owns the strings that argv points into.
Parsed parse(const std::vector<std::string>& args) {
  std::vector<std::string> storage = {"talvor"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(storage.size());
  LaunchOptions opts;
  testing::internal::CaptureStderr();
  Parsed p;
  // argc is passed by pointer because the parser removes consumed arguments and shrinks the count.
  p.ok = cmdline_parse(&argc, argv.data(), &opts);
  p.err = testing::internal::GetCapturedStderr();
  p.options = describe(opts);
  if (p.ok) {
    EXPECT_STREQ(argv[0], "talvor");
    // After compaction the array must still be terminated at the new argc.
    EXPECT_EQ(argv[argc], nullptr);
    for (int i = 1; i < argc; i++) p.kept.push_back(argv[i]);
  }
  return p;
}

TEST(CommandLine, ParseTable) {
  hosttest::ScratchDir dir("cmdline");
  // Relative paths are expected as this prefix plus the argument, for example "game.sfc" becoming
  // "<cwd>/game.sfc".
  const std::string here = hosttest::native(hosttest::cwd() + "/");
  // 1100 characters is over the 1023-character limit named in the error message.
  const std::string long_path(1100, 'r');
#ifdef _WIN32
  const std::string absolute_in = "C:\\roms\\.\\x\\..\\game.sfc", absolute = "C:\\roms\\game.sfc";
  const std::string resume = "C:\\tmp\\r.sav";
#else
  const std::string absolute_in = "/roms/./x/../game.sfc", absolute = "/roms/game.sfc";
  const std::string resume = "/tmp/r.sav";
#endif
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool ok;
    std::string options;
    std::vector<std::string> kept;
    std::string err;
  };
  // Rows to note: a --rom value overriding a different positional prints a note; a path option
  // takes the next argument even if it looks like a flag; --help accepts both launcher flags
  // without the conflict error and leaves "-x" for the later check. The on/off errors omit the
  // usage text while the other errors append it.
  const Case cases[] = {
      {"nothing", {}, true, "", {}, ""},
      {"positional rom, made absolute", {"game.sfc"}, true, "rom=" + here + "game.sfc ", {}, ""},
      {"absolute stays", {absolute_in}, true, "rom=" + absolute + " ", {}, ""},
      {"--rom overrides a different positional", {"b.sfc", "--rom", "a.sfc"}, true, "rom=" + here + "a.sfc ", {},
       "note: --rom a.sfc overrides the positional ROM b.sfc\n"},
      {"same file twice: no note", {"--rom", "a.sfc", "a.sfc"}, true, "rom=" + here + "a.sfc ", {}, ""},
      {"path options take the next argument whatever it is", {"--rom", "--paused"}, true,
       "rom=" + here + "--paused ", {}, ""},
      {"repeated option keeps the last", {"--config", "a.ini", "--config", "b.ini"}, true,
       "config=" + here + "b.ini ", {}, ""},
      {"every option",
       {"--script", "s.txt", "--framedump", "frames", "--resume-state", resume, "--expose-coverage-mod",
        "--paused", "--no-launcher", "--coverage-capture=off"},
       true,
       "script=" + here + "s.txt framedump=" + here + "frames resume=" + resume + " paused no-launcher expose capture=0 ",
       {}, ""},
      {"capture on", {"--coverage-capture=on", "--launcher"}, true, "launcher capture=1 ", {}, ""},
      {"extra positional and empty arguments are kept", {"a.sfc", "b.sfc", "", "-x", "-"}, true,
       "rom=" + here + "a.sfc ", {"b.sfc", "", "-x", "-"}, ""},
#ifndef _WIN32  // arguments arrive there as UTF-16, never as invalid UTF-8
      {"invalid UTF-8 is a file name like any other", {"caf\xE9.sfc"}, true, "rom=" + here + "caf\xE9.sfc ", {}, ""},
#endif
      {"help wins over everything after it", {"--help", "-x", "--launcher", "--no-launcher"}, true,
       "launcher no-launcher help ", {"-x"}, ""},
      {"-h", {"-h"}, true, "help ", {}, ""},
      {"missing value", {"--config"}, false, "", {}, "--config requires a path\n\n" + usage("talvor")},
      {"missing value of --resume-state", {"game.sfc", "--resume-state"}, false, "rom=" + here + "game.sfc ", {},
       "--resume-state requires a path\n\n" + usage("talvor")},
      {"capture words are case-sensitive", {"--coverage-capture=ON"}, false, "", {},
       "--coverage-capture requires on or off\n"},
      {"capture without a word", {"--coverage-capture="}, false, "", {}, "--coverage-capture requires on or off\n"},
      {"both launcher flags", {"--launcher", "--no-launcher"}, false, "launcher no-launcher ", {},
       "--launcher and --no-launcher are mutually exclusive\n\n" + usage("talvor")},
      {"path longer than a buffer", {long_path}, false, "", {}, "ROM path is longer than 1023 characters\n"},
      {"a megabyte after --rom", {"--rom", std::string(1 << 20, 'm')}, false, "", {},
       "--rom path is longer than 1023 characters\n"},
  };
  // Options and kept arguments are compared only on success, since the parse may stop partway on
  // failure.
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_EQ(p.ok, c.ok) << c.name;
    EXPECT_EQ(p.err, c.err) << c.name;
    if (c.ok) {
      EXPECT_EQ(p.options, c.options) << c.name;
      EXPECT_EQ(p.kept, c.kept) << c.name;
    }
  }
}

TEST(CommandLine, PathThatCannotBeMadeAbsoluteIsKeptAsGiven) {
  hosttest::ScratchDir dir("cmdline-long");
  // 1000 characters alone is under 1023, but behind the current folder's path it is not, so the
  // relative form is kept.
  const std::string rel(1000, 'p');  // fits alone, not behind the folder
  Parsed p = parse({rel});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.options, "rom=" + rel + " ");
}

TEST(CommandLine, NoArgumentsAtAll) {
  // argc of 0 with only the terminator: parsing and the unknown-option check both succeed, and
  // nothing is set.
  char* argv[] = {nullptr};
  int argc = 0;
  LaunchOptions opts;
  EXPECT_TRUE(cmdline_parse(&argc, argv, &opts));
  EXPECT_EQ(argc, 0);
  EXPECT_EQ(describe(opts), "");
  EXPECT_TRUE(cmdline_check_unknown(argc, argv));
}

TEST(CommandLine, NullEntriesAreSkipped) {
#ifdef _WIN32
  char prog[] = "talvor", rom[] = "C:\\r.sfc", paused[] = "--paused";
#else
  char prog[] = "talvor", rom[] = "/r.sfc", paused[] = "--paused";
#endif
  // argc counts the null slots at indices 1 and 3; they are passed over, and after "rom" and
  // "--paused" are consumed only the program name remains.
  char* argv[] = {prog, nullptr, rom, nullptr, paused, nullptr};
  int argc = 5;
  LaunchOptions opts;
  ASSERT_TRUE(cmdline_parse(&argc, argv, &opts));
  EXPECT_EQ(describe(opts), std::string("rom=") + rom + " paused ");
  EXPECT_EQ(argc, 1);
}

TEST(CommandLine, UnknownOptionCheck) {
  struct Case {
    std::vector<std::string> kept;
    bool ok;
    std::string err;
  };
  // A lone "-" and empty strings are not options. The first argument that looks like an option is
  // the one reported, and the usage text takes the program name from argv[0].
  const Case cases[] = {
      {{}, true, ""},
      {{"-"}, true, ""},
      {{"b.sfc", "", "-"}, true, ""},
      {{"-x"}, false, "unknown option: -x\n\n" + usage("./game")},
      {{"b.sfc", "--frobnicate", "-y"}, false, "unknown option: --frobnicate\n\n" + usage("./game")},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage = {"./game"};
    storage.insert(storage.end(), c.kept.begin(), c.kept.end());
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cmdline_check_unknown(static_cast<int>(storage.size()), argv.data()), c.ok);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
}

TEST(CommandLine, ExitCodesOfTheCommandLineStep) {
  hosttest::ScratchDir dir("cmdline-exit");
  struct Case {
    std::vector<std::string> args;
    int code;  // -1: go on
    std::string err;
  };
  // -1 means carry on, 0 means help was printed, and 2 means an error. "--help -x" shows that help
  // is handled before unknown arguments are reported.
  const Case cases[] = {
      {{"game.sfc", "--no-launcher"}, -1, ""},
      {{"-"}, -1, ""},
      {{"--help"}, 0, usage("talvor")},
      {{"--help", "-x"}, 0, usage("talvor")},
      {{"-x"}, 2, "unknown option: -x\n\n" + usage("talvor")},
      {{"--config"}, 2, "--config requires a path\n\n" + usage("talvor")},
      {{"--coverage-capture=maybe"}, 2, "--coverage-capture requires on or off\n"},
      {{"--no-launcher", "--launcher"}, 2, "--launcher and --no-launcher are mutually exclusive\n\n" + usage("talvor")},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage = {"talvor"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    LaunchOptions opts;
    testing::internal::CaptureStderr();
    // The first argument labels the failure; every row has at least one.
    EXPECT_EQ(cmdline_process(&argc, argv.data(), &opts), c.code) << c.args[0];
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.args[0];
  }
}

TEST(CommandLine, UsageNamesTheProgramOrAPlaceholder) {
  struct Case {
    const char* program;
    std::string expected;
  };
  // An empty or null program name is shown as "<game>".
  const Case cases[] = {{"C:\\Games\\talvor.exe", usage("C:\\Games\\talvor.exe")},
                        {"", usage("<game>")},
                        {nullptr, usage("<game>")}};
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    cmdline_print_usage(c.program);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
}

}  // namespace
