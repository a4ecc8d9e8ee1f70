#pragma once
// Connects the main loop to the console's frame step and the audio output.
void host_link_services();
