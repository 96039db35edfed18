// The game program: the entry point lives with the start-up code.
#include "system/main/mainX.h"

int main() { return WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), 1); }
