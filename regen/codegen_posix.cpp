// The regeneration workflow's operating-system side on Linux: the build
// tools from the search path, the generator as a child with a pipe, the
// rebuild helper as a shell script, and the hand-over.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "regen/codegen.h"
#include "regen/codegen_state.h"

namespace {

// True only for a regular file this process may execute. stat follows symbolic links, so a link to
// an executable counts, but a directory with execute permission does not.
bool is_exec_file(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

// First folder of PATH that holds an executable `name`.
bool find_on_path(const char* name, char* out, size_t cap) {
  // Walks PATH entry by entry and returns the first hit, so PATH order decides between copies. An
  // empty entry, as in "/usr/bin::/bin" or a trailing colon, stands for the current folder and is
  // tried as "./name". With PATH unset nothing is found.
  const char* path = getenv("PATH");
  if (!path) return false;
  while (true) {
    const char* end = strchr(path, ':');
    size_t n = end ? size_t(end - path) : strlen(path);
    char full[kCodegenPathMax + 1];
    int k = n ? snprintf(full, sizeof full, "%.*s/%s", int(n), path, name) : snprintf(full, sizeof full, "./%s", name);
    // A candidate cut short by either buffer is skipped rather than tested. The check k < cap
    // guarantees that the k characters plus the terminator copied below fit in out.
    if (k > 0 && size_t(k) < sizeof full && size_t(k) < cap && is_exec_file(full)) {
      memcpy(out, full, size_t(k) + 1);
      return true;
    }
    if (!end) return false;
    path = end + 1;
  }
}

// A set, non-empty environment variable naming an executable that fits in out wins. Otherwise each
// name of the nullptr-terminated list is searched on PATH in order. With env_name null only the
// search runs, and out is written only on success.
bool tool_from(const char* env_name, const char* const* names, char* out, size_t cap) {
  const char* v = env_name ? getenv(env_name) : nullptr;
  if (v && *v && is_exec_file(v) && strlen(v) < cap) {
    snprintf(out, cap, "%s", v);
    return true;
  }
  for (int i = 0; names[i]; i++)
    if (find_on_path(names[i], out, cap)) return true;
  return false;
}

// Shell single quotes around a value.
std::string quoted(const char* s) {
  // Each embedded single quote closes the quoting, adds an escaped quote and reopens it: it's
  // becomes 'it'\''s', which the shell reads back as the original text.
  std::string q = "'";
  for (; *s; s++) {
    if (*s == '\'') q += "'\\''";
    else q += *s;
  }
  return q + "'";
}

}  // namespace

// On this system the built program has no suffix and may sit below the build folder.
const CodegenSystemTexts kCodegenSystem = {
    "recomp_deferred_rebuild.sh",
    "",
    "Scheduling rebuild after exit…",
    "Exiting so the rebuild can replace the program…",
    "Exiting for the rebuild — a helper will finish the build…",
    "Regenerates sources with the local talvor SDK, then quits and rebuilds via a helper so the running program is "
    "not replaced while it runs. You must legally own this ROM.",
    true,
};

// Mode 2 skips the first check; any other mode returns 1 when the tools are already there.
// Otherwise this system can only report: the zip and progress arguments are unused, and the result
// is 0 with the check's message or a list of what to install.
int codegen_install_toolchain(int mode, const char*, char* error, size_t cap, CodegenProgressFn, void*) {
  char message[256] = "";
  if (mode != 2 && codegen_check_toolchain(message, sizeof message)) return 1;
  // There is no portable pack for this system: the build tools come from
  // the system's packages.
  snprintf(error, cap,
           "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set BRANNOW_TOOLCHAIN_DIR. "
           "(%s)",
           message[0] ? message : "install cmake, ninja, a C compiler and python3");
  return 0;
}

// Both outputs are emptied when they have room, and 0 means no newer pack.
int codegen_check_update(char* local, size_t local_cap, char* latest, size_t latest_cap) {
  if (local_cap) local[0] = 0;
  if (latest_cap) latest[0] = 0;
  return 0;  // no pack in use
}

bool codegen_check_toolchain(char* message, size_t cap) {
  CodegenState& s = g_codegen;
  // Cleared first so paths from an earlier call do not survive. If Python is missing, the CMake
  // path found just before stays filled.
  s.cmake[0] = s.python[0] = 0;
  static const char* const kCmake[] = {"cmake", nullptr};
  static const char* const kPython[] = {"python3", "python", nullptr};
  static const char* const kNinja[] = {"ninja", nullptr};
  static const char* const kCc[] = {"cc", "clang", "gcc", nullptr};
  // The compiler and Ninja only have to exist; their paths land here and are dropped.
  char scratch[kCodegenToolPathMax + 1];
  if (!tool_from("CMAKE", kCmake, s.cmake, sizeof s.cmake)) {
    snprintf(message, cap, "cmake was not found (no toolchain pack, none on PATH).");
    return false;
  }
  if (!tool_from("PYTHON", kPython, s.python, sizeof s.python)) {
    snprintf(message, cap, "python3 was not found (no toolchain pack, none on PATH).");
    return false;
  }
  if (!tool_from(nullptr, kCc, scratch, sizeof scratch)) {
    snprintf(message, cap, "No C compiler found (toolchain pack incomplete?).");
    return false;
  }
  // The helper configures with the Ninja generator.
  if (!tool_from(nullptr, kNinja, scratch, sizeof scratch)) {
    snprintf(message, cap, "ninja was not found (none on PATH).");
    return false;
  }
  // An empty message means success; the guard keeps a zero capacity from being written.
  if (cap) message[0] = 0;
  return true;
}

// Calls mkdir on every prefix that ends before a '/' and on the whole path, ignoring errors such
// as an existing folder: "/a/b" makes "/a", then "/a/b". Starting at 1 keeps the root of an
// absolute path from being tried as an empty name.
void codegen_make_dirs(const char* path) {
  std::string p(path);
  for (size_t i = 1; i <= p.size(); i++) {
    if (i == p.size() || p[i] == '/') mkdir(p.substr(0, i).c_str(), 0755);
  }
}

bool codegen_run_piped(const char* const* argv, const char* folder, CodegenProgressFn progress, void* user,
                       int* exit_code, char* error, size_t cap) {
  // Only the child's standard output goes through the pipe; its standard error is left as it is.
  int fds[2];
  if (pipe(fds) != 0) {
    snprintf(error, cap, "CreatePipe failed.");
    return false;
  }
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    snprintf(error, cap, "Failed to spawn talvor generate.");
    return false;
  }
  if (pid == 0) {
    // After dup2 the child closes both original ends, so once it exits no write end remains and
    // the parent's read sees end of file. A failed chdir or exec ends the child with 127.
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    if (folder && chdir(folder) != 0) _exit(127);
    execvp(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  // The parent must drop its copy of the write end, or read would never return 0 and the loop
  // would not end.
  close(fds[1]);
  char chunk[512];
  CodegenLineReader reader{progress, user, {}, 0};
  for (;;) {
    ssize_t got = read(fds[0], chunk, sizeof chunk);
    // An interrupted read is retried; 0 (end of output) or any other error ends the loop.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    codegen_read_output(&reader, chunk, size_t(got));
  }
  codegen_finish_output(&reader);
  close(fds[0]);
  int status = 0;
  // Reaps the child, retrying whenever a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  // A normal exit gives its own status, and death by a signal gives 128 plus the signal number
  // (SIGKILL gives 137). Status 127 is read as a failed start, which is what the child reports
  // when chdir or exec fails.
  if (*exit_code == 127) {
    snprintf(error, cap, "Failed to spawn talvor generate.");
    return false;
  }
  return true;
}

// Writes a /bin/sh script. It sets the values first, then polls the parent's PID with kill -0 once
// a second until it is gone. It configures with Ninja only when no CMakeCache.txt exists, builds
// the target, and finally execs the built program with --launcher.
bool codegen_write_helper(const char* path, char* error, size_t cap) {
  CodegenState& s = g_codegen;
  FILE* f = fopen(path, "wb");
  if (!f) {
    snprintf(error, cap, "Failed to write rebuild helper: %s", strerror(errno));
    return false;
  }
  fprintf(f, "#!/bin/sh\n# %s - rebuilding\n", s.settings.display_name);
  struct Var {
    const char* name;
    std::string value;
  };
  // Every value goes through quoted(), so spaces, dollars or quotes in paths reach the script
  // literally.
  const Var vars[] = {
      {"PARENT_PID", std::to_string(getpid())}, {"CMAKE", s.cmake},   {"BUILD_DIR", s.build_dir},
      {"EXE", s.built_exe},                    {"ROOT", s.root},     {"TARGET", s.settings.cmake_target},
      {"DISPLAY_NAME", s.settings.display_name},
  };
  for (const Var& v : vars) fprintf(f, "%s=%s\n", v.name, quoted(v.value.c_str()).c_str());
  // In the build pipeline the pipe's status would be tee's, so the build's own exit code is
  // written to a status file and checked afterwards.
  fputs(
      "echo \"Waiting for $DISPLAY_NAME to exit...\"\n"
      "while kill -0 \"$PARENT_PID\" 2>/dev/null; do sleep 1; done\n"
      "cd \"$ROOT\" || exit 1\n"
      "if [ ! -f \"$BUILD_DIR/CMakeCache.txt\" ]; then\n"
      "  echo Configuring...\n"
      "  \"$CMAKE\" -S \"$ROOT\" -B \"$BUILD_DIR\" -G Ninja -DCMAKE_BUILD_TYPE=Release || {\n"
      "    echo; echo 'Configure failed. Fix the errors above, then retry.'; exit 1; }\n"
      "fi\n"
      "echo Building...\n"
      "status_file=\"$BUILD_DIR/talvor_rebuild.status\"\n"
      "{ \"$CMAKE\" --build \"$BUILD_DIR\" --parallel --target \"$TARGET\" 2>&1; echo $? > \"$status_file\"; } "
      "| tee -a \"$BUILD_DIR/talvor_rebuild.log\"\n"
      "if [ \"$(cat \"$status_file\")\" != 0 ]; then\n"
      "  echo; echo 'Build failed. Fix the errors above, then rebuild manually.'; exit 1\n"
      "fi\n"
      "echo \"Starting $DISPLAY_NAME...\"\n"
      "cd \"$(dirname \"$EXE\")\" && exec \"$EXE\" --launcher\n",
      f);
  // Buffered text can fail to reach the file only at fclose. chmod 0755 makes the helper
  // executable, and errno tells which step failed.
  bool ok = fclose(f) == 0;
  if (!ok || chmod(path, 0755) != 0) {
    snprintf(error, cap, "Failed to write rebuild helper: %s", strerror(errno));
    return false;
  }
  return true;
}

// Runs codegen_hand_over_prepare, then never returns: the process exits 0 once the child's exec
// succeeded, else 1 with the reason on stderr.
void codegen_hand_over(const char* rom_path) {
  codegen_hand_over_prepare(rom_path);
  CodegenState& s = g_codegen;
  const char* folder = s.root[0] ? s.root : ".";
  if (s.rebuild_scheduled) fputs("talvor-codegen: starting deferred rebuild helper\n", stderr);
  else fprintf(stderr, "talvor-codegen: relaunching %s\n", s.relaunch);
  fflush(stderr);
  // A close-on-exec pipe tells whether the child got as far as its exec.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    fputs("talvor-codegen: could not start the next process\n", stderr);
    _exit(1);
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    setsid();  // the helper outlives this process
    if (chdir(folder) == 0) {
      // With a scheduled rebuild, relaunch names the helper script, run by /bin/sh. Otherwise it
      // is the program itself, started with --launcher. Both start in root, or in the current
      // folder when root is empty.
      if (s.rebuild_scheduled) execl("/bin/sh", "sh", s.relaunch, static_cast<char*>(nullptr));
      else execl(s.relaunch, s.relaunch, "--launcher", static_cast<char*>(nullptr));
    }
    // Reached only when chdir or exec failed; errno travels through the pipe to the parent.
    int e = errno;
    ssize_t ignored = write(report[1], &e, sizeof e);
    (void)ignored;
    _exit(127);
  }
  // Closing the parent's write end leaves the child as the only writer, so the read below ends at
  // the child's exec instead of blocking.
  close(report[1]);
  int child_errno = 0;
  // Zero bytes means O_CLOEXEC closed the write end on a successful exec; otherwise the child's
  // errno arrives here. If fork failed, pid is negative, nothing is read and fork's own errno is
  // reported.
  ssize_t got = pid > 0 ? read(report[0], &child_errno, sizeof child_errno) : -1;
  if (pid > 0 && got == 0) _exit(0);
  fprintf(stderr, "talvor-codegen: could not start the next process: %s\n",
          strerror(pid > 0 ? child_errno : errno));
  _exit(1);
}
