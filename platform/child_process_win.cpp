#include "platform/child_process.h"

#include <windows.h>

#include <string>

#include "platform/win_text.h"

namespace {

DWORD creation_flags(ChildWindow window) {
  switch (window) {
    case ChildWindow::hidden: return CREATE_NO_WINDOW;
    case ChildWindow::new_console: return CREATE_NEW_CONSOLE;
    case ChildWindow::inherit: break;
  }
  return 0;
}

// CreateProcessW may write into the command line, so it gets its own copy.
bool spawn(const char* line, const char* folder, DWORD flags, bool inherit_handles, STARTUPINFOW* startup,
           PROCESS_INFORMATION* info) {
  std::wstring wide_line = win_widen(line);
  wide_line.push_back(L'\0');
  std::wstring wide_folder = folder && *folder ? win_widen(folder) : std::wstring();
  return CreateProcessW(nullptr, wide_line.data(), nullptr, nullptr, inherit_handles ? TRUE : FALSE, flags, nullptr,
                        wide_folder.empty() ? nullptr : wide_folder.c_str(), startup, info) != 0;
}

int wait_for(const PROCESS_INFORMATION& info) {
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return int(code);
}

// An inheritable copy of one of this process's standard handles (null when
// it has none), so the child can share it.
HANDLE inheritable_copy(DWORD which) {
  HANDLE h = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

}  // namespace

bool platform_run_command(const char* line, const char* folder, ChildWindow window, int* exit_code) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!spawn(line, folder, creation_flags(window), false, &startup, &info)) return false;
  *exit_code = wait_for(info);
  return true;
}

PipedRun platform_run_piped(const char* line, const char* folder, ChildOutputFn on_output, void* user,
                            int* exit_code) {
  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return PipedRun::no_pipe;
  // Only the writing end goes to the child: with the reading end inherited
  // the pipe would never report its end.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE err = inheritable_copy(STD_ERROR_HANDLE);
  HANDLE in = inheritable_copy(STD_INPUT_HANDLE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = err;
  startup.hStdInput = in;
  PROCESS_INFORMATION info{};
  bool started = spawn(line, folder, 0, true, &startup, &info);
  // The child holds its own copies now; ours would keep the pipe open.
  CloseHandle(write_end);
  if (err) CloseHandle(err);
  if (in) CloseHandle(in);
  if (!started) {
    CloseHandle(read_end);
    return PipedRun::not_started;
  }
  char chunk[512];
  DWORD got = 0;
  while (ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0) on_output(user, chunk, got);
  CloseHandle(read_end);
  *exit_code = wait_for(info);
  return PipedRun::finished;
}

bool platform_launch_command(const char* line, const char* folder, ChildWindow window) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!spawn(line, folder, creation_flags(window), false, &startup, &info)) return false;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}
