#pragma once
// Connects the main loop, the presentation and the frame step to save
// states, the save-state menu and the on-screen messages.
void host_link_states();
// Start-up step 36 and the resume file: with Autosave, slot 0 is loaded.
void host_startup_states(bool autosave, const char* resume_path);
// Orderly exit: with Autosave, slot 0 is saved (before the battery save).
void host_exit_states(bool autosave);
