#pragma once
// Input scripts (--script): scripted button presses, waits, work-RAM pokes
// and conditions for automated runs.
#include <cstdint>
#include <vector>

constexpr int kScriptLineMax = 255;
constexpr int kScriptPokeMax = 128;  // bytes in one poke
constexpr int kScriptDefaultTimeout = 36000;
constexpr uint32_t kScriptWramSize = 0x20000;

enum class ScriptOp : uint8_t {
  press,
  loadstate,
  reset,
  poke,
  forcepoke,
  until,
  dump,
  turbo,
  renderer,
  quit,
};

struct ScriptEntry {
  ScriptOp op;
  int count;          // frames a lasting entry runs
  int delay;          // frames before the entry
  uint32_t buttons;   // press: player 1 in bits 0-11, player 2 in 12-23
  uint32_t offset;    // pokes and until: work-RAM offset
  uint8_t data[kScriptPokeMax];
  int length;
  int width;          // until: 1 or 2 bytes
  bool negate;        // until: "!="
  uint32_t value;
  int timeout;
  int waited;         // until: frames waited so far
  char name[64];      // dump
  bool on;            // turbo
  int slot;           // loadstate
};

struct ScriptPoke {
  uint32_t offset;
  uint8_t bytes[kScriptPokeMax];
  int length;
};

struct Script {
  std::vector<ScriptEntry> entries;
  std::vector<ScriptPoke> pokes;  // forcepoke: written before and after every frame
  int cursor;
  bool waiting;     // the entry under the cursor still counts down its delay
  int delay_left;
  int remaining;    // frames left of a lasting entry; -1 before it started
  bool active;      // a script was loaded
  bool finished;
  bool timed_out;
  bool port1_device;  // a press named player 1 (or 2): the port has a pad
  bool port2_device;
};

// What a script may do to the running game; every member may be null.
struct ScriptActions {
  uint32_t (*frame_number)();
  void (*set_turbo)(bool on);
  bool (*toggle_renderer)();          // returns the new NewRenderer value
  bool (*load_slot)(int slot);        // with the post-load actions
  void (*reset)();
  int (*dump)(const char* name);      // 0 complete, -1 partial
};

// Parses the buttons of a press ("a+b", "p2:start|select"); unknown names
// are reported and count as none.
uint32_t script_parse_buttons(const char* text, bool* p1, bool* p2);
// Loads a script file; false (reported) when it cannot be opened.
bool script_load(Script* s, const char* path);
// Parses one line into the script (used by script_load and tests).
void script_parse_line(Script* s, const char* line, int* pending_delay);
// One frame's step: the buttons the script holds for this frame.
uint32_t script_step(Script* s, uint8_t* wram, const ScriptActions* actions);
// Writes the persistent pokes into work RAM.
void script_apply_pokes(const Script* s, uint8_t* wram);
