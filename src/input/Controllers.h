// Controllers and menu input as the main loop uses them.
#pragma once
#include <cstdint>

bool InitControllers();
// Reads every controller port and handles the window messages that are
// pending; with devicesOnly set it leaves the messages alone.
void PollControllers(bool devicesOnly);
void ShutdownControllers();
// Turns the pads' menu bits into front-end messages while bFrontEndInputEnable is set.
void PollMenuInput();

// Menu input from the pads is handled only while this is set (initially 1).
extern std::uint8_t bFrontEndInputEnable;
