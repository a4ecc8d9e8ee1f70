/*
 * Advances a loaded script by one frame per script_step call and returns the buttons it holds that
 * frame. Each call first rewrites the persistent forcepoke bytes, then works from the cursor. It
 * counts down the current entry's delay. It runs instant entries (until, dump, turbo, renderer,
 * quit) and moves past them within the same call. It gives lasting entries one frame per call for
 * count frames. Effects on the game go through the optional ScriptActions callbacks.
 */
#include "host/input/script.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_instant(ScriptOp op) {
  return op == ScriptOp::until || op == ScriptOp::dump || op == ScriptOp::turbo || op == ScriptOp::renderer ||
         op == ScriptOp::quit;
}

uint32_t frame_of(const ScriptActions* a) { return a && a->frame_number ? a->frame_number() : 0; }

void write_bytes(uint8_t* wram, uint32_t offset, const uint8_t* bytes, int length) {
  // Null wram and writes past 0x20000 are skipped. The 64-bit sum keeps a large offset from
  // wrapping.
  if (!wram || uint64_t(offset) + uint64_t(length) > kScriptWramSize) return;
  memcpy(wram + offset, bytes, size_t(length));
}

void next_entry(Script* s) {
  s->cursor++;
  s->remaining = -1;
  s->waiting = true;
  // Past the last entry the delay is 0, so the next loop pass marks the script finished.
  s->delay_left = s->cursor < int(s->entries.size()) ? s->entries[size_t(s->cursor)].delay : 0;
}

bool condition_holds(const ScriptEntry& e, const uint8_t* wram) {
  if (!wram) return false;
  // The low byte sits at offset. Example: bytes 34 12 read as 0x1234 when width is 2.
  uint32_t v = wram[e.offset];
  if (e.width == 2) v |= uint32_t(wram[e.offset + 1]) << 8;
  bool equal = v == e.value;
  return e.negate ? !equal : equal;
}

// Runs an instant entry; false when the step must return now (still
// waiting, or the script ended).
bool run_instant(Script* s, ScriptEntry& e, uint8_t* wram, const ScriptActions* a) {
  switch (e.op) {
    case ScriptOp::until:
      if (!condition_holds(e, wram)) {
        e.waited++;
        // Each failing frame counts, so a timeout of T ends the script on the T+1-th failing
        // frame. Until then the same entry is checked again on the next call.
        if (e.waited > e.timeout) {
          printf("script f=%u until %05X timed out after %d frames\n", frame_of(a), e.offset, e.waited);
          s->finished = true;
          s->timed_out = true;
        }
        return false;
      }
      printf("script f=%u until %05X ok after %d frames\n", frame_of(a), e.offset, e.waited);
      return true;
    case ScriptOp::dump: {
      // A missing dump callback is reported as partial.
      int result = a && a->dump ? a->dump(e.name) : -1;
      printf("script f=%u dump %s %s\n", frame_of(a), e.name, result == 0 ? "ok" : "partial");
      return true;
    }
    case ScriptOp::turbo:
      if (a && a->set_turbo) a->set_turbo(e.on);
      return true;
    case ScriptOp::renderer: {
      bool now_new = a && a->toggle_renderer ? a->toggle_renderer() : false;
      printf("script f=%u renderer=%s\n", frame_of(a), now_new ? "new" : "reference");
      return true;
    }
    case ScriptOp::quit:
      printf("script f=%u quit\n", frame_of(a));
      // Returning false keeps the cursor on quit, and finished stops every later step.
      s->finished = true;
      return false;
    default:
      return true;
  }
}

}  // namespace

void script_apply_pokes(const Script* s, uint8_t* wram) {
  for (const ScriptPoke& p : s->pokes) write_bytes(wram, p.offset, p.bytes, p.length);
}

uint32_t script_step(Script* s, uint8_t* wram, const ScriptActions* a) {
  if (!s->active) return 0;
  // Pokes are written whenever a script was loaded, even after it finished.
  script_apply_pokes(s, wram);
  while (!s->finished) {
    if (s->cursor >= int(s->entries.size())) {
      s->finished = true;
      return 0;
    }
    ScriptEntry& e = s->entries[size_t(s->cursor)];
    if (s->waiting) {
      if (s->delay_left > 0) {
        s->delay_left--;
        return 0;
      }
      s->waiting = false;
    }
    // Instant entries take no frame. For example, "turbo on" followed by "press a" sets turbo and
    // returns A in the same call.
    if (is_instant(e.op)) {
      if (!run_instant(s, e, wram, a)) return 0;
      next_entry(s);
      continue;
    }
    if (s->remaining < 0) s->remaining = e.count;
    // The call that finds 0 frames left advances to the next entry and returns no buttons. So
    // "press a 2" takes three calls: A, A, then nothing.
    if (s->remaining == 0) {
      next_entry(s);
      return 0;
    }
    s->remaining--;
    switch (e.op) {
      case ScriptOp::press:
        return e.buttons;
      case ScriptOp::poke:
        write_bytes(wram, e.offset, e.data, e.length);
        return 0;
      // The count is 1, so the poke is added to the persistent list once. It is written now and
      // again at the start of every later step.
      case ScriptOp::forcepoke: {
        ScriptPoke p{};
        p.offset = e.offset;
        p.length = e.length;
        memcpy(p.bytes, e.data, size_t(e.length));
        s->pokes.push_back(p);
        write_bytes(wram, p.offset, p.bytes, p.length);
        return 0;
      }
      case ScriptOp::loadstate:
        // The result of load_slot is ignored.
        if (a && a->load_slot) a->load_slot(e.slot);
        return 0;
      case ScriptOp::reset:
        if (a && a->reset) a->reset();
        return 0;
      default:
        return 0;
    }
  }
  return 0;
}
