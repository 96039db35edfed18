// The vinyl logo list, held from start-up to shutdown for the car viewer. A
// file of its own, so that the viewer does not pull the main loop into
// programs that bring their own message pump.
#include "system/main/mainX.h"

TextTokenizer* LogoList = nullptr;
