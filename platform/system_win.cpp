#include "platform/system.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win_text.h"

unsigned platform_code_page() { return GetACP(); }

bool platform_suppress_fault_dialogs() {
  // Critical-error and fault dialogs would wait for a click while the crash
  // reporter needs the process to end on its own.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  return true;
}

long platform_process_id() { return long(GetCurrentProcessId()); }

bool platform_set_env(const char* name, const char* value) {
  std::wstring wide_name = win_widen(name), wide_value = win_widen(value);
  // The runtime's table is what getenv reads; the block is what children get.
  return SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str()) &&
         _wputenv_s(wide_name.c_str(), wide_value.c_str()) == 0;
}

void platform_exit_now(int status) {
  fflush(stdout);
  _exit(status);
}
