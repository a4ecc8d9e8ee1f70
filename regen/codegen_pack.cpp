// The portable toolchain pack and the environment the build tools need,
// tool search on the search path, version comparison, and the text of the
// rebuild helper cmd.exe runs.
#include "regen/codegen_pack.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/hash.h"
#include "platform/system.h"
#include "regen/codegen_state.h"

namespace {

#ifdef _WIN32
// Separator between search-path entries, ';' on Windows and ':' elsewhere; path_lists,
// codegen_path_prepend and codegen_find_on_path all split on it.
constexpr char kListSeparator = ';';
#else
constexpr char kListSeparator = ':';
#endif

// A variable set to the empty string counts as unset, so callers get null for both cases and skip
// it.
const char* env(const char* name) {
  const char* v = getenv(name);
  return v && *v ? v : nullptr;
}

// A folder is a pack exactly when bin/cmake.exe inside it is a regular file; a joined path that
// does not fit the buffer counts as no.
bool holds_cmake(const char* folder) {
  char cmake[kCodegenPathMax + 1];
  return codegen_join(folder, "bin/cmake.exe", cmake, sizeof cmake) && platform_is_regular_file(cmake);
}

// False when the copy was cut short, so a truncated folder is never reported as found: a
// 12-character path with cap 12 needs 13 bytes and fails.
bool take(const char* path, char* out, size_t cap) {
  int n = snprintf(out, cap, "%s", path);
  return n >= 0 && size_t(n) < cap;
}

// The folder's subfolder names in the order the file system lists them.
bool first_pack_below(const char* folder, char* out, size_t cap) {
  namespace fs = std::filesystem;
  // The error code turns a missing or unreadable folder, or a failed step, into the end of the
  // loop rather than an exception, giving false.
  std::error_code ec;
  // Building the path from a u8string keeps a UTF-8 folder name intact instead of reading it
  // through the narrow code page.
  fs::directory_iterator it(fs::path(std::u8string(reinterpret_cast<const char8_t*>(folder))), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::u8string name = it->path().filename().u8string();
    if (name.empty() || name[0] == u8'.') continue;
    char sub[kCodegenPathMax + 1];
    if (!codegen_join(folder, reinterpret_cast<const char*>(name.c_str()), sub, sizeof sub)) continue;
    // Stops at the first subfolder that holds cmake, so with several packs the listing order
    // decides which one is used.
    if (platform_is_directory(sub) && holds_cmake(sub)) return take(sub, out, cap);
  }
  return false;
}

// Whether the search path has folder as one of its entries. A plain text
// search would take "pack/python" for present once "pack/python/bin" is.
bool path_lists(const char* list, const char* folder) {
  // Whole entries are compared: with list "a;pack/python/bin" and folder "pack/python" the lengths
  // are 15 and 11, so no match.
  size_t n = strlen(folder);
  for (const char* p = list; p;) {
    const char* end = strchr(p, kListSeparator);
    size_t len = end ? size_t(end - p) : strlen(p);
#ifdef _WIN32
    if (len == n && _strnicmp(p, folder, n) == 0) return true;  // the file system ignores case
#else
    if (len == n && strncmp(p, folder, n) == 0) return true;
#endif
    // A trailing separator leaves an empty last entry, which matches only an empty folder.
    p = end ? end + 1 : nullptr;
  }
  return false;
}

void set_if(bool present, const char* name, const char* value) {
  if (present) platform_set_env(name, value);
}

// Reads a decimal number at *p (none counts as 0) and skips one "." after it.
unsigned long long version_part(const char** p) {
  // Reads "12.3" as 12 and leaves *p at "3"; only one dot is skipped, so "1..2" yields 1, then 0
  // for the empty part, then 2.
  unsigned long long v = 0;
  while (isdigit(static_cast<unsigned char>(**p))) {
    // Overlong numbers saturate, so the comparison still ends.
    if (v < 1000000000000000000ull) v = v * 10 + unsigned(**p - '0');
    (*p)++;
  }
  if (**p == '.') (*p)++;
  return v;
}

// Every "%" doubled, so cmd.exe takes the value as written.
std::string cmd_value(const char* v) {
  // "100%" becomes "100%%"; quotes are left alone because each value is placed inside set
  // "NAME=value".
  std::string out;
  for (; *v; v++) {
    if (*v == '%') out += '%';
    out += *v;
  }
  return out;
}

// A title line is not quoted: cmd.exe's own operators in the name are
// escaped as well.
std::string cmd_bare_text(const char* v) {
  std::string out;
  for (; *v; v++) {
    // "A&B" becomes "A^&B", so the unquoted title line is not split into two commands.
    if (strchr("&|<>^()", *v)) out += '^';
    if (*v == '%') out += '%';
    out += *v;
  }
  return out;
}

// Waits for this process to go, configures once, builds with the output
// appended to the build log, and starts the new program.
const char kHelperBody[] = R"cmd(echo Waiting for %DISPLAY% to exit...
:waitloop
tasklist /FI "PID eq %PARENT_PID%" 2>NUL | findstr /I "%PARENT_PID%" >NUL
if not errorlevel 1 (
  ping -n 2 127.0.0.1 >NUL
  goto waitloop
)
if exist "%PACK%\env.bat" call "%PACK%\env.bat"
cd /d "%ROOT%"
if not exist "%BUILD_DIR%\CMakeCache.txt" (
  powershell -NoProfile -Command "Get-ChildItem -Recurse -File -Exclude build | Where-Object { $_.LastWriteTime -gt (Get-Date) } | ForEach-Object { $_.LastWriteTime = Get-Date }"
  echo Configuring...
  "%CMAKE%" -S "%ROOT%" -B "%BUILD_DIR%" -G Ninja -DCMAKE_BUILD_TYPE=Release
  if errorlevel 1 (
    echo.
    echo Configure failed. Fix the errors above, then retry.
    pause
    exit /b 1
  )
)
echo Building...
"%CMAKE%" --build "%BUILD_DIR%" --parallel --target "%TARGET%" 2>&1 | powershell -NoProfile -Command "$input | Tee-Object -FilePath '%BUILD_DIR%\talvor_rebuild.log' -Append"
if errorlevel 1 (
  echo.
  echo Build failed. Fix the errors above, then rebuild manually.
  pause
  exit /b 1
)
echo Starting %DISPLAY%...
start "" /D "%ROOT%" "%EXE%" --launcher
endlocal
)cmd";

// Returns -1 for every non-hex character, including the terminating zero, which lets
// codegen_digest_matches stop on a short digest.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool codegen_pack_in(const char* candidate, char* out, size_t cap) {
  // Null, empty or non-folder candidates give false at once, so an unset variable (null from env)
  // can be passed straight in.
  if (!candidate || !*candidate || !platform_is_directory(candidate)) return false;
  if (holds_cmake(candidate)) return take(candidate, out, cap);
  // Search order: the folder itself, then "latest", then "offline", then any other subfolder.
  for (const char* sub : {"latest", "offline"}) {
    char path[kCodegenPathMax + 1];
    if (codegen_join(candidate, sub, path, sizeof path) && holds_cmake(path)) return take(path, out, cap);
  }
  return first_pack_below(candidate, out, cap);
}

void codegen_cache_candidates(CodegenCacheList* out) {
  struct Source {
    const char* var;
    const char* below;
  };
  static const Source kSources[kCodegenCacheCandidates] = {
      {"BRANNOW_TOOLCHAIN_CACHE", nullptr},
      {"BRANNOW_DATA_HOME", "toolchains/cmake-clang-v1"},
      {"LOCALAPPDATA", "brannow/toolchains/cmake-clang-v1"},
      {"XDG_DATA_HOME", "brannow/toolchains/cmake-clang-v1"},
      {"HOME", ".local/share/brannow/toolchains/cmake-clang-v1"},
  };
  // count grows only for sources whose variable is set and whose path fits, so folders[0] is the
  // first usable source, not necessarily the first listed.
  out->count = 0;
  for (const Source& s : kSources) {
    const char* v = env(s.var);
    if (!v) continue;
    char* slot = out->folders[out->count];
    // An entry without a subpath takes the variable's value as the cache folder itself; the others
    // append their fixed subpath.
    bool ok = s.below ? codegen_join(v, s.below, slot, sizeof out->folders[0]) : take(v, slot, sizeof out->folders[0]);
    if (ok) out->count++;
  }
}

bool codegen_writable_cache(char* out, size_t cap) {
  CodegenCacheList caches;
  codegen_cache_candidates(&caches);
  // Only the first candidate is tried; a later one is not used even when this one cannot be
  // created.
  if (caches.count == 0 || !take(caches.folders[0], out, cap)) return false;
  codegen_make_dirs(out);
  // The directory check decides the result, so a folder that already existed succeeds too.
  return platform_is_directory(out);
}

bool codegen_find_pack(const char* exe_folder, const char* root, char* out, size_t cap) {
  // An explicit BRANNOW_TOOLCHAIN_DIR wins over every other place.
  if (codegen_pack_in(env("BRANNOW_TOOLCHAIN_DIR"), out, cap)) return true;
  char path[kCodegenPathMax + 1];
  // Each base is searched only through its "toolchain" subfolder; a null or empty base is skipped.
  for (const char* base : {exe_folder, root})
    if (base && *base && codegen_join(base, "toolchain", path, sizeof path) && codegen_pack_in(path, out, cap))
      return true;
  CodegenCacheList caches;
  codegen_cache_candidates(&caches);
  for (int i = 0; i < caches.count; i++)
    if (codegen_pack_in(caches.folders[i], out, cap)) return true;
  return false;
}

bool codegen_path_prepend(const char* old, const char* folder, char* out, size_t cap) {
  if (!old) old = "";
  // Returning false leaves PATH untouched, so preparing the environment twice does not stack
  // duplicate entries.
  if (path_lists(old, folder)) return false;
  size_t limit = cap ? cap - 1 : 0;
  // The result holds at most the smaller of cap−1 and kCodegenEnvPathMax characters; snprintf cuts
  // from the end, so folder stays in front and old entries are lost first.
  if (limit > kCodegenEnvPathMax) limit = kCodegenEnvPathMax;
  snprintf(out, limit + 1, "%s%c%s", folder, kListSeparator, old);
  return true;
}

void codegen_prepare_env(const char* pack) {
  char bin[kCodegenPathMax + 1], py_bin[kCodegenPathMax + 1], py[kCodegenPathMax + 1];
  codegen_join(pack, "bin", bin, sizeof bin);
  codegen_join(pack, "python/bin", py_bin, sizeof py_bin);
  codegen_join(pack, "python", py, sizeof py);
  // Each later folder goes in front, so python comes first, then bin.
  const char* prepend[] = {bin, platform_is_directory(py_bin) ? py_bin : nullptr, platform_is_directory(py) ? py : nullptr};
  for (const char* folder : prepend) {
    if (!folder) continue;
    // Static, so the 8 KB search-path buffer is not placed on the stack.
    static char path[kCodegenEnvPathMax + 1];
    if (codegen_path_prepend(getenv("PATH"), folder, path, sizeof path)) platform_set_env("PATH", path);
  }
  // This is the variable codegen_find_pack checks first, so it names this pack from then on.
  platform_set_env("BRANNOW_TOOLCHAIN_DIR", pack);
  char path[kCodegenPathMax + 1];
  codegen_join(pack, "bin/clang.exe", path, sizeof path);
  // CC and CXX are set only when the compiler files exist in the pack.
  set_if(platform_is_regular_file(path), "CC", path);
  codegen_join(pack, "bin/clang++.exe", path, sizeof path);
  set_if(platform_is_regular_file(path), "CXX", path);
  codegen_join(pack, "deps/lib/cmake/SDL3", path, sizeof path);
  set_if(platform_is_directory(path), "SDL3_DIR", path);
  codegen_join(pack, "deps/include/zlib.h", path, sizeof path);
  bool zlib = platform_is_regular_file(path);
  codegen_join(pack, "deps", path, sizeof path);
  // ZLIB_ROOT points at deps, and only when deps/include/zlib.h is present.
  set_if(zlib, "ZLIB_ROOT", path);
  // Keeps the user's own site-packages out of the pack's Python.
  platform_set_env("PYTHONNOUSERSITE", "1");
}

bool codegen_find_on_path(const char* name, char* out, size_t cap) {
  const char* dot = strrchr(name, '.');
  // A dot counts as an extension only when no slash follows it: "run.py" has one, "tools.d/run"
  // has none.
  bool has_ext = dot && !strpbrk(dot, "/\\");
  static const char* const kExts[] = {".exe", ".cmd", ".bat"};
  auto try_folder = [&](const char* folder, size_t len) {
    char base[kCodegenPathMax + 1], full[kCodegenPathMax + 1];
    // Empty entries (from doubled separators) and entries too long for the buffer are skipped.
    if (len == 0 || len >= sizeof base) return false;
    snprintf(base, sizeof base, "%.*s", int(len), folder);
    if (!codegen_join(base, name, full, sizeof full)) return false;
    if (has_ext) return platform_is_regular_file(full) && take(full, out, cap);
    for (const char* ext : kExts) {
      char with_ext[kCodegenPathMax + 1];
      // Extensions are tried in kExts order, so run.exe beats run.cmd in the same folder.
      if (snprintf(with_ext, sizeof with_ext, "%s%s", full, ext) < int(sizeof with_ext) && platform_is_regular_file(with_ext))
        return take(with_ext, out, cap);
    }
    return false;
  };
  // The current folder is searched before any search-path entry.
  if (try_folder(".", 1)) return true;
  const char* p = getenv("PATH");
  while (p && *p) {
    const char* end = strchr(p, kListSeparator);
    size_t len = end ? size_t(end - p) : strlen(p);
    if (try_folder(p, len)) return true;
    p = end ? end + 1 : nullptr;
  }
  return false;
}

// Example: local "v1.2", latest "1.10": the first parts are both 1, then 2 < 10, so true.
bool codegen_version_newer(const char* local, const char* latest) {
  const char* a = local;
  const char* b = latest;
  if (*a == 'v' || *a == 'V') a++;
  if (*b == 'v' || *b == 'V') b++;
  while (*a && *b) {
    const char *a0 = a, *b0 = b;
    unsigned long long x = version_part(&a), y = version_part(&b);
    if (x != y) return x < y;
    // Text that is neither a digit nor a dot: compare it as it stands, one
    // character, so every call makes progress.
    if (a == a0 || b == b0) {
      if (*a != *b) return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
      if (*a) a++;
      if (*b) b++;
    }
  }
  // When one side runs out, true only if local ended and latest has more: "1.2" against "1.2.1" is
  // true, equal strings are false.
  return !*a && *b;
}

bool codegen_digest_matches(const uint8_t* data, size_t size, const char* digest_text) {
  // A null digest text counts as a mismatch.
  if (!digest_text) return false;
  const char* p = digest_text;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
  uint8_t want[32];
  for (int i = 0; i < 32; i++) {
    // lo is read only when hi is valid, so a zero byte in a short text stops the loop before
    // anything past it is read.
    int hi = hex_value(p[2 * i]), lo = hi < 0 ? -1 : hex_value(p[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    want[i] = uint8_t(hi << 4 | lo);
  }
  // After the 64 digits only the end of the text or white space may follow, so a 65th hex digit
  // fails.
  char after = p[64];
  if (after && after != ' ' && after != '\t' && after != '\r' && after != '\n') return false;
  uint8_t got[32];
  // A failed hash computation also counts as a mismatch.
  return platform_sha256(data, size, got) && memcmp(got, want, sizeof got) == 0;
}

bool codegen_json_member(const char* json, const char* name, char* out, size_t cap) {
  char key[80];
  // The key matches only with no space around the colon and a string value, so "name": "x" is not
  // found.
  snprintf(key, sizeof key, "\"%s\":\"", name);
  // Takes the first occurrence anywhere in the text, including inside a nested object.
  const char* p = strstr(json, key);
  if (!p || cap == 0) return false;
  p += strlen(key);
  size_t n = 0;
  while (*p && *p != '"') {
    char c = *p++;
    if (c == '\\' && *p) {
      char e = *p++;
      switch (e) {
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'u': {
          unsigned v = 0;
          bool ok = true;
          for (int i = 0; i < 4; i++) {
            char h = *p;
            if (!h) {
              ok = false;
              break;
            }
            p++;
            v <<= 4;
            if (h >= '0' && h <= '9') v |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f') v |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= unsigned(h - 'A' + 10);
            else ok = false;
          }
          c = ok && v >= 32 && v <= 126 ? char(v) : '?';
          break;
        }
        default: c = e; break;
      }
    }
    // Characters beyond cap−1 are dropped, while the scan still runs to the closing quote.
    if (n + 1 < cap) out[n++] = c;
  }
  out[n] = 0;
  // An empty value returns false, with out set to the empty string.
  return n > 0;
}

std::string codegen_cmd_helper_text(long parent_pid) {
  const CodegenState& s = g_codegen;
  // The title line comes before the set lines and cannot be quoted, hence cmd_bare_text rather
  // than cmd_value.
  std::string text = "@echo off\nsetlocal EnableExtensions\ntitle " + cmd_bare_text(s.settings.display_name) +
                     " - rebuilding\n";
  const std::string pid = std::to_string(parent_pid);
  const struct {
    const char* name;
    const char* value;
  } vars[] = {
      {"PARENT_PID", pid.c_str()}, {"CMAKE", s.cmake},    {"BUILD_DIR", s.build_dir},
      {"EXE", s.built_exe},        {"ROOT", s.root},      {"TARGET", s.settings.cmake_target},
      {"DISPLAY", s.settings.display_name}, {"PACK", s.pack},
  };
  // Each value goes inside set "NAME=value": the quotes keep & and similar characters from acting,
  // and cmd_value doubles % so nothing is expanded.
  for (const auto& v : vars) text += std::string("set \"") + v.name + "=" + cmd_value(v.value) + "\"\n";
  text += kHelperBody;
  std::string crlf;
  crlf.reserve(text.size() + 64);
  // Every LF becomes CR LF, including those in kHelperBody, so the whole script has Windows line
  // ends.
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}
