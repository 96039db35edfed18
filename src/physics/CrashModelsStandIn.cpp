// STAND-IN until the crash models exist: there is nothing to draw.
#include "physics/CrashModels.h"

void DrawCrashModels() {}
