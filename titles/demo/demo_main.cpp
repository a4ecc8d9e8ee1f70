/*
 * Hands the Star Catch descriptor and command line to the desktop player.
 */
#include "titles/demo/demo_title.h"

int main(int argc, char** argv) { return talvor_desktop_main(&kDemoTitle, argc, argv); }
