#pragma once
// The ways a process ends, caught for the run report, and what the system
// can tell about the process at that moment: every thread's stack, the
// loaded modules and the machine.
#include <cstddef>
#include <cstdint>

// One abnormal end.
struct PlatformFault {
  int signal;             // the signal; SIGABRT also for an unhandled C++ exception
  uint32_t code;          // Windows: the structured exception's code (0xC0000005 ...); 0 elsewhere
  uint64_t pc;            // the faulting instruction (0 when unknown)
  uint64_t fault_addr;    // the address a SIGSEGV/SIGBUS (an access violation) touched
  const char* access;     // "read", "write", "execute" for memory faults, else null
  const char* exception;  // what() of an unhandled C++ exception, else null
  // The faulting thread's state: a ucontext_t on POSIX, the exception's
  // EXCEPTION_POINTERS on Windows; null when there is none.
  const void* context;
};

struct PlatformCrashHandlers {
  // SIGABRT (abort, failed assertions). The process then ends with exit
  // code 128 + signal without running exit handlers.
  void (*on_abort)(const PlatformFault& fault);
  // A hardware fault signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE) or a C++
  // exception nobody caught. The process then dies of that signal (of SIGABRT
  // for the exception), so the system's own crash handling still sees it.
  void (*on_fault)(const PlatformFault& fault);
  // exit() from anywhere, or main returning.
  void (*on_exit)();
};

// Installs the handlers process-wide (signal handlers on their own stack,
// the terminate handler, the exit handler). Calling it again replaces them.
void platform_install_crash_handlers(const PlatformCrashHandlers& handlers);

constexpr int kThreadFramesMax = 24;
constexpr int kThreadsMax = 64;

struct ThreadStack {
  long tid;
  char name[128];
  uint64_t rip, rsp, rbp;
  int frame_count;
  uint64_t frames[kThreadFramesMax];  // return addresses, innermost first
};

// Every thread of the process: the calling thread from here (or from
// crash_context when given, for the thread that faulted), the others by
// briefly interrupting each. Returns the count, or -1 when the thread list
// cannot be read.
int platform_snapshot_threads(ThreadStack* out, int capacity, const void* crash_context);

struct SymbolInfo {
  char name[256];  // demangled function name, "?" when unknown
  char file[512];  // the module (executable or library) that holds the code
  uint64_t offset; // the address relative to the module's load address
};
// Best effort: the dynamic symbol table and the module list only (enough for
// addr2line on the developer's copy of the same build).
void platform_symbolize(uint64_t pc, SymbolInfo* out);

struct ModuleInfo {
  uint64_t base;
  uint64_t size;
  char path[1024];
};
int platform_modules(ModuleInfo* out, int capacity);

struct MachineInfo {
  char platform[16];  // "linux", "windows"
  char version[128];  // kernel release (Windows: "major.minor.build")
  unsigned arch;      // 9 x86-64, 12 ARM64, 0xFFFF other
  unsigned cpus;
  char cpu_brand[128];
  uint64_t ram_total_mb;
  uint64_t ram_avail_mb;
};
void platform_machine_info(MachineInfo* out);

// Windows: a minidump of the whole process (every thread, the memory their
// stacks reach, the module lists) written to path through the system's
// debug-help library, with the fault as its exception when one is given.
// False where the system has no such dumps or the dump failed; no file is
// left behind then.
bool platform_write_minidump(const char* path, const PlatformFault* fault);

// When the executable was built, in seconds since 1970: the time stamp in
// the PE header on Windows, the file's modification time elsewhere; 0 when
// unknown.
uint32_t platform_executable_timestamp();

// The calling thread's id as the system numbers threads.
long platform_thread_id();
