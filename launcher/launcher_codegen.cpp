// The operations block the thread that runs them, so they run on a worker
// while the page keeps drawing the bar; the page reads the worker's
// progress under a lock.
#include "launcher/launcher_codegen.h"

#include <imgui.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/launcher.h"
#include "platform/paths.h"
#include "regen/codegen.h"

namespace {

// State shared by the worker thread and the page: the worker publishes its results under lock, and
// the page copies them out under the same lock before drawing.
struct Job {
  std::mutex lock;
  std::thread worker;
  bool running = false;
  bool finished = false;
  bool ok = false;
  float fraction = 0;
  char text[256] = "";
  char error[1024] = "";
  char relaunch[kCodegenRelaunchMax + 1] = "";
};
Job g_job;

// Progress callback given to both hook calls; a negative fraction keeps the previous bar position
// and a null text keeps the previous line.
void on_progress(void*, float fraction, const char* text) {
  std::lock_guard<std::mutex> hold(g_job.lock);
  if (fraction >= 0) g_job.fraction = fraction;
  if (text) snprintf(g_job.text, sizeof g_job.text, "%s", text);
}

void run(const CodegenHooks* hooks, std::string rom) {
  char out[kCodegenPathMax + 1] = "", error[1024] = "";
  // A return of 1 counts as success; any other value counts as failure.
  bool ok = hooks->generate_sources(rom.c_str(), out, sizeof out, error, sizeof error, on_progress, nullptr) == 1;
  char relaunch[kCodegenRelaunchMax + 1] = "";
  // With a rebuild offered, the scheduler's out path becomes the program to relaunch; otherwise
  // the current executable is.
  if (ok && hooks->rebuild_offered && hooks->schedule_rebuild) {
    on_progress(nullptr, 0.0f, hooks->scheduling_text);
    ok = hooks->schedule_rebuild(rom.c_str(), out, sizeof out, error, sizeof error, on_progress, nullptr) == 1;
    // A cut path would start the wrong program: treat it as a failure.
    if (ok && snprintf(relaunch, sizeof relaunch, "%s", out) >= int(sizeof relaunch)) ok = false;
  } else if (ok) {
    // Generate only: the same program starts again once rebuilt by hand.
    platform_executable_path(relaunch, sizeof relaunch);
  }
  // Results are published in one locked block, so the page never sees finished without the
  // matching ok, error and relaunch path.
  std::lock_guard<std::mutex> hold(g_job.lock);
  g_job.ok = ok;
  g_job.finished = true;
  snprintf(g_job.error, sizeof g_job.error, "%s", error);
  snprintf(g_job.relaunch, sizeof g_job.relaunch, "%s", relaunch);
  if (ok) snprintf(g_job.text, sizeof g_job.text, "%s", hooks->rebuild_offered ? hooks->exiting_text : hooks->done_text);
}

// Stores the label pointer itself rather than a copy, so the label must stay valid for as long as
// the page's item list is read.
void remember(LauncherView* view, const char* label) {
  if (view->item_count >= kLauncherItemsMax) return;
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  view->items[view->item_count++] = {label, a.x, a.y, b.x - a.x, b.y - a.y};
}

}  // namespace

bool launcher_codegen_offered(const LauncherView* view) {
  // Offered only outside a running game, and only when the host supplied hooks that offer it.
  return view->config && view->config->codegen && view->config->codegen->codegen_offered && !view->config->ingame;
}

const char* launcher_codegen_status() { return g_job.text; }

void launcher_codegen_tab(LauncherPage* page, LauncherView* view) {
  const CodegenHooks* hooks = view->config->codegen;
  ImGui::TextUnformatted(hooks->step_title);
  ImGui::TextWrapped("%s", hooks->action_description);
  if (hooks->setup_required) ImGui::TextWrapped("The sources have not been generated yet: this step comes first.");
  ImGui::Spacing();
  bool running, finished, ok;
  float fraction;
  char text[256], error[1024];
  {
    // Snapshot under the lock so the rest of the frame draws without holding it while the worker
    // reports.
    std::lock_guard<std::mutex> hold(g_job.lock);
    running = g_job.running;
    finished = g_job.finished;
    ok = g_job.ok;
    fraction = g_job.fraction;
    snprintf(text, sizeof text, "%s", g_job.text);
    snprintf(error, sizeof error, "%s", g_job.error);
  }
  // finished is set by the worker's last locked block, so join returns promptly; g_job.relaunch is
  // read after the join, when the worker can no longer write it.
  if (running && finished) {
    g_job.worker.join();
    g_job.running = false;
    if (ok) {
      snprintf(codegen_relaunch_path(), kCodegenRelaunchMax + 1, "%s", g_job.relaunch);
      if (hooks->rebuild_offered) {
        // Closing with kLauncherRegenerate hands over to the rebuild; a generate-only success
        // leaves the page open with the done text on the bar.
        page->result = kLauncherRegenerate;
        page->running = false;
      }
    }
  }
  // The local running stays true on the frame that joins, so the button re-enables one frame
  // later.
  ImGui::BeginDisabled(running || !page->rom[0]);
  bool pressed = ImGui::Button(hooks->action_label);
  remember(view, hooks->action_label);
  ImGui::EndDisabled();
  if (pressed && !running) {
    std::lock_guard<std::mutex> hold(g_job.lock);
    g_job.running = true;
    g_job.finished = g_job.ok = false;
    g_job.fraction = 0;
    g_job.error[0] = 0;
    snprintf(g_job.text, sizeof g_job.text, "%s", hooks->busy_text);
    // The ROM path is copied into a std::string so later edits of page->rom cannot reach the
    // worker.
    g_job.worker = std::thread(run, hooks, std::string(page->rom));
  }
  if (running || finished) {
    ImGui::ProgressBar(fraction, ImVec2(-1, 0), text[0] ? text : nullptr);
    if (finished && !ok) ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.35f, 1), "%s", error);
  }
}
