// The controller set-up before game controllers are supported: the keyboard
// and mouse reach the front end through the window procedure, so polling only
// clears the per-frame key state and handles the pending window messages.
#include "input/Controllers.h"

#include "system/Config.h"
#include "system/main/mainX.h"

std::uint8_t bFrontEndInputEnable = 1;

bool InitControllers() { return true; }

void PollControllers(bool devicesOnly) {
  if (devicesOnly) return;
  WindowInput.KeyCode = 0;
  WindowInput.CharCode = 0;
  WindowInput.KeyEventSeen = 0;
  WindowInput.KeyUpSeen = 0;
  while (PumpMessages()) {
  }
}

void ShutdownControllers() {}

void PollMenuInput() {}
