// The game program: the entry point lives with the start-up code.
// The race installs its links for the areas below it (the main loop's
// unload, the front end's "ExecEngine", the effects) before anything runs.
#include "race/RaceLinks.h"
#include "system/main/mainX.h"

int main() {
  InstallRaceLinks();
  return WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), 1);
}
