// Signal, terminate and exit handlers, and the thread and module queries a
// crash report needs. Linux: /proc, tgkill, glibc's backtrace and dladdr.
#include "platform/crash_hooks.h"

#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/paths.h"

namespace {

// Copied in at installation and read by the signal, terminate and exit handlers.
PlatformCrashHandlers g_handlers{};
// Signal actions, the terminate handler and the exit hook are set up only once; later installs
// only swap the handlers.
bool g_installed = false;
// The first of a fault, a terminate or an exit to set this flag gets reported; later ones skip the
// report.
std::atomic<bool> g_ending{false};
// The handlers write the whole report on this stack (symbol lookup, stdio);
// instrumented builds need far more than the usual signal stack size.
char g_alt_stack[1 << 20];
// Stays 0 until installation, and while it is 0 the snapshot reports other threads by name only.
int g_capture_signal = 0;

// The capture slot a thread fills when it is interrupted for its stack.
ThreadStack* g_capture_slot = nullptr;
// The interrupted thread stores 1 with release order after filling the slot; the snapshot's
// acquire load then sees the filled slot.
std::atomic<int> g_capture_done{0};

// x86-64 stores rip, rsp and rbp. AArch64 stores pc, sp and x29 in the same three fields. Other
// architectures leave them at zero.
void registers_from(const void* context, ThreadStack* t) {
  if (!context) return;
#if defined(__x86_64__)
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  t->rip = uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
  t->rsp = uint64_t(uc->uc_mcontext.gregs[REG_RSP]);
  t->rbp = uint64_t(uc->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  t->rip = uc->uc_mcontext.pc;
  t->rsp = uc->uc_mcontext.sp;
  t->rbp = uc->uc_mcontext.regs[29];
#endif
}

// Asks for up to 26 addresses and keeps at most 24. With n = 10, entries 2 to 9 are kept, giving 8
// frames. With 2 or fewer, nothing is skipped.
void backtrace_into(ThreadStack* t) {
  void* pcs[kThreadFramesMax + 2];
  int n = backtrace(pcs, kThreadFramesMax + 2);
  // The first entries are this function and its caller inside the reporter.
  int skip = n > 2 ? 2 : 0;
  t->frame_count = 0;
  for (int i = skip; i < n && t->frame_count < kThreadFramesMax; i++)
    t->frames[t->frame_count++] = uint64_t(reinterpret_cast<uintptr_t>(pcs[i]));
}

// Runs in the thread that was signalled, with that thread's context. A null slot means no snapshot
// is waiting for an answer, so nothing is written.
void on_capture(int, siginfo_t*, void* context) {
  ThreadStack* slot = g_capture_slot;
  if (!slot) return;
  registers_from(context, slot);
  backtrace_into(slot);
  g_capture_done.store(1, std::memory_order_release);
}

// The fault address and access kind are filled only for SIGSEGV and SIGBUS, with "read" as the
// default. Bit 0x10 is tested first, so an instruction fetch is reported as "execute" even if the
// write bit is also set.
void fill_fault(int sig, siginfo_t* info, void* context, PlatformFault* f) {
  *f = PlatformFault{};
  f->signal = sig;
  f->context = context;
  ThreadStack regs{};
  registers_from(context, &regs);
  f->pc = regs.rip;
  if (info && (sig == SIGSEGV || sig == SIGBUS)) {
    f->fault_addr = uint64_t(reinterpret_cast<uintptr_t>(info->si_addr));
    f->access = "read";
#if defined(__x86_64__)
    // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
    if (context) {
      long err = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR];
      if (err & 0x10) f->access = "execute";
      else if (err & 0x2) f->access = "write";
    }
#endif
  }
}

// The default action comes back first, so raising does not re-enter on_signal. The signal is
// unblocked because it stays blocked while its handler runs. _exit covers the case where the raise
// returns.
void end_by_default(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void on_signal(int sig, siginfo_t* info, void* context) {
  // A second fault while the first is being reported ends the process at once.
  if (g_ending.exchange(true)) end_by_default(sig);
  PlatformFault f;
  fill_fault(sig, info, context, &f);
  // The result is exit code 134 for SIGABRT (6); neither exit handlers nor the default action run.
  if (sig == SIGABRT) {
    if (g_handlers.on_abort) g_handlers.on_abort(f);
    _exit(128 + sig);
  }
  if (g_handlers.on_fault) g_handlers.on_fault(f);
  end_by_default(sig);
}

// Rethrows the current exception only to read its message into a 256-byte buffer, then reports it
// as a SIGABRT fault.
void on_terminate() {
  char what[256] = "unknown exception";
  if (std::exception_ptr p = std::current_exception()) {
    try {
      std::rethrow_exception(p);
    } catch (const std::exception& e) {
      snprintf(what, sizeof what, "%s", e.what());
    } catch (...) {
      snprintf(what, sizeof what, "%s", "a non-standard exception");
    }
  } else {
    snprintf(what, sizeof what, "%s", "terminate called without an exception");
  }
  // When another ending is already being reported, this one skips the report but still ends the
  // process.
  if (!g_ending.exchange(true)) {
    PlatformFault f{};
    f.signal = SIGABRT;
    f.exception = what;
    if (g_handlers.on_fault) g_handlers.on_fault(f);
  }
  end_by_default(SIGABRT);
}

// When a fault or terminate report has already started, on_exit is not called.
void on_exit_handler() {
  if (g_ending.exchange(true)) return;
  if (g_handlers.on_exit) g_handlers.on_exit();
}

}  // namespace

long platform_thread_id() { return long(syscall(SYS_gettid)); }

// Each call swaps in the new handlers and re-arms the once-only reporting.
void platform_install_crash_handlers(const PlatformCrashHandlers& handlers) {
  g_handlers = handlers;
  g_ending.store(false);
  if (g_installed) return;
  g_installed = true;
  // The first backtrace loads the unwinder; do it now, not inside a handler.
  void* warm[2];
  backtrace(warm, 2);
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  // The alternate stack is set for the installing thread; SA_ONSTACK uses it on threads that have
  // one.
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = on_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  // The empty mask lets other signals arrive during a handler, while the signal being handled is
  // still blocked for that time.
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(sig, &sa, nullptr);
  // A real-time signal reserved for stack capture. SA_RESTART resumes system calls that the
  // interruption cut off in the target thread.
  g_capture_signal = SIGRTMIN + 4;
  struct sigaction cap {};
  cap.sa_sigaction = on_capture;
  cap.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  sigemptyset(&cap.sa_mask);
  sigaction(g_capture_signal, &cap, nullptr);
  std::set_terminate(on_terminate);
  atexit(on_exit_handler);
}

// Walks /proc/self/task. Names that do not start with a digit, such as "." and "..", are skipped,
// as is every entry once capacity is reached. Each thread's name comes from its comm file with the
// newline cut.
int platform_snapshot_threads(ThreadStack* out, int capacity, const void* crash_context) {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  long self = platform_thread_id();
  pid_t pid = getpid();
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9' || count >= capacity) continue;
    ThreadStack* t = &out[count];
    *t = ThreadStack{};
    t->tid = strtol(entry->d_name, nullptr, 10);
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%ld/comm", t->tid);
    if (FILE* f = fopen(path, "r")) {
      if (fgets(t->name, sizeof t->name, f)) t->name[strcspn(t->name, "\n")] = 0;
      fclose(f);
    }
    // The registers come from the crash context when one is given; the backtrace is taken from
    // this point in either case.
    if (t->tid == self) {
      if (crash_context) {
        registers_from(crash_context, t);
      } else {
        ucontext_t uc;
        getcontext(&uc);
        registers_from(&uc, t);
      }
      backtrace_into(t);
    } else if (g_capture_signal) {
      // A single shared slot means threads are interrupted and answered one at a time.
      g_capture_slot = t;
      g_capture_done.store(0);
      if (syscall(SYS_tgkill, pid, t->tid, g_capture_signal) == 0) {
        // A thread that does not answer within a fifth of a second (stopped,
        // or exiting) is reported with its name only.
        for (int i = 0; i < 200 && !g_capture_done.load(std::memory_order_acquire); i++) usleep(1000);
      }
      g_capture_slot = nullptr;
    }
    count++;
  }
  closedir(dir);
  return count;
}

// The result starts as "?" with no file and offset 0. The offset is measured from the module base
// using pc itself. The name reads "symbol+0xN", where N is pc minus the symbol's start, so a
// symbol at 0x1000 and a pc of 0x1040 give "+0x40". The demangled form is used only when
// demangling succeeds.
void platform_symbolize(uint64_t pc, SymbolInfo* out) {
  snprintf(out->name, sizeof out->name, "?");
  out->file[0] = 0;
  out->offset = 0;
  Dl_info info{};
  // A return address points after the call; look up the call itself.
  void* at = reinterpret_cast<void*>(uintptr_t(pc ? pc - 1 : 0));
  if (!pc || !dladdr(at, &info)) return;
  if (info.dli_fname) snprintf(out->file, sizeof out->file, "%s", info.dli_fname);
  out->offset = pc - uint64_t(reinterpret_cast<uintptr_t>(info.dli_fbase));
  if (info.dli_sname) {
    int status = -1;
    char* plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    uint64_t within = pc - uint64_t(reinterpret_cast<uintptr_t>(info.dli_saddr));
    snprintf(out->name, sizeof out->name, "%s+0x%llx", status == 0 && plain ? plain : info.dli_sname,
             static_cast<unsigned long long>(within));
    free(plain);
  }
}

namespace {

struct ModuleWalk {
  ModuleInfo* out;
  int capacity;
  int count;
};

// Called once per loaded object; returning 1 stops the walk when the array is full. The module
// spans its PT_LOAD segments: segments at 0x0 (size 0x2000) and 0x3000 (size 0x1000) give an
// offset of 0 and a size of 0x4000. An object without load segments is skipped.
int add_module(dl_phdr_info* info, size_t, void* data) {
  auto* walk = static_cast<ModuleWalk*>(data);
  if (walk->count >= walk->capacity) return 1;
  uint64_t lo = ~0ull, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    lo = ph.p_vaddr < lo ? ph.p_vaddr : lo;
    hi = ph.p_vaddr + ph.p_memsz > hi ? ph.p_vaddr + ph.p_memsz : hi;
  }
  if (hi == 0) return 0;
  ModuleInfo& m = walk->out[walk->count++];
  m.base = info->dlpi_addr + lo;
  m.size = hi - lo;
  const char* name = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : nullptr;
  char exe[kPlatformPathMax + 1];
  // An empty name is taken as the main executable, whose path is then looked up.
  if (!name && platform_executable_path(exe, sizeof exe)) name = exe;
  snprintf(m.path, sizeof m.path, "%s", name ? name : "?");
  return 0;
}

}  // namespace

int platform_modules(ModuleInfo* out, int capacity) {
  ModuleWalk walk{out, capacity, 0};
  dl_iterate_phdr(add_module, &walk);
  return walk.count;
}

// The record starts zeroed, so any query that fails leaves its field empty. The CPU brand is the
// text after the colon on the first "model name" line, with leading blanks and the newline
// removed.
void platform_machine_info(MachineInfo* out) {
  *out = MachineInfo{};
  snprintf(out->platform, sizeof out->platform, "linux");
  utsname u{};
  if (uname(&u) == 0) snprintf(out->version, sizeof out->version, "%s", u.release);
#if defined(__x86_64__)
  out->arch = 9;
#elif defined(__aarch64__)
  out->arch = 12;
#else
  out->arch = 0xFFFF;
#endif
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  out->cpus = cpus > 0 ? unsigned(cpus) : 0;
  if (FILE* f = fopen("/proc/cpuinfo", "r")) {
    char line[512];
    while (fgets(line, sizeof line, f)) {
      if (strncmp(line, "model name", 10) != 0) continue;
      const char* colon = strchr(line, ':');
      if (!colon) continue;
      colon++;
      while (*colon == ' ' || *colon == '\t') colon++;
      snprintf(out->cpu_brand, sizeof out->cpu_brand, "%s", colon);
      out->cpu_brand[strcspn(out->cpu_brand, "\n")] = 0;
      break;
    }
    fclose(f);
  }
  struct sysinfo si {};
  if (sysinfo(&si) == 0) {
    // 4000000 units of 4096 bytes make 15625 MB. "Available" here is free memory plus buffers.
    out->ram_total_mb = uint64_t(si.totalram) * si.mem_unit / (1024 * 1024);
    out->ram_avail_mb = (uint64_t(si.freeram) + si.bufferram) * si.mem_unit / (1024 * 1024);
  }
}

// The modification time of the executable file, cut to 32 bits; 0 when its path or stat fails.
uint32_t platform_executable_timestamp() {
  char exe[kPlatformPathMax + 1];
  struct stat st {};
  if (!platform_executable_path(exe, sizeof exe) || stat(exe, &st) != 0) return 0;
  return uint32_t(st.st_mtime);
}

// A POSIX system has no minidump format; the report writes its text
// backtrace instead.
bool platform_write_minidump(const char*, const PlatformFault*) { return false; }
