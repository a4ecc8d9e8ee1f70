#pragma once
// Slot files written off the main thread. The state is taken on the main
// thread (a copy in memory, a fraction of a millisecond); the writer thread
// then puts it on the disk the same way a direct save does ("<path>.tmp",
// written, committed to the disk, renamed into place), so a failed or killed
// write still leaves the previous file. Writes happen in the order they were
// queued; anything that reads or writes state files first waits for the
// queue, so a load right after a save sees the new file.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kStateWriterQueue = 4;

// Queues the bytes for path; waits for room when the queue is full. False
// when the writer cannot be started (the caller then writes directly).
bool state_writer_submit(const char* path, std::vector<uint8_t> bytes);
// Returns once every queued file is on the disk or has failed.
void state_writer_wait();
// The oldest failed write not yet reported: copies its path and returns
// true. Failures also print "Save write error: %s" when they happen.
bool state_writer_take_failure(char* path, size_t capacity);
// Writes still queued or in progress.
int state_writer_pending();
