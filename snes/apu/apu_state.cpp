// The audio unit's save-state routines: audio RAM with the register block,
// the S-DSP image, the SPC700 registers, and (for the timing tail) the
// port queue with its clock.
//
// APU memory block (65,576 bytes):
//   offset  width  content
//   0       65536  ram
//   65536   1      ipl_enabled
//   65537   1      dsp_addr
//   65538   2      unused_block
//   65540   4      cycle_phase
//   65544   4      in_ports 0-3
//   65548   2      aux ($F8, $F9)
//   65550   4      out_ports 0-3
//   65554   15     timers 0-2: prescaler, stage, target, output, enabled
//   65569   1      cycles_left
//   65570   6      zero
// then the S-DSP image (sdsp_state), then the SPC700 block (15 bytes):
//   A, X, Y, SP, PC (2), c, z, v, n, i, h, p, b, halted
//
// Port-queue block (16,440 bytes): 1024 entries of {time 8, port 1,
// value 1, zero 6}, queue_head 4, queue_tail 4, apu_cycles 8, anchor_cpu 8,
// anchor_apu 8, last_cpu_stamp 8, last_queue_time 8, anchored 1, the SPC700's
// cycles of the instruction in progress 1, zero 6.
#include "snes/apu/apu_state.h"

#include "snes/apu/apu.h"
#include "snes/state_stream.h"

namespace {

constexpr size_t kRegBlock = 40;
constexpr size_t kSpcBlock = 15;
constexpr size_t kQueueEntry = 16;
constexpr size_t kQueueTail = 56;

static_assert(sizeof(ApuTimer) == 5, "timer image is 5 bytes: a new timer field needs a place in the block");
static_assert(sizeof(Spc700) == 16, "SPC700 record changed: place the new field in the SPC700 block");
static_assert(sizeof(ApuPortWrite) == 16, "port-queue entry changed");

void pack_regs(const Apu* a, uint8_t* b) {
  memset(b, 0, kRegBlock);
  b[0] = a->ipl_enabled;
  b[1] = a->dsp_addr;
  memcpy(b + 2, a->unused_block, 2);
  state_put32(b + 4, a->cycle_phase);
  memcpy(b + 8, a->in_ports, 4);
  memcpy(b + 12, a->aux, 2);
  memcpy(b + 14, a->out_ports, 4);
  for (int t = 0; t < 3; t++) memcpy(b + 18 + 5 * t, &a->timer[t], 5);
  b[33] = a->cycles_left;
}

void unpack_regs(Apu* a, const uint8_t* b) {
  a->ipl_enabled = b[0];
  a->dsp_addr = b[1];
  memcpy(a->unused_block, b + 2, 2);
  a->cycle_phase = state_get32(b + 4);
  memcpy(a->in_ports, b + 8, 4);
  memcpy(a->aux, b + 12, 2);
  memcpy(a->out_ports, b + 14, 4);
  for (int t = 0; t < 3; t++) memcpy(&a->timer[t], b + 18 + 5 * t, 5);
  a->cycles_left = b[33];
}

void pack_spc(const Spc700* c, uint8_t* b) {
  b[0] = c->A;
  b[1] = c->X;
  b[2] = c->Y;
  b[3] = c->SP;
  state_put16(b + 4, c->PC);
  const uint8_t flags[9] = {c->c, c->z, c->v, c->n, c->i, c->h, c->p, c->b, c->halted};
  memcpy(b + 6, flags, 9);
}

void unpack_spc(Spc700* c, const uint8_t* b) {
  c->A = b[0];
  c->X = b[1];
  c->Y = b[2];
  c->SP = b[3];
  c->PC = state_get16(b + 4);
  uint8_t* flags[9] = {&c->c, &c->z, &c->v, &c->n, &c->i, &c->h, &c->p, &c->b, &c->halted};
  for (int i = 0; i < 9; i++) *flags[i] = b[6 + i];
}

}  // namespace

void apu_state(Apu* apu, StateStream* s) {
  s->transfer(s, apu->ram, kApuRamSize);
  uint8_t regs[kRegBlock];
  if (state_writing(s)) pack_regs(apu, regs);
  s->transfer(s, regs, kRegBlock);
  if (state_applies(s)) unpack_regs(apu, regs);

  sdsp_state(&apu->dsp, s);

  uint8_t spc[kSpcBlock];
  if (state_writing(s)) pack_spc(&apu->spc, spc);
  s->transfer(s, spc, kSpcBlock);
  if (state_applies(s)) unpack_spc(&apu->spc, spc);
}

namespace {

// Only the queued writes are live. The ring's other entries (writes the
// unit took long ago) and the gap in every entry are cleared before the
// queue is written, so the block depends on the queue's contents alone.
void clear_dead_entries(Apu* apu) {
  const uint32_t live = apu->queue_tail - apu->queue_head;
  for (uint32_t index = 0; index < kApuPortQueueCapacity; index++) {
    ApuPortWrite& e = apu->port_queue[index];
    const ApuPortWrite kept = e;
    memset(static_cast<void*>(&e), 0, sizeof e);
    if (((index - apu->queue_head) & (kApuPortQueueCapacity - 1)) >= live) continue;
    e.time = kept.time;
    e.port = kept.port;
    e.value = kept.value;
  }
}

}  // namespace

void apu_queue_state(Apu* apu, StateStream* s) {
  // The entries' memory layout is the image (time, port, value, 6 zero
  // bytes), so the whole queue moves in one copy. Without a unit (no console
  // yet) the block is measured as zeros.
  static ApuPortWrite no_queue[kApuPortQueueCapacity];
  if (state_writing(s) && apu) clear_dead_entries(apu);
  s->transfer(s, apu ? apu->port_queue : no_queue, sizeof no_queue);
  uint8_t tail[kQueueTail] = {};
  if (state_writing(s) && apu) {
    state_put32(tail, apu->queue_head);
    state_put32(tail + 4, apu->queue_tail);
    state_put64(tail + 8, apu->apu_cycles);
    state_put64(tail + 16, apu->anchor_cpu);
    state_put64(tail + 24, apu->anchor_apu);
    state_put64(tail + 32, apu->last_cpu_stamp);
    state_put64(tail + 40, apu->last_queue_time);
    tail[48] = apu->anchored;
    tail[49] = apu->spc.cycles;
  }
  s->transfer(s, tail, kQueueTail);
  if (state_applies(s) && apu) {
    apu->queue_head = state_get32(tail);
    apu->queue_tail = state_get32(tail + 4);
    apu->apu_cycles = state_get64(tail + 8);
    apu->anchor_cpu = state_get64(tail + 16);
    apu->anchor_apu = state_get64(tail + 24);
    apu->last_cpu_stamp = state_get64(tail + 32);
    apu->last_queue_time = state_get64(tail + 40);
    apu->anchored = tail[48];
    apu->spc.cycles = tail[49];
    // A damaged image must not claim more queued writes than the queue
    // holds: the unit would walk billions of them.
    if (apu->queue_tail - apu->queue_head > kApuPortQueueCapacity) apu->queue_head = apu->queue_tail;
  }
}
static_assert(kApuPortQueueCapacity * kQueueEntry + kQueueTail == 16440, "port-queue block size");
