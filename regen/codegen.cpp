// The regeneration workflow: set-up, project-tree search, the generator's
// progress stream and failure summary, and the operations the launcher runs.
// Starting processes and the rebuild helper are the operating system's
// (codegen_posix.cpp, codegen_win.cpp).
#include "regen/codegen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "regen/codegen_pack.h"
#include "regen/codegen_state.h"

// Shared by the operations, the output reader and the failure summary; codegen_setup resets it,
// apart from the open build log.
CodegenState g_codegen;

namespace {

// Null and empty both take the default.
const char* or_default(const char* v, const char* d) { return v && *v ? v : d; }

bool ends_with_separator(const char* s) {
  size_t n = strlen(s);
  return n && (s[n - 1] == '/' || s[n - 1] == '\\');
}

// An empty variable counts as unset; a null name gives nullptr.
const char* env(const char* name) {
  const char* v = name ? getenv(name) : nullptr;
  return v && *v ? v : nullptr;
}

// Finds the first "pct" key and reads the number after its colon; -1 means no usable value. For
// {"pct": 0.5} it skips the five key characters and the spaces, then returns 0.5.
float json_pct(const char* json) {
  const char* p = strstr(json, "\"pct\"");
  if (!p) return -1.0f;
  p += 5;
  while (*p == ' ') p++;
  if (*p != ':') return -1.0f;
  p++;
  while (*p == ' ') p++;
  char* end = nullptr;
  float v = strtof(p, &end);
  return end == p ? -1.0f : v;
}

// Echoes every line to stderr and to the open log, flushed after each line. It sets the time-zone
// hint once per reset and keeps lines with an error mark in a window of the last
// kCodegenErrorLines.
void record_log_line(const char* line) {
  CodegenState& s = g_codegen;
  fprintf(stderr, "  %s\n", line);
  if (s.log) {
    fprintf(s.log, "%s\n", line);
    fflush(s.log);
  }
  if (strstr(line, "still dirty after 100 tries") && !s.hint[0])
    snprintf(s.hint, sizeof s.hint, "%s",
             "Files in this folder are dated in the future (zip from another time zone). In this folder run: find . "
             "-exec touch {} +");
  static const char* const kMarks[] = {"error", "Error", "ERROR", "FAILED", "undefined reference",
                                       "fatal", "No such file", "ninja: build stopped"};
  for (const char* mark : kMarks) {
    if (!strstr(line, mark)) continue;
    // When the window is full, the oldest line is shifted out so the newest always lands at the
    // end.
    if (s.error_count == kCodegenErrorLines) {
      memmove(s.errors[0], s.errors[1], sizeof s.errors[0] * (kCodegenErrorLines - 1));
      s.error_count--;
    }
    snprintf(s.errors[s.error_count++], sizeof s.errors[0], "%s", line);
    break;
  }
}

// ---- operations -----------------------------------------------------------------------

int op_check_toolchain() {
  // 1 when the toolchain check passes, 0 otherwise; its message is discarded.
  char message[256];
  return codegen_check_toolchain(message, sizeof message) ? 1 : 0;
}

// Runs the generator script for rom through codegen_run_piped, rooted at the project tree. On
// success it copies rom into out and reports full progress; each failure puts its reason in error
// and returns 0.
int op_generate(const char* rom, char* out, size_t out_cap, char* error, size_t cap, CodegenProgressFn progress,
                void* user) {
  CodegenState& s = g_codegen;
  if (!s.workflow_available) {
    snprintf(error, cap, "Local codegen tools are not available.");
    return 0;
  }
  if (!rom || !*rom) {
    snprintf(error, cap, "No ROM selected.");
    return 0;
  }
  if (!codegen_check_toolchain(error, cap)) return 0;
  // Error lines and the hint start fresh so the summary covers this run only.
  codegen_reset_errors();
  codegen_open_log();
  if (s.log) {
    fprintf(s.log, "\n==== %s ====\n", "talvor generate");
    fflush(s.log);
  }
  fprintf(stderr, "talvor-codegen: ==== %s ====\n", "talvor generate");
  if (progress) progress(user, 0.02f, "Starting talvor generate…");
  const CodegenSettings& st = s.settings;
  // At most 20 entries with the terminating null, so 32 slots leave room.
  const char* argv[32];
  int n = 0;
  argv[n++] = s.python;
  argv[n++] = s.script;
  argv[n++] = "generate";
  argv[n++] = "--project-root";
  argv[n++] = s.root;
  argv[n++] = "--rom";
  argv[n++] = rom;
  argv[n++] = "--cfg-dir";
  argv[n++] = st.cfg_dir;
  argv[n++] = "--out-dir";
  argv[n++] = st.out_dir;
  if (st.funcs_header && *st.funcs_header) {
    argv[n++] = "--funcs-h";
    argv[n++] = st.funcs_header;
  }
  if (st.cfg_roots) argv[n++] = "--cfg-roots";
  if (st.expected_crc32) {
    argv[n++] = "--expected-crc32";
    argv[n++] = st.expected_crc32;
  }
  if (st.expected_sha256) {
    argv[n++] = "--expected-sha256";
    argv[n++] = st.expected_sha256;
  }
  argv[n++] = "--json-progress";
  argv[n] = nullptr;
  int code = 0;
  if (!codegen_run_piped(argv, s.root, progress, user, &code, error, cap)) return 0;
  // Exit code 3 is the script's verification failure; any other nonzero code gets the summary of
  // logged errors.
  if (code == 3) {
    snprintf(error, cap, "ROM verification failed (wrong dump).");
    return 0;
  }
  if (code != 0) {
    codegen_failure_summary("talvor generate", code, error, cap);
    return 0;
  }
  snprintf(out, out_cap, "%s", rom);
  if (progress) progress(user, 1.0f, "Generate complete");
  return 1;
}

// Checks the project tree and toolchain, fetching the toolchain when missing, then writes the
// rebuild helper into the build folder. rebuild_scheduled is cleared at the start and set only
// after the helper is written, so a failed call leaves it false.
int op_schedule_rebuild(const char*, char* out, size_t out_cap, char* error, size_t cap, CodegenProgressFn progress,
                        void* user) {
  CodegenState& s = g_codegen;
  s.rebuild_scheduled = false;
  if (!s.workflow_available || !s.build_dir[0]) {
    snprintf(error, cap, "Project tree is not available.");
    return 0;
  }
  char message[256];
  if (!codegen_check_toolchain(message, sizeof message)) {
    if (progress) progress(user, 0.02f, "Toolchain missing — fetching…");
    if (!codegen_install_toolchain(1, nullptr, error, cap, progress, user)) return 0;
  }
  if (!s.cmake[0]) {
    snprintf(error, cap, "CMake build environment is not available.");
    return 0;
  }
  if (progress) progress(user, 0.40f, kCodegenSystem.scheduling_progress);
  codegen_make_dirs(s.build_dir);
  if (!codegen_write_helper(s.helper, error, cap)) return 0;
  s.rebuild_scheduled = true;
  snprintf(out, out_cap, "%s", s.helper);
  if (progress) progress(user, 1.0f, kCodegenSystem.exiting_progress);
  return 1;
}

}  // namespace

// Joins with '/' unless left is empty or already ends in a separator: ("a","b") gives "a/b",
// ("a/","b") gives "a/b", ("","b") gives "b". Returns false when the result was cut to cap.
bool codegen_join(const char* left, const char* right, char* out, size_t cap) {
  int n = ends_with_separator(left) || !*left ? snprintf(out, cap, "%s%s", left, right)
                                              : snprintf(out, cap, "%s/%s", left, right);
  return n >= 0 && size_t(n) < cap;
}

// Drops trailing separators, then the last name, then the separators before it: "/a/b/" gives
// "/a", "a/b" gives "a", "a" gives "." and "/" stays "/". Paths longer than kCodegenRootMax + 1
// characters are cut first.
void codegen_parent(const char* path, char* out, size_t cap) {
  char buf[kCodegenRootMax + 2];
  snprintf(buf, sizeof buf, "%s", path);
  size_t n = strlen(buf);
  bool rooted = n && (buf[0] == '/' || buf[0] == '\\');
  while (n > 1 && (buf[n - 1] == '/' || buf[n - 1] == '\\')) buf[--n] = 0;
  while (n && buf[n - 1] != '/' && buf[n - 1] != '\\') buf[--n] = 0;
  while (n > 1 && (buf[n - 1] == '/' || buf[n - 1] == '\\')) buf[--n] = 0;
  if (!n) snprintf(out, cap, "%s", rooted ? "/" : ".");
  else snprintf(out, cap, "%s", buf);
}

// A folder is a project tree when both the CLI script and the marker below it are regular files; a
// joined path that does not fit counts as no.
bool codegen_is_project_tree(const char* folder, const char* cli_script, const char* marker) {
  char a[kCodegenPathMax + 1], b[kCodegenPathMax + 1];
  return codegen_join(folder, cli_script, a, sizeof a) && codegen_join(folder, marker, b, sizeof b) && platform_is_regular_file(a) &&
         platform_is_regular_file(b);
}

// Tests start and then each parent, at most kCodegenClimb folders. It stops early when the parent
// equals the folder, as at "/" or ".", or when the parent is too long.
bool codegen_find_root_from(const char* start, const char* cli_script, const char* marker, char* out, size_t cap) {
  char dir[kCodegenRootMax + 1];
  if (strlen(start) > kCodegenRootMax) return false;
  snprintf(dir, sizeof dir, "%s", start);
  for (int i = 0; i < kCodegenClimb; i++) {
    if (codegen_is_project_tree(dir, cli_script, marker)) {
      snprintf(out, cap, "%s", dir);
      return true;
    }
    char parent[kCodegenRootMax + 2];
    codegen_parent(dir, parent, sizeof parent);
    size_t n = strlen(parent);
    if (n > kCodegenRootMax || strcmp(parent, dir) == 0) return false;
    memcpy(dir, parent, n + 1);
  }
  return false;
}

void codegen_reset_errors() {
  g_codegen.error_count = 0;
  g_codegen.hint[0] = 0;
}

int codegen_error_line_count() { return g_codegen.error_count; }
// Out of range gives an empty string, never null.
const char* codegen_error_line(int i) { return i >= 0 && i < g_codegen.error_count ? g_codegen.errors[i] : ""; }

// Lines starting with '{' are progress events, and they are dropped, not logged, when there is no
// callback. A phase event reports its pct, or -1 without one, along with its message or else its
// phase name. Log and error events that carry a message are logged and reported with -1; other
// events are ignored. message is static, so the next event overwrites the text passed to progress.
void codegen_handle_line(const char* line, CodegenProgressFn progress, void* user) {
  if (!*line) return;
  if (line[0] == '{') {
    if (!progress) return;
    char event[64] = "";
    codegen_json_member(line, "event", event, sizeof event);
    static char message[4096];
    message[0] = 0;
    if (strcmp(event, "phase") == 0) {
      char phase[64] = "";
      codegen_json_member(line, "message", message, sizeof message);
      codegen_json_member(line, "phase", phase, sizeof phase);
      if (!message[0] && phase[0]) snprintf(message, sizeof message, "%s", phase);
      progress(user, json_pct(line), message[0] ? message : nullptr);
    } else if (strcmp(event, "log") == 0 || strcmp(event, "error") == 0) {
      if (codegen_json_member(line, "message", message, sizeof message)) {
        record_log_line(message);
        progress(user, -1.0f, message);
      }
    }
    return;
  }
  record_log_line(line);
}

// Splits output chunks into lines, keeping a partial line in r between calls; carriage returns are
// dropped so CRLF and LF end lines alike.
void codegen_read_output(CodegenLineReader* r, const char* data, size_t size) {
  for (size_t i = 0; i < size; i++) {
    char c = data[i];
    if (c == '\r') continue;
    if (c == '\n') {
      r->line[r->length] = 0;
      codegen_handle_line(r->line, r->progress, r->user);
      r->length = 0;
      continue;
    }
    if (r->length < kCodegenLineMax) r->line[r->length++] = c;  // the rest of a longer line is dropped
  }
}

// Passes on a last line that had no newline; call once after the output ends.
void codegen_finish_output(CodegenLineReader* r) {
  if (!r->length) return;
  r->line[r->length] = 0;
  codegen_handle_line(r->line, r->progress, r->user);
  r->length = 0;
}

// Builds a short message for the caller and writes the full list to stderr. n follows what
// snprintf actually stored, since snprintf returns the untruncated length: with cap 100 and a
// 150-character first line, n becomes 99 and the room left is 1, so every later section is
// skipped. The message shows the hint and at most the two newest error lines, newest first, each
// cut to 120 characters.
void codegen_failure_summary(const char* step, int code, char* error, size_t cap) {
  CodegenState& s = g_codegen;
  size_t n = 0;
  auto room = [&]() { return n < cap ? cap - n : 0; };
  auto add = [&](int k) {
    if (k > 0) n += size_t(k) < room() ? size_t(k) : room() ? room() - 1 : 0;
  };
  if (!cap) return;
  add(snprintf(error, cap, "%s failed (exit %d).", step, code));
  if (room() > 8 && s.hint[0]) add(snprintf(error + n, room(), "\n%s", s.hint));
  for (int i = s.error_count - 1, shown = 0; i >= 0 && shown < 2 && room() > 8; i--, shown++)
    add(snprintf(error + n, room(), "\n%.120s", s.errors[i]));
  if (room() > 12 && s.log_path[0]) add(snprintf(error + n, room(), "\nLog: %s", s.log_path));
  fprintf(stderr, "talvor-codegen: %s failed (exit %d)\n", step, code);
  if (s.hint[0]) fprintf(stderr, "talvor-codegen: %s\n", s.hint);
  for (int i = 0; i < s.error_count; i++) fprintf(stderr, "talvor-codegen:   %s\n", s.errors[i]);
  if (s.log_path[0]) fprintf(stderr, "talvor-codegen: full log: %s\n", s.log_path);
}

// Opens the build log once, in append mode; on failure the path is cleared so summaries do not
// name a log that does not exist.
void codegen_open_log() {
  CodegenState& s = g_codegen;
  if (s.log || !s.build_dir[0]) return;
  codegen_make_dirs(s.build_dir);
  if (!codegen_join(s.build_dir, "talvor_rebuild.log", s.log_path, sizeof s.log_path)) return;
  s.log = fopen(s.log_path, "a");
  if (!s.log) s.log_path[0] = 0;
}

// The writable buffer for the path the launcher relaunches; codegen_hand_over_prepare exits when
// it is empty.
char* codegen_relaunch_path() { return g_codegen.relaunch; }

// Derives settings from the program's file name: the text after the last separator, with a
// case-insensitive ".exe" removed, so "Game.EXE" gives "Game". Both cmake_target and exe_name
// point into name_buf, which must outlive out. Fails for an empty name, one of 256 or more
// characters, or one that does not fit name_cap.
bool codegen_host_settings(const char* display_name, const char* exe_path, CodegenSettings* out, char* name_buf,
                           size_t name_cap) {
  *out = CodegenSettings{};
  if (!exe_path || !*exe_path) return false;
  long sep = platform_last_separator(exe_path);
  const char* base = exe_path + sep + 1;
  size_t n = strlen(base);
  if (n >= 256 || n + 1 > name_cap || n == 0) return false;
  snprintf(name_buf, name_cap, "%s", base);
  if (n > 4) {
    char* ext = name_buf + n - 4;
    if ((ext[0] == '.') && (ext[1] | 32) == 'e' && (ext[2] | 32) == 'x' && (ext[3] | 32) == 'e') *ext = 0;
  }
  out->display_name = display_name;
  out->cmake_target = name_buf;
  out->exe_name = name_buf;
  out->cfg_roots = true;
  return true;
}

// Resets the shared state and hooks, fills in defaults, then finds the project tree and the build
// paths. Hooks are offered in steps: none without a tree and CLI script, generation once both
// exist, and the rebuild only when every build path fits.
void codegen_setup(const CodegenSettings* in, CodegenHooks* hooks) {
  *hooks = CodegenHooks{};
  if (!in || !in->cmake_target || !*in->cmake_target || !in->exe_name || !*in->exe_name) return;
  CodegenState& s = g_codegen;
  FILE* log = s.log;
  char log_path[sizeof s.log_path];
  memcpy(log_path, s.log_path, sizeof log_path);
  s = CodegenState{};
  s.log = log;  // the build log stays open for the rest of the process
  memcpy(s.log_path, log_path, sizeof log_path);
  CodegenSettings& st = s.settings;
  st = *in;
  st.display_name = or_default(in->display_name, "Game");
  st.project_root_env = or_default(in->project_root_env, "TALVOR_PROJECT_ROOT");
  st.build_dir_env = or_default(in->build_dir_env, "TALVOR_BUILD_DIR");
  st.force_setup_env = or_default(in->force_setup_env, "TALVOR_FORCE_SETUP");
  st.cli_script = or_default(in->cli_script, "talvor/talvor_cli.py");
  st.project_marker = or_default(in->project_marker, "recomp/bank00.cfg");
  st.cfg_dir = or_default(in->cfg_dir, "recomp");
  st.out_dir = or_default(in->out_dir, "src/gen");
  // Unlike the other defaults, an empty header is kept, and op_generate then leaves out --funcs-h.
  st.funcs_header = in->funcs_header ? in->funcs_header : "recomp/funcs.h";
  st.generated_marker = or_default(in->generated_marker, "src/gen/dispatch_v2.c");
  st.build_dir_name = or_default(in->build_dir_name, "build");
  // Empty hashes become nullptr so op_generate passes no check for them.
  st.expected_crc32 = in->expected_crc32 && *in->expected_crc32 ? in->expected_crc32 : nullptr;
  st.expected_sha256 = in->expected_sha256 && *in->expected_sha256 ? in->expected_sha256 : nullptr;

  char exe_folder[kCodegenRootMax + 1] = "";
  char exe_path[kCodegenRootMax + 1];
  if (platform_executable_path(exe_path, sizeof exe_path) && platform_last_separator(exe_path) >= 0)
    snprintf(exe_folder, sizeof exe_folder, "%.*s", int(platform_last_separator(exe_path)), exe_path);
  snprintf(s.exe_folder, sizeof s.exe_folder, "%s", exe_folder);

  bool found = false;
  // Search order: the root variable, then upward from the current folder, then upward from this
  // program's folder.
  const char* root_env = env(st.project_root_env);
  if (root_env && codegen_is_project_tree(root_env, st.cli_script, st.project_marker)) {
    snprintf(s.root, sizeof s.root, "%s", root_env);
    found = true;
  }
  char cwd[kCodegenRootMax + 1];
  if (!found && platform_current_dir(cwd, sizeof cwd))
    found = codegen_find_root_from(cwd, st.cli_script, st.project_marker, s.root, sizeof s.root);
  if (!found && exe_folder[0])
    found = codegen_find_root_from(exe_folder, st.cli_script, st.project_marker, s.root, sizeof s.root);
  if (!found) return;
  if (!codegen_join(s.root, st.cli_script, s.script, sizeof s.script) || !platform_is_regular_file(s.script)) return;

  char ignored[256];
  codegen_check_toolchain(ignored, sizeof ignored);

  hooks->codegen_offered = true;
  hooks->step_title = "2. Generate C sources & rebuild";
  hooks->busy_text = "Generating sources…";
  hooks->done_text = "Sources ready — building…";
  hooks->check_toolchain = op_check_toolchain;
  hooks->install_toolchain = codegen_install_toolchain;
  hooks->check_toolchain_update = codegen_check_update;
  hooks->generate_sources = op_generate;
  s.workflow_available = true;

  const char* build_env = env(st.build_dir_env);
  // A build folder from the variable is taken as given; otherwise it is build_dir_name under the
  // root.
  bool paths = build_env ? snprintf(s.build_dir, sizeof s.build_dir, "%s", build_env) < int(sizeof s.build_dir)
                         : codegen_join(s.root, st.build_dir_name, s.build_dir, sizeof s.build_dir);
  // The built program sits where the project's build puts it: the build
  // folder itself, or the same place below it as this program below its own.
  char exe_file[kCodegenPathMax + 1];
  paths = paths && snprintf(exe_file, sizeof exe_file, "%s%s", st.exe_name, kCodegenSystem.exe_suffix) <
                       int(sizeof exe_file);
  paths = paths && codegen_join(s.build_dir, exe_file, s.built_exe, sizeof s.built_exe);
  size_t build_len = strlen(s.build_dir);
  // When this system puts the program below the build folder and this program's path starts with
  // the build folder and '/', the running program's own path is taken as the built one.
  if (paths && kCodegenSystem.built_exe_below_build && platform_executable_path(exe_path, sizeof exe_path) &&
      strncmp(exe_path, s.build_dir, build_len) == 0 && exe_path[build_len] == '/' &&
      strlen(exe_path) < sizeof s.built_exe)
    snprintf(s.built_exe, sizeof s.built_exe, "%s", exe_path);
  paths = paths && codegen_join(s.build_dir, kCodegenSystem.helper_name, s.helper, sizeof s.helper);
  if (paths) {
    hooks->action_label = "Generate & rebuild…";
    hooks->rebuild_offered = true;
    hooks->scheduling_text = "Scheduling rebuild…";
    hooks->exiting_text = kCodegenSystem.exiting_text;
    hooks->schedule_rebuild = op_schedule_rebuild;
    hooks->action_description = or_default(st.rebuild_description, kCodegenSystem.rebuild_description);
  } else {
    // A cleared build_dir makes op_schedule_rebuild and codegen_open_log refuse.
    s.build_dir[0] = 0;
    hooks->action_label = "Generate sources…";
    hooks->done_text = "Sources generated. Rebuild manually, then relaunch.";
    hooks->action_description =
        or_default(st.generate_description,
                   "Regenerates sources with the local talvor SDK. CMake/build dir not found — rebuild manually with "
                   "cmake --build, then relaunch.");
  }

  const char* force = env(st.force_setup_env);
  char marker[kCodegenPathMax + 1];
  // Setup is required when the generated marker is missing; otherwise only when the force variable
  // is set and does not start with '0'.
  if (!codegen_join(s.root, st.generated_marker, marker, sizeof marker) || !platform_is_regular_file(marker)) {
    hooks->setup_required = true;
    return;
  }
  hooks->setup_required = force && force[0] != '0';
}

void codegen_hand_over_prepare(const char* rom_path) {
  if (!g_codegen.relaunch[0]) {
    fputs("talvor-codegen: relaunch requested but no path\n", stderr);
    platform_exit_now(1);
  }
  if (rom_path && *rom_path) {
    if (FILE* f = fopen("rom.cfg", "wb")) {
      fprintf(f, "%s\n", rom_path);
      fclose(f);
    }
  }
}
