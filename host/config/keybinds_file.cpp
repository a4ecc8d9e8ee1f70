/*
 * Keeps every player's keyboard bindings in g_keybinds and moves them between memory and a
 * keybinds.ini text file. keybinds_load first resets to defaults, then writes a new file when none
 * exists or reads the existing one over the defaults, so any key the file leaves out keeps its
 * default. Reading parses [playerN] sections of "field = key name" lines and resolves names
 * through SDL, then a short alias table. Writing emits the same layout. keybinds_word combines one
 * player's bindings with SDL's keyboard state into a controller word.
 */
#include "host/config/keybinds_file.h"

#include <SDL3/SDL_keyboard.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/paths.h"

KeyboardPlayer g_keybinds[kPlayers];

// Parallel to kKeybindFieldBits and to the scancode array of KeyboardPlayer: index i names the
// field whose key sets kKeybindFieldBits[i].
const char* const kKeybindFieldNames[kKeybindFields] = {"a",     "b",      "x",  "y",    "l",    "r",
                                                        "start", "select", "up", "down", "left", "right"};
const uint16_t kKeybindFieldBits[kKeybindFields] = {kPadA,     kPadB,      kPadX,  kPadY,    kPadL,    kPadR,
                                                    kPadStart, kPadSelect, kPadUp, kPadDown, kPadLeft, kPadRight};

namespace {

// Default keys in the same field order; keybinds_defaults gives them only to the first two
// players.
const SDL_Scancode kDefaultKeys[kKeybindFields] = {
    SDL_SCANCODE_X,      SDL_SCANCODE_Z,      SDL_SCANCODE_S,  SDL_SCANCODE_A,    SDL_SCANCODE_C,    SDL_SCANCODE_V,
    SDL_SCANCODE_RETURN, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
};

struct Alias {
  const char* name;
  SDL_Scancode code;
};
// Tried only after SDL's own name lookup fails, and compared without regard to case; "enter" and
// "return" give the same scancode, as do "escape" and "esc".
const Alias kAliases[] = {
    {"enter", SDL_SCANCODE_RETURN},   {"return", SDL_SCANCODE_RETURN}, {"tab", SDL_SCANCODE_TAB},
    {"space", SDL_SCANCODE_SPACE},    {"lshift", SDL_SCANCODE_LSHIFT}, {"rshift", SDL_SCANCODE_RSHIFT},
    {"lctrl", SDL_SCANCODE_LCTRL},    {"rctrl", SDL_SCANCODE_RCTRL},   {"backslash", SDL_SCANCODE_BACKSLASH},
    {"escape", SDL_SCANCODE_ESCAPE},  {"esc", SDL_SCANCODE_ESCAPE},    {"backspace", SDL_SCANCODE_BACKSPACE},
};

// Trims in place by advancing past leading spaces and tabs and writing NULs over trailing spaces,
// tabs, CR and LF, so a line with Windows line endings parses the same; the result points into the
// same buffer.
char* trim(char* s) {
  while (*s == ' ' || *s == '\t') s++;
  char* end = s + strlen(s);
  while (end > s && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n')) *--end = 0;
  return s;
}

// True when any field holds a nonzero scancode; keybinds_write uses it to keep players 3 to 8 that
// have keys but no section of their own.
bool has_binding(const KeyboardPlayer& p) {
  for (uint16_t c : p.scancode)
    if (c) return true;
  return false;
}

}  // namespace

void keybinds_defaults() {
  for (int p = 0; p < kPlayers; p++) {
    // Value-initialising clears every scancode to 0 (unbound) and present to false, so players 3
    // and up start with no keys.
    g_keybinds[p] = KeyboardPlayer{};
    if (p < 2)
      for (int f = 0; f < kKeybindFields; f++) g_keybinds[p].scancode[f] = uint16_t(kDefaultKeys[f]);
  }
}

// The separator's index plus one is the number of characters kept: for "bin/game" it is 3, so
// "bin/" is copied and the result is "bin/keybinds.ini". With no path, no separator, a formatting
// error, or a result of 512 or more characters or too long for cap, it falls back to
// "keybinds.ini" in the working directory.
void keybinds_path(const char* program_path, char* out, size_t cap) {
  long sep = program_path ? platform_last_separator(program_path) : -1;
  int n = sep < 0 ? -1 : snprintf(out, cap, "%.*skeybinds.ini", int(sep + 1), program_path);
  if (n < 0 || n >= 512 || size_t(n) >= cap) snprintf(out, cap, "keybinds.ini");
}

int keybinds_scancode_of(const char* name) {
  SDL_Scancode code = SDL_GetScancodeFromName(name);
  if (code != SDL_SCANCODE_UNKNOWN) return code;
  for (const Alias& a : kAliases)
    if (strcasecmp(name, a.name) == 0) return a.code;
  // 0 is the unbound value, so an unrecognised key name leaves its field unbound.
  return 0;
}

// Applies the file over whatever g_keybinds already holds; it changes only fields named in a
// recognised section. Lines before any section, in unknown sections, without '=' or with an
// unknown field are skipped. Returns false only when the file cannot be opened.
bool keybinds_read(const char* path) {
  FILE* f = fopen(path, "r");
  if (!f) return false;
  char line[256];
  KeyboardPlayer* current = nullptr;
  while (fgets(line, sizeof line, f)) {
    // fgets reads at most 255 characters; with no newline and not at end of file the line was cut,
    // and its tail must be consumed or it would be parsed as a line of its own.
    if (!strchr(line, '\n') && !feof(f)) {
      // A line longer than the buffer: drop the rest of it.
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
    }
    char* s = trim(line);
    // Empty lines and lines starting with '#' or ';' are comments.
    if (!*s || *s == '#' || *s == ';') continue;
    if (*s == '[') {
      char* close = strchr(s, ']');
      // Any header, even malformed or unknown, ends the current section, so the lines after it are
      // skipped until a known header appears.
      current = nullptr;
      if (!close) continue;
      *close = 0;
      char* name = trim(s + 1);
      if (strcasecmp(name, "player1") == 0) {
        current = &g_keybinds[0];
      } else if (strcasecmp(name, "player2") == 0) {
        current = &g_keybinds[1];
      } else if (strncasecmp(name, "player", 6) == 0 && name[6] >= '3' && name[6] <= '8' && !name[7]) {
        current = &g_keybinds[name[6] - '1'];
        current->present = true;
      }
      continue;
    }
    char* eq = strchr(s, '=');
    if (!eq || !current) continue;
    *eq = 0;
    char* key = trim(s);
    char* value = trim(eq + 1);
    // Field names match in any case because the key is lowered; the value is passed as written.
    for (char* k = key; *k; k++) *k = char(tolower(static_cast<unsigned char>(*k)));
    // A later line for the same field overwrites an earlier one.
    for (int i = 0; i < kKeybindFields; i++)
      if (strcmp(key, kKeybindFieldNames[i]) == 0) current->scancode[i] = uint16_t(keybinds_scancode_of(value));
  }
  fclose(f);
  printf("[Keybinds] Loaded %s\n", path);
  return true;
}

// Players 1 and 2 always get a section; players 3 to 8 only when a section was read for them or
// they hold a key. Each field is written with the SDL name of its scancode, or "None" when unbound
// or SDL gives no name. Returns false when opening or closing fails.
bool keybinds_write(const char* path) {
  FILE* f = fopen(path, "w");
  if (!f) return false;
  fputs("# Keyboard controls of each player.\n"
        "# Edit the key after each '=' and restart (or close the launcher) to apply.\n"
        "# Key names are SDL key names: A, Z, Return, Space, Right Shift, Up, Keypad 8, ...\n"
        "# None leaves a button unbound.\n"
        "# Both players default to the same keys; only a player whose input source is\n"
        "# the keyboard reads them.\n\n",
        f);
  for (int p = 0; p < kPlayers; p++) {
    const KeyboardPlayer& kp = g_keybinds[p];
    if (p >= 2 && !kp.present && !has_binding(kp)) continue;
    char header[16];
    snprintf(header, sizeof header, "player%d", p + 1);
    fprintf(f, "[%s]\n", header);
    for (int i = 0; i < kKeybindFields; i++) {
      const char* name = kp.scancode[i] ? SDL_GetScancodeName(SDL_Scancode(kp.scancode[i])) : "";
      fprintf(f, "%-7s = %s\n", kKeybindFieldNames[i], name && *name ? name : "None");
    }
    fputs("\n", f);
  }
  bool ok = fclose(f) == 0;
  if (ok) printf("[Keybinds] Wrote %s\n", path);
  return ok;
}

void keybinds_load(const char* program_path) {
  char path[kKeybindsPathMax + 1];
  keybinds_path(program_path, path, sizeof path);
  // Defaults come before the file so keys missing from it stay bound; a missing file is created
  // from them and not read back, and a failed write is ignored.
  keybinds_defaults();
  FILE* probe = fopen(path, "r");
  if (!probe) {
    keybinds_write(path);
    return;
  }
  fclose(probe);
  keybinds_read(path);
}

// Returns 0 for an out-of-range player or a null state array. A scancode counts only when nonzero
// and below key_count, so it never reads past SDL's array; if the keys of a and up are held, the
// word is kPadA | kPadUp.
uint16_t keybinds_word(int player, const bool* keystate, int key_count) {
  if (player < 0 || player >= kPlayers || !keystate) return 0;
  uint16_t word = 0;
  for (int i = 0; i < kKeybindFields; i++) {
    int code = g_keybinds[player].scancode[i];
    if (code > 0 && code < key_count && keystate[code]) word |= kKeybindFieldBits[i];
  }
  return word;
}
