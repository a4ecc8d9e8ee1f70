/*
 * Exits with whatever the desktop host returns for the player title.
 */
#include "host/title.h"

extern const TitleDescriptor kPlayerTitle;

int main(int argc, char** argv) { return talvor_desktop_main(&kPlayerTitle, argc, argv); }
