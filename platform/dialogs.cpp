/*
 * Turns SDL's asynchronous open-file dialog into a blocking call: the request is sent with a
 * callback that fills a shared answer record and raises a flag, while the calling thread pumps
 * events until that flag is set. If video is not yet up, it starts video (or, failing that,
 * events) for the dialog's lifetime and stops it afterwards. It also restores the working
 * directory. Message boxes map straight onto SDL's simple message box.
 */
#include "platform/dialogs.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace {

// The callback writes this record; the waiting thread reads outcome, path and error only after
// seeing done, and the release/acquire pair on done makes those writes visible.
struct DialogAnswer {
  std::atomic<bool> done{false};
  DialogOutcome outcome = DialogOutcome::cancelled;
  std::string path;
  std::string error;
};

// May run on another thread (the helper-process back end answers from one).
void SDLCALL on_dialog_answer(void* userdata, const char* const* filelist, int) {
  auto* answer = static_cast<DialogAnswer*>(userdata);
  // A null list means SDL could not show a dialog; an empty list means the user cancelled.
  if (!filelist) {
    answer->outcome = DialogOutcome::unavailable;
    answer->error = SDL_GetError();
  } else if (!filelist[0]) {
    answer->outcome = DialogOutcome::cancelled;
  } else {
    answer->outcome = DialogOutcome::chosen;
    answer->path = filelist[0];
  }
  answer->done.store(true, std::memory_order_release);
}

}  // namespace

DialogOutcome platform_open_file_dialog(const OpenFileDialog& dialog, char* out, size_t cap) {
  if (cap) out[0] = 0;
  // The dialog may be needed before the rest of SDL is up; bring up what it
  // needs for as long as it is open.
  SDL_InitFlags started = 0;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO))
      started = SDL_INIT_VIDEO;
    else if (!SDL_WasInit(SDL_INIT_EVENTS) && SDL_InitSubSystem(SDL_INIT_EVENTS))
      started = SDL_INIT_EVENTS;
  }
  char cwd[kPlatformPathMax + 1];
  bool have_cwd = platform_current_dir(cwd, sizeof cwd);

  // SDL gets only a pointer to this storage, so the vector must stay unchanged and alive until the
  // answer arrives.
  std::vector<SDL_DialogFileFilter> filters;
  for (int i = 0; i < dialog.filter_count; i++)
    filters.push_back({dialog.filters[i].name, dialog.filters[i].extensions});
  SDL_PropertiesID props = SDL_CreateProperties();
  if (!filters.empty()) {
    SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, filters.data());
    SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, (Sint64)filters.size());
  }
  if (dialog.title) SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, dialog.title);
  if (dialog.start_folder)
    SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_LOCATION_STRING, dialog.start_folder);
  SDL_SetBooleanProperty(props, SDL_PROP_FILE_DIALOG_MANY_BOOLEAN, false);

  // The answer lives on this stack, so the loop must not end before the callback has set done.
  DialogAnswer answer;
  SDL_ShowFileDialogWithProperties(SDL_FILEDIALOG_OPENFILE, on_dialog_answer, &answer, props);
  while (!answer.done.load(std::memory_order_acquire)) {
    SDL_PumpEvents();
    SDL_Delay(10);
  }
  SDL_DestroyProperties(props);
  if (have_cwd) platform_change_dir(cwd);
  if (started) SDL_QuitSubSystem(started);

  if (answer.outcome == DialogOutcome::chosen) {
    // For example, a 10-character path needs 11 bytes with its terminator, so a cap of 10 gets the
    // error text instead.
    if (answer.path.size() + 1 > cap) {
      snprintf(out, cap, "the chosen path is too long");
      return DialogOutcome::unavailable;
    }
    memcpy(out, answer.path.c_str(), answer.path.size() + 1);
  } else if (answer.outcome == DialogOutcome::unavailable) {
    snprintf(out, cap, "%s", answer.error.empty() ? "no file dialog on this system" : answer.error.c_str());
  }
  return answer.outcome;
}

bool platform_message_box(MessageBoxKind kind, const char* caption, const char* text) {
  // Any kind other than error or warning is shown as information.
  SDL_MessageBoxFlags flags = kind == MessageBoxKind::error     ? SDL_MESSAGEBOX_ERROR
                              : kind == MessageBoxKind::warning ? SDL_MESSAGEBOX_WARNING
                                                                : SDL_MESSAGEBOX_INFORMATION;
  return SDL_ShowSimpleMessageBox(flags, caption, text, nullptr);
}
