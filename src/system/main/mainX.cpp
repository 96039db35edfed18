#include "system/main/mainX.h"
int WinMain(HINSTANCE, HINSTANCE, char*, int) { return 0; }
