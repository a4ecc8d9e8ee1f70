/*
 * Runs command lines through /bin/sh in a forked child, optionally in another folder, with
 * standard output sent into a pipe or the child put in a session of its own. spawn learns whether
 * exec happened through a close-on-exec report pipe. The callers then either wait and turn the
 * child's status into an exit code, read its output in 512-byte pieces until the pipe ends, or
 * leave it running.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The line runs through the shell; a child that cannot reach it reports
// its errno through a close-on-exec pipe, so "not started" is told apart
// from a program that ran and failed.
pid_t spawn(const char* line, const char* folder, bool detach, int stdout_fd) {
  int report[2];
  // A successful exec closes the write end, so the parent's read gets 0 bytes; a failure sends
  // errno instead.
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    if (detach) setsid();
    if (stdout_fd >= 0) dup2(stdout_fd, 1);
    // If chdir fails, exec is skipped and chdir's errno is reported.
    if ((!folder || !*folder || chdir(folder) == 0)) execl("/bin/sh", "sh", "-c", line, static_cast<char*>(nullptr));
    int e = errno;
    ssize_t ignored = write(report[1], &e, sizeof e);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int child_errno = 0;
  // Blocks until the child either execs or reports. When fork failed, no read is done.
  ssize_t got = pid > 0 ? read(report[0], &child_errno, sizeof child_errno) : -1;
  close(report[0]);
  // Any reply other than 0 bytes means the program never started; the child is reaped so it does
  // not linger.
  if (pid > 0 && got != 0) {
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A normal exit gives its status, and death by a signal gives 128 plus the signal, so SIGKILL
  // (9) becomes 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

bool platform_run_command(const char* line, const char* folder, ChildWindow, int* exit_code) {
  pid_t pid = spawn(line, folder, false, -1);
  if (pid < 0) return false;
  *exit_code = wait_for(pid);
  return true;
}

PipedRun platform_run_piped(const char* line, const char* folder, ChildOutputFn on_output, void* user,
                            int* exit_code) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return PipedRun::no_pipe;
  pid_t pid = spawn(line, folder, false, fds[1]);
  // The parent's write end must be closed, or the read below would never see the pipe end.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return PipedRun::not_started;
  }
  char chunk[512];
  for (;;) {
    ssize_t got = read(fds[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // 0 bytes means every writer has closed; any error other than EINTR also ends the reading.
    if (got <= 0) break;
    on_output(user, chunk, size_t(got));
  }
  close(fds[0]);
  *exit_code = wait_for(pid);
  return PipedRun::finished;
}

bool platform_launch_command(const char* line, const char* folder, ChildWindow window) {
  // Only new_console detaches the child into its own session; the child is not waited for either
  // way.
  return spawn(line, folder, window == ChildWindow::new_console, -1) > 0;
}
