// The regeneration workflow's Windows side: the build tools from a portable
// toolchain pack or the search path, fetching and unpacking the pack, the
// generator as a child with a pipe, the rebuild helper as a cmd.exe script,
// and the hand-over to it.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/win_text.h"
#include "regen/codegen.h"
#include "regen/codegen_pack.h"
#include "regen/codegen_state.h"

// On Windows the helper is a .cmd script and the built program gets .exe; it is not expected below
// the build folder.
const CodegenSystemTexts kCodegenSystem = {
    "recomp_deferred_rebuild.cmd",
    ".exe",
    "Scheduling Windows rebuild after exit…",
    "Exiting so Windows can rebuild safely…",
    "Exiting for Windows rebuild — a console will finish the build…",
    "Regenerates sources with the local talvor SDK, then quits and rebuilds via a helper so the running .exe is not "
    "locked. You must legally own this ROM.",
    false,
};

namespace {

// Where the latest pack and the release's description are published.
constexpr const char* kToolchainAssetUrl =
    "https://github.com/brannow/toolchains/releases/latest/download/cmake-clang-v1-windows-x64.zip";
// The SHA-256 of the zip, published beside it in the same release.
constexpr const char* kToolchainDigestUrl =
    "https://github.com/brannow/toolchains/releases/latest/download/cmake-clang-v1-windows-x64.zip.sha256";
// Queried by codegen_check_update for the latest release's tag_name.
constexpr const char* kToolchainReleaseUrl = "https://api.github.com/repos/brannow/toolchains/releases/latest";

// The longest command line accepted; longer ones are refused rather than cut. Buffers hold one
// character beyond this, so an over-long line shows up as a length above the limit.
constexpr size_t kCommandMax = 4095;
// download() refuses a destination whose folder is longer than this.
constexpr size_t kDownloadFolderMax = 1399;

// True only when value fit whole. On false, out holds a truncated copy: "abcd" with cap 4 leaves
// "abc".
bool take(const char* value, char* out, size_t cap) {
  int n = snprintf(out, cap, "%s", value);
  return n >= 0 && size_t(n) < cap;
}

// The arguments as one command line, each quoted so the C runtime's parser
// gives it back whole; false when the line would exceed the limit.
bool command(std::initializer_list<const char*> args, std::string* line) {
  // Holds up to 15 arguments plus the terminator; the calls here pass at most nine.
  const char* argv[16];
  size_t n = 0;
  for (const char* a : args) argv[n++] = a;
  argv[n] = nullptr;
  char buf[kCommandMax + 2];
  platform_format_command(argv, buf, sizeof buf);
  if (strlen(buf) > kCommandMax) return false;
  *line = buf;
  return true;
}

// A line for cmd.exe /C: with /S it removes exactly the outer pair of
// quotes and runs the rest as written, whatever the quoted paths contain.
std::string cmd_line(const std::string& inner) { return "cmd.exe /S /C \"" + inner + "\""; }

// True when the command ran; the child's exit code goes to code.
bool run_hidden(const std::string& line, int* code) {
  return platform_run_command(line.c_str(), nullptr, ChildWindow::hidden, code);
}

// A null progress callback is simply skipped.
void progress_to(CodegenProgressFn progress, void* user, float fraction, const char* text) {
  if (progress) progress(user, fraction, text);
}

// The destination folder is dest up to its last '/' or '\': "C:\cache\dl\x.zip" gives
// "C:\cache\dl". A bare file name, or a folder longer than kDownloadFolderMax, is refused.
bool download(const char* dest, const char* url, char* error, size_t cap) {
  char folder[kCodegenPathMax + 2];
  take(dest, folder, sizeof folder);
  long sep = -1;
  for (long i = 0; folder[i]; i++)
    if (folder[i] == '/' || folder[i] == '\\') sep = i;
  if (sep >= 0) folder[sep] = 0;
  if (sep < 0 || strlen(folder) > kDownloadFolderMax) {
    snprintf(error, cap, "Bad download destination.");
    return false;
  }
  codegen_make_dirs(folder);
  // The old file is removed first, so a failed download cannot leave a stale file that passes the
  // existence check below.
  platform_remove_file(dest);
  std::string line;
  int code = 1;
  // curl fails on HTTP errors (-f) and retries three times, two seconds apart.
  bool ran = command({"curl.exe", "-fsSL", "--retry", "3", "--retry-delay", "2", "-o", dest, url}, &line) &&
             run_hidden(line, &code);
  // The reported code is curl's exit code when it ran, else 1.
  if (!ran || code != 0 || !platform_is_regular_file(dest)) {
    snprintf(error, cap,
             "Toolchain download failed (curl exit %lu). Check your network, or pick a cmake-clang-v1 zip you "
             "downloaded.",
             static_cast<unsigned long>(ran ? code : 1));
    return false;
  }
  return true;
}

bool unpack(const char* zip, const char* dest, char* error, size_t cap) {
  if (!platform_is_regular_file(zip)) {
    snprintf(error, cap, "Toolchain zip not found: %s", zip);
    return false;
  }
  int code = 1;
  // An existing destination is deleted first so files from an earlier pack do not mix with the new
  // ones; rmdir's result is not checked.
  if (platform_is_directory(dest)) run_hidden(cmd_line(std::string("rmdir /S /Q \"") + dest + "\""), &code);
  codegen_make_dirs(dest);
  std::string line;
  // tar.exe is tried first; unzip runs only when tar fails or is missing.
  bool ok = command({"tar.exe", "-xf", zip, "-C", dest}, &line) && run_hidden(line, &code) && code == 0;
  if (!ok) ok = command({"unzip", "-q", zip, "-d", dest}, &line) && run_hidden(line, &code) && code == 0;
  if (!ok) {
    snprintf(error, cap, "Failed to extract the toolchain zip (tar/unzip).");
    return false;
  }
  char pack[kCodegenPathMax + 1];
  // Extraction alone is not enough: the folder must then hold a pack that codegen_pack_in
  // recognises.
  if (!codegen_pack_in(dest, pack, sizeof pack)) {
    snprintf(error, cap, "The zip did not contain a cmake-clang-v1 pack (no bin/cmake).");
    return false;
  }
  return true;
}

// Reads at most max bytes of a small text file; "" when it cannot be read.
std::string read_small(const char* path, size_t max) {
  // The path is widened so non-ASCII names open. The string grows to max, then shrinks to the
  // bytes actually read.
  std::string text;
  FILE* f = _wfopen(win_widen(path).c_str(), L"rb");
  if (!f) return text;
  text.resize(max);
  text.resize(fread(text.data(), 1, max, f));
  fclose(f);
  return text;
}

// The downloaded zip against its published digest: a toolchain is code this
// machine will run, so a zip that does not match is deleted, not unpacked.
bool verify_download(const char* zip, char* error, size_t cap) {
  // The digest is fetched beside the zip, read, then deleted. The whole zip is read into memory
  // and compared, and an unreadable zip compares as empty data. Any failure, a missing digest
  // included, deletes the zip.
  std::string digest_path = std::string(zip) + ".sha256";
  char ignored[512];
  bool fetched = download(digest_path.c_str(), kToolchainDigestUrl, ignored, sizeof ignored);
  std::string digest = fetched ? read_small(digest_path.c_str(), 511) : std::string();
  platform_remove_file(digest_path.c_str());
  std::string data;
  if (FILE* f = _wfopen(win_widen(zip).c_str(), L"rb")) {
    char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    fclose(f);
  }
  if (fetched && codegen_digest_matches(reinterpret_cast<const uint8_t*>(data.data()), data.size(), digest.c_str()))
    return true;
  platform_remove_file(zip);
  snprintf(error, cap,
           fetched ? "Toolchain download does not match its published SHA-256; it was deleted, nothing was unpacked."
                   : "Toolchain checksum download failed; the toolchain was deleted, nothing was unpacked.");
  return false;
}

// Carries the line reader through platform_run_piped's void* user to on_output.
struct PipeSink {
  CodegenLineReader reader;
};

void on_output(void* user, const char* data, size_t size) {
  codegen_read_output(&static_cast<PipeSink*>(user)->reader, data, size);
}

}  // namespace

// A pack found from the program's folder or root takes priority: its bin/cmake.exe and first
// present Python candidate are used, and Ninja is not searched. Without a pack, CMake comes from
// CMAKE or PATH, and Ninja must be on PATH. Python falls back to PYTHON or PATH. The compiler must
// be the pack's clang.exe or one of cc, clang or gcc on PATH.
bool codegen_check_toolchain(char* message, size_t cap) {
  CodegenState& s = g_codegen;
  s.pack[0] = 0;
  if (codegen_find_pack(s.exe_folder, s.root, s.pack, sizeof s.pack)) codegen_prepare_env(s.pack);
  s.cmake[0] = s.python[0] = 0;
  char path[kCodegenPathMax + 1];
  if (s.pack[0]) {
    codegen_join(s.pack, "bin/cmake.exe", path, sizeof path);
    // The pack's cmake path is taken without checking that the file exists.
    take(path, s.cmake, sizeof s.cmake);
    for (const char* candidate :
         {"python/bin/python3", "python/bin/python3.exe", "python/python.exe", "python/python3.exe"}) {
      // Candidates are tried in order; the first existing file that fits wins.
      if (codegen_join(s.pack, candidate, path, sizeof path) && platform_is_regular_file(path) && take(path, s.python, sizeof s.python))
        break;
    }
  } else {
    const char* cmake = getenv("CMAKE");
    if (!(cmake && platform_is_regular_file(cmake) && take(cmake, s.cmake, sizeof s.cmake)) &&
        !codegen_find_on_path("cmake.exe", s.cmake, sizeof s.cmake)) {
      // take may have left a truncated value, so it is reset to keep a failure empty.
      s.cmake[0] = 0;
      snprintf(message, cap, "cmake was not found (no toolchain pack, none on PATH).");
      return false;
    }
    // The helper configures with the Ninja generator; a pack brings its own.
    if (!codegen_find_on_path("ninja.exe", path, sizeof path)) {
      snprintf(message, cap, "ninja was not found (no toolchain pack, none on PATH).");
      return false;
    }
  }
  if (!s.python[0]) {
    const char* python = getenv("PYTHON");
    if (!(python && platform_is_regular_file(python) && take(python, s.python, sizeof s.python))) {
      // Cleared for the same reason before the names are searched in order.
      s.python[0] = 0;
      for (const char* name : {"python.exe", "python3.exe", "py.exe"})
        if (codegen_find_on_path(name, s.python, sizeof s.python)) break;
    }
    if (!s.python[0]) {
      snprintf(message, cap, "python3 was not found (no toolchain pack, none on PATH).");
      return false;
    }
  }
  // The loop below stops at once when the pack's clang.exe exists.
  bool compiler = s.pack[0] && codegen_join(s.pack, "bin/clang.exe", path, sizeof path) && platform_is_regular_file(path);
  for (const char* name : {"cc", "clang", "gcc"}) {
    if (compiler) break;
    compiler = codegen_find_on_path(name, path, sizeof path);
  }
  if (!compiler) {
    snprintf(message, cap, "No C compiler found (toolchain pack incomplete?).");
    return false;
  }
  if (cap) message[0] = 0;
  return true;
}

// Accepts both separators. The "C:" prefix is skipped at i == 2, and a prefix ending in a
// separator is never made. So "C:\a\b" makes "C:\a" and "C:\a\b", and the leading "\" of a share
// is not tried.
void codegen_make_dirs(const char* path) {
  std::string p(path);
  // Drive roots and the leading separators of a share name are not made.
  for (size_t i = 1; i <= p.size(); i++) {
    if (i < p.size() && p[i] != '/' && p[i] != '\\') continue;
    if (i == 2 && p[1] == ':') continue;
    std::string part = p.substr(0, i);
    if (!part.empty() && part.back() != '/' && part.back() != '\\') platform_make_dir(part.c_str());
  }
}

// Returns 1 when the tools are ready, else 0 with error set. Mode 2 skips the first check and
// downloads an update; other modes return at once when the tools work. A given zip always wins and
// is unpacked into the cache's offline folder. Without one, mode 0 only reports, while other modes
// download into dl, verify, unpack into latest and delete the zip. A final check must then
// succeed.
int codegen_install_toolchain(int mode, const char* zip, char* error, size_t cap, CodegenProgressFn progress,
                              void* user) {
  char message[256] = "";
  if (mode != 2 && codegen_check_toolchain(message, sizeof message)) return 1;
  char cache[kCodegenPathMax + 1];
  if (!codegen_writable_cache(cache, sizeof cache)) {
    snprintf(error, cap, "No writable toolchain cache (set BRANNOW_TOOLCHAIN_CACHE).");
    return 0;
  }
  char dest[kCodegenPathMax + 1];
  if (zip && *zip) {
    progress_to(progress, user, 0.05f, "Installing toolchain from zip…");
    if (!codegen_join(cache, "offline", dest, sizeof dest) || !unpack(zip, dest, error, cap)) return 0;
  } else if (mode == 0) {
    snprintf(error, cap,
             "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set BRANNOW_TOOLCHAIN_DIR. "
             "(%s)",
             message);
    return 0;
  } else {
    progress_to(progress, user, 0.05f,
                mode == 2 ? "Downloading toolchain update…"
                          : "Downloading portable cmake/clang (this is large; one time per machine)…");
    char zip_dest[kCodegenPathMax + 1];
    // dest first holds the zip's name relative to the cache, before it becomes the unpack folder.
    snprintf(dest, sizeof dest, "dl/%s", kToolchainZipName);
    if (!codegen_join(cache, dest, zip_dest, sizeof zip_dest)) {
      snprintf(error, cap, "Bad download destination.");
      return 0;
    }
    if (!download(zip_dest, kToolchainAssetUrl, error, cap) || !verify_download(zip_dest, error, cap)) return 0;
    progress_to(progress, user, 0.70f, "Unpacking toolchain…");
    if (!codegen_join(cache, "latest", dest, sizeof dest) || !unpack(zip_dest, dest, error, cap)) return 0;
    // The zip is removed only after a successful unpack; verify_download has already deleted one
    // that failed.
    platform_remove_file(zip_dest);
  }
  progress_to(progress, user, 0.95f, "Checking toolchain…");
  if (!codegen_check_toolchain(message, sizeof message)) {
    snprintf(error, cap, "Toolchain installed but unusable: %s", message);
    return 0;
  }
  progress_to(progress, user, 1.0f, "Toolchain ready");
  return 1;
}

// Returns 1 only when the release's tag_name is newer than the pack's own version. It returns 0
// for no pack, no writable cache, a failed or slow request (5 s to connect, 15 s overall) or
// missing fields. local keeps the pack's version even when later steps fail.
int codegen_check_update(char* local, size_t local_cap, char* latest, size_t latest_cap) {
  if (local_cap) local[0] = 0;
  if (latest_cap) latest[0] = 0;
  CodegenState& s = g_codegen;
  char pack[kCodegenPathMax + 1];
  if (!codegen_find_pack(s.exe_folder, s.root, pack, sizeof pack)) return 0;
  codegen_prepare_env(pack);
  char path[kCodegenPathMax + 1], cache[kCodegenPathMax + 1];
  if (!codegen_join(pack, "brannow-toolchain.json", path, sizeof path)) return 0;
  std::string description = read_small(path, 4095);
  if (!codegen_json_member(description.c_str(), "version", local, local_cap)) return 0;
  if (!codegen_writable_cache(cache, sizeof cache) || !codegen_join(cache, "dl", path, sizeof path)) return 0;
  codegen_make_dirs(path);
  if (!codegen_join(cache, "dl/latest.json", path, sizeof path)) return 0;
  std::string line;
  int code = 1;
  if (!command({"curl.exe", "-fsSL", "--connect-timeout", "5", "--max-time", "15", "-o", path, kToolchainReleaseUrl},
               &line) ||
      !run_hidden(line, &code) || code != 0)
    return 0;
  // The response is read, up to 8191 bytes, and its file removed before parsing.
  std::string release = read_small(path, 8191);
  platform_remove_file(path);
  if (!codegen_json_member(release.c_str(), "tag_name", latest, latest_cap)) return 0;
  return codegen_version_newer(local, latest) ? 1 : 0;
}

bool codegen_run_piped(const char* const* argv, const char* folder, CodegenProgressFn progress, void* user,
                       int* exit_code, char* error, size_t cap) {
  char line[kCommandMax + 2];
  platform_format_command(argv, line, sizeof line);
  if (strlen(line) > kCommandMax) {
    // A cut command line would run something else than asked.
    snprintf(error, cap, "Failed to spawn talvor generate. (command line longer than %zu characters)", kCommandMax);
    return false;
  }
  // The reader is fed chunk by chunk through on_output while the child runs.
  PipeSink sink{{progress, user, {}, 0}};
  switch (platform_run_piped(line, folder, on_output, &sink, exit_code)) {
    case PipedRun::no_pipe: snprintf(error, cap, "CreatePipe failed."); return false;
    case PipedRun::not_started: snprintf(error, cap, "Failed to spawn talvor generate."); return false;
    case PipedRun::finished: break;
  }
  // Reached only for a finished run, whose exit code is already in exit_code.
  codegen_finish_output(&sink.reader);
  return true;
}

bool codegen_write_helper(const char* path, char* error, size_t cap) {
  // The script's text comes from codegen_cmd_helper_text with this process's id; it is written in
  // binary so its bytes stay unchanged.
  std::string text = codegen_cmd_helper_text(platform_process_id());
  FILE* f = _wfopen(win_widen(path).c_str(), L"wb");
  if (!f) {
    snprintf(error, cap, "Failed to write rebuild helper: %s", strerror(errno));
    return false;
  }
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose is evaluated first, so the file is closed even after a short fwrite.
  ok = fclose(f) == 0 && ok;
  if (!ok) {
    snprintf(error, cap, "Failed to write rebuild helper: %s", strerror(errno));
    return false;
  }
  return true;
}

// After codegen_hand_over_prepare, launches either the helper in a new console through cmd.exe or
// the program with --launcher in this console. It starts in root when set, and ends through
// platform_exit_now with 0 after a launch, 1 otherwise.
void codegen_hand_over(const char* rom_path) {
  codegen_hand_over_prepare(rom_path);
  CodegenState& s = g_codegen;
  // No folder is passed when root is empty.
  const char* folder = s.root[0] ? s.root : nullptr;
  std::string line;
  bool ok;
  if (s.rebuild_scheduled) {
    fputs("talvor-codegen: starting deferred rebuild helper\n", stderr);
    // relaunch is wrapped in quotes so a path with spaces stays one word for cmd.exe.
    ok = platform_launch_command(cmd_line(std::string("\"") + s.relaunch + "\"").c_str(), folder,
                                 ChildWindow::new_console);
  } else {
    fprintf(stderr, "talvor-codegen: relaunching %s\n", s.relaunch);
    ok = command({s.relaunch, "--launcher"}, &line) &&
         platform_launch_command(line.c_str(), folder, ChildWindow::inherit);
  }
  if (ok) platform_exit_now(0);
  fputs("talvor-codegen: CreateProcess failed\n", stderr);
  platform_exit_now(1);
}
