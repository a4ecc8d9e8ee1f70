#pragma once
// Connects the main loop to rewind and run-ahead and gives them the
// configured settings and the environment's overrides.
void host_link_rewind();
// At exit: the ring and the snapshot buffer are freed.
void host_exit_rewind();
