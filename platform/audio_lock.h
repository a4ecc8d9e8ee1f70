#pragma once
// The audio lock: one mutex shared by the emulation thread and the audio
// output thread, with a depth count per thread so that a thread holding it
// may take it again (the emulation nests port accesses inside catch-ups
// inside save-state work).

// Creates the mutex; false when the system refuses one. Until it exists the
// lock only counts depth, which is all a single-threaded user needs.
bool audio_lock_create();
void audio_lock_destroy();
bool audio_lock_exists();

// Taking returns this thread's depth after the call; releasing returns the
// depth left. The mutex is taken at depth 0 -> 1 and released at 1 -> 0.
int audio_lock_take();
int audio_lock_release();
int audio_lock_depth();
