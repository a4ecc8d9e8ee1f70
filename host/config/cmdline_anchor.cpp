// Working-directory anchoring: config.ini and the save folders live beside
// the executable when that folder can be written, so settings and saves do
// not depend on where the program was started from.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/config/cmdline.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// 1011 plus the 11 characters of "/config.ini" is 1022, which is within kLaunchPathMax.
constexpr size_t kProgramFolderMax = 1011;

// The empty string, ".", "./" and ".\" all name the current directory, which tells nothing about
// where the executable is.
bool only_dot(const char* folder) {
  return !folder[0] || strcmp(folder, ".") == 0 || strcmp(folder, "./") == 0 || strcmp(folder, ".\\") == 0;
}

}  // namespace

bool exe_dir_path(const char* name, char* out, size_t cap) {
  char folder[kLaunchPathMax + 1];
  platform_executable_folder(folder, sizeof folder);
  if (only_dot(folder)) return false;
  // name is appended with no separator between the two. snprintf returns the length it needed, so
  // a result that was cut short gives false.
  int n = snprintf(out, cap, "%s%s", folder, name);
  return n >= 0 && static_cast<size_t>(n) < cap;
}

bool anchor_to_folder(const char* folder) {
  if (!folder || only_dot(folder)) return false;
  std::string with_sep = folder;
  // only_dot has already rejected the empty string, so back() has a character. The '/' is added
  // only for the probe; the directory change uses folder as given.
  if (!platform_is_path_separator(with_sep.back())) with_sep += '/';
  // The folder is checked for writing before the directory change, so a read-only folder leaves
  // the working directory where it was.
  if (!platform_probe_writable(with_sep.c_str(), ".talvor_write_probe", kLaunchPathMax + 1, nullptr)) {
    fprintf(stderr,
            "[Launcher] Executable directory '%s' is not writable; config and saves stay in the current "
            "directory.\n",
            folder);
    return false;
  }
  if (!platform_change_dir(folder)) {
    fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", folder);
    return false;
  }
  fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", folder);
  return true;
}

bool anchor_to_exe_folder() {
  char folder[kLaunchPathMax + 1];
  platform_executable_folder(folder, sizeof folder);
  return anchor_to_folder(folder);
}

void anchor_find_config_upwards() {
  char cwd[kLaunchPathMax + 1];
  if (!platform_current_dir(cwd, sizeof cwd)) return;
  std::string dir = cwd;
  // Three tries cover the current folder, its parent and its grandparent. The directory changes
  // only when the file is found above the start (tries > 0).
  for (int tries = 0; tries < 3; tries++) {
    std::string candidate = dir;
    if (!platform_is_path_separator(candidate.back())) candidate += '/';
    candidate += "config.ini";
    if (platform_is_readable_file(candidate.c_str())) {
      if (tries > 0) {
        printf("Found config.ini in %s\n", dir.c_str());
        platform_change_dir(dir.c_str());
      }
      return;
    }
    long sep = platform_last_separator(dir.c_str());
    // Stops at the root, or when no separator is left to cut at.
    if (sep < 0 || dir == "/") return;
    // A separator at index 0 means the parent is the root: "/home/u" goes to "/home", and "/home"
    // goes to "/".
    dir = sep == 0 ? std::string("/") : dir.substr(0, static_cast<size_t>(sep));
  }
}

void anchor_ensure_config(const char* program_path, const char* default_text) {
  if (platform_path_exists("config.ini")) return;
  size_t len = strlen(default_text);
  if (platform_write_file_atomic("config.ini", default_text, len)) {
    printf("[config.ini] Generated config.ini in the anchored directory\n");
    return;
  }
  // A null program_path counts as having no folder.
  long sep = program_path ? platform_last_separator(program_path) : -1;
  if (sep < 0 || static_cast<size_t>(sep) > kProgramFolderMax) return;
  // Example: "/game" has its separator at 0, which gives folder "/" and file "/config.ini" rather
  // than "//config.ini".
  std::string folder = sep == 0 ? std::string("/") : std::string(program_path, static_cast<size_t>(sep));
  std::string file = folder + (folder == "/" ? "" : "/") + "config.ini";
  // A config.ini already there is the user's: never replace it with defaults.
  if (platform_path_exists(file.c_str())) {
    if (!platform_change_dir(folder.c_str())) fprintf(stderr, "Warning: could not chdir to %s\n", folder.c_str());
    return;
  }
  if (!platform_write_file_atomic(file.c_str(), default_text, len)) {
    fprintf(stderr, "Warning: could not write default config.ini to %s\n", folder.c_str());
    return;
  }
  printf("[config.ini] Generated %s\n", file.c_str());
  if (!platform_change_dir(folder.c_str())) fprintf(stderr, "Warning: could not chdir to %s\n", folder.c_str());
}

// The upward search runs only when anchoring was declined, and the config check comes last so it
// looks in whichever folder was chosen. The result reports only the first step, even when a later
// step changed the directory.
bool anchor_working_directory(const char* program_path, const char* default_text) {
  bool anchored = anchor_to_exe_folder();
  if (!anchored) anchor_find_config_upwards();
  anchor_ensure_config(program_path, default_text);
  return anchored;
}
