#include "platform/audio_lock.h"

#include <SDL3/SDL.h>

#include <atomic>

namespace {

std::atomic<SDL_Mutex*> g_mutex{nullptr};
thread_local int t_depth = 0;
// The mutex this thread actually locked, so that a lock created or destroyed
// while a thread holds the depth never gets an unmatched unlock.
thread_local SDL_Mutex* t_held = nullptr;

}  // namespace

bool audio_lock_create() {
  if (g_mutex.load()) return true;
  SDL_Mutex* m = SDL_CreateMutex();
  if (!m) return false;
  g_mutex.store(m);
  return true;
}

void audio_lock_destroy() {
  SDL_Mutex* m = g_mutex.exchange(nullptr);
  if (m) SDL_DestroyMutex(m);
}

bool audio_lock_exists() { return g_mutex.load() != nullptr; }

int audio_lock_take() {
  if (t_depth == 0) {
    t_held = g_mutex.load();
    if (t_held) SDL_LockMutex(t_held);
  }
  return ++t_depth;
}

int audio_lock_release() {
  if (t_depth <= 0) return 0;  // an unbalanced release must not unlock someone else's hold
  if (--t_depth == 0 && t_held) {
    SDL_UnlockMutex(t_held);
    t_held = nullptr;
  }
  return t_depth;
}

int audio_lock_depth() { return t_depth; }
