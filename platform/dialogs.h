#pragma once
// The system's open-file dialog and message boxes.
#include <cstddef>

struct FileDialogFilter {
  const char* name;       // shown to the user, e.g. "SNES ROMs (*.sfc;*.smc)"
  const char* extensions; // "sfc;smc" (no dots or stars); "*" for every file
};

struct OpenFileDialog {
  const char* title;
  const FileDialogFilter* filters;
  int filter_count;
  const char* start_folder;  // nullptr: the dialog's own choice
};

enum class DialogOutcome {
  chosen,
  cancelled,
  unavailable,  // no dialog could be shown (no display, no portal, no helper)
};

// Shows the dialog and waits for the answer (events are pumped meanwhile). The
// working directory is the same afterwards. out receives the chosen path
// (one file; it must exist). unavailable also sets out to the reason.
DialogOutcome platform_open_file_dialog(const OpenFileDialog& dialog, char* out, size_t cap);

enum class MessageBoxKind { error, warning, information };
// A modal message box; false when it could not be shown.
bool platform_message_box(MessageBoxKind kind, const char* caption, const char* text);
