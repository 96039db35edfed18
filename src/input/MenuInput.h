// Menu events from the game pads: button and direction changes become
// front-end messages of category 2, held directions repeat, and the pads
// report either as one merged pad or each under its own port number.
#pragma once
#include "input/Controllers.h"

#include <cstdint>

// Menu bits of a pad.
constexpr std::uint32_t kMenuLeft = 0x800;
constexpr std::uint32_t kMenuRight = 0x1000;
constexpr std::uint32_t kMenuUp = 0x200;
constexpr std::uint32_t kMenuDown = 0x400;
// Buttons 0..7.
constexpr std::uint32_t kMenuButtonBits[8] = {0x2, 0x4, 0x20, 0x40, 0x100, 0x80, 0x10, 0x8};

// One pad's state of one frame: the port's frame counter (0 when the port was
// not read) and its menu bits.
struct PadRecord {
  std::uint32_t FrameCounter = 0;
  std::uint32_t MenuBits = 0;
};

// Shifts the current records to the previous ones and stores the new ones
// with each pad's presence (its port has a device in the table).
void CopyControllerState(const PresentPortEntry table[kControllerPorts], const PadRecord records[kControllerPorts]);

// The script command "FilterPorts": while set every pad reports under its own
// port number; a change clears the held directions at the next menu poll.
void SetMenuPortFilter(std::uint8_t value);
std::uint8_t MenuPortFilter();

// The menu bits of a POV value (open ranges: an exact diagonal gives none).
std::uint32_t PovMenuBits(DWORD pov);

// Clears the pad records, the repeat slots and the port filter (start-up and tests).
void ResetMenuInput();
