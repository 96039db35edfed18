// The setup tool: chooses the display mode and the options of the game, writes Config.ini and
// starts the game.
#include "setup/wx/SetupWx.h"

int main(int argc, char** argv) { return RunSetupTool(argc, argv); }
