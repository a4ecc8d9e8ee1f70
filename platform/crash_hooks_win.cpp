// The unhandled-exception filter, abort signal, terminate and exit handlers,
// and the thread, module and machine queries a crash report needs. Windows:
// tool-help snapshots, the unwind tables every x64 image carries, and the
// debug-help library for symbols and minidumps.
#include "platform/crash_hooks.h"

#include <windows.h>
#include <dbghelp.h>
#include <tlhelp32.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif
#include <cxxabi.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/win_text.h"

namespace {

PlatformCrashHandlers g_handlers{};
bool g_installed = false;
std::atomic<bool> g_ending{false};

// The debug-help library, loaded once at start-up: loading a library from
// inside a crash risks the loader lock the faulting thread may hold.
struct DebugHelp {
  HMODULE module;
  decltype(&::MiniDumpWriteDump) write_dump;
  decltype(&::SymSetOptions) set_options;
  decltype(&::SymInitialize) initialize;
  decltype(&::SymFromAddr) from_addr;
  bool symbols_ready;
  bool symbols_tried;
};
DebugHelp g_dbghelp{};

template <typename Fn>
void bind(HMODULE module, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void load_debug_help() {
  if (g_dbghelp.module) return;
  g_dbghelp.module = LoadLibraryW(L"dbghelp.dll");
  if (!g_dbghelp.module) return;
  bind(g_dbghelp.module, "MiniDumpWriteDump", &g_dbghelp.write_dump);
  bind(g_dbghelp.module, "SymSetOptions", &g_dbghelp.set_options);
  bind(g_dbghelp.module, "SymInitialize", &g_dbghelp.initialize);
  bind(g_dbghelp.module, "SymFromAddr", &g_dbghelp.from_addr);
}

// Symbols are read only when a report first asks: reading every module's
// tables at start-up would slow every run for the rare crash.
bool symbols_ready() {
  if (g_dbghelp.symbols_tried) return g_dbghelp.symbols_ready;
  g_dbghelp.symbols_tried = true;
  if (!g_dbghelp.set_options || !g_dbghelp.initialize || !g_dbghelp.from_addr) return false;
  g_dbghelp.set_options(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS);
  g_dbghelp.symbols_ready = g_dbghelp.initialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
  return g_dbghelp.symbols_ready;
}

// C++ exceptions of this compiler's runtime travel as structured exceptions
// with this code; one nobody catches must go back to the runtime, which then
// calls std::terminate (reported there, with the exception's text).
constexpr DWORD kCompilerThrowMask = 0x20FFFFFF;
constexpr DWORD kCompilerThrow = 0x20474343;
// The system's status for a program that ended itself on a fatal error.
constexpr DWORD kFatalAppExit = 0x40000015;

int signal_for(DWORD code) {
  switch (code) {
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
      return SIGILL;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
      return SIGFPE;
    default:
      return SIGSEGV;
  }
}

LONG WINAPI on_exception(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if ((record->ExceptionCode & kCompilerThrowMask) == kCompilerThrow &&
      !(record->ExceptionFlags & EXCEPTION_NONCONTINUABLE))
    return EXCEPTION_CONTINUE_EXECUTION;
  // A second fault while the first is being reported ends the process at once.
  if (g_ending.exchange(true)) return EXCEPTION_EXECUTE_HANDLER;
  PlatformFault f{};
  f.code = record->ExceptionCode;
  f.signal = signal_for(record->ExceptionCode);
  f.pc = uint64_t(reinterpret_cast<uintptr_t>(record->ExceptionAddress));
  f.context = pointers;
  if ((record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
      record->NumberParameters >= 2) {
    // The first parameter says how the memory was touched: 0 read, 1 write,
    // 8 an instruction fetch from memory that may not run.
    ULONG_PTR how = record->ExceptionInformation[0];
    f.access = how == 1 ? "write" : how == 8 ? "execute" : "read";
    f.fault_addr = uint64_t(record->ExceptionInformation[1]);
  }
  if (g_handlers.on_fault) g_handlers.on_fault(f);
  // The process ends with the exception's code, as the system would end it.
  return EXCEPTION_EXECUTE_HANDLER;
}

void on_abort_signal(int sig) {
  if (!g_ending.exchange(true)) {
    PlatformFault f{};
    f.signal = sig;
    if (g_handlers.on_abort) g_handlers.on_abort(f);
  }
  _exit(128 + sig);
}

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
  if (!g_ending.exchange(true)) {
    PlatformFault f{};
    f.signal = SIGABRT;
    f.exception = what;
    if (g_handlers.on_fault) g_handlers.on_fault(f);
  }
  // The exit code abort() ends a process with on Windows.
  _exit(3);
}

void on_exit_handler() {
  if (g_ending.exchange(true)) return;
  if (g_handlers.on_exit) g_handlers.on_exit();
}

const EXCEPTION_POINTERS* exception_of(const PlatformFault* fault) {
  return fault && fault->code ? static_cast<const EXCEPTION_POINTERS*>(fault->context) : nullptr;
}

// Committed, readable memory: a stack walk never faults inside the reporter.
bool readable(uint64_t address, size_t size) {
  MEMORY_BASIC_INFORMATION info{};
  if (!VirtualQuery(reinterpret_cast<const void*>(uintptr_t(address)), &info, sizeof info)) return false;
  if (info.State != MEM_COMMIT || (info.Protect & (PAGE_NOACCESS | PAGE_GUARD))) return false;
  uint64_t end = uint64_t(reinterpret_cast<uintptr_t>(info.BaseAddress)) + info.RegionSize;
  return address + size <= end;
}

// Walks a stack from a register state with the unwind tables of the loaded
// images. Nothing here allocates or takes a lock, so it is safe while other
// threads (which may hold the heap lock) are suspended.
void walk(CONTEXT context, ThreadStack* t, int skip) {
#if defined(__x86_64__)
  t->rip = context.Rip;
  t->rsp = context.Rsp;
  t->rbp = context.Rbp;
  t->frame_count = 0;
  for (int depth = 0; t->frame_count < kThreadFramesMax && depth < kThreadFramesMax + skip; depth++) {
    uint64_t pc = context.Rip;
    if (!pc) break;
    if (depth >= skip) t->frames[t->frame_count++] = pc;
    DWORD64 image_base = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(pc, &image_base, nullptr);
    if (function) {
      void* handler_data = nullptr;
      DWORD64 frame = 0;
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, pc, function, &context, &handler_data, &frame, nullptr);
    } else {
      // A leaf function (or a jump to nowhere): the return address is on top
      // of the stack.
      if (!readable(context.Rsp, sizeof(uint64_t))) break;
      context.Rip = *reinterpret_cast<const uint64_t*>(uintptr_t(context.Rsp));
      context.Rsp += sizeof(uint64_t);
    }
    if (context.Rip == pc && depth > 0) break;
  }
#else
  (void)context;
  (void)skip;
  t->frame_count = 0;
#endif
}

using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);

void thread_name(HANDLE thread, ThreadStack* t) {
  // Present from Windows 10 1607; looked up so older systems still run.
  static GetThreadDescriptionFn get = reinterpret_cast<GetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR description = nullptr;
  if (!get || FAILED(get(thread, &description)) || !description) return;
  if (!win_narrow(description, t->name, sizeof t->name)) t->name[0] = 0;
  LocalFree(description);
}

}  // namespace

long platform_thread_id() { return long(GetCurrentThreadId()); }

void platform_install_crash_handlers(const PlatformCrashHandlers& handlers) {
  g_handlers = handlers;
  g_ending.store(false);
  if (g_installed) return;
  g_installed = true;
  load_debug_help();
  // Room for the filter to write its report after a stack overflow.
  ULONG guarantee = 64 * 1024;
  SetThreadStackGuarantee(&guarantee);
  SetUnhandledExceptionFilter(on_exception);
  signal(SIGABRT, on_abort_signal);
  std::set_terminate(on_terminate);
  atexit(on_exit_handler);
}

int platform_snapshot_threads(ThreadStack* out, int capacity, const void* crash_context) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  DWORD pid = GetCurrentProcessId(), self = GetCurrentThreadId();
  const auto* crash = static_cast<const EXCEPTION_POINTERS*>(crash_context);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more && count < capacity; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != pid) continue;
    ThreadStack* t = &out[count++];
    *t = ThreadStack{};
    t->tid = long(entry.th32ThreadID);
    if (entry.th32ThreadID == self) {
      thread_name(GetCurrentThread(), t);
      CONTEXT context{};
      if (crash && crash->ContextRecord) {
        context = *crash->ContextRecord;
        walk(context, t, 0);
      } else {
        RtlCaptureContext(&context);
        walk(context, t, 1);  // not this function
      }
      continue;
    }
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_LIMITED_INFORMATION, FALSE,
                               entry.th32ThreadID);
    if (!thread) continue;
    thread_name(thread, t);
    if (SuspendThread(thread) != DWORD(-1)) {
      CONTEXT context{};
      context.ContextFlags = CONTEXT_FULL;
      if (GetThreadContext(thread, &context)) walk(context, t, 0);
      ResumeThread(thread);
    }
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return count;
}

void platform_symbolize(uint64_t pc, SymbolInfo* out) {
  snprintf(out->name, sizeof out->name, "?");
  out->file[0] = 0;
  out->offset = 0;
  if (!pc) return;
  // A return address points after the call; look up the call itself.
  uint64_t at = pc - 1;
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(uintptr_t(at)), &module)) {
    wchar_t path[1024];
    DWORD n = GetModuleFileNameW(module, path, DWORD(sizeof path / sizeof path[0]));
    if (n > 0 && n < sizeof path / sizeof path[0] && !win_narrow(path, out->file, sizeof out->file)) out->file[0] = 0;
    out->offset = pc - uint64_t(reinterpret_cast<uintptr_t>(module));
  }
  if (!symbols_ready()) return;
  alignas(SYMBOL_INFO) char buffer[sizeof(SYMBOL_INFO) + 256];
  auto* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
  memset(buffer, 0, sizeof buffer);
  symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol->MaxNameLen = 255;
  DWORD64 displacement = 0;
  if (!g_dbghelp.from_addr(GetCurrentProcess(), at, &displacement, symbol) || !symbol->Name[0]) return;
  // This compiler's names come through undecorated only in its own scheme.
  int status = -1;
  char* plain = strncmp(symbol->Name, "_Z", 2) == 0 ? abi::__cxa_demangle(symbol->Name, nullptr, nullptr, &status)
                                                    : nullptr;
  snprintf(out->name, sizeof out->name, "%s+0x%llx", status == 0 && plain ? plain : symbol->Name,
           static_cast<unsigned long long>(pc - symbol->Address));
  free(plain);
}

int platform_modules(ModuleInfo* out, int capacity) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Module32FirstW(snapshot, &entry); more && count < capacity;
       more = Module32NextW(snapshot, &entry)) {
    ModuleInfo& m = out[count++];
    m.base = uint64_t(reinterpret_cast<uintptr_t>(entry.modBaseAddr));
    m.size = entry.modBaseSize;
    if (!win_narrow(entry.szExePath, m.path, sizeof m.path)) snprintf(m.path, sizeof m.path, "?");
  }
  CloseHandle(snapshot);
  return count;
}

void platform_machine_info(MachineInfo* out) {
  *out = MachineInfo{};
  snprintf(out->platform, sizeof out->platform, "windows");
  // The kernel's own version query: GetVersionEx answers with what the
  // manifest claims to support, not what runs.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  auto get_version = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (get_version && get_version(&version) == 0)
    snprintf(out->version, sizeof out->version, "%lu.%lu.%lu", static_cast<unsigned long>(version.dwMajorVersion),
             static_cast<unsigned long>(version.dwMinorVersion), static_cast<unsigned long>(version.dwBuildNumber));
  SYSTEM_INFO system{};
  GetNativeSystemInfo(&system);
  out->arch = system.wProcessorArchitecture;
  out->cpus = system.dwNumberOfProcessors;
#if defined(__x86_64__)
  unsigned regs[12] = {};
  unsigned top = __get_cpuid_max(0x80000000u, nullptr);
  if (top >= 0x80000004u) {
    for (unsigned i = 0; i < 3; i++)
      __get_cpuid(0x80000002u + i, &regs[i * 4], &regs[i * 4 + 1], &regs[i * 4 + 2], &regs[i * 4 + 3]);
    char brand[49] = {};
    memcpy(brand, regs, 48);
    const char* start = brand;
    while (*start == ' ') start++;
    snprintf(out->cpu_brand, sizeof out->cpu_brand, "%s", start);
  }
#endif
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  if (GlobalMemoryStatusEx(&memory)) {
    out->ram_total_mb = memory.ullTotalPhys / (1024 * 1024);
    out->ram_avail_mb = memory.ullAvailPhys / (1024 * 1024);
  }
}

bool platform_write_minidump(const char* path, const PlatformFault* fault) {
  // Loaded already when the crash handlers are installed; a dump taken
  // outside a crash loads it here.
  if (!g_installed) load_debug_help();
  if (!g_dbghelp.write_dump || !path) return false;
  // No heap here: the crash may have left it broken.
  wchar_t wide[1100];
  if (!MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, int(sizeof wide / sizeof wide[0]))) return false;
  HANDLE file = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;

  // An abort or an uncaught C++ exception has no exception record of its own;
  // the dump then carries this thread's state under the code of a fatal
  // application exit, so a reader still opens it at the crashing thread.
  EXCEPTION_RECORD record{};
  CONTEXT context{};
  EXCEPTION_POINTERS own{&record, &context};
  const EXCEPTION_POINTERS* pointers = exception_of(fault);
  if (!pointers) {
    RtlCaptureContext(&context);
    record.ExceptionCode = kFatalAppExit;
    record.ExceptionAddress = reinterpret_cast<void*>(uintptr_t(context.Rip));
    pointers = &own;
  }
  MINIDUMP_EXCEPTION_INFORMATION exception{};
  exception.ThreadId = GetCurrentThreadId();
  exception.ExceptionPointers = const_cast<EXCEPTION_POINTERS*>(pointers);
  exception.ClientPointers = FALSE;
  auto type = MINIDUMP_TYPE(MiniDumpScanMemory | MiniDumpWithUnloadedModules | MiniDumpWithIndirectlyReferencedMemory |
                            MiniDumpWithThreadInfo);
  bool ok = g_dbghelp.write_dump(GetCurrentProcess(), GetCurrentProcessId(), file, type, &exception, nullptr,
                                 nullptr) != FALSE;
  ok = CloseHandle(file) && ok;
  if (!ok) DeleteFileW(wide);
  return ok;
}

uint32_t platform_executable_timestamp() {
  // The link time the linker wrote into the executable's PE header.
  const auto* image = reinterpret_cast<const uint8_t*>(GetModuleHandleW(nullptr));
  if (!image) return 0;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return 0;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return 0;
  return nt->FileHeader.TimeDateStamp;
}
