/*
 * Reads an input script file line by line into ScriptEntry records, which script_step then works
 * through. Each line holds one command. "wait N" makes no entry; it adds to a pending delay that
 * add() attaches to the next entry and then clears, so consecutive waits sum. Malformed lines are
 * reported and skipped. A bad turbo or renderer line, though, marks the script finished and timed
 * out, and script_load stops reading. Press lines also record which ports need a pad.
 */
#include "host/input/script.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct ButtonName {
  const char* name;
  uint16_t bit;
};
// The bit values match the kPad controller-word bits, so player 1's buttons land directly in the
// 12-bit word.
const ButtonName kButtons[] = {
    {"start", 1u << 3}, {"select", 1u << 2}, {"up", 1u << 4}, {"down", 1u << 5}, {"left", 1u << 6}, {"right", 1u << 7},
    {"a", 1u << 8},     {"b", 1u << 0},      {"x", 1u << 9},  {"y", 1u << 1},    {"l", 1u << 10},   {"r", 1u << 11},
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Even-length hexadecimal text into bytes; false when malformed or too long.
bool parse_hex_bytes(const char* text, uint8_t* out, int* length) {
  size_t n = strlen(text);
  // Example: "A9FF" gives two bytes. Empty text, odd lengths and more than 256 hex digits are
  // rejected.
  if (n == 0 || n % 2 || n / 2 > size_t(kScriptPokeMax)) return false;
  for (size_t i = 0; i < n; i += 2) {
    int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i / 2] = uint8_t(hi << 4 | lo);
  }
  *length = int(n / 2);
  return true;
}

bool parse_hex_u32(const char* text, uint32_t* out) {
  if (!*text) return false;
  char* end;
  // The *end check rejects trailing junk after the hex number; an empty string is rejected before
  // strtoul.
  unsigned long v = strtoul(text, &end, 16);
  if (*end) return false;
  *out = uint32_t(v);
  return true;
}

// Attaches the accumulated wait frames to this entry and clears them for the next one.
void add(Script* s, ScriptEntry e, int* pending_delay) {
  e.delay = *pending_delay;
  *pending_delay = 0;
  s->entries.push_back(e);
}

// finished also ends script_load's read loop, so no later line is parsed.
void fail_script(Script* s) {
  s->finished = true;
  s->timed_out = true;
}

}  // namespace

uint32_t script_parse_buttons(const char* text, bool* p1, bool* p2) {
  uint32_t word = 0;
  char name[64];
  const char* p = text;
  while (*p) {
    // '+', ',' and '|' all separate names, and empty pieces such as the one in "a++b" are skipped.
    // A name longer than 63 characters is cut.
    size_t n = strcspn(p, "+,|");
    size_t copy = n < sizeof name - 1 ? n : sizeof name - 1;
    memcpy(name, p, copy);
    name[copy] = 0;
    p += n;
    if (*p) p++;
    if (!*name) continue;
    const char* button = name;
    int shift = 0;
    bool second = false;
    // The prefix applies only to its own piece, and an unprefixed name is player 1. Example:
    // "p2:start|select" gives (1<<3)<<12 for player 2's Start plus 1<<2 for player 1's Select, and
    // flags both ports.
    if (strncasecmp(button, "p1:", 3) == 0) {
      button += 3;
    } else if (strncasecmp(button, "p2:", 3) == 0) {
      button += 3;
      shift = 12;
      second = true;
    }
    const ButtonName* found = nullptr;
    for (const ButtonName& b : kButtons)
      if (strcasecmp(button, b.name) == 0) found = &b;
    // An unknown name adds no bits and flags no port.
    if (!found) {
      printf("script: unknown button '%s'\n", button);
      continue;
    }
    word |= uint32_t(found->bit) << shift;
    (second ? *p2 : *p1) = true;
  }
  return word;
}

void script_parse_line(Script* s, const char* raw, int* pending_delay) {
  char line[kScriptLineMax + 1];
  // The copy cuts lines longer than 255 characters.
  snprintf(line, sizeof line, "%s", raw);
  // '#' starts a comment anywhere on the line.
  if (char* hash = strchr(line, '#')) *hash = 0;
  char cmd[32] = "", arg[kScriptLineMax + 1] = "";
  int number = 0;
  // fields below 1 means a blank or comment-only line, which adds nothing and leaves the pending
  // delay as it is.
  int fields = sscanf(line, "%31s %255s %d", cmd, arg, &number);
  if (fields < 1) return;
  ScriptEntry e{};
  e.count = 1;
  if (strcmp(cmd, "wait") == 0) {
    *pending_delay += atoi(arg);
  } else if (strcmp(cmd, "press") == 0) {
    e.op = ScriptOp::press;
    e.buttons = script_parse_buttons(arg, &s->port1_device, &s->port2_device);
    // Example: "press a+b 30" holds A and B for 30 frames. A missing or non-positive count means
    // 1.
    e.count = fields >= 3 && number > 0 ? number : 1;
    add(s, e, pending_delay);
  } else if (strcmp(cmd, "turbo") == 0) {
    if (strcmp(arg, "on") != 0 && strcmp(arg, "off") != 0) {
      printf("script: expected 'turbo on' or 'turbo off': %s", raw);
      fail_script(s);
      return;
    }
    e.op = ScriptOp::turbo;
    e.on = strcmp(arg, "on") == 0;
    add(s, e, pending_delay);
  } else if (strcmp(cmd, "renderer") == 0) {
    if (strcmp(arg, "toggle") != 0) {
      printf("script: expected 'renderer toggle': %s", raw);
      fail_script(s);
      return;
    }
    e.op = ScriptOp::renderer;
    add(s, e, pending_delay);
  } else if (strcmp(cmd, "loadstate") == 0) {
    e.op = ScriptOp::loadstate;
    e.slot = atoi(arg);
    // A bare "loadstate" would give slot 0 through atoi, so fields < 2 rejects it. Valid slots are
    // 0..15.
    if (fields < 2 || e.slot < 0 || e.slot > 15) {
      printf("script: bad %s line: %s", cmd, raw);
      return;
    }
    add(s, e, pending_delay);
  } else if (strcmp(cmd, "reset") == 0) {
    e.op = ScriptOp::reset;
    add(s, e, pending_delay);
  } else if (strcmp(cmd, "poke") == 0 || strcmp(cmd, "pokefor") == 0 || strcmp(cmd, "forcepoke") == 0) {
    char addr[32] = "", hex[kScriptLineMax + 1] = "";
    int frames = 1;
    // The line is scanned again with the command skipped. Example: "pokefor 100 0102 60" writes
    // two bytes at offset 0x100 for 60 frames. poke and forcepoke ignore the frame count. The
    // offset is not range-checked here; write_bytes drops out-of-range writes when the script
    // runs.
    int got = sscanf(line, "%*s %31s %255s %d", addr, hex, &frames);
    if (got < 2 || !parse_hex_u32(addr, &e.offset) || !parse_hex_bytes(hex, e.data, &e.length)) {
      printf("script: bad %s line: %s", cmd, raw);
      return;
    }
    e.op = strcmp(cmd, "forcepoke") == 0 ? ScriptOp::forcepoke : ScriptOp::poke;
    e.count = strcmp(cmd, "pokefor") == 0 && got >= 3 && frames > 0 ? frames : 1;
    add(s, e, pending_delay);
  } else if (strcmp(cmd, "until") == 0 || strcmp(cmd, "until16") == 0) {
    char addr[32] = "", op[8] = "", value[32] = "";
    int timeout = kScriptDefaultTimeout;
    int got = sscanf(line, "%*s %31s %7s %31s %d", addr, op, value, &timeout);
    e.op = ScriptOp::until;
    e.width = strcmp(cmd, "until16") == 0 ? 2 : 1;
    // The range check keeps condition_holds inside work RAM. Example: "until16 1FFFF == 5" is
    // rejected because 0x1FFFF + 2 exceeds 0x20000.
    bool ok = got >= 3 && parse_hex_u32(addr, &e.offset) && parse_hex_u32(value, &e.value) &&
              (strcmp(op, "==") == 0 || strcmp(op, "!=") == 0) && e.offset + uint32_t(e.width) <= kScriptWramSize;
    if (!ok) {
      printf("script: bad %s line: %s", cmd, raw);
      return;
    }
    e.negate = strcmp(op, "!=") == 0;
    // Without a fourth field the entry times out after the default 36000 frames.
    e.timeout = got >= 4 ? timeout : kScriptDefaultTimeout;
    add(s, e, pending_delay);
  } else if (strcmp(cmd, "dump") == 0) {
    e.op = ScriptOp::dump;
    // A longer name is cut to the field.
    size_t n = strnlen(arg, sizeof e.name - 1);
    memcpy(e.name, arg, n);
    e.name[n] = 0;
    add(s, e, pending_delay);
  } else if (strcmp(cmd, "quit") == 0) {
    e.op = ScriptOp::quit;
    add(s, e, pending_delay);
  } else {
    // An unknown command is ignored, and any pending delay carries on to the next entry.
    printf("script: unknown command '%s'\n", cmd);
  }
}

bool script_load(Script* s, const char* path) {
  *s = Script{};
  s->pokes.reserve(8);
  s->remaining = -1;
  FILE* f = fopen(path, "r");
  if (!f) {
    printf("script: cannot open '%s'\n", path);
    return false;
  }
  // active is set only once the file opens, so script_step does nothing after a failed load.
  s->active = true;
  char line[kScriptLineMax + 2];
  int pending_delay = 0;
  while (!s->finished && fgets(line, sizeof line, f)) {
    // When a line does not fit the buffer, the rest of that physical line is read and dropped, so
    // it is not parsed as a new line. The cut part is still parsed.
    if (!strchr(line, '\n') && !feof(f)) {
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
    }
    script_parse_line(s, line, &pending_delay);
  }
  fclose(f);
  // The first entry's delay is counted down before it runs. Waits after the last entry never
  // attach to anything.
  s->waiting = true;
  s->delay_left = s->entries.empty() ? 0 : s->entries[0].delay;
  printf("script: loaded %d entries from '%s'\n", int(s->entries.size()), path);
  return true;
}
