// The slot-file writer thread and its queue (see state_writer.h).
#include "persist/state_writer.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "persist/save_state.h"

namespace {

// Only the last 8 failed paths are remembered; a ninth failure drops the oldest.
constexpr size_t kFailuresKept = 8;

struct Job {
  std::string path;
  std::vector<uint8_t> bytes;
};

// `queue` is a ring of 4 jobs, with `head` as the oldest and `count` as how many are waiting.
// Every field is read and changed only under `lock`.
struct Writer {
  std::mutex lock;
  std::condition_variable work;  // a job was queued, or the writer must stop
  std::condition_variable done;  // a job finished: room in the queue, maybe idle
  Job queue[kStateWriterQueue];
  int head = 0, count = 0;
  bool busy = false;  // the writer holds a job outside the queue
  bool stopping = false;
  bool started = false;
  std::thread thread;
  std::string failures[kFailuresKept];
  size_t failure_head = 0, failure_count = 0;
};

Writer& writer() {
  static Writer* w = new Writer;  // never destroyed: the exit hook joins the thread first
  return *w;
}

// Returns only when stopping with an empty queue, so jobs queued before exit still reach the disk.
void run() {
  Writer& w = writer();
  std::unique_lock<std::mutex> hold(w.lock);
  for (;;) {
    w.work.wait(hold, [&] { return w.count > 0 || w.stopping; });
    if (w.count == 0) return;
    // The job is moved out so its queue slot can be reused at once. `busy` keeps it counted by
    // state_writer_wait and state_writer_pending.
    Job job = std::move(w.queue[w.head]);
    w.head = (w.head + 1) % kStateWriterQueue;
    w.count--;
    w.busy = true;
    // The disk write runs without the lock, so submitting and querying never wait for the disk.
    hold.unlock();
    bool ok = write_state_file(job.path.c_str(), job.bytes.data(), job.bytes.size());
    hold.lock();
    w.busy = false;
    if (!ok) {
      // When all 8 entries are full, advancing the head drops the oldest, and the new path takes
      // its place at (head + 7) % 8.
      if (w.failure_count == kFailuresKept) {
        w.failure_head = (w.failure_head + 1) % kFailuresKept;
        w.failure_count--;
      }
      w.failures[(w.failure_head + w.failure_count) % kFailuresKept] = job.path;
      w.failure_count++;
    }
    // Wakes both the submitters waiting for room and the callers waiting for the writer to go
    // idle.
    w.done.notify_all();
  }
}

// At exit every queued save reaches the disk before the process ends.
void stop_at_exit() {
  Writer& w = writer();
  {
    std::lock_guard<std::mutex> hold(w.lock);
    w.stopping = true;
  }
  w.work.notify_all();
  if (w.thread.joinable()) w.thread.join();
}

// Once stopping, this refuses, so a late submit fails and the caller writes directly. If thread
// creation throws, `started` stays false and the next submit tries again.
bool start_locked(Writer& w) {
  if (w.started) return !w.stopping;
  try {
    w.thread = std::thread(run);
  } catch (...) {
    return false;
  }
  w.started = true;
  std::atexit(stop_at_exit);
  return true;
}

}  // namespace

bool state_writer_submit(const char* path, std::vector<uint8_t> bytes) {
  if (!path || !*path) return false;
  Writer& w = writer();
  std::unique_lock<std::mutex> hold(w.lock);
  if (!start_locked(w)) return false;
  // The job being written is outside the queue, so up to 5 saves can be pending at once.
  w.done.wait(hold, [&] { return w.count < kStateWriterQueue; });
  // The free slot follows the last job: with head 3 and count 2, the new job goes to index 1.
  Job& slot = w.queue[(w.head + w.count) % kStateWriterQueue];
  slot.path = path;
  slot.bytes = std::move(bytes);
  w.count++;
  w.work.notify_one();
  return true;
}

void state_writer_wait() {
  Writer& w = writer();
  std::unique_lock<std::mutex> hold(w.lock);
  // Needs both conditions: an empty queue alone would miss the job the writer is holding.
  w.done.wait(hold, [&] { return w.count == 0 && !w.busy; });
}

bool state_writer_take_failure(char* path, size_t capacity) {
  Writer& w = writer();
  std::lock_guard<std::mutex> hold(w.lock);
  if (w.failure_count == 0) return false;
  // A null buffer or zero capacity still removes the failure from the ring.
  if (path && capacity) snprintf(path, capacity, "%s", w.failures[w.failure_head].c_str());
  w.failure_head = (w.failure_head + 1) % kFailuresKept;
  w.failure_count--;
  return true;
}

int state_writer_pending() {
  Writer& w = writer();
  std::lock_guard<std::mutex> hold(w.lock);
  return w.count + (w.busy ? 1 : 0);
}
