#include "platform/system.h"

#include <windows.h>

unsigned platform_code_page() { return GetACP(); }

bool platform_suppress_fault_dialogs() {
  // Critical-error and fault dialogs would wait for a click while the crash
  // reporter needs the process to end on its own.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  return true;
}

long platform_process_id() { return long(GetCurrentProcessId()); }
