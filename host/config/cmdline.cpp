/*
 * Turns argv into a LaunchOptions record. cmdline_parse tries each argument against the flag
 * table, then the --coverage-capture= prefix, then the path table, then takes a first bare word as
 * the ROM, and packs every argument it did not consume back to the front of argv. cmdline_process
 * runs that parse, answers --help, and only then hands the kept arguments to
 * cmdline_check_unknown, so a leftover word starting with '-' becomes an error only after every
 * known option has been taken out. Path values are copied whole into fixed buffers and turned
 * absolute once the whole line has been read.
 */
#include "host/config/cmdline.h"

#include <cstdio>
#include <cstring>

#include "platform/paths.h"

namespace {

// A printf format with exactly one %s, which is filled with the program name; any literal percent
// sign added to this text must be written as %%.
const char kUsage[] =
    "usage: %s [options] [<rom>]\n"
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

// Matched as a prefix, and sizeof minus 1 is its length without the terminator, so the word after
// '=' is the value. A bare "--coverage-capture" without '=' does not match here; it is kept and
// later reported as unknown.
const char kCoveragePrefix[] = "--coverage-capture=";

// len is at most kLaunchPathMax, so len + 1 bytes, terminator included, fit the kLaunchPathMax + 1
// buffer. On refusal p keeps its earlier text and given flag. what only names the option in the
// message.
bool set_path(LaunchPath* p, const char* what, const char* value) {
  size_t len = strlen(value);
  if (len > kLaunchPathMax) {
    // Cutting it would name some other file; refuse instead.
    fprintf(stderr, "%s path is longer than %zu characters\n", what, kLaunchPathMax);
    return false;
  }
  p->given = true;
  memcpy(p->text, value, len + 1);
  return true;
}

// Options that were not given, or are empty, are skipped. The result goes into a local buffer
// first, so p->text stays as typed when platform_absolute_path returns false.
void make_absolute(LaunchPath* p) {
  if (!p->given || !p->text[0]) return;
  char abs[kLaunchPathMax + 1];
  if (platform_absolute_path(p->text, abs, sizeof abs)) memcpy(p->text, abs, sizeof abs);
}

// A pointer to member lets one loop serve every path option. A new row in kPathOptions is enough
// for matching, for the missing-value check and for make_absolute.
struct PathOption {
  const char* name;
  LaunchPath LaunchOptions::*field;
};
constexpr PathOption kPathOptions[] = {
    {"--rom", &LaunchOptions::rom_path},
    {"--config", &LaunchOptions::config_path},
    {"--script", &LaunchOptions::script_path},
    {"--framedump", &LaunchOptions::framedump_dir},
    {"--resume-state", &LaunchOptions::resume_state_path},
};

struct FlagOption {
  const char* name;
  bool LaunchOptions::*field;
};
// --help and -h set the same field. Repeating a flag just sets it again.
constexpr FlagOption kFlagOptions[] = {
    {"--help", &LaunchOptions::help},
    {"-h", &LaunchOptions::help},
    {"--no-launcher", &LaunchOptions::no_launcher},
    {"--launcher", &LaunchOptions::launcher},
    {"--paused", &LaunchOptions::paused},
    {"--expose-coverage-mod", &LaunchOptions::expose_coverage_mod},
};

}  // namespace

void cmdline_print_usage(const char* program) {
  fprintf(stderr, kUsage, program && *program ? program : "<game>");
}

bool cmdline_parse(int* argc, char** argv, LaunchOptions* opts) {
  *opts = LaunchOptions{};
  opts->coverage_capture = -1;
  const char* program = *argc >= 1 ? argv[0] : nullptr;
  LaunchPath positional{};
  // kept starts at 1 so argv[0] stays in place. With argc 0 nothing is kept and argv is left
  // untouched.
  int kept = *argc >= 1 ? 1 : 0;

  for (int i = 1; i < *argc; i++) {
    char* arg = argv[i];
    // Null entries are skipped and are not carried into the compacted list.
    if (!arg) continue;
    bool matched = false;
    for (const FlagOption& f : kFlagOptions)
      if (strcmp(arg, f.name) == 0) {
        opts->*f.field = true;
        matched = true;
      }
    if (matched) continue;
    if (strncmp(arg, kCoveragePrefix, sizeof kCoveragePrefix - 1) == 0) {
      const char* word = arg + sizeof kCoveragePrefix - 1;
      if (strcmp(word, "on") == 0) {
        opts->coverage_capture = 1;
      } else if (strcmp(word, "off") == 0) {
        opts->coverage_capture = 0;
      } else {
        fprintf(stderr, "--coverage-capture requires on or off\n");
        return false;
      }
      continue;
    }
    for (const PathOption& p : kPathOptions) {
      if (strcmp(arg, p.name) != 0) continue;
      matched = true;
      // The value is the next argument, and ++i consumes it so it is never seen as an option or a
      // ROM; "--script -x" takes "-x" as the path. An option in last place has no value and is an
      // error.
      if (i + 1 >= *argc || !argv[i + 1]) {
        fprintf(stderr, "%s requires a path\n\n", p.name);
        cmdline_print_usage(program);
        return false;
      }
      // Giving the same path option twice keeps the second value.
      if (!set_path(&(opts->*p.field), p.name, argv[++i])) return false;
    }
    if (matched) continue;
    // Only the first non-empty word not starting with '-' becomes the ROM. A second such word, an
    // empty string or a lone "-" is kept in argv, and cmdline_check_unknown lets all three pass.
    if (arg[0] && arg[0] != '-' && !positional.given) {
      if (!set_path(&positional, "ROM", arg)) return false;
      continue;
    }
    argv[kept++] = arg;
  }
  if (*argc >= 1) {
    argv[kept] = nullptr;
    *argc = kept;
  }
  // Help returns before the conflict check, so "--help --launcher --no-launcher" still succeeds.
  if (opts->help) return true;
  if (opts->launcher && opts->no_launcher) {
    fprintf(stderr, "--launcher and --no-launcher are mutually exclusive\n\n");
    cmdline_print_usage(program);
    return false;
  }
  // --rom wins over the positional ROM; the note is printed only when the two texts differ.
  if (positional.given) {
    if (!opts->rom_path.given)
      opts->rom_path = positional;
    else if (strcmp(opts->rom_path.text, positional.text) != 0)
      fprintf(stderr, "note: --rom %s overrides the positional ROM %s\n", opts->rom_path.text, positional.text);
  }
  // Runs after the positional ROM has been copied into rom_path, so that path is made absolute
  // too.
  for (const PathOption& p : kPathOptions) make_absolute(&(opts->*p.field));
  return true;
}

bool cmdline_check_unknown(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (arg && arg[0] == '-' && arg[1]) {
      fprintf(stderr, "unknown option: %s\n\n", arg);
      cmdline_print_usage(argc >= 1 ? argv[0] : nullptr);
      return false;
    }
  }
  return true;
}

int cmdline_process(int* argc, char** argv, LaunchOptions* opts) {
  const char* program = *argc >= 1 ? argv[0] : nullptr;
  if (!cmdline_parse(argc, argv, opts)) return 2;
  if (opts->help) {
    cmdline_print_usage(program);
    return 0;
  }
  // Unknown options are checked after help, so "--help --bogus" prints the usage and exits with 0.
  if (!cmdline_check_unknown(*argc, argv)) return 2;
  return -1;
}
